/*
 * Tests the playback panel as a passive set of controls: user actions go out as signals, and
 * playback state comes back in through setters such as setLoaded(), setCurrentFrame(),
 * setPlaying() and setStats(). The tests put a QSignalSpy on the signals and read the widgets
 * directly, checking above all which changes stay silent and which emit. Slider tests need a shown
 * window, because the handle position depends on the real layout. File dialogs are answered by
 * helpers that must be set up before the dialog opens.
 */
#include "panels/playback_panel.h"
#include "panel_test_support.h"

#include "dialog_answers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <functional>

namespace {

using DialogAnswers::cancelFileDialog;
using DialogAnswers::chooseFile;
using PanelTest::MarkingTranslator;
using PanelTest::switchLanguage;





// Asks the style where it draws the handle, because a press beside it would not start a drag. The
// option is filled by hand since QSlider::initStyleOption() is protected. The result is in slider
// coordinates, ready for QTest::mousePress(), and is valid only once the slider has its final
// size.
QPoint handleCentre(QSlider* slider)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    // Holds for a horizontal slider running left to right, with the minimum at the left.
    opt.upsideDown = false;
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider)
        .center();
}

// An unset property reads as an empty string, which statisticsLine() uses to check that a label
// carries either msg or role.
QString msgOf(QWidget* w)
{
    return w->property("msg").toString();
}

QString roleOf(QWidget* w)
{
    return w->property("role").toString();
}

// Stands between the parts of the statistics line and is not translated: the language test finds
// it outside the brackets.
const QString dot = QStringLiteral(" \u00B7 ");

} // namespace

class TestPlaybackPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructionShowsIdleTransport()
    {
        PlaybackPanel panel;
        QCOMPARE(panel.pathEdit->placeholderText(), QStringLiteral("Path to a .hvx recording"));
        QVERIFY(panel.pathEdit->isClearButtonEnabled());
        QCOMPARE(panel.browseButton->text(), QStringLiteral("..."));
        QCOMPARE(panel.browseButton->toolTip(), QStringLiteral("Browse for a .hvx recording"));
        QCOMPARE(panel.loadButton->text(), QStringLiteral("Load"));
        QCOMPARE(panel.loadButton->minimumWidth(), 72);
        QVERIFY(panel.loadButton->toolTip().isEmpty());
        QVERIFY(panel.playPauseButton->toolTip().isEmpty());
        QCOMPARE(panel.status->text(), QStringLiteral("No recording loaded."));
        QCOMPARE(msgOf(panel.status), QStringLiteral("info"));
        QCOMPARE(panel.playPauseButton->text(), QStringLiteral("Play"));
        QCOMPARE(panel.rewindButton->text(), QStringLiteral("Rewind"));
        QCOMPARE(panel.rewindButton->toolTip(), QStringLiteral("Stop and return to the first frame"));
        QCOMPARE(panel.fpsSpin->value(), 40);
        QCOMPARE(panel.fpsSpin->minimum(), 1);
        QCOMPARE(panel.fpsSpin->maximum(), 240);
        QCOMPARE(panel.fpsSpin->suffix(), QStringLiteral(" fps"));
        QCOMPARE(panel.fpsSpin->toolTip(),
                 QStringLiteral("Frames are presented at exactly this rate.\nThe timestamp stored in the file is "
                                "ignored - its scale is not reliable."));
        QCOMPARE(panel.loopCheck->text(), QStringLiteral("Loop playback"));
        QVERIFY(!panel.loopCheck->isChecked());
        QVERIFY(!panel.loop());
        QVERIFY(!panel.slider->isEnabled());
        QCOMPARE(panel.slider->maximum(), 0);
        QCOMPARE(panel.frameLabel->text(), QStringLiteral("Frame 0 / 0"));
        QCOMPARE(roleOf(panel.frameLabel), QStringLiteral("info"));
        QCOMPARE(panel.statsLabel->text(), QStringLiteral("-"));
        QCOMPARE(roleOf(panel.statsLabel), QStringLiteral("info"));
        // A negative mean says that no frame time is known; 0 is a real value and is shown.
        QCOMPARE(panel.msPerFrame, -1.0);
    }

    // An empty path still leads to a request, so the receiver of loadRequested has to deal with an
    // empty string.
    void loadRequestIsTrimmedAndMayBeEmpty_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("byReturn");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty, button") << QString() << false << QString();
        QTest::newRow("blanks, return") << QStringLiteral("  \t") << true << QString();
        QTest::newRow("blanks around, button") << QStringLiteral("  /rec/show.hvx \t") << false
                                               << QStringLiteral("/rec/show.hvx");
        QTest::newRow("blanks around, return") << QStringLiteral(" a b.hvx ") << true << QStringLiteral("a b.hvx");
    }
    void loadRequestIsTrimmedAndMayBeEmpty()
    {
        QFETCH(QString, text);
        QFETCH(bool, byReturn);
        QFETCH(QString, expected);
        PlaybackPanel panel;
        QSignalSpy spy(&panel, &PlaybackPanel::loadRequested);
        panel.setPath(text);
        // Setting the path from code must not load anything.
        QCOMPARE(spy.count(), 0);
        if (byReturn)
            QTest::keyClick(panel.pathEdit, Qt::Key_Return);
        else
            QTest::mouseClick(panel.loadButton, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), expected);
        QCOMPARE(panel.path(), expected);
        // Trimming applies to what path() and the signal deliver, while the field keeps the text
        // as typed.
        QCOMPARE(panel.pathEdit->text(), text);
    }

    // Setting the rate from code does not emit, so a receiver that calls setFps() in answer to
    // fpsChanged starts no loop. After the silent step to 40, the first signal is therefore 41.
    void setFpsIsSilentWhileUserStepsEmit()
    {
        PlaybackPanel panel;
        QSignalSpy spy(&panel, &PlaybackPanel::fpsChanged);
        panel.setFps(25);
        QCOMPARE(panel.fps(), 25);
        QCOMPARE(spy.count(), 0);
        panel.setFps(40);
        QTest::keyClick(panel.fpsSpin, Qt::Key_Up);
        QTest::keyClick(panel.fpsSpin, Qt::Key_Up);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), 41);
        QCOMPARE(spy.at(1).at(0).toInt(), 42);
    }

    // Unlike setFps(), setLoop() does emit when called from code, but only if the state really
    // changes.
    void setLoopEmitsOnlyOnAChange()
    {
        PlaybackPanel panel;
        QSignalSpy spy(&panel, &PlaybackPanel::loopChanged);
        panel.setLoop(true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        panel.setLoop(true);
        QCOMPARE(spy.count(), 1);
        QVERIFY(panel.loop());
        // Clicks near the left edge, where the indicator sits. The middle of a wide check box can
        // lie beyond its text, where a click has no effect.
        QTest::mouseClick(panel.loopCheck, Qt::LeftButton, {}, QPoint(5, panel.loopCheck->height() / 2));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }

    void loadedStateSetsSliderAndLabels_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("label");
        // The slider runs from 0 to count - 1, so 100 frames end at 99, while a count of 0 gives 0
        // and not -1. Slider values are int, so 5000000000 frames are capped at INT_MAX; the label
        // still shows the full 64-bit count. Without a load the maximum is set all the same, but
        // the slider is disabled and the label counts 0.
        QTest::newRow("loaded 100") << true << qint64(100) << 99 << true << QStringLiteral("Frame 0 / 100");
        QTest::newRow("loaded 0") << true << qint64(0) << 0 << true << QStringLiteral("Frame 0 / 0");
        QTest::newRow("not loaded 100") << false << qint64(100) << 99 << false << QStringLiteral("Frame 0 / 0");
        QTest::newRow("beyond int range") << true << qint64(5000000000LL) << INT_MAX << true
                                          << QStringLiteral("Frame 0 / 5000000000");
    }
    void loadedStateSetsSliderAndLabels()
    {
        QFETCH(bool, loaded);
        QFETCH(qint64, count);
        QFETCH(int, maximum);
        QFETCH(bool, enabled);
        QFETCH(QString, label);
        PlaybackPanel panel;
        // Leaves figures and a frame number behind, so the checks below show what setLoaded()
        // resets and what it keeps.
        panel.setStats(30.0, 4, 2.0);
        panel.setCurrentFrame(7);
        QSignalSpy seeks(&panel, &PlaybackPanel::seekRequested);
        panel.setLoaded(loaded, count);
        QCOMPARE(seeks.count(), 0);
        QCOMPARE(panel.slider->minimum(), 0);
        QCOMPARE(panel.slider->maximum(), maximum);
        QCOMPARE(panel.slider->value(), 0);
        QCOMPARE(panel.slider->isEnabled(), enabled);
        QCOMPARE(panel.currentFrame, qint64(0));
        QCOMPARE(panel.frameCount, loaded ? count : qint64(0));
        QCOMPARE(panel.frameLabel->text(), label);
        // A load keeps the last run's figures until the next ones come.
        QCOMPARE(panel.statsLabel->text() == QStringLiteral("-"), !loaded);
    }

    void lastFrameReadsIndexOverCount()
    {
        PlaybackPanel panel;
        panel.setLoaded(true, 100);
        // Frames count from 0, so the last of 100 reads 99 / 100 and the label does not reach 100
        // / 100.
        panel.setCurrentFrame(99);
        QCOMPARE(panel.slider->value(), 99);
        QCOMPARE(panel.frameLabel->text(), QStringLiteral("Frame 99 / 100"));
    }

    void statisticsLine_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<qint64>("dropped");
        QTest::addColumn<double>("ms");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("msg"); // empty: role info
        // The maximum rate is 1000 ms divided by the mean: 1000 / 25 = 40. The measured rate is
        // rounded to one decimal, so 39.96 reads 40.0.
        QTest::newRow("full, holding rate")
            << 39.96 << qint64(0) << 25.0 << 40
            << QStringLiteral("Measured 40.0 fps") + dot + QStringLiteral("0 frame(s) dropped") + dot
                   + QStringLiteral("25.00 ms/frame (max 40 fps)")
            << QStringLiteral("info");
        // A mean of -1 drops the whole ms part. The warning comes from 30 fps against a set rate
        // of 40; the next row shows that 36.9 still passes.
        QTest::newRow("no mean, too slow") << 30.0 << qint64(12) << -1.0 << 40
                                           << QStringLiteral("Measured 30.0 fps") + dot
                                                  + QStringLiteral("12 frame(s) dropped")
                                           << QStringLiteral("warning");
        QTest::newRow("just above the limit") << 36.9 << qint64(0) << -1.0 << 40
                                           << QStringLiteral("Measured 36.9 fps") + dot
                                                  + QStringLiteral("0 frame(s) dropped")
                                           << QStringLiteral("info");
        // A mean this small is shown without a maximum rate, which would be 1000 / 0.01 = 100000
        // fps. The dropped frame alone causes no warning.
        QTest::newRow("mean of 0.01 is short") << 50.0 << qint64(1) << 0.01 << 40
                                               << QStringLiteral("Measured 50.0 fps") + dot
                                                      + QStringLiteral("1 frame(s) dropped") + dot
                                                      + QStringLiteral("0.01 ms/frame")
                                               << QStringLiteral("info");
        // No maximum here either, as it would mean dividing by zero.
        QTest::newRow("mean of 0") << 50.0 << qint64(0) << 0.0 << 40
                                   << QStringLiteral("Measured 50.0 fps") + dot + QStringLiteral("0 frame(s) dropped")
                                          + dot + QStringLiteral("0.00 ms/frame")
                                   << QStringLiteral("info");
        // The measured rate is judged against the set one: 20 fps is fine at 20, though 30 already
        // warns at 40. The maximum is 1000 / 3 = 333.3, shown as 333.
        QTest::newRow("rate set low") << 20.0 << qint64(0) << 3.0 << 20
                                      << QStringLiteral("Measured 20.0 fps") + dot
                                             + QStringLiteral("0 frame(s) dropped") + dot
                                             + QStringLiteral("3.00 ms/frame (max 333 fps)")
                                      << QStringLiteral("info");
        // Without a positive measured rate nothing else is shown, not even the 9 dropped frames.
        QTest::newRow("no rate, frames dropped") << 0.0 << qint64(9) << 2.0 << 40 << QStringLiteral("-") << QString();
        QTest::newRow("negative rate") << -1.0 << qint64(0) << 2.0 << 40 << QStringLiteral("-") << QString();
    }
    void statisticsLine()
    {
        QFETCH(double, fps);
        QFETCH(qint64, dropped);
        QFETCH(double, ms);
        QFETCH(int, rate);
        QFETCH(QString, text);
        QFETCH(QString, msg);
        PlaybackPanel panel;
        panel.setLoaded(true, 10);
        panel.setStats(10.0, 0, -1.0); // a warning first, which the new line must replace
        // The rate goes in before the figures, since setStats() judges them against it.
        panel.setFps(rate);
        panel.setStats(fps, dropped, ms);
        QCOMPARE(panel.statsLabel->text(), text);
        QCOMPARE(msgOf(panel.statsLabel), msg);
        // The two properties exclude each other: a judged line has msg and no role, a bare dash
        // has the role and no msg. Leaving the old one set would mix two styles.
        QCOMPARE(roleOf(panel.statsLabel), msg.isEmpty() ? QStringLiteral("info") : QString());
    }

    void dragHoldsHandleAndReleaseSeeks()
    {
        PlaybackPanel panel;
        panel.resize(400, 300);
        panel.show();
        // The layout must have placed the slider before the handle can be located.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.setLoaded(true, 100);
        panel.setCurrentFrame(10);
        QSignalSpy seeks(&panel, &PlaybackPanel::seekRequested);

        const QPoint start = handleCentre(panel.slider);
        QTest::mousePress(panel.slider, Qt::LeftButton, {}, start);
        QVERIFY(panel.dragging);
        QCOMPARE(seeks.count(), 0);

        // Built by hand so that the event reports the left button as held, without which the
        // slider would not take it as a drag. A move has no button of its own, hence NoButton.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(120, 0)),
                         panel.slider->mapToGlobal(QPointF(start + QPoint(120, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel.slider, &move);
        // The exact value depends on the style's handle and groove size, so the test takes what
        // the slider reached and only requires that it moved up from 10.
        const int held = panel.slider->value();
        QVERIFY2(held > 10, qPrintable(QString::number(held)));
        QCOMPARE(seeks.count(), 1);
        QCOMPARE(seeks.last().at(0).toLongLong(), qint64(held));
        QCOMPARE(panel.currentFrame, qint64(held));
        QCOMPARE(panel.frameLabel->text(), QStringLiteral("Frame %1 / 100").arg(held));

        // The running clock reports frames; none of them moves anything.
        panel.setCurrentFrame(11);
        QCOMPARE(panel.slider->value(), held);
        QCOMPARE(panel.currentFrame, qint64(held));
        QCOMPARE(panel.frameLabel->text(), QStringLiteral("Frame %1 / 100").arg(held));

        // The release repeats the seek with the same frame, so the final position is sent even if
        // no move came before it. From then on the clock may move the slider again.
        QTest::mouseRelease(panel.slider, Qt::LeftButton, {}, start + QPoint(120, 0));
        QVERIFY(!panel.dragging);
        QCOMPARE(seeks.count(), 2);
        QCOMPARE(seeks.last().at(0).toLongLong(), qint64(held));
        panel.setCurrentFrame(12);
        QCOMPARE(panel.slider->value(), 12);
    }

    // Pressing the centre of the handle leaves the value at 30, so no move can emit a seek; the
    // single one comes from the release.
    void pressAndReleaseWithoutMoveStillSeeks()
    {
        PlaybackPanel panel;
        panel.resize(400, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.setLoaded(true, 100);
        panel.setCurrentFrame(30);
        QSignalSpy seeks(&panel, &PlaybackPanel::seekRequested);
        const QPoint at = handleCentre(panel.slider);
        QTest::mousePress(panel.slider, Qt::LeftButton, {}, at);
        QTest::mouseRelease(panel.slider, Qt::LeftButton, {}, at);
        QCOMPARE(seeks.count(), 1);
        QCOMPARE(seeks.at(0).at(0).toLongLong(), qint64(30));
    }

    // Keys move the slider without a drag, and that must not seek. The label shows the frame being
    // played, not the slider value, so it stays at 0.
    void valueChangesThatAreNoDragEmitNothing()
    {
        PlaybackPanel panel;
        panel.resize(400, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.setLoaded(true, 100);
        QSignalSpy seeks(&panel, &PlaybackPanel::seekRequested);
        panel.slider->setFocus();
        QTest::keyClick(panel.slider, Qt::Key_Right);
        QTest::keyClick(panel.slider, Qt::Key_PageUp);
        QVERIFY(panel.slider->value() > 0);
        QCOMPARE(seeks.count(), 0);
        QCOMPARE(panel.frameLabel->text(), QStringLiteral("Frame 0 / 100"));
    }

    // A click only asks. The text follows setPlaying(), so the button keeps showing the true state
    // if the request is not carried out.
    void playButtonRequestsButOnlySetPlayingChangesText()
    {
        PlaybackPanel panel;
        QSignalSpy play(&panel, &PlaybackPanel::playPauseRequested);
        QSignalSpy stop(&panel, &PlaybackPanel::stopRequested);
        QTest::mouseClick(panel.playPauseButton, Qt::LeftButton);
        QCOMPARE(play.count(), 1);
        QCOMPARE(panel.playPauseButton->text(), QStringLiteral("Play"));
        QTest::mouseClick(panel.rewindButton, Qt::LeftButton);
        QCOMPARE(stop.count(), 1);
        panel.setPlaying(true);
        QCOMPARE(panel.playPauseButton->text(), QStringLiteral("Pause"));
        panel.setPlaying(false);
        QCOMPARE(panel.playPauseButton->text(), QStringLiteral("Play"));
    }

    void languageChangeRebuildsEveryLine()
    {
        PlaybackPanel panel;
        panel.setLoaded(true, 100);
        panel.setCurrentFrame(3);
        panel.setPlaying(true);
        panel.setStats(30.0, 12, -1.0);
        // The status is passed as a function, not as text, so the panel can call it again after a
        // language change. A finished string would stay in the old language.
        panel.setStatus([] { return PlaybackPanel::tr("Load"); }, QorStyle::MsgError);

        MarkingTranslator marks("PlaybackPanel");
        switchLanguage(&marks, true);
        QCOMPARE(panel.playPauseButton->text(), QStringLiteral("[Pause]"));
        QCOMPARE(panel.frameLabel->text(), QStringLiteral("[Frame 3 / 100]"));
        // Each part is translated on its own and then joined. The rebuild must also keep the
        // warning level, since 30 fps is still too slow for 40.
        QCOMPARE(panel.statsLabel->text(),
                 QStringLiteral("[Measured 30.0 fps]") + dot + QStringLiteral("[12 frame(s) dropped]"));
        QCOMPARE(msgOf(panel.statsLabel), QStringLiteral("warning"));
        QCOMPARE(panel.status->text(), QStringLiteral("[Load]"));
        QCOMPARE(msgOf(panel.status), QStringLiteral("error"));
        QCOMPARE(panel.browseButton->text(), QStringLiteral("..."));
        QCOMPARE(panel.fpsSpin->suffix(), QStringLiteral(" fps"));
        QCOMPARE(panel.loopCheck->text(), QStringLiteral("[Loop playback]"));
        switchLanguage(&marks, false);
        QCOMPARE(panel.playPauseButton->text(), QStringLiteral("Pause"));
        QCOMPARE(panel.status->text(), QStringLiteral("Load"));
    }

    void statusShowsFileNamesAsPlainText()
    {
        PlaybackPanel panel;
        panel.setStatus([] { return QStringLiteral("<b>x</b>.hvx: cannot open"); }, QorStyle::MsgError);
        // QLabel would guess the format by default and could render the tags of a file name as
        // bold text. text() returns the same string in either case, so the format has to be
        // checked too.
        QCOMPARE(panel.status->textFormat(), Qt::PlainText);
        QCOMPARE(panel.status->text(), QStringLiteral("<b>x</b>.hvx: cannot open"));
    }

    void browseOpensNearTypedPathAndLoadsChoice()
    {
        QTemporaryDir tmp;
        const QString root = QDir::cleanPath(tmp.path());
        const QString file = root + QStringLiteral("/show.hvx");
        {
            // An empty file is enough, because the panel only passes its path on. The inner block
            // closes it before the dialog opens.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        PlaybackPanel panel;
        QSignalSpy spy(&panel, &PlaybackPanel::loadRequested);
        // The blanks and the missing file are on purpose: the dialog must still open in the folder
        // of the trimmed path.
        panel.setPath(QStringLiteral("  ") + root + QStringLiteral("/missing.hvx "));

        QString openedIn, caption;
        QStringList filters;
        // Set up before onBrowse(), which returns only after the dialog has been closed. The
        // lambda writes to locals by reference, which works because they outlive that call.
        cancelFileDialog([&](QFileDialog* dialog) {
            openedIn = QDir::cleanPath(dialog->directory().absolutePath());
            caption = dialog->windowTitle();
            filters = dialog->nameFilters();
        });
        panel.onBrowse();
        QCOMPARE(openedIn, root);
        QCOMPARE(caption, QStringLiteral("Select Recording"));
        // The extra parentheses keep the QCOMPARE macro from splitting the list at its comma.
        QCOMPARE(filters, (QStringList{QStringLiteral("Holvane Recording (*.hvx)"), QStringLiteral("All Files (*)")}));
        QCOMPARE(spy.count(), 0);

        // A choice fills the path field and requests the load in one step, whereas the cancelled
        // dialog above requested nothing.
        chooseFile(file);
        QTest::mouseClick(panel.browseButton, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), file);
        QCOMPARE(panel.pathEdit->text(), file);
    }
};

// Runs the slots under a QApplication, without which no widget can be created.
QTEST_MAIN(TestPlaybackPanel)
#include "tst_playback_panel.moc"
