// Datagrams per second that the Art-Net node handles without loss: full
// 512-channel ArtDmx on loopback from a sender thread, with the packet
// journal off and on, against a bare QUdpSocket reader of the same stream.
//
// The node broadcasts, so this program runs itself inside a network
// namespace with only loopback up; where none can be made it says so and
// skips.
#include "netlog/packet_journal.h"
#include "platform/udp_socket_tuning.h"
#include "sources/artnet_node.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <atomic>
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

namespace {

constexpr qint64 kDatagramsPerPass = 100000;
// Datagrams in flight at most: the sender waits for the reader to catch up,
// so the figure is the reader's rate with nothing lost to a full buffer.
constexpr qint64 kWindow = 512;
constexpr quint16 kNodePort = 6454;
constexpr quint16 kBarePort = 6455;

double bareRate[3] = {}; // of the bare reader in this run by sender count, for the ratios

QByteArray fullArtDmx()
{
    QByteArray b("Art-Net", 8);
    b.append(char(0x00)).append(char(0x50)).append(char(0)).append(char(14));
    b.append(char(0)).append(char(0)).append(char(1)).append(char(0));
    b.append(char(2)).append(char(0)); // Length 512
    b.append(QByteArray(512, char(0x80)));
    return b;
}

struct PassResult
{
    qint64 sent = 0;
    qint64 received = 0;
    double seconds = 0.0;
};

#ifdef Q_OS_LINUX
// Sends `count` datagrams to 127.0.0.1:port while the senders together are
// fewer than kWindow ahead of `received`.
void sendStream(quint16 port, qint64 count, const std::atomic<qint64>& received, std::atomic<qint64>& sent,
                const std::atomic<bool>& abort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray packet = fullArtDmx();
    for (qint64 i = 0; i < count && !abort.load(std::memory_order_relaxed); ++i) {
        while (sent.load(std::memory_order_acquire) - received.load(std::memory_order_acquire) >= kWindow
               && !abort.load(std::memory_order_relaxed))
            std::this_thread::yield();
        packet[12] = char(1 + i % 255); // sequenced, so the node's sequence check runs too
        ::sendto(fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
        sent.fetch_add(1, std::memory_order_release);
    }
    ::close(fd);
}
#endif

// Runs one pass on the GUI thread's event loop until every datagram arrived
// or the stream stalls for a second (a loss).
PassResult runPass(quint16 port, std::atomic<qint64>& received, int senders)
{
    PassResult r;
#ifdef Q_OS_LINUX
    std::atomic<qint64> sent{0};
    std::atomic<bool> abort{false};
    received.store(0);
    QElapsedTimer timer;
    timer.start();
    // On loopback the sender pays for the delivery as well, so one sender
    // thread can be slower than the reader; two show what the reader holds.
    std::vector<std::thread> threads;
    for (int t = 0; t < senders; ++t)
        threads.emplace_back(sendStream, port, kDatagramsPerPass / senders, std::cref(received), std::ref(sent),
                             std::cref(abort));
    QTimer wake; // lets the loop look at the clock while nothing arrives
    wake.start(50);
    qint64 lastSeen = -1;
    QElapsedTimer stalled;
    stalled.start();
    while (received.load() < kDatagramsPerPass) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 now = received.load();
        if (now != lastSeen) {
            lastSeen = now;
            stalled.restart();
        } else if (stalled.elapsed() > 1000) {
            break;
        }
    }
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    abort.store(true);
    for (std::thread& t : threads)
        t.join();
    r.sent = sent.load();
    r.received = received.load();
#else
    Q_UNUSED(port);
    Q_UNUSED(received);
    Q_UNUSED(senders);
#endif
    return r;
}

void report(benchmark::State& state, qint64 sent, qint64 received, double seconds, int senders)
{
    const double rate = seconds > 0 ? double(received) / seconds : 0.0;
    state.counters["datagrams_per_s"] = rate;
    state.counters["lost"] = double(sent - received);
    if (bareRate[senders] > 0)
        state.counters["vs_bare"] = rate / bareRate[senders];
    state.SetItemsProcessed(received);
}

void BM_BareUdpReader(benchmark::State& state)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, kBarePort)) {
        state.SkipWithError("bind failed");
        return;
    }
    // The same buffer the node asks for, so that only the reading differs.
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(ArtNetNode::ReceiveBufferBytes));
    Platform::forceReceiveBufferSize(socket.socketDescriptor(), ArtNetNode::ReceiveBufferBytes);
    std::atomic<qint64> received{0};
    QByteArray buffer(65536, '\0');
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        while (socket.hasPendingDatagrams()) {
            QHostAddress sender;
            quint16 senderPort = 0;
            if (socket.readDatagram(buffer.data(), buffer.size(), &sender, &senderPort) < 0)
                break;
            received.fetch_add(1, std::memory_order_release);
        }
    });
    qint64 sent = 0, got = 0;
    double seconds = 0;
    for (auto _ : state) {
        const PassResult r = runPass(kBarePort, received, int(state.range(0)));
        sent += r.sent;
        got += r.received;
        seconds += r.seconds;
    }
    bareRate[state.range(0)] = seconds > 0 ? double(got) / seconds : 0.0;
    report(state, sent, got, seconds, int(state.range(0)));
    state.counters["rcvbuf"] = socket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
}

// Args: journal (0 off, 1 on with thinning, 2 on with every packet kept), sender threads.
void BM_NodeReceive(benchmark::State& state)
{
    PacketLog::PacketJournal journal;
    ArtNetNode node;
    if (state.range(0) > 0) {
        journal.setLogEveryPacket(state.range(0) == 2);
        if (!journal.start()) {
            state.SkipWithError("journal did not start");
            return;
        }
        node.journal = &journal;
    }
    if (!node.start(QHostAddress::AnyIPv4, kNodePort)) {
        state.SkipWithError(qPrintable(node.lastError));
        return;
    }
    std::atomic<qint64> received{0};
    QObject::connect(&node, &ArtNetNode::dmxReceived, [&](ushort, const QByteArray& data, const QHostAddress&) {
        benchmark::DoNotOptimize(data.constData());
        received.fetch_add(1, std::memory_order_release);
    });
    qint64 sent = 0, got = 0;
    double seconds = 0;
    for (auto _ : state) {
        const PassResult r = runPass(kNodePort, received, int(state.range(1)));
        sent += r.sent;
        got += r.received;
        seconds += r.seconds;
    }
    report(state, sent, got, seconds, int(state.range(1)));
    state.counters["journal_dropped"] = double(journal.dropped());
    state.counters["rcvbuf"] = node.receiveBufferSize();
    node.journal = nullptr;
    node.stop();
    journal.stop();
}

BENCHMARK(BM_BareUdpReader)->ArgName("senders")->Arg(1)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NodeReceive)
    ->ArgNames({"journal", "senders"})
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!BenchSupport::enterPrivateNetwork(argc, argv, "bench_artnet_node",
                                           "the node would broadcast beyond this machine."))
        return 0;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
