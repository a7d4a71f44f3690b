// The menu bar: six menus built once, every title, entry and tool tip
// registered with its English source text so that it follows a language
// change, the entries that only route a request to the panel or road that
// does the work, and the keyboard-shortcuts dialog made from the same list.

#include "app/mainwindow.h"

#include "netlog/packet_log_window.h"
#include "panels/about_window.h"
#include "panels/broadcast_panel.h"
#include "panels/gps_playback_panel.h"
#include "panels/patch_bar.h"
#include "panels/playback_panel.h"
#include "sources/artnet_node.h"
#include "sources/playback_clock.h"
#include "updater/release_note_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Only marks the text for translation. The context is spelled out because this constant lies
// outside the class, and it has to match the one MainWindow::tr() looks in.
const char* const plannedToolTip = QT_TRANSLATE_NOOP("MainWindow", "Planned for a future version.");

// Gives entries without an icon the room of one, so that every text of a menu
// starts in the same column.
const QIcon& blankIcon()
{
    // Built on the first call and then shared. A pixmap needs a running GUI application, so a
    // constant at namespace scope would be created too early.
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        // A new pixmap has undefined contents; the fill is what makes it invisible.
        pixmap.fill(Qt::transparent);
        return QIcon(pixmap);
    }();
    return icon;
}

// Keeps a menu entry and a check box in step both ways; the check box's own
// handler does the work, so either way has one effect.
void bindToCheckBox(QAction* action, QCheckBox* box)
{
    // The order counts: an action that is not checkable yet does not take a check mark, and
    // copying the box's state before the connections are made sends nothing back to the box.
    action->setCheckable(true);
    action->setChecked(box->isChecked());
    // The two connections do not chase each other, because setChecked() with an unchanged value
    // emits no toggled(). Checking the entry checks the box, the box reports back, and the entry,
    // already checked, stays silent.
    QObject::connect(action, &QAction::toggled, box, &QAbstractButton::setChecked);
    QObject::connect(box, &QAbstractButton::toggled, action, &QAction::setChecked);
}

} // namespace

// Creates the menu without a title and records it with its English source text in menuEntries,
// from which the visible title is set. A menu added without this function would have no part in a
// language change, nor in the icon alignment at the end of buildMenus(). A null parent puts the
// menu on the menu bar.
QMenu* MainWindow::createMenu(QMenu* parent, const char* title)
{
    QMenu* menu = parent ? parent->addMenu(QString()) : menuBar()->addMenu(QString());
    // Qt menus do not show the tool tips of their entries unless this is switched on.
    menu->setToolTipsVisible(true);
    menuEntries.append(MenuEntry{menu, title});
    return menu;
}

// Creates an entry with empty text and records it in actionEntries, together with its English text
// and tool tip. That list serves the translation and also shortcutRows(), so an entry made here
// with a key appears in the shortcuts dialog by itself. The menu owns the action. A null toolTip
// means that the entry has none of its own.
QAction* MainWindow::createAction(QMenu* menu, const char* text, const QKeySequence& shortcut, const char* toolTip,
                                  const QString& iconPath)
{
    QAction* action = menu->addAction(QString());
    // A missing resource would leave an empty icon that still takes the
    // column's place; without it the entry gets the blank alignment icon.
    if (!iconPath.isEmpty() && QFile::exists(iconPath))
        action->setIcon(QIcon(iconPath));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        // The key works while the main window is active, without the menu being open.
        action->setShortcutContext(Qt::WindowShortcut);
    }
    actionEntries.append(ActionEntry{action, text, toolTip});
    return action;
}

// The entry is visible but disabled and is connected to nothing. Having no key, it is also left
// out of the shortcuts dialog.
QAction* MainWindow::createPlannedAction(QMenu* menu, const char* text)
{
    QAction* action = createAction(menu, text, QKeySequence(), plannedToolTip, QString());
    action->setEnabled(false);
    return action;
}

// Must run once, and after the widgets it reads are in place: the camera buttons, the four check
// boxes, the broadcast panel and the source group. A second run would add every menu again and
// double the connections to the panel, so that each signal would be handled twice.
void MainWindow::buildMenus()
{
    const QKeySequence none;

    // File.
    QMenu* file = createMenu(nullptr, QT_TR_NOOP("&File"));
    // The standard key takes the platform's own binding for Open, while entries with a written-out
    // sequence have the same one everywhere.
    connect(createAction(file, QT_TR_NOOP("Open Patch..."), QKeySequence(QKeySequence::Open), nullptr,
                         QStringLiteral(":/icons/open-patch.png")),
            &QAction::triggered, this, &MainWindow::openPatchAction);
    connect(createAction(file, QT_TR_NOOP("Open Recording..."), QKeySequence(QStringLiteral("Ctrl+Shift+O")),
                         nullptr, QStringLiteral(":/icons/open.png")),
            &QAction::triggered, this, &MainWindow::openRecordingAction);
    connect(createAction(file, QT_TR_NOOP("Open GPS-Sync Set Folder..."), none,
                         QT_TR_NOOP("Match every group of the loaded patch with its <name>_<Group>.hvx file in a "
                                    "folder."),
                         QString()),
            &QAction::triggered, this, &MainWindow::openGpsFolder);
    // The two recent-file menus stay empty here and are filled each time they are about to open,
    // so they show files added since the last time.
    recentPatchesMenu = createMenu(file, QT_TR_NOOP("Recent Patches"));
    connect(recentPatchesMenu, &QMenu::aboutToShow, this, &MainWindow::fillRecentPatchesMenu);
    recentRecordingsMenu = createMenu(file, QT_TR_NOOP("Recent Recordings"));
    connect(recentRecordingsMenu, &QMenu::aboutToShow, this, &MainWindow::fillRecentRecordingsMenu);
    file->addSeparator();
    connect(createAction(file, QT_TR_NOOP("Open Network Log..."), none, nullptr, QString()), &QAction::triggered,
            this, &MainWindow::openNetworkLog);
    connect(createAction(file, QT_TR_NOOP("Save Network Log"), QKeySequence(QKeySequence::Save), nullptr,
                         QStringLiteral(":/icons/save.png")),
            &QAction::triggered, this, &MainWindow::saveNetworkLog);
    connect(createAction(file, QT_TR_NOOP("Save Network Log As..."), QKeySequence(QStringLiteral("Ctrl+Shift+S")),
                         nullptr, QStringLiteral(":/icons/save-as.png")),
            &QAction::triggered, this, &MainWindow::saveNetworkLogAs);
    file->addSeparator();
    // Entries held in a member are reached again after the menus are built; the others need no
    // further handling and are connected on the spot.
    snapshotAction = createAction(file, QT_TR_NOOP("Save Monitor Snapshot..."), none, nullptr, QString());
    connect(snapshotAction, &QAction::triggered, this, &MainWindow::onSaveSnapshot);
    createPlannedAction(file, QT_TR_NOOP("Export Patch Report..."));
    file->addSeparator();
    connect(createAction(file, QT_TR_NOOP("Exit"), QKeySequence(QStringLiteral("Ctrl+Q")), nullptr,
                         QStringLiteral(":/icons/exit_icon.png")),
            &QAction::triggered, this, &QWidget::close);

    // Edit.
    QMenu* edit = createMenu(nullptr, QT_TR_NOOP("&Edit"));
    connect(createAction(edit, QT_TR_NOOP("Network Log..."), QKeySequence(QStringLiteral("Ctrl+L")),
                         QT_TR_NOOP("See every packet this node receives and sends."),
                         QStringLiteral(":/icons/network_log_icon.png")),
            &QAction::triggered, this, &MainWindow::showNetworkLog);
    edit->addSeparator();
    copyImageAction = createAction(edit, QT_TR_NOOP("Copy Monitor Image"), QKeySequence(QStringLiteral("Ctrl+Shift+C")),
                                   nullptr, QString());
    connect(copyImageAction, &QAction::triggered, this, &MainWindow::copyMonitorImage);
    edit->addSeparator();
    connect(createAction(edit, QT_TR_NOOP("Interface Theme..."), none, nullptr, QStringLiteral(":/icons/settings.png")),
            &QAction::triggered, this, &MainWindow::openThemeDialog);
    createPlannedAction(edit, QT_TR_NOOP("Preferences..."));

    // View.
    QMenu* view = createMenu(nullptr, QT_TR_NOOP("&View"));
    // The exclusive group gives the two monitors radio behaviour: checking one clears the other.
    // The 2D entry starts out checked.
    auto* monitorGroup = new QActionGroup(this);
    monitorGroup->setExclusive(true);
    view2DAction = createAction(view, QT_TR_NOOP("2D Monitor"), QKeySequence(QStringLiteral("Ctrl+1")), nullptr,
                                QString());
    view2DAction->setCheckable(true);
    view2DAction->setChecked(true);
    monitorGroup->addAction(view2DAction);
    // triggered() comes from the user choosing the entry, not from setChecked(). Other code can
    // therefore correct the check mark without switching the monitor a second time.
    connect(view2DAction, &QAction::triggered, this, &MainWindow::show2DMonitor);
    view3DAction = createAction(view, QT_TR_NOOP("3D Monitor"), QKeySequence(QStringLiteral("Ctrl+2")), nullptr,
                                QString());
    view3DAction->setCheckable(true);
    monitorGroup->addAction(view3DAction);
    connect(view3DAction, &QAction::triggered, this, &MainWindow::show3DMonitor);
    fitAction = createAction(view, QT_TR_NOOP("Fit to View"), QKeySequence(QStringLiteral("Ctrl+0")), nullptr,
                             QStringLiteral(":/icons/fit_to_window.png"));
    connect(fitAction, &QAction::triggered, this, &MainWindow::fitCurrentMonitor);
    view->addSeparator();
    QMenu* camera = createMenu(view, QT_TR_NOOP("3D Camera"));
    // The menu is made from the same presets as the camera buttons, so a new preset appears in
    // both. The lambda copies the button pointer, since the loop's reference is gone by the time
    // an entry is chosen.
    for (const CameraButton& preset : std::as_const(cameraButtons)) {
        QPushButton* button = preset.button;
        connect(createAction(camera, preset.caption, none, nullptr, QString()), &QAction::triggered, this,
                [this, button] { onCameraMenuAction(button); });
    }
    camera->addSeparator();
    connect(createAction(camera, QT_TR_NOOP("Reset Camera"), none, nullptr, QString()), &QAction::triggered, this,
            &MainWindow::onResetCameraAction);
    axesAction = createAction(view, QT_TR_NOOP("Show Axes"), none, nullptr, QString());
    // The check box holds the setting and the menu entry mirrors it. The box must already have its
    // initial value here, though later changes are followed as well.
    bindToCheckBox(axesAction, axesCheck);
    fastDrawAction = createAction(view, QT_TR_NOOP("Fast Draw"), none, nullptr, QString());
    bindToCheckBox(fastDrawAction, fastDrawCheck);
    autoOrbitAction = createAction(view, QT_TR_NOOP("Auto Orbit"), none, nullptr, QString());
    bindToCheckBox(autoOrbitAction, autoOrbitCheck);
    view->addSeparator();
    whiteAction = createAction(view, QT_TR_NOOP("White Channels"), none, nullptr, QString());
    bindToCheckBox(whiteAction, whiteCheck);
    view->addSeparator();
    fullScreenAction = createAction(view, QT_TR_NOOP("Full Screen"), QKeySequence(QStringLiteral("F11")), nullptr,
                                    QString());
    fullScreenAction->setCheckable(true);
    // Uses toggled(), unlike the monitor entries, so a change of the check mark made in code also
    // calls toggleFullScreen().
    connect(fullScreenAction, &QAction::toggled, this, &MainWindow::toggleFullScreen);

    // Playback.
    QMenu* playback = createMenu(nullptr, QT_TR_NOOP("&Playback"));
    // The check marks in this menu are read from the panels and the tabs just before it opens, so
    // changes made there need not be reported to the menu one by one.
    connect(playback, &QMenu::aboutToShow, this, &MainWindow::syncPlaybackMenu);
    connect(createAction(playback, QT_TR_NOOP("Play / Pause"), QKeySequence(QStringLiteral("Space")), nullptr,
                         QStringLiteral(":/icons/play.png")),
            &QAction::triggered, this, &MainWindow::onPlayPauseAction);
    connect(createAction(playback, QT_TR_NOOP("Rewind"), QKeySequence(QStringLiteral("Home")), nullptr, QString()),
            &QAction::triggered, this, &MainWindow::rewindAction);
    connect(createAction(playback, QT_TR_NOOP("Previous Frame"), QKeySequence(QStringLiteral("Ctrl+Left")), nullptr,
                         QString()),
            &QAction::triggered, this, &MainWindow::previousFrameAction);
    connect(createAction(playback, QT_TR_NOOP("Next Frame"), QKeySequence(QStringLiteral("Ctrl+Right")), nullptr,
                         QString()),
            &QAction::triggered, this, &MainWindow::nextFrameAction);
    connect(createAction(playback, QT_TR_NOOP("Go to Frame..."), QKeySequence(QStringLiteral("Ctrl+G")), nullptr,
                         QString()),
            &QAction::triggered, this, &MainWindow::goToFrame);
    playback->addSeparator();
    loopAction = createAction(playback, QT_TR_NOOP("Loop"), none, nullptr, QString());
    loopAction->setCheckable(true);
    // Connected to triggered() so that syncPlaybackMenu(), which sets this check mark, does not
    // run onLoopAction() and write the value back.
    connect(loopAction, &QAction::triggered, this, &MainWindow::onLoopAction);
    playback->addSeparator();
    auto* sourceTabGroup = new QActionGroup(this);
    sourceTabGroup->setExclusive(true);
    standardAction = createAction(playback, QT_TR_NOOP("Standard Art-Net"), none, nullptr, QString());
    standardAction->setCheckable(true);
    sourceTabGroup->addAction(standardAction);
    connect(standardAction, &QAction::triggered, this, &MainWindow::selectStandardPlayback);
    gpsAction = createAction(playback, QT_TR_NOOP("GPS Quima Set"), none, nullptr, QString());
    gpsAction->setCheckable(true);
    sourceTabGroup->addAction(gpsAction);
    connect(gpsAction, &QAction::triggered, this, &MainWindow::selectGpsPlayback);

    // Broadcast. A start can be refused and a stop can come from the panel:
    // the two check marks are set from the real state after every start or
    // stop, whoever asked for it, so a refused start by shortcut does not
    // leave the entry checked and swallow the next press.
    QMenu* broadcast = createMenu(nullptr, QT_TR_NOOP("&Broadcast"));
    connect(broadcast, &QMenu::aboutToShow, this, &MainWindow::syncBroadcastMenu);
    listenAction = createAction(broadcast, QT_TR_NOOP("Listen for Art-Net"),
                                QKeySequence(QStringLiteral("Ctrl+Shift+L")), nullptr, QString());
    listenAction->setCheckable(true);
    // Qt has already flipped the check mark when this runs. The sync afterwards puts it back if
    // the start was refused.
    connect(listenAction, &QAction::triggered, this, [this] {
        toggleListening();
        syncBroadcastMenu();
    });
    recordAction = createAction(broadcast, QT_TR_NOOP("Record Incoming Stream"),
                                QKeySequence(QStringLiteral("Ctrl+Shift+R")), nullptr, QString());
    recordAction->setCheckable(true);
    connect(recordAction, &QAction::triggered, this, [this] {
        // The real state decides, not a check mark that another road may
        // have left behind.
        toggleRecording(!recordingWriter.isOpen());
        syncBroadcastMenu();
    });
    // Slots run in the order they were connected. The panel's own start and stop handlers must
    // therefore be connected before this point, or the sync would read the state from before the
    // change. The braced list also requires the four signals to have the same signature.
    for (auto signal : {&BroadcastPanel::startRequested, &BroadcastPanel::stopRequested,
                        &BroadcastPanel::recordStartRequested, &BroadcastPanel::recordStopRequested})
        connect(broadcastPanel, signal, this, &MainWindow::syncBroadcastMenu);
    // A change of source toggles two buttons, so the sync can run twice for it. That does no harm,
    // as it only copies the current state into the check marks.
    connect(sourceGroup, &QButtonGroup::idToggled, this, &MainWindow::syncBroadcastMenu);
    broadcast->addSeparator();
    connect(createAction(broadcast, QT_TR_NOOP("Announce Node Now"), none,
                         QT_TR_NOOP("Broadcast an ArtPollReply immediately instead of waiting for the next poll."),
                         QString()),
            &QAction::triggered, this, &MainWindow::announceNow);
    connect(createAction(broadcast, QT_TR_NOOP("Refresh Network Interfaces"), none, nullptr, QString()),
            &QAction::triggered, this, &MainWindow::refreshInterfaces);
    broadcast->addSeparator();
    createPlannedAction(broadcast, QT_TR_NOOP("Node Discovery (ArtPoll Scan)..."));
    createPlannedAction(broadcast, QT_TR_NOOP("Test Signal Generator..."));
    createPlannedAction(broadcast, QT_TR_NOOP("sACN (E1.31) Input"));

    // Help.
    QMenu* help = createMenu(nullptr, QT_TR_NOOP("&Help"));
    connect(createAction(help, QT_TR_NOOP("Language..."), none, nullptr, QString()), &QAction::triggered, this,
            &MainWindow::openLanguageDialog);
    websiteAction = createAction(help, QT_TR_NOOP("Website"), none, nullptr, QString());
    // The address is tested at build time and again whenever the menu opens. openWebsite() tests
    // it once more, since it may have changed in between.
    connect(websiteAction, &QAction::triggered, this, &MainWindow::openWebsite);
    // The address is a setting that may change while the program runs.
    websiteAction->setEnabled(!AboutWindow::webPageUrl().isEmpty());
    connect(help, &QMenu::aboutToShow, this,
            [this] { websiteAction->setEnabled(!AboutWindow::webPageUrl().isEmpty()); });
    connect(createAction(help, QT_TR_NOOP("Release Notes"), none, nullptr, QString()), &QAction::triggered, this,
            &MainWindow::showReleaseNotes);
    connect(createAction(help, QT_TR_NOOP("Keyboard Shortcuts"), QKeySequence(QStringLiteral("F1")), nullptr,
                         QString()),
            &QAction::triggered, this, &MainWindow::showKeyboardShortcuts);
    connect(createAction(help, QT_TR_NOOP("Open Logs Folder"), none,
                         QT_TR_NOOP("Patches that produced import warnings are kept here together with the "
                                    "messages."),
                         QString()),
            &QAction::triggered, this, &MainWindow::openLogsFolder);
    help->addSeparator();
    createPlannedAction(help, QT_TR_NOOP("User Manual"));
    createPlannedAction(help, QT_TR_NOOP("Check for Updates..."));
    help->addSeparator();
    connect(createAction(help, QT_TR_NOOP("About"), none, nullptr, QStringLiteral(":/icons/information.png")),
            &QAction::triggered, this, &MainWindow::showAbout);

    // Has to be the last step. An entry handled before setCheckable() would get a blank icon
    // beside its check mark. Submenus are covered too, because createMenu() records them in the
    // same list; the recent-file menus are still empty at this point.
    for (const MenuEntry& entry : std::as_const(menuEntries))
        alignMenuIcons(entry.menu);
}

// Gives the blank icon to each entry that has none of its own. The entry that opens a submenu
// counts as well. Running it again on the same menu changes nothing, because the blank icon is not
// null, so it also suits menus that are refilled later.
void MainWindow::alignMenuIcons(QMenu* menu)
{
    if (!menu)
        return;
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        // A check mark occupies the icon column itself, and a separator has no text to align.
        if (action->isSeparator() || action->isCheckable())
            continue;
        if (action->icon().isNull())
            action->setIcon(blankIcon());
    }
}

// ---- routing handlers -----------------------------------------------------------------

void MainWindow::openPatchAction()
{
    patchBar->onBrowse();
}

// Switches to recorded playback and its first tab before the file dialog opens, so the panel that
// loads the file is the one in view.
void MainWindow::openRecordingAction()
{
    recordedRadio->setChecked(true);
    playbackTabs->setCurrentIndex(0);
    playbackPanel->onBrowse();
}

// The log window is created by whichever handler needs it first, then kept and shared by all of
// them. Saving does not show it. The same creation test stands in each handler that may be the
// first to run; leaving it out would use a null pointer.
void MainWindow::saveNetworkLog()
{
    if (!networkLogWindow)
        networkLogWindow = new PacketLog::PacketLogWindow(journal, this);
    networkLogWindow->onSaveClicked();
}

void MainWindow::saveNetworkLogAs()
{
    if (!networkLogWindow)
        networkLogWindow = new PacketLog::PacketLogWindow(journal, this);
    networkLogWindow->onSaveAsClicked();
}

// Relies on showNetworkLog() to have created the window, which is why there is no test of its own
// here.
void MainWindow::openNetworkLog()
{
    showNetworkLog();
    networkLogWindow->onOpenClicked();
}

void MainWindow::showNetworkLog()
{
    if (!networkLogWindow)
        networkLogWindow = new PacketLog::PacketLogWindow(journal, this);
    // show() alone would leave a window that is already open behind the others; raise() and
    // activateWindow() bring it forward and give it the keyboard.
    networkLogWindow->show();
    networkLogWindow->raise();
    networkLogWindow->activateWindow();
}

// Index 0 is the standard tab and index 1 the GPS tab. Both numbers depend on the order in which
// the tabs were added, so a reordering has to be carried over to these handlers.
void MainWindow::selectStandardPlayback()
{
    recordedRadio->setChecked(true);
    playbackTabs->setCurrentIndex(0);
}

void MainWindow::selectGpsPlayback()
{
    recordedRadio->setChecked(true);
    playbackTabs->setCurrentIndex(1);
}

// Sends the new loop state to the panel of the current tab; either way the clock ends up with the
// same value. On the standard tab the path is setLoop(), the panel's signal,
// onStandardLoopChanged(), and from there the clock.
void MainWindow::onLoopAction(bool checked)
{
    if (isGpsTab()) {
        // The GPS panel's setter is silent, so the clock is told here, once.
        gpsPanel->setLoop(checked);
        clock->setLoop(checked);
    } else {
        // The standard panel signals a real change itself, which sets the clock.
        playbackPanel->setLoop(checked);
    }
}

void MainWindow::onStandardLoopChanged(bool loop)
{
    // While the GPS tab is in front the clock follows the GPS panel's loop setting, so a change in
    // the standard panel must not overwrite it.
    if (isGpsTab())
        return;
    clock->setLoop(loop);
}

// Reads the loop state from the panel of the current tab, since each panel keeps its own. Loop on
// in one and off in the other gives a different check mark after a change of tab.
void MainWindow::syncPlaybackMenu()
{
    const bool gps = isGpsTab();
    loopAction->setChecked(gps ? gpsPanel->loop() : playbackPanel->loop());
    standardAction->setChecked(!gps);
    gpsAction->setChecked(gps);
}

// Copies the real state into the two check marks and starts nothing. The null tests let it run
// before both actions exist, and a node that was never created counts as not listening.
void MainWindow::syncBroadcastMenu()
{
    if (listenAction) {
        // The blocker keeps this correction from being announced as a change, and it ends with the
        // enclosing braces.
        const QSignalBlocker blocker(listenAction);
        listenAction->setChecked(node && node->socket);
    }
    if (recordAction) {
        const QSignalBlocker blocker(recordAction);
        recordAction->setChecked(recordingWriter.isOpen());
    }
}

// The entry and its key stay enabled in live mode, so the mode is tested here and the user is told
// why nothing plays.
void MainWindow::onPlayPauseAction()
{
    if (recordedRadio->isChecked()) {
        onPlayPause();
        return;
    }
    showStatus([] { return tr("Playback controls work in Recorded playback mode."); }, 5000);
}

// The window is made on first use and kept as a child of the main window, so later calls show the
// same one again.
void MainWindow::showReleaseNotes()
{
    if (!releaseNotes)
        releaseNotes = new ReleaseNoteWindow(this);
    releaseNotes->showNotes();
}

void MainWindow::openWebsite()
{
    // The same checked address as the About window's button: only an http or
    // https address with a host is handed to the desktop.
    const QUrl url = AboutWindow::webPageUrl();
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
}

void MainWindow::showAbout()
{
    if (!about)
        about = new AboutWindow(this);
    about->show();
    about->raise();
    about->activateWindow();
}

// Lists the entries that have a key, in the order they were created, which is the order of the
// menus. The texts come from the actions themselves, so they are in the current language.
QList<QPair<QString, QString>> MainWindow::shortcutRows() const
{
    QList<QPair<QString, QString>> rows;
    for (const ActionEntry& entry : actionEntries) {
        const QKeySequence key = entry.action->shortcut();
        if (key.isEmpty())
            continue;
        // text() returns a copy, so removing the mnemonic mark changes the row and not the menu.
        // NativeText writes the keys the way the platform shows them.
        rows.append({entry.action->text().remove(QLatin1Char('&')), key.toString(QKeySequence::NativeText)});
    }
    return rows;
}

void MainWindow::showKeyboardShortcuts()
{
    // The dialog lives on the stack and owns its widgets. exec() blocks until it is closed, after
    // which everything is freed; the list is therefore built anew on each call and follows
    // language changes.
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Keyboard Shortcuts"));
    auto* box = new QVBoxLayout(&dialog);

    auto* tree = new QTreeWidget(&dialog);
    tree->setColumnCount(2);
    tree->setHeaderLabels({tr("Action"), tr("Shortcut")});
    tree->setRootIsDecorated(false);
    tree->setAlternatingRowColors(true);
    // The action column takes the width that is left over, while the key column is only as wide as
    // its longest entry.
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    const QList<QPair<QString, QString>> rows = shortcutRows();
    for (const auto& row : rows)
        tree->addTopLevelItem(new QTreeWidgetItem(QStringList{row.first, row.second}));
    box->addWidget(tree);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // A Close button has the reject role, so rejected() is the signal that reports its click.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    box->addWidget(buttons);

    dialog.resize(460, 480);
    dialog.exec();
}
