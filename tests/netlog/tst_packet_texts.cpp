/*
 * Checks how PacketLog classifies raw datagrams and how it words opcodes, protocols, errors,
 * reasons and whole records for display. Datagrams are built by small helpers and then cut or
 * patched, so that a row can show which byte decides the result, while record rows start from
 * recordOf and change single fields. Qt Test calls a slot ending in _data first, then the slot of
 * the same name without that ending once per row. Expected strings are compared whole, spacing
 * included, except the error explanations, where the table fixes only the start. No state passes
 * from one test to the next.
 */
#include "netlog/packet_texts.h"

#include <QtTest>

using namespace PacketLog;

namespace {

// Returns the 10 bytes that open an Art-Net packet. The opcode goes low byte first, so 0x5000
// becomes 00 50 at bytes 8 and 9.
QByteArray artNetHeader(quint16 opcode)
{
    QByteArray b("Art-Net", 8); // id with its terminating zero
    b.append(char(opcode & 0xFF));
    b.append(char(opcode >> 8));
    return b;
}

// ArtDmx: id, OpCode, ProtVer 14, sequence, physical, SubUni, Net, Length.
QByteArray artDmx(uchar subUni, uchar net, int channels)
{
    // The fields after the opcode put SubUni at byte 14, Net at byte 15 and the length, high byte
    // first, at bytes 16 and 17. The channel data starts at byte 18, so 512 channels make 530
    // bytes.
    QByteArray b = artNetHeader(OpArtDmx);
    b.append(char(0)).append(char(14)); // protocol version
    b.append(char(1));                  // sequence
    b.append(char(0));                  // physical
    b.append(char(subUni));
    b.append(char(net));
    b.append(char(channels >> 8)).append(char(channels & 0xFF));
    b.append(QByteArray(channels, char(0x7F)));
    return b;
}

// Leaves the fields it does not set at their PacketRecord defaults. The info rows without an
// outcome text rely on that default adding nothing to the line.
PacketRecord recordOf(quint16 opcode, quint16 universe, quint16 length)
{
    PacketRecord r;
    r.opcode = opcode;
    r.universe = universe;
    r.length = length;
    return r;
}

} // namespace

class TestPacketTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classifyArtNetReadsOpcodeAndUniverse_data();
    void classifyArtNetReadsOpcodeAndUniverse();
    void classifyArtNetToleratesNullOutputs();
    void ipv4TextIsDottedOrDash();
    void opcodeNames_data();
    void opcodeNames();
    void protocolNameFallsBackOnIpProtocol_data();
    void protocolNameFallsBackOnIpProtocol();
    void errorNamesAndExplanations_data();
    void errorNamesAndExplanations();
    void reasonTexts_data();
    void reasonTexts();
    void infoTexts_data();
    void infoTexts();
};

void TestPacketTexts::classifyArtNetReadsOpcodeAndUniverse_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("opcode");
    QTest::addColumn<int>("universe");

    // The Net byte 0x81 has its top bit set on purpose. Only the low seven bits count, so the
    // universe is (0x01 << 8) | 0x05 = 0x105; a reader that kept bit 7 would give 0x8105.
    const QByteArray dmx = artDmx(0x05, 0x81, 512);
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    QTest::newRow("11 bytes of a header") << artNetHeader(OpArtDmx).left(11) << 0 << 0;
    QTest::newRow("12-byte ArtDmx start: opcode, no universe") << dmx.left(12) << int(OpArtDmx) << 0;
    // Byte 14 is present here but byte 15 is not. Half a universe must not be reported, so the
    // result stays 0 until both bytes are there.
    QTest::newRow("15-byte ArtDmx: no universe yet") << dmx.left(15) << int(OpArtDmx) << 0;
    QTest::newRow("16-byte ArtDmx: bit 7 of Net ignored") << dmx.left(16) << int(OpArtDmx) << 0x105;
    QTest::newRow("full ArtDmx") << dmx << int(OpArtDmx) << 0x105;
    QTest::newRow("ArtPoll") << artNetHeader(OpArtPoll) + QByteArray(4, '\0') << int(OpArtPoll) << 0;
    // The filler puts 0x09 at bytes 14 and 15, so reading a universe for an opcode that has none
    // would show up as 0x0909.
    QTest::newRow("unknown opcode kept") << artNetHeader(0x1234) + QByteArray(10, '\x09') << 0x1234 << 0;

    QByteArray wrongId = dmx;
    wrongId[7] = 'x'; // id without its zero terminator
    QTest::newRow("id not terminated") << wrongId << 0 << 0;

    // KYT DMX: a 12-byte prefix, then an Art-Net header with OpCode 0x5300.
    QByteArray kyt = QByteArray(12, '\x11') + artNetHeader(OpKytDmx) + QByteArray(4, '\0');
    // The prefix takes 12 bytes, the inner header 10 and the filler 4, which puts the universe at
    // bytes 26 and 27. With the top bit of 0xFF dropped it becomes 0x7F22, and 28 bytes are the
    // least that hold it.
    kyt.append(char(0x22)).append(char(0xFF)); // bytes 26 and 27
    kyt.append(QByteArray(20, '\0'));
    QTest::newRow("KYT 28 bytes") << kyt.left(28) << int(OpKytDmx) << 0x7F22;
    QTest::newRow("KYT 27 bytes") << kyt.left(27) << 0 << 0;
    QByteArray kytOther = kyt;
    // Bytes 20 and 21 are the inner opcode: 12 bytes of prefix plus 8 of id. They now read 0x5000
    // instead of 0x5300.
    kytOther[20] = 0x00;
    kytOther[21] = 0x50; // ArtDmx inside the KYT frame is not recognised
    QTest::newRow("KYT frame with another opcode") << kytOther << 0 << 0;

    // With the id at byte 0 the opcode is still reported, but neither bytes 14 and 15 nor bytes 26
    // and 27 may be taken as a universe. All four hold 0x03 here, so a wrong read would give
    // 0x0303.
    QByteArray op5300AtZero = artNetHeader(OpKytDmx) + QByteArray(30, '\x03');
    QTest::newRow("0x5300 at byte 0: no universe") << op5300AtZero << int(OpKytDmx) << 0;
    QTest::newRow("not Art-Net") << QByteArray(64, 'z') << 0 << 0;
}

void TestPacketTexts::classifyArtNetReadsOpcodeAndUniverse()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, opcode);
    QFETCH(int, universe);
    // Both outputs start at a value that no row expects. The rows that want 0 therefore pass only
    // if classifyArtNet writes the zeros itself.
    quint16 op = 0xFFFF;
    quint16 uni = 0xFFFF;
    // A heap copy of exactly the datagram's size lets a sanitizer catch over-reads.
    std::vector<uchar> exact(datagram.begin(), datagram.end());
    // An empty datagram is passed as a null pointer with length 0, so that row covers the null
    // case as well.
    classifyArtNet(exact.empty() ? nullptr : exact.data(), int(exact.size()), &op, &uni);
    QVERIFY2(op == opcode && uni == universe,
             qPrintable(QStringLiteral("%1 -> %2/%3").arg(QString::fromLatin1(datagram.toHex())).arg(op, 0, 16).arg(uni, 0, 16)));
}

void TestPacketTexts::classifyArtNetToleratesNullOutputs()
{
    const QByteArray dmx = artDmx(1, 0, 2);
    // Nothing is compared after this call; the test passes this step if the call returns without
    // writing through the null pointers.
    classifyArtNet(reinterpret_cast<const uchar*>(dmx.constData()), int(dmx.size()), nullptr, nullptr);
    quint16 op = 7, uni = 7;
    // The data pointer is null although the length claims 100 bytes. The outputs must be reset to
    // 0 rather than keep their 7.
    classifyArtNet(nullptr, 100, &op, &uni);
    QCOMPARE(op, quint16(0));
    QCOMPARE(uni, quint16(0));
    // The buffer holds a valid ArtDmx packet, so an opcode of 0 shows that a negative length
    // counts as no data and not as a large size.
    classifyArtNet(reinterpret_cast<const uchar*>(dmx.constData()), -3, &op, &uni);
    QCOMPARE(op, quint16(0));
}

void TestPacketTexts::ipv4TextIsDottedOrDash()
{
    // Address 0 stands for no address and is shown as a dash, not as 0.0.0.0.
    QCOMPARE(ipv4Text(0), QStringLiteral("-"));
    // The address is a plain number with the first octet in the top byte. The row for 1 below
    // fixes the same order from the other end.
    QCOMPARE(ipv4Text((192u << 24) | (168u << 16) | (1u << 8) | 50u), QStringLiteral("192.168.1.50"));
    QCOMPARE(ipv4Text(0xFFFFFFFFu), QStringLiteral("255.255.255.255"));
    QCOMPARE(ipv4Text(1), QStringLiteral("0.0.0.1"));
    QCOMPARE(ownEndpointName(), QStringLiteral("ORBA"));
}

void TestPacketTexts::opcodeNames_data()
{
    QTest::addColumn<int>("opcode");
    QTest::addColumn<QString>("name");
    // Opcode 0 means the datagram was not recognised as Art-Net, so the name falls back to the
    // transport.
    QTest::newRow("0") << 0 << "UDP";
    QTest::newRow("poll") << 0x2000 << "ArtPoll";
    QTest::newRow("reply") << 0x2100 << "ArtPollReply";
    QTest::newRow("dmx") << 0x5000 << "ArtDmx";
    QTest::newRow("nzs") << 0x5100 << "ArtNzs";
    QTest::newRow("kyt") << 0x5300 << "ArtDmx (KYT)";
    QTest::newRow("address") << 0x6000 << "ArtAddress";
    QTest::newRow("input") << 0x7000 << "ArtInput";
    // The upper-casing covers the whole text, including the x of the 0x prefix, not just the hex
    // digits.
    QTest::newRow("unlisted upper-cased throughout") << 0x9abc << "ART-NET 0X9ABC";
    QTest::newRow("unlisted zero-filled") << 0x00f0 << "ART-NET 0X00F0";
}

void TestPacketTexts::opcodeNames()
{
    QFETCH(int, opcode);
    QFETCH(QString, name);
    QCOMPARE(opcodeName(quint16(opcode)), name);
}

void TestPacketTexts::protocolNameFallsBackOnIpProtocol_data()
{
    QTest::addColumn<int>("opcode");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("name");
    // A record with an opcode is named after it whatever its protocol says: protocol 6 alone would
    // give TCP. The protocol number decides only in the rows with opcode 0.
    QTest::newRow("opcode wins") << 0x5000 << 6 << "ArtDmx";
    QTest::newRow("icmp") << 0 << 1 << "ICMP";
    QTest::newRow("tcp") << 0 << 6 << "TCP";
    QTest::newRow("udp") << 0 << 17 << "UDP";
    // ARP is not carried in IP and has no protocol number there; records mark it with 255.
    QTest::newRow("arp") << 0 << 255 << "ARP";
    QTest::newRow("other") << 0 << 47 << "Other";
}

void TestPacketTexts::protocolNameFallsBackOnIpProtocol()
{
    QFETCH(int, opcode);
    QFETCH(int, protocol);
    QFETCH(QString, name);
    PacketRecord r;
    r.opcode = quint16(opcode);
    r.protocol = quint8(protocol);
    QCOMPARE(protocolName(r), name);
}

void TestPacketTexts::errorNamesAndExplanations_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("explanationStart");

    QTest::newRow("0") << 0 << "none" << QString();
    QTest::newRow("10013") << 10013 << "WSAEACCES (10013)" << "Access denied. A broadcast address";
    QTest::newRow("10040") << 10040 << "WSAEMSGSIZE (10040)" << "The datagram is larger";
    // Some codes have a name but no explanation. An empty third column means that the explanation
    // must be empty, not that it goes unchecked.
    QTest::newRow("10047 no explanation") << 10047 << "WSAEAFNOSUPPORT (10047)" << QString();
    QTest::newRow("10049") << 10049 << "WSAEADDRNOTAVAIL (10049)" << "The requested address is not valid";
    QTest::newRow("10050") << 10050 << "WSAENETDOWN (10050)" << "The network is down.";
    QTest::newRow("10051") << 10051 << "WSAENETUNREACH (10051)" << "The network is unreachable.";
    QTest::newRow("10054") << 10054 << "WSAECONNRESET (10054)" << "The remote host reset the connection.";
    QTest::newRow("10055") << 10055 << "WSAENOBUFS (10055)" << "No buffer space available.";
    QTest::newRow("10060 no explanation") << 10060 << "WSAETIMEDOUT (10060)" << QString();
    QTest::newRow("10064") << 10064 << "WSAEHOSTDOWN (10064)" << "The destination host is down.";
    QTest::newRow("10065") << 10065 << "WSAEHOSTUNREACH (10065)" << "No route to host.";
    QTest::newRow("unlisted") << 10022 << "error 10022" << QString();
    QTest::newRow("raw errno") << 71 << "error 71" << QString();
}

void TestPacketTexts::errorNamesAndExplanations()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, explanationStart);
    QCOMPARE(errorName(code), name);
    const QString explanation = errorExplanation(code);
    // Each string starts with the empty string, so startsWith would accept an unexpected
    // explanation here. The empty case needs its own check.
    if (explanationStart.isEmpty())
        QVERIFY2(explanation.isEmpty(), qPrintable(explanation));
    else
        QVERIFY2(explanation.startsWith(explanationStart), qPrintable(explanation));
}

void TestPacketTexts::reasonTexts_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "unknown";
    QTest::newRow("offline") << 1 << "device offline (no ArtPollReply within the liveness window)";
    QTest::newRow("transferclosed") << 2 << "output is closed (udpTransferOpen = false)";
    QTest::newRow("testmode") << 3 << "Device Manager test broadcast is active";
    QTest::newRow("nosocket") << 4 << "socket unavailable (adapter is being switched)";
    QTest::newRow("invalidtarget") << 5 << "target address could not be resolved";
    // Codes 1 to 5 have a text of their own. 0 and the values past the end must give the same
    // fallback.
    QTest::newRow("6") << 6 << "unknown";
    QTest::newRow("255") << 255 << "unknown";
}

void TestPacketTexts::reasonTexts()
{
    QFETCH(int, reason);
    QFETCH(QString, text);
    QCOMPARE(reasonText(quint8(reason)), text);
}

void TestPacketTexts::infoTexts_data()
{
    QTest::addColumn<PacketRecord>("record");
    QTest::addColumn<QString>("info");

    // The line is built from the name, the universe for the DMX opcodes only, the size in bytes
    // and then the outcome. Two spaces separate the parts, and the comparison is exact.
    QTest::newRow("received ArtDmx") << recordOf(OpArtDmx, 7, 530) << "ArtDmx  Universe 7  (530 bytes)";
    QTest::newRow("KYT") << recordOf(OpKytDmx, 300, 540) << "ArtDmx (KYT)  Universe 300  (540 bytes)";
    QTest::newRow("poll") << recordOf(OpArtPoll, 0, 14) << "ArtPoll  (14 bytes)";
    QTest::newRow("plain udp") << recordOf(0, 0, 3) << "UDP  (3 bytes)";

    PacketRecord failed = recordOf(OpArtDmx, 1, 530);
    failed.outcome = OutcomeFailed;
    failed.errorCode = 10055;
    QTest::newRow("failed send") << failed << "ArtDmx  Universe 1  (530 bytes)  -  SEND FAILED: WSAENOBUFS (10055)";

    PacketRecord notSent = recordOf(OpArtPollReply, 0, 239);
    notSent.outcome = OutcomeNotSent;
    notSent.reason = ReasonTestMode;
    QTest::newRow("not sent") << notSent << "ArtPollReply  (239 bytes)  -  NOT SENT: Device Manager test broadcast is active";

    PacketRecord partial = recordOf(0, 0, 10);
    partial.outcome = OutcomePartial;
    QTest::newRow("partial") << partial << "UDP  (10 bytes)  -  PARTIAL WRITE";

    PacketRecord odd = recordOf(0, 0, 10);
    // An outcome that is not known adds nothing to the line, so it reads like that of a record
    // without a problem.
    odd.outcome = 9;
    QTest::newRow("outcome above 3") << odd << "UDP  (10 bytes)";

    PacketRecord arp = recordOf(0, 0, 42);
    arp.fromCapture = 1;
    arp.protocol = ProtocolArp;
    arp.outcome = OutcomeFailed; // a captured frame never shows an outcome
    QTest::newRow("captured ARP") << arp << "ARP  -  address resolution (42 bytes)";

    PacketRecord icmp = recordOf(0, 0, 98);
    icmp.fromCapture = 1;
    icmp.protocol = ProtocolIcmp;
    QTest::newRow("captured ICMP") << icmp << "ICMP  -  control message (98 bytes)";

    PacketRecord tcp = recordOf(0, 0, 60);
    tcp.fromCapture = 1;
    tcp.protocol = ProtocolTcp;
    tcp.outcome = OutcomePartial;
    QTest::newRow("captured TCP") << tcp << "TCP  (60 bytes)";

    // What drops the outcome is a captured frame without an Art-Net opcode, as in the ARP and TCP
    // rows above. This frame is captured too, but its opcode sends it down the ordinary path.
    PacketRecord capturedDmx = recordOf(OpArtDmx, 2, 572);
    capturedDmx.fromCapture = 1;
    capturedDmx.outcome = OutcomePartial;
    QTest::newRow("captured DMX keeps the outcome part") << capturedDmx << "ArtDmx  Universe 2  (572 bytes)  -  PARTIAL WRITE";
}

void TestPacketTexts::infoTexts()
{
    QFETCH(PacketRecord, record);
    QFETCH(QString, info);
    QCOMPARE(infoText(record), info);
}

QTEST_GUILESS_MAIN(TestPacketTexts)
#include "tst_packet_texts.moc"
