// Starts real nodes, so it runs in a network namespace of its own with only
// loopback up: the node's broadcasts to 255.255.255.255 fail there, which is
// also the path that must stay non-fatal. Peers talk from 127.0.0.2 to keep
// their unicast traffic apart from the node's socket on 0.0.0.0.

#include "netlog/packet_journal.h"
#include "sources/artnet_node.h"
#include "sources/artnet_packets.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using PacketLog::PacketJournal;
using PacketLog::PacketRecord;

namespace {

constexpr quint16 kNodePort = 6454;
const QHostAddress kPeerAddress(QStringLiteral("127.0.0.2"));
const QHostAddress kNodeAddress(QHostAddress::LocalHost);

// Builds the ten bytes that the packets here share. The explicit size 8 takes in the literal's
// terminating zero, which is part of the ID, and the opcode goes low byte first: 0x5000 becomes 00
// 50.
QByteArray artNetHeader(quint16 op)
{
    QByteArray b("Art-Net", 8);
    b.append(char(op & 0xFF)).append(char(op >> 8));
    return b;
}

// The size 4 is needed because the literal starts with a zero byte; without it the array would
// come out empty. The whole poll is 14 bytes.
QByteArray poll() { return artNetHeader(0x2000) + QByteArray("\x00\x0e\x00\x00", 4); }

// Length is what the packet claims and dataBytes what it really carries, so a test can make the
// two disagree. The header is 18 bytes, with the universe low byte first and the length high byte
// first: 0x0203 goes out as 03 02, 512 as 02 00.
QByteArray artDmx(quint16 pa, quint16 length, int dataBytes, quint8 sequence = 0)
{
    QByteArray b = artNetHeader(0x5000);
    b.append(char(0)).append(char(14)).append(char(sequence)).append(char(0));
    b.append(char(pa & 0xFF)).append(char(pa >> 8));
    b.append(char(length >> 8)).append(char(length & 0xFF));
    for (int i = 0; i < dataBytes; ++i)
        b.append(char(i * 7));
    return b;
}

// Puts 12 bytes in front of an Art-Net header with another opcode, so data starts at byte 30
// instead of 18. The name is cut or zero-padded to exactly 10 bytes; a name of 10 or more leaves
// no terminator.
QByteArray kytDmx(const QByteArray& name, quint16 pa, quint16 length, int dataBytes, quint8 sequence = 0)
{
    QByteArray b("\x01\x00", 2);
    b.append(name.left(10).leftJustified(10, '\0', true));
    b.append(artNetHeader(0x5300));
    b.append(char(0)).append(char(14)).append(char(sequence)).append(char(0));
    b.append(char(pa & 0xFF)).append(char(pa >> 8));
    b.append(char(length >> 8)).append(char(length & 0xFF));
    for (int i = 0; i < dataBytes; ++i)
        b.append(char(0x40 + i));
    return b;
}

// A one-byte datagram is always ignored: sent after a case, it marks the end
// of that case's datagrams once the node has counted it.
const QByteArray kSentinel(1, 'x');

struct Peer
{
    QUdpSocket socket;
    // Sharing the address lets a peer bind port 6454 while the node holds the same port on
    // 0.0.0.0. Port 0 lets the system choose a free one. A failed bind only prints a warning, so
    // the test goes on and fails at a later check.
    explicit Peer(quint16 port = 0, const QHostAddress& address = kPeerAddress)
    {
        if (!socket.bind(address, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
            qWarning("peer bind failed: %s", qPrintable(socket.errorString()));
    }
    void send(const QByteArray& d, const QHostAddress& to = kNodeAddress, quint16 port = kNodePort)
    {
        socket.writeDatagram(d, to, port);
    }
    // Takes only what has already arrived and never waits, so callers must first give the replies
    // time to come in.
    QList<QByteArray> drain()
    {
        QList<QByteArray> got;
        while (socket.hasPendingDatagrams())
            got.append(socket.receiveDatagram().data());
        return got;
    }
};

// Collects the journal's batches on the test thread.
struct JournalTap
{
    PacketJournal journal;
    QList<PacketRecord> records;
    // Declared last and therefore destroyed first, which cuts the connection before the records
    // and the journal that the lambda depends on are gone.
    QObject context;
    JournalTap()
    {
        QObject::connect(&journal, &PacketJournal::recordsReady, &context,
                         [this](const QList<PacketRecord>& batch) { records.append(batch); });
        journal.setLogEveryPacket(true);
    }
    // Each comparison yields 0 or 1 and is added to the total. Only batches already delivered are
    // seen, so tests poll this with QTRY_COMPARE.
    int count(quint8 direction, quint16 opcode) const
    {
        int n = 0;
        for (const PacketRecord& r : records)
            n += r.direction == direction && r.opcode == opcode;
        return n;
    }
};

} // namespace

// Exercises one node through real loopback sockets and looks at the result from three sides: its
// counters, its signals and, where a JournalTap is attached, the journal's records. Tests that
// need exact counts send through sendAndSettle(), which returns once the node has read everything
// or the wait times out.
class TestArtNetNode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void startBindsAndSurvivesRefusedBroadcast();
    void startWhileRunningReplacesSocket();
    void takenPortFailsWithSocketErrorAndStaysStopped();

    void pollIsAnsweredPerUniverseAndCopy_data();
    void pollIsAnsweredPerUniverseAndCopy();
    void pollsAboveTheSenderBudgetAreIgnored();
    void identityAndUniversesReannounce();

    void receivedDatagramIsRecognised_data();
    void receivedDatagramIsRecognised();
    void malformedDatagramsOfEverySizeAreCounted();

    void sequenceErrors_data();
    void sequenceErrors();
    void newUniverseIsSignalledBeforeItsData();
    void kytDeviceNameFollowsKindChanges();
    void timesSinceLastPacketAndPoll();
    void stopInsideDmxHandlerIsSafe();

private:
    void sendAndSettle(Peer& peer, const QList<QByteArray>& datagrams);

    std::unique_ptr<ArtNetNode> node;
};

// Qt Test calls this before each test and each data row, so counters, seen universes and sequence
// numbers never carry over from one to the next.
void TestArtNetNode::init()
{
    node = std::make_unique<ArtNetNode>();
}

// Runs even when a check has ended the test early, so a node that is still running does not
// outlive its test.
void TestArtNetNode::cleanup()
{
    node.reset();
}

// Sends the datagrams and then the sentinel, and waits until the node has read them all.
void TestArtNetNode::sendAndSettle(Peer& peer, const QList<QByteArray>& datagrams)
{
    // The counter may already be above zero from an earlier call on the same node, so the wait is
    // for a rise and not for a fixed value.
    const qint64 ignoredBefore = node->stats().ignored;
    for (const QByteArray& d : datagrams)
        peer.send(d);
    peer.send(kSentinel);
    // The sentinel is the last ignored datagram, so reading it means every earlier one was read.
    QTRY_VERIFY_WITH_TIMEOUT(node->stats().ignored > ignoredBefore && [&] {
        // An ignored datagram within the batch also raises the counter, before the sentinel is
        // read. Running the event loop and then asking for an empty socket covers the datagrams
        // behind it. The node must be running, as its socket is dereferenced here.
        QCoreApplication::processEvents();
        return !node->socket->hasPendingDatagrams();
    }(), 5000);
}

void TestArtNetNode::startBindsAndSurvivesRefusedBroadcast()
{
    JournalTap tap;
    // The journal has to run before the node starts, because the start itself sends the
    // announcement that is checked below.
    QVERIFY(tap.journal.start());
    node->journal = &tap.journal;
    QSignalSpy status(node.get(), &ArtNetNode::statusChanged);

    QVERIFY2(node->start(QHostAddress::AnyIPv4, kNodePort), qPrintable(node->lastError));
    QVERIFY(node->socket != nullptr);
    QVERIFY(node->isRunning());
    QVERIFY(node->lastError.isEmpty());
    QCOMPARE(status.count(), 1);
    QVERIFY(node->receiveBufferSize() > 0);

    // The announcement went to 255.255.255.255, which has no route here: a
    // failed send in the journal, and the node keeps running.
    QTRY_COMPARE(tap.count(PacketLog::DirectionOut, ArtNet::kOpPollReply), 1);
    // The reference points into the tap's list. No event loop runs until its last use, so no new
    // batch can be appended and move the element away.
    const PacketRecord& r = tap.records.first();
    QCOMPARE(r.dstIp, quint32(0xFFFFFFFF));
    QCOMPARE(r.dstPort, kNodePort);
    QCOMPARE(int(r.outcome), int(PacketLog::OutcomeFailed));
    // The journal holds the Windows Sockets number on Linux too, not the raw errno.
    QCOMPARE(r.errorCode, 10051u); // network unreachable
    QCOMPARE(int(r.length), ArtNet::kPollReplySize);
    QVERIFY(node->isRunning());

    node->stop();
    QVERIFY(node->socket == nullptr);
    QCOMPARE(status.count(), 2);
    QVERIFY(node->journal == &tap.journal); // a stop keeps the journal
    // The tap is a local that dies before cleanup() destroys the node, so the node has to let go
    // of the journal first.
    node->journal = nullptr;
}

void TestArtNetNode::startWhileRunningReplacesSocket()
{
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    Peer peer;
    // Gives the node a packet count and a seen universe, so that the reset checked below has
    // something to clear.
    sendAndSettle(peer, {artDmx(1, 4, 4)});
    QCOMPARE(node->stats().dmxPackets, 1);

    // A QPointer turns null when its object is destroyed, so this shows that the old socket is
    // gone by the time the second start returns, without a turn of the event loop in this test.
    QPointer<QUdpSocket> first = node->socket;
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort + 1));
    QVERIFY(first.isNull());
    QCOMPARE(node->boundPort(), quint16(kNodePort + 1));
    QCOMPARE(node->stats().dmxPackets, 0); // a start resets the counters
    QVERIFY(node->seenUniverses().isEmpty());
    // The old port is free again: a socket that refuses to share can take it.
    QUdpSocket exclusive;
    QVERIFY2(exclusive.bind(QHostAddress::AnyIPv4, kNodePort, QAbstractSocket::DontShareAddress),
             qPrintable(exclusive.errorString()));
}

void TestArtNetNode::takenPortFailsWithSocketErrorAndStaysStopped()
{
    QUdpSocket blocker;
    // An exclusive bind makes a later bind to the port fail even if that one is willing to share.
    QVERIFY(blocker.bind(QHostAddress::AnyIPv4, kNodePort, QAbstractSocket::DontShareAddress));
    // The node first runs on another port, so the failing start has a running node to stop. The
    // failure must leave it stopped and not fall back to the old port.
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort + 2));
    QSignalSpy status(node.get(), &ArtNetNode::statusChanged);

    QVERIFY(!node->start(QHostAddress::AnyIPv4, kNodePort));
    QVERIFY(node->socket == nullptr);
    QVERIFY(!node->lastError.isEmpty());
    QCOMPARE(status.count(), 1); // the stop of the running node, nothing more
    qInfo("bind failure text: %s", qPrintable(node->lastError));

    blocker.close();
    // With the blocker gone the same start succeeds and must also clear the error text of the
    // failed one.
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    QVERIFY(node->lastError.isEmpty());
}

void TestArtNetNode::pollIsAnsweredPerUniverseAndCopy_data()
{
    QTest::addColumn<quint16>("peerPort");
    QTest::addColumn<QList<quint16>>("universes");
    QTest::addColumn<int>("sent");        // reply datagrams the node writes
    QTest::addColumn<int>("peerGets");    // of those, at the peer's own port
    QTest::addColumn<int>("selfEchoes");  // of those, at 127.0.0.2:6454, which is the node itself

    // Each universe gets one reply per destination, and having no universes counts as one. A poll
    // from port 6454 goes to two destinations, broadcast and peer: 2 x 2 = 4. From port 50000 the
    // peer's address on port 6454 is added: 2 x 3 = 6, of which two reach the node itself because
    // no peer is bound there.
    QTest::newRow("from the Art-Net port") << quint16(kNodePort) << QList<quint16>{1, 2} << 4 << 2 << 0;
    QTest::newRow("from another port") << quint16(50000) << QList<quint16>{1, 2} << 6 << 2 << 2;
    QTest::newRow("no universes") << quint16(50000) << QList<quint16>{} << 3 << 1 << 1;
}

void TestArtNetNode::pollIsAnsweredPerUniverseAndCopy()
{
    QFETCH(quint16, peerPort);
    QFETCH(QList<quint16>, universes);
    QFETCH(int, sent);
    QFETCH(int, peerGets);
    QFETCH(int, selfEchoes);

    JournalTap tap;
    QVERIFY(tap.journal.start());
    node->journal = &tap.journal;
    node->setUniverses(universes);
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    // The peer binds after the node, so unicasts to its address and port reach it.
    Peer peer(peerPort);
    // The start announces once per universe. Those records are awaited and then cleared, so that
    // the counts below cover only the answer to the poll.
    QTRY_COMPARE(tap.count(PacketLog::DirectionOut, ArtNet::kOpPollReply), std::max<int>(universes.size(), 1));
    tap.records.clear();

    QSignalSpy answered(node.get(), &ArtNetNode::pollAnswered);
    peer.send(poll());
    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(answered.first().first().value<QHostAddress>(), kPeerAddress);
    QCOMPARE(node->stats().pollsAnswered, 1); // polls, not reply datagrams

    // The size is -1 while nothing is waiting, so this holds from the first reply on.
    QTRY_COMPARE(peer.socket.pendingDatagramSize() >= 0, true);
    QTRY_COMPARE(tap.count(PacketLog::DirectionOut, ArtNet::kOpPollReply), sent);
    QTRY_COMPARE(tap.count(PacketLog::DirectionIn, ArtNet::kOpPollReply), selfEchoes);
    // QTRY_COMPARE stops as soon as a count matches. The extra wait gives surplus replies time to
    // arrive, so that the size check after it can catch them.
    QTest::qWait(50);
    QList<QByteArray> replies = peer.drain();
    QCOMPARE(replies.size(), peerGets);
    for (int i = 0; i < replies.size(); ++i) {
        QCOMPARE(replies.at(i).size(), ArtNet::kPollReplySize);
        // Reply i must carry the index that belongs to universe i, so the replies also have to
        // arrive in the order of the list. The cast keeps values above 127 from turning negative.
        QCOMPARE(int(uchar(replies.at(i).at(211))), ArtNet::bindIndexFor(universes, i));
    }

    int broadcasts = 0;
    for (const PacketRecord& r : tap.records) {
        if (r.direction != PacketLog::DirectionOut)
            continue;
        // Broadcasts have no route here and cannot succeed, so the outcome is checked for the
        // unicast replies alone.
        if (r.dstIp == 0xFFFFFFFF) {
            ++broadcasts;
            QCOMPARE(r.dstPort, kNodePort);
        } else {
            QCOMPARE(r.dstIp, kPeerAddress.toIPv4Address());
            QCOMPARE(int(r.outcome), int(PacketLog::OutcomeOk));
        }
    }
    QCOMPARE(broadcasts, std::max<int>(universes.size(), 1));
    QCOMPARE(tap.count(PacketLog::DirectionIn, ArtNet::kOpPoll), 1);
    // The node's own replies coming back count nowhere.
    const NodeStats s = node->stats();
    QCOMPARE(s.ignored, 0);
    QCOMPARE(s.dmxPackets, 0);
    QCOMPARE(s.pollsAnswered, 1);
    node->journal = nullptr;
}

void TestArtNetNode::pollsAboveTheSenderBudgetAreIgnored()
{
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    Peer flooder(0);
    Peer other(0, QHostAddress(QStringLiteral("127.0.0.3")));
    QList<QByteArray> polls;
    // Five polls more than the budget, sent without a pause because the limit counts within one
    // second.
    for (int i = 0; i < ArtNetNode::MaxPollsPerSenderPerSecond + 5; ++i)
        polls.append(poll());
    sendAndSettle(flooder, polls);
    QCOMPARE(node->stats().pollsAnswered, ArtNetNode::MaxPollsPerSenderPerSecond);
    QCOMPARE(node->stats().ignored, 5 + 1); // the refused polls and the sentinel

    // Another sender has a budget of its own.
    other.send(poll());
    QTRY_COMPARE(node->stats().pollsAnswered, ArtNetNode::MaxPollsPerSenderPerSecond + 1);
}

void TestArtNetNode::identityAndUniversesReannounce()
{
    JournalTap tap;
    QVERIFY(tap.journal.start());
    node->journal = &tap.journal;
    NodeIdentity id;
    id.shortName = QStringLiteral("Before");
    node->setIdentity(id); // stopped: stored, nothing sent
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    QTRY_COMPARE(tap.count(PacketLog::DirectionOut, ArtNet::kOpPollReply), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(tap.records.last().data) + 26, 6), QByteArray("Before", 6));

    id.shortName = QStringLiteral("After");
    node->setIdentity(id);
    QVERIFY(node->identity() == id);
    node->setUniverses({5, 6, 7});
    node->announce();
    // One reply from the start, one from the new identity while there are still no universes,
    // three from the new universe list and three from the explicit announcement make eight.
    QTRY_COMPARE(tap.count(PacketLog::DirectionOut, ArtNet::kOpPollReply), 1 + 1 + 3 + 3);
    // The sixth byte compared is the terminator: a leftover "e" from the longer name "Before"
    // would show up here.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(tap.records.last().data) + 26, 6), QByteArray("After\0", 6));
    node->stop();
    node->announce(); // stopped: nothing
    QTest::qWait(50);
    // The count is still eight, so the announcement on the stopped node sent nothing although the
    // journal was still attached.
    QCOMPARE(tap.count(PacketLog::DirectionOut, ArtNet::kOpPollReply), 8);
    node->journal = nullptr;
}

void TestArtNetNode::receivedDatagramIsRecognised_data()
{
    QTest::addColumn<QByteArray>("datagram");
    // Counts the datagram of the row alone; the sentinel that follows it is added in the test.
    QTest::addColumn<int>("ignored");
    QTest::addColumn<int>("dataBytes"); // -1: no DMX packet
    QTest::addColumn<int>("portAddress");

    // One byte short of the ten that hold the ID and the opcode. The next row is likewise one byte
    // short of the 18-byte ArtDmx header.
    QTest::newRow("9 bytes") << poll().left(9) << 1 << -1 << 0;
    QTest::newRow("17-byte ArtDmx") << artDmx(1, 0, 0).left(17) << 1 << -1 << 0;
    // Only the last letter of the ID differs; from byte 8 on this is a valid ArtDmx packet.
    QTest::newRow("wrong ID") << QByteArray("Art-Nex").append('\0').append(artDmx(1, 4, 4).mid(8)) << 1 << -1 << 0;
    QTest::newRow("unknown opcode") << artNetHeader(0x9900) + QByteArray(30, '\0') << 1 << -1 << 0;
    // Recognised but of no use to the node, so it counts neither as ignored nor as DMX.
    QTest::newRow("poll reply of another node") << artNetHeader(0x2100) + QByteArray(229, '\0') << 0 << -1 << 0;
    QTest::newRow("ArtDmx Length 0") << artDmx(1, 0, 12) << 1 << -1 << 0;
    // The smaller of claimed and present bytes wins: 512 claimed with 100 present gives 100, and
    // two rows below 3 claimed with 20 present gives 3. A size above 512 is no reason to cut, as
    // the row of 1000 shows.
    QTest::newRow("ArtDmx Length beyond datagram") << artDmx(0x0203, 512, 100) << 0 << 100 << 0x0203;
    QTest::newRow("ArtDmx of 1000 bytes") << artDmx(4, 1000, 1000) << 0 << 1000 << 4;
    QTest::newRow("ArtDmx extra bytes dropped") << artDmx(4, 3, 20) << 0 << 3 << 4;
    // The twelve letters are cut to ten and fill the name field, so a reader looking for a
    // terminator would run on into the next field.
    QTest::newRow("KYT name without terminator") << kytDmx("ABCDEFGHIJKL", 0x7FFF, 512, 512) << 0 << 512 << 0x7FFF;
    QTest::newRow("KYT header only") << kytDmx("A", 1, 512, 0) << 1 << -1 << 0;
}

void TestArtNetNode::receivedDatagramIsRecognised()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, ignored);
    QFETCH(int, dataBytes);
    QFETCH(int, portAddress);

    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    Peer peer;
    QSignalSpy dmx(node.get(), &ArtNetNode::dmxReceived);
    sendAndSettle(peer, {datagram});
    const QByteArray hex = datagram.left(32).toHex(' ');
    QVERIFY2(node->stats().ignored == ignored + 1, qPrintable(hex));
    QVERIFY2(dmx.count() == (dataBytes >= 0 ? 1 : 0), qPrintable(hex));
    QCOMPARE(node->stats().dmxPackets, qint64(dmx.count()));
    if (dataBytes < 0)
        return;
    QCOMPARE(dmx.first().at(0).value<ushort>(), ushort(portAddress));
    const QByteArray data = dmx.first().at(1).toByteArray();
    QCOMPARE(data.size(), dataBytes);
    // A KYT packet starts with 01 00 and not with the ID, which tells the two header sizes apart.
    const int header = datagram.startsWith("Art-Net") ? 18 : 30;
    QCOMPARE(data, datagram.mid(header, dataBytes));
    QCOMPARE(dmx.first().at(2).value<QHostAddress>(), kPeerAddress);
}

void TestArtNetNode::malformedDatagramsOfEverySizeAreCounted()
{
    JournalTap tap;
    QVERIFY(tap.journal.start());
    node->journal = &tap.journal;
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    Peer peer;
    QSignalSpy dmx(node.get(), &ArtNetNode::dmxReceived);
    // The fixed seed makes each run send the same noise, so a failure can be repeated.
    QRandomGenerator rng(4106);
    const QByteArray dmxWhole = artDmx(9, 600, 600);
    const QByteArray kytWhole = kytDmx("KYTDEVICE1", 9, 600, 600);

    int expectedDmx = 0;
    qint64 expectedBytes = 0;
    int sent = 0;
    for (int n = 0; n <= 600; n += 1) {
        QByteArray noise(n, '\0');
        for (char& c : noise)
            c = char(rng.bounded(256));
        // Truncated real packets (Length 600 claims more than arrived) and noise.
        const QList<QByteArray> batch{dmxWhole.left(n), kytWhole.left(n), noise};
        // A cut packet counts as DMX once a single data byte follows its header. For n = 31 both
        // real packets count, with 31 - 18 = 13 and 31 - 30 = 1 bytes. For n = 0 three empty
        // datagrams are sent, and they must be counted as ignored.
        expectedDmx += (n > 18) + (n > 30);
        expectedBytes += std::max(0, n - 18) + std::max(0, n - 30);
        sent += 3;
        // Settling after each size leaves at most four of the test's datagrams queued, so the
        // receive buffer cannot overflow and spoil the exact totals.
        sendAndSettle(peer, batch);
        ++sent; // the sentinel
    }
    const NodeStats s = node->stats();
    qint64 gotBytes = 0;
    for (const QList<QVariant>& args : dmx)
        gotBytes += args.at(1).toByteArray().size();
    // Noise that happens to look like Art-Net is astronomically unlikely with this seed.
    QCOMPARE(s.dmxPackets, qint64(expectedDmx));
    QCOMPARE(gotBytes, expectedBytes);
    // Each datagram lands in exactly one of the two counters: none is lost and none is counted
    // twice.
    QCOMPARE(s.ignored + s.dmxPackets, qint64(sent));
    // Every datagram reached the journal before it was looked at.
    QTRY_VERIFY(tap.records.size() >= sent);
    // The tap also holds the node's own announcement, so the incoming records are counted
    // separately.
    int incoming = 0;
    for (const PacketRecord& r : tap.records)
        incoming += r.direction == PacketLog::DirectionIn;
    QCOMPARE(incoming, sent);
    QCOMPARE(tap.journal.dropped(), quint64(0));
    node->journal = nullptr;
}

void TestArtNetNode::sequenceErrors_data()
{
    QTest::addColumn<QList<int>>("sequences");
    QTest::addColumn<int>("errors");
    QTest::newRow("in order with a gap") << QList<int>{10, 11, 13} << 0;
    QTest::newRow("repeat") << QList<int>{10, 10} << 1;
    QTest::newRow("behind") << QList<int>{10, 9} << 1;
    // Zero is not a stored number, so going from 255 to 1 is a step forward and not a fall behind.
    QTest::newRow("wrap") << QList<int>{255, 1} << 0;
    // This row and the next mark the limit: a step of 129, from 10 to 139, is an error, while one
    // of 128, from 10 to 138, is not.
    QTest::newRow("too far ahead") << QList<int>{10, 139} << 1;
    QTest::newRow("127 ahead is fine") << QList<int>{10, 138} << 0;
    QTest::newRow("zero never compared") << QList<int>{10, 0, 11, 0, 0} << 0;
    // The 9 is compared with the 10 before the zero. Had the zero been stored, the 9 would have
    // looked like a step forward.
    QTest::newRow("zero keeps the stored value") << QList<int>{10, 0, 9} << 1;
}

void TestArtNetNode::sequenceErrors()
{
    QFETCH(QList<int>, sequences);
    QFETCH(int, errors);
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    Peer peer;
    QList<QByteArray> datagrams;
    for (int i = 0; i < sequences.size(); ++i) {
        // ArtDmx and KYT share the table; another universe has its own.
        datagrams.append(i % 2 ? kytDmx("K", 7, 2, 2, quint8(sequences.at(i))) : artDmx(7, 2, 2, quint8(sequences.at(i))));
        // Universe 8 counts down, 200, 199, 198, so each of its packets after the first is an
        // error whatever universe 7 does.
        datagrams.append(artDmx(8, 2, 2, quint8(200 - i)));
    }
    sendAndSettle(peer, datagrams);
    QCOMPARE(node->stats().dmxPackets, qint64(datagrams.size()));
    // The countdown adds one error less than the number of sequences. For 10, 11, 13 that is 0 + 3
    // - 1 = 2; a table shared between the universes would give another total.
    QCOMPARE(node->stats().sequenceErrors, qint64(errors + sequences.size() - 1));
}

void TestArtNetNode::newUniverseIsSignalledBeforeItsData()
{
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    QStringList events;
    connect(node.get(), &ArtNetNode::universesChanged, this, [&] { events << QStringLiteral("universes"); });
    connect(node.get(), &ArtNetNode::dmxReceived, this,
            [&](ushort pa, const QByteArray&, const QHostAddress&) { events << QString::number(pa); });
    Peer peer;
    sendAndSettle(peer, {artDmx(0x0300, 2, 2), artDmx(5, 2, 2), artDmx(0x0300, 2, 2), artDmx(1, 2, 2)});
    // 0x0300 is 768. Its second packet brings no universe signal, as the universe is already
    // known.
    QCOMPARE(events, QStringList({"universes", "768", "universes", "5", "768", "universes", "1"}));
    // The list is sorted by number, not by arrival: 768 came first and stands last.
    QCOMPARE(node->seenUniverses(), QList<quint16>({1, 5, 0x0300}));
}

void TestArtNetNode::kytDeviceNameFollowsKindChanges()
{
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    Peer peer;
    // The first name after a change to KYT is kept, so DEVICE-B does not replace DEVICE-A while
    // the kind stays the same.
    sendAndSettle(peer, {kytDmx("DEVICE-A", 1, 2, 2), kytDmx("DEVICE-B", 1, 2, 2)});
    QCOMPARE(node->lastKind, RecordKind::Kyt);
    QCOMPARE(node->sourceDeviceName, QStringLiteral("DEVICE-A"));
    sendAndSettle(peer, {artDmx(1, 2, 2)});
    QCOMPARE(node->lastKind, RecordKind::ArtDmx);
    QVERIFY(node->sourceDeviceName.isEmpty());
    // The first packet changes the kind but brings no name, which leaves the place open for the
    // next packet that has one.
    sendAndSettle(peer, {kytDmx(QByteArray(10, '\0'), 1, 2, 2), kytDmx("DEVICE-B", 1, 2, 2)});
    QCOMPARE(node->lastKind, RecordKind::Kyt);
    QCOMPARE(node->sourceDeviceName, QStringLiteral("DEVICE-B")); // an empty name is no name
}

void TestArtNetNode::timesSinceLastPacketAndPoll()
{
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    // -1 means that none has arrived since the start. DMX and polls are timed separately, so the
    // packet sent below leaves the poll time at -1.
    QCOMPARE(node->stats().msSinceLastDmx, qint64(-1));
    QCOMPARE(node->msSinceLastPoll(), qint64(-1));
    Peer peer;
    sendAndSettle(peer, {artDmx(1, 2, 2)});
    QVERIFY(node->stats().msSinceLastDmx >= 0);
    QCOMPARE(node->msSinceLastPoll(), qint64(-1));
    sendAndSettle(peer, {poll()});
    QVERIFY(node->msSinceLastPoll() >= 0);
    node->stop();
    QCOMPARE(node->stats().dmxPackets, 1); // a stopped node keeps its counts
}

void TestArtNetNode::stopInsideDmxHandlerIsSafe()
{
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    int seen = 0;
    // The handler runs while the node is still reading its socket. The stop at the second packet
    // must end that reading at once, so the other eight datagrams are neither signalled nor
    // counted.
    connect(node.get(), &ArtNetNode::dmxReceived, this, [&] {
        if (++seen == 2)
            node->stop();
    });
    Peer peer;
    for (int i = 0; i < 10; ++i)
        peer.send(artDmx(1, 2, 2));
    QTRY_VERIFY(node->socket == nullptr);
    QTest::qWait(50); // lets the deferred deletion of the socket run
    QCOMPARE(seen, 2);
    QCOMPARE(node->stats().dmxPackets, 2);
    // And a restart from inside the handler reads on with the new socket.
    seen = 0;
    // The first handler shares the counter and would stop the node at the second packet, so it has
    // to go before the next round.
    disconnect(node.get(), &ArtNetNode::dmxReceived, this, nullptr);
    connect(node.get(), &ArtNetNode::dmxReceived, this, [&] {
        if (++seen == 1)
            node->start(QHostAddress::AnyIPv4, kNodePort);
    });
    QVERIFY(node->start(QHostAddress::AnyIPv4, kNodePort));
    peer.send(artDmx(1, 2, 2));
    QTRY_COMPARE(seen, 1);
    QVERIFY(node->isRunning());
    // Sent only after the handler has restarted the node, so a count of two proves that the new
    // socket is being read.
    peer.send(artDmx(1, 2, 2));
    QTRY_COMPARE(seen, 2);
}

QTEST_GUILESS_MAIN(TestArtNetNode)
#include "tst_artnet_node_netns.moc"
