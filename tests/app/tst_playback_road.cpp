// The main window's recorded playback road, offscreen, with a two-group patch
// and recordings written here by the recording writer: the summary line,
// frames drawn by device order and by Port-Address, the transport and the
// clock's three signals.

#include "app/mainwindow.h"

#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "panels/gps_playback_panel.h"
#include "panels/playback_panel.h"
#include "sources/playback_clock.h"
#include "sources/recording_writer.h"
#include "app_test_support.h"

#include "dialog_answers.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdlib>

namespace {

using AppTest::msgOf;

// Set up during static initialisation, ahead of the main function that QTEST_MAIN supplies, so it
// is in place before a window is built.
const QString testHome = AppTest::makeTestHome("zoz-playback-road");

// Two groups of two RGB LEDs; `universes` gives each group's universe (equal
// universes make two devices share one Port-Address).
QByteArray patchJson(int universeA, int universeB)
{
    return AppTest::patchJson(QStringLiteral("Play"),
                              {{QStringLiteral("G0"), universeA, 1}, {QStringLiteral("G1"), universeB, 2}});
}

// Red byte of universe u in frame f (never 0, so a drawn frame shows).
int redOf(int universe, int frame)
{
    // Frame steps of 2 keep universes 0 and 1 apart in every frame: universe 0 gives even values,
    // universe 1 odd ones. Frame 5 of universe 1 is 10 + 10 + 1 = 21. The value must fit one byte,
    // which for universe 1 holds up to frame 122; the longest recording here, 110 frames, peaks at
    // 229.
    return 10 + 2 * frame + universe;
}

// Answers the next input dialog with a value, or cancels it (-1).
void answerNextInputDialog(int value, QString* label)
{
    // Must be called before the action that opens the dialog, since that call does not return
    // until the dialog is closed. The label is written through the pointer when the dialog
    // appears, so the string has to outlive it.
    DialogAnswers::answerNext<QInputDialog>(
        [value](QInputDialog* dialog) {
            // Any negative value cancels, so this helper cannot be used to enter a negative frame.
            if (value < 0) {
                dialog->reject();
                return;
            }
            dialog->setIntValue(value);
            dialog->accept();
        },
        [label](QInputDialog* dialog) { *label = dialog->labelText(); });
}

} // namespace

// initTestCase() writes two patches that the tests share, while each test writes its own
// recordings. A test loads both through the window's slots, drives the transport by calling slots
// directly, and reads the drawn frame back through reds(), whose values redOf() predicts from
// universe and frame.
class TestPlaybackRoad : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Groups on universes 0 and 1, so the default recordings follow its device order record by
    // record.
    QString patchPath;
    // Both groups on universe 0, so two devices read the same bytes.
    QString sharedPatchPath;

    // `frames` frames of one record per universe in `universes`, in order.
    QString writeRecording(const QString& name, int frames, const QList<quint16>& universes = {0, 1})
    {
        const QString path = dir.filePath(name);
        // The data rows of a test reuse the name, and each has to start without the earlier file.
        QFile::remove(path);
        RecordingWriter writer;
        // The writer is told the number of records per frame, and the loops below keep to it by
        // writing one record for each listed universe in each frame.
        if (!writer.open(path, 40, int(universes.size())))
            return QString();
        writer.setFormat(RecordKind::ArtDmx, QString());
        for (int f = 0; f < frames; ++f)
            for (quint16 u : universes) {
                // Six bytes serve two RGB LEDs, with red at offsets 0 and 3. Green and blue stay
                // 0, and both LEDs of a group show the same red.
                QByteArray data(6, '\0');
                data[0] = char(redOf(u, f));
                data[3] = char(redOf(u, f));
                writer.writeRecord(u, data);
            }
        writer.close();
        return path;
    }

    static std::unique_ptr<MainWindow> shownWindow()
    {
        auto w = std::make_unique<MainWindow>();
        w->resize(1200, 800);
        w->show();
        // Each test starts from the Standard tab at 40 fps, whatever the
        // test before it left in the settings.
        w->playbackTabs->setCurrentIndex(0);
        w->playbackPanel->setFps(40);
        return w;
    }

    // Follows the canvas's colour list, which for these patches is two values for the first group
    // and then two for the second. Without a drawable patch the list is empty.
    static QList<int> reds(const MainWindow& w)
    {
        QList<int> out;
        for (QRgb c : w.monitor2D->canvas()->colorList())
            out.append(qRed(c));
        return out;
    }

private Q_SLOTS:
    // Universes 0 and 1 go into the first patch, 0 and 0 into the second. Both files are closed
    // when the function returns, so they are complete before the first test loads one.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        patchPath = dir.filePath(QStringLiteral("play.hpatch"));
        sharedPatchPath = dir.filePath(QStringLiteral("shared.hpatch"));
        QFile a(patchPath);
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write(patchJson(0, 1));
        QFile b(sharedPatchPath);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write(patchJson(0, 0));
    }

    void summaryLine_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<bool>("noPixels");
        QTest::addColumn<QString>("text");

        const QString note = QStringLiteral(
            "  |  No patch loaded - the monitor stays dark; the DMX tab shows every recorded universe.");
        // 400 frames / 40 fps = 10.000 s. The casts to qint64 are needed because QTest checks the
        // type of each value against its column, and a plain int would not match.
        QTest::newRow("plain") << qint64(400) << 40 << QStringList() << false
                               << QStringLiteral("rec.hvx · Art-Net · 400 frames · 10.000 s at 40 fps");
        // The duration is reckoned with a rate of 1, so 3 frames make 3.000 s instead of a
        // division by zero, while the text still shows the rate as given.
        QTest::newRow("rate 0 counts as 1") << qint64(3) << 0 << QStringList() << false
                                            << QStringLiteral("rec.hvx · Art-Net · 3 frames · 3.000 s at 0 fps");
        // Warnings take the place of the duration and the rate, joined by the same bar that sets
        // off the note about the missing patch.
        QTest::newRow("warnings") << qint64(7) << 30 << QStringList{"first", "second"} << false
                                  << QStringLiteral("rec.hvx · Art-Net · 7 frames · first  |  second");
        // 1 / 3 is cut to three decimals, 0.333. The note is added after the duration here and
        // after the warnings in the next row, so it drives out neither.
        QTest::newRow("no pixels") << qint64(1) << 3 << QStringList() << true
                                   << QStringLiteral("rec.hvx · Art-Net · 1 frames · 0.333 s at 3 fps") + note;
        QTest::newRow("warnings and no pixels") << qint64(2) << 40 << QStringList{"odd"} << true
                                                << QStringLiteral("rec.hvx · Art-Net · 2 frames · odd") + note;
    }

    void summaryLine()
    {
        QFETCH(qint64, frames);
        QFETCH(int, fps);
        QFETCH(QStringList, warnings);
        QFETCH(bool, noPixels);
        QFETCH(QString, text);
        QList<Message> messages;
        for (const QString& w : warnings)
            messages.append(Message::fromLiteral(w));
        // Called on the class and not on an object, so the wording is checked without building a
        // window.
        QCOMPARE(MainWindow::recordingSummaryText(QStringLiteral("rec.hvx"), QStringLiteral("Art-Net"), frames, fps,
                                                  messages, noPixels),
                 text);
    }

    // Checks frame 0 right after loading, then a seek inside the recording and one beyond each
    // end.
    void loadDrawsFrameZeroAndSeeksDrawTheirFrame()
    {
        const QString rec = writeRecording(QStringLiteral("show.hvx"), 20);
        auto w = shownWindow();
        w->onUploadRequested(patchPath);
        w->playbackPanel->setFps(40);
        w->onRecordingLoadRequested(rec);

        QCOMPARE(w->recording.frameCount, qint64(20));
        QVERIFY(w->recording.matchesPatch);
        QCOMPARE(w->playbackPanel->status->text(), QStringLiteral("show.hvx · Art-Net · 20 frames · 0.500 s at 40 fps"));
        QCOMPARE(msgOf(w->playbackPanel->status), QStringLiteral("info"));
        // Frame 0 gives 10, 10 for the group on universe 0 and 11, 11 for the one on universe 1,
        // so swapped devices would show.
        QCOMPARE(reds(*w), (QList<int>{redOf(0, 0), redOf(0, 0), redOf(1, 0), redOf(1, 0)}));
        QCOMPARE(w->currentFrame, qint64(0));

        // The summary keeps the rate of the moment of loading.
        w->playbackPanel->setFps(25);
        QCOMPARE(w->playbackPanel->status->text(), QStringLiteral("show.hvx · Art-Net · 20 frames · 0.500 s at 40 fps"));

        // Chosen before the seek, so that the bytes read from the colour model below belong to the
        // frame drawn by it.
        w->inspectorUniverse = 1;
        w->onSeek(5);
        QCOMPARE(w->currentFrame, qint64(5));
        QCOMPARE(reds(*w), (QList<int>{redOf(0, 5), redOf(0, 5), redOf(1, 5), redOf(1, 5)}));
        // char may be signed, so both sides are cast to quint8 before they are compared.
        QCOMPARE(quint8(w->colorModel.universeData(1).at(0)), quint8(redOf(1, 5)));

        // Seeks are clamped, not refused: 1000 lands on 19, the last of 20 frames, and -3 on 0.
        w->onSeek(1000);
        QCOMPARE(w->currentFrame, qint64(19));
        w->onSeek(-3);
        QCOMPARE(w->currentFrame, qint64(0));
    }

    // Two devices on one Port-Address, and frames whose second record is for
    // a universe the patch does not have: the records do not follow the device
    // order, so both devices take the bytes of their Port-Address.
    void recordNotFollowingThePatchFeedsItsPortAddress()
    {
        const QString rec = writeRecording(QStringLiteral("one.hvx"), 4, {0, 5});
        auto w = shownWindow();
        w->onUploadRequested(sharedPatchPath);
        w->onRecordingLoadRequested(rec);
        // The flag chooses between feeding devices in record order and by Port-Address. In frame 2
        // universe 0 carries 14 and universe 5 carries 19, so a second device fed in record order
        // would show 19 instead of 14.
        QVERIFY(!w->recording.matchesPatch);
        w->onSeek(2);
        QCOMPARE(reds(*w), (QList<int>{redOf(0, 2), redOf(0, 2), redOf(0, 2), redOf(0, 2)}));
    }

    // With no patch there are no pixels to draw, yet a seek still has to hand over the bytes of
    // the inspected universe, here 10 + 2 * 3 + 1 = 17 for universe 1 in frame 3.
    void withoutAPatchOnlyTheInspectedUniverseIsKept()
    {
        const QString rec = writeRecording(QStringLiteral("bare.hvx"), 6);
        auto w = shownWindow();
        w->onRecordingLoadRequested(rec);
        QCOMPARE(w->sideTabs->currentIndex(), 2);
        QVERIFY(w->playbackPanel->status->text().endsWith(
            QStringLiteral("No patch loaded - the monitor stays dark; the DMX tab shows every recorded universe.")));
        QCOMPARE(msgOf(w->playbackPanel->status), QStringLiteral("warning"));

        w->inspectorUniverse = 1;
        w->onSeek(3);
        QCOMPARE(quint8(w->colorModel.universeData(1).at(0)), quint8(redOf(1, 3)));
        // Universe 0 was the inspected one when frame 0 was drawn, and only then.
        const QByteArray first = w->colorModel.universeData(0);
        // The old bytes of universe 0 may be gone or still be those of frame 0, both are accepted.
        // What must not appear is 16, its value in frame 3, because it was not inspected during
        // that seek.
        QVERIFY(first.isEmpty() || quint8(first.at(0)) == quint8(redOf(0, 0)));
        QVERIFY(w->monitor2D->canvas()->colorList().isEmpty());
    }

    void failedLoadDropsTheOldRecordingAndEmptyPathKeepsIt()
    {
        const QString rec = writeRecording(QStringLiteral("keep.hvx"), 5);
        auto w = shownWindow();
        w->onUploadRequested(patchPath);
        w->onRecordingLoadRequested(rec);
        QCOMPARE(w->recording.frameCount, qint64(5));

        // An empty path is turned down before the current recording is touched, so its 5 frames
        // remain and only the panel's status changes.
        w->onRecordingLoadRequested(QString());
        QCOMPARE(w->playbackPanel->status->text(), QStringLiteral("Enter a .hvx path or pick one with the ... button."));
        QCOMPARE(msgOf(w->playbackPanel->status), QStringLiteral("error"));
        QCOMPARE(w->recording.frameCount, qint64(5));

        w->onSeek(3);
        // Frame 3 is on show now, so the comparison after the failed load can tell kept colours
        // from a cleared monitor or a redrawn frame 0.
        const QList<int> before = reds(*w);
        // A path that cannot be loaded does drop the old recording, but nothing is redrawn: the
        // monitor keeps its last colours and the window its frame number.
        w->onRecordingLoadRequested(dir.filePath(QStringLiteral("missing.hvx")));
        QCOMPARE(w->recording.frameCount, qint64(0));
        QVERIFY(w->recording.path.isEmpty());
        QCOMPARE(msgOf(w->playbackPanel->status), QStringLiteral("error"));
        QVERIFY(!w->playbackPanel->status->text().isEmpty());
        QCOMPARE(reds(*w), before);
        QCOMPARE(w->currentFrame, qint64(3));
    }

    void transportWithoutASourceIsRefused()
    {
        auto w = shownWindow();
        w->onPlayPause();
        QCOMPARE(w->playbackPanel->status->text(), QStringLiteral("There is no recording to play. Load a .hvx file first."));
        QCOMPARE(msgOf(w->playbackPanel->status), QStringLiteral("error"));
        QCOMPARE(w->currentStatusText(), QStringLiteral("Nothing to play - no recording is loaded."));
        QCOMPARE(w->statusTimeoutMs, 5000);
        QVERIFY(w->clock->running.load() == 0);

        // A marker text that shows whether the seek touches the status bar. With no source,
        // onSeek() must change neither the text nor the frame, while play reports an error.
        w->showStatus([] { return QStringLiteral("x"); }, 0);
        w->onSeek(4);
        QCOMPARE(w->currentFrame, qint64(0));
        QCOMPARE(w->currentStatusText(), QStringLiteral("x"));
    }

    void playStartsAtTheCurrentFrameOrFromTheStart_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("start");
        // Playing starts at the current frame unless that is the last one. From frame 19 of 20
        // nothing would be left to play, so the run begins at 0.
        QTest::newRow("frame 5 of 20") << qint64(5) << qint64(5);
        QTest::newRow("last frame") << qint64(19) << qint64(0);
    }

    void playStartsAtTheCurrentFrameOrFromTheStart()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, start);
        const QString rec = writeRecording(QStringLiteral("play.hvx"), 20);
        auto w = shownWindow();
        w->onUploadRequested(patchPath);
        w->onRecordingLoadRequested(rec);
        w->onSeek(from);

        // Attached before playback starts, so the first tick cannot slip by unseen.
        QSignalSpy ticks(w->clock, &PlaybackClock::tick);
        w->onPlayPause();
        QVERIFY(w->clock->running.load() != 0);
        QVERIFY(w->playbackPanel->playing);
        QCOMPARE(w->currentStatusText(), QStringLiteral("Playing."));
        // Waits with the event loop running and stops as soon as one tick is in. More may follow
        // at once, so only the first entry and its first argument, the frame number, are compared.
        QTRY_VERIFY(ticks.count() > 0);
        QCOMPARE(ticks.first().first().toLongLong(), start);

        // The same slot pauses a running clock, and the panel's playing flag has to follow in both
        // directions.
        w->onPlayPause();
        QVERIFY(w->clock->running.load() == 0);
        QVERIFY(!w->playbackPanel->playing);
        QCOMPARE(w->currentStatusText(), QStringLiteral("Playback paused."));
    }

    void aRunWithoutLoopEndsAndSaysSo()
    {
        const QString rec = writeRecording(QStringLiteral("short.hvx"), 3);
        auto w = shownWindow();
        w->onUploadRequested(patchPath);
        w->onRecordingLoadRequested(rec);
        // At 50 fps 3 frames last about 60 ms, so the 5 seconds allowed below are only a margin
        // for slow machines. Looping has to be off, or the end would not be reached.
        w->playbackPanel->setFps(50);
        w->playbackPanel->setLoop(false);
        w->onPlayPause();
        QTRY_COMPARE_WITH_TIMEOUT(w->currentStatusText(), QStringLiteral("Reached the end of the recording."), 5000);
        QVERIFY(!w->playbackPanel->playing);
        // The first tick of a run is never dropped.
        QVERIFY(w->renderMsAvg >= 0.0);
    }

    void rewindStepAndGoToFrame()
    {
        const QString rec = writeRecording(QStringLiteral("walk.hvx"), 12);
        auto w = shownWindow();
        w->onUploadRequested(patchPath);
        w->onRecordingLoadRequested(rec);
        w->onSeek(5);

        w->onPlayPause();
        // Stepping during playback stops the clock first and then moves by one. The test itself
        // runs no event loop after the start, so the step counts from frame 5 and ends at 6.
        w->nextFrameAction();
        QVERIFY(w->clock->running.load() == 0);
        QVERIFY(!w->playbackPanel->playing);
        QCOMPARE(w->currentFrame, qint64(6));
        // The window and the panel hold separate frame numbers, so both are checked after a move.
        QCOMPARE(w->playbackPanel->currentFrame, qint64(6));
        w->previousFrameAction();
        w->previousFrameAction();
        QCOMPARE(w->currentFrame, qint64(4));

        QString label;
        answerNextInputDialog(9, &label);
        w->goToFrame();
        // The range shown is the valid one, 0 to frame count - 1, thus 11 for 12 frames.
        QCOMPARE(label, QStringLiteral("Frame (0 - 11):"));
        QCOMPARE(w->currentFrame, qint64(9));
        QCOMPARE(w->playbackPanel->currentFrame, qint64(9));
        QCOMPARE(reds(*w).first(), redOf(0, 9));

        // A cancelled dialog must leave the frame at 9 and not fall back to 0.
        answerNextInputDialog(-1, &label);
        w->goToFrame();
        QCOMPARE(w->currentFrame, qint64(9));

        w->rewindAction();
        QCOMPARE(w->currentFrame, qint64(0));
        QCOMPARE(w->playbackPanel->currentFrame, qint64(0));
        QCOMPARE(reds(*w).first(), redOf(0, 0));
        QCOMPARE(w->currentStatusText(), QStringLiteral("Rewound to the first frame."));
    }

    // Both panels report rate changes to the same slot. The slot has to ignore a rate that does
    // not come from the panel on show, or a hidden tab would alter the clock.
    void rateChangesFollowOnlyThePanelOnShow()
    {
        auto w = shownWindow();
        w->playbackPanel->setFps(40);
        w->gpsPanel->setFps(30);
        w->showStatus([] { return QStringLiteral("untouched"); }, 0);

        w->onFpsChanged(30); // the GPS panel's rate while the Standard tab shows
        // The rate is held as a floating-point number, so it is compared through the clock's own
        // helper instead of an exact test.
        QVERIFY(PlaybackClock::sameFps(w->clock->fps, 40.0));
        w->playbackPanel->setFps(55);
        // Now the rate is that of the visible panel and reaches the clock. With no recording there
        // is no length to tell, so the status bar keeps its marker text.
        w->onFpsChanged(55);
        QVERIFY(PlaybackClock::sameFps(w->clock->fps, 55.0));
        QCOMPARE(w->currentStatusText(), QStringLiteral("untouched"));

        const QString rec = writeRecording(QStringLiteral("rate.hvx"), 110);
        w->onRecordingLoadRequested(rec);
        w->playbackPanel->setFps(44);
        w->onFpsChanged(44);
        // With a recording the new length is reported: 110 / 44 = 2.500 s. No patch is needed for
        // that.
        QCOMPARE(w->currentStatusText(), QStringLiteral("110 frames at 44 fps = 2.500 s"));
    }

    void slowMachineWarnsWithAtLeastOneFps()
    {
        auto w = shownWindow();
        w->playbackPanel->setFps(60);
        // The measured rate is raised to at least 1, so 0.4 does not read as 0 fps. The 60 in the
        // text is the rate set in the panel, which the warning leaves alone.
        w->onPerformanceWarning(0.4);
        QCOMPARE(w->playbackPanel->status->text(),
                 QStringLiteral("This machine is not sustaining 60 fps (about 1 fps measured). Playback continues and "
                                "drops frames to stay in real time; lower the fps yourself if you want every frame "
                                "shown."));
        QCOMPARE(msgOf(w->playbackPanel->status), QStringLiteral("warning"));
        QCOMPARE(w->currentStatusText(), QStringLiteral("Sustaining about 1 fps."));
        QCOMPARE(w->statusTimeoutMs, 8000);
        // The fraction is cut off, not rounded: 37.9 is told as 37, so the message does not
        // promise more than was measured.
        w->onPerformanceWarning(37.9);
        QCOMPARE(w->currentStatusText(), QStringLiteral("Sustaining about 37 fps."));
    }

    // A tick is acknowledged in every case; one queued for a longer source
    // than the current one draws nothing.
    void ticksAreDrawnInRangeAndAlwaysAcknowledged()
    {
        const QString rec = writeRecording(QStringLiteral("ticks.hvx"), 8);
        auto w = shownWindow();
        w->onUploadRequested(patchPath);
        w->onRecordingLoadRequested(rec);

        // Stands in for the mark of a tick under way, since the clock is not running here.
        // onTick() has to put it back to 0 whether or not it draws.
        w->clock->tickInFlight.store(1);
        w->onTick(4);
        QCOMPARE(w->clock->tickInFlight.load(), 0);
        QCOMPARE(w->currentFrame, qint64(4));
        QCOMPARE(w->playbackPanel->currentFrame, qint64(4));
        QCOMPARE(reds(*w).first(), redOf(0, 4));
        const double first = w->renderMsAvg;
        QVERIFY(first >= 0.0);
        w->onTick(5);
        QVERIFY(w->renderMsAvg >= 0.0);

        w->clock->tickInFlight.store(1);
        // The recording ends at frame 7, so 50 is out of range. Unlike a seek, a tick is not
        // clamped: the window stays on frame 5 with red at 20, and only the mark is cleared.
        w->onTick(50);
        QCOMPARE(w->clock->tickInFlight.load(), 0);
        QCOMPARE(w->currentFrame, qint64(5));
        QCOMPARE(reds(*w).first(), redOf(0, 5));
    }

    // On the GPS tab the recording is loaded but not shown: the monitors and
    // the clock are left alone.
    void loadingWhileTheRecordingIsNotShownTouchesNoMonitor()
    {
        const QString first = writeRecording(QStringLiteral("a.hvx"), 10);
        const QString second = writeRecording(QStringLiteral("b.hvx"), 10);
        auto w = shownWindow();
        w->onUploadRequested(patchPath);
        w->onRecordingLoadRequested(first);
        w->onSeek(6);
        // Tab 1 hides the recording, though frame 6 of the first file stays on the monitors, with
        // reds 22 and 23.
        w->playbackTabs->setCurrentIndex(1);
        const QList<int> before = reds(*w);
        // Set to a value that is neither the drawn frame nor 0, so the reset made by the load can
        // be seen apart from the monitor, which is not redrawn.
        w->currentFrame = 3;

        w->onRecordingLoadRequested(second);
        QCOMPARE(w->recording.path, second);
        QCOMPARE(w->currentFrame, qint64(0));
        // Frame 0 of the second file would bring reds of 10 and 11, so unchanged values show that
        // nothing was drawn. The panel's summary is renewed all the same: 10 / 40 = 0.250 s.
        QCOMPARE(reds(*w), before);
        QCOMPARE(w->playbackPanel->status->text(), QStringLiteral("b.hvx · Art-Net · 10 frames · 0.250 s at 40 fps"));
    }
};

// Supplies the main function with its application object. The moc output has to be included here,
// as the Q_OBJECT class lives in this source file.
QTEST_MAIN(TestPlaybackRoad)
#include "tst_playback_road.moc"
