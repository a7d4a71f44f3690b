/*
 * Builds the main window's frame, keeps its texts in the current language and takes it apart at
 * the end. buildUi leaves translatable captions empty; retranslateUi fills them at start and again
 * on each LanguageChange event, addressing tabs by index, so the order of the addTab calls
 * matters. Status messages are stored as providers, which lets retranslateStatus render a message
 * still on show in the new language. Closing passes through closeEvent, which can refuse; the
 * destructor then stops the engines, saves the settings and cuts the children's signals, in that
 * order.
 */
#include "app/mainwindow.h"

#include "monitor/led_3d_view.h"
#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "netlog/packet_journal.h"
#include "netlog/packet_log_window.h"
#include "panels/about_window.h"
#include "panels/broadcast_panel.h"
#include "panels/dmx_inspector.h"
#include "panels/gps_playback_panel.h"
#include "panels/group_filter_panel.h"
#include "panels/patch_bar.h"
#include "panels/patch_summary_panel.h"
#include "panels/playback_panel.h"
#include "sources/artnet_node.h"
#include "sources/playback_clock.h"
#include "style/qor_style.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

namespace {

// Captions of the camera preset buttons, in preset order (the index is the
// number Led3DView::setCameraPreset takes).
const char* const cameraCaptions[] = {
    QT_TR_NOOP("Front"), QT_TR_NOOP("Back"), QT_TR_NOOP("Left"),
    QT_TR_NOOP("Right"), QT_TR_NOOP("Top"),  QT_TR_NOOP("Bottom"),
};

// A tab page that holds one panel, optionally with a stretch below it.
QWidget* panelPage(QWidget* panel, bool stretchBelow)
{
    // The page starts without a parent; the tab widget that receives it in addTab takes ownership.
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(8, 8, 8, 8);
    // Adding the panel to the layout makes the page its parent, replacing the one passed when the
    // panel was constructed.
    box->addWidget(panel);
    // The stretch has factor 1 against the panel's 0, so spare height goes below the panel instead
    // of pulling it apart.
    if (stretchBelow)
        box->addStretch(1);
    return page;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // The product's name, the same in every language.
    setWindowTitle(QStringLiteral("Holvane ORBA"));
    resize(1420, 880);

    // Both are children of the window, so Qt deletes them after the destructor's body has run and
    // the members are gone.
    clock = new PlaybackClock(this);
    journal = new PacketLog::PacketJournal(this);

    buildUi();
    buildMenus();
    // Runs after both builders, because it writes to the widgets of buildUi without null checks
    // and walks the registered menu entries.
    retranslateUi();
    loadSettings();
    setPatchLoaded(false);

    // The clock ticks on its own thread: these three are the only queued
    // connections, so a tick is drawn on the GUI thread and acknowledged there.
    connect(clock, &PlaybackClock::tick, this, &MainWindow::onTick, Qt::QueuedConnection);
    connect(clock, &PlaybackClock::finished_, this, &MainWindow::onPlaybackFinished, Qt::QueuedConnection);
    connect(clock, &PlaybackClock::performanceWarning, this, &MainWindow::onPerformanceWarning,
            Qt::QueuedConnection);
}

MainWindow::~MainWindow()
{
    // The clock is stopped first, since its thread could otherwise go on posting ticks while the
    // objects they draw on are taken apart.
    clock->stop();
    if (node) {
        // The node must hand nothing more to the journal while it stops.
        node->journal = nullptr;
        node->stop();
    }
    // The log window is deleted here, while the journal and the window's members still exist.
    if (networkLogWindow) {
        networkLogWindow->stopIfRunning();
        delete networkLogWindow;
        networkLogWindow = nullptr;
    }
    // Saving has to happen inside the body: the panels and members that hold the current values
    // are still alive here.
    saveSettings();

    // The children outlive this body and the members; what they signal while
    // they are torn down must not reach handlers of a window that is gone.
    const QList<QObject*> children = findChildren<QObject*>();
    // Null for signal and method matches every connection from the child to this window, lambdas
    // with this window as context included. findChildren searches recursively, so nested widgets
    // are covered. Links between two children, such as the fit button's to the 2D monitor, stay.
    for (QObject* child : children)
        QObject::disconnect(child, nullptr, this, nullptr);
}

// Creates the widget tree first and connects the window's handlers near the end. Initial values
// set on the way, such as the checked source button or the first current tab, therefore do not run
// handlers that expect a finished window.
void MainWindow::buildUi()
{
    auto* central = new QWidget(this);
    auto* mainRow = new QHBoxLayout(central);
    mainRow->setContentsMargins(10, 10, 10, 10);
    mainRow->setSpacing(10);

    // Side column.
    auto* side = new QWidget(central);
    side->setMinimumWidth(340);
    side->setMaximumWidth(460);
    auto* sideBox = new QVBoxLayout(side);
    sideBox->setContentsMargins(0, 0, 0, 0);
    sideBox->setSpacing(10);

    patchBar = new PatchBar(side);
    sideBox->addWidget(patchBar, 0);

    sourceBox = new QGroupBox(side);
    auto* sourceLayout = new QVBoxLayout(sourceBox);
    sourceLayout->setContentsMargins(8, 8, 8, 8);
    sourceLayout->setSpacing(8);
    auto* radioRow = new QHBoxLayout;
    recordedRadio = new QRadioButton(sourceBox);
    liveRadio = new QRadioButton(sourceBox);
    radioRow->addWidget(recordedRadio);
    radioRow->addWidget(liveRadio);
    radioRow->addStretch(1);
    sourceLayout->addLayout(radioRow);
    sourceGroup = new QButtonGroup(this);
    sourceGroup->setExclusive(true);
    // The ids equal the page indices of sourceStack: 0 is the recorded playback page, 1 the live
    // broadcast page.
    sourceGroup->addButton(recordedRadio, 0);
    sourceGroup->addButton(liveRadio, 1);
    recordedRadio->setChecked(true);

    sourceScroll = new QScrollArea(sourceBox);
    // The stack is resized with the viewport. Since the horizontal scroll bar is off, content
    // wider than the viewport is cut off, so the side column has to be wide enough for the panels.
    sourceScroll->setWidgetResizable(true);
    sourceScroll->setFrameShape(QFrame::NoFrame);
    sourceScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sourceScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sourceScroll->viewport()->setAutoFillBackground(false);
    // The selector keeps the rule to scroll areas; a bare declaration would also apply to the
    // widgets inside.
    sourceScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    sourceStack = new QStackedWidget;
    playbackTabs = new QTabWidget(sourceStack);
    playbackPanel = new PlaybackPanel(playbackTabs);
    gpsPanel = new GpsPlaybackPanel(playbackTabs);
    // The standard page must stay at index 0 and the GPS page at 1: isGpsTab tests for 1, and
    // retranslateUi names the tabs by these numbers.
    playbackTabs->addTab(panelPage(playbackPanel, true), QString());
    playbackTabs->addTab(panelPage(gpsPanel, true), QString());
    broadcastPanel = new BroadcastPanel(sourceStack);
    sourceStack->addWidget(playbackTabs);
    sourceStack->addWidget(broadcastPanel);
    sourceStack->setCurrentIndex(0);
    sourceScroll->setWidget(sourceStack);
    sourceLayout->addWidget(sourceScroll, 1);
    // Spare height is shared 3 to 2 between the source box and the side tabs, while the patch bar
    // gets none: 500 pixels would split into 300 and 200, minimum sizes permitting.
    sideBox->addWidget(sourceBox, 3);

    sideTabs = new QTabWidget(side);
    groupFilterPanel = new GroupFilterPanel(sideTabs);
    patchSummaryPanel = new PatchSummaryPanel(sideTabs);
    inspector = new DmxInspector(sideTabs);
    sideTabs->addTab(panelPage(groupFilterPanel, false), QString());
    sideTabs->addTab(panelPage(patchSummaryPanel, false), QString());
    sideTabs->addTab(panelPage(inspector, false), QString());
    sideBox->addWidget(sideTabs, 2);

    mainRow->addWidget(side, 0);

    // Monitor column.
    auto* monitorColumn = new QWidget(central);
    auto* monitorBox = new QVBoxLayout(monitorColumn);
    monitorBox->setContentsMargins(0, 0, 0, 0);
    monitorBox->setSpacing(6);

    auto* topRow = new QHBoxLayout;
    topRow->setSpacing(6);
    monitorTitle = new QLabel(monitorColumn);
    QorStyle::setRole(monitorTitle, QorStyle::Section);
    tools2D = new QWidget(monitorColumn);
    auto* tools2DRow = new QHBoxLayout(tools2D);
    tools2DRow->setContentsMargins(0, 0, 0, 0);
    tools2DRow->setSpacing(6);
    fitButton = new QPushButton(tools2D);
    tools2DRow->addWidget(fitButton);
    whiteCheck = new QCheckBox(monitorColumn);
    snapshotButton = new QPushButton(monitorColumn);
    topRow->addWidget(monitorTitle);
    topRow->addStretch(1);
    topRow->addWidget(tools2D);
    topRow->addWidget(whiteCheck);
    topRow->addWidget(snapshotButton);
    monitorBox->addLayout(topRow);

    tools3D = new QWidget(monitorColumn);
    auto* tools3DRow = new QHBoxLayout(tools3D);
    tools3DRow->setContentsMargins(0, 0, 0, 0);
    tools3DRow->setSpacing(6);
    // The number is captured by value, so each button keeps its own preset: the third one, "Left",
    // passes 2. The untranslated caption is stored beside the button for retranslateUi to look up
    // again.
    for (int preset = 0; preset < int(std::size(cameraCaptions)); ++preset) {
        auto* button = new QPushButton(tools3D);
        cameraButtons.append(CameraButton{button, cameraCaptions[preset]});
        tools3DRow->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, preset] { onCameraPresetButton(preset); });
    }
    tools3DRow->addStretch(1);
    axesCheck = new QCheckBox(tools3D);
    fastDrawCheck = new QCheckBox(tools3D);
    autoOrbitCheck = new QCheckBox(tools3D);
    resetCameraButton = new QPushButton(tools3D);
    tools3DRow->addWidget(axesCheck);
    tools3DRow->addWidget(fastDrawCheck);
    tools3DRow->addWidget(autoOrbitCheck);
    tools3DRow->addWidget(resetCameraButton);
    // Set before the toggled signal is connected, so onAxesToggled does not run for this initial
    // state.
    axesCheck->setChecked(true);
    monitorBox->addWidget(tools3D);

    monitorTabs = new QTabWidget(monitorColumn);
    monitor2D = new LedMonitorView(monitorColumn);
    monitor3D = new Led3DView(monitorColumn);
    // The two captions name the views themselves and stay as they are in
    // every language.
    monitorTabs->addTab(monitor2D, QStringLiteral("2D"));
    monitorTabs->addTab(monitor3D, QStringLiteral("3D"));
    monitorBox->addWidget(monitorTabs, 1);

    hoverLabel = new QLabel(monitorColumn);
    QorStyle::setRole(hoverLabel, QorStyle::Info);
    monitorBox->addWidget(hoverLabel);

    // The 2D tab is current at the start and onMonitorTabChanged is not connected yet, so the 3D
    // tools have to be hidden by hand.
    tools3D->hide();
    // Only the monitor column stretches. At the initial width of 1420, with 20 for margins and 10
    // for spacing, a side column of 340 leaves it 1050.
    mainRow->addWidget(monitorColumn, 1);
    setCentralWidget(central);

    // A lambda rather than a finished string, so that tr() runs again when the language changes.
    showStatus([] { return tr("Ready. Load a patch (.hpatch, MADRIX .mpz or ELM .elm) to begin."); }, 0);

    // Both timers are only configured here, not started: 20 ms allows at most 50 repaints a
    // second, 500 ms two refreshes of the statistics.
    repaintTimer = new QTimer(this);
    repaintTimer->setInterval(20);
    statsTimer = new QTimer(this);
    statsTimer->setInterval(500);

    // Monitor tools.
    connect(resetCameraButton, &QPushButton::clicked, this, &MainWindow::onResetCameraButton);
    connect(axesCheck, &QCheckBox::toggled, this, &MainWindow::onAxesToggled);
    connect(fastDrawCheck, &QCheckBox::toggled, this, &MainWindow::onFastDrawToggled);
    connect(autoOrbitCheck, &QCheckBox::toggled, this, &MainWindow::onAutoOrbitToggled);
    connect(monitor3D, &Led3DView::autoMovementStopped, this, &MainWindow::onAutoMovementStopped);
    connect(monitorTabs, &QTabWidget::currentChanged, this, &MainWindow::onMonitorTabChanged);
    connect(patchBar, &PatchBar::uploadRequested, this, &MainWindow::onUploadRequested);
    connect(monitor2D, &LedMonitorView::cellHovered, this, &MainWindow::onCellHovered);
    connect(fitButton, &QPushButton::clicked, monitor2D, &LedMonitorView::fitToView);
    connect(snapshotButton, &QPushButton::clicked, this, &MainWindow::onSaveSnapshot);

    // Filters.
    connect(groupFilterPanel, &GroupFilterPanel::groupVisibilityChanged, this,
            &MainWindow::onGroupVisibilityChanged);
    connect(groupFilterPanel, &GroupFilterPanel::holvportVisibilityChanged, this,
            &MainWindow::onHolvportVisibilityChanged);
    connect(groupFilterPanel, &GroupFilterPanel::allVisibilityChanged, this,
            &MainWindow::onAllVisibilityChanged);
    connect(groupFilterPanel, &GroupFilterPanel::visibleZChanged, this, &MainWindow::onVisibleZChanged);
    connect(groupFilterPanel, &GroupFilterPanel::highlightHolvportChanged, this,
            &MainWindow::onHighlightHolvportChanged);

    // Recorded playback.
    connect(playbackPanel, &PlaybackPanel::loadRequested, this, &MainWindow::onRecordingLoadRequested);
    connect(playbackPanel, &PlaybackPanel::playPauseRequested, this, &MainWindow::onPlayPause);
    connect(playbackPanel, &PlaybackPanel::stopRequested, this, &MainWindow::onStopPlayback);
    connect(playbackPanel, &PlaybackPanel::seekRequested, this, &MainWindow::onSeek);
    connect(playbackPanel, &PlaybackPanel::fpsChanged, this, &MainWindow::onFpsChanged);
    connect(playbackPanel, &PlaybackPanel::loopChanged, this, &MainWindow::onStandardLoopChanged);
    connect(gpsPanel, &GpsPlaybackPanel::autoFillRequested, this, &MainWindow::onGpsAutoFill);
    connect(gpsPanel, &GpsPlaybackPanel::loadAllRequested, this, &MainWindow::onGpsLoadAll);
    connect(gpsPanel, &GpsPlaybackPanel::pathsChanged, this, &MainWindow::onGpsPathsChanged);
    // Play, stop, seek and rate share their handlers with the standard panel, and the signals'
    // arguments do not tell which panel sent them. Only the loop setting has a handler for each
    // panel.
    connect(gpsPanel, &GpsPlaybackPanel::playPauseRequested, this, &MainWindow::onPlayPause);
    connect(gpsPanel, &GpsPlaybackPanel::stopRequested, this, &MainWindow::onStopPlayback);
    connect(gpsPanel, &GpsPlaybackPanel::seekRequested, this, &MainWindow::onSeek);
    connect(gpsPanel, &GpsPlaybackPanel::fpsChanged, this, &MainWindow::onFpsChanged);
    connect(gpsPanel, &GpsPlaybackPanel::loopChanged, this, &MainWindow::onGpsLoopChanged);
    connect(playbackTabs, &QTabWidget::currentChanged, this, &MainWindow::onPlaybackTabChanged);
    connect(inspector, &DmxInspector::universeSelected, this, &MainWindow::onInspectorUniverseSelected);
    connect(whiteCheck, &QCheckBox::toggled, this, &MainWindow::onWhiteChannelsToggled);
    // In an exclusive group one switch emits idToggled twice: for the button that goes off, with
    // checked false, and for the one that goes on.
    connect(sourceGroup, &QButtonGroup::idToggled, this, &MainWindow::onSourceButtonToggled);

    // Live broadcast.
    connect(broadcastPanel, &BroadcastPanel::startRequested, this, &MainWindow::onBroadcastStart);
    connect(broadcastPanel, &BroadcastPanel::stopRequested, this, &MainWindow::onBroadcastStop);
    connect(broadcastPanel, &BroadcastPanel::recordStartRequested, this, &MainWindow::onRecordStart);
    connect(broadcastPanel, &BroadcastPanel::recordStopRequested, this, &MainWindow::onRecordStop);
    connect(broadcastPanel, &BroadcastPanel::identityChanged, this, &MainWindow::onIdentityChanged);
    connect(repaintTimer, &QTimer::timeout, this, &MainWindow::onRepaintTimer);
    connect(statsTimer, &QTimer::timeout, this, &MainWindow::onBroadcastRefresh);
}

void MainWindow::retranslateUi()
{
    for (const MenuEntry& entry : std::as_const(menuEntries))
        entry.menu->setTitle(tr(entry.title));
    for (const ActionEntry& entry : std::as_const(actionEntries)) {
        entry.action->setText(tr(entry.text));
        // An entry without a tool tip is left alone; Qt then derives the tip from the action's
        // text.
        if (entry.toolTip)
            entry.action->setToolTip(tr(entry.toolTip));
    }

    sourceBox->setTitle(tr("Source"));
    recordedRadio->setText(tr("Recorded playback"));
    recordedRadio->setToolTip(tr("Play a .hvx recording. A patch is optional: without one the monitor "
                                 "stays dark and the DMX tab shows the data."));
    liveRadio->setText(tr("Live broadcast"));
    liveRadio->setToolTip(tr("Act as an Art-Net node and paint the monitor from live DMX."));
    playbackTabs->setTabText(0, tr("Standard Art-Net"));
    playbackTabs->setTabText(1, tr("GPS Quima"));
    playbackTabs->setTabToolTip(0, tr("One .hvx file recorded for the whole patch."));
    playbackTabs->setTabToolTip(1, tr("One .hvx file per group, recorded with GPS Sync Compatible Record.\n"
                                      "All of them are driven from a single clock, frame n at the same instant."));
    sideTabs->setTabText(0, tr("Groups"));
    sideTabs->setTabText(1, tr("Patch"));
    sideTabs->setTabText(2, tr("DMX"));
    monitorTitle->setText(tr("Monitor"));
    fitButton->setText(tr("Fit to view"));
    snapshotButton->setText(tr("Snapshot"));
    snapshotButton->setToolTip(tr("Save the current monitor image as a PNG file"));
    whiteCheck->setText(tr("White channels"));
    whiteCheck->setToolTip(tr("Add W / CW / WW channel values to the pixel colour.\n\n"
                              "Off by default: QOR derives the white channels FROM rgb, so there is no single "
                              "correct way back. This is a visibility aid - without it, white-only fixtures "
                              "stay black even while they are receiving data."));
    axesCheck->setText(tr("Axes"));
    axesCheck->setToolTip(tr("Show the red / green / blue X-Y-Z arrows at the origin."));
    fastDrawCheck->setText(tr("Fast draw"));
    fastDrawCheck->setToolTip(tr("Draw LEDs as squares without antialiasing.\n\n"
                                 "Roughly 5x faster on large patches - use it when the 3D view cannot keep up "
                                 "with playback. Pixels look square instead of round."));
    autoOrbitCheck->setText(tr("Auto orbit"));
    autoOrbitCheck->setToolTip(tr("Swing the model through +-45 degrees on two axes.\n"
                                  "Touching the view with the mouse stops it."));
    resetCameraButton->setText(tr("Reset"));
    resetCameraButton->setToolTip(tr("Back to the default angle and distance"));

    for (const CameraButton& camera : std::as_const(cameraButtons))
        camera.button->setText(tr(camera.caption));
    // Comes after the captions, as the width a button needs depends on its translated text.
    equalizeCameraButtons();
    // Passes the remembered cell through the hover handler again, so the label is rebuilt in the
    // new language; the index is -1 until a cell has been hovered.
    onCellHovered(hoveredCell);
    retranslateStatus();
    // The new texts change the panels' widths only once they are laid out.
    QTimer::singleShot(0, this, &MainWindow::updateSidePanelWidth);
}

void MainWindow::showStatus(TextProvider provider, int timeoutMs)
{
    statusProvider = std::move(provider);
    // An empty provider gives an empty text, which clears the bar. The rendered text is kept so
    // that retranslateStatus can recognise its own message later.
    statusText = statusProvider ? statusProvider() : QString();
    statusTimeoutMs = timeoutMs;
    // Marks when the message appeared; retranslateStatus subtracts the elapsed time from the
    // timeout.
    statusClock.start();
    statusBar()->showMessage(statusText, timeoutMs);
}

void MainWindow::retranslateStatus()
{
    // A differing text means the message has expired or something else, such as a menu's status
    // tip, has taken the bar; the old message must not come back then.
    if (!statusProvider || statusBar()->currentMessage() != statusText)
        return;
    qint64 remaining = 0;
    if (statusTimeoutMs > 0) {
        // A 5000 ms message translated after 1800 ms is shown for the remaining 3200 ms.
        remaining = qint64(statusTimeoutMs) - statusClock.elapsed();
        // Zero must not reach showMessage, where it means no timeout: a message just about to
        // expire would stay for good.
        if (remaining <= 0)
            return;
    }
    statusText = statusProvider();
    // Timeout and clock keep their first values, so a second language change still counts from the
    // moment the message first appeared.
    statusBar()->showMessage(statusText, int(remaining));
}

QString MainWindow::currentStatusText() const
{
    return statusBar()->currentMessage();
}

AboutWindow* MainWindow::aboutWindow()
{
    // Created on the first call and reused afterwards. The plain pointer is not cleared if the
    // object dies, so nothing else may delete it while this window lives.
    if (!about)
        about = new AboutWindow(this);
    return about;
}

bool MainWindow::isGpsTab() const
{
    // Looks at the tab alone: it stays true while the live source is selected and the tabs are out
    // of sight. Before buildUi has created the tabs the answer is false.
    return playbackTabs && playbackTabs->currentIndex() == 1;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The log window is asked before anything is shut down, so a refusal leaves the main window
    // open and its engines running.
    if (networkLogWindow && !networkLogWindow->confirmDiscardUnsaved()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    // The base class still gets the event afterwards, whatever its type.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QMainWindow::changeEvent(event);
}
