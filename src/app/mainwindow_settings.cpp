// What the window remembers between runs: the keys read once at start-up and
// written back on the occasions the roads name, the two recent-file lists
// with their menus, and the theme and language switches.

#include "app/app_settings.h"
#include "app/mainwindow.h"

#include "i18n/i18n.h"
#include "monitor/led_3d_view.h"
#include "netlog/packet_log_window.h"
#include "panels/broadcast_panel.h"
#include "panels/gps_playback_panel.h"
#include "panels/language_dialog.h"
#include "panels/patch_bar.h"
#include "panels/patch_summary_panel.h"
#include "panels/playback_panel.h"
#include "panels/theme_dialog.h"
#include "style/qor_style.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QRadioButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

namespace {

constexpr int maxRecentFiles = 8;

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Sets `flag` for the lifetime of the guard, also when the guarded code
// returns early.
class FlagGuard
{
public:
    explicit FlagGuard(bool& flagIn) : flag(flagIn) { flag = true; }
    ~FlagGuard() { flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag;
};

// A recent entry whose file has gone is dropped from its list, with a status
// line; true when that happened and nothing is to be opened.
bool dropMissingRecentFile(MainWindow* window, const QString& settingsKey, const QString& path)
{
    if (QFileInfo::exists(path))
        return false;
    const std::unique_ptr<QSettings> settings = MainWindow::appSettings();
    QStringList list = settings->value(settingsKey).toStringList();
    list.removeAll(path);
    settings->setValue(settingsKey, list);
    const QString shown = QDir::toNativeSeparators(path);
    window->showStatus([shown] { return MainWindow::tr("File not found: %1").arg(shown); }, 6000);
    return true;
}

} // namespace

std::unique_ptr<QSettings> MainWindow::appSettings()
{
    return AppSettings::open();
}

void MainWindow::loadSettings()
{
    // Restoring a check box or a tab runs its handler as a user change would;
    // those handlers save, and nothing may be written before it was read.
    const FlagGuard loading(loadingSettings);
    const std::unique_ptr<QSettings> s = appSettings();

    patchBar->setPath(s->value(key("patch/lastPath")).toString());
    playbackPanel->setPath(s->value(key("playback/lastPath")).toString());
    playbackPanel->setFps(s->value(key("playback/fps"), 40).toInt());
    gpsPanel->setFps(s->value(key("gps/fps"), 40).toInt());
    gpsPanel->setLoop(s->value(key("gps/loop"), true).toBool());
    savedGpsPaths = s->value(key("gps/paths")).toStringList();
    broadcastPanel->setListenAddress(s->value(key("broadcast/address")).toString());
    broadcastPanel->setShortName(s->value(key("broadcast/shortName")).toString());
    broadcastPanel->setLongName(s->value(key("broadcast/longName")).toString());
    broadcastPanel->setRecordFolder(s->value(key("broadcast/recordDir")).toString());
    broadcastPanel->setRecordFileName(s->value(key("broadcast/recordName")).toString());
    broadcastPanel->setRecordFps(s->value(key("broadcast/recordFps"), 40).toInt());

    whiteCheck->setChecked(s->value(key("monitor/whiteChannels"), false).toBool());
    fastDrawCheck->setChecked(s->value(key("monitor/fastDraw3D"), false).toBool());
    monitor3D->setFastDraw(fastDrawCheck->isChecked());
    // Only the two tabs that exist; anything else keeps the 2D monitor.
    const int viewTab = s->value(key("monitor/viewTab"), 0).toInt();
    if (viewTab == 0 || viewTab == 1)
        monitorTabs->setCurrentIndex(viewTab);
    colorModel.setWhiteMix(whiteCheck->isChecked());
    lastSnapshotDir = s->value(key("monitor/lastSnapshotDir")).toString();
    {
        // The stored tab is shown without the tab-change handling: nothing is
        // loaded yet that it could switch.
        const QSignalBlocker blocker(playbackTabs);
        playbackTabs->setCurrentIndex(s->value(key("playback/tab"), 0).toInt() > 0 ? 1 : 0);
    }
    const QByteArray geometry = s->value(key("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void MainWindow::saveSettings()
{
    if (loadingSettings)
        return;
    const std::unique_ptr<QSettings> s = appSettings();
    s->setValue(key("patch/lastPath"), patchBar->path().trimmed());
    s->setValue(key("playback/lastPath"), playbackPanel->path().trimmed());
    s->setValue(key("playback/fps"), playbackPanel->fps());
    s->setValue(key("playback/tab"), playbackTabs->currentIndex());
    s->setValue(key("gps/fps"), gpsPanel->fps());
    s->setValue(key("gps/loop"), gpsPanel->loop());
    // Until a patch gives the panel its rows, the list of the last run is kept.
    s->setValue(key("gps/paths"), gpsPanel->rows.isEmpty() ? savedGpsPaths : gpsPanel->paths());
    s->setValue(key("broadcast/address"), broadcastPanel->listenAddressText());
    s->setValue(key("broadcast/shortName"), broadcastPanel->shortName());
    s->setValue(key("broadcast/longName"), broadcastPanel->longName());
    s->setValue(key("broadcast/recordDir"), broadcastPanel->recordFolder().trimmed());
    s->setValue(key("broadcast/recordName"), broadcastPanel->recordFileName().trimmed());
    s->setValue(key("broadcast/recordFps"), broadcastPanel->recordFps());
    s->setValue(key("monitor/whiteChannels"), whiteCheck->isChecked());
    s->setValue(key("monitor/fastDraw3D"), fastDrawCheck->isChecked());
    s->setValue(key("monitor/viewTab"), monitorTabs->currentIndex());
    s->setValue(key("monitor/lastSnapshotDir"), lastSnapshotDir);
    // A window closed in full-screen mode keeps the geometry it had before.
    if (!isFullScreen())
        s->setValue(key("window/geometry"), saveGeometry());
}

// ---- recent files ----------------------------------------------------------------

void MainWindow::addRecentFile(const QString& settingsKey, const QString& path)
{
    if (path.isEmpty())
        return;
    const std::unique_ptr<QSettings> s = appSettings();
    QStringList list = s->value(settingsKey).toStringList();
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    list.removeAll(clean);
    list.prepend(clean);
    while (list.size() > maxRecentFiles)
        list.removeLast();
    s->setValue(settingsKey, list);
}

void MainWindow::fillRecentMenu(QMenu* menu, const QString& settingsKey, bool patches)
{
    if (!menu)
        return;
    menu->clear();
    const QStringList stored = appSettings()->value(settingsKey).toStringList();
    // A list edited by hand may hold blanks, repeats or any number of lines:
    // the menu shows the first eight distinct entries.
    QStringList list;
    for (const QString& path : stored) {
        if (path.isEmpty() || list.contains(path))
            continue;
        list.append(path);
        if (list.size() == maxRecentFiles)
            break;
    }
    if (list.isEmpty()) {
        QAction* empty = menu->addAction(tr("(empty)"));
        empty->setEnabled(false);
        return;
    }
    for (int i = 0; i < list.size(); ++i) {
        const QString path = list.at(i);
        // A "&" of the file name is shown as written, not taken as a mnemonic.
        QString name = QFileInfo(path).fileName();
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* entry = menu->addAction(QStringLiteral("&%1  %2").arg(QString::number(i + 1), name));
        entry->setToolTip(QDir::toNativeSeparators(path));
        connect(entry, &QAction::triggered, this, [this, path, patches, settingsKey] {
            if (dropMissingRecentFile(this, settingsKey, path))
                return;
            if (patches)
                openRecentPatch(path);
            else
                openRecentRecording(path);
        });
    }
    menu->addSeparator();
    QAction* clear = menu->addAction(tr("Clear List"));
    connect(clear, &QAction::triggered, this, [settingsKey] { appSettings()->remove(settingsKey); });
    alignMenuIcons(menu);
}

void MainWindow::fillRecentPatchesMenu()
{
    fillRecentMenu(recentPatchesMenu, QStringLiteral("recent/patches"), true);
}

void MainWindow::fillRecentRecordingsMenu()
{
    fillRecentMenu(recentRecordingsMenu, QStringLiteral("recent/recordings"), false);
}

void MainWindow::openRecentPatch(const QString& path)
{
    patchBar->setPath(path);
    onUploadRequested(path);
}

void MainWindow::openRecentRecording(const QString& path)
{
    recordedRadio->setChecked(true);
    playbackTabs->setCurrentIndex(0);
    playbackPanel->setPath(path);
    onRecordingLoadRequested(path);
}

// ---- theme and language --------------------------------------------------------------

void MainWindow::openThemeDialog()
{
    ThemeDialog dialog(QorStyle::current().id, this);
    if (dialog.exec() == QDialog::Accepted)
        applyTheme(dialog.selectedThemeId());
}

void MainWindow::applyTheme(const QString& themeId)
{
    QorStyle::setCurrentTheme(themeId);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        QorStyle::apply(app);

    // These paint theme colours of their own and do not follow the palette.
    patchSummaryPanel->rebuild();
    gpsPanel->refreshRows();
    if (networkLogWindow)
        networkLogWindow->applyTheme();
    // The new style reaches the widgets' size hints only once it is polished.
    QTimer::singleShot(0, this, &MainWindow::updateSidePanelWidth);

    const QorStyle::Theme& theme = QorStyle::current();
    appSettings()->setValue(key("ui/theme"), theme.id);
    const char* name = theme.displayName;
    showStatus([name] {
        return tr("Interface theme: %1").arg(name ? QCoreApplication::translate("QorStyle", name) : QString());
    }, 4000);
}

void MainWindow::openLanguageDialog()
{
    LanguageDialog dialog(I18n::currentLanguage(), this);
    if (dialog.exec() == QDialog::Accepted)
        setLanguage(dialog.selectedLanguage());
}

void MainWindow::setLanguage(const QString& code)
{
    // An unknown code leaves English in force; the store takes what is in force.
    I18n::applyLanguage(code);
    appSettings()->setValue(key("ui/language"), I18n::currentLanguage());
}
