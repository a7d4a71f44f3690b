// Everything around the two LED monitors: which one is shown, the 3D camera
// and its drawing options, the group filters, the white-channel mix and its
// report, the hover line, snapshots, the clipboard image, full screen and the
// widths that follow a language or theme change.

#include "app/mainwindow.h"

#include "monitor/led_3d_view.h"
#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>

namespace {

// The count half of a white-channel report, made from figures taken when the
// report was made, so that a later language change shows the same numbers.
QString whiteCountLine(int withWhite, int w, int cw, int ww)
{
    // The overload of arg that takes several strings fills all the places in one pass. Calling tr
    // here, on each run, lets the same four numbers come out in whatever language is then set.
    return MainWindow::tr("%1 px with white (W %2 · CW %3 · WW %4)")
        .arg(QString::number(withWhite), QString::number(w), QString::number(cw), QString::number(ww));
}

} // namespace

// ---- monitor tabs ------------------------------------------------------------

void MainWindow::onMonitorTabChanged(int index)
{
    // Index 1 is the 3D tab. Any other index, also the -1 that Qt reports for a tab widget without
    // pages, takes the 2D branch.
    const bool is3D = index == 1;
    tools2D->setVisible(!is3D);
    tools3D->setVisible(is3D);
    if (view2DAction)
        view2DAction->setChecked(!is3D);
    if (view3DAction)
        view3DAction->setChecked(is3D);
    if (is3D) {
        // Colours that arrived while the 2D tab was in front reach the 3D view only here, so
        // leaving this out would show an old picture until the next push.
        showHeld3DPicture();
        monitor3D->fitToViewport();
    }
    saveSettings();
}

// Hands a picture to the 3D view at once if its tab is in front, and otherwise keeps it for
// showHeld3DPicture. Each held picture replaces the one before, so ten pushes behind the 2D tab
// cost the 3D view a single update when it comes forward.
void MainWindow::set3DPicture(const QList<QRgb>& colors, const QList<float>& levels)
{
    if (monitorTabs->currentWidget() == monitor3D) {
        // The picture passed in is newer than a held one. Keeping the old one would let a later
        // tab change draw it over the newer colours.
        held3DPending = false;
        held3DColors.clear();
        held3DLevels.clear();
        monitor3D->setColors(colors);
        monitor3D->setLevels(levels);
        return;
    }
    held3DColors = colors;
    held3DLevels = levels;
    // The flag, not the length of the lists, marks a waiting picture, so an empty colour list is
    // delivered as well.
    held3DPending = true;
}

void MainWindow::showHeld3DPicture()
{
    // The lists are emptied after each delivery, so going on without a pending picture would hand
    // the view empty lists in place of its current colours.
    if (!held3DPending)
        return;
    held3DPending = false;
    monitor3D->setColors(held3DColors);
    monitor3D->setLevels(held3DLevels);
    held3DColors.clear();
    held3DLevels.clear();
}

void MainWindow::show2DMonitor()
{
    monitorTabs->setCurrentIndex(0);
}

void MainWindow::show3DMonitor()
{
    monitorTabs->setCurrentIndex(1);
}

void MainWindow::fitCurrentMonitor()
{
    if (monitorTabs->currentIndex() == 1)
        monitor3D->fitToViewport();
    else
        monitor2D->fitToView();
}

// ---- 3D camera and drawing -----------------------------------------------------

void MainWindow::onCameraPresetButton(int preset)
{
    monitor3D->setCameraPreset(preset);
    // Clearing the box emits toggled only if it was ticked, so a preset chosen with the orbit
    // already off sets off nothing more.
    autoOrbitCheck->setChecked(false);
}

void MainWindow::onResetCameraButton()
{
    monitor3D->resetCamera();
    autoOrbitCheck->setChecked(false);
}

// The menu goes through the button's own click, so both ways run the same handler and a disabled
// button ignores the menu too. The 3D tab is brought forward first, and a null button leaves it at
// that.
void MainWindow::onCameraMenuAction(QPushButton* button)
{
    monitorTabs->setCurrentIndex(1);
    if (button)
        button->click();
}

void MainWindow::onResetCameraAction()
{
    monitorTabs->setCurrentIndex(1);
    resetCameraButton->click();
}

void MainWindow::onAutoOrbitToggled(bool on)
{
    if (on)
        monitor3D->startAutoMovement();
    else
        monitor3D->stopAutoMovement();
}

void MainWindow::onAutoMovementStopped()
{
    // This cannot run in circles with onAutoOrbitToggled: when the user has cleared the box,
    // setting it to false again changes nothing and emits no signal.
    autoOrbitCheck->setChecked(false);
}

void MainWindow::onAxesToggled(bool on)
{
    monitor3D->setShowAxes(on);
}

void MainWindow::onFastDrawToggled(bool on)
{
    monitor3D->setFastDraw(on);
    saveSettings();
}

// ---- white channels --------------------------------------------------------------

void MainWindow::onWhiteChannelsToggled(bool on)
{
    // Bytes held for the next push were received under the old setting.
    applyLiveUniverses();
    colorModel.setWhiteMix(on);
    // Redraw whatever source is in use, so that the change shows at once on a
    // paused picture; live mode shows it with the next push.
    if (recordedRadio->isChecked() && currentSourceHasFrames())
        renderFrame(currentFrame);
    reportWhiteChannelState(on);
    saveSettings();
}

// Tests run from the general to the specific: mix off, no pixel with white, white pixels whose
// peak is 0, and last a peak above 0. With 120 white pixels, all W, and a peak of 200 the line
// reads "120 px with white (W 120 · CW 0 · WW 0) · peak white value 200 - contribution applied."
void MainWindow::reportWhiteChannelState(bool enabled)
{
    if (!enabled) {
        showStatus([] { return tr("White channel contribution off."); }, 4000);
        return;
    }
    const int withWhite = colorModel.whitePixels();
    if (withWhite == 0) {
        showStatus([] { return tr("This patch has no W / CW / WW channels - white contribution has nothing to add."); },
                   8000);
        return;
    }
    const int w = colorModel.whitePixelCount(RoleWhite);
    const int cw = colorModel.whitePixelCount(RoleCoolWhite);
    const int ww = colorModel.whitePixelCount(RoleWarmWhite);
    const int peak = colorModel.peakWhite();
    if (peak == 0) {
        // The numbers are captured by value because the function may be called after this method
        // has returned and its locals are gone.
        showStatus([=] {
            return whiteCountLine(withWhite, w, cw, ww) + QStringLiteral(", ")
                   + tr("but every white value received so far is 0. QOR writes 0 to these channels unless "
                        "White Channel is configured in the project.");
        }, 12000);
        return;
    }
    showStatus([=] {
        return whiteCountLine(withWhite, w, cw, ww) + QStringLiteral(" · ")
               + tr("peak white value %1 - contribution applied.").arg(peak);
    }, 8000);
}

// ---- group filters ------------------------------------------------------------------

void MainWindow::onGroupVisibilityChanged(int groupIndex, bool visible)
{
    // Filters go to both views whichever tab is in front. Unlike colours they are not held back,
    // so a tab change has no filter to catch up on.
    monitor2D->canvas()->setGroupVisible(groupIndex, visible);
    monitor3D->setGroupVisible(groupIndex, visible);
}

void MainWindow::onHolvportVisibilityChanged(int groupIndex, int holvportIndex, bool visible)
{
    monitor2D->canvas()->setHolvportVisible(groupIndex, holvportIndex, visible);
    monitor3D->setHolvportVisible(groupIndex, holvportIndex, visible);
}

void MainWindow::onAllVisibilityChanged(bool visible)
{
    monitor2D->canvas()->setAllVisible(visible);
    monitor3D->setAllVisible(visible);
}

void MainWindow::onHighlightHolvportChanged(int groupIndex, int holvportIndex)
{
    monitor2D->canvas()->setHighlight(groupIndex, holvportIndex);
}

void MainWindow::onVisibleZChanged(int z)
{
    monitor2D->canvas()->setVisibleZ(z);
    // Counted after setVisibleZ, so the number belongs to the new choice of Z and not to the one
    // before.
    const int drawn = int(monitor2D->canvas()->drawOrder().size());
    showStatus([drawn] { return tr("%1 pixels drawn.").arg(drawn); }, 0);
}

// ---- hover line -----------------------------------------------------------------------

void MainWindow::onCellHovered(int cellIndex)
{
    // Stored before the range check, so leaving the cells is remembered as well and no old index
    // stays behind.
    hoveredCell = cellIndex;
    if (cellIndex < 0 || cellIndex >= runtime.pixels.size()) {
        hoverLabel->setText(tr("Wheel to zoom · drag to pan"));
        return;
    }
    const RuntimePixel& pixel = runtime.pixels.at(cellIndex);
    QString groupName;
    QString deviceName;
    // Indexes are checked for a negative value before the cast to an unsigned type. A group or
    // holvport outside its list leaves that name empty, and the rest of the line is still shown.
    if (pixel.group >= 0 && size_t(pixel.group) < patch.groups.size()) {
        const PatchGroup& group = patch.groups.at(size_t(pixel.group));
        groupName = group.name;
        if (pixel.holvport >= 0 && size_t(pixel.holvport) < group.holvports.size())
            deviceName = group.holvports.at(size_t(pixel.holvport)).name;
    }
    applyLiveUniverses(); // the line shows the latest packet's colour
    const QList<QRgb>& colors = colorModel.colors();
    // A colour list shorter than the pixel list gives rgb(0, 0, 0) instead of a read past its end.
    // In the text below, the port is padded to four hex digits: address 18 appears as 0x0012.
    const QRgb color = cellIndex < colors.size() ? colors.at(cellIndex) : QRgb(0);
    // One substitution pass: a name that holds "%1" is shown as written.
    hoverLabel->setText(tr("%1 / %2 · port 0x%3 · channel %4 · Z %5 · rgb(%6, %7, %8)")
                            .arg(groupName, deviceName,
                                 QStringLiteral("%1").arg(pixel.portAddress, 4, 16, QLatin1Char('0')),
                                 QString::number(pixel.address), QString::number(pixel.posZ),
                                 QString::number(qRed(color)), QString::number(qGreen(color)),
                                 QString::number(qBlue(color))));
}

// ---- snapshot and clipboard ---------------------------------------------------------

QString MainWindow::suggestedSnapshotPath() const
{
    const QFileInfo patchFile(patch.sourcePath);
    const QString folder = !lastSnapshotDir.isEmpty() ? lastSnapshotDir : patchFile.absolutePath();
    const QString suffix = monitorTabs->currentIndex() == 1 ? QStringLiteral("_3d.png") : QStringLiteral("_2d.png");
    // Only the last suffix is cut off. With no earlier snapshot, a patch at /shows/wall.v2.xml and
    // the 3D tab in front give /shows/wall.v2_3d.png.
    return QDir(folder).filePath(patchFile.completeBaseName() + suffix);
}

void MainWindow::onSaveSnapshot()
{
    if (!patchLoaded)
        return;
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Monitor Snapshot"), suggestedSnapshotPath(),
                                                      tr("PNG Image (*.png)"));
    if (path.isEmpty())
        return;
    // The tab in front now, not when the dialog opened, is what the user sees.
    const bool ok = monitorTabs->currentIndex() == 1 ? monitor3D->saveSnapshot(path) : monitor2D->saveSnapshot(path);
    if (!ok) {
        QMessageBox::warning(this, tr("Snapshot Failed"), tr("Could not write %1.").arg(path), QMessageBox::Ok);
        return;
    }
    // Reached only after a successful write, so a folder that could not be written to is not
    // suggested next time.
    lastSnapshotDir = QFileInfo(path).absolutePath();
    showStatus([path] { return tr("Snapshot saved to %1").arg(path); }, 0);
    saveSettings();
}

void MainWindow::copyMonitorImage()
{
    if (!patchLoaded)
        return;
    QWidget* page = monitorTabs->currentWidget();
    if (!page)
        return;
    // Takes the tab page as it is laid out, child widgets included and at its present size, while
    // onSaveSnapshot leaves the picture to the view's own saveSnapshot.
    const QPixmap image = page->grab(QRect(QPoint(0, 0), page->size()));
    QGuiApplication::clipboard()->setPixmap(image, QClipboard::Clipboard);
    showStatus([] { return tr("Monitor image copied to the clipboard."); }, 4000);
}

// ---- inspector, full screen, widths ---------------------------------------------------

void MainWindow::onInspectorUniverseSelected(int portAddress)
{
    // Held bytes arrived while the earlier choice was shown.
    applyLiveUniverses();
    inspectorUniverse = portAddress;
}

void MainWindow::toggleFullScreen(bool on)
{
    if (on) {
        // Must be read before showFullScreen, which clears the maximized state. Leaving full
        // screen uses it to choose between showMaximized and showNormal.
        wasMaximized = isMaximized();
        showFullScreen();
    } else if (wasMaximized) {
        showMaximized();
    } else {
        showNormal();
    }
}

void MainWindow::equalizeCameraButtons()
{
    if (cameraButtons.isEmpty())
        return;
    // Measured bold, so that a button shown bold never grows past the others.
    QFont font = cameraButtons.first().button->font();
    font.setWeight(QFont::Bold);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const CameraButton& camera : std::as_const(cameraButtons))
        widest = std::max(widest, metrics.horizontalAdvance(camera.button->text()));
    // Each button gets the same minimum: bold text widths of 40, 62 and 55 give 62 + 36 = 98 for
    // all three. It is only a lower limit, so a layout may still make them wider.
    for (const CameraButton& camera : std::as_const(cameraButtons))
        camera.button->setMinimumWidth(widest + 36);
}

void MainWindow::updateSidePanelWidth()
{
    if (!sourceScroll || !sourceStack)
        return;
    // The scroll bar's width is counted even while the bar is hidden, so its appearance takes no
    // room from the content. Content of 300, a bar of 14 and a frame of 1 give 300 + 14 + 2 = 316.
    sourceScroll->setMinimumWidth(sourceStack->minimumSizeHint().width()
                                  + sourceScroll->verticalScrollBar()->sizeHint().width()
                                  + 2 * sourceScroll->frameWidth());
}
