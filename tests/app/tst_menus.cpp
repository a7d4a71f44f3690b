// The main window's menu bar, offscreen under a home of its own: titles,
// entries, shortcuts and icons, the planned entries, retranslation after a
// language switch, the keyboard-shortcuts dialog, and the small routing
// handlers (Play / Pause outside recorded mode, Loop on either tab, saving the
// network log before its window was opened, the web-site entry).

#include "app/mainwindow.h"

#include "i18n/i18n.h"
#include "netlog/packet_log_window.h"
#include "panels/about_window.h"
#include "panels/gps_playback_panel.h"
#include "panels/playback_panel.h"
#include "sources/playback_clock.h"
#include "updater/release_note_window.h"
#include "app_test_support.h"

#include "dialog_answers.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <cstdlib>

namespace {

// Run before main, so the settings written and cleared by these tests belong to the home made
// here.
const QString testHome = AppTest::makeTestHome("zoz-menus");

// Flattens a menu into its texts, with "-" for a separator, so one list comparison covers entries,
// order and grouping. A submenu appears under its title, as "Recent Patches" does.
QStringList texts(QMenu* menu)
{
    QStringList out;
    for (QAction* action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// Collects the menus in menu-bar order. The tests index into this list, with 0 for File and 5 or
// last() for Help.
QList<QMenu*> topMenus(MainWindow& w)
{
    QList<QMenu*> menus;
    for (QAction* action : w.menuBar()->actions())
        if (action->menu())
            menus << action->menu();
    return menus;
}

// Looks an entry up by its untranslated source text, so it works in every interface language. It
// returns null when nothing matches, and callers use the result directly, so the text must match
// exactly, dots included.
QAction* entry(MainWindow& w, const char* source)
{
    // as_const keeps the range loop from detaching the shared container. The texts are compared
    // through QByteArray because == on two char pointers would compare addresses.
    for (const MainWindow::ActionEntry& e : std::as_const(w.actionEntries))
        if (QByteArray(e.text) == source)
            return e.action;
    return nullptr;
}

// Uses the platform's own spelling, so expected and shown shortcuts agree wherever the tests run.
QString native(const QKeySequence& key)
{
    return key.toString(QKeySequence::NativeText);
}

} // namespace

class TestMenus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test, so a setting stored by one test, such as a tab or a folder, does not
    // decide how the next window starts.
    void init() { MainWindow::appSettings()->clear(); }
    // The language belongs to the whole application, not to one window. QTest calls cleanup after
    // a failed test too, so a break in the middle of the German part does not affect later tests.
    void cleanup() { I18n::applyLanguage(QStringLiteral("en")); }

    void menusHoldTheirEntriesInOrder()
    {
        MainWindow w;
        const QList<QMenu*> menus = topMenus(w);
        QStringList titles;
        for (QMenu* menu : menus)
            titles << menu->title();
        // Comparing the titles first also proves that there are six menus, which the at(0) to
        // at(5) calls below rely on. The extra parentheses keep the commas of the list from
        // splitting the macro's arguments.
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "&View", "&Playback", "&Broadcast", "&Help"}));

        QCOMPARE(texts(menus.at(0)),
                 (QStringList{"Open Patch...", "Open Recording...", "Open GPS-Sync Set Folder...", "Recent Patches",
                              "Recent Recordings", "-", "Open Network Log...", "Save Network Log",
                              "Save Network Log As...", "-", "Save Monitor Snapshot...", "Export Patch Report...", "-",
                              "Exit"}));
        QCOMPARE(texts(menus.at(1)),
                 (QStringList{"Network Log...", "-", "Copy Monitor Image", "-", "Interface Theme...", "Preferences..."}));
        QCOMPARE(texts(menus.at(2)),
                 (QStringList{"2D Monitor", "3D Monitor", "Fit to View", "-", "3D Camera", "Show Axes", "Fast Draw",
                              "Auto Orbit", "-", "White Channels", "-", "Full Screen"}));
        QCOMPARE(texts(menus.at(3)),
                 (QStringList{"Play / Pause", "Rewind", "Previous Frame", "Next Frame", "Go to Frame...", "-", "Loop",
                              "-", "Standard Art-Net", "GPS Quima Set"}));
        QCOMPARE(texts(menus.at(4)),
                 (QStringList{"Listen for Art-Net", "Record Incoming Stream", "-", "Announce Node Now",
                              "Refresh Network Interfaces", "-", "Node Discovery (ArtPoll Scan)...",
                              "Test Signal Generator...", "sACN (E1.31) Input"}));
        QCOMPARE(texts(menus.at(5)),
                 (QStringList{"Language...", "Website", "Release Notes", "Keyboard Shortcuts", "Open Logs Folder", "-",
                              "User Manual", "Check for Updates...", "-", "About"}));

        // QMenu does not show the tool tips of its actions unless this property is on, and without
        // it the texts checked below would not be seen.
        for (QMenu* menu : menus)
            QVERIFY(menu->toolTipsVisible());
        QCOMPARE(entry(w, "Open GPS-Sync Set Folder...")->toolTip(),
                 QStringLiteral("Match every group of the loaded patch with its <name>_<Group>.hvx file in a folder."));
        QCOMPARE(entry(w, "Network Log...")->toolTip(),
                 QStringLiteral("See every packet this node receives and sends."));
        QCOMPARE(entry(w, "Announce Node Now")->toolTip(),
                 QStringLiteral("Broadcast an ArtPollReply immediately instead of waiting for the next poll."));
        QCOMPARE(entry(w, "Open Logs Folder")->toolTip(),
                 QStringLiteral("Patches that produced import warnings are kept here together with the messages."));

        // Every text starts in one column: plain entries have an icon (a blank
        // one when they have none of their own), checkable ones a check column.
        for (const MainWindow::MenuEntry& e : std::as_const(w.menuEntries))
            for (QAction* action : e.menu->actions())
                if (!action->isSeparator() && !action->isCheckable())
                    QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
        for (QAction* checkable : {w.view2DAction, w.view3DAction, w.axesAction, w.fastDrawAction, w.autoOrbitAction,
                                   w.whiteAction, w.fullScreenAction, w.loopAction, w.standardAction, w.gpsAction,
                                   w.listenAction, w.recordAction})
            QVERIFY2(checkable->isCheckable() && checkable->icon().isNull(), qPrintable(checkable->text()));
        // The member pointers and the table entries must be the same objects; then enabling one
        // through its member changes what the menu shows.
        QCOMPARE(w.snapshotAction, entry(w, "Save Monitor Snapshot..."));
        QCOMPARE(w.copyImageAction, entry(w, "Copy Monitor Image"));
        QCOMPARE(w.fitAction, entry(w, "Fit to View"));
        // No patch yet: the three patch entries wait for one.
        QVERIFY(!w.snapshotAction->isEnabled() && !w.copyImageAction->isEnabled() && !w.fitAction->isEnabled());
    }

    // Planned entries are recognised by their tool tip. Each one found must be in the list, be
    // disabled and have no shortcut, so it does not turn up among the shortcut rows either.
    void plannedEntriesAreDisabledWithTheirToolTip()
    {
        MainWindow w;
        const QList<QByteArray> planned{"Export Patch Report...", "Preferences...", "Node Discovery (ArtPoll Scan)...",
                                         "Test Signal Generator...", "sACN (E1.31) Input", "User Manual",
                                         "Check for Updates..."};
        int found = 0;
        for (const MainWindow::ActionEntry& e : std::as_const(w.actionEntries)) {
            // toolTip is a null pointer for entries without one, so it is tested before a
            // QByteArray is compared.
            const bool isPlanned = e.toolTip && QByteArray(e.toolTip) == "Planned for a future version.";
            if (!isPlanned)
                continue;
            ++found;
            QVERIFY2(planned.contains(QByteArray(e.text)), e.text);
            QVERIFY(!e.action->isEnabled());
            QVERIFY(e.action->shortcut().isEmpty());
            QCOMPARE(e.action->toolTip(), QStringLiteral("Planned for a future version."));
        }
        // The count closes the gap left by the loop, which would also pass if no entry were marked
        // as planned.
        QCOMPARE(found, 7);
    }

    void shortcutsListNineteenRowsInOrder()
    {
        MainWindow w;
        // The rows follow the menus from File to Help and hold just the entries that have a
        // shortcut. Open and Save use the platform's standard keys, the others fixed ones.
        const QList<QPair<QString, QString>> expected{
            {"Open Patch...", native(QKeySequence::Open)},
            {"Open Recording...", native(QKeySequence("Ctrl+Shift+O"))},
            {"Save Network Log", native(QKeySequence::Save)},
            {"Save Network Log As...", native(QKeySequence("Ctrl+Shift+S"))},
            {"Exit", native(QKeySequence("Ctrl+Q"))},
            {"Network Log...", native(QKeySequence("Ctrl+L"))},
            {"Copy Monitor Image", native(QKeySequence("Ctrl+Shift+C"))},
            {"2D Monitor", native(QKeySequence("Ctrl+1"))},
            {"3D Monitor", native(QKeySequence("Ctrl+2"))},
            {"Fit to View", native(QKeySequence("Ctrl+0"))},
            {"Full Screen", native(QKeySequence("F11"))},
            {"Play / Pause", native(QKeySequence("Space"))},
            {"Rewind", native(QKeySequence("Home"))},
            {"Previous Frame", native(QKeySequence("Ctrl+Left"))},
            {"Next Frame", native(QKeySequence("Ctrl+Right"))},
            {"Go to Frame...", native(QKeySequence("Ctrl+G"))},
            {"Listen for Art-Net", native(QKeySequence("Ctrl+Shift+L"))},
            {"Record Incoming Stream", native(QKeySequence("Ctrl+Shift+R"))},
            {"Keyboard Shortcuts", native(QKeySequence("F1"))},
        };
        QCOMPARE(w.shortcutRows(), expected);
        // With the window context a shortcut works while the main window is active, wherever the
        // focus is inside it.
        for (const MainWindow::ActionEntry& e : std::as_const(w.actionEntries))
            if (!e.action->shortcut().isEmpty())
                QCOMPARE(e.action->shortcutContext(), Qt::WindowShortcut);

        // The dialog shows the same rows, opened by its own entry.
        QStringList shown;
        QString title;
        // Copies title and rows into locals while the dialog is open, so the checks can run after
        // it has closed.
        const auto look = [&shown, &title](QDialog* dialog) {
            title = dialog->windowTitle();
            auto* tree = dialog->findChild<QTreeWidget*>();
            if (tree) {
                // The header goes in first, which puts row n of the table at index n of the list.
                shown << tree->headerItem()->text(0) + "|" + tree->headerItem()->text(1);
                for (int i = 0; i < tree->topLevelItemCount(); ++i)
                    shown << tree->topLevelItem(i)->text(0) + "|" + tree->topLevelItem(i)->text(1);
            }
        };
        // Arranged before the trigger, because a modal dialog would keep trigger() from returning
        // until something closes it.
        DialogAnswers::answerNext<QDialog>([](QDialog* dialog) { dialog->reject(); }, look);
        entry(w, "Keyboard Shortcuts")->trigger();
        QCOMPARE(title, QStringLiteral("Keyboard Shortcuts"));
        // One header line plus 19 shortcut rows.
        QCOMPARE(shown.size(), 20);
        QCOMPARE(shown.first(), QStringLiteral("Action|Shortcut"));
        QCOMPARE(shown.at(1), "Open Patch...|" + native(QKeySequence::Open));
        // The ampersand that marks a menu mnemonic has to be removed, since a table cell would
        // show it as a plain character.
        for (const QString& row : std::as_const(shown))
            QVERIFY2(!row.contains('&'), qPrintable(row));
    }

    void everyTextFollowsALanguageSwitch()
    {
        MainWindow w;
        QVERIFY(I18n::applyLanguage(QStringLiteral("de")));
        // The language change reaches the window through the event loop.
        QTRY_COMPARE(topMenus(w).first()->title(), QStringLiteral("&Datei"));
        // Each title is compared with tr() of its stored source text. An entry without a German
        // translation still passes, because tr() then returns the source; the wait for "&Datei"
        // above is what proves that German is loaded.
        for (const MainWindow::MenuEntry& e : std::as_const(w.menuEntries))
            QCOMPARE(e.menu->title(), MainWindow::tr(e.title));
        for (const MainWindow::ActionEntry& e : std::as_const(w.actionEntries)) {
            QCOMPARE(e.action->text(), MainWindow::tr(e.text));
            if (e.toolTip)
                QCOMPARE(e.action->toolTip(), MainWindow::tr(e.toolTip));
        }
        const QList<QPair<QString, QString>> rows = w.shortcutRows();
        // The rows are built from the current texts, so their number stays 19 while the names
        // change with the language.
        QCOMPARE(rows.size(), 19);
        QCOMPARE(rows.first().first, MainWindow::tr("Open Patch...").remove('&'));

        QVERIFY(I18n::applyLanguage(QStringLiteral("en")));
        QTRY_COMPARE(topMenus(w).first()->title(), QStringLiteral("&File"));
        // A camera entry sits in a submenu, so this shows that entries below the top level return
        // to English as well.
        QCOMPARE(entry(w, "Front")->text(), QStringLiteral("Front"));
    }

    // In live mode the entry must just explain itself for 5 seconds and leave the clock stopped.
    void playPauseOutsideRecordedModeOnlySaysSo()
    {
        MainWindow w;
        w.liveRadio->setChecked(true);
        entry(w, "Play / Pause")->trigger();
        QCOMPARE(w.currentStatusText(), QStringLiteral("Playback controls work in Recorded playback mode."));
        QCOMPARE(w.statusTimeoutMs, 5000);
        QCOMPARE(w.clock->running.load(), 0);
    }

    void loopEntryChangesThePanelOfTheTabOnce()
    {
        MainWindow w;
        // The two panels behave differently: the standard one emits loopChanged when the menu sets
        // it, the GPS one must not. The spies tell the two paths apart.
        QSignalSpy standardLoop(w.playbackPanel, &PlaybackPanel::loopChanged);
        QSignalSpy gpsLoop(w.gpsPanel, &GpsPlaybackPanel::loopChanged);

        // Standard tab: the panel's own signal reaches the clock.
        const bool before = w.playbackPanel->loop();
        // Brings the check marks in line with the panel, called directly here so that no menu has
        // to be opened.
        w.syncPlaybackMenu();
        QCOMPARE(w.loopAction->isChecked(), before);
        QVERIFY(w.standardAction->isChecked());
        w.loopAction->trigger();
        QCOMPARE(w.playbackPanel->loop(), !before);
        // Exactly one signal: the menu changes the panel once and the answer does not come back as
        // a second change.
        QCOMPARE(standardLoop.count(), 1);
        QCOMPARE(w.clock->loop.load(), !before);

        // GPS tab: the panel is set silently and the clock told directly.
        entry(w, "GPS Quima Set")->trigger();
        // The one trigger must select the GPS tab and leave recorded mode on, as both are needed
        // for GPS playback.
        QVERIFY(w.isGpsTab());
        QVERIFY(w.recordedRadio->isChecked());
        // Read anew because each panel keeps a loop flag of its own, which need not equal the
        // other's.
        const bool gpsBefore = w.gpsPanel->loop();
        w.syncPlaybackMenu();
        QVERIFY(w.gpsAction->isChecked() && !w.standardAction->isChecked());
        QCOMPARE(w.loopAction->isChecked(), gpsBefore);
        w.loopAction->trigger();
        QCOMPARE(w.gpsPanel->loop(), !gpsBefore);
        QCOMPARE(w.clock->loop.load(), !gpsBefore);
        // No signal came from the GPS panel, so the clock's new value checked above must have been
        // set directly.
        QCOMPARE(gpsLoop.count(), 0);
        // The standard panel still has the value from its own toggle; switching Loop on the GPS
        // tab does not reach it.
        QCOMPARE(w.playbackPanel->loop(), !before);

        entry(w, "Standard Art-Net")->trigger();
        QVERIFY(!w.isGpsTab());
    }

    void savingTheNetworkLogFirstDoesNotShowItsWindow()
    {
        MainWindow w;
        QVERIFY(!w.networkLogWindow);
        // Whatever the save flow asks, it is answered with a cancel.
        QTimer closer;
        // The timer also fires inside the nested event loop of a modal dialog, so it can close
        // that dialog while trigger() is still waiting. It keeps repeating, which covers several
        // dialogs in a row.
        connect(&closer, &QTimer::timeout, [] {
            // qobject_cast gives null when no modal widget is open or when it is not a QDialog,
            // and that tick then does nothing.
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->reject();
        });
        closer.start(20);
        entry(w, "Save Network Log")->trigger();
        // Saving needs the log window, so the entry creates it, but it has to stay hidden until it
        // is asked for.
        QVERIFY(w.networkLogWindow);
        QCOMPARE(w.networkLogWindow->parent(), &w);
        QVERIFY(!w.networkLogWindow->isVisible());

        // The log's own entry then shows the window that already exists.
        entry(w, "Network Log...")->trigger();
        QVERIFY(w.networkLogWindow->isVisible());
    }

    void websiteEntryFollowsTheAddressSetting()
    {
        {
            MainWindow w;
            // With no address set there is nothing to open, so the entry starts disabled.
            QVERIFY(!w.websiteAction->isEnabled());
        }
        // QSettings objects for the same organisation and application share their changes within a
        // process, so the window built next sees the value without an explicit sync.
        QSettings(AboutWindow::settingsOrganisation, AboutWindow::settingsApplication)
            .setValue(AboutWindow::websiteUrlKey, "https://example.invalid/");
        {
            MainWindow w;
            // An http or https address stored before construction enables the entry from the
            // start.
            QVERIFY(w.websiteAction->isEnabled());
            // A file address is a valid URL but not a web page, so it has to disable the entry
            // again.
            QSettings(AboutWindow::settingsOrganisation, AboutWindow::settingsApplication)
                .setValue(AboutWindow::websiteUrlKey, "file:///etc/passwd");
            // Emitted by hand in place of opening the Help menu, which is the last one. The
            // entry's state is worked out again at that moment, so a changed setting takes effect
            // without a new window.
            Q_EMIT topMenus(w).last()->aboutToShow();
            QVERIFY(!w.websiteAction->isEnabled());
            // Read in tolerant mode: a blank in the path does not disable the entry.
            QSettings(AboutWindow::settingsOrganisation, AboutWindow::settingsApplication)
                .setValue(AboutWindow::websiteUrlKey, "http://127.0.0.1:9/orba page");
            Q_EMIT topMenus(w).last()->aboutToShow();
            QVERIFY(w.websiteAction->isEnabled());
            // The blank in the stored path comes back as %20.
            QCOMPARE(AboutWindow::webPageUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/orba%20page")));
        }
    }

    void aboutAndReleaseNotesAreMadeOnce()
    {
        MainWindow w;
        entry(w, "About")->trigger();
        QVERIFY(w.about);
        QVERIFY(w.about->isVisible());
        AboutWindow* first = w.about;
        entry(w, "About")->trigger();
        // The second trigger must reuse the window from the first, so the pointer stays the same.
        QCOMPARE(w.about, first);

        entry(w, "Release Notes")->trigger();
        QVERIFY(w.releaseNotes);
        // As a child of the main window it is deleted along with it.
        QCOMPARE(w.releaseNotes->parent(), &w);
    }
};

QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
