// Playback clock pacing over 10 s per rate: tick-to-tick jitter (median and
// 99th percentile of |interval - period|), long-run rate error (ticks
// delivered plus dropped against the set rate times the elapsed time) and the
// clock thread's CPU use. The receiver acknowledges every tick through the
// event loop, as the main window does.
#include "sources/playback_clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <vector>

namespace {

constexpr qint64 kRunMs = 10000;

qint64 threadCpuNs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void BM_ClockPacing(benchmark::State& state)
{
    const double fps = double(state.range(0));
    const qint64 period = qint64(1e9 / fps);
    for (auto _ : state) {
        PlaybackClock clock;
        QElapsedTimer wall;
        std::vector<qint64> stamps;
        stamps.reserve(size_t(fps * (kRunMs / 1000 + 2)));
        std::atomic<qint64> cpuFirst {-1};
        std::atomic<qint64> cpuLast {-1};
        // Time stamps are taken on the clock thread at emission: that is the
        // pacing itself, without the event loop's delivery delay.
        QObject::connect(&clock, &PlaybackClock::tick, &clock, [&](qlonglong) {
            stamps.push_back(wall.nsecsElapsed());
            const qint64 cpu = threadCpuNs();
            qint64 expected = -1;
            cpuFirst.compare_exchange_strong(expected, cpu);
            cpuLast.store(cpu);
        }, Qt::DirectConnection);
        QObject receiver;
        QObject::connect(&clock, &PlaybackClock::tick, &receiver, [&clock] { clock.acknowledgeTick(); },
                         Qt::QueuedConnection);

        wall.start();
        clock.startPlayback(fps, qint64(1) << 40, 0, true);
        QTimer::singleShot(kRunMs, [&clock] { clock.stop(); });
        while (clock.running.load() != 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        clock.wait(2000);

        if (stamps.size() < 3) {
            state.SkipWithError("too few ticks");
            return;
        }
        std::vector<double> jitterUs;
        jitterUs.reserve(stamps.size());
        for (size_t i = 1; i < stamps.size(); ++i)
            jitterUs.push_back(std::fabs(double(stamps[i] - stamps[i - 1] - period)) / 1000.0);
        std::sort(jitterUs.begin(), jitterUs.end());
        const double median = jitterUs[jitterUs.size() / 2];
        const double p99 = jitterUs[std::min(jitterUs.size() - 1, size_t(double(jitterUs.size()) * 0.99))];

        // Every tick counts once, delivered or dropped; the last stamp marks
        // the elapsed time at which that many ticks were due.
        const double dropped = clock.droppedTicks.load();
        const double ticks = double(stamps.size()) + dropped;
        const double dueTicks = double(stamps.back()) / double(period);
        const double elapsedNs = double(stamps.back() - stamps.front());

        state.counters["jitter_median_us"] = median;
        state.counters["jitter_p99_us"] = p99;
        state.counters["rate_error_pct"] = (ticks - dueTicks) / dueTicks * 100.0;
        state.counters["delivered"] = double(stamps.size());
        state.counters["dropped"] = dropped;
        state.counters["clock_cpu_pct"] = elapsedNs > 0 ? double(cpuLast - cpuFirst) / elapsedNs * 100.0 : 0.0;
        state.counters["measured_fps"] = clock.measuredFps();
    }
}

} // namespace

BENCHMARK(BM_ClockPacing)->Arg(40)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
