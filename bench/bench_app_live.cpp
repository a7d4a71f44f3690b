// The live road under a full show's load: 600 universes at 40 fps (24,000
// ArtDmx datagrams per second) on loopback into the main window's node, with
// a 102,000-pixel patch on the 2D monitor (the 3D tab hidden, as it is by
// default) and the 20 ms repaint timer running. Reports the GUI thread's busy
// (CPU) time per second of wall time and the datagrams the node never got
// (of them, those dropped at a full receive buffer), beside the same two figures of the baseline measured first in the same
// run: a bare QUdpSocket on the GUI thread that only reads the same show. It
// also reports the 2D paints per second and the CPU time they took, the busy
// time left once they are taken out, the socket notifications per second,
// the longest time the socket went unread, and what one push and one packet
// cost.
//
// The node broadcasts, so this program runs itself inside a network
// namespace with only loopback up; where none can be made it says so and
// skips.
#include "app/mainwindow.h"
#include "bench_support.h"

#include "monitor/led_monitor_view.h"

#include "panels/broadcast_panel.h"
#include "platform/udp_socket_tuning.h"
#include "sources/artnet_node.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QFile>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

constexpr int kUniverses = 600;
constexpr int kLedsPerUniverse = 170; // 510 channels of RGB
constexpr int kFps = 40;
constexpr double kSeconds = 3.0;
constexpr quint16 kPort = 6454;

QString patchPath;
// The bare reader's figures of this run, for the ratios.
double baselineBusyMsPerS = 0.0;
double baselineLost = -1.0;

// 10 groups of 60 devices, one 170-LED bar per device, universe u at
// Port-Address u.
QByteArray bigPatch()
{
    return BenchSupport::barPatchJson("Bench", 1, 10, kUniverses, kLedsPerUniverse);
}

#ifdef Q_OS_LINUX
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Counts the paint events of the 2D monitor's viewport and the GUI thread's
// CPU time spent in them: the filter delivers each paint event itself, in
// the paint context the repaint manager set up for it.
class PaintCounter : public QObject
{
public:
    qint64 count = 0;
    double cpuMs = 0.0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || nested)
            return QObject::eventFilter(watched, event);
        ++count;
        nested = true;
        const double start = threadCpuMs();
        QCoreApplication::sendEvent(watched, event);
        cpuMs += threadCpuMs() - start;
        nested = false;
        return true;
    }

private:
    bool nested = false;
};

// Datagrams this network namespace dropped because a socket's receive
// buffer was full (RcvbufErrors of /proc/net/snmp), -1 when unknown.
qint64 udpReceiveBufferDrops()
{
    QFile f(QStringLiteral("/proc/net/snmp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QList<QByteArray> names;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("Udp: "))
            continue;
        const QList<QByteArray> fields = line.mid(5).split(' ');
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        const qsizetype at = names.indexOf("RcvbufErrors");
        return at >= 0 && at < fields.size() ? fields.at(at).toLongLong() : -1;
    }
    return -1;
}

// Sends the show for `seconds`: every millisecond the datagrams due by then,
// so that the 600 universes of a frame are spread over its 25 ms as a
// controller's output is.
void sendShow(double seconds, std::atomic<qint64>& sent)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray packet("Art-Net", 8);
    packet.append(char(0x00)).append(char(0x50)).append(char(0)).append(char(14));
    packet.append(char(0)).append(char(0)).append(char(0)).append(char(0));
    packet.append(char(510 >> 8)).append(char(510 & 0xFF));
    packet.append(QByteArray(510, '\0'));
    const qint64 total = qint64(seconds * kFps * kUniverses);
    const double perMs = double(kFps * kUniverses) / 1000.0;
    const auto start = std::chrono::steady_clock::now();
    qint64 i = 0;
    for (int ms = 1; i < total; ++ms) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
        const qint64 due = std::min<qint64>(total, qint64(ms * perMs));
        for (; i < due; ++i) {
            const int universe = int(i % kUniverses);
            const int frame = int(i / kUniverses);
            packet[12] = char(1 + frame % 255);
            packet[14] = char(universe & 0xFF);
            packet[15] = char(universe >> 8);
            packet[18 + (frame % 510)] = char(frame * 7);
            ::sendto(fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
            sent.fetch_add(1, std::memory_order_relaxed);
        }
    }
    ::close(fd);
}

// Runs the event loop for one show and a short tail to drain it. The loop
// sleeps whenever nothing is pending, so idle time is not counted.
struct ShowRun
{
    double busyMs = 0.0;
    double wallMs = 0.0;
    qint64 sent = 0;
    qint64 bufferDrops = 0; // of them, dropped at a full receive buffer
};

// `pending` tells whether the reader's socket still holds datagrams: once
// the sender has finished (a loaded machine can make it late), the event
// loop runs on, untimed, until the socket is empty, so that only datagrams
// that never arrive count as lost.
ShowRun runShow(const std::function<bool()>& pending)
{
    ShowRun run;
    std::atomic<qint64> sent{0};
    const qint64 drops0 = udpReceiveBufferDrops();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuMs();
    std::thread sender(sendShow, kSeconds, std::ref(sent));
    QEventLoop loop;
    QTimer::singleShot(int(kSeconds * 1000) + 100, &loop, &QEventLoop::quit);
    loop.exec();
    run.busyMs = threadCpuMs() - cpu0;
    run.wallMs = double(wall.nsecsElapsed()) / 1e6;
    sender.join();
    for (int i = 0; i < 100 && pending(); ++i) {
        QEventLoop drain;
        QTimer::singleShot(10, &drain, &QEventLoop::quit);
        drain.exec();
    }
    run.sent = sent.load();
    run.bufferDrops = udpReceiveBufferDrops() - drops0;
    return run;
}

// Baseline: the least any reader of this show costs the GUI thread, a bare
// QUdpSocket with the node's receive buffer that reads every datagram and
// does nothing with it.
void BM_BareReader600Universes(benchmark::State& state)
{
    QUdpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    if (!socket.bind(QHostAddress::LocalHost, kPort, QAbstractSocket::ShareAddress)) {
        state.SkipWithError("could not bind the bare reader");
        return;
    }
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(ArtNetNode::ReceiveBufferBytes));
    Platform::forceReceiveBufferSize(socket.socketDescriptor(), ArtNetNode::ReceiveBufferBytes);
    qint64 received = 0;
    QByteArray buffer(65536, '\0');
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        QHostAddress sender;
        quint16 port = 0;
        while (socket.hasPendingDatagrams()) {
            if (socket.readDatagram(buffer.data(), buffer.size(), &sender, &port) < 0)
                break;
            ++received;
        }
    });
    double busyMs = 0, wallMs = 0;
    qint64 lost = 0;
    for (auto _ : state) {
        const qint64 before = received;
        const ShowRun run = runShow([&] { return socket.hasPendingDatagrams(); });
        busyMs += run.busyMs;
        wallMs += run.wallMs;
        lost += run.sent - (received - before);
    }
    baselineBusyMsPerS = wallMs > 0 ? busyMs / (wallMs / 1000.0) : 0.0;
    baselineLost = double(lost);
    state.counters["gui_busy_ms_per_s"] = baselineBusyMsPerS;
    state.counters["lost"] = baselineLost;
}

BENCHMARK(BM_BareReader600Universes)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_LiveRoad600Universes(benchmark::State& state)
{
#ifdef Q_OS_LINUX
    MainWindow w;
    w.resize(1420, 880);
    w.show();
    w.onUploadRequested(patchPath);
    if (!w.patchLoaded || w.runtime.pixelsByPortAddress.size() != kUniverses) {
        state.SkipWithError("the patch did not load");
        return;
    }
    w.liveRadio->setChecked(true);
    w.broadcastPanel->setListenAddress(QStringLiteral("127.0.0.1"));
    w.broadcastPanel->portSpin->setValue(kPort);
    w.onBroadcastStart();
    if (!w.node || !w.node->isRunning()) {
        state.SkipWithError("the node did not start");
        return;
    }
    // Let the window finish what the patch load left to the event loop
    // (layouts of the side panels), so that only the live road is measured.
    {
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    PaintCounter paints;
    w.monitor2D->viewport()->installEventFilter(&paints);
    // The longest time the GUI thread left the socket unread during the show.
    QElapsedTimer sincePacket;
    qint64 longestGapNs = 0;
    QObject::connect(w.node, &ArtNetNode::dmxReceived, [&] {
        if (sincePacket.isValid())
            longestGapNs = std::max(longestGapNs, sincePacket.nsecsElapsed());
        sincePacket.start();
    });

    // Socket notifications that reached the node.
    qint64 notifications = 0;
    QObject::connect(w.node->socket, &QUdpSocket::readyRead, [&] { ++notifications; });

    double busyMs = 0, wallMs = 0;
    qint64 sentTotal = 0, lost = 0;
    double longestGapMs = 0;
    qint64 paintsTotal = 0;
    double paintMsTotal = 0.0;
    qint64 notificationsTotal = 0;
    qint64 bufferDrops = 0;
    for (auto _ : state) {
        const qint64 receivedBefore = w.node->stats().dmxPackets;
        paints.count = 0;
        paints.cpuMs = 0.0;
        notifications = 0;
        sincePacket.invalidate();
        const ShowRun run = runShow([&] { return w.node->socket->hasPendingDatagrams(); });
        busyMs += run.busyMs;
        wallMs += run.wallMs;
        sentTotal += run.sent;
        lost += run.sent - (w.node->stats().dmxPackets - receivedBefore);
        bufferDrops += run.bufferDrops;
        longestGapMs = std::max(longestGapMs, double(longestGapNs) / 1e6);
        longestGapNs = 0;
        paintsTotal += paints.count;
        paintMsTotal += paints.cpuMs;
        notificationsTotal += notifications;
    }
    const double seconds = wallMs / 1000.0;
    const double busyPerS = seconds > 0 ? busyMs / seconds : 0.0;
    state.counters["gui_busy_ms_per_s"] = busyPerS;
    state.counters["lost"] = double(lost);
    state.counters["lost_at_full_buffer"] = double(bufferDrops);
    state.counters["baseline_busy_ms_per_s"] = baselineBusyMsPerS;
    state.counters["baseline_lost"] = baselineLost;
    state.counters["busy_x_baseline"] = baselineBusyMsPerS > 0 ? busyPerS / baselineBusyMsPerS : 0.0;
    state.counters["datagrams_per_s"] = seconds > 0 ? double(sentTotal) / seconds : 0.0;
    state.counters["notifications_per_s"] = seconds > 0 ? double(notificationsTotal) / seconds : 0.0;
    state.counters["paints2d_per_s"] = seconds > 0 ? double(paintsTotal) / seconds : 0.0;
    state.counters["paint2d_ms"] = paintsTotal > 0 ? paintMsTotal / double(paintsTotal) : 0.0;
    state.counters["paint2d_ms_per_s"] = seconds > 0 ? paintMsTotal / seconds : 0.0;
    state.counters["busy_without_paint2d_ms_per_s"] = seconds > 0 ? (busyMs - paintMsTotal) / seconds : 0.0;
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["pixels"] = double(w.runtime.pixels.size());
    state.counters["rcvbuf"] = w.node->receiveBufferSize();

    // Where the rest goes: one push of a tick's packets to both monitors
    // (the paint it asks for follows later, and is counted above) and one
    // packet as the node hands it over.
    {
        QElapsedTimer t;
        const int pushesTimed = 20;
        // A tick of the show brings about 480 of the 600 universes.
        const int perTick = kFps * kUniverses / 50;
        qint64 pushNs = 0;
        QByteArray data(510, char(0x40));
        for (int i = 0; i < pushesTimed; ++i) {
            data[i] = char(i * 11);
            for (int u = 0; u < perTick; ++u)
                w.onDmxReceived(ushort((i * perTick + u) % kUniverses), data, QHostAddress());
            t.start();
            w.onRepaintTimer();
            pushNs += t.nsecsElapsed();
        }
        state.counters["push_ms"] = double(pushNs) / 1e6 / pushesTimed;
        const int packets = 24000;
        t.restart();
        for (int i = 0; i < packets; ++i)
            w.onDmxReceived(ushort(i % kUniverses), data, QHostAddress());
        state.counters["packet_us"] = double(t.nsecsElapsed()) / 1e3 / packets;
        w.onRepaintTimer();
    }
    w.onBroadcastStop();
#else
    state.SkipWithError("Linux only");
#endif
}

BENCHMARK(BM_LiveRoad600Universes)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!BenchSupport::enterPrivateNetwork(argc, argv, "bench_app_live",
                                           "the node would broadcast beyond this machine."))
        return 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    BenchSupport::useOwnHome(home.path());
    QApplication app(argc, argv);
    patchPath = QDir(home.path()).filePath(QStringLiteral("bench.hpatch"));
    if (!BenchSupport::writeFile(patchPath, bigPatch()))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
