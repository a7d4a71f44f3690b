// Placeholders that let the program link while a road is being built. Each
// block is removed, line by line, as its road's own file takes the handlers
// over.
#include "app/app_settings.h"
#include "app/mainwindow.h"

#include <QSettings>

// ---- mainwindow_controls.cpp -------------------------------------------------
void MainWindow::onMonitorTabChanged(int) {}
void MainWindow::show2DMonitor() {}
void MainWindow::show3DMonitor() {}
void MainWindow::fitCurrentMonitor() {}
void MainWindow::onCameraPresetButton(int) {}
void MainWindow::onResetCameraButton() {}
void MainWindow::onCameraMenuAction(QPushButton*) {}
void MainWindow::onResetCameraAction() {}
void MainWindow::onAutoOrbitToggled(bool) {}
void MainWindow::onAutoMovementStopped() {}
void MainWindow::onAxesToggled(bool) {}
void MainWindow::onFastDrawToggled(bool) {}
void MainWindow::onWhiteChannelsToggled(bool) {}
void MainWindow::reportWhiteChannelState(bool) {}
void MainWindow::onGroupVisibilityChanged(int, bool) {}
void MainWindow::onHolvportVisibilityChanged(int, int, bool) {}
void MainWindow::onAllVisibilityChanged(bool) {}
void MainWindow::onHighlightHolvportChanged(int, int) {}
void MainWindow::onVisibleZChanged(int) {}
void MainWindow::copyMonitorImage() {}
void MainWindow::onInspectorUniverseSelected(int) {}
void MainWindow::toggleFullScreen(bool) {}
void MainWindow::equalizeCameraButtons() {}
void MainWindow::updateSidePanelWidth() {}
void MainWindow::onCellHovered(int) {}
void MainWindow::onSaveSnapshot() {}

// ---- mainwindow_settings.cpp -------------------------------------------------
std::unique_ptr<QSettings> MainWindow::appSettings() { return AppSettings::open(); }
void MainWindow::loadSettings() {}
void MainWindow::saveSettings() {}
void MainWindow::addRecentFile(const QString&, const QString&) {}
void MainWindow::fillRecentMenu(QMenu*, const QString&, bool) {}
void MainWindow::fillRecentPatchesMenu() {}
void MainWindow::fillRecentRecordingsMenu() {}
void MainWindow::openRecentPatch(const QString&) {}
void MainWindow::openRecentRecording(const QString&) {}
void MainWindow::applyTheme(const QString&) {}
void MainWindow::openThemeDialog() {}
void MainWindow::setLanguage(const QString&) {}
void MainWindow::openLanguageDialog() {}

// ---- mainwindow_menus.cpp ----------------------------------------------------
QMenu* MainWindow::createMenu(QMenu*, const char*) { return nullptr; }
QAction* MainWindow::createAction(QMenu*, const char*, const QKeySequence&, const char*, const QString&) { return nullptr; }
QAction* MainWindow::createPlannedAction(QMenu*, const char*) { return nullptr; }
void MainWindow::buildMenus() {}
void MainWindow::alignMenuIcons(QMenu*) {}
void MainWindow::openPatchAction() {}
void MainWindow::openRecordingAction() {}
void MainWindow::saveNetworkLog() {}
void MainWindow::saveNetworkLogAs() {}
void MainWindow::openNetworkLog() {}
void MainWindow::showNetworkLog() {}
void MainWindow::selectStandardPlayback() {}
void MainWindow::selectGpsPlayback() {}
void MainWindow::onLoopAction(bool) {}
void MainWindow::onStandardLoopChanged(bool) {}
void MainWindow::syncPlaybackMenu() {}
void MainWindow::syncBroadcastMenu() {}
void MainWindow::showReleaseNotes() {}
void MainWindow::openWebsite() {}
void MainWindow::showKeyboardShortcuts() {}
void MainWindow::showAbout() {}
void MainWindow::onPlayPauseAction() {}
