/*
 * Plays recorded frames from one of two sources, a single recording or a GPS set, and isGpsTab()
 * decides anew on each call which one is meant. Both share currentFrame, one clock and one colour
 * model. A clock tick enters at onTick, which has renderFrame fill the colour model and hand the
 * picture to both monitors, and then acknowledges the tick. Seeking, stepping and rewinding call
 * renderFrame directly and work with the clock stopped. A recording is matched to the patch while
 * it loads, so the runtime has to be built before that.
 */
#include "app/mainwindow.h"

#include "monitor/led_3d_view.h"
#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "panels/dmx_inspector.h"
#include "panels/gps_playback_panel.h"
#include "panels/playback_panel.h"
#include "sources/playback_clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QInputDialog>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <climits>
#include <cmath>

void MainWindow::onRecordingLoadRequested(QString path)
{
    if (path.isEmpty()) {
        playbackPanel->setStatus([] { return tr("Enter a .hvx path or pick one with the ... button."); },
                                 QorStyle::MsgError);
        return;
    }

    // A recording can be loaded while another source is on show. It then fills its own panel, but
    // the clock, the inspector and the monitors are left to the source that is using them.
    const bool shown = recordedRadio->isChecked() && !isGpsTab();
    if (shown)
        stopPlaybackClock();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A runtime without pixels counts as no patch and is passed as null.
    const RecordingReadResult result = recording.load(path, runtime.pixels.isEmpty() ? nullptr : &runtime, false);
    QApplication::restoreOverrideCursor();

    if (!result.ok) {
        // After a failed read there is no recording at all, not the previous one. The recent list
        // and the settings are left as they were.
        recording.clear();
        playbackPanel->setLoaded(false, 0);
        const Message error = result.error;
        playbackPanel->setStatus([error] { return error.toString(); }, QorStyle::MsgError);
        if (shown)
            inspector->clear();
        return;
    }

    playbackPanel->setLoaded(true, recording.frameCount);
    const QString fileName = QFileInfo(path).fileName();
    const QString formatName = recording.formatName();
    const qint64 frames = recording.frameCount;
    const int fps = playbackPanel->fps();
    const QList<Message> warnings = result.warnings;
    const bool noPixels = runtime.pixels.isEmpty();
    // The lambda holds the values of this moment, so the summary keeps the fps at loading time
    // even if the rate is changed later.
    playbackPanel->setStatus(
        [=] { return recordingSummaryText(fileName, formatName, frames, fps, warnings, noPixels); },
        (!warnings.isEmpty() || noPixels) ? QorStyle::MsgWarning : QorStyle::MsgInfo);

    currentFrame = 0;
    playbackPanel->setCurrentFrame(0);

    if (shown) {
        inspector->setUniverses(recording.universes);
        if (noPixels)
            sideTabs->setCurrentIndex(2);
        // A frame colours only the pixels its records cover. Without this reset, the others would
        // keep the colours of whatever was shown before.
        colorModel.reset();
        monitor2D->canvas()->clearColors();
        set3DPicture(colorModel.colors(), colorModel.levels());
        renderFrame(0);
    }

    addRecentFile(QStringLiteral("recent/recordings"), path);
    saveSettings();
}

QString MainWindow::recordingSummaryText(const QString& fileName, const QString& formatName, qint64 frameCount,
                                         int fps, const QList<Message>& warnings, bool noPatchPixels)
{
    QString text;
    if (warnings.isEmpty()) {
        // 1200 frames at 40 fps give 30.000 s. The lower bound of 1 keeps a rate of zero from
        // dividing by zero.
        const double seconds = double(frameCount) / double(std::max(fps, 1));
        // One arg() call with all the strings replaces the markers in a single pass, so a "%2"
        // inside a file name is not taken for a marker.
        text = tr("%1 · %2 · %3 frames · %4 s at %5 fps")
                   .arg(fileName, formatName, QString::number(frameCount), QString::number(seconds, 'f', 3),
                        QString::number(fps));
    } else {
        QStringList rendered;
        rendered.reserve(warnings.size());
        for (const Message& warning : warnings)
            rendered.append(warning.toString());
        text = tr("%1 · %2 · %3 frames").arg(fileName, formatName, QString::number(frameCount))
               + QStringLiteral(" · ") + rendered.join(QStringLiteral("  |  "));
    }
    if (noPatchPixels)
        text += QStringLiteral("  |  ")
                + tr("No patch loaded - the monitor stays dark; the DMX tab shows every recorded universe.");
    return text;
}

// Draws one frame and nothing more: currentFrame and the panels' positions are the caller's to
// set. Without a usable source it returns and leaves the picture as it is.
void MainWindow::renderFrame(qint64 frame)
{
    const bool hasPixels = !runtime.pixels.isEmpty();

    if (isGpsTab()) {
        if (!hasPixels || !gpsSet.loaded)
            return;
        gpsSet.applyFrame(frame, colorModel, inspectorUniverse);
        pushPicture();
        // A negative inspectorUniverse means that none is chosen. It has to be tested before the
        // cast, which would turn -1 into universe 65535.
        if (inspectorUniverse >= 0)
            inspector->feed(quint16(inspectorUniverse), colorModel.universeData(quint16(inspectorUniverse)));
        return;
    }

    if (recording.frameCount < 1)
        return;
    // Empty for a frame outside the recording, such as a tick queued before
    // a shorter recording replaced the one it was meant for.
    const QList<RecordRef> records = recording.frameRecords(frame);
    if (records.isEmpty())
        return;

    const qint64 dataSize = recording.data.size();
    const uchar* bytes = reinterpret_cast<const uchar*>(recording.data.constData());
    // Guards the raw pointer arithmetic below against records that point outside the data. With
    // 1000 bytes, a record at 900 of length 100 just fits, and one of length 101 is skipped.
    const auto inData = [dataSize](const RecordRef& r) {
        return r.dataOffset >= 0 && r.dataOffset + qint64(r.length) <= dataSize;
    };

    // With no pixels to colour, only the inspected universe is worth storing. The inspector is fed
    // even if this frame has no record for it, with what the model returns.
    if (!hasPixels) {
        if (inspectorUniverse < 0)
            return;
        for (const RecordRef& r : records)
            if (r.portAddress == quint16(inspectorUniverse) && inData(r))
                colorModel.storeUniverse(r.portAddress, bytes + r.dataOffset, r.length);
        inspector->feed(quint16(inspectorUniverse), colorModel.universeData(quint16(inspectorUniverse)));
        return;
    }

    // Gives the pointer below a valid target for records that no pixel uses, without building a
    // list for each frame.
    static const QList<int> noPixels;
    // The index counts skipped records too, because a matched recording is paired with the devices
    // by position.
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RecordRef& r = records.at(i);
        if (!inData(r))
            continue;
        const QList<int>* pixels = &noPixels;
        // In a matched recording, record 2 belongs to deviceKeys[2] whatever its address, and
        // records beyond the last key colour nothing. Otherwise the port address alone selects the
        // pixels.
        if (recording.matchesPatch) {
            if (i < runtime.deviceKeys.size()) {
                const auto it = runtime.pixelsByDevice.constFind(runtime.deviceKeys.at(i));
                if (it != runtime.pixelsByDevice.constEnd())
                    pixels = &it.value();
            }
        } else {
            const auto it = runtime.pixelsByPortAddress.constFind(r.portAddress);
            if (it != runtime.pixelsByPortAddress.constEnd())
                pixels = &it.value();
        }
        colorModel.applyUniverse(*pixels, bytes + r.dataOffset, r.length);
        if (inspectorUniverse >= 0 && r.portAddress == quint16(inspectorUniverse))
            colorModel.storeUniverse(r.portAddress, bytes + r.dataOffset, r.length);
    }
    pushPicture();
    if (inspectorUniverse >= 0)
        inspector->feed(quint16(inspectorUniverse), colorModel.universeData(quint16(inspectorUniverse)));
}

// Called once all records of a frame are applied, so that neither monitor gets a half-filled
// picture.
void MainWindow::pushPicture()
{
    monitor2D->canvas()->setColors(colorModel.colors());
    set3DPicture(colorModel.colors(), colorModel.levels());
}

// Both ways out acknowledge the tick. For a drawn frame this comes last, after the rendering and
// the panel updates, so the clock hears of it only when the work is done.
void MainWindow::onTick(qlonglong frameIndex)
{
    // A tick queued before the source changed may name a frame the current
    // source does not have: it is acknowledged, but nothing moves.
    if (frameIndex < 0 || frameIndex >= currentSourceFrameCount()) {
        clock->acknowledgeTick();
        return;
    }

    currentFrame = frameIndex;
    QElapsedTimer timer;
    timer.start();
    renderFrame(frameIndex);
    const double ms = double(timer.nsecsElapsed()) / 1000000.0;
    // A negative average means nothing has been measured yet, and the first frame sets it
    // directly. After that each frame weighs a tenth: an average of 10 ms and a frame of 20 ms
    // give 11 ms.
    renderMsAvg = renderMsAvg < 0.0 ? ms : 0.1 * ms + 0.9 * renderMsAvg;

    const double measured = clock->measuredFps();
    const qint64 dropped = clock->droppedTicks.load();
    if (isGpsTab()) {
        gpsPanel->setCurrentFrame(frameIndex, gpsSet.timestampSpread(frameIndex));
        gpsPanel->setStats(measured, dropped, renderMsAvg);
    } else {
        playbackPanel->setCurrentFrame(frameIndex);
        playbackPanel->setStats(measured, dropped, renderMsAvg);
    }
    clock->acknowledgeTick();
}

bool MainWindow::currentSourceHasFrames() const
{
    return isGpsTab() ? gpsSet.loaded : recording.frameCount >= 1;
}

// An unloaded GPS set counts as zero frames, which makes onTick turn away each tick, as no index
// lies below zero.
qint64 MainWindow::currentSourceFrameCount() const
{
    if (isGpsTab())
        return gpsSet.loaded ? gpsSet.frameCount : 0;
    return recording.frameCount;
}

int MainWindow::currentPanelFps() const
{
    return isGpsTab() ? gpsPanel->fps() : playbackPanel->fps();
}

bool MainWindow::currentPanelLoop() const
{
    return isGpsTab() ? gpsPanel->loop() : playbackPanel->loop();
}

void MainWindow::onPlayPause()
{
    if (refuseWithoutSource())
        return;
    if (clock->running.load() != 0) {
        stopPlaybackClock();
        showStatus([] { return tr("Playback paused."); }, 0);
        return;
    }
    const qint64 frames = currentSourceFrameCount();
    // Resumes where playback stood, but starts over from the last frame: of 100 frames, 40 resumes
    // at 40 and 99 begins at 0.
    const qint64 start = currentFrame < frames - 1 ? std::max<qint64>(currentFrame, 0) : 0;
    clock->startPlayback(double(currentPanelFps()), frames, start, currentPanelLoop());
    if (isGpsTab()) {
        gpsPanel->setPlaying(true);
        const int files = gpsSet.slotCount();
        showStatus([files] { return tr("Playing %1 recording(s) in step.").arg(files); }, 0);
    } else {
        playbackPanel->setPlaying(true);
        showStatus([] { return tr("Playing."); }, 0);
    }
}

void MainWindow::onStopPlayback()
{
    if (refuseWithoutSource())
        return;
    stopPlaybackClock();
    currentFrame = 0;
    renderFrame(0);
    if (isGpsTab())
        gpsPanel->setCurrentFrame(0, gpsSet.timestampSpread(0));
    else
        playbackPanel->setCurrentFrame(0);
    showStatus([] { return tr("Rewound to the first frame."); }, 0);
}

void MainWindow::rewindAction()
{
    // onStopPlayback does not look at the source choice itself, so live mode is kept out here.
    if (recordedRadio->isChecked())
        onStopPlayback();
}

void MainWindow::onSeek(qlonglong frame)
{
    if (!currentSourceHasFrames())
        return;
    // Never below zero, because std::clamp needs its upper bound to be at least the lower one. Of
    // 100 frames, a request for 150 lands on 99 and one for -1 on 0.
    const qint64 last = std::max<qint64>(currentSourceFrameCount() - 1, 0);
    currentFrame = std::clamp<qint64>(frame, 0, last);
    // A stopped clock needs no word: onPlayPause hands it currentFrame at the next start.
    if (clock->running.load() != 0)
        clock->seek(currentFrame);
    renderFrame(currentFrame);
    // Only the GPS panel is moved here; stepFrame and goToFrame move the playback panel
    // themselves.
    if (isGpsTab())
        gpsPanel->setCurrentFrame(currentFrame, gpsSet.timestampSpread(currentFrame));
}

void MainWindow::stepFrame(int step)
{
    if (!recordedRadio->isChecked() || refuseWithoutSource())
        return;
    if (clock->running.load() != 0)
        stopPlaybackClock();
    // There is no wrap at either end: a step back from frame 0 asks for -1, which onSeek turns
    // into 0 again.
    onSeek(currentFrame + step);
    if (!isGpsTab())
        playbackPanel->setCurrentFrame(currentFrame);
}

void MainWindow::previousFrameAction()
{
    stepFrame(-1);
}

void MainWindow::nextFrameAction()
{
    stepFrame(+1);
}

void MainWindow::goToFrame()
{
    if (!recordedRadio->isChecked() || refuseWithoutSource())
        return;
    // The dialog counts in int; a longer source is offered up to INT_MAX.
    const int last = int(std::clamp<qint64>(currentSourceFrameCount() - 1, 0, INT_MAX));
    // Keeps the preset inside the dialog's range even when the current frame lies beyond what an
    // int can hold.
    const int initial = int(std::clamp<qint64>(currentFrame, 0, last));
    bool accepted = false;
    const int value = QInputDialog::getInt(this, tr("Go to Frame"), tr("Frame (0 - %1):").arg(last), initial, 0,
                                           last, 1, &accepted);
    // getInt returns a number on cancel as well, so only this flag tells whether to move.
    if (!accepted)
        return;
    onSeek(value);
    if (!isGpsTab())
        playbackPanel->setCurrentFrame(currentFrame);
}

void MainWindow::onFpsChanged(int fps)
{
    // Both panels report their rate; only the one on show drives the clock.
    if (fps != currentPanelFps())
        return;
    // The test above compares rates, not panels: a hidden panel reporting the same rate also gets
    // here and sets the rate on show.
    clock->setFps(double(fps));
    if (!currentSourceHasFrames())
        return;
    const qint64 frames = currentSourceFrameCount();
    const double seconds = double(frames) / double(std::max(fps, 1));
    showStatus([frames, fps, seconds] {
        return tr("%1 frames at %2 fps = %3 s").arg(frames).arg(fps).arg(QString::number(seconds, 'f', 3));
    }, 0);
}

void MainWindow::onPlaybackFinished()
{
    // currentFrame stays where the last tick put it. If that is the final frame, the next play
    // begins at 0.
    stopPlaybackClock();
    showStatus([] { return tr("Reached the end of the recording."); }, 0);
}

void MainWindow::onPerformanceWarning(double achievableFps)
{
    // The rate is cut to a whole number from 1 to INT_MAX: 29.97 becomes 29, while 0.4, NaN and
    // infinity become 1. The upper cap is needed because converting a larger double to int is
    // undefined.
    int measured = 1;
    if (std::isfinite(achievableFps) && achievableFps >= 1.0)
        measured = achievableFps >= double(INT_MAX) ? INT_MAX : int(achievableFps);
    const int rate = currentPanelFps();
    const TextProvider line = [rate, measured] {
        return tr("This machine is not sustaining %1 fps (about %2 fps measured). Playback continues and drops "
                  "frames to stay in real time; lower the fps yourself if you want every frame shown.")
            .arg(rate)
            .arg(measured);
    };
    if (isGpsTab())
        gpsPanel->setStatus(line, QorStyle::MsgWarning);
    else
        playbackPanel->setStatus(line, QorStyle::MsgWarning);
    showStatus([measured] { return tr("Sustaining about %1 fps.").arg(measured); }, 8000);
}

// The clock and the playback panel must exist before the first call; only the GPS panel may still
// be null.
void MainWindow::stopPlaybackClock()
{
    clock->stop();
    playbackPanel->setPlaying(false);
    if (gpsPanel)
        gpsPanel->setPlaying(false);
}

// True tells the caller to stop, and the user has then already been told why. onSeek asks
// currentSourceHasFrames instead and so stays silent.
bool MainWindow::refuseWithoutSource()
{
    if (currentSourceHasFrames())
        return false;
    if (isGpsTab())
        gpsPanel->setStatus(
            [] { return tr("There is no set to play. Fill in the group recordings and press Load set first."); },
            QorStyle::MsgError);
    else
        playbackPanel->setStatus([] { return tr("There is no recording to play. Load a .hvx file first."); },
                                 QorStyle::MsgError);
    showStatus([] { return tr("Nothing to play - no recording is loaded."); }, 5000);
    return true;
}
