// Building the runtime index once per patch load, on generated patches of
// 10,000, 100,000 and 1,000,000 LEDs.
#include "patch/patch_runtime.h"

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Holvports of 170 RGB LEDs in one 17 x 10 grid fixture each, 32 holvports
// to a group, fixtures side by side on the scene; every tenth fixture is
// rotated so that both outline roads are taken.
Patch makePatch(int leds, bool sharedUniverse = false)
{
    Patch p;
    int made = 0;
    int holvport = 0;
    while (made < leds) {
        if (holvport % 32 == 0)
            p.groups.emplace_back();
        Holvport h;
        if (!sharedUniverse) {
            h.universe = quint16(holvport & 0x0F);
            h.subNet = quint8((holvport >> 4) & 0x0F);
            h.net = quint8((holvport >> 8) & 0x7F);
        }
        h.targetIP = {10, 0, qint32((holvport >> 8) & 0xFF), qint32(holvport & 0xFF)};
        PatchFixture f;
        f.hasLayout = true;
        f.countX = 17;
        f.countY = 10;
        f.rect = QRectF((holvport % 64) * 200.0, (holvport / 64) * 120.0, 170, 100);
        if (holvport % 10 == 0)
            f.rotationAngle = 30.0;
        const int n = std::min(170, leds - made);
        f.leds.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            PatchLed l;
            l.posX = quint16(i % 17);
            l.posY = quint16(i / 17);
            l.address = quint16(i * 3);
            l.channelRoles[0] = RoleRed;
            l.channelRoles[1] = RoleGreen;
            l.channelRoles[2] = RoleBlue;
            f.leds.push_back(l);
        }
        made += n;
        h.fixtures.push_back(std::move(f));
        p.groups.back().holvports.push_back(std::move(h));
        ++holvport;
    }
    return p;
}

void checkCount(benchmark::State& state, const PatchRuntime& rt)
{
    if (rt.pixels.size() != state.range(0))
        state.SkipWithError("wrong pixel count");
}

// Build and drop, again and again: a small runtime soon lives in memory the
// allocator keeps, a large one is fresh memory every time.
void BM_BuildPatchRuntime(benchmark::State& state)
{
    const Patch patch = makePatch(int(state.range(0)));
    for (auto _ : state) {
        PatchRuntime rt = HPatch::buildPatchRuntime(patch);
        benchmark::DoNotOptimize(rt.pixels.constData());
        checkCount(state, rt);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// As a patch load meets it: the build starts on memory handed back to the
// system, whatever the size, and the old runtime is dropped outside the time.
void BM_BuildPatchRuntime_Cold(benchmark::State& state)
{
    const Patch patch = makePatch(int(state.range(0)));
    for (auto _ : state) {
        PatchRuntime rt = HPatch::buildPatchRuntime(patch);
        benchmark::DoNotOptimize(rt.pixels.constData());
        state.PauseTiming();
        checkCount(state, rt);
        rt = PatchRuntime();
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Every device on universe 0, told apart only by its target address.
void BM_BuildPatchRuntime_OneUniverse(benchmark::State& state)
{
    const Patch patch = makePatch(int(state.range(0)), true);
    for (auto _ : state) {
        PatchRuntime rt = HPatch::buildPatchRuntime(patch);
        benchmark::DoNotOptimize(rt.pixels.constData());
        checkCount(state, rt);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_BuildPatchRuntime)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPatchRuntime_OneUniverse)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPatchRuntime_Cold)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
