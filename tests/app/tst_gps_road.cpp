// The main window's source switches and GPS-Sync road, offscreen, with a
// patch of three groups and GPS-Sync sets written here: one recording per
// group (RecordingWriter records behind a GPS-Sync block).

#include "app/mainwindow.h"
#include "app/app_settings.h"

#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "panels/broadcast_panel.h"
#include "panels/dmx_inspector.h"
#include "panels/gps_playback_panel.h"
#include "panels/playback_panel.h"
#include "sources/playback_clock.h"
#include "sources/recording_writer.h"
#include "app_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

namespace {

using AppTest::msgOf;

const QString testHome = AppTest::makeTestHome("zoz-gps-road");

const QStringList groupNames{QStringLiteral("Front"), QStringLiteral("Back"), QStringLiteral("Side")};
constexpr int dmxLength = 6; // two RGB LEDs per group

// A native patch: group g drives universe g with two RGB LEDs.
QByteArray patchJson(const QStringList& groups)
{
    QList<AppTest::PatchGroup> patchGroups;
    for (int g = 0; g < groups.size(); ++g)
        patchGroups.append({groups.at(g), g, g + 1});
    return AppTest::patchJson(QStringLiteral("Road"), patchGroups);
}

// The first red byte of group g in frame f: never 0, so a drawn frame shows.
int redOf(int group, int frame)
{
    return 10 * frame + group + 1;
}

// One group's GPS-Sync recording: the 143-byte block (frame size, frame
// count, one universe) and `frames` frames written by the recording writer.
bool writeGroupFile(const QString& path, int group, int frames)
{
    const quint64 recordBytes = 18 + dmxLength + 2;
    QByteArray block(143, '\0');
    for (int i = 0; i < 8; ++i)
        block[i] = char((recordBytes >> (8 * i)) & 0xFF);
    block[8] = char(frames);
    block[12] = 1;
    block[13] = char(recordBytes & 0xFF);
    block[14] = char(recordBytes >> 8);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(block) != block.size())
            return false;
    }
    RecordingWriter writer;
    if (!writer.open(path, 40, 1))
        return false;
    writer.setFormat(RecordKind::ArtDmx, QString());
    for (int f = 0; f < frames; ++f) {
        QByteArray data(dmxLength, '\0');
        data[0] = char(redOf(group, f));
        data[3] = char(redOf(group, f));
        if (!writer.writeRecord(quint16(group), data))
            return false;
    }
    writer.close();
    return true;
}

QString settingsDigest()
{
    QFile f(AppSettings::open()->fileName());
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<none>");
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestGpsRoad : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString patchPath;

    // A window with the three-group patch loaded, on the GPS tab.
    std::unique_ptr<MainWindow> windowWithPatch()
    {
        auto w = std::make_unique<MainWindow>();
        w->resize(1200, 800);
        w->show();
        w->onUploadRequested(patchPath);
        if (!w->patchLoaded || w->gpsSet.slotCount() != groupNames.size())
            return nullptr;
        w->playbackTabs->setCurrentIndex(1);
        return w;
    }

    // A folder with files for the given groups (indices into groupNames).
    QString setFolder(const QString& name, const QList<int>& groups, int frames)
    {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        for (int g : groups)
            writeGroupFile(QDir(folder).filePath(QStringLiteral("Show_%1.hvx").arg(groupNames.at(g))), g, frames);
        return folder;
    }

    // The 2D canvas's red of the first LED of group g (runtime index 2g).
    static int canvasRed(const MainWindow& w, int group)
    {
        const QList<QRgb>& colors = w.monitor2D->canvas()->colorList();
        const int index = 2 * group;
        return index < colors.size() ? qRed(colors.at(index)) : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        patchPath = dir.filePath(QStringLiteral("road.hpatch"));
        QFile f(patchPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(patchJson(groupNames));
    }

    // Each case starts from an empty store: a stored tab or file list would
    // otherwise carry over from the case before.
    void init() { AppSettings::open()->clear(); }

    void autoFillReportsTheMatch_data()
    {
        QTest::addColumn<QList<int>>("groups");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("fileNames"); // per row: file name, or the typed text kept

        QTest::newRow("none") << QList<int>{} << QStringLiteral(
            "No file in \"none\" matches a group name. GPS-Sync recordings are named <name>_<Group>.hvx.")
                              << "warning" << QStringList{"typed0", "typed1", "typed2"};
        QTest::newRow("partial") << QList<int>{0, 2}
                                 << QStringLiteral("Matched 2 of 3 group(s). Fill the rest by hand, then press Load set.")
                                 << "warning" << QStringList{"Show_Front.hvx", "typed1", "Show_Side.hvx"};
        QTest::newRow("full") << QList<int>{0, 1, 2}
                              << QStringLiteral("Matched all 3 group(s). Press Load set to verify them.") << "info"
                              << QStringList{"Show_Front.hvx", "Show_Back.hvx", "Show_Side.hvx"};
    }

    void autoFillReportsTheMatch()
    {
        QFETCH(QList<int>, groups);
        QFETCH(QString, text);
        QFETCH(QString, level);
        QFETCH(QStringList, fileNames);

        auto w = windowWithPatch();
        QVERIFY(w);
        w->gpsPanel->setPaths({"typed0", "typed1", "typed2"});
        const QString folder = setFolder(QString::fromLatin1(QTest::currentDataTag()), groups, 3);
        const QString before = settingsDigest();

        w->onGpsAutoFill(folder);

        QCOMPARE(w->gpsPanel->status->text(), text);
        QCOMPARE(msgOf(w->gpsPanel->status), level);
        QStringList shown;
        for (const QString& p : w->gpsPanel->paths())
            shown << (p.startsWith(QLatin1String("typed")) ? p : QFileInfo(p).fileName());
        QCOMPARE(shown, fileNames);
        QVERIFY(!w->gpsSet.loaded);
        QCOMPARE(settingsDigest(), before); // auto-fill writes no setting
    }

    void withoutPatchTheSetIsRefused()
    {
        MainWindow w;
        w.onGpsAutoFill(dir.path());
        QCOMPARE(w.gpsPanel->status->text(), QStringLiteral("Load a patch first - the group list comes from it."));
        QCOMPARE(msgOf(w.gpsPanel->status), QStringLiteral("error"));

        w.onGpsLoadAll();
        QCOMPARE(w.gpsPanel->status->text(),
                 QStringLiteral("Load a patch first - a GPS-Sync set is one recording per group, and the group list "
                                "comes from the patch."));
        QCOMPARE(msgOf(w.gpsPanel->status), QStringLiteral("error"));
        QVERIFY(!w.gpsSet.loaded);

        w.openGpsFolder();
        QVERIFY(w.isGpsTab());
        QCOMPARE(w.gpsPanel->status->text(), QStringLiteral("Load a patch first - the group list comes from it."));
    }

    void loadedSetDrawsFrameZeroOnTheGpsTab()
    {
        auto w = windowWithPatch();
        QVERIFY(w);
        QCOMPARE(w->currentStatusText(),
                 QStringLiteral("GPS Quima: one recording per group, all driven from one clock."));
        w->onGpsAutoFill(setFolder(QStringLiteral("full"), {0, 1, 2}, 4));
        const QString before = settingsDigest();

        w->onGpsLoadAll();

        QVERIFY2(w->gpsSet.loaded, qPrintable(w->gpsPanel->status->text()));
        QVERIFY(w->gpsPanel->loaded);
        QCOMPARE(w->gpsPanel->frameCount, qint64(4));
        QCOMPARE(w->gpsPanel->fileCount, 3);
        QCOMPARE(w->gpsPanel->status->text(), w->gpsSet.summary.toString());
        QCOMPARE(w->currentStatusText(), QStringLiteral("GPS Quima set: 3 recording(s), 4 frames each."));
        QCOMPARE(w->currentFrame, qint64(0));
        for (int g = 0; g < 3; ++g)
            QCOMPARE(canvasRed(*w, g), redOf(g, 0));
        QCOMPARE(w->inspector->universeCombo->count(), 3);
        QVERIFY(settingsDigest() != before); // a loaded set is stored

        // A path edit of the loaded set makes it stale.
        w->gpsPanel->rows[1].pathEdit->setText(QStringLiteral("elsewhere.hvx"));
        QVERIFY(!w->gpsSet.loaded);
        QVERIFY(!w->gpsPanel->loaded);
        QVERIFY(w->gpsPanel->report.isEmpty());
        QCOMPARE(w->gpsPanel->status->text(),
                 QStringLiteral("The file list changed - press Load set to verify it again."));
        QCOMPARE(msgOf(w->gpsPanel->status), QStringLiteral("warning"));
        QCOMPARE(canvasRed(*w, 0), 0); // monitors dark

        // Editing a set that is not loaded changes nothing further.
        w->gpsPanel->setStatus(QStringLiteral("marker"), QorStyle::MsgInfo);
        w->gpsPanel->rows[1].pathEdit->setText(QStringLiteral("again.hvx"));
        QCOMPARE(w->gpsPanel->status->text(), QStringLiteral("marker"));
    }

    void failedVerificationLeavesTheSetUnloaded()
    {
        auto w = windowWithPatch();
        QVERIFY(w);
        w->onGpsAutoFill(setFolder(QStringLiteral("gap"), {0, 1}, 3)); // "Side" has no file
        const QString before = settingsDigest();

        w->onGpsLoadAll();

        QVERIFY(!w->gpsSet.loaded);
        QVERIFY(!w->gpsPanel->loaded);
        QVERIFY(!w->gpsPanel->report.isEmpty());
        QCOMPARE(w->gpsPanel->status->text(), w->gpsSet.summary.toString());
        QCOMPARE(msgOf(w->gpsPanel->status), QStringLiteral("error"));
        QCOMPARE(canvasRed(*w, 0), 0);
        QCOMPARE(settingsDigest(), before);
    }

    // Auto-fill unloads the set; a clock left running on it could no longer be
    // paused or stopped, and a tick already queued must not draw.
    void autoFillOnAPlayingSetStopsTheClock()
    {
        auto w = windowWithPatch();
        QVERIFY(w);
        const QString folder = setFolder(QStringLiteral("playing"), {0, 1, 2}, 50);
        w->onGpsAutoFill(folder);
        w->onGpsLoadAll();
        QVERIFY(w->gpsSet.loaded);
        w->onPlayPause();
        QVERIFY(w->clock->running.load() != 0);
        QVERIFY(w->gpsPanel->playing);

        w->onGpsAutoFill(folder);

        QCOMPARE(w->clock->running.load(), 0);
        QVERIFY(!w->gpsPanel->playing);
        QVERIFY(!w->gpsPanel->loaded);
        QVERIFY(!w->gpsSet.loaded);
        QCOMPARE(w->gpsPanel->status->text(),
                 QStringLiteral("Matched all 3 group(s). Press Load set to verify them."));
        QVERIFY(w->clock->wait(3000));

        const QList<QRgb> shown = w->monitor2D->canvas()->colorList();
        w->onTick(7); // late tick of the old run
        QCoreApplication::processEvents();
        QCOMPARE(w->monitor2D->canvas()->colorList(), shown);
    }

    void theClockTakesTheCurrentTabsLoop()
    {
        auto w = windowWithPatch();
        QVERIFY(w);
        w->playbackTabs->setCurrentIndex(0);
        w->playbackPanel->setLoop(true);
        w->gpsPanel->loopCheck->setChecked(false); // the user, on the other tab
        QVERIFY(w->clock->loop.load());

        w->playbackTabs->setCurrentIndex(1);
        QVERIFY(!w->clock->loop.load());
        w->gpsPanel->loopCheck->setChecked(true);
        QVERIFY(w->clock->loop.load());
    }

    void tabAndModeSwitchesRewindAndRedraw()
    {
        auto w = windowWithPatch();
        QVERIFY(w);
        w->onGpsAutoFill(setFolder(QStringLiteral("switch"), {0, 1, 2}, 5));
        w->onGpsLoadAll();
        QVERIFY(w->gpsSet.loaded);
        w->onSeek(3);
        QCOMPARE(w->currentFrame, qint64(3));
        QCOMPARE(canvasRed(*w, 1), redOf(1, 3));

        // Live and back: frame 3 is drawn again, listening is off.
        w->liveRadio->setChecked(true);
        QCOMPARE(w->sourceStack->currentIndex(), 1);
        QCOMPARE(canvasRed(*w, 1), 0);
        w->recordedRadio->setChecked(true);
        QCOMPARE(w->sourceStack->currentIndex(), 0);
        QVERIFY(!w->broadcastPanel->listening);
        QCOMPARE(w->broadcastPanel->status->text(), QStringLiteral("Not listening."));
        QCOMPARE(canvasRed(*w, 1), redOf(1, 3));

        // A frame beyond the end is shown as frame 0.
        w->liveRadio->setChecked(true);
        w->currentFrame = 99;
        w->recordedRadio->setChecked(true);
        QCOMPARE(w->currentFrame, qint64(0));
        QCOMPARE(canvasRed(*w, 2), redOf(2, 0));

        // The Standard tab has no recording: rewound, dark, its mode text.
        w->onSeek(2);
        w->playbackTabs->setCurrentIndex(0);
        QCOMPARE(w->currentFrame, qint64(0));
        QCOMPARE(canvasRed(*w, 0), 0);
        QCOMPARE(w->currentStatusText(),
                 QStringLiteral("Standard Art-Net: a single recording drives the whole patch."));
        QVERIFY(w->gpsSet.loaded); // the set stays loaded behind the other tab

        // Back on the GPS tab the set draws its frame 0 again.
        w->playbackTabs->setCurrentIndex(1);
        QCOMPARE(canvasRed(*w, 0), redOf(0, 0));
        QCOMPARE(w->gpsPanel->currentFrame, qint64(0));

        // In live mode a tab change only stops and clears: no mode text.
        w->liveRadio->setChecked(true);
        w->showStatus([] { return QStringLiteral("marker"); }, 0);
        w->playbackTabs->setCurrentIndex(0);
        QCOMPARE(w->currentStatusText(), QStringLiteral("marker"));
    }
};

QTEST_MAIN(TestGpsRoad)
#include "tst_gps_road.moc"
