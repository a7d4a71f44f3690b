// Bursts that queue up on the node's socket before it reads: every datagram
// must still reach the journal, the counters and the DMX signal whole and in
// arrival order, whatever the burst's size. Runs in a network namespace of
// its own with only loopback up, so the node's broadcasts stay here.

#include "netlog/packet_journal.h"
#include "sources/artnet_node.h"

#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using PacketLog::PacketJournal;
using PacketLog::PacketRecord;

namespace {

constexpr quint16 kNodePort = 6454;
const QHostAddress kPeerAddress(QStringLiteral("127.0.0.2"));

QByteArray artDmx(quint16 pa, int dataBytes, quint8 sequence, int seed)
{
    QByteArray b("Art-Net", 8);
    b.append(char(0x00)).append(char(0x50));
    b.append(char(0)).append(char(14)).append(char(sequence)).append(char(0));
    b.append(char(pa & 0xFF)).append(char(pa >> 8));
    b.append(char(dataBytes >> 8)).append(char(dataBytes & 0xFF));
    for (int i = 0; i < dataBytes; ++i)
        b.append(char(seed * 31 + i));
    return b;
}

QByteArray artPoll()
{
    return QByteArray("Art-Net", 8) + QByteArray("\x00\x20\x00\x0e\x00\x00", 6);
}

} // namespace

class TestArtNetNodeBursts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void queuedBurstArrivesWholeAndInOrder_data()
    {
        QTest::addColumn<int>("count");
        // Around the node's batch size and well beyond it.
        for (int n : {1, 2, 31, 32, 33, 64, 65, 400})
            QTest::addRow("%d datagrams", n) << n;
    }

    void queuedBurstArrivesWholeAndInOrder()
    {
        QFETCH(int, count);
        PacketJournal journal;
        journal.setLogEveryPacket(true);
        QList<PacketRecord> records;
        QObject context;
        connect(&journal, &PacketJournal::recordsReady, &context,
                [&](const QList<PacketRecord>& batch) { records.append(batch); });
        QVERIFY(journal.start());

        ArtNetNode node;
        node.journal = &journal;
        QVERIFY2(node.start(QHostAddress::AnyIPv4, kNodePort), qPrintable(node.lastError));
        QSignalSpy dmx(&node, &ArtNetNode::dmxReceived);

        QUdpSocket peer;
        QVERIFY(peer.bind(kPeerAddress, 0));
        // One poll and one foreign datagram amid the DMX, in the middle of a batch.
        const int pollAt = count / 2;
        QList<QByteArray> expectedData;
        QList<quint16> expectedUniverse;
        for (int i = 0; i < count; ++i) {
            if (i == pollAt) {
                peer.writeDatagram(artPoll(), QHostAddress::LocalHost, kNodePort);
                peer.writeDatagram(QByteArray("not art-net at all"), QHostAddress::LocalHost, kNodePort);
            }
            const quint16 pa = quint16(i % 7);
            const int bytes = 2 + (i * 37) % 511;
            const QByteArray d = artDmx(pa, bytes, quint8(1 + (i / 7) % 255), i);
            peer.writeDatagram(d, QHostAddress::LocalHost, kNodePort);
            expectedUniverse.append(pa);
            expectedData.append(d.mid(18));
        }
        // Nothing has been read yet: the whole burst waits in the socket.
        QTRY_COMPARE_WITH_TIMEOUT(node.stats().dmxPackets, qint64(count), 5000);
        QCOMPARE(node.stats().ignored, qint64(1));
        QCOMPARE(node.stats().pollsAnswered, qint64(1));
        QCOMPARE(node.stats().sequenceErrors, qint64(0));

        QCOMPARE(dmx.count(), count);
        for (int i = 0; i < count; ++i) {
            const QList<QVariant>& args = dmx.at(i);
            QCOMPARE(args.at(0).value<ushort>(), expectedUniverse.at(i));
            QCOMPARE(args.at(1).toByteArray(), expectedData.at(i));
            QCOMPARE(args.at(2).value<QHostAddress>(), kPeerAddress);
        }

        // The journal saw every datagram the peer sent, before any check, in order.
        const int received = count + 2;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            int n = 0;
            for (const PacketRecord& r : records)
                n += r.direction == PacketLog::DirectionIn && r.srcIp == kPeerAddress.toIPv4Address();
            return n == received;
        }(), 5000);
        QList<quint16> lengths;
        for (const PacketRecord& r : records)
            if (r.direction == PacketLog::DirectionIn && r.srcIp == kPeerAddress.toIPv4Address()) {
                QCOMPARE(r.srcPort, peer.localPort());
                lengths.append(r.length);
            }
        QCOMPARE(lengths.size(), received);
        int k = 0;
        for (int i = 0; i < count; ++i) {
            if (i == pollAt) {
                QCOMPARE(int(lengths.at(k++)), int(artPoll().size()));
                QCOMPARE(int(lengths.at(k++)), 18);
            }
            QCOMPARE(int(lengths.at(k++)), 18 + int(expectedData.at(i).size()));
        }
        node.journal = nullptr;
        node.stop();
        journal.stop();
    }
};

QTEST_GUILESS_MAIN(TestArtNetNodeBursts)
#include "tst_artnet_node_bursts_netns.moc"
