// Network log files: exports of 1,000,000 records to each format and the
// .hlog read, each against a plain QFile write or readAll of as many bytes
// in the same run.
#include "netlog/log_files.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

using namespace PacketLog;

namespace {

// Creates a million packet records, spools them to a raw file once, and times exporting that file
// to four formats and reading one of them back. Timing is manual: each iteration measures the
// operation and a plain file write or read of the same size separately, and hands only the
// operation's time to the library. Both benchmarks call makeSource() first, and all files live in
// one shared temporary folder. A failure ends the program through qFatal instead of skipping.
constexpr int RecordCount = 1000000;

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString sourcePath()
{
    return workDir().filePath(QStringLiteral("source.raw"));
}

// A spool of mixed traffic: received DMX, polls, replies and a few failed sends.
void makeSource()
{
    static bool made = false;
    if (made)
        return;
    QList<PacketRecord> records;
    records.reserve(RecordCount);
    for (int i = 0; i < RecordCount; ++i) {
        PacketRecord r;
        // Integer division gives four records the same millisecond, so the million records span
        // 250 seconds.
        r.timeMs = 1700000000000LL + i / 4;
        // Every 50th record, 20,000 in all, is an outgoing poll captured in full; the other
        // 980,000 are incoming DMX with 256 of 530 bytes captured.
        if (i % 50 == 0) {
            r.direction = DirectionOut;
            r.dstIp = 0x0A0000FF;
            r.dstPort = 6454;
            r.opcode = OpArtPoll;
            r.length = 14;
            r.capturedLength = 14;
        } else {
            r.direction = DirectionIn;
            // Gives 196 different sources rather than 200, because the remainders 0, 50, 100 and
            // 150 fall to the poll branch.
            r.srcIp = 0x0A000000u + quint32(i % 200);
            r.srcPort = 6454;
            r.opcode = OpArtDmx;
            r.universe = quint16(i % 512);
            r.length = 530;
            r.capturedLength = 256;
            // Matches records 7, 1007, 2007 and so on, 1,000 in all; none of them is a multiple of
            // 50.
            if (i % 1000 == 7) {
                r.outcome = OutcomeFailed;
                r.errorCode = 10055;
            }
        }
        // Fills just the captured bytes, so capturedLength must not exceed the size of data.
        std::memset(r.data, i & 0xFF, r.capturedLength);
        records.append(r);
    }
    QString error;
    if (!writeRawRecords(sourcePath(), records, &error))
        qFatal("cannot write the benchmark source: %s", qPrintable(error));
    made = true;
}

double secondsOf(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// The buffer is filled before the clock starts, while closing the file is timed, so flushing
// counts but preparing the data does not.
double baselineWrite(const QString& path, qint64 bytes)
{
    const QByteArray buffer(bytes, 'x');
    QElapsedTimer t;
    t.start();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(buffer) != bytes)
        qFatal("baseline write failed");
    f.close();
    const double s = secondsOf(t);
    QFile::remove(path);
    return s;
}

void BM_Export(benchmark::State& state)
{
    makeSource();
    const auto format = ExportFormat(state.range(0));
    // Indexed by the same number that is cast to ExportFormat, so the order here and in that enum
    // must stay in step, and the range registered below must stay within 0 to 3.
    const char* suffix[] = {"hlog", "pcapng", "csv", "txt"};
    const QString dest = workDir().filePath(QStringLiteral("export.%1").arg(QLatin1String(suffix[state.range(0)])));
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QString error;
        if (!exportLog(sourcePath(), dest, format, &error))
            qFatal("export failed: %s", qPrintable(error));
        const double exportSeconds = secondsOf(t);
        const qint64 bytes = QFileInfo(dest).size();
        // Removed before the baseline, which uses the same path, so that both writes create a new
        // file.
        QFile::remove(dest);
        const double baseline = baselineWrite(dest, bytes);
        state.SetIterationTime(exportSeconds);
        state.counters["records_per_s"] = RecordCount / exportSeconds;
        state.counters["MB"] = double(bytes) / 1e6;
        state.counters["baseline_ms"] = baseline * 1e3;
        // An export of 0.6 s against a plain write of 0.2 s gives 3.
        state.counters["x_baseline"] = exportSeconds / baseline;
    }
}
// UseManualTime makes the library take the value from SetIterationTime; otherwise the baseline
// write would count as export time.
BENCHMARK(BM_Export)->ArgName("format")->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadLogFile(benchmark::State& state)
{
    makeSource();
    const QString log = workDir().filePath(QStringLiteral("read.hlog"));
    if (!exportLog(sourcePath(), log, ExportFormat::NetworkLog))
        qFatal("cannot make the log to read");
    for (auto _ : state) {
        QElapsedTimer base;
        base.start();
        {
            QFile f(log);
            if (!f.open(QIODevice::ReadOnly))
                qFatal("cannot open the log");
            const QByteArray all = f.readAll();
            benchmark::DoNotOptimize(all.constData());
        }
        // Taken after the block, so releasing the buffer is part of the baseline and its memory is
        // free again before the log is read.
        const double baseline = secondsOf(base);

        QElapsedTimer t;
        t.start();
        QList<PacketRecord> records;
        QString error;
        if (!readLogFile(log, &records, &error) || records.size() != RecordCount)
            qFatal("read failed: %s", qPrintable(error));
        const double readSeconds = secondsOf(t);
        state.SetIterationTime(readSeconds);
        // Counters are overwritten in each iteration, so they show the last of the three runs,
        // while the reported time covers all three.
        state.counters["records_per_s"] = RecordCount / readSeconds;
        state.counters["baseline_ms"] = baseline * 1e3;
        state.counters["x_baseline"] = readSeconds / baseline;
    }
    QFile::remove(log);
}
BENCHMARK(BM_ReadLogFile)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Set before any benchmark runs, so that conversions to local time in this process do not
    // depend on the machine's time zone.
    qputenv("TZ", "UTC");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
