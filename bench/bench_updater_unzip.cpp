// Unpacking of updater packages: one archive with a single 200 MB entry and
// one with 10,000 small entries. Besides the time, each run reports how far
// the process's peak resident memory rose while unpacking (peak_rise_MiB):
// entries are read in fixed chunks, so it must stay small whatever the size.
#include "updater/zip_extract.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>
#include <cstring>

namespace {

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Resident-set peak of this process in KiB (VmHWM), after the peak was reset
// to the current size when `reset` is set.
qint64 peakKiB(bool reset)
{
    if (reset)
        BenchSupport::resetPeak();
    return BenchSupport::statusKb("VmHWM");
}

qint64 residentKiB() { return BenchSupport::statusKb("VmRSS"); }

// One 200 MB entry, deflated, built from a file so that building it does not
// hold the data in memory either.
QString bigArchive()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    const QString source = workDir().filePath(QStringLiteral("big.bin"));
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (int i = 0; i < 200; ++i) {
            // Half random, half repeated: deflate has work to do both ways.
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 8);
            std::memset(block.data() + block.size() / 2, 'a' + (i % 26), static_cast<size_t>(block.size() / 2));
            f.write(block);
        }
    }
    path = workDir().filePath(QStringLiteral("big.zip"));
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_dir_add(archive, "updater/", ZIP_FL_ENC_UTF_8);
    zip_source_t* data = zip_source_file(archive, QFile::encodeName(source).constData(), 0, -1);
    zip_file_add(archive, "updater/big.bin", data, ZIP_FL_ENC_UTF_8);
    zip_close(archive);
    QFile::remove(source);
    return path;
}

// 10,000 entries of 1 to 4 KiB in 100 folders.
QString manyArchive()
{
    static QString path;
    static QList<QByteArray> contents;
    if (!path.isEmpty())
        return path;
    path = workDir().filePath(QStringLiteral("many.zip"));
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QRandomGenerator random(11);
    for (int d = 0; d < 100; ++d)
        zip_dir_add(archive, QByteArray("d" + QByteArray::number(d) + "/").constData(), ZIP_FL_ENC_UTF_8);
    for (int i = 0; i < 10000; ++i) {
        QByteArray bytes(1024 + int(random.bounded(3072)), char('a' + i % 26));
        contents.append(bytes);
        zip_source_t* data = zip_source_buffer(archive, contents.last().constData(),
                                               static_cast<zip_uint64_t>(contents.last().size()), 0);
        const QByteArray name = "d" + QByteArray::number(i % 100) + "/f" + QByteArray::number(i) + ".txt";
        zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    contents.clear();
    return path;
}

void unpack(benchmark::State& state, const QString& archive, int expectedFiles)
{
    qint64 worstRiseKiB = 0;
    quint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString dest = workDir().filePath(QStringLiteral("out"));
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        const qint64 before = residentKiB();
        peakKiB(true);
        state.ResumeTiming();

        const Updater::ExtractResult result = Updater::extractArchive(archive, dest);

        state.PauseTiming();
        const qint64 peak = peakKiB(false);
        worstRiseKiB = std::max(worstRiseKiB, peak - before);
        bytes = result.bytesWritten;
        if (!result.ok() || result.filesWritten != expectedFiles) {
            std::fprintf(stderr, "unpacked %d of %d files (zip error %d, skipped %lld)\n", result.filesWritten,
                         expectedFiles, result.zipError, static_cast<long long>(result.skipped.size()));
            state.SkipWithError("unpacking failed");
            break;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["peak_rise_MiB"] = double(worstRiseKiB) / 1024.0;
}

void BM_UnpackOneBigEntry(benchmark::State& state)
{
    unpack(state, bigArchive(), 1);
}
BENCHMARK(BM_UnpackOneBigEntry)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UnpackTenThousandSmallEntries(benchmark::State& state)
{
    unpack(state, manyArchive(), 10000);
}
BENCHMARK(BM_UnpackTenThousandSmallEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
