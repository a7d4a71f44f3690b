// The main window's monitor controls, offscreen under a home of their own:
// the hover line for a table of pixels, the snapshot proposal and the stored
// snapshot folder, the monitor image on the clipboard, each white-channel
// report line with the redraw of the source in use, and tabs, tool rows,
// camera entries and bound menu entries kept in step.

#include "app/mainwindow.h"

#include "monitor/led_3d_view.h"
#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "sources/recording_writer.h"
#include "app_test_support.h"

#include "dialog_answers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

#include <cstdlib>

namespace {

// Set up before main. freshFolder puts the patches, recordings and pictures of these tests below
// this path.
const QString testHome = AppTest::makeTestHome("zoz-controls");

// One group "Front" with one device "Dev A" on Net 1, Sub-Net 2, universe 10
// (Port-Address 298): an RGB LED at channel 0, an RGBW LED at channel 3 on Z
// layer 1, and an RGB LED at channel 7 on layer 1.
const char* const venuePatch = R"({
  "fileFormatVersion": "2.4",
  "projectParams": {"projectName": "Venue", "device": 0, "protocol": 0, "selectedChLimit": 512},
  "corePatchData": [
    {
      "groupName": "Front", "groupId": "{0f8e5a10-2b3c-4d5e-8f90-a1b2c3d4e5f6}", "groupColor": "#3080f0",
      "holvports": [
        {
          "holvportName": "Dev A", "universe": 10, "subNet": 2, "Net": 1, "PortNo": 1, "targetIP": [10, 0, 0, 5],
          "fixtures": [
            {
              "fixtureName": "Bar", "maxChannelCount": 10, "shapeType": 0, "countX": 3, "countY": 1, "countZ": 2,
              "leds": [
                {"posX": 0, "posY": 0, "posZ": 0, "address": 0, "channels": [1, 2, 3]},
                {"posX": 1, "posY": 0, "posZ": 1, "address": 3, "channels": [1, 2, 3, 4]},
                {"posX": 2, "posY": 0, "posZ": 1, "address": 7, "channels": [1, 2, 3]}
              ]
            }
          ]
        }
      ]
    }
  ],
  "sceneLayout": {
    "ledItems": [
      {"scenePosX": 0, "scenePosY": 0, "rotationAngle": 0, "resizeFactor": 1, "dimX": 3, "dimY": 1, "dimZ": 2,
       "selectedZ": -1, "cornerWarp": [1, 0, 0, 0, 1, 0, 0, 0, 1], "rect": [0, 0, 90, 30],
       "fixIndex": 0, "holvIndex": 0, "grpIndex": 0}
    ]
  }
})";

// Same layout without a white channel.
QByteArray plainPatch()
{
    // Turns the middle LED into a plain RGB one. The addresses 0, 3 and 7 stay as they are, so
    // channel 6, which held its white value, is simply unused.
    return QByteArray(venuePatch).replace("[1, 2, 3, 4]", "[1, 2, 3]");
}

// Creates missing folders and returns the path, so the call can stand directly inside a load
// request. The file is closed, and so flushed, when the function returns. A failed or short write
// aborts the run, since a test without its input would prove nothing.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// Empties the named folder and makes it again, so files from an earlier run cannot satisfy a
// check. A nested name such as "snap/shots" clears just the inner folder and leaves the patch in
// "snap" in place.
QString freshFolder(const QString& name)
{
    const QString folder = testHome + QLatin1Char('/') + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

void resetStore()
{
    MainWindow::appSettings()->clear();
}

} // namespace

class TestMonitorControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Tabs, white mix and snapshot folder are stored settings, so each test row has to start
    // without them.
    void init() { resetStore(); }

    void hoverLineDescribesThePixel_data()
    {
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("group");    // written into the pixel; -2 keeps it
        QTest::addColumn<int>("holvport"); // the same
        QTest::addColumn<QString>("expected");

        // Decoded from UTF-8 because the middle dot is not an ASCII character.
        const QString idle = QString::fromUtf8("Wheel to zoom · drag to pan");
        // The port is Net 1, Sub-Net 2 and universe 10 put together: 1 * 256 + 2 * 16 + 10 = 298,
        // which is 0x012a.
        QTest::newRow("first led, fed") << 0 << -2 << -2
                                        << QString::fromUtf8("Front / Dev A · port 0x012a · channel 0 · Z 0 · rgb(10, 20, 30)");
        QTest::newRow("white led") << 1 << -2 << -2
                                   << QString::fromUtf8("Front / Dev A · port 0x012a · channel 3 · Z 1 · rgb(40, 50, 60)");
        // The group has a single device, index 0, so 7 is out of range. The name is left empty
        // while the separators remain, hence the two blanks.
        QTest::newRow("unknown device") << 2 << -2 << 7
                                        << QString::fromUtf8("Front /  · port 0x012a · channel 7 · Z 1 · rgb(0, 0, 0)");
        // Device 0 would be a valid index, but devices are looked up inside their group, so an
        // unknown group 5 empties both names.
        QTest::newRow("unknown group") << 2 << 5 << 0
                                       << QString::fromUtf8(" /  · port 0x012a · channel 7 · Z 1 · rgb(0, 0, 0)");
        QTest::newRow("off every pixel") << -1 << -2 << -2 << idle;
        // The patch has pixels 0 to 2, so 3 is the first index past the end.
        QTest::newRow("beyond the runtime") << 3 << -2 << -2 << idle;
    }

    void hoverLineDescribesThePixel()
    {
        QFETCH(int, cell);
        QFETCH(int, group);
        QFETCH(int, holvport);
        QFETCH(QString, expected);

        MainWindow w;
        w.onUploadRequested(writeFile(freshFolder("hover") + "/venue.hpatch", venuePatch));
        QVERIFY(w.patchLoaded);
        QCOMPARE(w.runtime.pixels.size(), 3);
        // Channels 0 to 2 colour the first LED and 3 to 5 the second. The white value in channel 6
        // is 0, and the slots not listed are zero too.
        const uchar data[16] = {10, 20, 30, 40, 50, 60, 0, 0, 0, 0};
        w.colorModel.applyUniverse({0, 1}, data, 16);
        // The overrides go into pixel 2 whatever cell is hovered, which is why the rows that use
        // them hover cell 2. They change the loaded runtime after the patch was read.
        if (group != -2)
            w.runtime.pixels[2].group = group;
        if (holvport != -2)
            w.runtime.pixels[2].holvport = holvport;

        w.onCellHovered(cell);
        // The cell is kept as it came, even when it is -1 or past the end; just the text falls
        // back to the idle hint.
        QCOMPARE(w.hoveredCell, cell);
        QCOMPARE(w.hoverLabel->text(), expected);
    }

    void snapshotProposesThePatchNameThenTheLastFolder()
    {
        MainWindow w;
        const QString folder = freshFolder("snap");
        w.onUploadRequested(writeFile(folder + "/venue.hpatch", venuePatch));
        QVERIFY(w.patchLoaded);

        // The proposal joins the patch's folder, its base name and a suffix for the current tab,
        // as no snapshot folder is known yet.
        QCOMPARE(w.suggestedSnapshotPath(), folder + "/venue_2d.png");
        w.monitorTabs->setCurrentIndex(1);
        QCOMPARE(w.suggestedSnapshotPath(), folder + "/venue_3d.png");
        w.monitorTabs->setCurrentIndex(0);

        // The dialog opens on the proposal; the file written goes where the
        // user pointed, and its folder is remembered and stored at once.
        const QString shots = freshFolder("snap/shots");
        QString proposed;
        // Arranged before onSaveSnapshot, which blocks in its dialog. The extra callback reads the
        // dialog's selection, so the original proposal can be checked after another file was
        // chosen.
        DialogAnswers::chooseFile(shots + "/mine.png", QString(),
                                  [&proposed](QFileDialog* dialog) { proposed = dialog->selectedFiles().value(0); });
        w.onSaveSnapshot();
        QCOMPARE(proposed, folder + "/venue_2d.png");
        // The size of a missing file is 0, so this also proves that the file exists.
        QVERIFY(QFileInfo(shots + "/mine.png").size() > 0);
        QCOMPARE(w.lastSnapshotDir, shots);
        QCOMPARE(MainWindow::appSettings()->value("monitor/lastSnapshotDir").toString(), shots);
        QCOMPARE(w.currentStatusText(), QString("Snapshot saved to %1").arg(shots + "/mine.png"));
        // From now on the remembered folder replaces the patch's folder, while the file name still
        // comes from the patch.
        QCOMPARE(w.suggestedSnapshotPath(), shots + "/venue_2d.png");

        // A file that cannot be written: the failure box, and nothing stored.
        const QString bad = folder + "/missing/folder/x.png";
        DialogAnswers::BoxSeen box;
        // Two answers are queued for one call: first the file dialog, then the box that reports
        // the failure.
        DialogAnswers::chooseFile(bad);
        DialogAnswers::closeNextBox(&box); // the failure box opens once the dialog has closed
        w.onSaveSnapshot();
        QCOMPARE(box.count, 1);
        QCOMPARE(box.title, QStringLiteral("Snapshot Failed"));
        QCOMPARE(box.text, QString("Could not write %1.").arg(bad));
        // A failed save must not replace the folder of the last good one.
        QCOMPARE(w.lastSnapshotDir, shots);
    }

    void snapshotAndCopyDoNothingWithoutAPatch()
    {
        MainWindow w;
        // The clipboard is shared by the whole application, so it is emptied first; otherwise a
        // picture from elsewhere could hide a fault or cause one.
        QGuiApplication::clipboard()->clear();
        w.copyMonitorImage();
        QVERIFY(QGuiApplication::clipboard()->pixmap().isNull());
        w.onSaveSnapshot(); // would block in a dialog if it opened one
        QVERIFY(w.lastSnapshotDir.isEmpty());
    }

    void monitorImageGoesToTheClipboard()
    {
        MainWindow w;
        w.show();
        // The comparison with the widget's size below needs a window that is really on screen and
        // laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.onUploadRequested(writeFile(freshFolder("copy") + "/venue.hpatch", venuePatch));
        QGuiApplication::clipboard()->clear();

        for (int tab : {0, 1}) {
            w.monitorTabs->setCurrentIndex(tab);
            w.copyMonitorImage();
            const QPixmap copied = QGuiApplication::clipboard()->pixmap();
            QVERIFY2(!copied.isNull(), qPrintable(QString("tab %1").arg(tab)));
            // A pixmap's size counts device pixels and a widget's size logical ones. At a ratio of
            // 2, a picture of 800 x 600 matches a widget of 400 x 300.
            QCOMPARE(copied.size() / copied.devicePixelRatio(), w.monitorTabs->currentWidget()->size());
            QCOMPARE(w.currentStatusText(), QStringLiteral("Monitor image copied to the clipboard."));
            QCOMPARE(w.statusTimeoutMs, 4000);
        }
    }

    void whiteChannelReportLines_data()
    {
        QTest::addColumn<bool>("withWhite");
        QTest::addColumn<int>("whiteValue"); // -1: nothing received
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("timeout");

        QTest::newRow("off") << true << 200 << false << QString("White channel contribution off.") << 4000;
        // Here the patch itself lacks white channels, so the message is about the patch and not
        // about the data.
        QTest::newRow("no white channels")
            << false << -1 << true
            << QString("This patch has no W / CW / WW channels - white contribution has nothing to add.") << 8000;
        // The patch has a white channel and data has arrived, but its value is 0. This is told
        // apart from the row above because the user has to look elsewhere for the cause.
        QTest::newRow("only zeros")
            << true << 0 << true
            << QString::fromUtf8("1 px with white (W 1 · CW 0 · WW 0), but every white value received so far is 0. "
                                 "QOR writes 0 to these channels unless White Channel is configured in the project.")
            << 12000;
        // The peak is the highest white value received, here the single 200 written to channel 6.
        QTest::newRow("peak")
            << true << 200 << true
            << QString::fromUtf8("1 px with white (W 1 · CW 0 · WW 0) · peak white value 200 - contribution applied.")
            << 8000;
    }

    void whiteChannelReportLines()
    {
        QFETCH(bool, withWhite);
        QFETCH(int, whiteValue);
        QFETCH(bool, on);
        QFETCH(QString, expected);
        QFETCH(int, timeout);

        MainWindow w;
        w.onUploadRequested(writeFile(freshFolder("white") + "/venue.hpatch",
                                      withWhite ? QByteArray(venuePatch) : plainPatch()));
        QVERIFY(w.patchLoaded);
        if (whiteValue >= 0) {
            // The white LED starts at channel 3 and white is its fourth channel, so its value sits
            // at index 3 + 3 = 6.
            const uchar data[8] = {0, 0, 0, 0, 0, 0, uchar(whiteValue), 0};
            w.colorModel.applyUniverse({1}, data, 8);
        }
        // The box starts unchecked, and setting it to the state it has emits no signal. For the
        // "off" row it is therefore switched on first, so that switching it off is a real change.
        if (!on)
            w.whiteCheck->setChecked(true);
        w.whiteCheck->setChecked(on);
        QCOMPARE(w.colorModel.whiteMix(), on);
        QCOMPARE(w.currentStatusText(), expected);
        QCOMPARE(w.statusTimeoutMs, timeout);
        // The choice is stored at the moment of the switch, not when the window closes.
        QCOMPARE(MainWindow::appSettings()->value("monitor/whiteChannels").toBool(), on);
    }

    // A paused picture changes at once when the mix is switched.
    void whiteChannelsRedrawTheRecordingInUse()
    {
        MainWindow w;
        const QString folder = freshFolder("white-redraw");
        w.onUploadRequested(writeFile(folder + "/venue.hpatch", venuePatch));
        QVERIFY(w.patchLoaded);

        const QString hvx = folder + "/show.hvx";
        {
            RecordingWriter writer;
            QVERIFY(writer.open(hvx, 40, 1));
            // A full universe of 512 channels, all zero, so the white value set next is the one
            // thing that can light a pixel.
            QByteArray frame(512, '\0');
            frame[6] = char(255); // W of the white LED
            // 298 is the device's Port-Address from the patch above; records for another address
            // would not reach its LEDs.
            QVERIFY(writer.writeRecord(298, frame));
            QVERIFY(writer.writeRecord(298, frame));
            // Closed before loading, so that the reader finds a complete file.
            writer.close();
        }
        w.onRecordingLoadRequested(hvx);
        QVERIFY(w.recording.frameCount >= 1);
        // The LED's red, green and blue are 0 and the mix is off, so it stays black in spite of
        // its white value of 255.
        QCOMPARE(w.colorModel.colors().at(1), qRgb(0, 0, 0));

        // Playback is not running and no new data arrives, so the colour can change only if the
        // switch itself draws the current frame again.
        w.whiteCheck->setChecked(true);
        QVERIFY2(w.colorModel.colors().at(1) != qRgb(0, 0, 0), "the current frame was not drawn again");
        // The canvas must hold the same colour as the model; otherwise the new mix would be worked
        // out but not shown.
        QCOMPARE(w.monitor2D->canvas()->colorList().at(1), w.colorModel.colors().at(1));

        w.whiteCheck->setChecked(false);
        QCOMPARE(w.colorModel.colors().at(1), qRgb(0, 0, 0));
    }

    void tabsToolRowsAndViewEntriesStayInStep()
    {
        MainWindow w;
        // Shown so that isVisible tells something about the tool rows; inside a hidden window it
        // is false for all of them.
        w.show();
        QVERIFY(w.tools3D->isHidden());
        QVERIFY(w.view2DAction->isChecked());

        w.monitorTabs->setCurrentIndex(1);
        QVERIFY(w.tools3D->isVisible());
        QVERIFY(!w.tools2D->isVisible());
        QVERIFY(w.view3DAction->isChecked());
        QVERIFY(!w.view2DAction->isChecked());
        // The tab is stored as soon as it changes, here as index 1 for 3D.
        QCOMPARE(MainWindow::appSettings()->value("monitor/viewTab").toInt(), 1);

        // The other direction: now the menu entry drives the tab, and tool rows and stored value
        // must follow just the same.
        w.view2DAction->trigger();
        QCOMPARE(w.monitorTabs->currentIndex(), 0);
        QVERIFY(w.tools2D->isVisible());
        QVERIFY(!w.tools3D->isVisible());
        QCOMPARE(MainWindow::appSettings()->value("monitor/viewTab").toInt(), 0);
        w.view3DAction->trigger();
        QCOMPARE(w.monitorTabs->currentIndex(), 1);
    }

    // From the 2D tab a camera entry shows the 3D monitor first; any preset or
    // reset ends the auto orbit and unchecks it.
    void cameraEntriesSwitchTo3DAndStopTheOrbit()
    {
        MainWindow w;
        w.show();
        w.onUploadRequested(writeFile(freshFolder("camera") + "/venue.hpatch", venuePatch));
        QMenu* cameraMenu = nullptr;
        // The submenu is found by its untranslated title; the pointer stays null if there is none,
        // which the next check catches.
        for (const MainWindow::MenuEntry& entry : std::as_const(w.menuEntries))
            if (QByteArray(entry.title) == "3D Camera")
                cameraMenu = entry.menu;
        QVERIFY(cameraMenu);
        QList<QAction*> entries;
        for (QAction* action : cameraMenu->actions())
            if (!action->isSeparator())
                entries.append(action);
        // Six presets and the reset entry, with separators left out.
        QCOMPARE(entries.size(), 7);
        const QStringList texts{"Front", "Back", "Left", "Right", "Top", "Bottom", "Reset Camera"};
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries.at(i)->text(), texts.at(i));
            // Each round goes back to the 2D tab with the orbit running, so every entry has to
            // switch the tab and stop the orbit by itself rather than profit from the one before.
            w.monitorTabs->setCurrentIndex(0);
            w.autoOrbitCheck->setChecked(true);
            // Confirms that the orbit is really moving, since the checks after the trigger would
            // otherwise pass without it.
            QVERIFY(w.monitor3D->isAutoMoving());
            QVERIFY(w.autoOrbitAction->isChecked());
            entries.at(i)->trigger();
            QCOMPARE(w.monitorTabs->currentIndex(), 1);
            QVERIFY2(!w.autoOrbitCheck->isChecked(), qPrintable(texts.at(i)));
            QVERIFY(!w.autoOrbitAction->isChecked());
            QVERIFY(!w.monitor3D->isAutoMoving());
        }

        // A press in the view stops the orbit too.
        w.autoOrbitCheck->setChecked(true);
        // The events go to the viewport, the child that receives the mouse in a scrolling view.
        // The last round of the loop left the 3D tab in front, so the view is visible.
        QTest::mousePress(w.monitor3D->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseRelease(w.monitor3D->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!w.autoOrbitCheck->isChecked());
    }

    void boundEntriesFollowTheirCheckBoxesBothWays_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("axes") << "axes";
        QTest::newRow("fast draw") << "fast";
        QTest::newRow("auto orbit") << "orbit";
        QTest::newRow("white channels") << "white";
    }

    void boundEntriesFollowTheirCheckBoxesBothWays()
    {
        QFETCH(QString, which);
        MainWindow w;
        // Box and action are picked by the same word, so each row tests one matching pair; any
        // other word falls through to the white channels.
        QCheckBox* box = which == "axes" ? w.axesCheck
                         : which == "fast" ? w.fastDrawCheck
                         : which == "orbit" ? w.autoOrbitCheck
                                            : w.whiteCheck;
        QAction* action = which == "axes" ? w.axesAction
                          : which == "fast" ? w.fastDrawAction
                          : which == "orbit" ? w.autoOrbitAction
                                             : w.whiteAction;
        QVERIFY(action->isCheckable());
        QCOMPARE(action->isChecked(), box->isChecked());
        // The spy is created after the starting state was compared, so it counts just the two user
        // actions below.
        QSignalSpy boxToggles(box, &QAbstractButton::toggled);

        // First the box leads and the action follows, then the action leads and the box follows.
        // Axes starts checked and goes off and on again, while the other three go on and off.
        box->click();
        QCOMPARE(action->isChecked(), box->isChecked());
        action->trigger();
        QCOMPARE(box->isChecked(), action->isChecked());
        // One change of the box per user action, whichever side it came from.
        QCOMPARE(boxToggles.count(), 2);
    }

    void zLayerReportsThePixelsLeftDrawn()
    {
        MainWindow w;
        w.onUploadRequested(writeFile(freshFolder("z") + "/venue.hpatch", venuePatch));
        // Layer 1 holds the second and third LED, so 2 pixels remain; -1 selects every layer and
        // brings back all 3.
        w.onVisibleZChanged(1);
        QCOMPARE(w.currentStatusText(), QStringLiteral("2 pixels drawn."));
        QCOMPARE(w.statusTimeoutMs, 0);
        w.onVisibleZChanged(-1);
        QCOMPARE(w.currentStatusText(), QStringLiteral("3 pixels drawn."));
    }

    void leavingFullScreenRestoresTheFormerState()
    {
        MainWindow w;
        w.show();
        w.toggleFullScreen(true);
        QVERIFY(w.isFullScreen());
        // Entering full screen records whether the window was maximised, because the full-screen
        // state alone does not tell what to go back to.
        QVERIFY(!w.wasMaximized);
        w.toggleFullScreen(false);
        QVERIFY(!w.isFullScreen());
        QVERIFY(!w.isMaximized());

        w.showMaximized();
        // The second round uses the checkable menu entry instead of a direct call, so it also
        // shows that the entry is wired to toggleFullScreen.
        w.fullScreenAction->setChecked(true);
        QVERIFY(w.isFullScreen());
        QVERIFY(w.wasMaximized);
        w.fullScreenAction->setChecked(false);
        // Leaving must return to the maximised state noted on entry, not to the normal size.
        QVERIFY(w.isMaximized());
    }

    void cameraButtonsShareOneWidth()
    {
        MainWindow w;
        int width = -1;
        for (const MainWindow::CameraButton& camera : std::as_const(w.cameraButtons)) {
            // The caption is measured in bold, where it usually needs more room, so the button is
            // wide enough whichever weight it is drawn in.
            QFont bold = camera.button->font();
            bold.setWeight(QFont::Bold);
            // The 36 pixels are the room required beyond the bare text width. A caption of 40
            // pixels, for example, needs a button at least 76 wide.
            QVERIFY(camera.button->minimumWidth() >= QFontMetrics(bold).horizontalAdvance(camera.button->text()) + 36);
            // -1 marks that no width has been taken yet. The first button sets it, and every later
            // one must match, so the longest caption decides for all.
            if (width < 0)
                width = camera.button->minimumWidth();
            QCOMPARE(camera.button->minimumWidth(), width);
        }
    }
};

QTEST_MAIN(TestMonitorControls)
#include "tst_monitor_controls.moc"
