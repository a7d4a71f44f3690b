// Live operation: the Art-Net node on and off, the incoming stream written to
// a recording, and the live picture. A packet only updates the colour stage
// and marks the picture dirty; the 20 ms timer pushes it, so a burst of any
// size costs at most one repaint per tick.

#include "app/mainwindow.h"

#include "monitor/led_3d_view.h"
#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "panels/broadcast_panel.h"
#include "panels/dmx_inspector.h"
#include "sources/artnet_node.h"

#include <QDir>
#include <QFileInfo>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

namespace {

// Both -1 here and the -1 that onBroadcastStop() passes for the poll time mean that no time has
// been measured. A 0 would read as a packet that arrived this very moment.
NodeStats emptyStats()
{
    NodeStats stats;
    stats.msSinceLastDmx = -1;
    return stats;
}

} // namespace

// Sorted so that callers get ascending Port-Addresses whatever order the container hands its keys
// out in. Without a patch the list is empty, which onBroadcastStart() treats as a case of its own.
QList<quint16> MainWindow::patchUniverses() const
{
    QList<quint16> list = runtime.pixelsByPortAddress.keys();
    std::sort(list.begin(), list.end());
    return list;
}

void MainWindow::showListeningStatus(const QHostAddress& address, quint16 port, int universeCount)
{
    const QString host = address.toString();
    // The callback holds its own copies of host, port and count, so its text does not depend on
    // this function's locals when it is built.
    broadcastPanel->setStatus(
        [host, port, universeCount] {
            return MainWindow::tr("Listening on %1:%2, advertising %3 universe(s).")
                .arg(host)
                .arg(port)
                .arg(universeCount);
        },
        QorStyle::MsgInfo);
}

// Creates the node on first use, gives it identity and universes, then opens it. Everything that
// clears the old picture comes after a successful start, so a refused start leaves the colours,
// the inspector and the saved settings as they were.
void MainWindow::onBroadcastStart()
{
    // The node is kept for later starts. The connections belong inside this block: made on every
    // start, they would deliver each packet once per start so far.
    if (!node) {
        node = new ArtNetNode(this);
        node->journal = journal;
        connect(node, &ArtNetNode::dmxReceived, this, &MainWindow::onDmxReceived);
        connect(node, &ArtNetNode::universesChanged, this, &MainWindow::onNodeUniversesChanged);
    }
    node->setIdentity(broadcastPanel->identity());
    const QList<quint16> universes = patchUniverses();
    node->setUniverses(universes);

    const QHostAddress address = broadcastPanel->listenAddress();
    const quint16 port = quint16(broadcastPanel->port());
    // On failure the error text is copied now, because lastError belongs to the node and can
    // change with a later attempt. The panel is set back to not listening before returning.
    if (!node->start(address, port)) {
        const QString host = address.toString();
        const QString error = node->lastError;
        broadcastPanel->setStatus(
            [host, port, error] {
                return MainWindow::tr("Could not listen on %1:%2 - %3").arg(host).arg(port).arg(error);
            },
            QorStyle::MsgError);
        broadcastPanel->setListening(false);
        return;
    }

    broadcastPanel->setListening(true);
    showListeningStatus(address, port, int(universes.size()));
    // An empty list would wipe the inspector's choice. Without a patch its list is filled later,
    // from the universes the node has seen.
    if (!universes.isEmpty())
        inspector->setUniverses(universes);
    // A new session starts from black. The colour stage is reset and held packets are dropped
    // together, as a packet left over from before would otherwise be applied to the fresh stage on
    // the first tick. Both monitors are then cleared by hand, since the timer pushes nothing until
    // liveDirty is set again.
    colorModel.reset();
    dropLiveUniverses();
    monitor2D->canvas()->clearColors();
    set3DPicture(colorModel.colors(), colorModel.levels());
    liveDirty = false;
    inspectorRefillPending = false;
    repaintTimer->start();
    statsTimer->start();
    const QString host = address.toString();
    showStatus([host] { return MainWindow::tr("Art-Net node active on %1.").arg(host); }, 0);
    saveSettings();
}

// The order matters: the recording is closed first, then the packets still held go into the colour
// stage, and only then do the timers and the node stop. With the repaint timer stopped, nothing
// else would apply what is still pending.
void MainWindow::onBroadcastStop()
{
    onRecordStop();
    // The colour stage holds every packet that arrived, as the hover line
    // and a later white-mix report expect; the monitors keep the last push.
    applyLiveUniverses();
    repaintTimer->stop();
    statsTimer->stop();
    if (node)
        node->stop(); // the journal stays attached for the next start
    broadcastPanel->setListening(false);
    broadcastPanel->setStatus([] { return MainWindow::tr("Not listening."); }, QorStyle::MsgInfo);
    broadcastPanel->setStats(emptyStats(), -1, false);
}

void MainWindow::toggleListening()
{
    // The switch to live mode comes before the running state is read, because handlers of the
    // radio button run inside setChecked() and the decision below should rest on the state they
    // leave.
    if (!liveRadio->isChecked())
        liveRadio->setChecked(true);
    if (node && node->isRunning())
        onBroadcastStop();
    else
        onBroadcastStart();
}

void MainWindow::toggleRecording(bool on)
{
    if (!liveRadio->isChecked())
        liveRadio->setChecked(true);
    if (on)
        onRecordStart();
    else
        onRecordStop();
}

void MainWindow::onRecordStart()
{
    // Each refusal in this method also calls setRecording(false), so that the panel's record
    // control returns to its idle state along with the message.
    if (!node || !node->isRunning()) {
        broadcastPanel->setRecordStatus(
            [] { return MainWindow::tr("Start listening first - there is nothing to record yet."); },
            QorStyle::MsgError);
        broadcastPanel->setRecording(false);
        return;
    }
    const QString folder = broadcastPanel->recordFolder();
    const QString name = broadcastPanel->recordFileName();
    if (folder.isEmpty() || name.isEmpty()) {
        broadcastPanel->setRecordStatus([] { return MainWindow::tr("Pick a folder and a file name first."); },
                                        QorStyle::MsgError);
        broadcastPanel->setRecording(false);
        return;
    }

    // The extension is compared without regard to case: "show" becomes "show.hvx", while
    // "show.HVX" stays as typed.
    QString path = QDir(folder).filePath(name);
    if (!path.endsWith(QLatin1String(".hvx"), Qt::CaseInsensitive))
        path += QLatin1String(".hvx");
    // Without a patch the writer finds the frame breaks itself.
    const int recordsPerFrame = patchLoaded ? int(runtime.deviceKeys.size()) : 0;

    if (!recordingWriter.open(path, broadcastPanel->recordFps(), recordsPerFrame)) {
        const QString error = recordingWriter.lastError;
        broadcastPanel->setRecordStatus(
            [path, error] { return MainWindow::tr("Could not write %1 - %2").arg(path, error); },
            QorStyle::MsgError);
        broadcastPanel->setRecording(false);
        return;
    }

    broadcastPanel->setRecording(true);
    const QString fileName = QFileInfo(path).fileName();
    // A size above zero means the file already had content and the recording is added to it, hence
    // the warning colour. The division rounds down: 5000 bytes are shown as 4 KB, and anything
    // under 1024 bytes as 0 KB.
    const qint64 sizeAtOpen = recordingWriter.sizeAtOpen;
    if (sizeAtOpen > 0) {
        broadcastPanel->setRecordStatus(
            [fileName, sizeAtOpen] {
                return MainWindow::tr("Appending to %1 (%2 KB already in the file).")
                    .arg(fileName)
                    .arg(sizeAtOpen / 1024);
            },
            QorStyle::MsgWarning);
    } else {
        broadcastPanel->setRecordStatus([fileName] { return MainWindow::tr("Recording to %1").arg(fileName); },
                                        QorStyle::MsgInfo);
    }
    showStatus([path] { return MainWindow::tr("Recording to %1").arg(path); }, 0);
    saveSettings();
}

// Does nothing when no file is open, so onBroadcastStop() can call it without asking, and a stop
// that follows a failed write does not replace the error message with a "Saved" one.
void MainWindow::onRecordStop()
{
    if (!recordingWriter.isOpen())
        return;
    const QString path = recordingWriter.path;
    recordingWriter.close();
    // The counters are read after close(), so the message shows their final values.
    const qint64 frames = recordingWriter.frames;
    const qint64 records = recordingWriter.records;
    const qint64 kb = recordingWriter.bytesWritten / 1024;
    const QString fileName = QFileInfo(path).fileName();
    broadcastPanel->setRecording(false);
    broadcastPanel->setRecordStatus(
        [frames, records, kb, fileName] {
            return MainWindow::tr("Saved %1 frame(s), %2 record(s), %3 KB to %4")
                .arg(frames)
                .arg(records)
                .arg(kb)
                .arg(fileName);
        },
        QorStyle::MsgInfo);
    addRecentFile(QStringLiteral("recent/recordings"), path);
    showStatus([path] { return MainWindow::tr("Recording stopped: %1").arg(path); }, 0);
}

// Each packet goes to the recording at once, but to the picture only through the held slots. The
// file therefore gets packets that the screen never shows one by one.
void MainWindow::onDmxReceived(ushort portAddress, QByteArray data, QHostAddress sender)
{
    Q_UNUSED(sender);
    if (recordingWriter.isOpen()) {
        // Set before every record, because the kind and the name of the source can differ from one
        // packet to the next.
        recordingWriter.setFormat(node ? node->lastKind : RecordKind::ArtDmx,
                                  node ? node->sourceDeviceName : QString());
        // A failed write that leaves the writer open is not reported and recording goes on. Once
        // the writer has closed itself, the isOpen() test above skips this block for later
        // packets, so the message is set once per failure.
        if (!recordingWriter.writeRecord(portAddress, data) && !recordingWriter.isOpen()) {
            // The writer closed the file on a failed write (disk full, file
            // gone): say so instead of showing a recording that no longer runs.
            const QString path = recordingWriter.path;
            const QString error = recordingWriter.lastError;
            broadcastPanel->setRecording(false);
            broadcastPanel->setRecordStatus(
                [path, error] { return MainWindow::tr("Could not write %1 - %2").arg(path, error); },
                QorStyle::MsgError);
        }
    }

    holdLiveUniverse(portAddress, data);
    liveDirty = true;
}

// Keeps the latest packet of each universe until the next push. The slots are indexed directly by
// Port-Address, and livePending lists the ones in use, so a push need not walk the whole vector,
// which can grow to 65536 entries.
void MainWindow::holdLiveUniverse(quint16 portAddress, const QByteArray& data)
{
    if (portAddress >= liveUniverses.size())
        liveUniverses.resize(size_t(portAddress) + 1);
    LiveUniverse& slot = liveUniverses[portAddress];
    if (!slot.pending) {
        slot.pending = true;
        livePending.push_back(portAddress);
    } else if (slot.bytes.size() > data.size() || colorModel.whitePixels() > 0) {
        // A shorter packet leaves the levels beyond its end as the earlier
        // one set them, and every packet's whites count towards the peak.
        liveSuperseded.emplace_back(portAddress, slot.bytes);
        // A stalled push must not let them pile up without bound.
        constexpr size_t kMaxSuperseded = 4096;
        // At the limit the earlier packets are applied right here, in order of arrival. The slots
        // stay pending, and since their bytes are newer than anything in the list, applying them
        // later still gives the right result.
        if (liveSuperseded.size() >= kMaxSuperseded) {
            for (const auto& earlier : liveSuperseded)
                applyHeldBytes(earlier.first, earlier.second);
            liveSuperseded.clear();
        }
    }
    slot.bytes = data;
}

// A universe outside the patch feeds no pixel and is passed over here. It can still be shown in
// the inspector, because applyLiveUniverses() stores its raw bytes separately.
void MainWindow::applyHeldBytes(quint16 portAddress, const QByteArray& data)
{
    const auto it = runtime.pixelsByPortAddress.constFind(portAddress);
    if (it != runtime.pixelsByPortAddress.constEnd())
        colorModel.applyUniverse(*it, reinterpret_cast<const uchar*>(data.constData()), int(data.size()));
}

void MainWindow::applyLiveUniverses()
{
    // Earlier packets of a universe all came before its latest one, and no
    // pixel is fed by two Port-Addresses, so this order gives what applying
    // every packet on arrival gave.
    for (const auto& earlier : liveSuperseded)
        applyHeldBytes(earlier.first, earlier.second);
    liveSuperseded.clear();
    for (const quint16 portAddress : livePending) {
        LiveUniverse& slot = liveUniverses[portAddress];
        slot.pending = false;
        applyHeldBytes(portAddress, slot.bytes);
        // Only the universe open in the inspector has its raw bytes stored. A negative
        // inspectorUniverse means none is selected.
        if (inspectorUniverse >= 0 && inspectorUniverse == int(portAddress))
            colorModel.storeUniverse(portAddress, reinterpret_cast<const uchar*>(slot.bytes.constData()),
                                     int(slot.bytes.size()));
        // Lets go of the packet's data while keeping the slot itself for the next packet.
        slot.bytes = QByteArray();
    }
    livePending.clear();
}

// Discards held packets without applying them. The pending flags must be cleared along with the
// list: a slot left pending would never be added to livePending again, and its universe would stay
// frozen.
void MainWindow::dropLiveUniverses()
{
    for (const quint16 portAddress : livePending) {
        liveUniverses[portAddress].pending = false;
        liveUniverses[portAddress].bytes = QByteArray();
    }
    livePending.clear();
    liveSuperseded.clear();
}

void MainWindow::onRepaintTimer()
{
    // Handled before the liveDirty test, so a changed universe list reaches the inspector even on
    // a tick without new colour data.
    if (inspectorRefillPending)
        refillInspectorFromWire();
    if (!liveDirty)
        return;
    // The inspector is fed last, because applyLiveUniverses() is what stores the bytes that
    // universeData() returns here.
    liveDirty = false;
    applyLiveUniverses();
    monitor2D->canvas()->setColors(colorModel.colors());
    set3DPicture(colorModel.colors(), colorModel.levels());
    if (inspectorUniverse >= 0) {
        const quint16 universe = quint16(inspectorUniverse);
        inspector->feed(universe, colorModel.universeData(universe));
    }
}

void MainWindow::onBroadcastRefresh()
{
    if (node)
        broadcastPanel->setStats(node->stats(), node->msSinceLastPoll(), node->isRunning());
}

// Only raises a flag, so many changes between two ticks cost a single refill of the inspector.
void MainWindow::onNodeUniversesChanged()
{
    inspectorRefillPending = true;
}

void MainWindow::refillInspectorFromWire()
{
    inspectorRefillPending = false;
    QList<quint16> list = patchUniverses();
    if (node)
        list.append(node->seenUniverses());
    // std::unique removes only neighbouring duplicates, so the sort has to come first. Patch
    // universes 0, 1, 2 and seen universes 1, 7 become 0, 1, 1, 2, 7 and then 0, 1, 2, 7.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    inspector->setUniverses(list);
}

void MainWindow::onIdentityChanged()
{
    // An idle node takes it too; it re-announces only while running.
    if (node)
        node->setIdentity(broadcastPanel->identity());
}

void MainWindow::announceNow()
{
    if (node && node->isRunning()) {
        node->announce();
        showStatus([] { return MainWindow::tr("ArtPollReply broadcast."); }, 3000);
    } else {
        showStatus([] { return MainWindow::tr("Start listening first - there is no node to announce."); }, 5000);
    }
}

// Refused while the node runs, so the list of addresses does not change under the one in use.
void MainWindow::refreshInterfaces()
{
    if (node && node->isRunning()) {
        showStatus(
            [] { return MainWindow::tr("Stop listening first - the address cannot change while the node is running."); },
            5000);
        return;
    }
    broadcastPanel->refreshListenAddresses();
    showStatus([] { return MainWindow::tr("Network interfaces refreshed."); }, 3000);
}
