// Frames per second that the adapter capture takes from loopback into the
// packet journal, with every packet logged, before the journal drops: a
// bounded sender keeps at most a window of datagrams ahead of what has come
// out of the journal. The window is half the journal's ring, so the ring
// cannot overflow; frames the capture thread fails to take in time are lost
// in the kernel's capture buffer and show as "lost".
//
// Capturing needs root and loopback traffic of our own only, so this program
// runs itself inside a network namespace with only loopback up; where none
// can be made, or the capture library is missing, it says so and skips.
#include "netlog/packet_journal.h"
#include "netlog/pcap_capture.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace PacketLog;

namespace {

constexpr qint64 kFramesPerPass = 300000;
constexpr quint16 kPort = 6454;
constexpr quint32 kLoopback = 0x7F000001;

QByteArray artPoll()
{
    QByteArray b("Art-Net", 8);
    b.append(char(0x00)).append(char(0x20)).append(char(0)).append(char(14));
    b.append(char(0)).append(char(0));
    return b;
}

QByteArray fullArtDmx()
{
    QByteArray b("Art-Net", 8);
    b.append(char(0x00)).append(char(0x50)).append(char(0)).append(char(14));
    b.append(char(1)).append(char(0)).append(char(7)).append(char(0));
    b.append(char(2)).append(char(0)); // 512 channels
    b.append(QByteArray(512, char(0x80)));
    return b;
}

struct Counts
{
    std::atomic<qint64> captured{0};
    std::atomic<qint64> sent{0};
    std::atomic<bool> abort{false};
};

#ifdef Q_OS_LINUX
// Sends `count` datagrams from 127.0.0.1 to the benchmark port, never more
// than `window` ahead of the captured count.
void sendBounded(const QByteArray& packet, qint64 count, qint64 window, Counts& c)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (qint64 i = 0; i < count && !c.abort.load(std::memory_order_relaxed); ++i) {
        while (c.sent.load(std::memory_order_relaxed) - c.captured.load(std::memory_order_acquire) >= window
               && !c.abort.load(std::memory_order_relaxed))
            std::this_thread::yield();
        ::sendto(fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
        c.sent.fetch_add(1, std::memory_order_release);
    }
    ::close(fd);
}

// A socket on the port that is never read: without it every datagram would
// draw an ICMP port-unreachable reply, which the capture would see as well.
int bindSink()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kPort);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

// Args: payload (0 ArtPoll of 14 bytes, 1 ArtDmx of 530 bytes), window in datagrams.
void BM_CaptureLoopback(benchmark::State& state)
{
#ifdef Q_OS_LINUX
    if (!PcapCapture::isAvailable()) {
        state.SkipWithError(qPrintable(PcapCapture::unavailableReason()));
        return;
    }
    PcapAdapter lo;
    if (!PcapCapture::findAdapter(kLoopback, &lo)) {
        state.SkipWithError("no capture device with 127.0.0.1");
        return;
    }
    const int sink = bindSink();
    if (sink < 0) {
        state.SkipWithError("port 6454 is taken");
        return;
    }
    const QByteArray packet = state.range(0) == 0 ? artPoll() : fullArtDmx();
    const qint64 window = state.range(1);

    PacketJournal journal;
    journal.setLogEveryPacket(true);
    Counts counts;
    QObject::connect(&journal, &PacketJournal::recordsReady, &journal,
                     [&counts](const QList<PacketRecord>& batch) {
                         qint64 n = 0;
                         for (const PacketRecord& r : batch)
                             n += r.fromCapture == 1 && r.protocol == 17 && r.dstPort == kPort;
                         counts.captured.fetch_add(n, std::memory_order_release);
                     },
                     Qt::DirectConnection);
    if (!journal.start()) {
        ::close(sink);
        state.SkipWithError("journal did not start");
        return;
    }
    PcapCapture capture(&journal);
    QString error;
    if (!capture.start(lo, &error)) {
        journal.stop();
        ::close(sink);
        state.SkipWithError(qPrintable(error));
        return;
    }

    qint64 totalCaptured = 0, lost = 0;
    double seconds = 0;
    for (auto _ : state) {
        counts.sent.store(0);
        counts.captured.store(0);
        counts.abort.store(false);
        QElapsedTimer timer;
        timer.start();
        std::thread sender(sendBounded, std::cref(packet), kFramesPerPass, window, std::ref(counts));
        // The kernel hands frames over in blocks; the last, partly filled one
        // waits for the read time-out, so the clock stops before that tail.
        const qint64 target = kFramesPerPass - window;
        qint64 last = -1;
        QElapsedTimer stalled;
        stalled.start();
        qint64 elapsedNs = 0;
        while (true) {
            const qint64 now = counts.captured.load(std::memory_order_acquire);
            if (now >= target) {
                elapsedNs = timer.nsecsElapsed();
                break;
            }
            if (now != last) {
                last = now;
                stalled.restart();
            } else if (stalled.elapsed() > 1000) { // frames were lost
                elapsedNs = timer.nsecsElapsed() - 1000000000LL;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const qint64 capturedInTime = counts.captured.load();
        counts.abort.store(true);
        sender.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // the tail arrives after its time-out
        lost += counts.sent.load() - counts.captured.load();
        totalCaptured += capturedInTime;
        seconds += double(elapsedNs) / 1e9;
        state.SetIterationTime(double(elapsedNs) / 1e9);
    }
    capture.stop();
    journal.stop();
    ::close(sink);

    state.counters["frames_per_s"] = seconds > 0 ? double(totalCaptured) / seconds : 0.0;
    state.counters["lost"] = double(lost);
    state.counters["journal_dropped"] = double(journal.dropped());
    state.SetItemsProcessed(totalCaptured);
#else
    state.SkipWithError("capture on loopback is measured on Linux");
#endif
}

BENCHMARK(BM_CaptureLoopback)
    ->ArgNames({"dmx", "window"})
    ->Args({0, 16384})
    ->Args({1, 16384})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    if (!BenchSupport::enterPrivateNetwork(argc, argv, "bench_pcap_capture",
                                           "capture must see only this program's loopback traffic."))
        return 0;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
