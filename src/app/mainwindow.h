#pragma once

#include "monitor/pixel_color_model.h"
#include "patch/patch_model.h"
#include "patch/patch_runtime.h"
#include "sources/gps_set.h"
#include "sources/hvx_reader.h"
#include "sources/recording_writer.h"
#include "style/status_label.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class AboutWindow;
class ArtNetNode;
class BroadcastPanel;
class DmxInspector;
class GpsPlaybackPanel;
class GroupFilterPanel;
class Led3DView;
class LedMonitorView;
class PatchBar;
class PatchSummaryPanel;
class PlaybackClock;
class PlaybackPanel;
class QAction;
class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSettings;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QWidget;
class ReleaseNoteWindow;

namespace PacketLog {
class PacketJournal;
class PacketLogWindow;
}

// The program's one application window: it owns every panel, both monitors
// and every engine object, and carries each user request through them. No
// other subsystem calls it; panels reach it through their signals only.
//
// The class is implemented in several files, one per road; each block below
// names its file. Everything is public so that the roads of one file can use
// the members of another, and tests can check the state the roads leave.
// GUI thread only: the playback clock's three signals arrive queued.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // One menu entry registered for retranslation: the texts are English
    // source literals of static lifetime, translated again on every change.
    struct ActionEntry
    {
        QAction* action = nullptr;
        const char* text = nullptr;
        const char* toolTip = nullptr; // null: no tool tip
    };
    struct MenuEntry
    {
        QMenu* menu = nullptr;
        const char* title = nullptr;
    };
    // One 3D camera preset button; its index in `cameraButtons` is the preset.
    struct CameraButton
    {
        QPushButton* button = nullptr;
        const char* caption = nullptr;
    };

    // ---- mainwindow.cpp: frame, status bar, shut-down ----------------------
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void retranslateUi();
    // The one way to write the status bar: the provider is asked again after
    // a language change, for the time the message has left. 0 = until replaced.
    void showStatus(TextProvider provider, int timeoutMs);
    void retranslateStatus();
    AboutWindow* aboutWindow();
    bool isGpsTab() const;
    // The status bar's current text (empty when it expired or was cleared).
    QString currentStatusText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

public:
    void buildUi();

    // ---- mainwindow_patch.cpp: patch loading road --------------------------
    void setPatchLoaded(bool loaded);
    QString savePatchDiagnostics(const QString& path, const ImportResult& result,
                                 const QList<Message>& warnings);
    void openLogsFolder();

    // ---- mainwindow_playback.cpp: recorded playback road -------------------
    void renderFrame(qint64 frame);
    void stopPlaybackClock();
    bool refuseWithoutSource();
    void stepFrame(int step);
    void rewindAction();
    void previousFrameAction();
    void nextFrameAction();
    void goToFrame();
    // The loaded recording's summary line, rendered in the interface language
    // each time it is asked for; the figures are those of the load.
    static QString recordingSummaryText(const QString& fileName, const QString& formatName,
                                        qint64 frameCount, int fps, const QList<Message>& warnings,
                                        bool noPatchPixels);
    // The current source: the GPS-Sync set on the GPS tab, else the recording.
    bool currentSourceHasFrames() const;
    qint64 currentSourceFrameCount() const;
    int currentPanelFps() const;
    bool currentPanelLoop() const;
    // Colours and levels of the colour stage to both monitors.
    void pushPicture();

    // ---- mainwindow_gps.cpp: source switches and GPS-Sync road --------------
    void onSourceButtonToggled(int id, bool checked);
    void openGpsFolder();
    void onGpsLoopChanged(bool loop);
    // Colour stage reset, both monitors dark, inspector emptied.
    void clearMonitors();
    // Clock stopped, both panels' play buttons back to not playing.
    void stopPlayback();

    // ---- mainwindow_live.cpp: live Art-Net road ------------------------------
    void toggleListening();
    void toggleRecording(bool on);
    void onNodeUniversesChanged();
    void onRepaintTimer();
    void onIdentityChanged();
    void showListeningStatus(const QHostAddress& address, quint16 port, int universeCount);
    QList<quint16> patchUniverses() const;
    void announceNow();
    void refreshInterfaces();
    // The inspector's list of patch and wire universes, refilled at most once
    // per repaint tick: the first frame of a large show brings hundreds of
    // new universes, and a refill for each would stall the socket reads.
    void refillInspectorFromWire();
    bool inspectorRefillPending = false;
    // A packet only keeps its bytes; the colour stage converts them at the
    // next push, so that a universe that arrives several times between two
    // pushes is converted once. Anything that reads the colour stage between
    // pushes, or changes how it converts, applies the held bytes first; a
    // reset of the stage drops them.
    struct LiveUniverse
    {
        QByteArray bytes;     // the latest packet's DMX bytes, shared with the signal's copy
        bool pending = false; // not yet applied to the colour stage
    };
    void holdLiveUniverse(quint16 portAddress, const QByteArray& data);
    void applyLiveUniverses();
    void dropLiveUniverses();
    void applyHeldBytes(quint16 portAddress, const QByteArray& data);
    std::vector<LiveUniverse> liveUniverses; // by Port-Address, grown on demand
    std::vector<quint16> livePending;        // Port-Addresses with held bytes, in arrival order
    // Earlier packets of a pending universe that leave a trace the latest one
    // does not overwrite (levels beyond its end, the peak of the white
    // channels); applied in arrival order before the latest ones.
    std::vector<QPair<quint16, QByteArray>> liveSuperseded;

    // ---- mainwindow_controls.cpp: monitor controls ---------------------------
    void onMonitorTabChanged(int index);
    void show2DMonitor();
    void show3DMonitor();
    void fitCurrentMonitor();
    void onCameraPresetButton(int preset);
    void onResetCameraButton();
    void onCameraMenuAction(QPushButton* button);
    void onResetCameraAction();
    void onAutoOrbitToggled(bool on);
    void onAutoMovementStopped();
    // The one way to give the 3D monitor colours and levels. While its tab is
    // not shown it only keeps shared copies of the lists and maps them onto
    // its points when the tab is shown again.
    void set3DPicture(const QList<QRgb>& colors, const QList<float>& levels);
    void showHeld3DPicture();
    QList<QRgb> held3DColors;
    QList<float> held3DLevels;
    bool held3DPending = false;
    void onAxesToggled(bool on);
    void onFastDrawToggled(bool on);
    void onWhiteChannelsToggled(bool on);
    void reportWhiteChannelState(bool enabled);
    void onGroupVisibilityChanged(int groupIndex, bool visible);
    void onHolvportVisibilityChanged(int groupIndex, int holvportIndex, bool visible);
    void onAllVisibilityChanged(bool visible);
    void onHighlightHolvportChanged(int groupIndex, int holvportIndex);
    void onVisibleZChanged(int z);
    void copyMonitorImage();
    void onInspectorUniverseSelected(int portAddress);
    void toggleFullScreen(bool on);
    void equalizeCameraButtons();
    void updateSidePanelWidth();
    // The file the snapshot dialog proposes: the last snapshot's folder (else
    // the patch's), the patch's base name and the tab's "_2d.png"/"_3d.png".
    QString suggestedSnapshotPath() const;

    // ---- mainwindow_settings.cpp: settings, recent files, theme, language ---
    // A fresh store object for one operation (organisation "Holvane",
    // application "ZozOziDivodu").
    static std::unique_ptr<QSettings> appSettings();
    void loadSettings();
    void saveSettings();
    void addRecentFile(const QString& settingsKey, const QString& path);
    void fillRecentMenu(QMenu* menu, const QString& settingsKey, bool patches);
    void fillRecentPatchesMenu();
    void fillRecentRecordingsMenu();
    void openRecentPatch(const QString& path);
    void openRecentRecording(const QString& path);
    void applyTheme(const QString& themeId);
    void openThemeDialog();
    void setLanguage(const QString& code);
    void openLanguageDialog();

    // ---- mainwindow_menus.cpp: menus and actions -----------------------------
    QMenu* createMenu(QMenu* parent, const char* title);
    QAction* createAction(QMenu* menu, const char* text, const QKeySequence& shortcut,
                          const char* toolTip, const QString& iconPath);
    QAction* createPlannedAction(QMenu* menu, const char* text);
    void buildMenus();
    void alignMenuIcons(QMenu* menu);
    void openPatchAction();
    void openRecordingAction();
    void saveNetworkLog();
    void saveNetworkLogAs();
    void openNetworkLog();
    void showNetworkLog();
    void selectStandardPlayback();
    void selectGpsPlayback();
    void onLoopAction(bool checked);
    void onStandardLoopChanged(bool loop);
    void syncPlaybackMenu();
    void syncBroadcastMenu();
    void showReleaseNotes();
    void openWebsite();
    void showKeyboardShortcuts();
    void showAbout();
    void onPlayPauseAction();
    // The rows of the keyboard-shortcuts dialog: each registered entry that
    // has a shortcut, its current text without "&", the key in native text.
    QList<QPair<QString, QString>> shortcutRows() const;

public Q_SLOTS:
    // Slots in the frame's order; each is implemented in its road's file.
    void onUploadRequested(QString path);                 // mainwindow_patch.cpp
    void onCellHovered(int cellIndex);                    // mainwindow_controls.cpp
    void onSaveSnapshot();                                // mainwindow_controls.cpp
    void onRecordingLoadRequested(QString path);          // mainwindow_playback.cpp
    void onPlaybackTabChanged(int index);                 // mainwindow_gps.cpp
    void onGpsAutoFill(QString directory);                // mainwindow_gps.cpp
    void onGpsLoadAll();                                  // mainwindow_gps.cpp
    void onGpsPathsChanged();                             // mainwindow_gps.cpp
    void onPlayPause();                                   // mainwindow_playback.cpp
    void onStopPlayback();                                // mainwindow_playback.cpp
    void onSeek(qlonglong frame);                         // mainwindow_playback.cpp
    void onFpsChanged(int fps);                           // mainwindow_playback.cpp
    void onTick(qlonglong frameIndex);                    // mainwindow_playback.cpp
    void onPlaybackFinished();                            // mainwindow_playback.cpp
    void onPerformanceWarning(double achievableFps);      // mainwindow_playback.cpp
    void onModeChanged();                                 // mainwindow_gps.cpp
    void onBroadcastStart();                              // mainwindow_live.cpp
    void onBroadcastStop();                               // mainwindow_live.cpp
    void onDmxReceived(ushort portAddress, QByteArray data, QHostAddress sender); // mainwindow_live.cpp
    void onBroadcastRefresh();                            // mainwindow_live.cpp
    void onRecordStart();                                 // mainwindow_live.cpp
    void onRecordStop();                                  // mainwindow_live.cpp

public:
    // ---- members, in this order (the destructor relies on it) ---------------
    QList<ActionEntry> actionEntries;
    QList<MenuEntry> menuEntries;

    PatchBar* patchBar = nullptr;
    GroupFilterPanel* groupFilterPanel = nullptr;
    PatchSummaryPanel* patchSummaryPanel = nullptr;
    PlaybackPanel* playbackPanel = nullptr;
    GpsPlaybackPanel* gpsPanel = nullptr;
    BroadcastPanel* broadcastPanel = nullptr;
    DmxInspector* inspector = nullptr;
    LedMonitorView* monitor2D = nullptr;
    Led3DView* monitor3D = nullptr;
    QTabWidget* monitorTabs = nullptr;
    QGroupBox* sourceBox = nullptr;
    QRadioButton* recordedRadio = nullptr;
    QRadioButton* liveRadio = nullptr;
    QButtonGroup* sourceGroup = nullptr;
    QStackedWidget* sourceStack = nullptr;
    QScrollArea* sourceScroll = nullptr;
    QTabWidget* sideTabs = nullptr;
    QTabWidget* playbackTabs = nullptr;
    QLabel* monitorTitle = nullptr;
    QPushButton* fitButton = nullptr;
    QPushButton* snapshotButton = nullptr;
    QPushButton* resetCameraButton = nullptr;
    QCheckBox* whiteCheck = nullptr;
    QCheckBox* autoOrbitCheck = nullptr;
    QCheckBox* axesCheck = nullptr;
    QCheckBox* fastDrawCheck = nullptr;
    QWidget* tools2D = nullptr;
    QWidget* tools3D = nullptr;
    QLabel* hoverLabel = nullptr;
    int hoveredCell = -1;
    QList<CameraButton> cameraButtons;

    QAction* snapshotAction = nullptr;
    QAction* copyImageAction = nullptr;
    QAction* fitAction = nullptr;
    QAction* view2DAction = nullptr;
    QAction* view3DAction = nullptr;
    QAction* axesAction = nullptr;
    QAction* fastDrawAction = nullptr;
    QAction* autoOrbitAction = nullptr;
    QAction* whiteAction = nullptr;
    QAction* fullScreenAction = nullptr;
    QAction* loopAction = nullptr;
    QAction* standardAction = nullptr;
    QAction* gpsAction = nullptr;
    QAction* listenAction = nullptr;
    QAction* recordAction = nullptr;
    QMenu* recentPatchesMenu = nullptr;
    QMenu* recentRecordingsMenu = nullptr;
    bool wasMaximized = false;

    Patch patch;
    PatchRuntime runtime;
    bool patchLoaded = false;
    HPatch::HvxReader recording;
    GpsSet gpsSet;
    PixelColorModel colorModel;
    PlaybackClock* clock = nullptr;
    qint64 currentFrame = 0;
    double renderMsAvg = -1.0;
    int inspectorUniverse = -1;
    ArtNetNode* node = nullptr;
    QTimer* repaintTimer = nullptr;
    QTimer* statsTimer = nullptr;
    bool liveDirty = false;
    RecordingWriter recordingWriter;
    PacketLog::PacketJournal* journal = nullptr;
    PacketLog::PacketLogWindow* networkLogWindow = nullptr;
    AboutWindow* about = nullptr;
    ReleaseNoteWindow* releaseNotes = nullptr;
    QString lastSnapshotDir;
    TextProvider statusProvider;
    QString statusText;
    int statusTimeoutMs = 0;
    QElapsedTimer statusClock;
    QStringList savedGpsPaths;

    // ---- members of mainwindow_settings.cpp ----------------------------------
    // True while loadSettings runs: saveSettings then writes nothing.
    bool loadingSettings = false;

    // ---- members of mainwindow_menus.cpp -------------------------------------
    // Help > "Website": enabled only while a usable address is set.
    QAction* websiteAction = nullptr;
};
