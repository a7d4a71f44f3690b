/*
 * Runs filter texts through PacketFilter::compile and checks which records of a fixed list the
 * result matches. matchingRows turns the matches into a string of indices such as "0,2,3", so each
 * table row pairs a filter text with the indices it must select. Failed compiles are held to one
 * contract: an error text, a position, and a filter that lets every record through. Very long and
 * random texts then stress the parser, and the help lines are compiled to keep them in step with
 * the grammar.
 */
#include "netlog/packet_filter.h"
#include "netlog/packet_texts.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace PacketLog;

namespace {

// Each part must be 0 to 255. The casts come before the shifts because 192 << 24 does not fit in a
// signed int. ip(192, 168, 1, 50) gives 0xC0A80132.
quint32 ip(int a, int b, int c, int d)
{
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

PacketRecord makeRecord(quint8 direction, quint16 opcode, quint16 universe, quint16 length)
{
    PacketRecord r;
    r.direction = direction;
    r.opcode = opcode;
    r.universe = universe;
    r.length = length;
    return r;
}

// One record per kind of row the log shows; the filter table below names
// the rows it expects by their index here.
QList<PacketRecord> fixture()
{
    // Expected results are index strings, so inserting or reordering records breaks the tables,
    // and even appending one changes the rows expected from a match-all filter. Each makeRecord
    // call starts afresh, so the error code of record 2 does not leak into record 3.
    QList<PacketRecord> list;
    PacketRecord r = makeRecord(DirectionOut, OpArtDmx, 0, 530); // 0: sent ArtDmx
    r.dstIp = ip(192, 168, 1, 50);
    r.dstPort = 6454;
    list << r;
    r = makeRecord(DirectionIn, OpArtPoll, 0, 14); // 1: received ArtPoll
    r.srcIp = ip(10, 0, 0, 1);
    r.srcPort = 6454;
    list << r;
    // The lengths 120 here and 512 in the next record both contain the digits 12, which the
    // "contains" row for frame.len depends on.
    r = makeRecord(DirectionOut, OpKytDmx, 7, 120); // 2: failed KYT send
    r.dstIp = ip(10, 0, 0, 1);
    r.dstPort = 6455;
    r.outcome = OutcomeFailed;
    r.errorCode = 10055;
    list << r;
    r = makeRecord(DirectionOut, OpArtDmx, 7, 512); // 3: not sent, device offline
    r.dstIp = ip(192, 168, 1, 50);
    r.dstPort = 6454;
    r.outcome = OutcomeNotSent;
    r.reason = ReasonOffline;
    list << r;
    // Opcode 0 and no ports: this record must stay out of port matches but pass a negated opcode
    // test.
    r = makeRecord(DirectionIn, 0, 0, 42); // 4: captured ARP
    r.protocol = ProtocolArp;
    r.fromCapture = 1;
    r.srcIp = ip(192, 168, 1, 50);
    r.dstIp = ip(10, 0, 0, 1);
    list << r;
    r = makeRecord(DirectionIn, OpArtPollReply, 0, 239); // 5: captured ArtPollReply
    r.fromCapture = 1;
    r.srcIp = ip(192, 168, 1, 50);
    r.dstIp = ip(10, 0, 0, 1);
    r.srcPort = 6454;
    r.dstPort = 6454;
    list << r;
    r = makeRecord(DirectionIn, OpArtDmx, 7, 530); // 6: received ArtDmx
    r.srcIp = ip(10, 0, 0, 2);
    r.srcPort = 6454;
    list << r;
    return list;
}

// The info text is built only when the filter asks for it, so a needsInfo() that wrongly returned
// false would show up as missing rows for bare words.
QString matchingRows(const PacketFilter& filter, const QList<PacketRecord>& records)
{
    QStringList rows;
    for (int i = 0; i < records.size(); ++i) {
        const QString info = filter.needsInfo() ? infoText(records[i]) : QString();
        if (filter.matches(records[i], info))
            rows << QString::number(i);
    }
    return rows.join(QLatin1Char(','));
}

} // namespace

class TestPacketFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selectsRows_data();
    void selectsRows();
    void matchAllTexts_data();
    void matchAllTexts();
    void malformedTextGivesErrorAndPosition_data();
    void malformedTextGivesErrorAndPosition();
    void needsInfoOnlyWithBareWord();
    void recompileReplacesEarlierError();
    void hugeExpressionsCompileWithoutCrash_data();
    void hugeExpressionsCompileWithoutCrash();
    void randomTextsNeverCrash();
    void syntaxHelpLines();
    void formatIpv4GivesZeroAddress();
};

// A bare word is searched for in the info text, while a field clause compares a record field. The
// expected indices refer to fixture().
void TestPacketFilter::selectsRows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rows");

    QTest::newRow("bare word, KYT included") << "artdmx" << "0,2,3,6";
    // Without quotes this would read as a negation of the word SENT, since keywords ignore case.
    QTest::newRow("bare word quoted keeps spaces") << "\"NOT SENT\"" << "3";
    QTest::newRow("bare operator is a word") << "==" << "";
    QTest::newRow("no spaces") << "ip.src==192.168.1.50" << "4,5";
    QTest::newRow("ip.dst") << "ip.dst == 10.0.0.1" << "2,4,5";
    QTest::newRow("ip.addr either end") << "ip.addr == 10.0.0.1" << "1,2,4,5";
    // Records 4 and 5 are the ones with both addresses set, so they alone drop out.
    QTest::newRow("ip.addr zero") << "ip.addr == 0.0.0.0" << "0,1,2,3,6";
    QTest::newRow("ip.addr != needs both ends") << "ip.addr != 10.0.0.1" << "0,1,2,3,4,5,6";
    QTest::newRow("ip leading zero is another text") << "ip.src == 010.0.0.1" << "";
    QTest::newRow("ip ordering never matches") << "ip.src > 1.2.3.4" << "";
    QTest::newRow("ip contains") << "ip.src contains 192.168" << "4,5";
    QTest::newRow("udp.port either") << "udp.port == 6454" << "0,1,3,5,6";
    QTest::newRow("udp.srcport") << "udp.srcport == 6454" << "1,5,6";
    QTest::newRow("udp.dstport") << "udp.dstport eq 6455" << "2";
    QTest::newRow("frame.len >") << "frame.len > 500" << "0,3,6";
    QTest::newRow("frame.len <=") << "frame.len <= 42" << "1,4";
    QTest::newRow("frame.len contains digits") << "frame.len contains 12" << "2,3";
    QTest::newRow("opcode hex") << "artnet.opcode == 0x5300" << "2";
    QTest::newRow("opcode keyword") << "artnet.opcode == KYT" << "2";
    // 0x5300 is 83 * 256 = 21248, the same opcode as in the hex row.
    QTest::newRow("opcode decimal") << "artnet.opcode == 21248" << "2";
    QTest::newRow("opcode artdmxkyt") << "artnet.opcode == artdmxkyt" << "2";
    QTest::newRow("opcode artpollreply") << "artnet.opcode == artpollreply" << "5";
    QTest::newRow("unknown value never matches") << "artnet.opcode == foo" << "";
    // A value that cannot be understood makes the clause false whatever the operator, so != does
    // not turn it into a match. The text still compiles.
    QTest::newRow("unknown value, not equal") << "artnet.opcode != foo" << "";
    // The number does not fit, so the clause is false although each frame is shorter.
    QTest::newRow("too big a number") << "frame.len < 99999999999999999999" << "";
    // The comparison has to be signed: as an unsigned value, -1 would be the largest number and no
    // universe would exceed it.
    QTest::newRow("signed number") << "artnet.universe > -1" << "0,1,2,3,4,5,6";
    QTest::newRow("universe") << "artnet.universe == 7" << "2,3,6";
    QTest::newRow("error") << "orba.error >= 10000" << "2";
    QTest::newRow("outcome alias and case") << "ORBA.Outcome == FAILED" << "2";
    QTest::newRow("qor prefix") << "qor.outcome == notsent" << "3";
    QTest::newRow("outcome contains") << "qor.outcome contains ail" << "2";
    QTest::newRow("reason") << "orba.reason == offline" << "3";
    QTest::newRow("dir") << "orba.dir ne out" << "1,4,5,6";
    QTest::newRow("source own alias") << "orba.source == ORBA" << "0,1,2,3,6";
    QTest::newRow("source capture") << "orba.source == capture" << "4,5";
    QTest::newRow("unknown field") << "foo.bar != 1" << "";
    QTest::newRow("three clauses") << "orba.dir == in && artnet.opcode == artdmx && artnet.universe == 7" << "6";
    QTest::newRow("not with parentheses") << "!(artnet.opcode == artpoll)" << "0,2,3,4,5,6";
    // The two negations cancel out, leaving the single ArtPoll record.
    QTest::newRow("double negation") << "not not artnet.opcode == artpoll" << "1";
    // The && part selects record 2 and the || adds the incoming records 1, 4, 5 and 6. Grouping
    // from the left would leave just record 2, as the next row shows.
    QTest::newRow("and binds tighter than or")
        << "orba.dir == in || artnet.universe == 7 && orba.outcome == failed" << "1,2,4,5,6";
    QTest::newRow("parentheses regroup")
        << "(orba.dir == in or artnet.universe == 7) and orba.outcome == failed" << "2";
    // Negating the whole conjunction instead would select 0,1,2,3,4,5.
    QTest::newRow("not binds tighter than and") << "NOT orba.dir == in AND artnet.universe == 7" << "2,3";
    QTest::newRow("either outcome") << "orba.outcome == failed || orba.outcome == notsent" << "2,3";
    QTest::newRow("bare word and field") << "universe && orba.dir == out" << "0,2,3";
    QTest::newRow("long or chain") << "frame.len == 1 or frame.len == 2 or frame.len == 42 or frame.len == 3" << "4";
}

void TestPacketFilter::selectsRows()
{
    QFETCH(QString, text);
    QFETCH(QString, rows);
    PacketFilter filter;
    QVERIFY2(filter.compile(text), qPrintable(text + QLatin1String(": ") + filter.errorText()));
    // Rules out a filter that compiled but fell back to matching everything.
    QVERIFY(!filter.matchAll());
    QCOMPARE(matchingRows(filter, fixture()), rows);
}

// Texts without any token compile to match-all. A single =, & or | is skipped like a space, and so
// is a no-break space.
void TestPacketFilter::matchAllTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces") << "   \t ";
    QTest::newRow("no-break space") << QString(QChar(0xA0));
    QTest::newRow("lone =") << "=";
    QTest::newRow("lone & and |") << " & | ";
}

void TestPacketFilter::matchAllTexts()
{
    QFETCH(QString, text);
    PacketFilter filter;
    QVERIFY(filter.compile(text));
    QVERIFY(filter.matchAll());
    QVERIFY(filter.errorText().isEmpty());
    // text() returns the input as given, outer spaces included.
    QCOMPARE(filter.text(), text);
    QCOMPARE(matchingRows(filter, fixture()), QStringLiteral("0,1,2,3,4,5,6"));
}

// Positions are zero-based character indices of the offending token, or the text length when the
// text ends too early: "(udp.port == 6454" has 17 characters, so its missing parenthesis is
// reported at 17.
void TestPacketFilter::malformedTextGivesErrorAndPosition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("position");

    QTest::newRow("no implicit and") << "frame.len > 100 ip.src == 1.2.3.4" << "Unexpected token: ip.src" << 16;
    QTest::newRow("unclosed parenthesis") << "(udp.port == 6454" << "Missing ')'." << 17;
    QTest::newRow("word instead of parenthesis") << "(a b)" << "Missing ')'." << 3;
    // A missing value is reported at its operator, index 9, and not at the end of the text.
    QTest::newRow("missing value") << "udp.port ==" << "Missing value after '=='." << 9;
    // The message names the operator in its lower-case spelling, not as typed.
    QTest::newRow("missing value, table spelling") << "udp.port EQ" << "Missing value after 'eq'." << 9;
    QTest::newRow("lone not") << "not" << "Unexpected end of filter." << 3;
    QTest::newRow("dangling and") << "a &&" << "Unexpected end of filter." << 4;
    QTest::newRow("lone = splits words") << "a = b" << "Unexpected token: b" << 4;
    QTest::newRow("stray closing parenthesis") << "a)" << "Unexpected token: )" << 1;
    // Indices start at 0, so MaxNesting is the index of the first parenthesis over the limit.
    QTest::newRow("too deep")
        << QString(PacketFilter::MaxNesting + 1, QLatin1Char('(')) + QLatin1String("a")
        << "Filter is nested too deeply." << PacketFilter::MaxNesting;
}

void TestPacketFilter::malformedTextGivesErrorAndPosition()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(int, position);
    PacketFilter filter;
    QVERIFY2(!filter.compile(text), qPrintable(text));
    QCOMPARE(filter.errorText(), error);
    QCOMPARE(filter.errorPosition(), position);
    // A failed compile leaves a match-all filter, so a faulty text hides no rows.
    QVERIFY(filter.matchAll());
    QCOMPARE(filter.text(), text);
    QCOMPARE(matchingRows(filter, fixture()), QStringLiteral("0,1,2,3,4,5,6"));
}

void TestPacketFilter::needsInfoOnlyWithBareWord()
{
    PacketFilter filter;
    QVERIFY(filter.compile(QStringLiteral("orba.dir == in && artnet.universe == 7")));
    QVERIFY(!filter.needsInfo());
    QVERIFY(filter.compile(QStringLiteral("orba.dir == in && \"SEND FAILED\"")));
    QVERIFY(filter.needsInfo());
    // The text holds a bare word but fails to compile. The flag set by the previous compile has to
    // be cleared, because match-all needs no info text.
    QVERIFY(!filter.compile(QStringLiteral("artdmx (")));
    QVERIFY(!filter.needsInfo());
}

// One filter object is compiled repeatedly: a success must clear the error and set the position
// back to -1, and an empty text must drop the old expression.
void TestPacketFilter::recompileReplacesEarlierError()
{
    PacketFilter filter;
    QVERIFY(!filter.compile(QStringLiteral("(")));
    QVERIFY(!filter.errorText().isEmpty());
    QVERIFY(filter.compile(QStringLiteral("orba.outcome == failed")));
    QVERIFY(filter.errorText().isEmpty());
    QCOMPARE(filter.errorPosition(), -1);
    QCOMPARE(matchingRows(filter, fixture()), QStringLiteral("2"));
    QVERIFY(filter.compile(QString()));
    QCOMPARE(matchingRows(filter, fixture()), QStringLiteral("0,1,2,3,4,5,6"));
}

void TestPacketFilter::hugeExpressionsCompileWithoutCrash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("rows");
    const int size = 100000;
    // Appends whole pieces until the text has at least 100000 characters, then adds the ending.
    // The piece must not be empty, or the loop would not end.
    auto repeat = [size](const char* piece, const char* last) {
        QString s;
        while (s.size() < size)
            s += QLatin1String(piece);
        return s + QLatin1String(last);
    };
    // 25000 repeats of four characters plus the last one make 25001 negations. The count is odd,
    // so the result is the outgoing records. Negations are not held to MaxNesting, unlike the
    // parentheses below.
    QTest::newRow("negations") << repeat("not ", "not orba.dir == in") << true << "0,2,3";
    QTest::newRow("or chain") << repeat("frame.len == 1 or ", "frame.len == 42") << true << "4";
    QTest::newRow("and chain") << repeat("orba.dir == in && ", "frame.len == 42") << true << "4";
    QTest::newRow("open parentheses") << repeat("(", "a") << false << "0,1,2,3,4,5,6";
    QTest::newRow("nested groups") << repeat("(a or ", "b") << false << "0,1,2,3,4,5,6";
    QTest::newRow("quotes") << repeat("\"", "") << false << "0,1,2,3,4,5,6";
    // Two bare words side by side are an error, since there is no implicit "and".
    QTest::newRow("bare words") << repeat("x ", "") << false << "0,1,2,3,4,5,6";
    // Exactly MaxNesting levels must pass; the malformed table shows that one more fails.
    QString balanced = QString(PacketFilter::MaxNesting, QLatin1Char('(')) + QLatin1String("orba.dir == out")
        + QString(PacketFilter::MaxNesting, QLatin1Char(')'));
    QTest::newRow("deepest allowed nesting") << balanced << true << "0,2,3";
}

void TestPacketFilter::hugeExpressionsCompileWithoutCrash()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, rows);
    PacketFilter filter;
    QCOMPARE(filter.compile(text), ok);
    QCOMPARE(matchingRows(filter, fixture()), rows);
}

void TestPacketFilter::randomTextsNeverCrash()
{
    // Pieces that hit every branch of the tokenizer and the grammar.
    static const char* const pieces[] = {
        "(", ")", "\"", " ", "!", "=", "==", "!=", "<", ">", "<=", ">=", "&", "&&", "|", "||", "and", "or", "not",
        "contains", "eq", "ne", "ip.src", "ip.addr", "udp.port", "frame.len", "artnet.opcode", "orba.dir", "qor.source",
        "orba", "in", "0x", "0x5000", "-", "12", "192.168.1.50", "kyt", "artdmx", "\t", "\xc2\xa0", "x",
    };
    const int pieceCount = int(sizeof(pieces) / sizeof(pieces[0]));
    const QList<PacketRecord> records = fixture();
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    QRandomGenerator rng(20261219);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // The upper bound is exclusive, giving 1 to 23 pieces.
        const int length = int(rng.bounded(1, 24));
        for (int i = 0; i < length; ++i) {
            // About one piece in eight is a random character from 1 to 0x2FFF, below the surrogate
            // range, so each is a valid character by itself.
            if (rng.bounded(8) == 0)
                text += QChar(ushort(rng.bounded(1, 0x3000)));
            else
                text += QString::fromUtf8(pieces[rng.bounded(pieceCount)]);
        }
        PacketFilter filter;
        const bool ok = filter.compile(text);
        // Success and an empty error text must go together, whatever the input.
        QVERIFY2(ok == filter.errorText().isEmpty(), qPrintable(text));
        if (!ok) {
            QVERIFY2(filter.matchAll(), qPrintable(text));
            // The position may equal the text size, which is where an unexpected end is reported.
            QVERIFY2(filter.errorPosition() >= 0 && filter.errorPosition() <= text.size(), qPrintable(text));
        }
        // The results are ignored; evaluating each record without a crash is the test.
        for (const PacketRecord& r : records)
            filter.matches(r, infoText(r));
    }
}

// Entries 0 to 13 are examples with optional notes, 14 is blank, and 22 to 25 are the combined
// examples. The loops below use these indices, so a change to the help means changing them too.
void TestPacketFilter::syntaxHelpLines()
{
    const QStringList help = filterSyntaxHelp();
    QCOMPARE(help.size(), 26);
    QCOMPARE(help.at(0), QStringLiteral("ip.src == 192.168.1.50"));
    QCOMPARE(help.at(2), QStringLiteral("ip.addr == 192.168.1.50       (source or destination)"));
    QCOMPARE(help.at(7), QStringLiteral("artnet.opcode == artdmx       (artpoll, artpollreply, kyt, 0x5000)"));
    QCOMPARE(help.at(13), QStringLiteral("orba.source == orba           (capture)"));
    QCOMPARE(help.at(14), QString());
    QCOMPARE(help.at(15), QStringLiteral("Connectives:  &&  and   ||  or   !  not   ( )"));
    QCOMPARE(help.at(16), QStringLiteral("Operators:    ==  !=  >  <  >=  <=  contains"));
    QCOMPARE(help.at(21), QStringLiteral("Examples:"));
    QCOMPARE(help.at(25), QStringLiteral("  orba.outcome == failed || orba.outcome == notsent"));
    // Every example of the help must itself compile.
    for (int i = 0; i < 14; ++i) {
        PacketFilter filter;
        // Notes start at column 30, after an example padded to 28 and two spaces. The first 28
        // characters therefore hold the example without its note.
        const QString example = help.at(i).left(28).trimmed();
        QVERIFY2(filter.compile(example), qPrintable(example));
    }
    for (int i = 22; i < 26; ++i) {
        PacketFilter filter;
        QVERIFY2(filter.compile(help.at(i)), qPrintable(help.at(i)));
    }
    // An example wider than the column is not cut; the note follows after two spaces.
    QCOMPARE(helpLine("a-very-long-example-longer-than-the-column", QStringLiteral("n")),
             QStringLiteral("a-very-long-example-longer-than-the-column  (n)"));
}

void TestPacketFilter::formatIpv4GivesZeroAddress()
{
    QCOMPARE(formatIpv4(0), QStringLiteral("0.0.0.0"));
    QCOMPARE(formatIpv4(ip(192, 168, 1, 50)), QStringLiteral("192.168.1.50"));
    // With all bits set, each part must come out as 255 and not as a negative number.
    QCOMPARE(formatIpv4(0xFFFFFFFFu), QStringLiteral("255.255.255.255"));
}

// The filter needs no widgets, so this main creates only a core application.
QTEST_GUILESS_MAIN(TestPacketFilter)
#include "tst_packet_filter.moc"
