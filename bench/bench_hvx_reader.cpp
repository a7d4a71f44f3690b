// Loading a 1 GiB recording against a bare read of the same file, warm
// cache, and the peak memory the load takes; then fetching frames from it.
#include "sources/hvx_format.h"
#include "sources/hvx_reader.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using BenchSupport::resetPeak;
using BenchSupport::statusKb;
using BenchSupport::warmCache;

// Generates one recording of 170 universes per frame and times three things on it: a plain read, a
// full load by the reader, and fetching the records of single frames from a loaded reader. The
// first call of fixture() writes the file and the later ones reuse it; a benchmark skips with an
// error if that failed. The two whole-file benchmarks warm the cache first, so their times can be
// compared without the disk.
constexpr int kUniverses = 170;
constexpr int kData = 512;
constexpr qint64 kRecordBytes = Hvx::kArtDmxHeaderSize + kData + Hvx::kTrailerSize;
constexpr qint64 kTargetBytes = qint64(1) << 30;

// One generated recording for the whole run, removed with its folder at exit.
struct Fixture
{
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;
    // Becomes true only after the last frame was written and the file has a size, so an early
    // return in the constructor leaves it false.
    bool ok = false;

    Fixture()
    {
        if (!dir.isValid())
            return;
        path = dir.filePath(QStringLiteral("bench-1gib.hvx"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QByteArray frame(int(kRecordBytes * kUniverses), '\0');
        auto* out = reinterpret_cast<uchar*>(frame.data());
        for (int u = 0; u < kUniverses; ++u) {
            uchar* r = out + u * kRecordBytes;
            Hvx::writeArtDmxHeader(r, quint16(u), kData);
            for (int i = 0; i < kData; ++i)
                r[Hvx::kArtDmxHeaderSize + i] = uchar(u * 3 + i);
        }
        // Rounds down to whole frames, so the file ends short of 1 GiB by less than one frame and
        // holds no partial frame.
        const qint64 frames = kTargetBytes / frame.size();
        for (qint64 k = 0; k < frames; ++k) {
            const quint16 trailer = Hvx::trailerForClock(k * 40);
            // Only the trailers change from frame to frame; headers and payload stay in the buffer
            // as prepared above.
            for (int u = 0; u < kUniverses; ++u)
                Hvx::writeLe16(out + u * kRecordBytes + Hvx::kArtDmxHeaderSize + kData, trailer);
            if (f.write(frame) != frame.size())
                return;
        }
        // Closing flushes what QFile still buffers, so the size read next is the full one.
        f.close();
        size = QFile(path).size();
        ok = size > 0;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_QFileReadAll_1GiB(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("cannot write the 1 GiB recording");
        return;
    }
    warmCache(fx.path);
    for (auto _ : state) {
        QFile f(fx.path);
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open");
            return;
        }
        const QByteArray all = f.readAll();
        benchmark::DoNotOptimize(all.constData());
    }
    state.SetBytesProcessed(state.iterations() * fx.size);
}

void BM_HvxReaderLoad_1GiB(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("cannot write the 1 GiB recording");
        return;
    }
    warmCache(fx.path);
    double peakRatio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The peak must be reset before each load, or VmHWM would still show an earlier, higher
        // mark. The resident size taken next is the base that the growth is measured from.
        const bool peakKnown = resetPeak();
        const qint64 before = statusKb("VmRSS");
        state.ResumeTiming();
        {
            HPatch::HvxReader reader;
            const RecordingReadResult r = reader.load(fx.path, nullptr, false);
            // A load that reports success must also have found 170 records per frame; otherwise
            // the frame layout was read differently from how it was written and the time would
            // mean little.
            if (!r.ok || reader.recordsPerFrame != kUniverses) {
                state.SkipWithError("load failed");
                return;
            }
            benchmark::DoNotOptimize(reader.records.constData());
            // Pausing inside the block and resuming after it leaves the release of the loaded
            // recording untimed.
            state.PauseTiming();
            const qint64 peak = statusKb("VmHWM");
            if (peakKnown && before >= 0 && peak >= 0)
                peakRatio = std::max(peakRatio, double(peak - before) * 1024.0 / double(fx.size));
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * fx.size);
    state.counters["peak_mem_per_file_byte"] = peakRatio;
}

void BM_FrameRecords(benchmark::State& state)
{
    Fixture& fx = fixture();
    // Static because the library may call this function several times while it looks for a
    // suitable iteration count; the recording is then loaded once and not per call.
    static std::unique_ptr<HPatch::HvxReader> reader;
    if (!fx.ok) {
        state.SkipWithError("cannot write the 1 GiB recording");
        return;
    }
    if (!reader) {
        reader = std::make_unique<HPatch::HvxReader>();
        if (!reader->load(fx.path, nullptr, false).ok) {
            state.SkipWithError("load failed");
            return;
        }
    }
    qint64 frame = 0;
    for (auto _ : state) {
        const QList<RecordRef> recs = reader->frameRecords(frame);
        benchmark::DoNotOptimize(recs.constData());
        // Steps through the frames in order and wraps at the end, so any iteration count stays
        // within the recording.
        if (++frame >= reader->frameCount)
            frame = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["records_per_frame"] = reader->recordsPerFrame;
}

} // namespace

// Fixed at five passes, the same as for the load below, so that both results rest on equally many
// runs.
BENCHMARK(BM_QFileReadAll_1GiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HvxReaderLoad_1GiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FrameRecords);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
