// Network log window: GUI-thread time per second while 40,000 records per
// second arrive with every packet logged (target: under 100 ms per second). The records travel the real road:
// a producer thread pushes into the journal, its drain thread batches them,
// the window queues them, flushes them into the model every 33 ms, follows
// the last row and, when shown, repaints its (offscreen) table. Twelve
// seconds reach the model's history bound, so its trims are part of the cost.
#include "netlog/packet_journal.h"
#include "netlog/packet_log_model.h"
#include "netlog/packet_log_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

using namespace PacketLog;

namespace {

constexpr int RecordsPerSecond = 40000;

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

PacketRecord dmxRecord(quint64 n)
{
    PacketRecord r;
    r.timeMs = qint64(1700000000000LL + qint64(n / 40));
    r.direction = quint8(n % 2 == 0 ? DirectionIn : DirectionOut);
    r.opcode = OpArtDmx;
    r.universe = quint16(n % 64);
    r.length = 530;
    r.capturedLength = 256;
    r.srcIp = (10u << 24) | quint32(n % 200);
    r.dstIp = (10u << 24) | 1u;
    r.srcPort = 6454;
    r.dstPort = 6454;
    std::memcpy(r.data, "Art-Net\0\0\x50\0\x0e", 12);
    r.data[14] = uchar(r.universe);
    return r;
}

// Pushes RecordsPerSecond records per second in 1 ms steps until told to stop.
class Producer
{
public:
    explicit Producer(PacketJournal* journal)
        : worker([this, journal] {
              using Clock = std::chrono::steady_clock;
              const auto start = Clock::now();
              quint64 sent = 0;
              while (!stop.load(std::memory_order_relaxed)) {
                  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                  const auto due = quint64(elapsed * RecordsPerSecond);
                  for (; sent < due; ++sent)
                      journal->pushCaptured(dmxRecord(sent));
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              pushed.store(sent);
          })
    {
    }
    ~Producer()
    {
        stop.store(true);
        worker.join();
    }
    std::atomic<bool> stop{false};
    std::atomic<quint64> pushed{0};

private:
    std::thread worker;
};

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_WindowLiveSecondGuiTime(benchmark::State& state)
{
    PacketJournal journal;
    PacketLogWindow window(&journal);
    window.resize(1180, 760);
    // Hidden: the window's own work (flush, model append, follow scroll).
    // Shown: the repaint of the followed table on top.
    const bool shown = state.range(0) != 0;
    if (shown)
        window.show();
    window.findChild<QCheckBox*>(QStringLiteral("logEveryPacketCheck"))->setChecked(true);
    // The journal is started directly: the window's Start would also begin
    // capturing on a real adapter where that is possible.
    QString error;
    if (!journal.start(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    journal.setLogEveryPacket(true);

    double guiMs = 0;
    qint64 received = 0;
    {
        Producer producer(&journal);
        runEventLoopFor(500); // warm-up: the first rows, fonts and caches
        for (auto _ : state) {
            const qint64 before = window.logModel()->firstRowNumber() + window.logModel()->recordCount();
            const double cpu0 = threadCpuMs();
            QElapsedTimer wall;
            wall.start();
            runEventLoopFor(1000);
            const double cpu = threadCpuMs() - cpu0;
            guiMs += cpu * 1000.0 / double(wall.elapsed());
            received += window.logModel()->firstRowNumber() + window.logModel()->recordCount() - before;
        }
    }
    journal.stop();
    const double n = double(state.iterations());
    state.counters["gui_ms_per_s"] = guiMs / n;
    state.counters["rows_per_s"] = double(received) / n;
    state.counters["dropped"] = double(journal.dropped());
    journal.setSaved(true);
}
BENCHMARK(BM_WindowLiveSecondGuiTime)
    ->ArgName("shown")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
