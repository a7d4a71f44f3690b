// Side panels on the largest patches and at the live packet rate: filling the
// group filter and the summary for 1,000,000 LEDs in 1,000 groups over 6,000
// universes, and the DMX inspector fed 24,000 packets a second (600
// universes at 40 fps, one of them inspected).
#include "panels/dmx_inspector.h"
#include "panels/group_filter_panel.h"
#include "panels/patch_summary_panel.h"
#include "patch/patch_model.h"
#include "patch/patch_runtime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int Groups = 1000;
constexpr int PortsPerGroup = 6;
constexpr int Leds = 1000000;

struct BigPatch
{
    Patch patch;
    PatchRuntime runtime;
};

// 6,000 universes of 166 or 167 RGB LEDs each (1,000,000 in all), one pixel
// in eight with a white channel, spread over four Z layers.
const BigPatch& bigPatch()
{
    static const BigPatch big = [] {
        BigPatch b;
        const int ports = Groups * PortsPerGroup;
        int made = 0;
        for (int g = 0; g < Groups; ++g) {
            PatchGroup group;
            group.name = QStringLiteral("Group %1").arg(g);
            for (int h = 0; h < PortsPerGroup; ++h) {
                const int index = g * PortsPerGroup + h;
                const int count = Leds / ports + (index < Leds % ports ? 1 : 0);
                Holvport port;
                port.name = QStringLiteral("U%1").arg(index);
                port.net = quint8(index >> 8);
                port.subNet = quint8((index >> 4) & 0x0F);
                port.universe = quint16(index & 0x0F);
                PatchFixture fixture;
                fixture.leds.resize(size_t(count));
                for (int i = 0; i < count; ++i) {
                    PatchLed& led = fixture.leds[size_t(i)];
                    led.address = quint16(i * 3);
                    led.channelRoles[0] = RoleRed;
                    led.channelRoles[1] = RoleGreen;
                    led.channelRoles[2] = RoleBlue;
                    RuntimePixel px;
                    px.group = g;
                    px.holvport = h;
                    px.posZ = quint16(made % 4);
                    std::copy(std::begin(led.channelRoles), std::end(led.channelRoles), std::begin(px.channelRoles));
                    if (made % 8 == 0)
                        px.channelRoles[3] = RoleWhite;
                    b.runtime.pixels.append(px);
                    ++made;
                }
                port.fixtures.push_back(std::move(fixture));
                group.holvports.push_back(std::move(port));
            }
            b.patch.groups.push_back(std::move(group));
        }
        b.runtime.minZ = 0;
        b.runtime.maxZ = 3;
        return b;
    }();
    return big;
}

// Includes the layout and paint that the fill sets off, as the user would
// wait for them.
void BM_GroupFilterSetPatch(benchmark::State& state)
{
    const BigPatch& big = bigPatch();
    GroupFilterPanel panel;
    panel.resize(320, 700);
    panel.show();
    QApplication::processEvents();
    for (auto _ : state) {
        panel.setPatch(big.patch, big.runtime);
        QApplication::processEvents();
    }
    state.counters["rows"] = double(panel.tree->topLevelItemCount());
}
BENCHMARK(BM_GroupFilterSetPatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Until the summary first shows: the figures, the page head and the first
// rows of the universe list.
void BM_PatchSummarySetPatch(benchmark::State& state)
{
    const BigPatch& big = bigPatch();
    PatchSummaryPanel panel;
    panel.resize(320, 700);
    panel.show();
    QApplication::processEvents();
    for (auto _ : state) {
        panel.setPatch(big.patch, big.runtime, {});
        QApplication::processEvents();
    }
    state.counters["universes"] = double(panel.summary.universes.size());
}
BENCHMARK(BM_PatchSummarySetPatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Until every universe row is in the report, and the longest time the event
// loop was held by one step of the fill.
void BM_PatchSummaryFullReport(benchmark::State& state)
{
    const BigPatch& big = bigPatch();
    PatchSummaryPanel panel;
    panel.resize(320, 700);
    panel.show();
    QApplication::processEvents();
    qint64 longestStep = 0;
    for (auto _ : state) {
        QElapsedTimer step;
        step.start();
        panel.setPatch(big.patch, big.runtime, {});
        QApplication::processEvents();
        longestStep = std::max(longestStep, step.nsecsElapsed());
        while (!panel.reportComplete()) {
            step.restart();
            QApplication::processEvents();
            longestStep = std::max(longestStep, step.nsecsElapsed());
        }
    }
    state.counters["longest_step_ms"] = double(longestStep) / 1e6;
}
BENCHMARK(BM_PatchSummaryFullReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Only the figures, without the widgets: how much of the fill is counting.
void BM_PatchSummarize(benchmark::State& state)
{
    const BigPatch& big = bigPatch();
    for (auto _ : state)
        benchmark::DoNotOptimize(PatchSummaryPanel::summarize(big.patch, big.runtime, {}));
}
BENCHMARK(BM_PatchSummarize)->Unit(benchmark::kMillisecond);

// Cost of one feed call: the inspected universe (copy and throttle check) and
// any other universe (rejected at once).
void BM_DmxFeed(benchmark::State& state)
{
    const bool inspected = state.range(0) != 0;
    DmxInspector inspector;
    QList<quint16> universes;
    for (int u = 0; u < 600; ++u)
        universes.append(quint16(u));
    inspector.setUniverses(universes);
    const QByteArray data(512, char(0x80));
    const quint16 target = inspected ? 0 : 1;
    for (auto _ : state)
        inspector.feed(target, data);
}
BENCHMARK(BM_DmxFeed)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);

// One second at the live rate on a shown inspector, events handled between
// packets as the main window's loop would: how many repaints the throttle
// lets through.
void BM_DmxFeedLiveRate(benchmark::State& state)
{
    constexpr int universes = 600;
    constexpr int callsPerSecond = 24000;
    DmxInspector inspector;
    inspector.resize(400, 400);
    inspector.show();
    QList<quint16> list;
    for (int u = 0; u < universes; ++u)
        list.append(quint16(u));
    inspector.setUniverses(list);
    QApplication::processEvents();
    QByteArray data(512, '\0');
    qint64 repaints = 0;
    qint64 seconds = 0;
    for (auto _ : state) {
        const qint64 before = inspector.feedRepaints();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < callsPerSecond; ++i) {
            const qint64 due = qint64(i) * 1000000000LL / callsPerSecond;
            while (clock.nsecsElapsed() < due) {
            }
            data[0] = char(i / universes);
            inspector.feed(quint16(i % universes), data);
            if (i % 24 == 0) // about every millisecond
                QApplication::processEvents();
        }
        repaints += inspector.feedRepaints() - before;
        ++seconds;
    }
    state.counters["repaints_per_s"] = double(repaints) / double(seconds);
}
BENCHMARK(BM_DmxFeedLiveRate)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
