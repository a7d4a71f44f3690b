// The live road under a full show's load: 600 universes at 40 fps (24,000
// ArtDmx datagrams per second) on loopback into the main window's node, with
// a 102,000-pixel patch on the 2D and 3D monitors and the 20 ms repaint
// timer running. Reports the GUI thread's busy (CPU) time per second of wall
// time, the datagrams the node did not get, the longest time the socket
// went unread, the 2D paints per second, and what one push, one 2D paint and
// one packet cost.
//
// The node broadcasts, so this program runs itself inside a network
// namespace with only loopback up; where none can be made it says so and
// skips.
#include "app/mainwindow.h"
#include "bench_support.h"

#include "monitor/led_monitor_view.h"

#include "panels/broadcast_panel.h"
#include "sources/artnet_node.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// 10 groups of 60 devices, one 170-LED bar per device, universe u at
// Port-Address u.
QByteArray bigPatch()
{
    return BenchSupport::barPatchJson("Bench", 1, 10, kUniverses, kLedsPerUniverse);
}

// Counts the paint events of the 2D monitor's viewport.
class PaintCounter : public QObject
{
public:
    qint64 count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

#ifdef Q_OS_LINUX
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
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

    double busyMs = 0, wallMs = 0;
    qint64 sentTotal = 0, lost = 0;
    double longestGapMs = 0;
    qint64 paintsTotal = 0;
    for (auto _ : state) {
        const qint64 receivedBefore = w.node->stats().dmxPackets;
        std::atomic<qint64> sent{0};
        paints.count = 0;
        QElapsedTimer wall;
        wall.start();
        sincePacket.invalidate();
        const double cpu0 = threadCpuMs();
        std::thread sender(sendShow, kSeconds, std::ref(sent));
        // The event loop for the show and a short tail to drain it; it
        // sleeps whenever nothing is pending, so idle time is not counted.
        QEventLoop loop;
        QTimer::singleShot(int(kSeconds * 1000) + 100, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu1 = threadCpuMs();
        const double elapsed = double(wall.nsecsElapsed()) / 1e6;
        sender.join();
        busyMs += cpu1 - cpu0;
        wallMs += elapsed;
        sentTotal += sent.load();
        lost += sent.load() - (w.node->stats().dmxPackets - receivedBefore);
        longestGapMs = std::max(longestGapMs, double(longestGapNs) / 1e6);
        longestGapNs = 0;
        paintsTotal += paints.count;
    }
    state.counters["gui_busy_ms_per_s"] = wallMs > 0 ? busyMs / (wallMs / 1000.0) : 0.0;
    state.counters["datagrams_per_s"] = wallMs > 0 ? double(sentTotal) / (wallMs / 1000.0) : 0.0;
    state.counters["lost"] = double(lost);
    state.counters["paints2d_per_s"] = wallMs > 0 ? double(paintsTotal) / (wallMs / 1000.0) : 0.0;
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["pixels"] = double(w.runtime.pixels.size());

    // Where the time goes: one push of the picture to both monitors (the
    // paint it asks for follows later), one paint of the 2D monitor, and one
    // packet handed to the colour stage.
    {
        QElapsedTimer t;
        const int pushesTimed = 20;
        t.start();
        for (int i = 0; i < pushesTimed; ++i) {
            w.liveDirty = true;
            w.onRepaintTimer();
        }
        state.counters["push_ms"] = double(t.nsecsElapsed()) / 1e6 / pushesTimed;
        t.restart();
        for (int i = 0; i < pushesTimed; ++i)
            w.monitor2D->viewport()->repaint();
        state.counters["paint2d_ms"] = double(t.nsecsElapsed()) / 1e6 / pushesTimed;
        const QByteArray data(510, char(0x40));
        const int packets = 24000;
        t.restart();
        for (int i = 0; i < packets; ++i)
            w.onDmxReceived(ushort(i % kUniverses), data, QHostAddress());
        state.counters["packet_us"] = double(t.nsecsElapsed()) / 1e3 / packets;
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
