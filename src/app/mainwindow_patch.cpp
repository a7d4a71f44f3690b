/*
 * Loads a patch file and spreads the result over the panels, the monitors and the GPS set. An
 * import fills the shared patch member, from which the runtime is rebuilt, and the views are then
 * refilled from these two. The controls that need a drawable patch are switched in one place,
 * setPatchLoaded, once the views are filled or cleared. A recording that was open is dropped on
 * the way and read again at the end against the new runtime. Imports of foreign formats also leave
 * a report on disk when there is something to tell.
 */
#include "app/mainwindow.h"

#include "monitor/led_3d_view.h"
#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "panels/broadcast_panel.h"
#include "panels/dmx_inspector.h"
#include "panels/gps_playback_panel.h"
#include "panels/group_filter_panel.h"
#include "panels/patch_bar.h"
#include "panels/patch_summary_panel.h"
#include "panels/playback_panel.h"
#include "patch/import_report.h"
#include "patch/patch_import.h"
#include "sources/artnet_node.h"
#include "sources/playback_clock.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QUrl>

#include <algorithm>
#include <utility>

// A failed import returns before the swap, so the previous patch, runtime and recording stay in
// use; only the playback clock has been stopped by then.
void MainWindow::onUploadRequested(QString path)
{
    // Both panels' play buttons follow the stopped clock, so that none of
    // them still offers "Pause" for a clock that no longer runs.
    stopPlaybackClock();

    patchBar->setLoading(true);
    // Override cursors form a stack, so each way out must restore exactly once. The failing branch
    // does so before its message box, which would otherwise show the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer elapsed;
    elapsed.start();

    ImportResult result = HPatch::importPatch(path);
    if (!result.ok) {
        QApplication::restoreOverrideCursor();
        patchBar->setLoading(false);
        // The lambda owns a copy of the message, which stays valid after result has gone out of
        // scope.
        const Message error = result.error;
        patchBar->setStatus([error] { return error.toString(); }, QorStyle::MsgError);
        showStatus([] { return tr("Patch could not be loaded."); }, 0);

        QString text = error.toString();
        // No runtime was built on this road, so the import's own warnings are all there is to
        // report.
        const QString folder = savePatchDiagnostics(path, result, result.warnings);
        if (!folder.isEmpty())
            text += QStringLiteral("\n\n")
                    + tr("A copy of the file and this message was saved to:\n%1").arg(QDir::toNativeSeparators(folder));
        QMessageBox::warning(this, tr("Patch Error"), text, QMessageBox::Ok);
        return;
    }

    // Taken before recording.clear() below wipes the path. It stays empty when no frames were
    // loaded, and then nothing is read again.
    const QString keptRecording = recording.frameCount > 0 ? recording.path : QString();

    // The old patch moves into result and dies with it at the end of the call. Until the next line
    // has run, runtime still describes that old patch.
    std::swap(patch, result.patch);
    runtime = HPatch::buildPatchRuntime(patch);

    // Covers the import and the building of the runtime, not the filling of the panels below.
    const qint64 ms = elapsed.elapsed();
    QApplication::restoreOverrideCursor();
    patchBar->setLoading(false);

    QList<Message> warnings = result.warnings;
    warnings += runtime.warnings;
    const QString diagnostics = savePatchDiagnostics(path, result, warnings);

    // This recording was read with the previous runtime or with none, so its match says nothing
    // about the new patch.
    recording.clear();
    playbackPanel->setLoaded(false, 0);
    playbackPanel->setStatus([] { return tr("No recording loaded."); }, QorStyle::MsgInfo);

    inspector->clear();

    gpsSet.setGroups(&patch, &runtime);
    // The three lists run in parallel: entry i of each belongs to slot i.
    QStringList names;
    QList<QColor> colours;
    QList<int> expected;
    for (int i = 0; i < gpsSet.slotCount(); ++i) {
        const GpsSlot& slot = gpsSet.slot(i);
        names.append(slot.groupName);
        colours.append(slot.groupColor);
        expected.append(slot.expectedUniverses);
    }
    gpsPanel->setGroups(names, colours, expected);

    // The stored list belongs to the patch of the last run: offered once, to
    // the first patch that loads, and only when it fits its groups.
    if (!savedGpsPaths.isEmpty()) {
        if (savedGpsPaths.size() == qsizetype(patch.groups.size()))
            gpsPanel->setPaths(savedGpsPaths);
        // Cleared on a mismatch too: five stored paths for a patch of four groups are discarded,
        // not kept for the next patch.
        savedGpsPaths.clear();
    }

    if (patch.groups.empty())
        gpsPanel->setStatus([] { return tr("This patch has no groups."); }, QorStyle::MsgInfo);
    else
        gpsPanel->setStatus([] { return tr("No set loaded. Give every group its own GPS-Sync recording."); },
                            QorStyle::MsgInfo);

    addRecentFile(QStringLiteral("recent/patches"), path);

    const QString fileName = QFileInfo(path).fileName();

    // A patch without pixels has still replaced the previous one, so the views are emptied here.
    // The summary gets it all the same, to show its warnings.
    if (runtime.pixels.isEmpty()) {
        patchBar->setStatus([] {
            return tr("Patch loaded but contains no drawable pixels. Check that the patch was saved from the "
                      "Patch Editor with its layout.");
        }, QorStyle::MsgError);
        monitor2D->clear();
        monitor3D->clear();
        groupFilterPanel->clear();
        patchSummaryPanel->setPatch(patch, runtime, warnings);
        // The colour stage must not keep the previous patch's pixels and white
        // counts: a later report would describe a patch that is gone.
        colorModel.setPatch(&runtime);
        dropLiveUniverses();
        held3DPending = false; // a picture of the previous patch
        // Also takes back the GPS groups, rows and status line that were set further up.
        setPatchLoaded(false);
        if (!keptRecording.isEmpty())
            onRecordingLoadRequested(keptRecording);
        return;
    }

    monitor2D->setPatch(patch, runtime);
    monitor3D->setRuntime(patch, runtime);
    groupFilterPanel->setPatch(patch, runtime);
    patchSummaryPanel->setPatch(patch, runtime, warnings);
    colorModel.setPatch(&runtime);
    dropLiveUniverses();
    held3DPending = false; // a picture of the previous patch
    setPatchLoaded(true);

    const int warningCount = int(warnings.size());
    if (warningCount != 0)
        patchBar->setStatus([fileName, ms, warningCount] {
            return tr("Loaded %1 in %2 ms with %3 warning(s) - see the Patch tab.")
                .arg(fileName)
                .arg(ms)
                .arg(warningCount);
        }, QorStyle::MsgWarning);
    else
        patchBar->setStatus([fileName, ms] { return tr("Loaded %1 in %2 ms.").arg(fileName).arg(ms); },
                            QorStyle::MsgInfo);

    sideTabs->setCurrentIndex(1);

    const int drawn = int(monitor2D->canvas()->drawOrder().size());
    const QString nativeFolder = QDir::toNativeSeparators(diagnostics);
    showStatus([drawn, nativeFolder] {
        QString text = tr("%1 pixels drawn.").arg(drawn);
        if (!nativeFolder.isEmpty())
            text += QStringLiteral("  ") + tr("A copy of the patch and its warnings is in %1").arg(nativeFolder);
        return text;
    }, 0);

    // Comes after the new runtime is in place, since the load matches against it. Playback does
    // not resume: the recording comes back at frame 0 with the clock stopped.
    if (!keptRecording.isEmpty())
        onRecordingLoadRequested(keptRecording);
    saveSettings();
}

void MainWindow::setPatchLoaded(bool loaded)
{
    patchLoaded = loaded;
    fitButton->setEnabled(loaded);
    snapshotButton->setEnabled(loaded);
    groupFilterPanel->setEnabled(loaded);
    for (QAction* action : {snapshotAction, copyImageAction, fitAction})
        if (action)
            action->setEnabled(loaded);
    // Enabled whatever the value of loaded, because a recording can be inspected in the DMX tab
    // without a patch.
    recordedRadio->setEnabled(true);
    liveRadio->setEnabled(true);
    sourceStack->setEnabled(true);
    broadcastPanel->setPatchLoaded(loaded);

    if (node && node->socket) {
        const QList<quint16> universes = patchUniverses();
        node->setUniverses(universes);
        showListeningStatus(broadcastPanel->listenAddress(), quint16(broadcastPanel->port()),
                            int(universes.size()));
        // The inspector lists the patch's universes and those already seen on the network, each
        // once: 1 and 2 from the patch with 2 and 7 seen give 1, 2, 7.
        QList<quint16> shown = universes;
        for (quint16 seen : node->seenUniverses())
            if (!shown.contains(seen))
                shown.append(seen);
        std::sort(shown.begin(), shown.end());
        inspector->setUniverses(shown);
    }

    if (!loaded) {
        gpsSet.setGroups(nullptr, nullptr);
        gpsPanel->clearRows();
        gpsPanel->setStatus([] { return tr("Load a patch first - the group list comes from it."); },
                            QorStyle::MsgInfo);
    }
}

QString MainWindow::savePatchDiagnostics(const QString& path, const ImportResult& result,
                                         const QList<Message>& warnings)
{
    // Native files are this program's own: nothing to report to anyone.
    if (!result.foreignFormat)
        return QString();
    // Left empty after a successful import, so a foreign file that loads without warnings writes
    // no report.
    const Message error = result.ok ? Message() : result.error;
    if (error.isEmpty() && warnings.isEmpty())
        return QString();
    const ImportReportOutcome outcome = HPatch::writeImportReport(path, result.formatName, error, warnings);
    // A report that cannot be written is only logged; it does not turn a loaded patch into a
    // failed one.
    if (!outcome.error.isEmpty())
        qWarning("Patch diagnostics could not be saved: %s", outcome.error.toLocal8Bit().constData());
    return outcome.folder;
}

void MainWindow::openLogsFolder()
{
    // A bare path would be parsed as a URL, where a drive letter passes for a scheme.
    QDesktopServices::openUrl(QUrl::fromLocalFile(HPatch::diagnosticsFolder()));
}
