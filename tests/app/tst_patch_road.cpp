// The main window's patch loading road, offscreen, with small patches written
// here: native patches with and without pixels or warnings, ELM projects with
// and without warnings, and files that do not import.

#include "app/mainwindow.h"

#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "panels/broadcast_panel.h"
#include "panels/gps_playback_panel.h"
#include "panels/group_filter_panel.h"
#include "panels/patch_bar.h"
#include "panels/playback_panel.h"
#include "patch/import_report.h"
#include "sources/playback_clock.h"
#include "sources/recording_writer.h"
#include "app_test_support.h"

#include "dialog_answers.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdlib>

namespace {

using AppTest::msgOf;

// Being a namespace-scope object, this is set up during static initialisation, before QTEST_MAIN
// creates the application and so before the first MainWindow opens its settings. Moving it into a
// test function would make it run too late for that.
const QString testHome = AppTest::makeTestHome("zoz-patch-road");

// The tests fill this with braces, so the order of the fields matters and trailing ones fall back
// to their defaults: {"Front", 0} is an RGB group with a layout item, {"W", 0, true} an RGBW one,
// {"A", 0, false, false} an RGB group without a layout item.
struct GroupSpec
{
    QString name;
    int universe = 0;
    bool white = false;  // RGBW LEDs instead of RGB
    bool layout = true;  // a scene item places the fixture
};

// A native patch: one device per group with two LEDs of one fixture.
QByteArray patchJson(const QList<GroupSpec>& groups, const QString& project = QStringLiteral("Road"))
{
    QStringList groupTexts;
    QStringList items;
    for (int g = 0; g < groups.size(); ++g) {
        const GroupSpec& spec = groups.at(g);
        const QString channels = spec.white ? QStringLiteral("[1, 2, 3, 4]") : QStringLiteral("[1, 2, 3]");
        // Start address of the second LED, one whole LED after the first: addresses 0 and 3 for
        // RGB, 0 and 4 for RGBW, so the two never overlap.
        const int step = spec.white ? 4 : 3;
        // Each chained arg() replaces every copy of the lowest marker left, so the calls must stay
        // in marker order. %2 fills both the device name and the universe, %4 the channels of both
        // LEDs. The last address byte is g + 1, which gives each device its own target.
        groupTexts << QStringLiteral(
                          "{\"groupName\": \"%1\", \"groupColor\": \"#3080f0\", \"holvports\": [{\"holvportName\": "
                          "\"H%2\", \"universe\": %2, \"subNet\": 0, \"Net\": 0, \"PortNo\": 1, \"targetIP\": [10, 0, "
                          "0, %3], \"fixtures\": [{\"fixtureName\": \"Bar\", \"maxChannelCount\": 8, \"shapeType\": 0, "
                          "\"countX\": 2, \"countY\": 1, \"countZ\": 1, \"leds\": [{\"posX\": 0, \"posY\": 0, "
                          "\"posZ\": 0, \"address\": 0, \"channels\": %4}, {\"posX\": 1, \"posY\": 0, "
                          "\"posZ\": 0, \"address\": %5, \"channels\": %4}]}]}]}")
                          .arg(spec.name)
                          .arg(spec.universe)
                          .arg(g + 1)
                          .arg(channels)
                          .arg(step);
        // A group without an item still stands in corePatchData, only nothing places it in the
        // scene. grpIndex is therefore the group's own index g and not the position in the item
        // list, which would differ once a group is skipped.
        if (spec.layout)
            items << QStringLiteral(
                         "{\"scenePosX\": %1, \"scenePosY\": 0, \"rotationAngle\": 0, \"resizeFactor\": 1, \"dimX\": "
                         "2, \"dimY\": 1, \"dimZ\": 1, \"selectedZ\": -1, \"rect\": [0, 0, 60, 30], \"fixIndex\": 0, "
                         "\"holvIndex\": 0, \"grpIndex\": %2}")
                         .arg(100 * g)
                         .arg(g);
    }
    // The three-argument arg() fills all markers in one pass, so a percent sign inside the joined
    // texts is not taken for a marker. The numbers follow the arguments, not the text: %3 is the
    // project name although it comes first.
    return QStringLiteral("{\"fileFormatVersion\": \"2.4\", \"projectParams\": {\"projectName\": \"%3\", "
                          "\"device\": 1, \"protocol\": 0, \"selectedChLimit\": 512}, \"corePatchData\": [%1], "
                          "\"sceneLayout\": {\"ledItems\": [%2]}}")
        .arg(groupTexts.join(QStringLiteral(", ")), items.join(QStringLiteral(", ")), project)
        .toUtf8();
}

// The document holds one stage with one line fixture of a single LED, and only the version
// attribute varies. The tests use "1" for a file that imports without warnings and "77" for one
// that raises some.
QByteArray elmDoc(const QString& version)
{
    return QStringLiteral("<console appVersion=\"2\" version=\"%1\"><model><stages><stage name=\"S\"><fixtures>"
                          "<fixture dmxProtocol=\"ArtNet\" ledType=\"RGB\"><geometry type=\"line\" nbLeds=\"1\">"
                          "<points><point x=\"1\" y=\"2\"/></points></geometry></fixture></fixtures></stage>"
                          "</stages></model></console>")
        .arg(version)
        .toUtf8();
}

// Every key of the store but the recent lists, which change on their own.
QString storedKeysWithoutRecent()
{
    // Builds one "key=value" line per entry, so a single string comparison covers all of the store
    // and a mismatch shows up as text.
    const std::unique_ptr<QSettings> store = MainWindow::appSettings();
    QStringList lines;
    for (const QString& key : store->allKeys())
        if (!key.startsWith(QLatin1String("recent/")))
            lines << key + QLatin1Char('=') + store->value(key).toString();
    return lines.join(QLatin1Char('\n'));
}

// Reads the settings file from disk, recent lists included, so it is stricter than
// storedKeysWithoutRecent(). A file that cannot be opened gives an empty array.
QByteArray storeFileBytes()
{
    QFile f(MainWindow::appSettings()->fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The tests call the window's slots directly and then read its members, panels and canvas, without
// clicking through the interface. Each test builds its own window, so what can pass from one to
// the next is the settings store, the diagnostics folder and the files in the temporary directory.
class TestPatchRoad : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Folder names found before the first load. cleanupTestCase() removes only entries missing
    // from this list, so it must be filled before a test can write a report.
    QStringList logsBefore;

    // Returns a null path when the file cannot be opened or takes fewer bytes than given. An
    // existing file is truncated, so data rows may reuse a name, and f is closed on return, before
    // the caller loads the path.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return QString();
        return path;
    }

    // The caller owns the window through the pointer, so it is destroyed even when a failed check
    // returns early from the test.
    static std::unique_ptr<MainWindow> shownWindow()
    {
        auto w = std::make_unique<MainWindow>();
        w->resize(1200, 800);
        w->show();
        return w;
    }

    // A recording of `frames` frames for universes 0 and 1.
    QString writeRecording(const QString& name, int frames)
    {
        const QString path = dir.filePath(name);
        // Data rows write the same name again, and each must start without the file of the row
        // before.
        QFile::remove(path);
        RecordingWriter writer;
        if (!writer.open(path, 40, 2))
            return QString();
        writer.setFormat(RecordKind::ArtDmx, QString());
        // Both universes get six equal bytes, enough for two RGB LEDs, and the value tells the
        // frame: 10 in frame 0, 17 in frame 7. A drawn colour therefore shows which frame it came
        // from.
        for (int f = 0; f < frames; ++f)
            for (quint16 u = 0; u < 2; ++u)
                writer.writeRecord(u, QByteArray(6, char(10 + f)));
        writer.close();
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        const QDir logs(HPatch::diagnosticsFolder());
        logsBefore = logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Report folders this test made go again: the logs folder is shared.
    void cleanupTestCase()
    {
        QDir logs(HPatch::diagnosticsFolder());
        for (const QString& entry : logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (!logsBefore.contains(entry))
                QDir(logs.filePath(entry)).removeRecursively();
    }

    void patchWithPixelsFillsEveryPanel()
    {
        const QString path = writeFile(QStringLiteral("venue.hpatch"),
                                       patchJson({{"Front", 0}, {"Back", 1}, {"Side", 2}}));
        auto w = shownWindow();
        // The bar and the call get the same path, so the check of the stored last path holds
        // whichever of the two the window saves.
        w->patchBar->setPath(path);
        w->onUploadRequested(path);

        QVERIFY(w->patchLoaded);
        QCOMPARE(MainWindow::appSettings()->value(QStringLiteral("patch/lastPath")).toString(), path);
        QCOMPARE(w->patch.projectName, QStringLiteral("Road"));
        // Three groups of two LEDs give 6 pixels. The colour model and the canvas must agree on
        // that number below, while the GPS side counts groups and has 3 slots.
        QCOMPARE(w->runtime.pixels.size(), 6);
        QVERIFY(w->fitButton->isEnabled());
        QVERIFY(w->snapshotButton->isEnabled());
        QVERIFY(w->groupFilterPanel->isEnabled());
        QCOMPARE(w->sideTabs->currentIndex(), 1);

        // The load time differs from run to run, so only its digits are left open and the anchors
        // pin the rest of the text.
        const QRegularExpression loaded(QStringLiteral("^Loaded venue\\.hpatch in \\d+ ms\\.$"));
        QVERIFY2(loaded.match(w->patchBar->status->text()).hasMatch(), qPrintable(w->patchBar->status->text()));
        QCOMPARE(msgOf(w->patchBar->status), QStringLiteral("info"));
        QCOMPARE(w->currentStatusText(), QStringLiteral("6 pixels drawn."));
        QCOMPARE(w->statusTimeoutMs, 0);

        QCOMPARE(w->playbackPanel->status->text(), QStringLiteral("No recording loaded."));
        QCOMPARE(w->gpsSet.slotCount(), 3);
        QCOMPARE(w->gpsPanel->paths().size(), 3);
        QCOMPARE(w->gpsPanel->status->text(),
                 QStringLiteral("No set loaded. Give every group its own GPS-Sync recording."));

        // Compares addresses, not contents: the colour model has to read the window's own runtime,
        // otherwise it would miss what the next load puts there.
        QCOMPARE(w->colorModel.runtime(), &w->runtime);
        QCOMPARE(w->colorModel.colors().size(), 6);
        QCOMPARE(w->monitor2D->canvas()->drawOrder().size(), 6);
    }

    // 20 is 10100 in binary, so its low four bits leave universe 4. That costs a warning but not
    // the patch: both LEDs are still drawn, and a native file with warnings leaves no report
    // folder behind.
    void nativeWarningsKeepNoReport()
    {
        // Universe 20 is cut to 4 bits on the wire: one warning of the reader.
        const QString path = writeFile(QStringLiteral("wide.hpatch"), patchJson({{"Front", 20}}));
        auto w = shownWindow();
        // Listed after the window is built and right before the load, so only what the load itself
        // adds can make a difference.
        const QStringList before = QDir(HPatch::diagnosticsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        w->onUploadRequested(path);

        QVERIFY(w->patchLoaded);
        const QRegularExpression warned(
            QStringLiteral("^Loaded wide\\.hpatch in \\d+ ms with 1 warning\\(s\\) - see the Patch tab\\.$"));
        QVERIFY2(warned.match(w->patchBar->status->text()).hasMatch(), qPrintable(w->patchBar->status->text()));
        QCOMPARE(msgOf(w->patchBar->status), QStringLiteral("warning"));
        QCOMPARE(w->currentStatusText(), QStringLiteral("2 pixels drawn."));
        QCOMPARE(QDir(HPatch::diagnosticsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
    }

    void foreignFilesKeepAReportOnlyWithSomethingToSay_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("report");

        // The rows differ only in the version, so the warnings, and with them the report, come
        // from that attribute and not from the fixture.
        QTest::newRow("ELM without warnings") << elmDoc(QStringLiteral("1")) << "plain.elm" << false;
        QTest::newRow("ELM with warnings") << elmDoc(QStringLiteral("77")) << "odd.elm" << true;
    }

    void foreignFilesKeepAReportOnlyWithSomethingToSay()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(bool, report);

        const QString path = writeFile(name, content);
        auto w = shownWindow();
        w->onUploadRequested(path);
        QVERIFY2(w->patchLoaded, qPrintable(w->patchBar->status->text()));

        const QString text = w->currentStatusText();
        // The count is taken from the canvas, so this test checks the wording and does not depend
        // on how many pixels the ELM import makes.
        const QString drawn = QStringLiteral("%1 pixels drawn.").arg(w->monitor2D->canvas()->drawOrder().size());
        if (!report) {
            QCOMPARE(text, drawn);
            return;
        }
        // Everything after this prefix is read as the folder, so the status text has to end with
        // the bare path, without a full stop.
        const QString prefix = drawn + QStringLiteral("  A copy of the patch and its warnings is in ");
        QVERIFY2(text.startsWith(prefix), qPrintable(text));
        const QString folder = text.mid(prefix.size());
        // The folder is shown with the platform's separators, while QDir works with forward
        // slashes, hence the conversion before the path is joined.
        QVERIFY2(QFileInfo(QDir(QDir::fromNativeSeparators(folder)).filePath(QStringLiteral("report.txt"))).isFile(),
                 qPrintable(folder));
        // Both sides are cleaned so that a trailing slash or a ".." cannot spoil the prefix check.
        // The report has to lie under the diagnostics folder, where cleanupTestCase() looks for
        // it.
        QVERIFY(QDir::cleanPath(QDir::fromNativeSeparators(folder)).startsWith(QDir::cleanPath(HPatch::diagnosticsFolder())));
    }

    void failedImportChangesNothingButStopsPlayback_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("report");

        // QByteArray() is null, not just empty, and the test asks isNull() to tell a file that
        // must not exist from one with no content.
        QTest::newRow("missing native file") << QByteArray() << "gone.hpatch" << false;
        QTest::newRow("broken native file") << QByteArray("{\"fileFormatVersion\": ") << "cut.hpatch" << false;
        QTest::newRow("broken MADRIX file") << QByteArray("{\"not\": \"xml\"}") << "cut.mpz" << true;
    }

    // Loads a good patch and a recording, starts playback and then loads a bad file on top. The
    // old patch, its pixels, the recording and the GPS slots must all survive; only the clock and
    // the panel's playing state change.
    void failedImportChangesNothingButStopsPlayback()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(bool, report);

        const QString good = writeFile(QStringLiteral("good.hpatch"), patchJson({{"Front", 0}, {"Back", 1}}, "Kept"));
        const QString rec = writeRecording(QStringLiteral("kept.hvx"), 20);
        const QString bad = content.isNull() ? dir.filePath(name) : writeFile(name, content);

        auto w = shownWindow();
        w->onUploadRequested(good);
        w->onRecordingLoadRequested(rec);
        QCOMPARE(w->recording.frameCount, qint64(20));
        w->onPlayPause();
        // Playback must really be running here, or the check that it has stopped after the failed
        // load would prove nothing.
        QVERIFY(w->clock->running.load() != 0);

        // Taken after the good load, whose own changes are thus included. As whole files are
        // compared, the failed file must not show up in the recent lists either.
        const QByteArray storeBefore = storeFileBytes();
        DialogAnswers::BoxSeen seen;
        // Armed before the load, because a modal message box would hold up the call and the test
        // could not answer it afterwards.
        DialogAnswers::closeNextBox(&seen);
        w->onUploadRequested(bad);
        QCOMPARE(storeFileBytes(), storeBefore);

        QCOMPARE(seen.title, QStringLiteral("Patch Error"));
        QVERIFY(!seen.text.isEmpty());
        const QString reportLine = QStringLiteral("\n\nA copy of the file and this message was saved to:\n");
        QCOMPARE(seen.text.contains(reportLine), report);
        // section() returns the text before the separator, or the whole text if the separator is
        // absent, so one check serves rows with and without a report: the bar shows the message
        // without the folder.
        QCOMPARE(w->patchBar->status->text(), seen.text.section(reportLine, 0, 0));
        QCOMPARE(msgOf(w->patchBar->status), QStringLiteral("error"));
        QCOMPARE(w->currentStatusText(), QStringLiteral("Patch could not be loaded."));

        QVERIFY(w->clock->running.load() == 0);
        QVERIFY(!w->playbackPanel->playing);
        QVERIFY(w->patchLoaded);
        QCOMPARE(w->patch.projectName, QStringLiteral("Kept"));
        QCOMPARE(w->runtime.pixels.size(), 4);
        QCOMPARE(w->recording.frameCount, qint64(20));
        QCOMPARE(w->gpsSet.slotCount(), 2);
    }

    // The colour stage must not keep the white counts of the patch before.
    void patchWithoutPixelsEmptiesTheMonitorsAndTheColourStage()
    {
        const QString white = writeFile(QStringLiteral("white.hpatch"), patchJson({{"W", 0, true}}));
        const QString bare = writeFile(QStringLiteral("bare.hpatch"), patchJson({{"A", 0, false, false}}));
        auto w = shownWindow();
        w->onUploadRequested(white);
        QVERIFY(w->patchLoaded);
        // The count has to be above zero first, otherwise the 0 after the second load would not
        // show that it was reset.
        QCOMPARE(w->colorModel.whitePixels(), 2);

        // A marker text: the load without pixels reports in the patch bar only, so the status bar
        // must still say "before" afterwards.
        w->showStatus([] { return QStringLiteral("before"); }, 0);
        // Would the road save, the patch bar's new path would be stored.
        w->patchBar->setPath(bare);
        const QString keysBefore = storedKeysWithoutRecent();
        w->onUploadRequested(bare);
        QCOMPARE(storedKeysWithoutRecent(), keysBefore);

        // The file itself imports, so unlike a failed import this does not keep the patch before:
        // runtime, colours, canvas and GPS slots all end up empty.
        QVERIFY(!w->patchLoaded);
        QVERIFY(w->runtime.pixels.isEmpty());
        QCOMPARE(w->patchBar->status->text(),
                 QStringLiteral("Patch loaded but contains no drawable pixels. Check that the patch was saved from "
                                "the Patch Editor with its layout."));
        QCOMPARE(msgOf(w->patchBar->status), QStringLiteral("error"));
        QCOMPARE(w->currentStatusText(), QStringLiteral("before"));
        QCOMPARE(w->colorModel.runtime(), &w->runtime);
        QCOMPARE(w->colorModel.whitePixels(), 0);
        QVERIFY(w->colorModel.colors().isEmpty());
        QVERIFY(w->monitor2D->canvas()->drawOrder().isEmpty());
        QVERIFY(!w->fitButton->isEnabled());
        QCOMPARE(w->gpsSet.slotCount(), 0);
        QCOMPARE(w->gpsPanel->status->text(), QStringLiteral("Load a patch first - the group list comes from it."));
    }

    // The second patch lists the same two groups in reverse order, so the kept recording has to be
    // matched again. The seek to frame 7 leaves red at 17, and reading 10 at the end proves that
    // frame 0 was drawn anew.
    void keptRecordingIsReloadedAgainstTheNewPatch()
    {
        const QString first = writeFile(QStringLiteral("first.hpatch"), patchJson({{"A", 0}, {"B", 1}}));
        const QString second = writeFile(QStringLiteral("second.hpatch"), patchJson({{"B", 1}, {"A", 0}}, "Second"));
        const QString rec = writeRecording(QStringLiteral("show.hvx"), 12);
        auto w = shownWindow();
        w->onUploadRequested(first);
        w->onRecordingLoadRequested(rec);
        QCOMPARE(w->recording.frameCount, qint64(12));
        w->onSeek(7);
        QCOMPARE(w->currentFrame, qint64(7));

        w->onUploadRequested(second);
        QCOMPARE(w->patch.projectName, QStringLiteral("Second"));
        QCOMPARE(w->recording.path, rec);
        QCOMPARE(w->recording.frameCount, qint64(12));
        QCOMPARE(w->currentFrame, qint64(0));
        QVERIFY2(w->playbackPanel->status->text().startsWith(QStringLiteral("show.hvx · ")),
                 qPrintable(w->playbackPanel->status->text()));
        // Frame 0 is drawn against the new patch.
        QCOMPARE(qRed(w->colorModel.colors().at(0)), 10);
    }

    void recordingWithoutFramesIsDropped()
    {
        const QString patchPath = writeFile(QStringLiteral("p.hpatch"), patchJson({{"A", 0}}));
        const QString empty = writeFile(QStringLiteral("empty.hvx"), QByteArray());
        auto w = shownWindow();
        w->onUploadRequested(patchPath);
        w->onRecordingLoadRequested(empty);
        QCOMPARE(w->recording.frameCount, qint64(0));
        // Loading a patch also goes through the recording held so far. One with 0 frames is let go
        // instead of reloaded, and the panel returns to its text for no recording.
        w->onUploadRequested(patchPath);
        QVERIFY(w->recording.path.isEmpty());
        QCOMPARE(w->playbackPanel->status->text(), QStringLiteral("No recording loaded."));
    }

    void storedGpsPathsAreOfferedOnceToAFittingPatch_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("applied");
        QTest::newRow("as many as groups") << QStringList{"/a/x_A.hvx", "/a/x_B.hvx"} << true;
        QTest::newRow("one too many") << QStringList{"/a/x_A.hvx", "/a/x_B.hvx", "/a/x_C.hvx"} << false;
    }

    void storedGpsPathsAreOfferedOnceToAFittingPatch()
    {
        QFETCH(QStringList, stored);
        QFETCH(bool, applied);

        const QString path = writeFile(QStringLiteral("two.hpatch"), patchJson({{"A", 0}, {"B", 1}}));
        auto w = shownWindow();
        // Set by hand after construction, so the test does not depend on what the window read from
        // the store.
        w->savedGpsPaths = stored;
        w->onUploadRequested(path);
        // One comparison serves both rows: two stored paths fit two groups and are taken over,
        // three do not fit and must not appear.
        QCOMPARE(w->gpsPanel->paths() == stored, applied);
        // The list is used up even when it did not fit, so a later patch is not offered paths
        // meant for another.
        QVERIFY(w->savedGpsPaths.isEmpty());

        w->onUploadRequested(path);
        // Loading the same patch again leaves two empty slots, so neither the stored list nor the
        // paths of the first load come back. The extra parentheses keep the comma in the braces
        // from splitting the macro's arguments.
        QCOMPARE(w->gpsPanel->paths(), (QStringList{QString(), QString()}));
    }
};

// Creates the application object, runs the slots and returns the result. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPatchRoad)
#include "tst_patch_road.moc"
