/*
 * Tests PacketLogModel, the table model behind the packet list. Records made by the small builders
 * go in through appendRecords() and are read back as a view would read them, by index and role,
 * while signal spies check which changes are announced. Time zone, colour theme and installed
 * translators are shared by the whole process: initTestCase() fixes the first two, and a test that
 * changes the theme or the translators puts them back before it makes its checks.
 */
#include "netlog/packet_log_model.h"
#include "netlog/packet_texts.h"
#include "style/qor_style.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include <ctime>
#include <limits>

using namespace PacketLog;

namespace {

quint32 ip(int a, int b, int c, int d)
{
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

// An ordinary sent record: the outcome keeps its zero default, which means success, and srcIp
// stays 0 since the own end is the sender.
PacketRecord dmxOut(qint64 timeMs, quint16 universe = 1)
{
    PacketRecord r;
    r.timeMs = timeMs;
    r.direction = DirectionOut;
    r.opcode = OpArtDmx;
    r.universe = universe;
    r.length = 530;
    r.dstIp = ip(192, 168, 1, 50);
    r.srcPort = 6454;
    r.dstPort = 6454;
    return r;
}

// The counterpart of dmxOut(): a received record with the peer as source and dstIp left at 0.
PacketRecord pollIn(qint64 timeMs)
{
    PacketRecord r;
    r.timeMs = timeMs;
    r.direction = DirectionIn;
    r.opcode = OpArtPoll;
    r.length = 14;
    r.srcIp = ip(10, 0, 0, 1);
    r.srcPort = 6454;
    r.dstPort = 6454;
    return r;
}

PacketRecord failedSend(quint32 error)
{
    PacketRecord r = dmxOut(0);
    r.outcome = OutcomeFailed;
    r.errorCode = error;
    return r;
}

// Records whose timeMs is their position in the whole stream, so that a
// trimmed model shows which ones it kept.
QList<PacketRecord> numbered(qint64 first, int count)
{
    QList<PacketRecord> list;
    // Some tests ask for 500000 records, so the space is taken once and not in steps.
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(dmxOut(first + i));
    return list;
}

// Goes through index(), so a row or column outside the table becomes an invalid index, and data()
// must answer that with an empty value.
QVariant cell(const PacketLogModel& model, int row, int column, int role = Qt::DisplayRole)
{
    return model.data(model.index(row, column), role);
}

// Stands in for a language: prefixes every text of the table and its Info
// column, so that a test can see which texts were looked up again.
class PrefixTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        const QByteArray ctx(context);
        if (ctx == "PacketLog" || ctx == "PacketLog::PacketLogModel")
            return QStringLiteral("T:") + QString::fromUtf8(sourceText);
        // A null string tells Qt that this translator has no text, so other contexts keep their
        // source text.
        return QString();
    }
    // No translation file is loaded, so without this override the translator would count as empty.
    bool isEmpty() const override { return false; }
};

} // namespace

class TestPacketLogModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void headersAndColumns();
    void displayTextsOfInAndOutRows();
    void problemRowsAreBoldInErrorColour();
    void toolTipAddsExplanationOfFailedSend_data();
    void toolTipAddsExplanationOfFailedSend();
    void boundTrimsOldestBlocksUntilBatchFits_data();
    void boundTrimsOldestBlocksUntilBatchFits();
    void appendAnnouncesOnlyNewShownRowsAtEnd();
    void problemCountIgnoresFilterAndTrimming();
    void invalidFilterShowsEveryRow();
    void infoCacheStaysCorrectPastItsLimit();
    void languageChangeRenewsHeadersAndInfo();
    void themeChangeRenewsOnlyColours();
    void outOfRangeGivesNothing();
};

void TestPacketLogModel::initTestCase()
{
    // The model shows local time. With the zone fixed to UTC and re-read by tzset() before the
    // first row is formatted, the expected texts hold on any machine.
    qputenv("TZ", "UTC");
    tzset();
    QorStyle::setCurrentTheme(QorStyle::defaultThemeId());
}

void TestPacketLogModel::headersAndColumns()
{
    PacketLogModel model;
    QCOMPARE(model.columnCount(), 7);
    QCOMPARE(model.rowCount(), 0);
    QStringList headers;
    for (int s = 0; s < 7; ++s)
        headers << model.headerData(s, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(headers, QStringList({"No.", "Time", "Source", "Destination", "Protocol", "Length", "Info"}));
    // Titles exist only for sections 0 to 6 of the horizontal header and only for the display
    // role.
    QVERIFY(!model.headerData(7, Qt::Horizontal, Qt::DisplayRole).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    model.appendRecords({pollIn(0)});
    // A record is needed here to get a valid parent index. The table is flat, so no cell has
    // children.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
}

void TestPacketLogModel::displayTextsOfInAndOutRows()
{
    PacketLogModel model;
    // 2026-12-19 04:05:06.007 UTC
    const qint64 t = QDateTime(QDate(2026, 12, 19), QTime(4, 5, 6, 7), Qt::UTC).toMSecsSinceEpoch();
    // Given a millisecond apart, so the time texts must differ in their last digit.
    model.appendRecords({dmxOut(t, 3), pollIn(t + 1)});
    QCOMPARE(model.rowCount(), 2);

    QCOMPARE(cell(model, 0, 0).toLongLong(), 1);
    QCOMPARE(cell(model, 0, 1).toString(), QStringLiteral("04:05:06.007"));
    // The own end of a packet is shown by name and not by address: as the source of a sent packet
    // and as the destination of a received one.
    QCOMPARE(cell(model, 0, 2).toString(), QStringLiteral("ORBA"));
    QCOMPARE(cell(model, 0, 3).toString(), QStringLiteral("192.168.1.50"));
    QCOMPARE(cell(model, 0, 4).toString(), QStringLiteral("ArtDmx"));
    QCOMPARE(cell(model, 0, 5).toInt(), 530);
    QCOMPARE(cell(model, 0, 6).toString(), infoText(dmxOut(t, 3)));

    QCOMPARE(cell(model, 1, 0).toLongLong(), 2);
    QCOMPARE(cell(model, 1, 1).toString(), QStringLiteral("04:05:06.008"));
    QCOMPARE(cell(model, 1, 2).toString(), QStringLiteral("10.0.0.1"));
    QCOMPARE(cell(model, 1, 3).toString(), QStringLiteral("ORBA"));
    QCOMPARE(cell(model, 1, 4).toString(), QStringLiteral("ArtPoll"));
    QVERIFY(!cell(model, 1, 0, Qt::DecorationRole).isValid());

    // Times read from a file are outside input: any value gives some text.
    model.appendRecords({pollIn(std::numeric_limits<qint64>::min()), pollIn(std::numeric_limits<qint64>::max())});
    QCOMPARE(cell(model, 2, 1).typeId(), QMetaType::QString);
    QCOMPARE(cell(model, 3, 1).typeId(), QMetaType::QString);
}

void TestPacketLogModel::problemRowsAreBoldInErrorColour()
{
    PacketLogModel model;
    PacketRecord notSent = dmxOut(0);
    notSent.outcome = OutcomeNotSent;
    notSent.reason = ReasonOffline;
    PacketRecord partial = dmxOut(0);
    partial.outcome = OutcomePartial;
    PacketRecord odd = dmxOut(0);
    odd.outcome = 9; // not a known outcome: shown as an ordinary row
    model.appendRecords({dmxOut(0), failedSend(10055), notSent, partial, odd});

    const QColor text = QorStyle::current().text;
    const QColor error = QorStyle::current().error;
    // Indexed by row in the order of the append above: sent, failed, not sent, partial and unknown
    // outcome.
    const bool expectProblem[] = {false, true, true, true, false};
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 7; ++column) {
            const QBrush brush = cell(model, row, column, Qt::ForegroundRole).value<QBrush>();
            QCOMPARE(brush.color(), expectProblem[row] ? error : text);
            const QVariant font = cell(model, row, column, Qt::FontRole);
            // Ordinary rows give no font at all, which leaves the view's own font in use; only
            // problem rows bring a bold one.
            QCOMPARE(font.isValid(), expectProblem[row]);
            if (font.isValid())
                QCOMPARE(font.value<QFont>().weight(), QFont::Bold);
        }
    }
}

void TestPacketLogModel::toolTipAddsExplanationOfFailedSend_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("explained");
    QTest::newRow("failed, no explanation") << 1 << 10047 << false;
    QTest::newRow("failed, explained") << 1 << 10055 << true;
    // The error number is the same as in the explained row, so this row shows that the outcome has
    // to be a failure before an explanation is added.
    QTest::newRow("partial carries no explanation") << 3 << 10055 << false;
    QTest::newRow("ok") << 0 << 0 << false;
}

void TestPacketLogModel::toolTipAddsExplanationOfFailedSend()
{
    QFETCH(int, outcome);
    QFETCH(int, error);
    QFETCH(bool, explained);
    PacketRecord r = dmxOut(0);
    r.outcome = quint8(outcome);
    r.errorCode = quint32(error);
    PacketLogModel model;
    model.appendRecords({r});
    // An explanation follows the Info text after a blank line; without one the tip is the Info
    // text alone. Every column must give the same tip.
    const QString expected = explained ? infoText(r) + QLatin1String("\n\n") + errorExplanation(error) : infoText(r);
    for (int column = 0; column < 7; ++column)
        QCOMPARE(cell(model, 0, column, Qt::ToolTipRole).toString(), expected);
}

void TestPacketLogModel::boundTrimsOldestBlocksUntilBatchFits_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("expectedHeld");
    QTest::addColumn<qint64>("expectedFirst");

    // The bound is 400000 records and the oldest go in blocks of 50000. Here 399000 + 2000 is 1000
    // too many, so one block goes, 351000 remain and the first row is number 50001.
    QTest::newRow("one block") << 399000 << 2000 << 351000 << qint64(50001);
    QTest::newRow("exactly at the bound") << 398000 << 2000 << 400000 << qint64(1);
    // The 30000 held records are less than one block, so all of them go and the batch stays whole.
    QTest::newRow("batch larger than what is held") << 30000 << 380000 << 380000 << qint64(30001);
    // The bound trims only what was held before. A batch put into an empty model is kept even when
    // it is larger than the bound.
    QTest::newRow("opened file taken whole") << 0 << 500000 << 500000 << qint64(1);
    // 501320 records need three blocks to go, since two would leave 401320. That keeps 351320,
    // starting at number 150001.
    QTest::newRow("live batch after a large file") << 500000 << 1320 << 351320 << qint64(150001);
}

void TestPacketLogModel::boundTrimsOldestBlocksUntilBatchFits()
{
    QFETCH(int, held);
    QFETCH(int, batch);
    QFETCH(int, expectedHeld);
    QFETCH(qint64, expectedFirst);

    PacketLogModel model;
    model.appendRecords(numbered(0, held));
    // The spies start after the first append, so they count the second one alone.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    model.appendRecords(numbered(held, batch));

    QCOMPARE(model.recordCount(), expectedHeld);
    QCOMPARE(model.rowCount(), expectedHeld);
    QCOMPARE(model.firstRowNumber(), expectedFirst);
    // Trimming moves every row, so it is announced as one reset however many blocks go. Without
    // trimming there must be no reset.
    QCOMPARE(resets.count(), expectedFirst > 1 ? 1 : 0);
    QCOMPARE(inserts.count(), 1);
    // The first row is the oldest kept record and keeps its number.
    QCOMPARE(model.recordAt(0)->timeMs, expectedFirst - 1);
    QCOMPARE(cell(model, 0, 0).toLongLong(), expectedFirst);
    QCOMPARE(model.recordAt(expectedHeld - 1)->timeMs, qint64(held + batch - 1));
    QCOMPARE(cell(model, expectedHeld - 1, 0).toLongLong(), qint64(held + batch));
}

void TestPacketLogModel::appendAnnouncesOnlyNewShownRowsAtEnd()
{
    PacketLogModel model;
    QString error;
    QVERIFY(model.setFilterText(QStringLiteral("artnet.opcode == artpoll"), &error));
    model.appendRecords({pollIn(1), dmxOut(2)});
    QCOMPARE(model.rowCount(), 1);

    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Two of these four pass the filter. Row 0 is already shown, so they must be announced
    // together as rows 1 to 2.
    model.appendRecords({dmxOut(3), pollIn(4), dmxOut(5), pollIn(6)});
    QCOMPARE(resets.count(), 0);
    QCOMPARE(inserts.count(), 1);
    QCOMPARE(inserts.at(0).at(1).toInt(), 1);
    QCOMPARE(inserts.at(0).at(2).toInt(), 2);
    QCOMPARE(model.recordAt(1)->timeMs, qint64(4));
    QCOMPARE(cell(model, 1, 0).toLongLong(), 4); // numbered among all held records
    QCOMPARE(model.recordCount(), 6);

    model.appendRecords({dmxOut(7)});
    // A hidden record is still held: the record count below reaches 7, and the empty batch adds
    // nothing to it.
    QCOMPARE(inserts.count(), 1); // nothing shown, nothing announced
    model.appendRecords({});
    QCOMPARE(model.recordCount(), 7);
}

void TestPacketLogModel::problemCountIgnoresFilterAndTrimming()
{
    PacketLogModel model;
    QVERIFY(model.setFilterText(QStringLiteral("orba.dir == in"), nullptr));
    PacketRecord notSent = dmxOut(0);
    notSent.outcome = OutcomeNotSent;
    model.appendRecords({notSent, failedSend(10055), pollIn(0)});
    // Only the received poll passes the filter, yet both problems among the hidden records are
    // counted.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.problemCount(), qint64(2));

    // This batch fills the bound by itself, so the three held records have to go. It has no
    // problems of its own, so the count of 2 must come from the records already trimmed.
    model.appendRecords(numbered(0, PacketLogModel::MaxRecords)); // trims the problem records away
    QCOMPARE(model.problemCount(), qint64(2));

    model.clear();
    QCOMPARE(model.problemCount(), qint64(0));
    QCOMPARE(model.recordCount(), 0);
    QCOMPARE(model.rowCount(), 0);
    // Numbering starts again only on clear(); trimming lets it run on.
    QCOMPARE(model.firstRowNumber(), qint64(1));
    QCOMPARE(model.displayFilter().text(), QStringLiteral("orba.dir == in")); // the filter outlives a clear
}

void TestPacketLogModel::invalidFilterShowsEveryRow()
{
    PacketLogModel model;
    model.appendRecords({pollIn(0), dmxOut(1), failedSend(10055)});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    QString error;
    QVERIFY(model.setFilterText(QStringLiteral("orba.outcome == failed"), &error));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.recordAt(0)->errorCode, 10055u);

    // A filter that does not parse is reported and then hides nothing. The filter set before it
    // does not stay in force.
    QVERIFY(!model.setFilterText(QStringLiteral("(udp.port == 6454"), &error));
    QCOMPARE(error, QStringLiteral("Missing ')'."));
    QCOMPARE(model.rowCount(), 3);

    // Emptied first, so the check further down shows that neither of the two valid filters left a
    // message.
    error.clear();
    QVERIFY(model.setFilterText(QStringLiteral("artpoll"), &error)); // a bare word searches Info
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(model.setFilterText(QString(), &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(model.rowCount(), 3);
    // Each of the four filter changes resets the model once, the failed one included.
    QCOMPARE(resets.count(), 4);
}

void TestPacketLogModel::infoCacheStaysCorrectPastItsLimit()
{
    PacketLogModel model;
    QList<PacketRecord> batch;
    const int count = PacketLogModel::InfoCacheLimit + 500;
    for (int i = 0; i < count; ++i) {
        // The universe stays within 15 bits and varies from row to row, so a text returned for the
        // wrong record would be noticed.
        PacketRecord r = dmxOut(i, quint16(i % 32768));
        batch.append(r);
    }
    model.appendRecords(batch);
    // The second pass asks for the same rows again, so a text served from the cache must equal a
    // newly built one.
    for (int pass = 0; pass < 2; ++pass) {
        // Samples every 37th row, as building and comparing all texts twice would add time without
        // another case.
        for (int row = 0; row < count; row += 37) {
            const QString info = cell(model, row, 6).toString();
            QVERIFY2(info == infoText(batch.at(row)), qPrintable(QString::number(row) + QLatin1String(": ") + info));
        }
    }
}

void TestPacketLogModel::languageChangeRenewsHeadersAndInfo()
{
    PacketLogModel model;
    model.appendRecords({pollIn(0), dmxOut(1)});
    const QString before = cell(model, 0, 6).toString(); // cached now

    PrefixTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Installing a translator does not touch the cached texts. The model renews them only when
    // retranslate() is called.
    QCOMPARE(cell(model, 0, 6).toString(), before); // still the cached text

    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.retranslate();
    const QString after = cell(model, 0, 6).toString();
    const QString header = model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
    // Taken out before the checks, because a failing check leaves the function at once and later
    // tests need the plain texts. The new texts were read above while it was still installed.
    QCoreApplication::removeTranslator(&translator);

    QVERIFY2(after.startsWith(QLatin1String("T:")), qPrintable(after));
    QCOMPARE(header, QStringLiteral("T:No."));
    QCOMPARE(headers.count(), 1);
    QCOMPARE(headers.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
    QCOMPARE(headers.at(0).at(1).toInt(), 0);
    QCOMPARE(headers.at(0).at(2).toInt(), 6);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(1, 6));
    // An empty role list tells views that every role may have changed, which a new language
    // requires.
    QVERIFY(changed.at(0).at(2).value<QList<int>>().isEmpty());
}

void TestPacketLogModel::themeChangeRenewsOnlyColours()
{
    PacketLogModel model;
    model.appendRecords({pollIn(0), failedSend(10055)});
    QVERIFY(QorStyle::setCurrentTheme(QStringLiteral("light")));
    // Created after the theme switch, so the spy sees only what applyTheme() sends.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.applyTheme();
    // Copied while the light theme is in force, because the default theme comes back before the
    // comparisons.
    const QColor text = QorStyle::current().text;
    const QColor error = QorStyle::current().error;
    QorStyle::setCurrentTheme(QorStyle::defaultThemeId());

    // The model still gives the light colours although the default theme is current again, so it
    // holds the colours it took in applyTheme().
    QCOMPARE(cell(model, 0, 3, Qt::ForegroundRole).value<QBrush>().color(), text);
    QCOMPARE(cell(model, 1, 3, Qt::ForegroundRole).value<QBrush>().color(), error);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(1, 6));
    // Naming the one role spares views from fetching texts and fonts again.
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>({Qt::ForegroundRole}));
}

void TestPacketLogModel::outOfRangeGivesNothing()
{
    PacketLogModel model;
    // Asked on an empty model first, where even row 0 does not exist. Callers get a null pointer
    // and have to check for it.
    QVERIFY(model.recordAt(0) == nullptr);
    model.appendRecords({pollIn(0)});
    QVERIFY(model.recordAt(-1) == nullptr);
    QVERIFY(model.recordAt(1) == nullptr);
    QVERIFY(model.recordAt(0) != nullptr);
    QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());
    QVERIFY(!cell(model, 0, 7).isValid());
    QVERIFY(!model.data(model.index(1, 0), Qt::DisplayRole).isValid());
}

// The model hands out fonts and brushes, so this test runs with a GUI application object, unlike
// the journal test.
QTEST_MAIN(TestPacketLogModel)
#include "tst_packet_log_model.moc"
