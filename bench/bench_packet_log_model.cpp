// Packet log table model: GUI-thread cost of a live log and of the history trim.
#include "netlog/packet_log_model.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace PacketLog;

namespace {

const char* const kFilter = "orba.dir == in && artnet.opcode == artdmx && artnet.universe == 7";

QList<PacketRecord> liveBatch(qint64 firstTime, int count)
{
    QList<PacketRecord> batch;
    batch.reserve(count);
    for (int i = 0; i < count; ++i) {
        PacketRecord r;
        r.timeMs = firstTime + i;
        r.direction = quint8(i % 2 == 0 ? DirectionIn : DirectionOut);
        r.opcode = OpArtDmx;
        r.universe = quint16(i % 16);
        r.length = 530;
        r.srcIp = (10u << 24) | quint32(i % 200);
        r.srcPort = 6454;
        r.dstPort = 6454;
        batch.append(r);
    }
    return batch;
}

// One iteration is one second of a 40,000-packet-per-second log reaching the
// model as the window's 33 ms flushes (1,320 records each, 40,000 in all). The
// model runs from empty into its bound, so the trims of a long run are part of
// the cost. Reports milliseconds of GUI-thread time per second of traffic.
void BM_ModelLiveSecond(benchmark::State& state)
{
    PacketLogModel model;
    model.setFilterText(QString::fromLatin1(kFilter), nullptr);
    const QList<PacketRecord> batch = liveBatch(0, 1320);
    const QList<PacketRecord> rest = liveBatch(0, 40000 - 30 * 1320);
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i)
            model.appendRecords(batch);
        model.appendRecords(rest);
    }
    state.SetItemsProcessed(state.iterations() * 40000);
    benchmark::DoNotOptimize(model.rowCount());
}
BENCHMARK(BM_ModelLiveSecond)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One trim at the bound: 400,000 held records, a flush arrives, the oldest
// 50,000 go and the shown rows are rebuilt through the filter.
void BM_ModelTrimAtBound(benchmark::State& state)
{
    const QList<PacketRecord> full = liveBatch(0, PacketLogModel::MaxRecords);
    const QList<PacketRecord> batch = liveBatch(PacketLogModel::MaxRecords, 1320);
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<PacketLogModel>();
        model->setFilterText(QString::fromLatin1(kFilter), nullptr);
        model->appendRecords(full);
        state.ResumeTiming();
        model->appendRecords(batch);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ModelTrimAtBound)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // The model's brushes and font need a GUI application; nothing is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
