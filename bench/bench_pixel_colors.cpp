// Universe bytes to pixel colours: the hottest loop of the program. One
// iteration converts every universe of one frame of a 100,000-pixel patch.
#include "monitor/pixel_color_model.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace {

// Counts operator new, so that a conversion that allocates shows up.
std::atomic<long long> g_news {0};

constexpr int PixelCount = 100000;

struct Frame
{
    PatchRuntime runtime;
    QList<QList<int>> universes;           // pixel indices fed by each universe
    std::vector<std::vector<uchar>> bytes; // one frame's DMX bytes per universe
};

// Pixels packed from channel 1 on, `channels` bytes each, as many per
// universe as fit in `perUniverse`.
Frame makeFrame(std::vector<quint8> roles, int perUniverse)
{
    const int channels = int(roles.size());
    Frame f;
    f.runtime.pixels.reserve(PixelCount);
    std::mt19937 rng(7);
    for (int i = 0; i < PixelCount; ++i) {
        const int slot = i % perUniverse;
        if (slot == 0) {
            f.universes.append(QList<int>());
            std::vector<uchar> data(512);
            for (uchar& b : data)
                b = uchar(rng() & 0xFF);
            f.bytes.push_back(std::move(data));
        }
        RuntimePixel p;
        p.address = quint16(slot * channels);
        for (size_t s = 0; s < roles.size() && s < 6; ++s)
            p.channelRoles[s] = roles[s];
        f.runtime.pixels.append(p);
        f.universes.last().append(i);
    }
    return f;
}

const std::vector<quint8> Rgb {RoleRed, RoleGreen, RoleBlue};
const std::vector<quint8> Rgbw {RoleRed, RoleGreen, RoleBlue, RoleWhite};
const std::vector<quint8> RgbCoolWarm {RoleRed, RoleGreen, RoleBlue, RoleCoolWhite, RoleWarmWhite};

void runModel(benchmark::State& state, const std::vector<quint8>& roles, int perUniverse, bool mix)
{
    const Frame f = makeFrame(roles, perUniverse);
    PixelColorModel model;
    model.setWhiteMix(mix);
    model.setPatch(&f.runtime);
    const QRgb* before = model.colors().constData();
    const long long newsBefore = g_news.load();
    long long calls = 0;
    for (auto _ : state) {
        for (qsizetype u = 0; u < f.universes.size(); ++u)
            model.applyUniverse(f.universes[u], f.bytes[size_t(u)].data(), 512);
        calls += f.universes.size();
        benchmark::DoNotOptimize(model.colors().constData());
        benchmark::ClobberMemory();
    }
    if (model.colors().constData() != before)
        state.SkipWithError("the colour list was reallocated");
    state.counters["allocs_per_call"] = calls ? double(g_news.load() - newsBefore) / double(calls) : 0.0;
    state.counters["universes"] = double(f.universes.size());
    state.SetItemsProcessed(state.iterations() * PixelCount);
}

// The least work for the same frame: three bytes in, one QRgb out per pixel.
void BM_Baseline_RGB(benchmark::State& state)
{
    const Frame f = makeFrame(Rgb, 170);
    std::vector<quint16> address(PixelCount);
    for (int i = 0; i < PixelCount; ++i)
        address[size_t(i)] = f.runtime.pixels[i].address;
    QList<QRgb> colors(PixelCount, 0xFF000000u);
    QRgb* out = colors.data();
    for (auto _ : state) {
        for (qsizetype u = 0; u < f.universes.size(); ++u) {
            const uchar* d = f.bytes[size_t(u)].data();
            for (const int i : f.universes[u]) {
                const uint a = address[size_t(i)];
                out[i] = 0xFF000000u | (uint(d[a]) << 16) | (uint(d[a + 1]) << 8) | uint(d[a + 2]);
            }
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelCount);
}

void BM_ApplyUniverse_RGB_MixOff(benchmark::State& state) { runModel(state, Rgb, 170, false); }
void BM_ApplyUniverse_RGBW_MixOn(benchmark::State& state) { runModel(state, Rgbw, 128, true); }
void BM_ApplyUniverse_RGBW_MixOff(benchmark::State& state) { runModel(state, Rgbw, 128, false); }
// Cool and warm white take the general road with the full mix.
void BM_ApplyUniverse_RGBCwWw_MixOn(benchmark::State& state) { runModel(state, RgbCoolWarm, 102, true); }

} // namespace

void* operator new(std::size_t size)
{
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK(BM_Baseline_RGB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyUniverse_RGB_MixOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyUniverse_RGBW_MixOn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyUniverse_RGBW_MixOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyUniverse_RGBCwWw_MixOn)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
