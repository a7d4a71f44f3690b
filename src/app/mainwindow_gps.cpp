// The two source switches (recorded or live, standard or GPS-Sync) and the
// GPS-Sync set: filling its rows from a folder, verifying it and dropping a
// verified set as soon as its file list changes.

#include "app/mainwindow.h"

#include "monitor/led_3d_view.h"
#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "panels/broadcast_panel.h"
#include "panels/dmx_inspector.h"
#include "panels/gps_playback_panel.h"
#include "panels/playback_panel.h"
#include "sources/playback_clock.h"

#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>

namespace {

// The wait cursor for the duration of a blocking check, also on an early return.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QorStyle::MsgLevel levelOfStatus(int status)
{
    if (status >= int(GpsStatus::Fail))
        return QorStyle::MsgError;
    if (status == int(GpsStatus::Warn))
        return QorStyle::MsgWarning;
    return QorStyle::MsgInfo;
}

void showNoGroups(GpsPlaybackPanel* panel)
{
    panel->setStatus([] { return MainWindow::tr("Load a patch first - the group list comes from it."); },
                     QorStyle::MsgError);
}

} // namespace

void MainWindow::clearMonitors()
{
    colorModel.reset();
    dropLiveUniverses();
    monitor2D->canvas()->clearColors();
    set3DPicture(colorModel.colors(), colorModel.levels());
    inspector->clear();
    // The emptied inspector selects nothing; a stale choice would keep
    // storing and feeding the bytes of a universe it no longer lists.
    inspectorUniverse = -1;
}

void MainWindow::stopPlayback()
{
    clock->stop();
    playbackPanel->setPlaying(false);
    gpsPanel->setPlaying(false);
}

void MainWindow::onSourceButtonToggled(int id, bool checked)
{
    Q_UNUSED(id);
    // The button being left reports too; only the new choice counts.
    if (checked)
        onModeChanged();
}

void MainWindow::onModeChanged()
{
    if (liveRadio->isChecked()) {
        sourceStack->setCurrentIndex(1);
        stopPlayback();
        clearMonitors();
        return;
    }

    sourceStack->setCurrentIndex(0);
    onBroadcastStop();
    broadcastPanel->setListening(false);
    clearMonitors();

    const bool gps = isGpsTab();
    if (gps ? !gpsSet.loaded : recording.frameCount < 1)
        return;
    inspector->setUniverses(gps ? gpsSet.allUniverses() : recording.universes);
    const qint64 frames = gps ? gpsSet.frameCount : recording.frameCount;
    if (currentFrame >= frames || currentFrame < 0)
        currentFrame = 0;
    renderFrame(currentFrame);
}

void MainWindow::onPlaybackTabChanged(int index)
{
    Q_UNUSED(index); // the tab widget's current index is the one that counts
    stopPlayback();
    currentFrame = 0;
    renderMsAvg = -1.0;
    clearMonitors();
    if (!recordedRadio->isChecked())
        return;

    const bool gps = isGpsTab();
    clock->setFps(double(gps ? gpsPanel->fps() : playbackPanel->fps()));
    clock->setLoop(gps ? gpsPanel->loop() : playbackPanel->loop());

    if (gps && gpsSet.loaded) {
        inspector->setUniverses(gpsSet.allUniverses());
        renderFrame(0);
        gpsPanel->setCurrentFrame(0, gpsSet.timestampSpread(0));
    } else if (!gps && recording.frameCount >= 1) {
        inspector->setUniverses(recording.universes);
        renderFrame(0);
        playbackPanel->setCurrentFrame(0);
    }

    if (gps)
        showStatus([] { return MainWindow::tr("GPS Quima: one recording per group, all driven from one clock."); }, 0);
    else
        showStatus([] { return MainWindow::tr("Standard Art-Net: a single recording drives the whole patch."); }, 0);
    saveSettings();
}

void MainWindow::openGpsFolder()
{
    if (!recordedRadio->isChecked())
        recordedRadio->setChecked(true);
    if (!isGpsTab())
        playbackTabs->setCurrentIndex(1);
    if (patchLoaded && gpsSet.slotCount() > 0)
        gpsPanel->autoFill();
    else
        showNoGroups(gpsPanel);
}

void MainWindow::onGpsAutoFill(QString directory)
{
    if (!patchLoaded || gpsSet.slotCount() == 0) {
        showNoGroups(gpsPanel);
        return;
    }

    // Assigning the paths unloads the set. A clock left running on it would
    // keep ticking while Pause and Stop refuse an unloaded set, so a playing
    // set is stopped and shown unloaded first.
    if (gpsSet.loaded && clock->running.load() != 0) {
        stopPlayback();
        gpsPanel->setSetLoaded(false, 0, 0);
    }

    // Groups without a matching file keep what the user typed.
    gpsSet.setPaths(gpsPanel->paths());
    const int matched = gpsSet.autoFill(directory);
    gpsPanel->setPaths(gpsSet.paths());

    const int groups = gpsSet.slotCount();
    if (matched <= 0) {
        const QString folder = QDir(directory).dirName();
        gpsPanel->setStatus(
            [folder] {
                return MainWindow::tr("No file in \"%1\" matches a group name. GPS-Sync recordings are named "
                                      "<name>_<Group>.hvx.")
                    .arg(folder);
            },
            QorStyle::MsgWarning);
    } else if (matched < groups) {
        gpsPanel->setStatus(
            [matched, groups] {
                return MainWindow::tr("Matched %1 of %2 group(s). Fill the rest by hand, then press Load set.")
                    .arg(matched)
                    .arg(groups);
            },
            QorStyle::MsgWarning);
    } else {
        gpsPanel->setStatus(
            [groups] { return MainWindow::tr("Matched all %1 group(s). Press Load set to verify them.").arg(groups); },
            QorStyle::MsgInfo);
    }
}

void MainWindow::onGpsLoadAll()
{
    if (!patchLoaded || gpsSet.slotCount() == 0) {
        gpsPanel->setStatus(
            [] {
                return MainWindow::tr("Load a patch first - a GPS-Sync set is one recording per group, and the "
                                      "group list comes from the patch.");
            },
            QorStyle::MsgError);
        return;
    }

    stopPlayback();
    gpsSet.setPaths(gpsPanel->paths());
    bool ok = false;
    {
        const WaitCursor wait;
        ok = gpsSet.verify();
    }
    gpsPanel->setFileInfos(gpsSet);
    gpsPanel->setReport(gpsSet.report);

    const Message summary = gpsSet.summary;
    if (!ok) {
        gpsPanel->setSetLoaded(false, 0, 0);
        gpsPanel->setStatus([summary] { return summary.toString(); }, QorStyle::MsgError);
        if (isGpsTab())
            clearMonitors();
        return;
    }

    const int groups = gpsSet.slotCount();
    const qint64 frames = gpsSet.frameCount;
    gpsPanel->setSetLoaded(true, frames, groups);
    gpsPanel->setStatus([summary] { return summary.toString(); }, levelOfStatus(gpsSet.worstStatus));
    currentFrame = 0;
    renderMsAvg = -1.0;
    clock->setFps(double(gpsPanel->fps()));
    clock->setLoop(gpsPanel->loop());

    if (isGpsTab()) {
        inspector->setUniverses(gpsSet.allUniverses());
        colorModel.reset();
        monitor2D->canvas()->clearColors();
        set3DPicture(colorModel.colors(), colorModel.levels());
        renderFrame(0);
        gpsPanel->setCurrentFrame(0, gpsSet.timestampSpread(0));
    }

    showStatus(
        [groups, frames] {
            return MainWindow::tr("GPS Quima set: %1 recording(s), %2 frames each.").arg(groups).arg(frames);
        },
        0);
    saveSettings();
}

void MainWindow::onGpsPathsChanged()
{
    if (!gpsSet.loaded)
        return;
    stopPlayback();
    gpsSet.resetLoaded();
    gpsPanel->setSetLoaded(false, 0, 0);
    gpsPanel->clearReport();
    gpsPanel->setStatus([] { return MainWindow::tr("The file list changed - press Load set to verify it again."); },
                        QorStyle::MsgWarning);
    if (isGpsTab())
        clearMonitors();
}

void MainWindow::onGpsLoopChanged(bool loop)
{
    // The other tab's clock settings are taken again when this tab becomes current.
    if (isGpsTab())
        clock->setLoop(loop);
}
