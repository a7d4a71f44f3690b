/*
 * Tests the packet journal in two ways. Some push records into a running PacketJournal, let its
 * drain thread take them from the ring, and check what arrives through recordsReady and what lands
 * in the spool file. The thinning tests skip the thread and call filterBatch() directly on a
 * JournalDrainThread that was never started, so their results depend on the given time stamps and
 * not on timing. Collected batches arrive while the test thread runs its event loop, which is why
 * most checks wait with QTRY_COMPARE before they call stop() and look at the file.
 */
#include "netlog/packet_journal.h"

#include <QTemporaryDir>
#include <QtTest>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMetaType>
#include <QUdpSocket>

#include <cerrno>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

using namespace PacketLog;

namespace {

// Collects every batch the journal signals, on the test thread. Batches still
// queued when the collector goes are dropped with its receiver object.
struct Collector
{
    QList<PacketRecord> records;
    int batches = 0;
    // Context object of the connection. It is declared last and so destroyed first, which cuts the
    // connection before the list goes away.
    QObject receiver;
};

// The signal comes from the drain thread while the receiver lives on the test thread, so Qt queues
// each batch. The lambda therefore runs only inside the test's event loop, and the list needs no
// lock.
void connectCollector(PacketJournal& journal, Collector& c)
{
    QObject::connect(&journal, &PacketJournal::recordsReady, &c.receiver,
                     [&c](const QList<PacketRecord>& batch) {
                         c.records += batch;
                         ++c.batches;
                     });
}

// A captured record numbered in its time stamp, so order can be checked.
PacketRecord numbered(qint64 n, quint16 srcPort = 1)
{
    PacketRecord r;
    // The opcode keeps its default of 0, so the drain does not treat these records as DMX and
    // never thins them.
    r.fromCapture = 1;
    r.timeMs = n;
    r.srcPort = srcPort;
    return r;
}

// An incoming ArtDmx record from 10.0.0.1. Two calls that differ only in time belong to the same
// stream and carry the same signature, so the time alone decides whether thinning keeps them.
PacketRecord dmx(qint64 timeMs, quint8 outcome = OutcomeOk, quint16 universe = 1)
{
    PacketRecord r;
    r.opcode = OpArtDmx;
    r.universe = universe;
    r.direction = DirectionIn;
    r.srcIp = 0x0A000001;
    r.timeMs = timeMs;
    r.outcome = outcome;
    return r;
}

QList<qint64> timesOf(const QList<PacketRecord>& list)
{
    QList<qint64> t;
    for (const PacketRecord& r : list)
        t.append(r.timeMs);
    return t;
}

// Gives an empty array both for an empty file and for one that cannot be opened. Callers compare
// with non-empty content, so a missing file still fails their test.
QByteArray readAllOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace

// Qt Test runs each private slot as a test, and one with a _data twin once per row. The class has
// no fields, so the tests do not depend on one another's results.
class TestPacketJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordHasTheFileLayout();
    void metaTypesAreRegisteredForQueuedBatches();
    void startAndStopAreIdempotent();
    void neverStartedJournalDeletesNoFile();
    void restartKeepsSpoolPathAndEmptiesIt();
    void spoolIsOwnerOnlyAndDeletedWithTheJournal();
    void restartDoesNotFollowALinkPutInPlaceOfTheSpool();
    void receivedRecordKeepsFirst256Bytes_data();
    void receivedRecordKeepsFirst256Bytes();
    void sentRecordCarriesOutcomeAndErrorCode_data();
    void sentRecordCarriesOutcomeAndErrorCode();
    void failedRealSendRecordsItsWindowsSocketsCode();
    void nothingIsLoggedWhileStopped();
    void fullRingDropsAndCountsWithoutStallingTheReader();
    void concurrentProducersLoseNothingSilently();
    void dmxThinningKeepsOneRecordPerWindow();
    void dmxThinningFollowsSignatureChanges();
    void dmxThinningTreatsEarlierTimesAsInsideTheWindow();
    void dmxThinningSeparatesStreams();
    void nonDmxAndLogEveryPacketAreAlwaysKept();
    void spoolHoldsExactlyTheKeptRecords();
};

void TestPacketJournal::recordHasTheFileLayout()
{
    // Looks at the object's own bytes, since the spool holds records exactly as they lie in
    // memory. A fresh record must be zero throughout except for the 17 at offset 32, so padding or
    // a moved field would show up here.
    PacketRecord r;
    const uchar* bytes = reinterpret_cast<const uchar*>(&r);
    for (int i = 0; i < PacketRecordSize; ++i)
        QVERIFY2(bytes[i] == (i == 32 ? 17 : 0), qPrintable(QStringLiteral("byte %1 = %2").arg(i).arg(bytes[i])));

    // Each value has different bytes, so both the offset and the byte order are visible. The low
    // byte comes first: 0x0102030405060708 starts with 08 at offset 0 and ends with 01 at offset
    // 7, and 0xC0A80132 puts 32 at offset 8 and C0 at offset 11.
    r.timeMs = 0x0102030405060708LL;
    r.srcIp = 0xC0A80132;
    r.universe = 0x1234;
    r.capturedLength = 0xABCD;
    QCOMPARE(bytes[0], uchar(0x08));
    QCOMPARE(bytes[7], uchar(0x01));
    QCOMPARE(bytes[8], uchar(0x32));
    QCOMPARE(bytes[11], uchar(0xC0));
    QCOMPARE(bytes[22], uchar(0x34));
    QCOMPARE(bytes[23], uchar(0x12));
    QCOMPARE(r.keptLength(), 256); // a crafted length never reaches past `data`
    // Below the size of the data array the stored length is returned unchanged, while 0xABCD
    // (43981) above was cut to 256.
    r.capturedLength = 12;
    QCOMPARE(r.keptLength(), 12);
}

void TestPacketJournal::metaTypesAreRegisteredForQueuedBatches()
{
    // A queued signal copies its arguments through their meta types. fromName() finds only
    // registered names, so the journal is built before the lookups, and both spellings of the list
    // type are asked for.
    PacketJournal journal;
    QVERIFY(QMetaType::fromName("PacketLog::PacketRecord").isValid());
    QVERIFY(QMetaType::fromName("QList<PacketLog::PacketRecord>").isValid());
    QVERIFY(QMetaType::fromName("QVector<PacketLog::PacketRecord>").isValid());
}

void TestPacketJournal::startAndStopAreIdempotent()
{
    PacketJournal journal;
    QVERIFY(!journal.isRunning());
    journal.stop(); // stopped: nothing happens
    QString error;
    QVERIFY(journal.start(&error));
    QVERIFY(error.isEmpty());
    QVERIFY(journal.isRunning());
    const QString path = journal.spoolPath();
    // A second start() reports success and leaves the running session and its path as they were.
    QVERIFY(journal.start(&error));
    QCOMPARE(journal.spoolPath(), path);
    QVERIFY(journal.isRunning());
    journal.stop();
    QVERIFY(!journal.isRunning());
    journal.stop();
    QVERIFY(!journal.isRunning());
    // A session that logged nothing has nothing to save, so it counts as saved.
    QVERIFY(!journal.hasRecords());
    QVERIFY(journal.isSaved());
}

void TestPacketJournal::neverStartedJournalDeletesNoFile()
{
    QTemporaryDir dir;
    // The name has the prefix and suffix of a spool file, so a cleanup that went by name instead
    // of by the journal's own path would delete it.
    const QString bystander = dir.filePath(QStringLiteral("holvane_netlog_x.hlog"));
    {
        QFile f(bystander);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    {
        // The inner scope destroys the journal before the check. Its path is still empty, so the
        // destructor has no file to remove.
        PacketJournal journal;
        QVERIFY(journal.spoolPath().isEmpty());
    }
    QVERIFY(QFile::exists(bystander));
}

void TestPacketJournal::restartKeepsSpoolPathAndEmptiesIt()
{
    PacketJournal journal;
    journal.setLogEveryPacket(true);
    Collector c;
    connectCollector(journal, c);

    QVERIFY(journal.start());
    const QString path = journal.spoolPath();
    QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("holvane_netlog_")));
    QVERIFY(path.endsWith(QStringLiteral(".hlog")));
    // The name has a fixed length: the prefix, eight varying characters and the suffix.
    QCOMPARE(QFileInfo(path).fileName().size(), int(strlen("holvane_netlog_12345678.hlog")));
    for (int i = 0; i < 3; ++i)
        journal.pushCaptured(numbered(i));
    QTRY_COMPARE(c.records.size(), 3);
    journal.stop();
    // The spool outlives stop() and holds the records back to back with no header, so its size is
    // a plain multiple of the record size.
    QCOMPARE(QFileInfo(path).size(), qint64(3 * PacketRecordSize));

    QVERIFY(journal.start());
    QCOMPARE(journal.spoolPath(), path);
    journal.pushCaptured(numbered(10));
    // The collector adds up over both sessions, 3 + 1 = 4, while the file checked below must hold
    // the new record alone.
    QTRY_COMPARE(c.records.size(), 4);
    journal.stop();
    const QByteArray spool = readAllOf(path);
    QCOMPARE(spool.size(), PacketRecordSize);
    PacketRecord back;
    // Copied instead of cast, because the byte array's buffer need not be aligned for a
    // PacketRecord.
    std::memcpy(&back, spool.constData(), sizeof back);
    QCOMPARE(back.timeMs, qint64(10));
}

void TestPacketJournal::spoolIsOwnerOnlyAndDeletedWithTheJournal()
{
    // Declared outside the scope so that the path can still be checked once the journal is gone.
    QString path;
    {
        PacketJournal journal;
        QVERIFY(journal.start());
        path = journal.spoolPath();
        // Waits for the file, so the test does not depend on it being there the moment start()
        // returns.
        QTRY_VERIFY(QFile::exists(path));
        const QFileDevice::Permissions perms = QFileInfo(path).permissions();
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QVERIFY2((perms & others) == 0, qPrintable(QString::number(int(perms), 16)));
        // Stopping keeps the file, so its records can still be read; it goes when the journal is
        // destroyed.
        journal.stop();
        QVERIFY(QFile::exists(path));
    }
    QVERIFY(!QFile::exists(path));
}

void TestPacketJournal::restartDoesNotFollowALinkPutInPlaceOfTheSpool()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }

    PacketJournal journal;
    journal.setLogEveryPacket(true);
    QVERIFY(journal.start());
    const QString path = journal.spoolPath();
    QTRY_VERIFY(QFile::exists(path));
    journal.stop();

    // The spool's name now leads to another file. Opening it in the usual way on restart would
    // empty or overwrite that file, so start() has to succeed without writing through the link.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(victim, path));
    QVERIFY(journal.start());
    journal.pushCaptured(numbered(1));
    // No collector is connected here, so a fixed wait gives the drain time to write the record
    // before the journal stops.
    QTest::qWait(100);
    journal.stop();
    // Removes only the entry under the spool's name; the file a link points to is untouched by
    // this.
    QFile::remove(path);
    QCOMPARE(readAllOf(victim), QByteArray("keep me"));
}

void TestPacketJournal::receivedRecordKeepsFirst256Bytes_data()
{
    // The length column is the datagram size held in 16 bits, capped and not wrapped: 70000
    // becomes 65535 and not 4464. The kept column is the size or 256, whichever is smaller.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("kept");
    QTest::newRow("600 bytes") << 600 << 600 << 256;
    QTest::newRow("10 bytes") << 10 << 10 << 10;
    QTest::newRow("exactly 256") << 256 << 256 << 256;
    QTest::newRow("empty") << 0 << 0 << 0;
    QTest::newRow("beyond 16 bits") << 70000 << 65535 << 256;
}

void TestPacketJournal::receivedRecordKeepsFirst256Bytes()
{
    QFETCH(int, size);
    QFETCH(int, length);
    QFETCH(int, kept);

    // The step of 7 is odd, so any 256 neighbouring bytes all differ, and a copy that starts at
    // the wrong offset cannot match.
    QByteArray datagram(size, '\0');
    for (int i = 0; i < size; ++i)
        datagram[i] = char(i * 7 + 1);

    PacketJournal journal;
    Collector c;
    connectCollector(journal, c);
    QVERIFY(journal.start());
    // The empty row passes a null pointer with size 0, which must still produce a record.
    journal.logReceived(QHostAddress(QStringLiteral("192.168.1.50")), 6454,
                        size == 0 ? nullptr : datagram.constData(), size);
    QTRY_COMPARE(c.records.size(), 1);
    journal.stop();

    const PacketRecord& r = c.records.first();
    QCOMPARE(int(r.length), length);
    QCOMPARE(int(r.capturedLength), kept);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.data), kept), datagram.left(kept));
    // The unused tail must be zero, because the whole fixed-size record goes to the file and
    // leftover memory would go with it.
    for (int i = kept; i < PacketDataSize; ++i)
        QVERIFY2(r.data[i] == 0, qPrintable(QStringLiteral("data[%1] not zero").arg(i)));
    QCOMPARE(r.srcIp, 0xC0A80132u);
    QCOMPARE(r.srcPort, quint16(6454));
    // The journal's own end of a received datagram is not known here, so its address stays 0.
    QCOMPARE(r.dstIp, 0u);
    QCOMPARE(int(r.direction), int(DirectionIn));
    QCOMPARE(int(r.outcome), int(OutcomeOk));
    QCOMPARE(int(r.protocol), 17);
    QCOMPARE(int(r.fromCapture), 0);
    // The stamp is taken from the wall clock; a minute of tolerance keeps a slow machine from
    // failing the test.
    QVERIFY(qAbs(r.timeMs - QDateTime::currentMSecsSinceEpoch()) < 60000);
    QVERIFY(journal.hasRecords());
    QVERIFY(!journal.isSaved());
}

void TestPacketJournal::sentRecordCarriesOutcomeAndErrorCode_data()
{
    QTest::addColumn<qint64>("written");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<quint32>("errorCode");
    // For 18 bytes handed over, the written count alone picks the outcome: 18 is a full send, 5 a
    // partial one and -1 a failure. Only the failure carries a code.
    QTest::newRow("ok") << qint64(18) << int(OutcomeOk) << 0u;
    QTest::newRow("partial") << qint64(5) << int(OutcomePartial) << 0u;
    QTest::newRow("failed, errno mapped") << qint64(-1) << int(OutcomeFailed) << 10051u;
}

void TestPacketJournal::sentRecordCarriesOutcomeAndErrorCode()
{
    QFETCH(qint64, written);
    QFETCH(int, outcome);
    QFETCH(quint32, errorCode);

    // ArtDmx of universe 0x105 with two channels.
    const char dmxBytes[18] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 1, 0, 0x05, char(0x81), 0, 2};
    PacketJournal journal;
    Collector c;
    connectCollector(journal, c);
    QVERIFY(journal.start());
    // Set right before logSent(), since the calls above may change errno. It is set for the
    // successful rows too, and their expected code of 0 shows that errno counts only when the send
    // failed.
    errno = ENETUNREACH; // as left by the failed send
    journal.logSent(QHostAddress(QStringLiteral("10.0.0.9")), 6454, dmxBytes, 18, written);
    QTRY_COMPARE(c.records.size(), 1);
    journal.stop();

    const PacketRecord& r = c.records.first();
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.errorCode, errorCode);
    QCOMPARE(int(r.direction), int(DirectionOut));
    QCOMPARE(r.dstIp, 0x0A000009u);
    QCOMPARE(r.dstPort, quint16(6454));
    QCOMPARE(r.srcIp, 0u);
    QCOMPARE(r.opcode, OpArtDmx);
    // The universe is stored low byte first in bytes 14 and 15. These hold 0x05 and 0x81, and the
    // top bit is not part of the number, so 0x8105 gives 0x0105.
    QCOMPARE(r.universe, quint16(0x105));
    QCOMPARE(int(r.length), 18);
}

void TestPacketJournal::failedRealSendRecordsItsWindowsSocketsCode()
{
    // A datagram above the UDP maximum fails locally (EMSGSIZE): nothing
    // leaves the machine, and the code must survive the socket's own handling.
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    const QByteArray oversized(70000, 'x');
    PacketJournal journal;
    Collector c;
    connectCollector(journal, c);
    QVERIFY(journal.start());
    const qint64 written = socket.writeDatagram(oversized, QHostAddress::LocalHost, 6454);
    // Follows the send directly, because a call in between could overwrite errno. That is why the
    // written count is checked only further down.
    journal.logSent(QHostAddress::LocalHost, 6454, oversized.constData(), int(oversized.size()), written);
    QTRY_COMPARE(c.records.size(), 1);
    journal.stop();
    QCOMPARE(written, qint64(-1));
    QCOMPARE(int(c.records.first().outcome), int(OutcomeFailed));
    // EMSGSIZE is stored under its Windows Sockets number, so a log reads the same on any
    // platform.
    QCOMPARE(c.records.first().errorCode, 10040u);
    QCOMPARE(int(c.records.first().length), 65535);
}

void TestPacketJournal::nothingIsLoggedWhileStopped()
{
    PacketJournal journal;
    const char bytes[4] = {1, 2, 3, 4};
    journal.logReceived(QHostAddress::LocalHost, 1, bytes, 4);
    journal.logSent(QHostAddress::LocalHost, 1, bytes, 4, 4);
    journal.pushCaptured(numbered(1));
    QVERIFY(!journal.hasRecords());
    QVERIFY(journal.isSaved());
    // Packets offered while stopped are ignored and do not count as dropped; that counter is for a
    // full ring.
    QCOMPARE(journal.dropped(), quint64(0));
    // With nothing waiting, the count is 0 and the null destination is never written to.
    QCOMPARE(journal.takeRecords(nullptr, 10), 0);
}

void TestPacketJournal::fullRingDropsAndCountsWithoutStallingTheReader()
{
    PacketJournal journal;
    journal.setLogEveryPacket(true);
    QObject gate;
    Collector c;
    // Set on the drain thread and read on the test thread, hence atomic. The direct connection is
    // made first and so runs before the blocking one, which means a true value says that the drain
    // is about to block.
    std::atomic<bool> delivering{false};
    connect(&journal, &PacketJournal::recordsReady, &gate,
            [&delivering](const QList<PacketRecord>&) { delivering.store(true); }, Qt::DirectConnection);
    // The first delivery blocks the drain thread until this thread runs its
    // event loop, so the ring fills while nothing is taken.
    QMetaObject::Connection blocking = connect(
        &journal, &PacketJournal::recordsReady, &gate,
        [&c](const QList<PacketRecord>& batch) { c.records += batch; }, Qt::BlockingQueuedConnection);

    QVERIFY(journal.start());
    journal.pushCaptured(numbered(0));
    // Wait, without running the event loop, until the drain has taken
    // record 0 and sits in its delivery.
    QElapsedTimer waited;
    waited.start();
    while (!delivering.load() && waited.elapsed() < 5000)
        QThread::msleep(1);
    QVERIFY(delivering.load());

    // Record 0 has already left the ring, so records 1 to RingSize fill it to the last slot
    // without a drop.
    const qint64 ring = PacketJournal::RingSize;
    for (qint64 i = 1; i <= ring; ++i)
        journal.pushCaptured(numbered(i));
    QCOMPARE(journal.dropped(), quint64(0));
    journal.pushCaptured(numbered(-1)); // the 32,769th record with nothing taken
    QCOMPARE(journal.dropped(), quint64(1));

    // Once the drain frees slots, records are accepted again, after the
    // dropped one, in position order.
    QTRY_VERIFY_WITH_TIMEOUT(c.records.size() > 2048, 10000);
    // This record gets the number after the last accepted one. The total is then RingSize + 2:
    // record 0, the full ring and this one, without the dropped -1.
    journal.pushCaptured(numbered(ring + 1));
    QTRY_COMPARE_WITH_TIMEOUT(c.records.size(), int(ring + 2), 10000);
    // The blocking connection must go before stop(). Otherwise the drain could wait for this
    // thread to deliver a batch while this thread waits in stop() for the drain, and neither would
    // go on.
    disconnect(blocking);
    QTest::qWait(50);
    journal.stop();

    QCOMPARE(journal.dropped(), quint64(1));
    const QList<qint64> times = timesOf(c.records);
    // Each record must sit at the position it is numbered with, so a gap, a duplicate, a swap or
    // the dropped -1 would all show.
    for (int i = 0; i < times.size(); ++i)
        QVERIFY2(times.at(i) == i, qPrintable(QStringLiteral("position %1 holds record %2").arg(i).arg(times.at(i))));
}

void TestPacketJournal::concurrentProducersLoseNothingSilently()
{
    PacketJournal journal;
    journal.setLogEveryPacket(true);
    Collector c;
    connectCollector(journal, c);
    QVERIFY(journal.start());

    constexpr int perProducer = 100000;
    auto produce = [&journal](quint16 id) {
        for (int i = 0; i < perProducer; ++i)
            journal.pushCaptured(numbered(i, id));
    };
    std::thread a(produce, quint16(1));
    std::thread b(produce, quint16(2));
    a.join();
    b.join();
    // Read after both producers have ended, so the count is final. Every push is then either
    // delivered or counted, and the two sums must reach 200000.
    const quint64 dropped = journal.dropped();
    QTRY_COMPARE_WITH_TIMEOUT(quint64(c.records.size()) + dropped, quint64(2 * perProducer), 20000);
    journal.stop();

    // Each producer's records arrive in the order it pushed them.
    qint64 last[3] = {-1, -1, -1};
    for (const PacketRecord& r : std::as_const(c.records)) {
        QVERIFY(r.srcPort == 1 || r.srcPort == 2);
        // Gaps are allowed because the ring may have dropped records, but a repeated or earlier
        // number is an error.
        QVERIFY2(r.timeMs > last[r.srcPort], qPrintable(QStringLiteral("producer %1: %2 after %3")
                                                               .arg(r.srcPort).arg(r.timeMs).arg(last[r.srcPort])));
        last[r.srcPort] = r.timeMs;
    }
    qInfo("kept %lld, dropped %llu", qint64(c.records.size()), dropped);
}

void TestPacketJournal::dmxThinningKeepsOneRecordPerWindow()
{
    PacketJournal journal;
    JournalDrainThread drain(&journal, QString());
    QList<PacketRecord> batch;
    // Gives 41 records, 25 ms apart. After 0 is kept, 225 is still inside the 250 ms window and
    // 250 is the first one outside it, and so on up to 1000.
    for (qint64 t = 0; t <= 1000; t += 25)
        batch.append(dmx(t));
    QList<PacketRecord> kept;
    drain.filterBatch(batch, false, &kept);
    QCOMPARE(timesOf(kept), (QList<qint64>{0, 250, 500, 750, 1000}));

    // The state lives on across batches.
    drain.filterBatch({dmx(1100), dmx(1249), dmx(1250)}, false, &kept);
    // The last kept record was 1000, so 1249 comes 249 ms later and goes, while 1250 stays. The
    // output list is replaced by each call and does not grow.
    QCOMPARE(timesOf(kept), (QList<qint64>{1250}));
}

void TestPacketJournal::dmxThinningFollowsSignatureChanges()
{
    PacketJournal journal;
    JournalDrainThread drain(&journal, QString());
    QList<PacketRecord> kept;
    PacketRecord otherError = dmx(60, OutcomeFailed);
    otherError.errorCode = 10065;
    PacketRecord sameFailure = dmx(70, OutcomeFailed);
    sameFailure.errorCode = 10065;
    PacketRecord newCode = dmx(80, OutcomeFailed);
    newCode.errorCode = 10055;
    // Traced: 0 is kept and 25 falls in its window; 50 turns partial and 55 repeats it; 60 fails
    // with 10065 and 70 repeats it; 80 has a new code; 90 is fine again and 100 falls in its
    // window.
    drain.filterBatch({dmx(0), dmx(25), dmx(50, OutcomePartial), dmx(55, OutcomePartial), otherError,
                       sameFailure, newCode, dmx(90), dmx(100)},
                      false, &kept);
    // A change is kept at once and starts a new window; changing back is a change too.
    QCOMPARE(timesOf(kept), (QList<qint64>{0, 50, 60, 80, 90}));
}

void TestPacketJournal::dmxThinningTreatsEarlierTimesAsInsideTheWindow()
{
    PacketJournal journal;
    JournalDrainThread drain(&journal, QString());
    QList<PacketRecord> kept;
    // A record that lies before the last kept one is dropped and does not move the window, so
    // 10249 and 10250 are still measured from 10000.
    drain.filterBatch({dmx(10000), dmx(5000), dmx(-1000000), dmx(10249), dmx(10250)}, false, &kept);
    QCOMPARE(timesOf(kept), (QList<qint64>{10000, 10250}));

    // Extreme time stamps from outside never overflow the window test.
    JournalDrainThread fresh(&journal, QString());
    // A separate drain starts with an empty stream table. The first record is kept; the gap to the
    // second does not fit in a qint64, and the second counts as inside the window.
    fresh.filterBatch({dmx(std::numeric_limits<qint64>::min()), dmx(std::numeric_limits<qint64>::max())}, false, &kept);
    QCOMPARE(kept.size(), 1);
}

void TestPacketJournal::dmxThinningSeparatesStreams()
{
    PacketJournal journal;
    JournalDrainThread drain(&journal, QString());
    // The same peer address as the incoming stream, this time as destination, so that only the
    // direction tells the two streams apart.
    PacketRecord out = dmx(1);
    out.direction = DirectionOut;
    out.dstIp = 0x0A000001;
    out.srcIp = 0;
    PacketRecord otherPeer = dmx(2);
    otherPeer.srcIp = 0x0A000002;
    PacketRecord kyt = dmx(3, OutcomeOk, 2);
    kyt.opcode = OpKytDmx;
    PacketRecord captured = dmx(4);
    captured.fromCapture = 1; // shares the own socket's stream
    QList<PacketRecord> kept;
    // The last record is dropped: ArtDmx and KytDmx of one universe from one peer share a stream,
    // as the opcode is not part of the key. Record 4 goes because a captured copy falls in the
    // window opened by record 0.
    drain.filterBatch({dmx(0), out, otherPeer, kyt, captured, dmx(5, OutcomeOk, 2)}, false, &kept);
    QCOMPARE(timesOf(kept), (QList<qint64>{0, 1, 2, 3}));

    QVERIFY(JournalDrainThread::streamKey(dmx(0)) != JournalDrainThread::streamKey(out));
    // The key packs the universe into bits 0 to 15, the direction into bit 16 and the peer address
    // from bit 17 up, so the fields cannot overlap.
    QCOMPARE(JournalDrainThread::streamKey(otherPeer), quint64(1) | quint64(1) << 16 | quint64(0x0A000002) << 17);
    PacketRecord sig = dmx(0, OutcomeNotSent);
    sig.reason = ReasonOffline;
    sig.errorCode = 0x12345;
    // The outcome goes into bits 24 and up and the reason into bit 16 and up, followed by the low
    // 16 bits of the error code. Uncut, 0x12345 would flip bit 16 and cancel the reason.
    QCOMPARE(JournalDrainThread::signature(sig), (2u << 24) ^ (1u << 16) ^ 0x2345u);
}

void TestPacketJournal::nonDmxAndLogEveryPacketAreAlwaysKept()
{
    PacketJournal journal;
    JournalDrainThread drain(&journal, QString());
    PacketRecord poll = dmx(1);
    poll.opcode = OpArtPoll;
    PacketRecord reply = dmx(2);
    reply.opcode = OpArtPollReply;
    PacketRecord plain = dmx(3);
    plain.opcode = 0;
    QList<PacketRecord> kept;
    drain.filterBatch({poll, poll, reply, reply, plain, plain}, false, &kept);
    QCOMPARE(kept.size(), 6);

    // Every packet kept, and the stream table left alone: afterwards the
    // stream's first record still counts as its first.
    drain.filterBatch({dmx(0), dmx(1), dmx(2)}, true, &kept);
    QCOMPARE(kept.size(), 3);
    // Had the call before stored record 0, record 3 would fall in its window and be dropped.
    drain.filterBatch({dmx(3), dmx(4)}, false, &kept);
    QCOMPARE(timesOf(kept), (QList<qint64>{3}));
}

void TestPacketJournal::spoolHoldsExactlyTheKeptRecords()
{
    PacketJournal journal;
    Collector c;
    connectCollector(journal, c);
    QVERIFY(journal.start());
    // Steady DMX of one stream within one window, then other traffic: the
    // thinning keeps the first DMX record and every other one.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 50; ++i) {
        PacketRecord r = dmx(now + i);
        r.fromCapture = 1;
        journal.pushCaptured(r);
        journal.pushCaptured(numbered(i));
    }
    // All 50 DMX stamps lie within 49 ms, so one of them stays beside the 50 other records.
    QTRY_COMPARE(c.records.size(), 51);
    QTest::qWait(40); // nothing more arrives
    journal.stop();
    QCOMPARE(c.records.size(), 51);

    const QByteArray spool = readAllOf(journal.spoolPath());
    QCOMPARE(spool.size(), 51 * PacketRecordSize);
    // A list stores its records in one contiguous block, so one comparison covers content and
    // order: the file and the signal must carry the same records.
    QCOMPARE(std::memcmp(spool.constData(), c.records.constData(), size_t(spool.size())), 0);
}

// The journal needs an event loop for queued signals but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestPacketJournal)
#include "tst_packet_journal.moc"
