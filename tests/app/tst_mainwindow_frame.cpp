// The main window's frame, offscreen: the state right after construction,
// the status bar's messages across language changes, and the close refusal
// while the network log holds an unsaved log.

#include "app/mainwindow.h"

#include "monitor/led_3d_view.h"
#include "netlog/packet_journal.h"
#include "netlog/packet_log_window.h"
#include "panels/about_window.h"
#include "panels/broadcast_panel.h"
#include "panels/gps_playback_panel.h"
#include "panels/group_filter_panel.h"
#include "panels/playback_panel.h"
#include "sources/playback_clock.h"
#include "app_test_support.h"

#include "dialog_answers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHostAddress>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstdlib>

namespace {

using DialogAnswers::pressNextBoxButton;

// Built during static initialisation, so makeTestHome has run before main creates the application
// and before a MainWindow can look for its settings.
const QString testHome = AppTest::makeTestHome("zoz-frame");

// sendEvent delivers at once and does not take ownership, so the event can live on the stack and
// the window has dealt with it when this returns. No translator is installed, so the texts stay in
// the source language and just the act of rendering again is tested.
void sendLanguageChange(QWidget* w)
{
    QEvent event(QEvent::LanguageChange);
    QCoreApplication::sendEvent(w, &event);
}

} // namespace

class TestMainWindowFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The window is not shown here, so these checks cover what the constructor alone sets up,
    // before show, layout or paint events.
    void constructionLeavesTheDocumentedState()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Holvane ORBA"));
        QCOMPARE(w.size(), QSize(1420, 880));
        QVERIFY(w.clock);
        QVERIFY(w.journal);
        // The window is the QObject parent of both, so they are deleted with it;
        // destructionLeavesNoThreadRunning depends on that.
        QCOMPARE(w.clock->parent(), &w);
        QCOMPARE(w.journal->parent(), &w);
        // These three pointers are still null after construction. Code that uses them has to allow
        // for that, as the about window is made at its first request.
        QVERIFY(!w.node);
        QVERIFY(!w.networkLogWindow);
        QVERIFY(!w.about);

        QVERIFY(w.recordedRadio->isChecked());
        QVERIFY(!w.liveRadio->isChecked());
        QCOMPARE(w.sourceStack->currentWidget(), w.playbackTabs);
        QCOMPARE(w.sourceStack->widget(1), w.broadcastPanel);
        // isHidden reads the widget's own flag. isVisible would be false for both tool rows here,
        // because their window has not been shown.
        QVERIFY(w.tools3D->isHidden());
        QVERIFY(!w.tools2D->isHidden());
        QVERIFY(w.axesCheck->isChecked());
        QVERIFY(!w.fastDrawCheck->isChecked());
        QVERIFY(!w.autoOrbitCheck->isChecked());
        QVERIFY(!w.whiteCheck->isChecked());
        QVERIFY(!w.isGpsTab());

        QVERIFY(!w.patchLoaded);
        QVERIFY(!w.fitButton->isEnabled());
        QVERIFY(!w.snapshotButton->isEnabled());
        QVERIFY(!w.groupFilterPanel->isEnabled());
        QCOMPARE(w.gpsPanel->status->text(), QStringLiteral("Load a patch first - the group list comes from it."));

        QCOMPARE(w.monitorTabs->count(), 2);
        QCOMPARE(w.monitorTabs->tabText(0), QStringLiteral("2D"));
        QCOMPARE(w.monitorTabs->tabText(1), QStringLiteral("3D"));
        QCOMPARE(w.sideTabs->tabText(0), QStringLiteral("Groups"));
        QCOMPARE(w.sideTabs->tabText(1), QStringLiteral("Patch"));
        QCOMPARE(w.sideTabs->tabText(2), QStringLiteral("DMX"));
        QCOMPARE(w.playbackTabs->tabText(0), QStringLiteral("Standard Art-Net"));
        QCOMPARE(w.playbackTabs->tabText(1), QStringLiteral("GPS Quima"));
        QCOMPARE(w.sourceBox->title(), QStringLiteral("Source"));

        // The count comes first because a failed QCOMPARE returns from the test, which keeps at(i)
        // in the loop below within range.
        QCOMPARE(w.cameraButtons.size(), 6);
        const QStringList captions{"Front", "Back", "Left", "Right", "Top", "Bottom"};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(w.cameraButtons.at(i).button->text(), captions.at(i));

        QCOMPARE(w.currentStatusText(),
                 QStringLiteral("Ready. Load a patch (.hpatch, MADRIX .mpz or ELM .elm) to begin."));
        // A time-out of 0 means the message stays until another one replaces it.
        QCOMPARE(w.statusTimeoutMs, 0);

        // -1 stands for "none" in these two, since 0 is a valid pixel index and a valid universe.
        QCOMPARE(w.hoveredCell, -1);
        QCOMPARE(w.inspectorUniverse, -1);
        QCOMPARE(w.currentFrame, qint64(0));
        // A negative average cannot come from a measurement, so it is distinct from a very fast
        // render.
        QCOMPARE(w.renderMsAvg, -1.0);
        QVERIFY(!w.liveDirty);
        // 20 ms allows at most 50 ticks a second and 500 ms gives two. Both intervals are set up
        // front, but neither timer runs while there is nothing to draw or count.
        QCOMPARE(w.repaintTimer->interval(), 20);
        QCOMPARE(w.statsTimer->interval(), 500);
        QVERIFY(!w.repaintTimer->isActive());
        QVERIFY(!w.statsTimer->isActive());
        QVERIFY(!w.recordingWriter.isOpen());
        QCOMPARE(w.recording.frameCount, qint64(0));
        QVERIFY(!w.gpsSet.loaded);
    }

    // The first call creates the window and later calls return the same pointer. It is created
    // hidden, so asking for it does not show it.
    void aboutWindowIsMadeOnceAsAChild()
    {
        MainWindow w;
        AboutWindow* first = w.aboutWindow();
        QVERIFY(first);
        QCOMPARE(first->parent(), &w);
        QCOMPARE(w.aboutWindow(), first);
        QVERIFY(!first->isVisible());
    }

    void monitorCaptionsStayInEveryLanguage()
    {
        MainWindow w;
        sendLanguageChange(&w);
        QCOMPARE(w.monitorTabs->tabText(0), QStringLiteral("2D"));
        QCOMPARE(w.monitorTabs->tabText(1), QStringLiteral("3D"));
    }

    // A timed message re-rendered by a language change keeps its original end.
    void languageChangeKeepsTheRemainingTimeOut()
    {
        // The times run as follows: shown at 0 ms with 1000 ms to live, rendered again at about
        // 500 ms, and read at about 1300 ms, when the original end has passed.
        MainWindow w;
        w.show();
        int renders = 0;
        // The provider counts its own calls, so the number in the text shows how often the status
        // bar has asked for it.
        w.showStatus([&renders] { return QStringLiteral("message %1").arg(++renders); }, 1000);
        QCOMPARE(w.currentStatusText(), QStringLiteral("message 1"));

        QTest::qWait(500);
        sendLanguageChange(&w);
        QCOMPARE(w.currentStatusText(), QStringLiteral("message 2"));
        // The stored time-out stays the original 1000, not the 500 or so that are left.
        QCOMPARE(w.statusTimeoutMs, 1000);

        // Restarting the full second would keep it until about 1500 ms.
        QTest::qWait(800);
        QCOMPARE(w.currentStatusText(), QString());

        // Expired: a later change shows nothing again.
        sendLanguageChange(&w);
        QCOMPARE(w.currentStatusText(), QString());
        // Still 2: the provider of an expired message is not called again.
        QCOMPARE(renders, 2);
    }

    void messageWithoutTimeOutIsRenderedAgainAndStays()
    {
        MainWindow w;
        w.show();
        int renders = 0;
        // One render on showing plus one for each of the two language changes gives "steady 3".
        w.showStatus([&renders] { return QStringLiteral("steady %1").arg(++renders); }, 0);
        sendLanguageChange(&w);
        sendLanguageChange(&w);
        QCOMPARE(w.currentStatusText(), QStringLiteral("steady 3"));
        QTest::qWait(50);
        QCOMPARE(w.currentStatusText(), QStringLiteral("steady 3"));
    }

    void textWrittenDirectlyIsLeftAlone()
    {
        MainWindow w;
        int renders = 0;
        w.showStatus([&renders] { return QStringLiteral("provided %1").arg(++renders); }, 0);
        // This goes past showStatus, so the earlier provider no longer matches what is on screen.
        // A language change must then leave the text alone, and renders stays at 1.
        w.statusBar()->showMessage(QStringLiteral("written directly"));
        sendLanguageChange(&w);
        QCOMPARE(w.currentStatusText(), QStringLiteral("written directly"));
        QCOMPARE(renders, 1);
    }

    void emptyProviderShowsAnEmptyText()
    {
        MainWindow w;
        // A default-made TextProvider has nothing to call, so showing it and rendering it again
        // must both end in an empty text.
        w.showStatus(TextProvider(), 0);
        QCOMPARE(w.currentStatusText(), QString());
        sendLanguageChange(&w);
        QCOMPARE(w.currentStatusText(), QString());
    }

    void closeIsRefusedWhileTheNetworkLogIsUnsaved()
    {
        MainWindow w;
        w.show();
        // Set by hand instead of through the menu. The window becomes its parent, so it is deleted
        // together with w.
        w.networkLogWindow = new PacketLog::PacketLogWindow(w.journal, &w);
        QVERIFY(w.journal->start());
        // The length is given because the data holds zero bytes; without it the array would end
        // after the 7 letters of "Art-Net".
        const QByteArray datagram("Art-Net\0\0\x20\0\x0e\0\0", 14);
        w.journal->logReceived(QHostAddress::LocalHost, 6454, datagram.constData(), int(datagram.size()));
        // The record is taken over by the journal's drain thread, so the test has to wait for it
        // to appear.
        QTRY_VERIFY(w.journal->hasRecords());

        // The answer is arranged before close(), because the message box blocks inside that call.
        // Rejecting it must keep the window open and the log both present and unsaved.
        pressNextBoxButton(QMessageBox::RejectRole);
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QVERIFY(w.journal->hasRecords());
        QVERIFY(!w.journal->isSaved());

        // The destructive button gives up the unsaved log, and the same close() now goes through.
        pressNextBoxButton(QMessageBox::DestructiveRole);
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
    }

    // No answer is arranged here, so a box that opened by mistake would hold the test inside
    // close().
    void closeWithoutNetworkLogIsNeverAsked()
    {
        MainWindow w;
        w.show();
        QVERIFY(w.close());
    }

    // The clock's thread and the journal's drain thread end with the window.
    void destructionLeavesNoThreadRunning()
    {
        QPointer<PlaybackClock> clock;
        // Atomic because the lambda is connected without a context object and so runs in the
        // thread that emits finished, not in the test's thread.
        std::atomic<bool> ended{false};
        {
            // The inner scope ends the window's life while the clock thread and the journal are
            // still at work.
            MainWindow w;
            clock = w.clock;
            connect(w.clock, &QThread::finished, [&ended] { ended = true; });
            QVERIFY(w.journal->start());
            w.clock->startPlayback(200.0, 1000, 0, true);
            // Waiting for the thread to run makes sure the destructor meets a live thread and not
            // one that has yet to start.
            QTRY_VERIFY(w.clock->isRunning());
        }
        // Both values are read straight after the scope without waiting, so the destructor itself
        // must have ended the thread and deleted the clock. QPointer turns null when its object is
        // destroyed.
        QVERIFY(clock.isNull());
        QVERIFY(ended);
    }
};

// Supplies main with a QApplication. The .moc include that follows is needed because a class with
// Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestMainWindowFrame)
#include "tst_mainwindow_frame.moc"
