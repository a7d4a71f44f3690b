// Verifying a GPS-Sync set of 20 group files (10 universes of 512 bytes
// each, 5 minutes at 40 frames per second: about 1.3 GB together) against a
// bare QFile::readAll of the same files, with the peak memory the check
// takes; then painting one frame of all 20 files into the colour model.
#include "monitor/pixel_color_model.h"
#include "patch/patch_model.h"
#include "patch/patch_runtime.h"
#include "sources/gps_set.h"
#include "sources/hvx_format.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

using BenchSupport::resetPeak;
using BenchSupport::statusKb;
using BenchSupport::warmCache;

// Builds a set of recordings in a temporary folder with a matching patch and runtime, then times
// four operations on it: a plain read, the check of the set, painting a frame and asking for a
// frame's timestamp spread. Each benchmark calls fixture(), whose first call writes the set and
// whose later calls share it, and skips with an error if ok is false. Files, patch and runtime
// agree because their port addresses all come from portOf. main releases the fixture after the
// benchmark library has shut down.
constexpr int kGroups = 20;
constexpr int kUniverses = 10;
constexpr int kData = 512;
constexpr int kFps = 40;
// The leading qint64 makes the whole product 64-bit: 5 * 60 * 40 = 12,000 frames. File sizes
// worked out from it stay 64-bit too.
constexpr qint64 kFullFrames = qint64(5) * 60 * kFps;
constexpr int kRecordBytes = Hvx::kArtDmxHeaderSize + kData + Hvx::kTrailerSize;
// 512 / 3 rounds down to 170 RGB pixels, which take channels 0 to 509 and leave the last two bytes
// without a pixel.
constexpr int kPixelsPerUniverse = kData / 3;

// Numbers the universes of the set without gaps or overlaps: group 3, universe 4 is 34, and the 20
// groups cover 0 to 199.
quint16 portOf(int group, int universe) { return quint16(group * kUniverses + universe); }

// The generated set, its patch and runtime. The files are removed with the
// folder when the fixture is released at the end of main.
struct Fixture
{
    QTemporaryDir dir;
    QStringList paths;
    qint64 frames = kFullFrames;
    qint64 totalBytes = 0;
    // Set last in the constructor, so it stays false when the folder or one of the files could not
    // be made; patch and runtime are then still empty.
    bool ok = false;
    Patch patch;
    PatchRuntime runtime;

    Fixture()
    {
        if (!dir.isValid())
            return;
        const qint64 fileBytes = Hvx::kGpsBlockSize + kFullFrames * kRecordBytes * kUniverses;
        // Keep a margin on a shared disk: scale the recording down rather than fill it.
        const qint64 available = QStorageInfo(dir.path()).bytesAvailable();
        // The set may use at most about half of the free space. With room for exactly one full
        // set, 12,000 frames become 6,000; the lower limit is 40 frames. If the free space is
        // unknown (zero or negative), the full length is kept.
        if (available > 0 && available < 2 * fileBytes * kGroups)
            frames = std::max<qint64>(kFps, kFullFrames * (available / 2) / (fileBytes * kGroups));
        for (int g = 0; g < kGroups; ++g) {
            const QString path = dir.filePath(QStringLiteral("Bench_G%1.hvx").arg(g));
            if (!writeGroup(path, g))
                return;
            paths << path;
            totalBytes += QFile(path).size();
        }
        buildPatch();
        ok = true;
    }

    // Writes a leading block that describes the layout, then the frames. Headers and payload are
    // laid out once in a buffer and only the trailers are rewritten, which keeps generating the
    // set cheap. A failed open or a short write returns false.
    bool writeGroup(const QString& path, int group) const
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray block(Hvx::kGpsBlockSize, '\0');
        auto* b = reinterpret_cast<uchar*>(block.data());
        const quint64 frameBytes = quint64(kRecordBytes) * kUniverses;
        // Bytes 0 to 7 hold the size of one frame, least significant byte first; the frame count
        // follows in bytes 8 to 11 the same way.
        for (int i = 0; i < 8; ++i)
            b[i] = uchar(frameBytes >> (8 * i));
        for (int i = 0; i < 4; ++i)
            b[8 + i] = uchar(quint64(frames) >> (8 * i));
        b[12] = kUniverses;
        // One 16-bit record size per universe from byte 13 on, so the tenth entry fills bytes 31
        // and 32.
        for (int k = 0; k < kUniverses; ++k)
            Hvx::writeLe16(b + 13 + 2 * k, kRecordBytes);
        if (f.write(block) != block.size())
            return false;

        QByteArray frame(kRecordBytes * kUniverses, '\0');
        auto* out = reinterpret_cast<uchar*>(frame.data());
        for (int u = 0; u < kUniverses; ++u) {
            uchar* r = out + u * kRecordBytes;
            Hvx::writeArtDmxHeader(r, portOf(group, u), kData);
            // The value wraps at 256: group 3, universe 4, channel 250 gives 21 + 12 + 250 = 283,
            // stored as 27.
            for (int i = 0; i < kData; ++i)
                r[Hvx::kArtDmxHeaderSize + i] = uchar(group * 7 + u * 3 + i);
        }
        // A second's worth of frames per write keeps the calls few.
        QByteArray second;
        for (qint64 k = 0; k < frames; k += kFps) {
            second.clear();
            // std::min cuts the last batch short, since a scaled-down frame count need not be a
            // multiple of 40: 6,010 frames end with a batch of 10.
            for (qint64 j = k; j < std::min(frames, k + kFps); ++j) {
                // The value depends on the frame number alone and not on the group, so all files
                // of the set are stamped alike at the same frame.
                const quint16 trailer = Hvx::trailerForClock(j * kFps);
                for (int u = 0; u < kUniverses; ++u)
                    Hvx::writeLe16(out + u * kRecordBytes + Hvx::kArtDmxHeaderSize + kData, trailer);
                second += frame;
            }
            if (f.write(second) != second.size())
                return false;
        }
        return true;
    }

    // One group per file, one holvport per universe, RGB pixels filling it.
    void buildPatch()
    {
        for (int g = 0; g < kGroups; ++g) {
            PatchGroup group;
            group.name = QStringLiteral("G%1").arg(g);
            patch.groups.push_back(group);
            QList<GroupUniverse> universes;
            for (int u = 0; u < kUniverses; ++u) {
                GroupUniverse gu;
                gu.portAddress = portOf(g, u);
                // Each port address counts as a device of its own, so both lookups below get the
                // same keys and the same pixels.
                gu.deviceKey = gu.portAddress;
                for (int p = 0; p < kPixelsPerUniverse; ++p) {
                    RuntimePixel px;
                    px.group = g;
                    px.holvport = u;
                    px.portAddress = gu.portAddress;
                    px.deviceKey = gu.deviceKey;
                    px.address = quint16(3 * p);
                    px.channelRoles[0] = 1;
                    px.channelRoles[1] = 2;
                    px.channelRoles[2] = 3;
                    // The size before the append is the position the pixel is about to get. The
                    // universe and both lookups store these positions, so the pixel list must not
                    // be reordered afterwards. Group 3, universe 4 starts at 34 * 170 = 5,780.
                    const int index = int(runtime.pixels.size());
                    runtime.pixels.append(px);
                    gu.pixels.append(index);
                }
                runtime.pixelsByPortAddress.insert(gu.portAddress, gu.pixels);
                runtime.pixelsByDevice.insert(gu.deviceKey, gu.pixels);
                runtime.deviceKeys.append(gu.deviceKey);
                universes.append(gu);
            }
            runtime.groupUniverses.append(universes);
        }
    }
};

// Holds the fixture through a pointer, so that main can destroy it at a chosen moment instead of
// leaving it to static destruction.
std::unique_ptr<Fixture>& fixtureSlot()
{
    static std::unique_ptr<Fixture> f;
    return f;
}

// A fixture whose set-up failed is kept too, so later benchmarks skip at once instead of trying to
// write the set again.
Fixture& fixture()
{
    auto& f = fixtureSlot();
    if (!f)
        f = std::make_unique<Fixture>();
    return *f;
}

void warmCache(const QStringList& paths)
{
    for (const QString& p : paths)
        BenchSupport::warmCache(p);
}

void setCounters(benchmark::State& state, const Fixture& fx)
{
    state.SetBytesProcessed(state.iterations() * fx.totalBytes);
    state.counters["set_mb"] = double(fx.totalBytes) / 1e6;
    state.counters["frames"] = double(fx.frames);
}

// The bare read: every file of the set once, one after the other, each
// buffer released before the next (the verification keeps all of them).
void BM_QFileReadAll_Set(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("cannot write the GPS-Sync set");
        return;
    }
    warmCache(fx.paths);
    for (auto _ : state) {
        for (const QString& p : std::as_const(fx.paths)) {
            QFile f(p);
            if (!f.open(QIODevice::ReadOnly)) {
                state.SkipWithError("cannot open");
                return;
            }
            const QByteArray all = f.readAll();
            benchmark::DoNotOptimize(all.constData());
        }
    }
    setCounters(state, fx);
}

void BM_GpsSetVerify(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("cannot write the GPS-Sync set");
        return;
    }
    warmCache(fx.paths);
    double peakRatio = 0;
    for (auto _ : state) {
        // Resetting the peak and reading the memory status stay out of the measured time. The
        // reset is repeated per iteration because VmHWM would otherwise still hold the highest
        // mark of an earlier one.
        state.PauseTiming();
        const bool peakKnown = resetPeak();
        const qint64 before = statusKb("VmRSS");
        state.ResumeTiming();
        {
            GpsSet set;
            set.setGroups(&fx.patch, &fx.runtime);
            set.setPaths(fx.paths);
            // A true return alone is not enough here: the worst status must be Pass as well, so a
            // set with a poorer result is not timed as a good one.
            if (!set.verify() || set.worstStatus != int(GpsStatus::Pass)) {
                state.SkipWithError(qPrintable(QStringLiteral("verification did not pass: %1")
                                                   .arg(set.summary.toSourceString())));
                return;
            }
            benchmark::DoNotOptimize(set.frameCount);
            // The timer stays paused until after the closing brace, which keeps the destruction of
            // the set out of the result.
            state.PauseTiming();
            const qint64 peak = statusKb("VmHWM");
            // Status values are in kB, hence the 1024. The largest growth of the iterations
            // counts; if a reading failed, the ratio is left as it was, at first 0.
            if (peakKnown && before >= 0 && peak >= 0)
                peakRatio = std::max(peakRatio, double(peak - before) * 1024.0 / double(fx.totalBytes));
        }
        state.ResumeTiming();
    }
    setCounters(state, fx);
    state.counters["peak_mem_per_set_byte"] = peakRatio;
}

void BM_GpsSetApplyFrame(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("cannot write the GPS-Sync set");
        return;
    }
    GpsSet set;
    set.setGroups(&fx.patch, &fx.runtime);
    set.setPaths(fx.paths);
    // The check runs once per call, before the timed loop, so only applyFrame and the access to
    // the colours are measured.
    if (!set.verify()) {
        state.SkipWithError("verification failed");
        return;
    }
    PixelColorModel model;
    model.setPatch(&fx.runtime);
    qint64 frame = 0;
    for (auto _ : state) {
        set.applyFrame(frame, model, portOf(3, 4));
        benchmark::DoNotOptimize(model.colors().constData());
        // Wraps to the first frame, since the library may ask for far more iterations than the set
        // has frames.
        if (++frame >= set.frameCount)
            frame = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels"] = double(fx.runtime.pixels.size());
}

void BM_GpsSetTimestampSpread(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("cannot write the GPS-Sync set");
        return;
    }
    GpsSet set;
    set.setGroups(&fx.patch, &fx.runtime);
    set.setPaths(fx.paths);
    if (!set.verify()) {
        state.SkipWithError("verification failed");
        return;
    }
    qint64 frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(set.timestampSpread(frame));
        if (++frame >= set.frameCount)
            frame = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// One pass covers the whole set, so the number of passes is fixed rather than left to the
// library's search for a stable time.
BENCHMARK(BM_QFileReadAll_Set)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GpsSetVerify)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GpsSetApplyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GpsSetTimestampSpread);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The generated set is gone before the program ends, whatever ran.
    fixtureSlot().reset();
    return 0;
}
