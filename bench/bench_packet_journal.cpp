// Packet journal throughput: the cost of one push, and the rate that one or
// two producers can sustain without a single drop while the drain keeps up.
#include "netlog/packet_journal.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>

#include <atomic>
#include <thread>

using namespace PacketLog;

namespace {

QByteArray fullArtDmx()
{
    QByteArray b("Art-Net", 8);
    b.append(char(0x00)).append(char(0x50)).append(char(0)).append(char(14));
    b.append(char(1)).append(char(0)).append(char(7)).append(char(0));
    b.append(char(2)).append(char(0)); // 512 channels
    b.append(QByteArray(512, char(0x80)));
    return b;
}

struct Delivered
{
    std::atomic<qint64> records{0};
};

void countDeliveries(PacketJournal& journal, Delivered& d)
{
    QObject::connect(&journal, &PacketJournal::recordsReady, &journal,
                     [&d](const QList<PacketRecord>& batch) { d.records.fetch_add(batch.size()); },
                     Qt::DirectConnection);
}

bool waitForDrain(const Delivered& d, qint64 expected, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (d.records.load() < expected && t.elapsed() < timeoutMs)
        QThread::msleep(1);
    return d.records.load() >= expected;
}

// Pushes `count` records through `push` at `rate` per second, pacing in
// steps of 256 records by busy-waiting on a monotonic clock.
template <typename Push>
void pushPaced(qint64 count, double rate, Push push)
{
    QElapsedTimer t;
    t.start();
    for (qint64 i = 0; i < count; ++i) {
        if ((i & 255) == 0) {
            const qint64 dueNs = qint64(double(i) / rate * 1e9);
            while (t.nsecsElapsed() < dueNs) {
            }
        }
        push(i);
    }
}

// Raw cost of one own-socket record (build, classify, copy, push), with the
// drain running; drops are expected here since nothing paces the producer.
void BM_JournalPushCost(benchmark::State& state)
{
    PacketJournal journal;
    journal.setLogEveryPacket(true);
    journal.start();
    const QByteArray dmx = fullArtDmx();
    const QHostAddress peer(QStringLiteral("10.0.0.2"));
    for (auto _ : state)
        journal.logReceived(peer, 6454, dmx.constData(), int(dmx.size()));
    state.SetItemsProcessed(state.iterations());
    journal.stop();
}
BENCHMARK(BM_JournalPushCost);

// One producer at a fixed rate for one second; every record must arrive.
void BM_JournalSustainedOneProducer(benchmark::State& state)
{
    const double rate = double(state.range(0));
    for (auto _ : state) {
        PacketJournal journal;
        journal.setLogEveryPacket(true);
        Delivered d;
        countDeliveries(journal, d);
        journal.start();
        const QByteArray dmx = fullArtDmx();
        const QHostAddress peer(QStringLiteral("10.0.0.2"));
        const qint64 count = qint64(rate);
        QElapsedTimer t;
        t.start();
        pushPaced(count, rate, [&](qint64) { journal.logReceived(peer, 6454, dmx.constData(), int(dmx.size())); });
        const bool drained = waitForDrain(d, count - qint64(journal.dropped()), 10000);
        state.counters["pushed_per_s"] = double(count) / (double(t.nsecsElapsed()) / 1e9);
        state.counters["dropped"] = double(journal.dropped());
        state.counters["delivered"] = double(d.records.load());
        state.counters["drained"] = drained ? 1 : 0;
        journal.stop();
    }
}
BENCHMARK(BM_JournalSustainedOneProducer)->Arg(2000000)->Arg(3000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The node on one thread and an adapter capture on another, each at half the rate.
void BM_JournalSustainedNodeAndCapture(benchmark::State& state)
{
    const double rate = double(state.range(0));
    for (auto _ : state) {
        PacketJournal journal;
        journal.setLogEveryPacket(true);
        Delivered d;
        countDeliveries(journal, d);
        journal.start();
        const QByteArray dmx = fullArtDmx();
        const QHostAddress peer(QStringLiteral("10.0.0.2"));
        const qint64 each = qint64(rate / 2);
        PacketRecord captured;
        captured.fromCapture = 1;
        captured.opcode = OpArtDmx;
        captured.length = 572;
        captured.capturedLength = 256;
        QElapsedTimer t;
        t.start();
        std::thread capture([&] { pushPaced(each, rate / 2, [&](qint64) { journal.pushCaptured(captured); }); });
        pushPaced(each, rate / 2, [&](qint64) { journal.logReceived(peer, 6454, dmx.constData(), int(dmx.size())); });
        capture.join();
        const bool drained = waitForDrain(d, 2 * each - qint64(journal.dropped()), 10000);
        state.counters["pushed_per_s"] = double(2 * each) / (double(t.nsecsElapsed()) / 1e9);
        state.counters["dropped"] = double(journal.dropped());
        state.counters["delivered"] = double(d.records.load());
        state.counters["drained"] = drained ? 1 : 0;
        journal.stop();
    }
}
BENCHMARK(BM_JournalSustainedNodeAndCapture)->Arg(2000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
