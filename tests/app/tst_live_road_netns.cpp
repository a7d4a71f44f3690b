// The main window's live Art-Net road with a real node on 127.0.0.1, fed
// ArtDmx from a local socket. Runs inside a private network namespace (only
// loopback up), so the node's broadcasts stay on this machine.

#include "app/mainwindow.h"
#include "app/app_settings.h"

#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "panels/broadcast_panel.h"
#include "panels/dmx_inspector.h"
#include "sources/artnet_node.h"
#include "sources/hvx_reader.h"
#include "app_test_support.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <cstdlib>
#include <memory>

namespace {

using AppTest::msgOf;

// Initialised at static initialisation, so the call runs before main creates the application and
// before any test opens the settings store.
const QString testHome = AppTest::makeTestHome("zoz-live-road");

// The standard Art-Net UDP port. The expected status texts below spell out 6454, so changing this
// constant means changing those strings too.
constexpr quint16 nodePort = 6454;

// Two groups, universes 0 and 1, two RGB LEDs each (runtime pixels 0-1 and 2-3).
QByteArray patchJson()
{
    // These two universes are behind several expectations below: the "advertising 2 universe(s)"
    // text, the advertised list {0, 1} and the recorder's two universes per frame.
    return AppTest::patchJson(QStringLiteral("Live"), {{QStringLiteral("G0"), 0}, {QStringLiteral("G1"), 1}});
}

// Builds one ArtDmx packet: an 18-byte header followed by the channel data. The data is neither
// padded nor checked, so a test can send any length.
QByteArray artDmx(quint16 portAddress, const QByteArray& data)
{
    // The explicit length of 8 takes in the literal's terminating zero, which is part of the
    // Art-Net packet ID.
    QByteArray b("Art-Net", 8);
    b.append(char(0x00)).append(char(0x50)); // OpDmx, low byte first
    b.append(char(0)).append(char(14));      // ProtVer
    b.append(char(0)).append(char(0));       // Sequence, Physical
    // The port address goes low byte first, while the length below goes high byte first. Universe
    // 9 with six channels gives 09 00 and then 00 06.
    b.append(char(portAddress & 0xFF)).append(char(portAddress >> 8));
    b.append(char(data.size() >> 8)).append(char(data.size() & 0xFF));
    return b + data;
}

// Data for one universe of the patch: six channels, two RGB LEDs, only the reds set. rgbPair(200)
// gives 200, 0, 0, 200, 0, 0, so one number identifies a packet on the canvas and in the
// inspector.
QByteArray rgbPair(int red)
{
    QByteArray data(6, '\0');
    data[0] = char(red);
    data[3] = char(red);
    return data;
}

QByteArray storeBytes()
{
    QFile f(AppSettings::open()->fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

} // namespace

// Each test builds its own window, while the patch file and the sending socket are shared. The
// node port is fixed, so one test's window must be destroyed before the next starts listening; the
// local unique_ptr sees to that.
class TestLiveRoad : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString patchPath;
    QUdpSocket peer;

    // Gives a shown window set to live input, with its address, port and record folder filled in
    // but not yet listening. Tests call onBroadcastStart() or toggleListening() themselves, so
    // they can check the state before the start.
    std::unique_ptr<MainWindow> window(bool withPatch)
    {
        auto w = std::make_unique<MainWindow>();
        w->resize(1200, 800);
        w->show();
        if (withPatch)
            w->onUploadRequested(patchPath);
        w->liveRadio->setChecked(true);
        w->broadcastPanel->setListenAddress(QStringLiteral("127.0.0.1"));
        w->broadcastPanel->portSpin->setValue(nodePort);
        w->broadcastPanel->setRecordFolder(dir.path());
        return w;
    }

    // Returns before the node has read the datagram. Delivery needs the event loop, so tests
    // follow a send with a QTRY_ check on what it should cause.
    void send(quint16 portAddress, const QByteArray& data)
    {
        peer.writeDatagram(artDmx(portAddress, data), QHostAddress::LocalHost, nodePort);
    }

    // Red of one runtime pixel as the 2D canvas holds it. A pixel beyond the list gives -1, which
    // no red value can equal, so the comparison fails instead of reading out of range.
    static int canvasRed(const MainWindow& w, int pixel)
    {
        const QList<QRgb>& colors = w.monitor2D->canvas()->colorList();
        return pixel < colors.size() ? qRed(colors.at(pixel)) : -1;
    }

    // Reads the universe numbers from the item data, not the visible labels, and keeps the combo's
    // order so that tests can check the sorting as well.
    static QStringList inspectorUniverses(const MainWindow& w)
    {
        QStringList out;
        for (int i = 0; i < w.inspector->universeCombo->count(); ++i)
            out << w.inspector->universeCombo->itemData(i).toString();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        patchPath = dir.filePath(QStringLiteral("live.hpatch"));
        QFile f(patchPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(patchJson());
        // Closing flushes the patch to disk before the first window loads it by path.
        f.close();
        // Port 0 lets the system pick a free port for the sender, which leaves 6454 to the node.
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    }

    // Runs before each test and each data row, so settings stored by an earlier start do not carry
    // over.
    void init() { AppSettings::open()->clear(); }

    // Follows one session from start to stop and start again: packets reach the node, the canvas,
    // the inspector and the recording, and stopping ends the recording along with the node.
    void listeningNodePaintsTheMonitorAndRecords()
    {
        auto w = window(true);
        QVERIFY(w->patchLoaded);
        w->onBroadcastStart();
        // Checked first because a failed QVERIFY leaves the test, which keeps the lines below from
        // dereferencing a null node.
        QVERIFY(w->node);
        QVERIFY2(w->node->isRunning(), qPrintable(w->broadcastPanel->status->text()));
        QCOMPARE(w->node->journal, w->journal);
        QVERIFY(w->broadcastPanel->listening);
        QCOMPARE(w->broadcastPanel->status->text(),
                 QStringLiteral("Listening on 127.0.0.1:6454, advertising 2 universe(s)."));
        QCOMPARE(w->currentStatusText(), QStringLiteral("Art-Net node active on 127.0.0.1."));
        QVERIFY(w->repaintTimer->isActive());
        QVERIFY(w->statsTimer->isActive());
        QCOMPARE(w->node->advertisedUniverses(), (QList<quint16>{0, 1}));

        // Given without an extension; the recording is expected to end up in capture.hvx.
        w->broadcastPanel->setRecordFileName(QStringLiteral("capture"));
        w->onRecordStart();
        QVERIFY(w->recordingWriter.isOpen());
        QVERIFY(w->broadcastPanel->recording);
        QCOMPARE(w->broadcastPanel->recordStatus->text(), QStringLiteral("Recording to capture.hvx"));
        const QString path = QDir(dir.path()).filePath(QStringLiteral("capture.hvx"));
        QCOMPARE(w->currentStatusText(), QStringLiteral("Recording to %1").arg(path));
        QCOMPARE(w->recordingWriter.requestedUniversesPerFrame, 2); // the patch's devices

        send(0, rgbPair(200));
        send(1, rgbPair(100));
        send(9, rgbPair(50)); // outside the patch: recorded, colours nothing
        // Arrival is awaited before the picture: the node counts all three packets, including the
        // one for universe 9, while colours change only when the repaint timer fires.
        QTRY_COMPARE(w->node->stats().dmxPackets, qint64(3));
        QTRY_COMPARE(canvasRed(*w, 0), 200);
        QCOMPARE(canvasRed(*w, 1), 200);
        QCOMPARE(canvasRed(*w, 2), 100);
        QCOMPARE(w->recordingWriter.records, qint64(3));
        // Universe 9 joined the inspector's list behind the patch's own.
        QTRY_COMPARE(inspectorUniverses(*w), (QStringList{"0", "1", "9"}));
        // The refill selected the first universe; its next packet reaches the grid.
        send(0, rgbPair(77));
        QTRY_COMPARE(w->inspector->grid->data, rgbPair(77));
        QTRY_COMPARE(w->recordingWriter.records, qint64(4));

        // Stopping while recording: the saved summary first, then the node.
        w->onBroadcastStop();
        QVERIFY(!w->recordingWriter.isOpen());
        QVERIFY(!w->broadcastPanel->recording);
        // The four records are universes 0, 1, 9 and 0 again. At 26 bytes each they come to 104
        // bytes, hence 0 KB.
        QCOMPARE(w->broadcastPanel->recordStatus->text(), QStringLiteral("Saved 2 frame(s), 4 record(s), 0 KB to capture.hvx"));
        QCOMPARE(w->currentStatusText(), QStringLiteral("Recording stopped: %1").arg(path));
        QCOMPARE(w->broadcastPanel->status->text(), QStringLiteral("Not listening."));
        QVERIFY(!w->node->isRunning());
        QCOMPARE(w->node->journal, w->journal); // an ordinary stop keeps it
        QVERIFY(!w->repaintTimer->isActive());
        QVERIFY(!w->statsTimer->isActive());
        QVERIFY(w->broadcastPanel->pollLine->isHidden());

        // Reads the file back from disk, so the check does not rest on the writer's own counter.
        HPatch::HvxReader reader;
        const RecordingReadResult result = reader.load(path, nullptr, true);
        QVERIFY2(result.ok, qPrintable(result.error.toString()));
        QCOMPARE(reader.records.size(), qsizetype(4));
        // Four records but three universes, because universe 0 was sent twice and is listed once.
        QCOMPARE(reader.universes, (QList<quint16>{0, 1, 9}));

        // A second start reuses the node and its journal.
        ArtNetNode* first = w->node;
        w->onBroadcastStart();
        QCOMPARE(w->node, first);
        QVERIFY(w->node->isRunning());
        QCOMPARE(w->node->journal, w->journal);
    }

    // With no patch there is nothing to advertise and the inspector starts empty, so its list
    // comes from the received packets alone.
    void withoutPatchTheFirstUniverseFillsTheInspector()
    {
        auto w = window(false);
        w->onBroadcastStart();
        QVERIFY(w->node && w->node->isRunning());
        QCOMPARE(w->broadcastPanel->status->text(),
                 QStringLiteral("Listening on 127.0.0.1:6454, advertising 0 universe(s)."));
        QCOMPARE(w->inspector->universeCombo->count(), 0);
        // Sent in descending order on purpose: the list must come out as 3, 5, sorted by number
        // and not by arrival.
        send(5, rgbPair(1));
        send(3, rgbPair(1));
        QTRY_COMPARE(inspectorUniverses(*w), (QStringList{"3", "5"}));
        QTRY_VERIFY(!w->liveDirty); // the repaint timer took the packets
    }

    void aTakenAddressGivesTheErrorLine()
    {
        QUdpSocket blocker;
        // DontShareAddress makes the bind exclusive, so the node's own bind to the same address
        // and port has to fail.
        QVERIFY(blocker.bind(QHostAddress::LocalHost, nodePort, QAbstractSocket::DontShareAddress));
        auto w = window(true);
        const QString before = w->currentStatusText();
        // Read after window() has filled in the panel, so that only the failed start lies between
        // the two readings.
        const QByteArray storeBefore = storeBytes();

        w->onBroadcastStart();

        QVERIFY(w->node);
        QVERIFY(!w->node->isRunning());
        QVERIFY(!w->node->lastError.isEmpty());
        QCOMPARE(w->broadcastPanel->status->text(),
                 QStringLiteral("Could not listen on 127.0.0.1:6454 - %1").arg(w->node->lastError));
        QCOMPARE(msgOf(w->broadcastPanel->status), QStringLiteral("error"));
        QVERIFY(!w->broadcastPanel->listening);
        QVERIFY(!w->repaintTimer->isActive());
        QVERIFY(!w->statsTimer->isActive());
        QCOMPARE(w->currentStatusText(), before);
        QCOMPARE(storeBytes(), storeBefore); // a failed start writes no setting

        // Once the address is free the same node starts, and the start is stored.
        ArtNetNode* node = w->node;
        blocker.close();
        // The node is not running, so the toggle starts it. It must be the same object as before:
        // a failed start does not use the node up.
        w->toggleListening();
        QCOMPARE(w->node, node);
        QVERIFY(w->node->isRunning());
        const QByteArray storeListening = storeBytes();
        QVERIFY(storeListening != storeBefore);
        w->onBroadcastStop();
        QCOMPARE(storeBytes(), storeListening); // stopping writes nothing
    }

    // Each row breaks one condition and keeps the others valid, so the message shows which check
    // refused. A name of blanks counts as no name, and a missing folder is reported rather than
    // created.
    void recordingIsRefusedUntilItCanWrite_data()
    {
        QTest::addColumn<bool>("listen");
        QTest::addColumn<QString>("folder"); // relative to the test folder; "-" none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");   // %1: the full path

        QTest::newRow("not listening") << false << "" << "x" << "Start listening first - there is nothing to record yet.";
        QTest::newRow("no name") << true << "" << "  " << "Pick a folder and a file name first.";
        QTest::newRow("no folder") << true << "-" << "x" << "Pick a folder and a file name first.";
        QTest::newRow("missing folder") << true << "missing/deeper" << "x" << "Could not write %1 - ";
    }

    void recordingIsRefusedUntilItCanWrite()
    {
        QFETCH(bool, listen);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, text);

        auto w = window(true);
        if (listen)
            w->onBroadcastStart();
        const QString full = QDir(dir.path()).filePath(folder);
        // An empty folder column resolves to the test folder itself, so "-" is needed as a
        // separate mark for an empty folder field.
        w->broadcastPanel->recordFolderEdit->setText(folder == QLatin1String("-") ? QString() : full);
        w->broadcastPanel->recordNameEdit->setText(name);

        w->onRecordStart();

        QVERIFY(!w->recordingWriter.isOpen());
        QVERIFY(!w->broadcastPanel->recording);
        QVERIFY(!w->broadcastPanel->recordButton->isChecked());
        // Only the missing-folder row contains %1. Its text stops after the dash because the
        // system's error message follows, which is why the check below compares just the start.
        const QString expected =
            text.contains(QLatin1String("%1")) ? text.arg(QDir(full).filePath(name + ".hvx")) : text;
        QVERIFY2(w->broadcastPanel->recordStatus->text().startsWith(expected),
                 qPrintable(w->broadcastPanel->recordStatus->text()));
        QCOMPARE(msgOf(w->broadcastPanel->recordStatus), QStringLiteral("error"));
        // A refused recording must not leave an empty file behind.
        QVERIFY(!QFileInfo::exists(QDir(full).filePath(name + ".hvx")));
    }

    void recordingAppendsToAnExistingFile()
    {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("Existing.HVX"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One record in the recording's layout: 18 header bytes, 1100 data bytes and 2 closing
            // zeros. That makes 1120 bytes, shown as 1 KB in the status text.
            f.write(artDmx(0, QByteArray(1100, '\1')) + QByteArray(2, '\0'));
        }
        const qint64 before = QFileInfo(path).size();
        auto w = window(false);
        w->onBroadcastStart();
        w->broadcastPanel->setRecordFileName(QStringLiteral("Existing.HVX"));
        w->onRecordStart();

        QCOMPARE(w->recordingWriter.path, path); // the extension in capitals stays
        QCOMPARE(w->recordingWriter.requestedUniversesPerFrame, 0);
        QCOMPARE(w->broadcastPanel->recordStatus->text(),
                 QStringLiteral("Appending to Existing.HVX (1 KB already in the file)."));
        QCOMPARE(msgOf(w->broadcastPanel->recordStatus), QStringLiteral("warning"));
        send(0, rgbPair(9));
        QTRY_COMPARE(w->recordingWriter.records, qint64(1));
        w->onRecordStop();
        // Growth proves the old content was kept: a truncated file holding just the new 26-byte
        // record would be smaller than the original 1120 bytes.
        QVERIFY(QFileInfo(path).size() > before);
    }

    // A write that fails mid-recording (here a full device) ends the
    // recording visibly instead of leaving the panel recording into nothing.
    void aFailedWriteEndsTheRecording()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        const QString link = QDir(dir.path()).filePath(QStringLiteral("full.hvx"));
        // QFile::link fails when the link name already exists. Removing it deletes the link, not
        // the device it points to.
        QFile::remove(link);
        // Opening /dev/full succeeds and writing to it fails with "no space left", so the
        // recording starts normally and breaks only on a later write.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), link));
        auto w = window(false);
        w->onBroadcastStart();
        w->broadcastPanel->setRecordFileName(QStringLiteral("full"));
        w->onRecordStart();
        QVERIFY(w->broadcastPanel->recording);

        send(0, rgbPair(1));
        QTRY_VERIFY(!w->broadcastPanel->recording);
        QVERIFY(!w->recordingWriter.isOpen());
        QVERIFY2(w->broadcastPanel->recordStatus->text().startsWith(QStringLiteral("Could not write %1 - ").arg(link)),
                 qPrintable(w->broadcastPanel->recordStatus->text()));
        QCOMPARE(msgOf(w->broadcastPanel->recordStatus), QStringLiteral("error"));
        QVERIFY(!w->recordingWriter.lastError.isEmpty());
        QTRY_VERIFY(!w->liveDirty); // the packet still reached the picture
    }

    // A recording still being written when the window goes is whole on disk.
    void closingTheWindowCompletesTheRecording()
    {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("closing.hvx"));
        auto w = window(true);
        w->onBroadcastStart();
        w->broadcastPanel->setRecordFileName(QStringLiteral("closing"));
        w->toggleRecording(true);
        QVERIFY(w->recordingWriter.isOpen());
        // Ten rounds over two universes give the 20 records expected below.
        for (int i = 0; i < 10; ++i) {
            send(0, rgbPair(i + 1));
            send(1, rgbPair(i + 1));
        }
        // All packets must be recorded before the window closes, since datagrams still waiting in
        // the node's socket would be lost with it.
        QTRY_COMPARE(w->recordingWriter.records, qint64(20));
        w->close();
        // The window is destroyed before the file is read, so whatever its destructor still has to
        // write is included.
        w.reset();

        HPatch::HvxReader reader;
        const RecordingReadResult result = reader.load(path, nullptr, true);
        QVERIFY2(result.ok, qPrintable(result.error.toString()));
        QCOMPARE(reader.records.size(), qsizetype(20));
        // Each record is an 18-byte header, 6 data bytes and 2 closing bytes. 20 times 26 is 520
        // bytes, so a cut-off last record would show here.
        QCOMPARE(QFileInfo(path).size(), qint64(20 * (18 + 6 + 2)));
    }

    void menuRequestsSwitchToLiveFirst()
    {
        auto w = window(false);
        // window() selects live input, so the test goes back to recorded first; otherwise the
        // switch made by the menu request would not be visible.
        w->recordedRadio->setChecked(true);
        QCOMPARE(w->sourceStack->currentIndex(), 0);

        // The request switches the source even though it is then refused, so the user sees the
        // live panel that carries the error line.
        w->toggleRecording(true);
        QVERIFY(w->liveRadio->isChecked());
        QCOMPARE(w->sourceStack->currentIndex(), 1);
        QCOMPARE(w->broadcastPanel->recordStatus->text(),
                 QStringLiteral("Start listening first - there is nothing to record yet."));

        w->announceNow();
        QCOMPARE(w->currentStatusText(), QStringLiteral("Start listening first - there is no node to announce."));
        w->refreshInterfaces();
        QCOMPARE(w->currentStatusText(), QStringLiteral("Network interfaces refreshed."));

        w->toggleListening();
        QVERIFY(w->node && w->node->isRunning());
        w->announceNow();
        QCOMPARE(w->currentStatusText(), QStringLiteral("ArtPollReply broadcast."));
        w->refreshInterfaces();
        QCOMPARE(w->currentStatusText(),
                 QStringLiteral("Stop listening first - the address cannot change while the node is running."));

        // Identity edits reach the idle node too.
        w->toggleListening();
        QVERIFY(!w->node->isRunning());
        w->broadcastPanel->setShortName(QStringLiteral("Renamed"));
        w->onIdentityChanged();
        QCOMPARE(w->node->identity().shortName, QStringLiteral("Renamed"));

        // Back to recorded playback stops listening.
        w->toggleListening();
        QVERIFY(w->node->isRunning());
        // Changing the source alone must stop the node; no separate stop call is made here.
        w->recordedRadio->setChecked(true);
        QVERIFY(!w->node->isRunning());
        QVERIFY(!w->broadcastPanel->listening);
    }
};

QTEST_MAIN(TestLiveRoad)
#include "tst_live_road_netns.moc"
