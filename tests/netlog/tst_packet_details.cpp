/*
 * Checks the tree rows and text that fillPacketDetails, hexDump and hexViewText produce for
 * hand-built packet records. Two builders write real header bytes, so the byte ranges kept on tree
 * items can be compared with known offsets. Lookup helpers then find rows by the name in column 0,
 * and the tests read the value from column 1. A data table pins the dump format, and the
 * hexViewText checks later use hexDump itself to form the expected text. Each test builds its own
 * records and tree, so the tests share no state and can run alone.
 */
#include "netlog/packet_details.h"
#include "netlog/packet_texts.h"

#include <QTreeWidget>
#include <QtTest>

#include <cstring>
#include <limits>

using namespace PacketLog;

namespace {

// An ArtDmx datagram as the node sends it: header, sequence 7, physical 2,
// Port-Address 0x0103, then `dmxBytes` channel values.
PacketRecord artDmx(int dmxBytes = 8)
{
    // Addresses are integers with the first octet in the top byte. dmxBytes must be 0 to 255,
    // because the length is written with a zero high byte, and 18 + dmxBytes must fit in r.data.
    // The default of 8 gives 26 captured bytes.
    PacketRecord r;
    r.direction = DirectionOut;
    r.dstIp = 0xC0A80132; // 192.168.1.50
    r.dstPort = 6454;
    r.opcode = OpArtDmx;
    r.universe = 0x0103;
    // The quint8 cast is required: a braced list rejects a narrowing conversion from a
    // non-constant int.
    const uchar head[18] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, // id
                            0x00, 0x50,                             // OpCode, little-endian
                            0, 14,                                  // protocol version
                            7,                                      // sequence
                            2,                                      // physical
                            0x03, 0x01,                             // Port-Address
                            0, quint8(dmxBytes)};                   // length
    std::memcpy(r.data, head, sizeof head);
    for (int i = 0; i < dmxBytes; ++i)
        r.data[18 + i] = uchar(i);
    r.capturedLength = quint16(18 + dmxBytes);
    r.length = r.capturedLength;
    return r;
}

// The KYT form: a 12-byte prefix before the Art-Net header.
PacketRecord kytDmx()
{
    // The Art-Net offsets move up by 12: OpCode from 8 to 20, sequence from 12 to 24, physical
    // from 13 to 25, Port-Address from 14 to 26. The record's own opcode and universe are set to
    // agree with those bytes.
    PacketRecord r;
    r.direction = DirectionIn;
    r.srcIp = 0x0A000001;
    r.srcPort = 6454;
    r.opcode = OpKytDmx;
    r.universe = 5;
    // The count of 8 takes in the zero that ends the id.
    std::memcpy(r.data + 12, "Art-Net\0", 8);
    r.data[20] = 0x00;
    r.data[21] = 0x53;
    r.data[24] = 9;  // sequence
    r.data[25] = 1;  // physical
    r.data[26] = 5;  // Port-Address
    r.capturedLength = 40;
    r.length = 40;
    return r;
}

// Keeps the display order, so comparing the list also catches a section that is missing, extra or
// moved.
QStringList topLevelNames(const QTreeWidget& tree)
{
    QStringList names;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        names << tree.topLevelItem(i)->text(0);
    return names;
}

// A null section gives nullptr, so this can be nested around section() even when that finds
// nothing. The first child with the name wins, and text() needs a non-null result.
QTreeWidgetItem* child(QTreeWidgetItem* section, const QString& name)
{
    for (int i = 0; section && i < section->childCount(); ++i)
        if (section->child(i)->text(0) == name)
            return section->child(i);
    return nullptr;
}

// Looks at top-level rows only. A null result is also how a test proves that a section is absent.
QTreeWidgetItem* section(const QTreeWidget& tree, const QString& name)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        if (tree.topLevelItem(i)->text(0) == name)
            return tree.topLevelItem(i);
    return nullptr;
}

// A null item gives an empty list, so a missing section fails the comparison instead of crashing
// the test.
QStringList childNames(QTreeWidgetItem* item)
{
    QStringList names;
    for (int i = 0; item && i < item->childCount(); ++i)
        names << item->child(i)->text(0);
    return names;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself but fills
// the table for the slot of the same name, so the two must be renamed together.
class TestPacketDetails : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hexDumpLaysOutLinesAndMarks_data();
    void hexDumpLaysOutLinesAndMarks();
    void everyDumpLineHasTheSameWidth();
    void artDmxTreeHasItsSectionsAndRanges();
    void kytOpcodeRangeStartsTwelveBytesIn();
    void shortCaptureLeavesOutSequenceAndPhysical();
    void plainUdpHasNoArtNetSection();
    void failedSendShowsErrorAndMeaning();
    void notSentWithoutBytesSaysSo();
    void oversizedCapturedLengthReadsOnlyStoredBytes();
    void hexViewTextUnderlinesNameAndMarksField();
};

// A dump line is a four-digit hex offset, two spaces, sixteen cells of four columns (mark, two
// digits, space) with an extra space after the eighth, one more space, then the characters between
// bars. Missing cells are padded: 14 * 4 + 1 spaces stand for fourteen empty cells and the gap.
void TestPacketDetails::hexDumpLaysOutLinesAndMarks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");

    const QByteArray letters("ABCDEFGHIJKLMNOP");
    QTest::newRow("empty") << QByteArray() << -1 << 0 << QStringLiteral("(no bytes captured)");
    QTest::newRow("sixteen unmarked")
        << letters << -1 << 0
        << QStringLiteral("0000   41  42  43  44  45  46  47  48   49  4a  4b  4c  4d  4e  4f  50  |ABCDEFGHIJKLMNOP|\n");
    QTest::newRow("opcode bytes marked")
        << letters << 8 << 2
        << QStringLiteral("0000   41  42  43  44  45  46  47  48  >49 >4a  4b  4c  4d  4e  4f  50  |ABCDEFGHIJKLMNOP|\n");
    // Offset 16 is the first index past the sixteen bytes.
    QTest::newRow("range past the end marks nothing")
        << letters << 16 << 4
        << QStringLiteral("0000   41  42  43  44  45  46  47  48   49  4a  4b  4c  4d  4e  4f  50  |ABCDEFGHIJKLMNOP|\n");
    // Clipping this range to the data would mark bytes 0 to 2; a negative offset drops the whole
    // range instead.
    QTest::newRow("negative offset marks nothing")
        << letters << -2 << 5
        << QStringLiteral("0000   41  42  43  44  45  46  47  48   49  4a  4b  4c  4d  4e  4f  50  |ABCDEFGHIJKLMNOP|\n");
    // Adding offset and length would overflow an int here, yet byte 1 must still be marked.
    QTest::newRow("huge length does not wrap")
        << QByteArray("AB") << 1 << std::numeric_limits<int>::max()
        << QStringLiteral("0000   41 >42 ") + QString(14 * 4 + 1, QLatin1Char(' ')) + QStringLiteral(" |AB")
               + QString(14, QLatin1Char(' ')) + QStringLiteral("|\n");
    // QByteArray(1, '\0') appends a real zero byte, where an empty-looking literal would append
    // nothing. The mark offset counts from the start of the data, so 16 is the first cell of the
    // second line.
    QTest::newRow("seventeen bytes, control bytes as dots")
        << (letters + QByteArray(1, '\0')) << 16 << 1
        << QStringLiteral("0000   41  42  43  44  45  46  47  48   49  4a  4b  4c  4d  4e  4f  50  |ABCDEFGHIJKLMNOP|\n"
                          "0010  >00 ")
               + QString(7 * 4 + 1 + 8 * 4, QLatin1Char(' ')) + QStringLiteral(" |.") + QString(15, QLatin1Char(' '))
               + QStringLiteral("|\n");
    // 0x20 and 0x7e are the ends of the printable range and show as themselves; their neighbours
    // 0x1f and 0x7f become dots.
    QTest::newRow("high and low bytes")
        << QByteArray::fromHex("7e7f201f") << 0 << 1
        << QStringLiteral("0000  >7e  7f  20  1f ") + QString(4 * 4 + 1 + 8 * 4, QLatin1Char(' '))
               + QStringLiteral(" |~. .") + QString(12, QLatin1Char(' '))
               + QStringLiteral("|\n");
}

void TestPacketDetails::hexDumpLaysOutLinesAndMarks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(QString, expected);
    const QString dump = hexDump(reinterpret_cast<const uchar*>(bytes.constData()), int(bytes.size()), offset, length);
    // Prints both dumps with real line breaks before the comparison fails, so the columns can be
    // compared by eye.
    if (dump != expected)
        qWarning().noquote() << "bytes" << bytes.toHex(' ') << "mark" << offset << length << "\n got:\n"
                             << dump << "\n expected:\n" << expected;
    QCOMPARE(dump, expected);
}

void TestPacketDetails::everyDumpLineHasTheSameWidth()
{
    uchar bytes[256];
    for (int i = 0; i < 256; ++i)
        bytes[i] = uchar(i);
    // The sizes fall on both sides of a line boundary. The marked range, bytes 3 to 42, lies past
    // the end for size 1 and crosses lines for 100 and 256.
    for (int size : {1, 15, 16, 17, 100, 256}) {
        const QStringList lines = hexDump(bytes, size, 3, 40).split(QLatin1Char('\n'));
        // For size 17, (17 + 15) / 16 gives 2 dump lines, plus the empty piece that split() leaves
        // after the last line feed.
        QCOMPARE(lines.size(), (size + 15) / 16 + 1); // the text ends in a line feed
        QVERIFY(lines.last().isEmpty());
        // The 65 is sixteen cells of four plus the middle gap, and the 18 is sixteen characters
        // plus two bars. The sum of 90 holds for a partly filled last line too.
        for (int i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(lines.at(i).size() == 4 + 2 + 65 + 1 + 18, qPrintable(QStringLiteral("size %1 line %2: '%3'")
                                                                        .arg(size).arg(i).arg(lines.at(i))));
    }
}

void TestPacketDetails::artDmxTreeHasItsSectionsAndRanges()
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    const PacketRecord r = artDmx();
    fillPacketDetails(&tree, r);

    QCOMPARE(topLevelNames(tree), (QStringList{"Frame", "Addresses", "Art-Net", "Result", "Data"}));
    QCOMPARE(tree.currentItem(), tree.topLevelItem(0));
    QCOMPARE(childNames(section(tree, "Frame")),
             (QStringList{"Time", "Direction", "Recorded by", "Wire length", "Captured bytes"}));
    QCOMPARE(child(section(tree, "Frame"), "Direction")->text(1), QStringLiteral("Outgoing"));
    QCOMPARE(child(section(tree, "Frame"), "Recorded by")->text(1), QStringLiteral("Holvane ORBA (own socket)"));
    // The record has no source address set; for an outgoing packet the program's name is shown
    // instead.
    QCOMPARE(child(section(tree, "Addresses"), "Source")->text(1), QStringLiteral("Holvane ORBA"));
    QCOMPARE(child(section(tree, "Addresses"), "Destination")->text(1), QStringLiteral("192.168.1.50"));
    QCOMPARE(child(section(tree, "Addresses"), "UDP port")->text(1), QStringLiteral("6454"));

    QTreeWidgetItem* artnet = section(tree, "Art-Net");
    QCOMPARE(artnet->text(1), opcodeName(OpArtDmx));
    QVERIFY(artnet->isExpanded());
    QCOMPARE(childNames(artnet), (QStringList{"Opcode", "Port address (universe)", "Sequence", "Physical"}));
    QTreeWidgetItem* opcode = child(artnet, "Opcode");
    QCOMPARE(opcode->text(1), QStringLiteral("0x5000  (%1)").arg(opcodeName(OpArtDmx)));
    // The OpCode comes right after the eight-byte id.
    QCOMPARE(fieldRange(opcode).offset, 8);
    QCOMPARE(fieldRange(opcode).length, 2);
    // 0x0103 is 1 * 256 + 3, shown in decimal.
    QCOMPARE(child(artnet, "Port address (universe)")->text(1), QStringLiteral("259"));
    QCOMPARE(fieldRange(child(artnet, "Port address (universe)")).offset, 14);
    QCOMPARE(child(artnet, "Sequence")->text(1), QStringLiteral("7"));
    QCOMPARE(fieldRange(child(artnet, "Sequence")).offset, 12);
    QCOMPARE(child(artnet, "Physical")->text(1), QStringLiteral("2"));
    QCOMPARE(fieldRange(child(artnet, "Physical")).length, 1);

    QTreeWidgetItem* result = section(tree, "Result");
    QCOMPARE(result->text(1), QStringLiteral("Sent"));
    QCOMPARE(childNames(result), QStringList{"Outcome"});
    // An offset of -1 means that the row stands for no bytes of the packet.
    QCOMPARE(fieldRange(child(result, "Outcome")).offset, -1);

    QTreeWidgetItem* data = section(tree, "Data");
    QCOMPARE(data->text(1), QStringLiteral("26 bytes captured"));
    QCOMPARE(fieldRange(data).offset, 0);
    QCOMPARE(fieldRange(data).length, 26);
    QVERIFY(!data->isExpanded());
    QCOMPARE(data->childCount(), 0);
    // Sections other than Data carry no range.
    QCOMPARE(fieldRange(section(tree, "Frame")).length, 0);

    // Refills the same tree. section() returns the first match, so rows left over from the first
    // fill would still read "Sent" below. Item pointers taken before the refill must not be used
    // after it.
    PacketRecord in = r;
    in.direction = DirectionIn;
    in.srcIp = 0x0A000001;
    in.dstIp = 0;
    in.fromCapture = 1;
    fillPacketDetails(&tree, in);
    QCOMPARE(section(tree, "Result")->text(1), QStringLiteral("Received"));
    QCOMPARE(child(section(tree, "Addresses"), "Source")->text(1), QStringLiteral("10.0.0.1"));
    QCOMPARE(child(section(tree, "Addresses"), "Destination")->text(1), QStringLiteral("Holvane ORBA"));
    QCOMPARE(child(section(tree, "Frame"), "Recorded by")->text(1), QStringLiteral("Npcap capture"));
}

void TestPacketDetails::kytOpcodeRangeStartsTwelveBytesIn()
{
    // Ranges count from the start of the stored bytes, prefix included, which is also how
    // hexViewText reads its offset.
    QTreeWidget tree;
    tree.setColumnCount(2);
    fillPacketDetails(&tree, kytDmx());
    QTreeWidgetItem* artnet = section(tree, "Art-Net");
    QVERIFY(artnet);
    QCOMPARE(fieldRange(child(artnet, "Opcode")).offset, 20);
    QCOMPARE(fieldRange(child(artnet, "Port address (universe)")).offset, 26);
    QCOMPARE(child(artnet, "Sequence")->text(1), QStringLiteral("9"));
    QCOMPARE(fieldRange(child(artnet, "Physical")).offset, 25);
}

// Sequence and physical appear as a pair: with 13 bytes the sequence at offset 12 is present, but
// its row is left out too. The universe row stays although its bytes at 14 are cut off, so it does
// not depend on the capture.
void TestPacketDetails::shortCaptureLeavesOutSequenceAndPhysical()
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    PacketRecord r = artDmx();
    r.capturedLength = 13; // the physical byte (offset 13) is not there
    fillPacketDetails(&tree, r);
    QCOMPARE(childNames(section(tree, "Art-Net")), (QStringList{"Opcode", "Port address (universe)"}));
    r.capturedLength = 14;
    fillPacketDetails(&tree, r);
    QCOMPARE(childNames(section(tree, "Art-Net")).size(), 4);
}

void TestPacketDetails::plainUdpHasNoArtNetSection()
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    // The opcode is left at its default, and that is what keeps the Art-Net section out.
    PacketRecord r;
    r.direction = DirectionIn;
    r.srcIp = 0x7F000001;
    r.srcPort = 5000;
    r.capturedLength = 4;
    fillPacketDetails(&tree, r);
    QCOMPARE(topLevelNames(tree), (QStringList{"Frame", "Addresses", "Result", "Data"}));
    // No destination port: the source port stands in.
    QCOMPARE(child(section(tree, "Addresses"), "UDP port")->text(1), QStringLiteral("5000"));
}

void TestPacketDetails::failedSendShowsErrorAndMeaning()
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    PacketRecord r = artDmx();
    r.outcome = OutcomeFailed;
    r.errorCode = 10055;
    fillPacketDetails(&tree, r);
    QTreeWidgetItem* result = section(tree, "Result");
    QCOMPARE(result->text(1), QStringLiteral("SEND FAILED"));
    // The Meaning row exists only for a code with an explanation, so this guards the row list
    // checked next.
    QVERIFY(!errorExplanation(10055).isEmpty());
    QCOMPARE(childNames(result), (QStringList{"Outcome", "Error code", "Meaning"}));
    QCOMPARE(child(result, "Error code")->text(1), errorName(10055));
    QCOMPARE(child(result, "Meaning")->text(1), errorExplanation(10055));

    r.errorCode = 1; // a code without an explanation
    QVERIFY(errorExplanation(1).isEmpty());
    fillPacketDetails(&tree, r);
    QCOMPARE(childNames(section(tree, "Result")), (QStringList{"Outcome", "Error code"}));
}

void TestPacketDetails::notSentWithoutBytesSaysSo()
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    // Neither data nor capturedLength is set, as for a packet given up before it had bytes. The
    // universe row must then come from the record's fields.
    PacketRecord r;
    r.direction = DirectionOut;
    r.opcode = OpArtDmx;
    r.outcome = OutcomeNotSent;
    r.reason = ReasonOffline;
    fillPacketDetails(&tree, r);
    QTreeWidgetItem* result = section(tree, "Result");
    QCOMPARE(result->text(1), QStringLiteral("NOT SENT"));
    QCOMPARE(childNames(result), (QStringList{"Outcome", "Reason", "Note"}));
    QCOMPARE(child(result, "Reason")->text(1), reasonText(ReasonOffline));
    QVERIFY(!section(tree, "Data"));
    // Art-Net fields of bytes that were never kept are left out.
    QCOMPARE(childNames(section(tree, "Art-Net")), (QStringList{"Opcode", "Port address (universe)"}));

    QCOMPARE(hexViewText("Frame", QString(), &r, -1, 0),
             QStringLiteral("Frame\n=====\n\nNo bytes were captured: the packet was abandoned before it was built.\n"));
    // The sentence about missing bytes depends on the outcome as well: with OutcomeOk and still no
    // bytes, only the heading remains.
    r.outcome = OutcomeOk;
    QCOMPARE(hexViewText("Frame", QString(), &r, -1, 0), QStringLiteral("Frame\n=====\n\n"));
}

void TestPacketDetails::oversizedCapturedLengthReadsOnlyStoredBytes()
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    PacketRecord r = artDmx();
    r.capturedLength = 60000; // from a damaged file
    fillPacketDetails(&tree, r);
    QCOMPARE(fieldRange(section(tree, "Data")).length, PacketDataSize);
    const QString text = hexViewText("Data", "x", &r, 0, 60000);
    // The heading, its underline, the value, the offset line and the blank lines between them make
    // 7 line feeds. The rest are full dump lines, which needs PacketDataSize to be a multiple of
    // 16.
    QCOMPARE(text.count(QLatin1Char('\n')), 7 + PacketDataSize / 16);
}

void TestPacketDetails::hexViewTextUnderlinesNameAndMarksField()
{
    // No channel values leaves the 18 header bytes, so the dump has two lines.
    const PacketRecord r = artDmx(0);
    const QString text = hexViewText("Opcode", "0x5000  (ArtDmx)", &r, 8, 2);
    const QString head = QStringLiteral("Opcode\n======\n\n0x5000  (ArtDmx)\n\nOffset 8, 2 byte(s)\n\n");
    QVERIFY2(text.startsWith(head), qPrintable(text));
    QCOMPARE(text.mid(head.size()), hexDump(r.data, 18, 8, 2));
    // Bytes 8 and 9 both follow the middle gap, so their cells touch. A range over bytes 7 and 8
    // would have an extra space between the marks.
    QVERIFY(text.contains(QStringLiteral(">00 >50")));

    // A field without range shows the whole dump unmarked.
    const QString frame = hexViewText("Frame", QString(), &r, -1, 0);
    QCOMPARE(frame, QStringLiteral("Frame\n=====\n\n") + hexDump(r.data, 18, -1, 0));
    // No header byte is the character '>', so finding one could only mean a mark.
    QVERIFY(!frame.contains(QLatin1Char('>')));
    // With a null record the range is ignored and only the heading is returned.
    QCOMPARE(hexViewText("Frame", QString(), nullptr, 0, 4), QStringLiteral("Frame\n=====\n\n"));
}

// QTEST_MAIN sets up the widget application that QTreeWidget needs. The moc include must follow
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPacketDetails)
#include "tst_packet_details.moc"
