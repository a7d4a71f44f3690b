// Display filter matching speed: records per second on one core.
#include "netlog/packet_filter.h"
#include "netlog/packet_texts.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace PacketLog;

namespace {

// A mix like a live log: mostly DMX of a few universes in both directions,
// some polls and replies, now and then a failed send.
std::vector<PacketRecord> mixedRecords()
{
    std::vector<PacketRecord> list;
    list.reserve(4096);
    for (int i = 0; i < 4096; ++i) {
        PacketRecord r;
        r.timeMs = 1766000000000LL + i * 3;
        r.direction = quint8(i % 3 == 0 ? DirectionIn : DirectionOut);
        // The first test that holds wins, so their order settles overlaps: i = 0 divides by 17, 19
        // and 5 and becomes a poll, and i = 95 becomes a reply although 5 divides it too.
        r.opcode = i % 17 == 0 ? OpArtPoll : i % 19 == 0 ? OpArtPollReply : i % 5 == 0 ? OpKytDmx : OpArtDmx;
        r.universe = r.opcode == OpArtDmx || r.opcode == OpKytDmx ? quint16(i % 12) : 0;
        r.length = quint16(r.opcode == OpArtPoll ? 14 : 530);
        // The last byte runs from 40 to 55, so the 50 and 47 that BM_FilterAddresses asks for are
        // both among the peers.
        const quint32 peer = (192u << 24) | (168u << 16) | (1u << 8) | quint32(40 + i % 16);
        if (r.direction == DirectionIn)
            r.srcIp = peer;
        else
            r.dstIp = peer;
        r.srcPort = 6454;
        r.dstPort = 6454;
        if (i % 97 == 0) {
            r.outcome = OutcomeFailed;
            r.errorCode = 10055;
        }
        list.push_back(r);
    }
    return list;
}

// Compiles the text once, outside the timed loop, then matches one record per iteration, cycling
// through the mix.
void runFilter(benchmark::State& state, const char* text)
{
    const std::vector<PacketRecord> records = mixedRecords();
    PacketFilter filter;
    if (!filter.compile(QString::fromLatin1(text))) {
        state.SkipWithError("filter does not compile");
        return;
    }
    const QString noInfo;
    size_t i = 0;
    qint64 hits = 0;
    for (auto _ : state) {
        const PacketRecord& r = records[i];
        // The Info text is built inside the timed loop, so a filter that needs it pays for
        // infoText on every record.
        const bool hit = filter.needsInfo() ? filter.matches(r, infoText(r)) : filter.matches(r, noInfo);
        hits += hit ? 1 : 0;
        // The mask wraps 4095 to 0 and is tied to the 4096 records of mixedRecords: a shorter list
        // would be read past its end.
        i = (i + 1) & 4095;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
    state.counters["records/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FilterThreeClauses(benchmark::State& state)
{
    runFilter(state, "orba.dir == in && artnet.opcode == artdmx && artnet.universe == 7");
}
BENCHMARK(BM_FilterThreeClauses);

void BM_FilterAddresses(benchmark::State& state)
{
    runFilter(state, "ip.addr == 192.168.1.50 || ip.src == 192.168.1.47");
}
BENCHMARK(BM_FilterAddresses);

// A bare word needs each record's Info text: the slow road, for comparison.
void BM_FilterBareWord(benchmark::State& state)
{
    runFilter(state, "\"SEND FAILED\"");
}
BENCHMARK(BM_FilterBareWord);

void BM_FilterCompileLongText(benchmark::State& state)
{
    QString text;
    // Each clause is 18 characters, so 5556 of them reach 100,008; the trailing "or" then needs
    // the last clause as its right-hand side.
    while (text.size() < 100000)
        text += QLatin1String("frame.len == 1 or ");
    text += QLatin1String("frame.len == 42");
    for (auto _ : state) {
        // A new filter each time, so no compiled state carries over between iterations.
        PacketFilter filter;
        benchmark::DoNotOptimize(filter.compile(text));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_FilterCompileLongText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
