/*
 * Checks how ArtNet::recognize sorts raw datagrams into polls, poll replies, DMX data and ignored
 * ones, and how ArtNet::buildPollReply lays out its 239-byte answer. Small builders assemble the
 * datagrams in memory, thin wrappers hand them to the ArtNet functions, and the tests compare
 * offsets, lengths and single bytes without using a network. Two tests are table driven: the slot
 * ending in _data supplies rows, and the slot of the same name runs once per row.
 */
#include "sources/artnet_node.h"
#include "sources/artnet_packets.h"

#include <QtTest>

#include <cstring>

Q_DECLARE_METATYPE(ArtNet::PacketType)
Q_DECLARE_METATYPE(RecordKind)

namespace {

// Yields 10 bytes: the 8-byte ID, then the OpCode with its low byte first, so 0x5000 becomes 00
// 50.
QByteArray artNetHeader(quint16 op)
{
    QByteArray b("Art-Net", 8); // with its zero byte
    b.append(char(op & 0xFF)).append(char(op >> 8));
    return b;
}

// An ArtDmx datagram: header with the given fields and `dataBytes` bytes of data.
QByteArray artDmx(quint16 portAddress, quint16 length, int dataBytes, quint8 sequence = 0)
{
    // The fields end at offset 18, where the data begins. Length is written as given and not
    // derived from dataBytes, which lets a row claim more or less data than the datagram holds.
    QByteArray b = artNetHeader(0x5000);
    b.append(char(0)).append(char(14));                       // ProtVerHi, ProtVerLo
    b.append(char(sequence)).append(char(0));                 // Sequence, Physical
    b.append(char(portAddress & 0xFF)).append(char(portAddress >> 8)); // SubUni, Net
    b.append(char(length >> 8)).append(char(length & 0xFF));  // Length, big-endian
    for (int i = 0; i < dataBytes; ++i)
        b.append(char(i + 1));
    return b;
}

// A KYT DMX datagram: 2 marker bytes, the 10-byte name field, then the header.
QByteArray kytDmx(const QByteArray& nameField, quint16 portAddress, quint16 length, int dataBytes)
{
    QByteArray b("\x01\x00", 2);
    // Shorter names are filled up with zeros, "DEV" getting seven, so the ID sits at offset 12 and
    // the data at 30 (2 + 10 + 10 + 8) whatever the name.
    QByteArray name = nameField.left(10);
    name.append(QByteArray(10 - name.size(), '\0'));
    b.append(name);
    b.append(artNetHeader(0x5300));
    b.append(char(0)).append(char(14));
    b.append(char(7)).append(char(0));
    b.append(char(portAddress & 0xFF)).append(char(portAddress >> 8));
    b.append(char(length >> 8)).append(char(length & 0xFF));
    for (int i = 0; i < dataBytes; ++i)
        b.append(char(0xA0 + i));
    return b;
}

ArtNet::ReceivedPacket recognize(const QByteArray& d)
{
    return ArtNet::recognize(reinterpret_cast<const uchar*>(d.constData()), d.size());
}

QByteArray reply(const NodeIdentity& id, const QList<quint16>& universes, int index, quint32 ip = 0,
                 quint16 port = 6454, qint64 packets = 0)
{
    return ArtNet::buildPollReply(id, ip, port, packets, universes, index);
}

// The cast matters where char is signed: byte 0xD0 would otherwise become -48 when widened to int.
uchar at(const QByteArray& b, int offset) { return uchar(b.at(offset)); }

} // namespace

class TestArtNetPackets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recognition_data();
    void recognition();
    void everyTruncationOfValidPacketsIsSafe();
    void kytNameWithoutTerminatorIsTenBytes();

    void pollReplyMatchesByteTable();
    void pollReplyFieldsPerAdvertisedUniverse_data();
    void pollReplyFieldsPerAdvertisedUniverse();
    void emptyListGivesIdentityNetAndSubNet();
    void longNamesAreCutAndTerminated();
    void identityDefaultsMatchAnnouncedDefaults();
};

// Only rows of type Dmx have their last four columns compared. In the other rows these are
// fillers, because recognition() returns before it fetches them.
void TestArtNetPackets::recognition_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<ArtNet::PacketType>("type");
    QTest::addColumn<RecordKind>("kind");
    QTest::addColumn<int>("portAddress");
    QTest::addColumn<int>("dataOffset");
    QTest::addColumn<int>("dataLength");

    using T = ArtNet::PacketType;
    const QByteArray poll = artNetHeader(0x2000);
    QTest::newRow("empty") << QByteArray() << T::Ignored << RecordKind::ArtDmx << 0 << 0 << 0;
    QTest::newRow("9 bytes of a poll") << poll.left(9) << T::Ignored << RecordKind::ArtDmx << 0 << 0 << 0;
    QTest::newRow("10-byte poll") << poll << T::ArtPoll << RecordKind::ArtDmx << 0 << 0 << 0;
    QTest::newRow("poll with version and flags")
        << poll + QByteArray("\x00\x0e\x06\x00", 4) << T::ArtPoll << RecordKind::ArtDmx << 0 << 0 << 0;
    QTest::newRow("poll reply") << artNetHeader(0x2100) + QByteArray(229, '\0') << T::ArtPollReply
                                << RecordKind::ArtDmx << 0 << 0 << 0;
    QTest::newRow("unknown opcode") << artNetHeader(0x6000) + QByteArray(20, '\0') << T::Ignored
                                    << RecordKind::ArtDmx << 0 << 0 << 0;
    QByteArray wrongId = poll;
    wrongId[7] = 'x';
    QTest::newRow("wrong ID") << wrongId << T::Ignored << RecordKind::ArtDmx << 0 << 0 << 0;
    QTest::newRow("ID without zero byte")
        << QByteArray("Art-Net!") + QByteArray("\x00\x20", 2) << T::Ignored << RecordKind::ArtDmx << 0 << 0 << 0;
    QTest::newRow("17-byte ArtDmx") << artDmx(1, 0, 0).left(17) << T::Ignored << RecordKind::ArtDmx << 0 << 0 << 0;
    // The usable length is the smaller of Length and the bytes behind the header. Here that is
    // min(0, 10) = 0, in the next row min(512, 0) = 0, and a packet without data is ignored.
    QTest::newRow("ArtDmx with Length 0") << artDmx(1, 0, 10) << T::Ignored << RecordKind::ArtDmx << 0 << 0 << 0;
    QTest::newRow("ArtDmx header only") << artDmx(1, 512, 0) << T::Ignored << RecordKind::ArtDmx << 0 << 0 << 0;
    QTest::newRow("ArtDmx one byte") << artDmx(0x0105, 1, 1) << T::Dmx << RecordKind::ArtDmx << 0x0105 << 18 << 1;
    QTest::newRow("ArtDmx Length beyond datagram")
        << artDmx(3, 512, 100) << T::Dmx << RecordKind::ArtDmx << 3 << 18 << 100;
    QTest::newRow("ArtDmx bytes beyond Length dropped")
        << artDmx(3, 2, 50) << T::Dmx << RecordKind::ArtDmx << 3 << 18 << 2;
    // 512 is not an upper limit: 1000 bytes that are both claimed and present are reported as
    // 1000, so users of dataLength must be ready for more than 512.
    QTest::newRow("ArtDmx larger than 512")
        << artDmx(4, 1000, 1000) << T::Dmx << RecordKind::ArtDmx << 4 << 18 << 1000;
    // All 16 bits come through, unlike in the poll reply, where 0xFFFF gives a NetSwitch of 0x7F.
    QTest::newRow("ArtDmx Port-Address not masked")
        << artDmx(0xFFFF, 4, 4) << T::Dmx << RecordKind::ArtDmx << 0xFFFF << 18 << 4;
    QTest::newRow("KYT") << kytDmx("DEV", 0x0203, 512, 512) << T::Dmx << RecordKind::Kyt << 0x0203 << 30 << 512;
    QTest::newRow("KYT 29 bytes") << kytDmx("DEV", 1, 512, 0).left(29) << T::Ignored << RecordKind::ArtDmx << 0
                                  << 0 << 0;
    QTest::newRow("KYT header only") << kytDmx("DEV", 1, 512, 0) << T::Ignored << RecordKind::ArtDmx << 0 << 0
                                     << 0;
    QTest::newRow("KYT Length beyond datagram")
        << kytDmx("DEV", 9, 300, 5) << T::Dmx << RecordKind::Kyt << 9 << 30 << 5;
    QByteArray kytWrongOp = kytDmx("DEV", 1, 4, 4);
    // Offset 20 is 2 marker bytes + 10 name bytes + 8 ID bytes, the place of the OpCode.
    kytWrongOp[20] = 0x00;
    kytWrongOp[21] = 0x50; // an ArtDmx OpCode behind a KYT prefix is neither
    QTest::newRow("KYT prefix with ArtDmx opcode")
        << kytWrongOp << T::Ignored << RecordKind::ArtDmx << 0 << 0 << 0;
    // Starts with the ID but carries an unknown OpCode; the KYT rule is still tried.
    QByteArray kytBehindId = kytDmx("NAME", 6, 3, 3);
    // Ten bytes replace ten, so nothing behind them moves. The marker and the first 8 name bytes
    // are lost, while the ID at offset 12 and its OpCode stay; the row therefore also shows that
    // KYT is recognized without the marker bytes.
    kytBehindId.replace(0, 10, artNetHeader(0x9999));
    QTest::newRow("KYT starting with an ID and unknown opcode")
        << kytBehindId << T::Dmx << RecordKind::Kyt << 6 << 30 << 3;
}

void TestArtNetPackets::recognition()
{
    QFETCH(QByteArray, datagram);
    QFETCH(ArtNet::PacketType, type);
    const ArtNet::ReceivedPacket p = recognize(datagram);
    const QByteArray hex = datagram.left(40).toHex(' ');
    QVERIFY2(p.type == type, qPrintable(QStringLiteral("type %1 for %2").arg(int(p.type)).arg(hex)));
    if (type != ArtNet::PacketType::Dmx)
        return;
    QFETCH(RecordKind, kind);
    QFETCH(int, portAddress);
    QFETCH(int, dataOffset);
    QFETCH(int, dataLength);
    QCOMPARE(p.kind, kind);
    QCOMPARE(int(p.portAddress), portAddress);
    QCOMPARE(p.dataOffset, dataOffset);
    QCOMPARE(p.dataLength, dataLength);
    // The sum is taken in 64 bits so that a huge wrong length cannot overflow and slip through the
    // check.
    QVERIFY(qint64(p.dataOffset) + p.dataLength <= datagram.size());
}

void TestArtNetPackets::everyTruncationOfValidPacketsIsSafe()
{
    // Each prefix is copied into a buffer of exactly its size, so that a read
    // past it is caught by the address sanitizer.
    const QList<QByteArray> whole = {artDmx(1, 512, 512), kytDmx("ABCDEFGHIJ", 2, 512, 512), artNetHeader(0x2000)};
    for (const QByteArray& packet : whole) {
        // Both ends are included, from the empty prefix to the whole packet: 0 to 530 bytes for
        // ArtDmx, 0 to 542 for KYT and 0 to 10 for the poll.
        for (int n = 0; n <= packet.size(); ++n) {
            std::unique_ptr<uchar[]> exact(new uchar[size_t(std::max(n, 1))]);
            std::memcpy(exact.get(), packet.constData(), size_t(n));
            const ArtNet::ReceivedPacket p = ArtNet::recognize(exact.get(), n);
            // A Dmx result must leave at least one data byte inside the prefix, as at n = 19 for
            // ArtDmx: offset 18, length 1. The name is then read for both kinds of packet, only to
            // exercise its memory accesses.
            if (p.type == ArtNet::PacketType::Dmx) {
                QVERIFY2(p.dataLength >= 1 && p.dataOffset + p.dataLength <= n, qPrintable(QString::number(n)));
                (void)ArtNet::kytDeviceName(exact.get(), n);
            }
        }
    }
}

void TestArtNetPackets::kytNameWithoutTerminatorIsTenBytes()
{
    const auto name = [](const QByteArray& d) {
        return ArtNet::kytDeviceName(reinterpret_cast<const uchar*>(d.constData()), d.size());
    };
    QCOMPARE(name(kytDmx("ABCDEFGHIJ", 1, 1, 1)), QStringLiteral("ABCDEFGHIJ"));
    // The explicit size keeps the zero inside the literal. The name has to end there although "CD"
    // follows in the field.
    QCOMPARE(name(kytDmx(QByteArray("AB\0CD", 5), 1, 1, 1)), QStringLiteral("AB"));
    QCOMPARE(name(kytDmx(QByteArray(), 1, 1, 1)), QString());
    // Each byte becomes one character. 0xE9 followed by "t" is not valid UTF-8, so decoding the
    // field as UTF-8 would not give this result.
    QCOMPARE(name(kytDmx("\xE9t\xE9", 1, 1, 1)), QString::fromUtf8("été")); // Latin-1
}

void TestArtNetPackets::pollReplyMatchesByteTable()
{
    NodeIdentity id;
    id.shortName = QStringLiteral("Short");
    id.longName = QStringLiteral("A long name");
    id.estaMan = 0x6876;
    id.oem = 0x1234;
    const QByteArray r = reply(id, {0x0123}, 0, 0xC0A80114 /* 192.168.1.20 */, 6454, 42);

    // Starting from zeros means that offsets which no put() mentions are checked too: they must be
    // 0 in the reply.
    QByteArray expected(239, '\0');
    auto put = [&expected](int offset, const QByteArray& bytes) { expected.replace(offset, bytes.size(), bytes); };
    put(0, QByteArray("Art-Net", 8));                 // ID
    put(8, QByteArray("\x00\x21", 2));                // OpCode 0x2100, low byte first
    put(10, QByteArray("\xC0\xA8\x01\x14", 4));       // IP Address, first octet first
    put(14, QByteArray("\x36\x19", 2));               // Port 6454, low byte first
    put(16, QByteArray("\x00\x0E", 2));               // VersInfoH, VersInfoL
    // 0x0123 is split three ways: bits 8 to 14 give NetSwitch 1, bits 4 to 7 give SubSwitch 2, and
    // the low four bits give the 3 at offset 190.
    put(18, QByteArray("\x01\x02", 2));               // NetSwitch, SubSwitch of 0x0123
    put(20, QByteArray("\x12\x34", 2));               // OemHi, Oem
    put(22, QByteArray("\x00\xD0", 2));               // Ubea, Status1
    put(24, QByteArray("\x76\x68", 2));               // EstaManLo, EstaManHi
    put(26, QByteArray("Short"));                     // ShortName
    put(44, QByteArray("A long name"));               // LongName
    // The brackets hold the packet count passed to reply(). The text behind them does not follow
    // id.longName, which is "A long name" here.
    put(108, QByteArray("#0001 [42] Holvane Zoz-Ozi Divodu")); // NodeReport
    put(172, QByteArray("\x00\x01", 2));              // NumPortsHi, NumPortsLo
    put(174, QByteArray("\x80", 1));                  // PortTypes[0]
    put(182, QByteArray("\x80", 1));                  // GoodOutputA[0]
    put(190, QByteArray("\x03", 1));                  // SwOut[0]
    put(201, QByteArray("\x02\x48\x56\x00\x00\x01", 6)); // MAC
    put(207, QByteArray("\xC0\xA8\x01\x14", 4));      // BindIp
    put(211, QByteArray("\x01", 1));                  // BindIndex: 0x0123 is above 254
    QCOMPARE(r.size(), 239);
    for (int i = 0; i < 239; ++i)
        QVERIFY2(r.at(i) == expected.at(i), qPrintable(QStringLiteral("offset %1: %2 instead of %3")
                                                           .arg(i)
                                                           .arg(at(r, i), 2, 16, QLatin1Char('0'))
                                                           .arg(uchar(expected.at(i)), 2, 16, QLatin1Char('0'))));
}

void TestArtNetPackets::pollReplyFieldsPerAdvertisedUniverse_data()
{
    QTest::addColumn<QList<quint16>>("universes");
    QTest::addColumn<QList<int>>("expected"); // NetSwitch, SubSwitch, SwOut[0], BindIndex per reply

    // 0x0105 is 261, too large for a one-byte BindIndex, so all three replies use their position
    // instead: 1, 2, 3.
    QTest::newRow("one above 254") << QList<quint16>{0x0000, 0x0011, 0x0105}
                                   << QList<int>{0, 0, 0, 1, 0, 1, 1, 2, 1, 0, 5, 3};
    // With no address above 254 the BindIndex is the address plus 1, hence 4 and 8.
    QTest::newRow("small addresses") << QList<quint16>{3, 7} << QList<int>{0, 0, 3, 4, 0, 0, 7, 8};
    QTest::newRow("254 still fits") << QList<quint16>{254} << QList<int>{0, 15, 14, 255};
    QTest::newRow("Net bit 7 dropped") << QList<quint16>{0xFFFF} << QList<int>{0x7F, 0x0F, 0x0F, 1};
}

void TestArtNetPackets::pollReplyFieldsPerAdvertisedUniverse()
{
    QFETCH(QList<quint16>, universes);
    QFETCH(QList<int>, expected);
    for (int i = 0; i < universes.size(); ++i) {
        const QByteArray r = reply(NodeIdentity{}, universes, i);
        const QList<int> got{at(r, 18), at(r, 19), at(r, 190), at(r, 211)};
        QCOMPARE(got, expected.mid(i * 4, 4));
        QCOMPARE(ArtNet::bindIndexFor(universes, i), expected.at(i * 4 + 3));
    }
}

void TestArtNetPackets::emptyListGivesIdentityNetAndSubNet()
{
    NodeIdentity id;
    id.net = 5;
    id.subNet = 9;
    // Reply 0 can be built without any universe: Net and SubNet then come from the identity, and
    // BindIndex is 0 + 1.
    const QByteArray r = reply(id, {}, 0);
    QCOMPARE(int(at(r, 18)), 5);
    QCOMPARE(int(at(r, 19)), 9);
    QCOMPARE(int(at(r, 190)), 0);
    QCOMPARE(int(at(r, 211)), 1);
    // Past the list the reply number is clamped into 1..255.
    QCOMPARE(ArtNet::bindIndexFor({}, 300), 255);
    QCOMPARE(ArtNet::bindIndexFor({1, 2}, 5), 6);
}

void TestArtNetPackets::longNamesAreCutAndTerminated()
{
    NodeIdentity id;
    id.shortName = QString(30, QLatin1Char('s'));
    id.longName = QString(70, QLatin1Char('L'));
    const QByteArray r = reply(id, {}, 0, 0, 6454, 123456789012345LL);
    // The 18-byte field takes 17 characters because its last byte is kept for the terminator; the
    // 64-byte long name likewise takes 63.
    QCOMPARE(r.mid(26, 18), QByteArray(17, 's') + QByteArray(1, '\0'));
    QCOMPARE(r.mid(44, 64), QByteArray(63, 'L') + QByteArray(1, '\0'));
    // The count does not fit in 32 bits, so narrowing it on the way would show here. The text has
    // 46 characters and leaves 18 zero bytes in its field.
    QCOMPARE(r.mid(108, 64), QByteArray("#0001 [123456789012345] Holvane Zoz-Ozi Divodu").leftJustified(64, '\0'));
    QCOMPARE(r.size(), 239);
}

void TestArtNetPackets::identityDefaultsMatchAnnouncedDefaults()
{
    const NodeIdentity id;
    QCOMPARE(id.shortName, QStringLiteral("HolvaneTester"));
    QCOMPARE(id.longName, QStringLiteral("Holvane Zoz-Ozi Divodu"));
    QCOMPARE(id.estaMan, quint16(0x6876));
    QCOMPARE(id.oem, quint16(0));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(id.mac), 6), QByteArray("\x02\x48\x56\x00\x00\x01", 6));
    // A stopped node announces the same identity until told otherwise.
    ArtNetNode node;
    QVERIFY(node.identity() == id);
    // -1 says that nothing has arrived yet, which an age of 0 ms could not express.
    QCOMPARE(node.stats().msSinceLastDmx, qint64(-1));
    QCOMPARE(node.msSinceLastPoll(), qint64(-1));
}

// The moc output has to be included below the class, because a class with Q_OBJECT is defined in
// this .cpp.
QTEST_GUILESS_MAIN(TestArtNetPackets)
#include "tst_artnet_packets.moc"
