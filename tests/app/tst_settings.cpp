// What the main window remembers, offscreen under a home of its own: the
// defaults of an empty store, a start-up that writes nothing, the moments the
// keys are written, the recent lists and their menus, and the theme and
// language switches with what they store.

#include "app/mainwindow.h"

#include "i18n/i18n.h"
#include "monitor/led_3d_view.h"
#include "panels/broadcast_panel.h"
#include "panels/gps_playback_panel.h"
#include "panels/patch_bar.h"
#include "panels/playback_panel.h"
#include "panels/theme_dialog.h"
#include "style/qor_style.h"
#include "app_test_support.h"
#include "dialog_answers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <cstdlib>

namespace {

// Initialised before main() runs, so the home is prepared before QTEST_MAIN creates the
// application and before any test opens the settings store.
const QString testHome = AppTest::makeTestHome("zoz-settings");

// Every key with its value, to compare a store before and after.
QVariantMap snapshotOfStore()
{
    // A map is ordered by key, so two snapshots compare equal whatever order allKeys() gives, and
    // keys() comes out sorted.
    QVariantMap all;
    const std::unique_ptr<QSettings> s = MainWindow::appSettings();
    for (const QString& key : s->allKeys())
        all.insert(key, s->value(key));
    return all;
}

// Creates an empty file, with its parent folders, and hands the path back so that the call can
// stand inside another one. It ends the run with qFatal because QVERIFY leaves its function with a
// bare return and so cannot be used where a value is returned.
QString touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Flattens a menu to one list with "-" for each separator, so that order, count and wording are
// checked in a single comparison. The texts are raw: the "&" of a shortcut and a doubled "&&" stay
// visible.
QStringList texts(QMenu* menu)
{
    QStringList out;
    for (QAction* action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

} // namespace

// Each test builds a real MainWindow on the shared store and reads the store back through fresh
// settings objects. Values a window should start with must be stored before it is constructed.
// Theme and language belong to the whole process and are not reset between tests, so the tests
// that switch them have to end on the defaults.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. It is needed because a
    // window writes its keys when destroyed, so a finished test leaves a filled store that would
    // pass for remembered state in the next one.
    void init() { MainWindow::appSettings()->clear(); }

    void emptyStoreGivesEveryDefaultAndStartUpWritesNothing()
    {
        {
            // The window lives in an inner scope: the store is checked once while it is alive,
            // when nothing may have been written, and once after its destructor has run.
            MainWindow w;
            QCOMPARE(w.playbackPanel->fps(), 40);
            QCOMPARE(w.gpsPanel->fps(), 40);
            QVERIFY(w.gpsPanel->loop());
            QCOMPARE(w.broadcastPanel->recordFps(), 40);
            QCOMPARE(w.monitorTabs->currentIndex(), 0);
            QCOMPARE(w.playbackTabs->currentIndex(), 0);
            QVERIFY(!w.whiteCheck->isChecked());
            QVERIFY(!w.colorModel.whiteMix());
            QVERIFY(!w.fastDrawCheck->isChecked());
            QVERIFY(w.lastSnapshotDir.isEmpty());
            QVERIFY(w.savedGpsPaths.isEmpty());
            QCOMPARE(w.size(), QSize(1420, 880));
            QVERIFY2(snapshotOfStore().isEmpty(), qPrintable(snapshotOfStore().keys().join(", ")));
        }
        // The destructor writes every key of the window, and only those.
        const QVariantMap stored = snapshotOfStore();
        // Compared as a whole list, so a key that is added, renamed or lost fails here. New
        // entries belong in sorted position, where capitals come before small letters:
        // "recordDir", "recordFps", "recordName".
        const QStringList expected{
            "broadcast/address", "broadcast/longName", "broadcast/recordDir", "broadcast/recordFps",
            "broadcast/recordName", "broadcast/shortName", "gps/fps", "gps/loop", "gps/paths",
            "monitor/fastDraw3D", "monitor/lastSnapshotDir", "monitor/viewTab", "monitor/whiteChannels",
            "patch/lastPath", "playback/fps", "playback/lastPath", "playback/tab", "window/geometry"};
        QStringList keys = stored.keys();
        keys.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(stored.value("playback/fps").toInt(), 40);
        QCOMPARE(stored.value("gps/loop").toBool(), true);
    }

    // Restored check boxes and the 3D tab run their handlers, but nothing is
    // written back while the store is read.
    void storedStateIsRestoredAndLeftAsItWas()
    {
        // The geometry value is an opaque byte block, so a throwaway widget that is never shown
        // produces a genuine one.
        const QByteArray geometry = [] {
            QWidget probe;
            probe.setGeometry(40, 50, 900, 600);
            return probe.saveGeometry();
        }();
        {
            // The block closes this settings object before the snapshot is taken and the window
            // reads the store.
            const std::unique_ptr<QSettings> s = MainWindow::appSettings();
            s->setValue("monitor/whiteChannels", true);
            s->setValue("monitor/fastDraw3D", true);
            s->setValue("monitor/viewTab", 1);
            s->setValue("monitor/lastSnapshotDir", "/somewhere/shots");
            s->setValue("window/geometry", geometry);
            s->setValue("playback/fps", 55);
            s->setValue("gps/loop", false);
            s->setValue("gps/paths", QStringList{"/a/x_Left.hvx", "/a/x_Right.hvx"});
            s->setValue("broadcast/recordFps", 25);
            s->setValue("recent/patches", QStringList{"/p/one.hpatch"});
        }
        const QVariantMap before = snapshotOfStore();

        MainWindow w;
        QVERIFY(w.whiteCheck->isChecked());
        QVERIFY(w.whiteAction->isChecked());
        QVERIFY(w.colorModel.whiteMix());
        QVERIFY(w.fastDrawCheck->isChecked());
        QVERIFY(w.fastDrawAction->isChecked());
        QCOMPARE(w.monitorTabs->currentIndex(), 1);
        QVERIFY(!w.tools3D->isHidden());
        QVERIFY(w.view3DAction->isChecked());
        QCOMPARE(w.lastSnapshotDir, QStringLiteral("/somewhere/shots"));
        QCOMPARE(w.playbackPanel->fps(), 55);
        QVERIFY(!w.gpsPanel->loop());
        QCOMPARE(w.savedGpsPaths, (QStringList{"/a/x_Left.hvx", "/a/x_Right.hvx"}));
        QCOMPARE(w.broadcastPanel->recordFps(), 25);
        // The restored white box reports as a user change would.
        QCOMPARE(w.currentStatusText(),
                 QStringLiteral("This patch has no W / CW / WW channels - white contribution has nothing to add."));

        // Has to run while the window still exists, because its destructor writes the window's
        // keys and the store would then differ.
        QCOMPARE(snapshotOfStore(), before);
    }

    // The stored number is limited to the two tabs, 0 and 1: 5 becomes 1 and -3 becomes 0, while
    // valid numbers pass unchanged.
    void storedPlaybackTabIsShownWithoutItsHandling_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("tab");
        QTest::newRow("5") << 5 << 1;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("-3") << -3 << 0;
    }

    // The tab must be restored without running the code for a change made by the user, so the
    // greeting of a fresh start is still the current status text.
    void storedPlaybackTabIsShownWithoutItsHandling()
    {
        QFETCH(int, stored);
        QFETCH(int, tab);
        MainWindow::appSettings()->setValue("playback/tab", stored);
        MainWindow w;
        QCOMPARE(w.playbackTabs->currentIndex(), tab);
        // The tab-change handling of the GPS road would have said something.
        QCOMPARE(w.currentStatusText(),
                 QStringLiteral("Ready. Load a patch (.hpatch, MADRIX .mpz or ELM .elm) to begin."));
    }

    // A change that is no saving moment waits for the next one.
    void keysAreWrittenAtTheirMoments()
    {
        MainWindow w;
        // The frame rate serves as a marker: changing it saves nothing, but the next saving moment
        // writes it along with its own key. So 77 reaches the store only when the fast-draw box is
        // toggled.
        w.playbackPanel->fpsSpin->setValue(77);
        QVERIFY(snapshotOfStore().isEmpty());

        w.fastDrawCheck->setChecked(true);
        QCOMPARE(MainWindow::appSettings()->value("playback/fps").toInt(), 77);
        QCOMPARE(MainWindow::appSettings()->value("monitor/fastDraw3D").toBool(), true);

        // Each step uses a new number, since a moment that wrote only its own key would otherwise
        // go unnoticed behind the value saved earlier.
        w.playbackPanel->fpsSpin->setValue(78);
        w.monitorTabs->setCurrentIndex(1);
        QCOMPARE(MainWindow::appSettings()->value("playback/fps").toInt(), 78);
        QCOMPARE(MainWindow::appSettings()->value("monitor/viewTab").toInt(), 1);

        w.playbackPanel->fpsSpin->setValue(79);
        w.whiteCheck->setChecked(true);
        QCOMPARE(MainWindow::appSettings()->value("playback/fps").toInt(), 79);
        QCOMPARE(MainWindow::appSettings()->value("monitor/whiteChannels").toBool(), true);
        // The axes and the orbit are no moments and have no key.
        w.playbackPanel->fpsSpin->setValue(80);
        w.axesCheck->setChecked(false);
        w.autoOrbitCheck->setChecked(true);
        // The spin box shows 80 by now, but 79 is still stored, so neither of the two boxes caused
        // a save.
        QCOMPARE(MainWindow::appSettings()->value("playback/fps").toInt(), 79);
    }

    void gpsPathsOfTheLastRunAreKeptUntilThePanelHasRows()
    {
        MainWindow::appSettings()->setValue("gps/paths", QStringList{"/x/a_G1.hvx"});
        MainWindow w;
        // The panel has no rows yet, so saving must write the remembered paths back instead of
        // replacing them with an empty list.
        w.saveSettings();
        QCOMPARE(MainWindow::appSettings()->value("gps/paths").toStringList(), QStringList{"/x/a_G1.hvx"});
        // Two groups without paths give two rows. From here on the panel's own content is saved,
        // with one empty string per row, and the path of the last run is gone.
        w.gpsPanel->setGroups({"G1", "G2"}, {}, {});
        w.saveSettings();
        QCOMPARE(MainWindow::appSettings()->value("gps/paths").toStringList(), (QStringList{"", ""}));
    }

    void fullScreenKeepsTheGeometrySavedBefore()
    {
        MainWindow w;
        w.show();
        w.saveSettings();
        const QByteArray normal = MainWindow::appSettings()->value("window/geometry").toByteArray();
        QVERIFY(!normal.isEmpty());
        w.toggleFullScreen(true);
        QVERIFY(w.isFullScreen());
        // A marker that is no real geometry: if saving in full screen wrote the key at all, these
        // bytes would be replaced.
        MainWindow::appSettings()->setValue("window/geometry", QByteArray("kept"));
        w.saveSettings();
        QCOMPARE(MainWindow::appSettings()->value("window/geometry").toByteArray(), QByteArray("kept"));
    }

    void recentListsAreCleanDistinctAndCapped()
    {
        MainWindow w;
        const QString key = QStringLiteral("recent/patches");
        const QString base = testHome + QStringLiteral("/recent");
        // An empty path is ignored, and the key is not even created.
        w.addRecentFile(key, QString());
        QVERIFY(!MainWindow::appSettings()->contains(key));

        w.addRecentFile(key, base + "/a.hpatch");
        w.addRecentFile(key, base + "/sub/../b.hpatch");
        w.addRecentFile(key, base + "/a.hpatch");
        // The newest entry comes first and paths are cleaned before they are compared. Adding a,
        // then sub/../b, then a again gives a, b: the repeated entry moves to the front instead of
        // appearing twice. None of these files has to exist to be added.
        QCOMPARE(MainWindow::appSettings()->value(key).toStringList(),
                 (QStringList{base + "/a.hpatch", base + "/b.hpatch"}));

        // A relative path is stored in its absolute form.
        w.addRecentFile(key, QStringLiteral("rel/./c.hpatch"));
        // value(0) yields an empty string for an empty list, so a missing entry fails the
        // comparison instead of stopping the program.
        QCOMPARE(MainWindow::appSettings()->value(key).toStringList().value(0),
                 QDir::cleanPath(QDir::currentPath() + "/rel/c.hpatch"));

        // Nine more entries on top of the three already there make twelve. The cap of eight keeps
        // n8 down to n1, so n0 and the three older ones fall off the end.
        for (int i = 0; i < 9; ++i)
            w.addRecentFile(key, base + QString("/n%1.hpatch").arg(i));
        const QStringList list = MainWindow::appSettings()->value(key).toStringList();
        QCOMPARE(list.size(), 8);
        QCOMPARE(list.first(), base + "/n8.hpatch");
        QCOMPARE(list.last(), base + "/n1.hpatch");
        // The other list is untouched.
        QVERIFY(!MainWindow::appSettings()->contains("recent/recordings"));
    }

    void recentMenuListsEntriesAndClears()
    {
        MainWindow w;
        w.fillRecentPatchesMenu();
        // An empty list still gives one entry, a disabled placeholder that cannot be triggered.
        QCOMPARE(texts(w.recentPatchesMenu), QStringList{"(empty)"});
        QVERIFY(!w.recentPatchesMenu->actions().first()->isEnabled());

        const QString a = touch(testHome + "/menu/a.hpatch");
        // The ampersand in the name matters: in a menu text a single "&" marks the shortcut
        // letter, so the name must appear as "R&&D" while the "&" before the number stays single.
        const QString b = touch(testHome + "/menu/R&D.hpatch");
        w.addRecentFile("recent/patches", a);
        w.addRecentFile("recent/patches", b);
        w.fillRecentPatchesMenu();
        QCOMPARE(texts(w.recentPatchesMenu), (QStringList{"&1  R&&D.hpatch", "&2  a.hpatch", "-", "Clear List"}));
        // The entry text holds just the file name, so the tooltip is where the full path can be
        // read, in the platform's own notation.
        QCOMPARE(w.recentPatchesMenu->actions().at(1)->toolTip(), QDir::toNativeSeparators(a));
        // Texts line up with the entries that have icons.
        QVERIFY(!w.recentPatchesMenu->actions().at(0)->icon().isNull());

        // Clearing removes the key itself rather than storing an empty list.
        w.recentPatchesMenu->actions().last()->trigger();
        QVERIFY(!MainWindow::appSettings()->contains("recent/patches"));
        w.fillRecentPatchesMenu();
        QCOMPARE(texts(w.recentPatchesMenu), QStringList{"(empty)"});
    }

    // Both recent lists follow the same rule, so one flag picks the key, the menu and the fill
    // method.
    void recentEntryWhoseFileIsGoneIsDropped_data()
    {
        QTest::addColumn<bool>("patches");
        QTest::newRow("patch") << true;
        QTest::newRow("recording") << false;
    }

    void recentEntryWhoseFileIsGoneIsDropped()
    {
        QFETCH(bool, patches);
        const QString key = patches ? QStringLiteral("recent/patches") : QStringLiteral("recent/recordings");
        MainWindow w;
        const QString kept = touch(testHome + "/gone/kept.file");
        const QString gone = testHome + "/gone/deleted.file";
        w.addRecentFile(key, touch(gone));
        w.addRecentFile(key, kept);
        // Deleted after it was added but before the menu is filled. The entry is still listed, so
        // a missing file is noticed when the entry is chosen, not when the menu is built.
        QFile::remove(gone);

        QMenu* menu = patches ? w.recentPatchesMenu : w.recentRecordingsMenu;
        patches ? w.fillRecentPatchesMenu() : w.fillRecentRecordingsMenu();
        // The deleted file was added first and the kept one after it, so with the newest on top it
        // sits at index 1.
        QCOMPARE(menu->actions().at(1)->toolTip(), QDir::toNativeSeparators(gone));
        menu->actions().at(1)->trigger();

        QCOMPARE(MainWindow::appSettings()->value(key).toStringList(), QStringList{kept});
        QCOMPARE(w.currentStatusText(), QString("File not found: %1").arg(QDir::toNativeSeparators(gone)));
        QCOMPARE(w.statusTimeoutMs, 6000);
        // Choosing a dead entry must stop at the message: no path reaches the patch bar or the
        // playback panel, and no patch counts as loaded.
        QVERIFY(w.patchBar->path().isEmpty());
        QVERIFY(w.playbackPanel->path().isEmpty());
        QVERIFY(!w.patchLoaded);
    }

    void themeSwitchStoresTheThemeInForce()
    {
        MainWindow w;
        const QList<QorStyle::Theme>& themes = QorStyle::themes();
        // Index 2 needs at least three themes in the list.
        w.applyTheme(themes.at(2).id);
        QCOMPARE(QorStyle::current().id, themes.at(2).id);
        QCOMPARE(MainWindow::appSettings()->value("ui/theme").toString(), themes.at(2).id);
        QCOMPARE(w.currentStatusText(), QString("Interface theme: %1").arg(themes.at(2).displayName));
        QCOMPARE(w.statusTimeoutMs, 4000);

        // An unknown id falls back to the default theme, and the store receives the id that took
        // effect, not the one asked for.
        w.applyTheme(QStringLiteral("no-such-theme"));
        QCOMPARE(MainWindow::appSettings()->value("ui/theme").toString(), QorStyle::defaultThemeId());

        // Choosing the current theme again in the dialog re-applies it.
        MainWindow::appSettings()->remove("ui/theme");
        // Replaces the message left by the switches above, so the later check for "Interface
        // theme: " can only be met by the dialog.
        w.showStatus([] { return QStringLiteral("other"); }, 0);
        // The answer is registered before openThemeDialog(), whose effects are checked as soon as
        // it returns. A failing QCOMPARE inside the lambda marks the test as failed but leaves
        // only the lambda.
        DialogAnswers::answerNext<ThemeDialog>(
            [](ThemeDialog* dialog) { dialog->saveButton->click(); },
            [](ThemeDialog* dialog) { QCOMPARE(dialog->selectedThemeId(), QorStyle::current().id); });
        w.openThemeDialog();
        QCOMPARE(MainWindow::appSettings()->value("ui/theme").toString(), QorStyle::defaultThemeId());
        QVERIFY(w.currentStatusText().startsWith(QStringLiteral("Interface theme: ")));

        // Cancel changes nothing.
        MainWindow::appSettings()->remove("ui/theme");
        // A row is selected as well, so cancelling has to discard a choice and not merely close an
        // untouched dialog. The key was removed beforehand, which makes any write show up.
        DialogAnswers::answerNext<ThemeDialog>([](ThemeDialog* dialog) { dialog->cancelButton->click(); },
                                               [](ThemeDialog* dialog) { dialog->list->setCurrentRow(1); });
        w.openThemeDialog();
        QVERIFY(!MainWindow::appSettings()->contains("ui/theme"));
        QCOMPARE(QorStyle::current().id, QorStyle::defaultThemeId());
    }

    void languageSwitchStoresTheLanguageInForce()
    {
        MainWindow w;
        w.setLanguage(QStringLiteral("de"));
        QCOMPARE(I18n::currentLanguage(), QStringLiteral("de"));
        QCOMPARE(MainWindow::appSettings()->value("ui/language").toString(), QStringLiteral("de"));
        // An unknown language falls back to English, and "en" is stored rather than "xx". This
        // also returns the process to English, on which the status texts compared in the other
        // tests depend.
        w.setLanguage(QStringLiteral("xx"));
        QCOMPARE(MainWindow::appSettings()->value("ui/language").toString(), QStringLiteral("en"));
        QCOMPARE(I18n::currentLanguage(), QStringLiteral("en"));
    }
};

// The .moc include below has to stay: the Q_OBJECT class is defined in this .cpp, and Qt Test
// finds the test slots through the meta-object code that include brings in.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
