// Recording writer throughput: 512-byte records per second into a file in a
// temporary folder, 170 records per frame as a large patch would give.
#include "sources/recording_writer.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kUniverses = 170;
// The file is started afresh after this many records so that a long run
// does not fill the disk.
constexpr qint64 kRecordsPerFile = 200000;

void runWriter(benchmark::State& state, RecordKind kind)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const QString path = dir.filePath(QStringLiteral("bench.hvx"));
    QByteArray data(512, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13);
    RecordingWriter writer;
    if (!writer.open(path, 40, kUniverses)) {
        state.SkipWithError("cannot open the recording");
        return;
    }
    writer.setFormat(kind, QStringLiteral("BENCH"));
    qint64 bytes = 0;
    int universe = 0;
    for (auto _ : state) {
        if (!writer.writeRecord(quint16(universe), data)) {
            state.SkipWithError("write failed");
            return;
        }
        if (++universe == kUniverses)
            universe = 0;
        if (writer.records >= kRecordsPerFile) {
            state.PauseTiming();
            bytes += writer.bytesWritten;
            writer.close();
            QFile::remove(path);
            writer.open(path, 40, kUniverses);
            universe = 0;
            state.ResumeTiming();
        }
    }
    bytes += writer.bytesWritten;
    writer.close();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

void BM_WriteArtDmxRecord512(benchmark::State& state) { runWriter(state, RecordKind::ArtDmx); }
void BM_WriteKytRecord512(benchmark::State& state) { runWriter(state, RecordKind::Kyt); }

} // namespace

BENCHMARK(BM_WriteArtDmxRecord512);
BENCHMARK(BM_WriteKytRecord512);

BENCHMARK_MAIN();
