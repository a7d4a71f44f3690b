/*
 * Checks the packet log window from the outside, through its public calls and the child widgets it
 * finds by object name. The window tests build a fresh journal and window, feed records either
 * straight into onRecordsReady() or through a running journal, wait for the timers that carry them
 * to the table, and then compare the table, status line, details or written files. Message boxes
 * and file dialogs block the call that opens them, so their answer has to be armed before that
 * call. The tests share one temporary folder and the application-wide theme and translators, so a
 * test that changes the theme or a translator puts it back before comparing.
 */
#include "netlog/log_files.h"
#include "netlog/packet_journal.h"
#include "netlog/packet_log_model.h"
#include "netlog/packet_log_window.h"
#include "netlog/packet_texts.h"
#include "netlog/pcap_capture.h"
#include "style/qor_style.h"

#include "dialog_answers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

#include <unistd.h>

using namespace PacketLog;

namespace {

// Separator between the parts of the status line; expected texts are built with it and compared
// exactly, spaces included.
const QString Sep = QStringLiteral("    |    ");

// A received 14-byte ArtPoll. Only the time depends on n, in milliseconds, so pollIn(100) differs
// from pollIn() by 100 ms and nothing else; tests use that to tell records apart.
PacketRecord pollIn(int n = 0)
{
    PacketRecord r;
    r.timeMs = 1700000000000 + n;
    r.direction = DirectionIn;
    // IPv4 addresses are plain numbers with the first octet in the highest byte: 0x0A000001 is
    // 10.0.0.1.
    r.srcIp = 0x0A000001;
    r.srcPort = 6454;
    r.dstPort = 6454;
    r.opcode = OpArtPoll;
    r.length = 14;
    r.capturedLength = 14;
    // The length is given because the packet contains zero bytes, where a string copy would end.
    // The opcode sits at offset 8 with its low byte first: 00 20 is 0x2000. The size has to agree
    // with length and capturedLength above.
    std::memcpy(r.data, "Art-Net\0\0\x20\0\x0e\0\0", 14);
    return r;
}

// Times run on from `first`, so polls(100, 0) followed by polls(100, 100) gives 200 records one
// millisecond apart.
QList<PacketRecord> polls(int count, int first = 0)
{
    QList<PacketRecord> list;
    for (int i = 0; i < count; ++i)
        list << pollIn(first + i);
    return list;
}

PacketRecord failedSend()
{
    PacketRecord r = pollIn();
    r.direction = DirectionOut;
    r.dstIp = 0x0A000002;
    r.outcome = OutcomeFailed;
    r.errorCode = 10055;
    return r;
}

using DialogAnswers::answerNext;
using DialogAnswers::cancelFileDialog;
using DialogAnswers::chooseFile;
using DialogAnswers::clickButton;
using DialogAnswers::closeNextBox;
using Seen = DialogAnswers::BoxSeen;

// Export files still lying in the temporary folder, hidden ones included. An empty list after a
// save shows that the window removed its intermediate copy.
QStringList tempExports()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("holvane_export_*")}, QDir::Files | QDir::Hidden);
}

// Marks every text of three contexts with "T:", which shows whether a text on screen went through
// translation again. Other contexts get a null string, and Qt then goes on to the source text.
class PrefixTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        const QByteArray ctx(context);
        if (ctx == "PacketLog" || ctx == "PacketLog::PacketLogWindow" || ctx == "PacketLog::PacketLogModel")
            return QStringLiteral("T:") + QString::fromUtf8(sourceText);
        return QString();
    }
    // A QTranslator without loaded data counts as empty, and installTranslator() would then return
    // false and send no LanguageChange.
    bool isEmpty() const override { return false; }
};

} // namespace

// Qt Test runs the private slots as tests in the order of their declaration, with initTestCase()
// first; a slot ending in _data supplies the rows for the slot of the same name. The helpers stay
// outside the slots section so that they are not run as tests.
class TestPacketLogWindow : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run, deleted with the test object. Tests use different file names
    // in it so that one does not find another's output.
    QTemporaryDir tmp;
    QString tmpPath(const QString& name) const { return QDir(tmp.path()).filePath(name); }
    // Waits until the window's table holds `count` records (the drain and
    // flush timers deliver them).
    static bool waitForRecords(PacketLogWindow& w, int count)
    {
        // "At least", not "exactly", because a running adapter capture can add frames of its own.
        // Gives false after five seconds.
        return QTest::qWaitFor([&] { return w.logModel()->recordCount() >= count; }, 5000);
    }
    // Waits until the window's flush timer has handed the records just given
    // to onRecordsReady() to the table: the table grows by the whole batch at
    // once, and nothing runs the timer between that call and this one.
    static void flush(PacketLogWindow& w)
    {
        // The count is read before the event loop runs again, so call this directly after
        // onRecordsReady(). A batch that adds no row would run into the timeout. The QVERIFY
        // records the failure but returns from this helper only, not from the calling test.
        const int before = w.logModel()->recordCount();
        QVERIFY(QTest::qWaitFor([&] { return w.logModel()->recordCount() > before; }, 5000));
        // Handles what is already queued once the rows are in, so that the caller sees the widgets
        // after their reaction.
        QCoreApplication::processEvents();
    }
    static QLabel* status(PacketLogWindow& w) { return w.findChild<QLabel*>("statusLabel"); }
    // Asks the capture for its real state, so the expected text fits both machines that can
    // capture on an adapter and machines that cannot.
    static QString running(PacketLogWindow& w)
    {
        return QStringLiteral("● Capturing ") + (w.adapterCapture()->isRunning() ? "(ORBA + adapter)" : "(ORBA only)");
    }

private Q_SLOTS:
    void initTestCase();
    void cssColorWritesAlphaOnlyWhenNeeded();
    void suffixFollowsChosenFilter_data();
    void suffixFollowsChosenFilter();
    void statusLineCountsShownProblemsAndFile();
    void startAndStopFollowTheJournal();
    void filterCompilesOnceAfterTypingAndMarksErrors();
    void followModeEndsOnlyOnUserScrollOrSelection();
    void selectingRowsFillsAndClearsDetails();
    void tablePaintsProblemRowsInErrorColour();
    void closingHidesAndLoggingGoesOn();
    void languageChangeRetranslatesTextsErrorAndDetails();
    void themeChangeRecoloursStatusAndFilterFrame();
    void adapterChangeWithoutCaptureStartsNothing();
    void adapterCaptureFollowsTheChosenAdapter();
    void unsavedQuestionAnswers();
    void startingAgainAsksBeforeEmptyingTheSpool();
    void saveWhileLoggingExportsSpoolAndMarksSaved();
    void saveOntoTheSpoolIsRefused();
    void failedSaveNeverSaysSaved();
    void saveAsAddsSuffixOfChosenFilter();
    void openShowsFileAndSaveWritesOnlyItsRecords();
    void openFailureKeepsTable();
    void newClearsViewButKeepsLogging();
    void saveWithoutSpoolTakesEveryModelRecord();
    void temporaryRecordFileIsNewAndOwnerOnly();
    void savedMessageCountsRecordsLeftOutOfPcapng_data();
    void savedMessageCountsRecordsLeftOutOfPcapng();
};

void TestPacketLogWindow::initTestCase()
{
    QVERIFY(tmp.isValid());
    // Temporary files of this run stay in a folder of its own.
    const QString t = tmpPath("tmp");
    QVERIFY(QDir().mkpath(t));
    // QDir::tempPath() takes its answer from TMPDIR on Unix, so this must come before a test
    // writes a temporary file; the comparison below proves that the change took effect.
    qputenv("TMPDIR", t.toLocal8Bit());
    QCOMPARE(QDir::tempPath(), t);
    // By default Qt quits the application when its last visible window closes, and a later test
    // closes the only one it has shown.
    qApp->setQuitOnLastWindowClosed(false);
    // Where a started window may capture on an adapter and the capture fails,
    // its box must not hold up a test that is about something else.
    auto* watchdog = new QTimer(this);
    // Timers keep firing inside the event loop of a modal box, so this can close a box while the
    // code that opened it is still waiting. Only two titles are matched; other boxes are left to
    // the answer armed by the test, and an unexpected one is not hidden.
    connect(watchdog, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && (box->windowTitle() == QLatin1String("Adapter capture")
                    || box->windowTitle() == QLatin1String("Administrator rights required"))) {
            // Leaves a trace in the test output, since the box itself is gone before anyone sees
            // it.
            qWarning() << "closed:" << box->windowTitle() << box->text();
            box->reject();
        }
    });
    watchdog->start(50);
}

void TestPacketLogWindow::cssColorWritesAlphaOnlyWhenNeeded()
{
    // QColor(1, 2, 3) has the default alpha of 255 and takes the short form; 120 in the next line
    // is written as it stands, on the scale of 0 to 255.
    QCOMPARE(cssColor(QColor(1, 2, 3)), QStringLiteral("rgb(1,2,3)"));
    QCOMPARE(cssColor(QColor(1, 2, 3, 120)), QStringLiteral("rgba(1,2,3,120)"));
}

void TestPacketLogWindow::suffixFollowsChosenFilter_data()
{
    QTest::addColumn<QString>("chosen");
    // Position in the list from saveFileFilters(); -1 stands for a filter that is not in that
    // list.
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("hlog") << "/x/log" << 0 << "/x/log.hlog";
    QTest::newRow("pcapng") << "/x/log" << 1 << "/x/log.pcapng";
    QTest::newRow("csv") << "/x/log" << 2 << "/x/log.csv";
    QTest::newRow("txt") << "/x/log" << 3 << "/x/log.txt";
    // A suffix that is already there wins, even when it does not belong to the chosen filter: .log
    // stays although filter 1 is pcapng.
    QTest::newRow("own suffix kept") << "/x/log.log" << 1 << "/x/log.log";
    // Without a known filter the name falls back to the window's own format.
    QTest::newRow("unknown filter") << "/x/log" << -1 << "/x/log.hlog";
}

void TestPacketLogWindow::suffixFollowsChosenFilter()
{
    QFETCH(QString, chosen);
    QFETCH(int, filter);
    QFETCH(QString, expected);
    // Two semicolons separate the entries of a Qt file dialog filter, so the positions here are
    // those the dialog shows.
    const QStringList filters = saveFileFilters().split(QStringLiteral(";;"));
    QCOMPARE(withSuffixForFilter(chosen, filter < 0 ? QString() : filters.at(filter)), expected);
}

void TestPacketLogWindow::statusLineCountsShownProblemsAndFile()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    const QorStyle::Theme& t = QorStyle::current();
    QCOMPARE(status(w)->text(), QStringLiteral("○ Stopped") + Sep + "0 packets");
    QCOMPARE(status(w)->styleSheet(), QStringLiteral("color: %1;").arg(cssColor(t.textSoft)));

    w.onRecordsReady(polls(3));
    // An empty batch must neither add a row nor disturb the three records still waiting for the
    // flush.
    w.onRecordsReady({});
    flush(w);
    // Called directly so that the comparison does not depend on when the window refreshes the line
    // by itself.
    w.refreshStatus();
    QCOMPARE(status(w)->text(), QStringLiteral("○ Stopped") + Sep + "3 packets");

    w.onRecordsReady({failedSend()});
    flush(w);
    w.refreshStatus();
    // Three polls and one failed send: 4 packets, 1 problem. The single problem is enough to turn
    // the line from the soft text colour to the error colour.
    QCOMPARE(status(w)->text(), QStringLiteral("○ Stopped") + Sep + "4 packets" + Sep + "1 failed / not sent");
    QCOMPARE(status(w)->styleSheet(), QStringLiteral("color: %1;").arg(cssColor(t.error)));

    auto* edit = w.findChild<QLineEdit*>("filterEdit");
    edit->setText(QStringLiteral("qor.outcome == failed"));
    // Applies the text at once instead of waiting for the typing delay.
    w.onFilterEdited();
    // The total stays at 4 while the filter lets 1 through, so the line names both numbers.
    QCOMPARE(status(w)->text(),
             QStringLiteral("○ Stopped") + Sep + "4 packets  (1 shown)" + Sep + "1 failed / not sent");

    const QString file = tmpPath("status.hlog");
    Seen saved;
    // Armed first because saveTo() returns only after its message box is closed.
    closeNextBox(&saved);
    QVERIFY(w.saveTo(file));
    QCOMPARE(saved.title, QStringLiteral("Log Saved"));
    // The line ends with the bare file name, not with the folder.
    QVERIFY(status(w)->text().endsWith(Sep + "status.hlog"));
}

void TestPacketLogWindow::startAndStopFollowTheJournal()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    auto* start = w.findChild<QPushButton*>("startButton");
    auto* stop = w.findChild<QPushButton*>("stopButton");
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());
    QVERIFY(!journal.isRunning()); // the window never starts logging by itself

    // The check box acts on the journal at once, before logging has started.
    w.findChild<QCheckBox*>("logEveryPacketCheck")->setChecked(true);
    QVERIFY(journal.logEveryPacket());
    w.onStartClicked();
    QVERIFY(journal.isRunning());
    QVERIFY(!start->isEnabled());
    QVERIFY(stop->isEnabled());
    // The separator is part of the comparison so that the state text is matched up to its end.
    QVERIFY2(status(w)->text().startsWith(running(w) + Sep), qPrintable(status(w)->text()));

    // With an explicit size, since the packet contains zero bytes; built from a plain literal it
    // would end after "Art-Net".
    const QByteArray poll("Art-Net\0\0\x20\0\x0e\0\0", 14);
    journal.logReceived(QHostAddress(QStringLiteral("127.0.0.1")), 6454, poll.constData(), int(poll.size()));
    // Adapter capture in CI may add frames of its own: count the node's.
    QVERIFY(QTest::qWaitFor([&] {
        for (int i = 0; i < w.logModel()->visibleCount(); ++i)
            if (w.logModel()->recordAt(i)->fromCapture == 0)
                return true;
        return false;
    }, 5000));
    // The model may hold captured frames in front of the node's own record, so the first one with
    // fromCapture 0 is looked up again. The pointer is used below without running the event loop
    // in between, so no new rows arrive meanwhile.
    const PacketRecord* own = nullptr;
    for (int i = 0; i < w.logModel()->visibleCount() && !own; ++i)
        if (w.logModel()->recordAt(i)->fromCapture == 0)
            own = w.logModel()->recordAt(i);
    QCOMPARE(own->opcode, OpArtPoll);
    QCOMPARE(own->srcIp, 0x7F000001u);

    w.onStopClicked();
    QVERIFY(!journal.isRunning());
    QVERIFY(!w.adapterCapture()->isRunning());
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());
    QVERIFY2(status(w)->text().startsWith(QStringLiteral("○ Stopped") + Sep), qPrintable(status(w)->text()));
    QVERIFY(w.logModel()->recordCount() >= 1); // rows stay

    // Discarded so that later starts do not ask.
    journal.setSaved(true);
    w.stopIfRunning();
}

void TestPacketLogWindow::filterCompilesOnceAfterTypingAndMarksErrors()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.onRecordsReady(polls(5));
    flush(w);
    auto* edit = w.findChild<QLineEdit*>("filterEdit");
    // Applying a filter resets the model, so the number of resets is the number of times a filter
    // was applied.
    QSignalSpy resets(w.logModel(), &QAbstractItemModel::modelReset);

    // Seventeen keys without a pause between them. Each one puts off the compile, so no reset may
    // have happened by the time the next line looks.
    QTest::keyClicks(edit, QStringLiteral("(udp.port == 6454"));
    QCOMPARE(resets.count(), 0);
    QVERIFY(edit->toolTip().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(resets.count(), 1, 2000);
    // Longer than the 250 ms delay, so a second compile caused by an earlier key would show up in
    // the count.
    QTest::qWait(300);
    QCOMPARE(resets.count(), 1); // once, 250 ms after the last key
    QCOMPARE(edit->toolTip(), QStringLiteral("Missing ')'."));
    QCOMPARE(edit->styleSheet(),
             QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(cssColor(QorStyle::current().error)));
    QCOMPARE(w.logModel()->visibleCount(), 5); // an invalid filter shows every row

    // Completes the filter to "(udp.port == 6454)". The second reset must take away both the
    // message and the red frame.
    QTest::keyClick(edit, Qt::Key_ParenRight);
    QTRY_COMPARE_WITH_TIMEOUT(resets.count(), 2, 2000);
    QVERIFY(edit->toolTip().isEmpty());
    QVERIFY(edit->styleSheet().isEmpty());
}

void TestPacketLogWindow::followModeEndsOnlyOnUserScrollOrSelection()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    // At 700 pixels high the window cannot show the 500 rows added below, which gives the scroll
    // bar a range to follow.
    w.resize(1000, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* table = w.findChild<QTableView*>("table");
    auto* follow = w.findChild<QCheckBox*>("followCheck");
    QScrollBar* bar = table->verticalScrollBar();
    QVERIFY(follow->isChecked());

    // Several batches, because the table has to return to the bottom after every insertion and not
    // just after the first.
    for (int i = 0; i < 5; ++i) {
        w.onRecordsReady(polls(100, i * 100));
        flush(w);
    }
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(follow->isChecked());

    // Resets (a filter change, then back) are not the user's scrolling.
    auto* edit = w.findChild<QLineEdit*>("filterEdit");
    // Every record is 14 bytes long, so this matches none. The table becomes empty and the scroll
    // range collapses, a movement of the bar that must not count as the user leaving the end.
    edit->setText(QStringLiteral("frame.len == 99"));
    w.onFilterEdited();
    // Gives the view time for layout and scrolling that happen after the reset.
    QTest::qWait(50);
    QCOMPARE(w.logModel()->visibleCount(), 0);
    edit->setText(QString());
    w.onFilterEdited();
    QTest::qWait(50);
    QVERIFY(follow->isChecked());
    QCOMPARE(bar->value(), bar->maximum()); // still pinned, before any new row
    w.onRecordsReady(polls(50, 500));
    flush(w);
    QCOMPARE(bar->value(), bar->maximum());

    // One line up with the wheel.
    QWheelEvent wheel(QPointF(50, 50), table->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle of 120 is one notch of the wheel, upwards when positive. sendEvent() delivers it
    // before returning, so the bar can be checked in the next line.
    QApplication::sendEvent(table->viewport(), &wheel);
    QVERIFY(bar->value() < bar->maximum());
    QVERIFY(!follow->isChecked());
    // With following switched off, new rows at the bottom must leave the view where the user put
    // it.
    w.onRecordsReady(polls(10, 600));
    flush(w);
    QVERIFY(bar->value() < bar->maximum());
    QVERIFY(!follow->isChecked()); // scrolling back down does not check it again either

    // Checking the box jumps to the last row at once and does not wait for the next record.
    follow->setChecked(true);
    QCOMPARE(bar->value(), bar->maximum());

    // Choosing a row ends following too; otherwise the next batch would scroll it out of sight.
    table->selectRow(3);
    QVERIFY(!follow->isChecked());
}

void TestPacketLogWindow::selectingRowsFillsAndClearsDetails()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.onRecordsReady({pollIn(), failedSend()});
    flush(w);
    auto* table = w.findChild<QTableView*>("table");
    auto* tree = w.findChild<QTreeWidget*>("detailTree");
    auto* hex = w.findChild<QPlainTextEdit*>("hexView");

    // Row 1 is the failed send, the second record of the batch.
    table->selectRow(1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Frame"));
    // With a whole section selected, the hex view starts with its underlined name, followed by the
    // bytes from offset 0.
    QVERIFY2(hex->toPlainText().startsWith(QStringLiteral("Frame\n=====\n\n0000  ")), qPrintable(hex->toPlainText()));

    // The third section of the tree, after Frame and one other; its name is checked before its
    // first child is used.
    QTreeWidgetItem* artnet = tree->topLevelItem(2);
    QCOMPARE(artnet->text(0), QStringLiteral("Art-Net"));
    tree->setCurrentItem(artnet->child(0)); // Opcode
    // The opcode follows the eight bytes of the packet's identifier, hence offset 8.
    QVERIFY(hex->toPlainText().contains(QStringLiteral("Offset 8, 2 byte(s)\n\n")));
    // The bytes of the selected field carry a ">" each. 0x2000 is stored low byte first and so
    // reads 00 20.
    QVERIFY(hex->toPlainText().contains(QStringLiteral(">00 >20")));

    // Without a selection no details of the former row may remain.
    table->clearSelection();
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(hex->toPlainText().isEmpty());
}

namespace {

// Pixels of `image` within `rows` whose colour is near `color`.
int pixelsNear(const QImage& image, const QRect& rows, const QColor& color)
{
    int n = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence "<=".
    // The image size is checked as well, because a rectangle may reach past the visible part.
    for (int y = rows.top(); y <= rows.bottom() && y < image.height(); ++y)
        for (int x = rows.left(); x <= rows.right() && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added up, which leaves room for the softened edges
            // of letters: 13 off in each channel gives 39 and counts, 14 gives 42 and does not.
            if (qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) + qAbs(c.blue() - color.blue()) < 40)
                ++n;
        }
    return n;
}

} // namespace

void TestPacketLogWindow::tablePaintsProblemRowsInErrorColour()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.resize(1180, 760);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.onRecordsReady({pollIn(), failedSend(), pollIn(2)});
    flush(w);
    auto* table = w.findChild<QTableView*>("table");
    // The rectangles below are in widget coordinates and are used directly as image pixels, which
    // fits a device pixel ratio of 1.
    const QImage image = table->viewport()->grab().toImage();
    const QColor error = QorStyle::current().error;
    const int rowHeight = table->rowHeight(0);
    // Row 1 is located by this height, so it is pinned before the pixels are counted.
    QCOMPARE(rowHeight, 20);
    const QRect row0(0, 0, image.width(), rowHeight);
    const QRect row1(0, rowHeight, image.width(), rowHeight);
    // Checked next to the failed row, so colouring the whole table would fail here.
    QCOMPARE(pixelsNear(image, row0, error), 0);
    QVERIFY2(pixelsNear(image, row1, error) > 50, "the failed send is drawn in the error colour");
    // Text is drawn in every column of an ordinary row, the Info column too.
    const QColor text = QorStyle::current().text;
    for (int c = 0; c < 7; ++c) {
        const QRect cell(table->columnViewportPosition(c), 0, table->columnWidth(c), rowHeight);
        // A few pixels near the text colour are enough to show that the cell is not blank; the
        // message names the column that is.
        QVERIFY2(pixelsNear(image, cell, text) > 5, qPrintable(QStringLiteral("column %1").arg(c)));
    }
}

void TestPacketLogWindow::closingHidesAndLoggingGoesOn()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.onStartClicked();
    QVERIFY(journal.isRunning());
    // close() returns true when the window accepts the event. The window object lives on, only
    // hidden.
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QVERIFY(journal.isRunning());

    const QByteArray poll("Art-Net\0\0\x20\0\x0e\0\0", 14);
    // Counted first because an adapter capture may already have added rows.
    const int before = w.logModel()->recordCount();
    journal.logReceived(QHostAddress(QStringLiteral("127.0.0.1")), 6454, poll.constData(), int(poll.size()));
    // The window is still hidden here: records have to reach the table without it being on screen.
    QVERIFY(waitForRecords(w, before + 1));
    w.show();
    QVERIFY(w.logModel()->recordCount() > before);
    journal.setSaved(true);
    w.stopIfRunning();
    QVERIFY(!journal.isRunning());
}

void TestPacketLogWindow::languageChangeRetranslatesTextsErrorAndDetails()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.onRecordsReady({pollIn()});
    flush(w);
    auto* edit = w.findChild<QLineEdit*>("filterEdit");
    // An operator without its operand, which gives an error text that the window must translate
    // again later.
    edit->setText(QStringLiteral("not"));
    w.onFilterEdited();
    QCOMPARE(edit->toolTip(), QStringLiteral("Unexpected end of filter."));
    auto* table = w.findChild<QTableView*>("table");
    table->selectRow(0);
    auto* tree = w.findChild<QTreeWidget*>("detailTree");
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Frame"));

    PrefixTranslator translator;
    QCoreApplication::installTranslator(&translator); // sends LanguageChange
    // Lets the window finish whatever it has queued after the language change before its texts are
    // read.
    QCoreApplication::processEvents();
    // The texts are copied while the translator is installed and compared after its removal, since
    // a failing comparison leaves the function at once.
    const QString title = w.windowTitle();
    const QString tip = edit->toolTip();
    const QString section = tree->topLevelItem(0)->text(0);
    const QString state = status(w)->text();
    const QString follow = w.findChild<QCheckBox*>("followCheck")->text();
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::processEvents();

    QCOMPARE(title, QStringLiteral("T:Network Log"));
    QCOMPARE(tip, QStringLiteral("T:Unexpected end of filter."));
    QCOMPARE(section, QStringLiteral("T:Frame"));
    // State and count are translated one by one, so each has its own prefix, while the separator
    // between them has none. The number is filled in after translation: "T:1 packets".
    QVERIFY2(state.startsWith(QStringLiteral("T:○ Stopped") + Sep + "T:1 packets"), qPrintable(state));
    QCOMPARE(follow, QStringLiteral("T:Follow last row"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Network Log")); // and back
}

void TestPacketLogWindow::themeChangeRecoloursStatusAndFilterFrame()
{
    // A copy, so that its id and colours stay the same when the current theme changes; it is
    // needed to switch back.
    const QorStyle::Theme before = QorStyle::current();
    const QorStyle::Theme* other = nullptr;
    // Both colours must differ from the current ones, or the comparisons below would also pass for
    // a window that was never recoloured.
    for (const QorStyle::Theme& t : QorStyle::themes())
        if (t.error != before.error && t.textSoft != before.textSoft)
            other = &t;
    QVERIFY(other);

    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.onRecordsReady({pollIn()});
    flush(w);
    auto* edit = w.findChild<QLineEdit*>("filterEdit");
    // An open bracket alone is an invalid filter, so the frame has an error colour to update.
    edit->setText(QStringLiteral("("));
    w.onFilterEdited();
    w.findChild<QTableView*>("table")->selectRow(0);

    QorStyle::setCurrentTheme(other->id);
    w.applyTheme();
    const QString frame = edit->styleSheet();
    const QString line = status(w)->styleSheet();
    // A theme change must not cost the user the selected row or its details.
    const bool stillSelected = w.findChild<QTreeWidget*>("detailTree")->topLevelItemCount() > 0
        && w.findChild<QTableView*>("table")->selectionModel()->hasSelection();
    // Put back before the comparisons, because a failing one returns early and would leave the
    // other theme to the tests that follow.
    QorStyle::setCurrentTheme(before.id);

    QCOMPARE(frame, QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(cssColor(other->error)));
    // The only record is an ordinary poll, so the line takes the soft text colour and not the
    // error colour.
    QCOMPARE(line, QStringLiteral("color: %1;").arg(cssColor(other->textSoft)));
    QVERIFY(stillSelected);
}

void TestPacketLogWindow::adapterChangeWithoutCaptureStartsNothing()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    auto* combo = w.findChild<QComboBox*>("adapterCombo");
    // Without the capture library the box is disabled and says why. The test goes on all the same,
    // as items can still be added and chosen from code.
    if (!PcapCapture::isAvailable()) {
        QVERIFY(!combo->isEnabled());
        QCOMPARE(combo->toolTip(), PcapCapture::unavailableReason());
    }
    combo->addItem(QStringLiteral("loopback stand-in  (127.0.0.1)"), QVariant::fromValue<quint32>(0x7F000001));
    combo->setCurrentIndex(combo->count() - 1);
    QVERIFY(!w.adapterCapture()->isRunning()); // nothing runs until the next Start
    QVERIFY(!journal.isRunning());
}

void TestPacketLogWindow::adapterCaptureFollowsTheChosenAdapter()
{
    if (!PcapCapture::isAvailable())
        QSKIP("no capture library here");
    PacketJournal journal;
    PacketLogWindow w(&journal);
    auto* combo = w.findChild<QComboBox*>("adapterCombo");
    const QString note = Sep + QStringLiteral(
        "Adapter capture unavailable: Npcap does not expose an interface with this address.");

    // An address that no capture device has: the note while logging runs.
    combo->addItem(QStringLiteral("documentation net  (203.0.113.77)"), QVariant::fromValue<quint32>(0xCB00714D));
    combo->setCurrentIndex(combo->count() - 1);
    w.onStartClicked();
    QVERIFY(!w.adapterCapture()->isRunning());
    QVERIFY2(status(w)->text().startsWith(QStringLiteral("● Capturing (ORBA only)")), qPrintable(status(w)->text()));
    QVERIFY2(status(w)->text().endsWith(note), qPrintable(status(w)->text()));
    // The note belongs to a running log, so stopping must take it off the line.
    w.onStopClicked();
    QVERIFY(!status(w)->text().contains(note));

    int usable = -1;
    // Looks for the first entry whose address belongs to a real capture device; usable stays -1
    // when there is none.
    for (int i = 0; i < combo->count() && usable < 0; ++i) {
        PcapAdapter adapter;
        if (PcapCapture::findAdapter(combo->itemData(i).toUInt(), &adapter))
            usable = i;
    }
    // The part below really opens a device, which this test tries only as root. The checks above
    // have already run by then.
    if (usable < 0 || ::geteuid() != 0)
        QSKIP("no adapter that may be captured here");
    combo->setCurrentIndex(usable);
    w.onStartClicked();
    QVERIFY(w.adapterCapture()->isRunning());
    QVERIFY2(status(w)->text().startsWith(QStringLiteral("● Capturing (ORBA + adapter)")), qPrintable(status(w)->text()));
    // Another adapter while capturing: the capture restarts there; one
    // without IPv4 (or not found) leaves only the own socket.
    combo->setCurrentIndex(combo->count() - 1);
    // Moving to the unknown address ends the adapter capture while the journal keeps logging, so
    // the line changes to the other state and the note returns.
    QVERIFY(!w.adapterCapture()->isRunning());
    QVERIFY(status(w)->text().startsWith(QStringLiteral("● Capturing (ORBA only)")));
    QVERIFY(status(w)->text().endsWith(note));
    combo->setCurrentIndex(usable); // not running: nothing starts until the next Start
    QVERIFY(!w.adapterCapture()->isRunning());
    w.onStopClicked();
    // A new start reads the adapter chosen in the meantime.
    w.onStartClicked();
    QVERIFY(w.adapterCapture()->isRunning());
    w.onStopClicked();
    QVERIFY(!w.adapterCapture()->isRunning());
    QVERIFY(status(w)->text().startsWith(QStringLiteral("○ Stopped")));
    journal.setSaved(true);
}

void TestPacketLogWindow::unsavedQuestionAnswers()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    QVERIFY(w.confirmDiscardUnsaved()); // nothing logged: no question

    w.onStartClicked();
    const QByteArray poll("Art-Net\0\0\x20\0\x0e\0\0", 14);
    journal.logReceived(QHostAddress(QStringLiteral("127.0.0.1")), 6454, poll.constData(), int(poll.size()));
    // Records reach the spool file some time after logReceived(), so the test waits for the size
    // of one whole record before it stops.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(journal.spoolPath()).size() >= PacketRecordSize; }, 5000));
    w.onStopClicked();
    QVERIFY(journal.hasRecords());
    QVERIFY(!journal.isSaved());

    Seen seen;
    closeNextBox(&seen); // Escape / closing the box is Cancel
    // Cancel means "do not go on": the answer is false and the log still counts as unsaved.
    QVERIFY(!w.confirmDiscardUnsaved());
    QCOMPARE(seen.title, QStringLiteral("Unsaved Network Log"));
    QCOMPARE(seen.text, QStringLiteral("The captured network log has not been saved."));
    QVERIFY(!journal.isSaved());

    // Discard lets the caller go on and marks the journal as saved, so the same records are not
    // asked about twice.
    closeNextBox(&seen, QStringLiteral("Discard"));
    QVERIFY(w.confirmDiscardUnsaved());
    QVERIFY(journal.isSaved());

    // "Save..." goes on only when the save succeeded.
    journal.setSaved(false);
    Seen saveBox;
    // Three dialogs come one after another: the question, the file dialog and the message after
    // saving. The answers to the last two are armed from within the first, so each is ready before
    // its dialog opens.
    answerNext<QMessageBox>(clickButton(QStringLiteral("Save...")), [&](QMessageBox*) {
        chooseFile(tmpPath("asked.hlog"));
        closeNextBox(&saveBox);
    });
    QVERIFY(w.confirmDiscardUnsaved());
    QCOMPARE(saveBox.title, QStringLiteral("Log Saved"));
    QList<PacketRecord> records;
    QVERIFY(readLogFile(tmpPath("asked.hlog"), &records));
    QCOMPARE(records.size(), 1);

    // The save above marked the log as saved; without this line no question would appear.
    journal.setSaved(false);
    answerNext<QMessageBox>(clickButton(QStringLiteral("Save...")), [](QMessageBox*) { cancelFileDialog(); });
    QVERIFY(!w.confirmDiscardUnsaved()); // the save was cancelled
}

void TestPacketLogWindow::startingAgainAsksBeforeEmptyingTheSpool()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.onStartClicked();
    const QByteArray poll("Art-Net\0\0\x20\0\x0e\0\0", 14);
    journal.logReceived(QHostAddress(QStringLiteral("127.0.0.1")), 6454, poll.constData(), int(poll.size()));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(journal.spoolPath()).size() >= PacketRecordSize; }, 5000));
    w.onStopClicked();
    // Taken after stopping, when no further record can change the size.
    const qint64 spoolSize = QFileInfo(journal.spoolPath()).size();

    Seen seen;
    closeNextBox(&seen); // Cancel
    w.onStartClicked();
    QCOMPARE(seen.title, QStringLiteral("Unsaved Network Log"));
    QVERIFY(!journal.isRunning());
    // A cancelled start must not have touched the file: emptying it before asking would lose the
    // log the question is about.
    QCOMPARE(QFileInfo(journal.spoolPath()).size(), spoolSize);
    QVERIFY(w.findChild<QPushButton*>("startButton")->isEnabled());

    closeNextBox(&seen, QStringLiteral("Discard"));
    w.onStartClicked();
    // The counter goes on across both boxes: one for the cancelled start and one for this one.
    QCOMPARE(seen.count, 2);
    QVERIFY(journal.isRunning());
    journal.setSaved(true);
    w.stopIfRunning();
}

void TestPacketLogWindow::saveWhileLoggingExportsSpoolAndMarksSaved()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.onRecordsReady(polls(4)); // rows from before the start are not in the spool
    flush(w);
    w.onStartClicked();
    const QByteArray poll("Art-Net\0\0\x20\0\x0e\0\0", 14);
    for (int i = 0; i < 3; ++i)
        journal.logReceived(QHostAddress(QStringLiteral("127.0.0.1")), 6454, poll.constData(), int(poll.size()));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(journal.spoolPath()).size() >= 3 * PacketRecordSize; }, 5000));
    Seen question;
    closeNextBox(&question, QStringLiteral("Discard"));
    // The three records are still unsaved, so New asks first.
    w.onNewClicked(); // discarding empties the table, logging goes on
    QCOMPARE(question.title, QStringLiteral("Unsaved Network Log"));
    QCOMPARE(w.logModel()->recordCount(), 0);
    QVERIFY(journal.isRunning());

    // Discard has marked the journal as saved; it is set back so that the check after saveTo()
    // proves something.
    journal.setSaved(false);
    const QString file = tmpPath("live.csv");
    Seen seen;
    closeNextBox(&seen);
    QVERIFY(w.saveTo(file));
    QCOMPARE(seen.title, QStringLiteral("Log Saved"));
    QVERIFY(seen.text.contains(QStringLiteral("The network log was saved.")));
    QVERIFY(journal.isSaved());
    QCOMPARE(w.currentLogPath(), file);
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const int lines = csv.readAll().count('\n');
    // The table was emptied above, so these lines can only come from the spool, which still holds
    // the three records: one header line plus three.
    QVERIFY2(lines >= 1 + 3, qPrintable(QString::number(lines))); // header + the node's records (+ captured)
    QVERIFY(QFileInfo::exists(journal.spoolPath())); // the spool is the source, never deleted
    QVERIFY(tempExports().isEmpty());

    // A record logged after the save makes the log unsaved again.
    journal.logReceived(QHostAddress(QStringLiteral("127.0.0.1")), 6454, poll.constData(), int(poll.size()));
    // Checked without running the event loop, so logReceived() itself has to clear the mark.
    QVERIFY(!journal.isSaved());
    journal.setSaved(true);
    w.stopIfRunning();
}

void TestPacketLogWindow::saveOntoTheSpoolIsRefused()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.onStartClicked();
    const QByteArray poll("Art-Net\0\0\x20\0\x0e\0\0", 14);
    journal.logReceived(QHostAddress(QStringLiteral("127.0.0.1")), 6454, poll.constData(), int(poll.size()));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(journal.spoolPath()).size() >= PacketRecordSize; }, 5000));
    w.onStopClicked();
    // The whole content, not only the size, so that an overwrite of equal length would be noticed
    // as well.
    const QByteArray before = [&] { QFile f(journal.spoolPath()); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    Seen seen;
    closeNextBox(&seen);
    // Another spelling of the same path.
    const QString spool = journal.spoolPath();
    // Names the same file through "/./", which a plain comparison of the two strings would take
    // for a different one.
    const QString other = QFileInfo(spool).absolutePath() + QStringLiteral("/./") + QFileInfo(spool).fileName();
    QVERIFY(!w.saveTo(other));
    QCOMPARE(seen.title, QStringLiteral("Save Network Log"));
    QVERIFY2(seen.text.startsWith(QStringLiteral("The log could not be saved:\n")), qPrintable(seen.text));
    // There must be a reason after the fixed first line, whatever its wording.
    QVERIFY(seen.text.size() > QStringLiteral("The log could not be saved:\n").size());
    QFile f(spool);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QVERIFY(!journal.isSaved());
    // A refused save must not become the current file, or a later Save would go there without
    // asking.
    QVERIFY(w.currentLogPath().isEmpty());
}

void TestPacketLogWindow::failedSaveNeverSaysSaved()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    Seen seen;
    closeNextBox(&seen);
    // Neither the journal nor the table has a record, so the window stops before it creates a
    // file.
    QVERIFY(!w.saveTo(tmpPath("nothing.hlog")));
    QCOMPARE(seen.title, QStringLiteral("Save Network Log"));
    QCOMPARE(seen.text, QStringLiteral("There is nothing to save."));
    QVERIFY(!QFileInfo::exists(tmpPath("nothing.hlog")));

    w.onRecordsReady(polls(2));
    flush(w);
    closeNextBox(&seen);
    // The folder does not exist, so this save has records to write and fails at the target.
    QVERIFY(!w.saveTo(tmpPath("no/such/folder/x.hlog")));
    QCOMPARE(seen.count, 2);
    QCOMPARE(seen.title, QStringLiteral("Save Network Log"));
    QVERIFY(seen.text.startsWith(QStringLiteral("The log could not be saved:\n")));
    QVERIFY(w.currentLogPath().isEmpty());
    QVERIFY(tempExports().isEmpty()); // the temporary copy is gone after a failure too
}

void TestPacketLogWindow::saveAsAddsSuffixOfChosenFilter()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.onRecordsReady(polls(2));
    flush(w);
    const QStringList filters = saveFileFilters().split(QStringLiteral(";;"));
    // Filter 1 is pcapng and the chosen name has no suffix, so the file has to become
    // chosen.pcapng.
    chooseFile(tmpPath("chosen"), filters.at(1));
    Seen seen;
    closeNextBox(&seen);
    w.onSaveAsClicked();
    QCOMPARE(seen.title, QStringLiteral("Log Saved"));
    QFile f(tmpPath("chosen.pcapng"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The block type that opens every pcapng file. It shows that the format follows the suffix and
    // not only the name.
    QCOMPARE(f.read(4), QByteArray::fromHex("0a0d0d0a"));
    QCOMPARE(w.currentLogPath(), tmpPath("chosen.pcapng"));

    // Save after a save writes the same file again without asking.
    f.close();
    // Removed so that finding the file again proves a second write.
    QFile::remove(tmpPath("chosen.pcapng"));
    // Only the final message is answered here; no file dialog is expected.
    closeNextBox(&seen);
    w.onSaveClicked();
    QCOMPARE(seen.count, 2);
    QVERIFY(QFileInfo::exists(tmpPath("chosen.pcapng")));
}

void TestPacketLogWindow::openShowsFileAndSaveWritesOnlyItsRecords()
{
    const QString raw = tmpPath("src.raw");
    const QString log = tmpPath("opened.hlog");
    // Builds a genuine log in two steps, raw records first and then the export. The times start
    // 100 ms later than those of the live rows, so the origin of row 0 can be told.
    QVERIFY(writeRawRecords(raw, polls(3, 100)));
    QVERIFY(exportLog(raw, log, ExportFormat::NetworkLog));

    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.onRecordsReady(polls(5));
    flush(w);
    chooseFile(log);
    w.onOpenClicked();
    QVERIFY(w.isViewingFile());
    // The file's three records replace the five live ones; they are not added to them.
    QCOMPARE(w.logModel()->recordCount(), 3);
    QCOMPARE(w.logModel()->recordAt(0)->timeMs, pollIn(100).timeMs);
    QCOMPARE(w.currentLogPath(), log);
    QVERIFY(w.findChild<QLabel*>("statusLabel")->text().endsWith(Sep + "opened.hlog"));

    // Live rows below the file's rows are not saved with it.
    w.onRecordsReady(polls(2, 900));
    flush(w);
    // The three rows of the file plus two live ones that came in after opening.
    QCOMPARE(w.logModel()->recordCount(), 5);
    Seen seen;
    closeNextBox(&seen);
    w.onSaveClicked();
    QCOMPARE(seen.title, QStringLiteral("Log Saved"));
    QList<PacketRecord> back;
    QVERIFY(readLogFile(log, &back));
    // Three and not five: saving an opened file writes back the file's own records only.
    QCOMPARE(back.size(), 3);
    QVERIFY(tempExports().isEmpty());
}

void TestPacketLogWindow::openFailureKeepsTable()
{
    const QString bad = tmpPath("bad.hlog");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Seven bytes, with the size given because zeros are among them. That is too short for the
    // file header, so reading fails before any record.
    f.write("GLNH\x01\0\0", 7);
    f.close();

    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.onRecordsReady(polls(2));
    flush(w);
    chooseFile(bad);
    Seen seen;
    closeNextBox(&seen);
    w.onOpenClicked();
    QCOMPARE(seen.title, QStringLiteral("Open Network Log"));
    QCOMPARE(seen.text, QStringLiteral("File is too short to be a Holvane network log."));
    // The file is read before the table is cleared, so a failure leaves the two rows, the view and
    // the current path as they were.
    QCOMPARE(w.logModel()->recordCount(), 2);
    QVERIFY(!w.isViewingFile());
    QVERIFY(w.currentLogPath().isEmpty());
}

void TestPacketLogWindow::newClearsViewButKeepsLogging()
{
    PacketJournal journal;
    PacketLogWindow w(&journal);
    w.onStartClicked();
    const QByteArray poll("Art-Net\0\0\x20\0\x0e\0\0", 14);
    journal.logReceived(QHostAddress(QStringLiteral("127.0.0.1")), 6454, poll.constData(), int(poll.size()));
    QVERIFY(waitForRecords(w, 1));
    Seen seen;
    closeNextBox(&seen, QStringLiteral("Discard"));
    w.onNewClicked();
    // One question for the unsaved record, and none about the logging, which goes on.
    QCOMPARE(seen.count, 1);
    QCOMPARE(w.logModel()->recordCount(), 0);
    QVERIFY(journal.isRunning());
    QVERIFY(QFileInfo(journal.spoolPath()).size() >= PacketRecordSize); // the spool keeps its records
    journal.logReceived(QHostAddress(QStringLiteral("127.0.0.1")), 6454, poll.constData(), int(poll.size()));
    // The table started again from 0, so one row is enough to show that new records still arrive.
    QVERIFY(waitForRecords(w, 1));
    journal.setSaved(true);
    w.stopIfRunning();
}

void TestPacketLogWindow::saveWithoutSpoolTakesEveryModelRecord()
{
    // Without a journal the table's records are saved, whatever the filter.
    PacketLogWindow w(nullptr);
    w.onRecordsReady(polls(3));
    w.onRecordsReady({failedSend()});
    // Both batches are waiting at this point and come in with the same flush, four records in all.
    flush(w);
    auto* edit = w.findChild<QLineEdit*>("filterEdit");
    edit->setText(QStringLiteral("qor.outcome == failed"));
    w.onFilterEdited();
    QCOMPARE(w.logModel()->visibleCount(), 1);
    Seen seen;
    closeNextBox(&seen);
    QVERIFY(w.saveTo(tmpPath("all.hlog")));
    QList<PacketRecord> back;
    QVERIFY(readLogFile(tmpPath("all.hlog"), &back));
    // All four records, although only the failed send passes the filter.
    QCOMPARE(back.size(), 4);
    QCOMPARE(w.logModel()->visibleCount(), 1); // the filter is back
    QVERIFY(tempExports().isEmpty());
    QVERIFY(w.confirmDiscardUnsaved()); // no journal: nothing to guard
}

void TestPacketLogWindow::temporaryRecordFileIsNewAndOwnerOnly()
{
    const QList<PacketRecord> records = polls(3);
    QString error;
    const QString a = writeTemporaryRecordFile(records, &error);
    const QString b = writeTemporaryRecordFile(records, &error);
    QVERIFY2(!a.isEmpty() && !b.isEmpty(), qPrintable(error));
    // Same records, different names: a second export must not reuse or overwrite the file of the
    // first.
    QVERIFY(a != b);
    QCOMPARE(QFileInfo(a).absolutePath(), QDir::tempPath());
    QVERIFY(QFileInfo(a).fileName().contains(QRegularExpression(QStringLiteral("^holvane_export_[0-9a-f]{8}\\.raw$"))));
    // Raw records without a header, so the size is exactly three times that of one record.
    QCOMPARE(QFileInfo(a).size(), qint64(3 * PacketRecordSize));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Only the bits of group and others are compared; those of the owner do not matter here.
    QCOMPARE(QFileInfo(a).permissions() & others, QFileDevice::Permissions());
    QFile f(a);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is the memory of the list as it stands, record after record, so a change to the
    // layout of PacketRecord changes the file as well.
    QCOMPARE(f.readAll(), QByteArray(reinterpret_cast<const char*>(records.constData()), 3 * PacketRecordSize));
    f.close();
    QFile::remove(a);
    QFile::remove(b);

    // A temporary folder that cannot be written gives the file system's message.
    const QString locked = tmpPath("locked");
    QVERIFY(QDir().mkpath(locked));
    // Without write permission for the owner, no file can be created in the folder.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    qputenv("TMPDIR", locked.toLocal8Bit());
    error.clear();
    const QString c = writeTemporaryRecordFile(records, &error);
    // Both the variable and the permissions are put back before the checks, since a failing check
    // returns early. Later tests need the folder set in initTestCase(), and the locked one has to
    // be writable again for cleaning up.
    qputenv("TMPDIR", tmpPath("tmp").toLocal8Bit());
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) { // root writes anywhere
        QVERIFY(c.isEmpty());
        QVERIFY(!error.isEmpty());
    } else {
        QFile::remove(c);
    }
}

void TestPacketLogWindow::savedMessageCountsRecordsLeftOutOfPcapng_data()
{
    QTest::addColumn<QString>("file");
    // How many ARP records are mixed in with the three polls.
    QTest::addColumn<int>("arpRecords");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("note");
    // The number comes from the two ARP records in the rows that use this text.
    const QString twoLeftOut = QStringLiteral("2 ARP record(s) left out: this pcapng file holds IPv4 packets only. "
                                              "The .hlog, CSV and text formats keep them.");
    QTest::newRow("pcapng with ARP") << "arp.pcapng" << 2 << false << twoLeftOut;
    // The prefix stands in front of the number because the count is filled in after translation.
    QTest::newRow("pcapng with ARP, translated") << "arp-t.pcapng" << 2 << true << QString("T:" + twoLeftOut);
    QTest::newRow("pcapng without ARP") << "plain.pcapng" << 0 << false << QString();
    // The other formats keep ARP records, so the same input gives no note there.
    QTest::newRow("csv with ARP") << "arp.csv" << 2 << false << QString();
    QTest::newRow("hlog with ARP") << "arp.hlog" << 2 << false << QString();
}

void TestPacketLogWindow::savedMessageCountsRecordsLeftOutOfPcapng()
{
    QFETCH(QString, file);
    QFETCH(int, arpRecords);
    QFETCH(bool, translated);
    QFETCH(QString, note);
    // Starts as an ordinary poll and becomes an ARP record through its protocol; fromCapture marks
    // it as coming from the adapter, not from the node's own socket.
    PacketRecord arp = pollIn();
    arp.fromCapture = 1;
    arp.protocol = ProtocolArp;
    QList<PacketRecord> records = polls(3);
    for (int i = 0; i < arpRecords; ++i)
        records.insert(1, arp);
    PacketLogWindow w(nullptr);
    w.onRecordsReady(records);
    QVERIFY(waitForRecords(w, int(records.size())));

    PrefixTranslator prefix;
    // Installed after the rows are in, so it is in force for the texts of the message after
    // saving.
    if (translated)
        QVERIFY(QCoreApplication::installTranslator(&prefix));
    QString title;
    QString informative;
    // A handler of its own, because the note is in the informative text of the box. The texts are
    // copied before accept(), as the box belongs to saveTo().
    answerNext<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        informative = box->informativeText();
        box->accept();
    });
    const bool saved = w.saveTo(tmpPath(file));
    // Removed before the first check, so a failure does not carry the translator any further.
    QCoreApplication::removeTranslator(&prefix);
    QVERIFY(saved);
    QCOMPARE(title, translated ? QStringLiteral("T:Log Saved") : QStringLiteral("Log Saved"));
    if (note.isEmpty()) {
        // Without a note the text has to end with the table, so not even an empty paragraph may
        // follow.
        QVERIFY2(informative.endsWith(QStringLiteral("</table>")), qPrintable(informative));
    } else {
        // The exact paragraph, in the warning colour of the current theme. It must be the last
        // thing after the table.
        const QString paragraph = QStringLiteral("<p style='font-family:Consolas,monospace; font-size:9pt; "
                                                 "color:%1; margin:8px 0 0 0;'>%2</p>")
                                      .arg(QorStyle::current().warning.name(), note);
        QVERIFY2(informative.endsWith(QStringLiteral("</table>") + paragraph), qPrintable(informative));
    }
}

// Supplies main() with a QApplication and runs the slots. The .moc file after it is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPacketLogWindow)
#include "tst_packet_log_window.moc"
