// Importing the two foreign patch formats against a bare QXmlStreamReader
// pass over the same document that reads every attribute, and the peak
// memory an import takes: a gzip-packed MADRIX patch of 100,000 pixels and
// an ELM project of 1,000 strips of 500 LEDs, the latter also against the
// bare pass plus one write of its 500,000 LED records and positions.
#include "patch/elm_reader.h"
#include "patch/madrix_reader.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QPointF>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using BenchSupport::resetPeak;
using BenchSupport::statusKb;

// Two MADRIX documents of 100,000 RGB pixels: 1,000 panels of 10 x 10, and
// 100,000 one-pixel fixtures, where the work per fixture dominates.
constexpr int kMadrixPanels = 1000;
constexpr int kMadrixPanelSide = 10;
constexpr int kMadrixDots = 100000;
constexpr int kElmStrips = 1000;
constexpr int kElmLeds = 500;

QByteArray gzip(const QByteArray& data)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int ret = deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return ret == Z_STREAM_END ? out : QByteArray();
}

// A panel takes a universe of its own; one-pixel fixtures share a universe
// 170 at a time.
QByteArray madrixDocument(int fixtures, int side)
{
    const int perRow = side > 1 ? 40 : 400;
    const int perUniverse = std::max(1, 170 / (side * side));
    QByteArray xml;
    xml.reserve(fixtures * (600 + 3 * 130 * side * side));
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<madrix_patch version=\"0x05000000\">\n"
           "  <product>MADRIX 5.6 - Professional</product>\n  <patch>\n    <fixture_list>\n";
    for (int f = 0; f < fixtures; ++f) {
        xml += "      <fixture>\n        <fixture_specification>\n"
               "          <protocol_type value=\"0\"/>\n"
               "          <manufacturer value=\"Generic\"/>\n"
               "          <fixture_name value=\"Panel "
               + QByteArray::number(side) + "x" + QByteArray::number(side) + " RGB\"/>\n"
               "          <pixel_count x=\""
               + QByteArray::number(side) + "\" y=\"" + QByteArray::number(side) + "\"/>\n"
               "          <dmx_channel_count value=\""
               + QByteArray::number(3 * side * side) + "\"/>\n";
        int number = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                static const char* const names[] = {"Red", "Green", "Blue"};
                for (int c = 0; c < 3; ++c, ++number) {
                    xml += "          <channel version=\"1\" name=\"";
                    xml += names[c];
                    xml += "\" number=\"" + QByteArray::number(number) + "\" color_channel=\""
                           + QByteArray::number(c) + "\" default_value=\"0\" fixed_value=\"0\" x=\""
                           + QByteArray::number(x) + "\" y=\"" + QByteArray::number(y) + "\" z=\"0\"/>\n";
                }
            }
        }
        xml += "        </fixture_specification>\n        <fixture_settings>\n"
               "          <fixture_id value=\""
               + QByteArray::number(f + 1) + "\"/>\n          <display_name_user value=\"Panel "
               + QByteArray::number(f + 1) + "\"/>\n          <position x=\""
               + QByteArray::number((f % perRow) * side) + "\" y=\"" + QByteArray::number((f / perRow) * side)
               + "\" z=\"0\"/>\n          <rotation value=\"0\"/>\n          <dmx_universe value=\""
               + QByteArray::number(f / perUniverse + 1) + "\"/>\n          <dmx_channel value=\""
               + QByteArray::number(3 * side * side * (f % perUniverse)) + "\"/>\n"
               "        </fixture_settings>\n      </fixture>\n";
    }
    xml += "    </fixture_list>\n  </patch>\n</madrix_patch>\n";
    return xml;
}

QByteArray elmDocument()
{
    QByteArray xml;
    xml.reserve(2 << 20);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<console appVersion=\"3.0.1\" version=\"1\">\n"
           "  <model>\n    <stages>\n      <stage name=\"Main\" id=\"1\" width=\"4000\" height=\"3000\">\n"
           "        <fixtures>\n";
    for (int s = 0; s < kElmStrips; ++s) {
        const double y = 3.0 * s;
        xml += "          <fixture group=\"Facade " + QByteArray::number(s / 100) + "\" group2=\"Row "
               + QByteArray::number(s) + "\" ledType=\"RGB\" dmxProtocol=\"ArtNet\" startUniverse=\""
               + QByteArray::number(s * 3) + "\" startAddress=\"0\" addressOffset=\"3\">\n"
               "            <geometry type=\""
               + QByteArray(s % 2 ? "curve" : "line") + "\" nbLeds=\"" + QByteArray::number(kElmLeds)
               + "\" loop=\"False\">\n              <points>\n";
        for (int p = 0; p < 5; ++p)
            xml += "                <point x=\"" + QByteArray::number(p * 800.0 + (p % 2) * 13.5) + "\" y=\""
                   + QByteArray::number(y + (p % 2) * 1.25) + "\"/>\n";
        xml += "              </points>\n            </geometry>\n          </fixture>\n";
    }
    xml += "        </fixtures>\n      </stage>\n    </stages>\n  </model>\n</console>\n";
    return xml;
}

struct Files
{
    QTemporaryDir dir;
    QString madrixPath;
    QString madrixDotsPath;
    QString elmPath;
    QByteArray madrixXml;
    QByteArray madrixDotsXml;
    QByteArray elmXml;
    bool ok = false;

    Files()
    {
        if (!dir.isValid())
            return;
        madrixXml = madrixDocument(kMadrixPanels, kMadrixPanelSide);
        madrixDotsXml = madrixDocument(kMadrixDots, 1);
        elmXml = elmDocument();
        madrixPath = dir.filePath(QStringLiteral("bench-100k.mpz"));
        madrixDotsPath = dir.filePath(QStringLiteral("bench-100k-dots.mpz"));
        elmPath = dir.filePath(QStringLiteral("bench-1000x500.elm"));
        ok = write(madrixPath, gzip(madrixXml)) && write(madrixDotsPath, gzip(madrixDotsXml))
             && write(elmPath, elmXml);
    }

    static bool write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        return !data.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
};

Files& files()
{
    static Files f;
    return f;
}

// One pass of the reader over the document that also takes every
// attribute of every element, as any reader of it must.
qint64 bareRead(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    qint64 tokens = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute& a : attributes)
                tokens += a.value().size();
        }
        ++tokens;
    }
    return reader.hasError() ? -1 : tokens;
}

// What the ELM import must write whatever it reads: one record and one
// scene position per LED, into memory allocated for them.
qint64 writeLeds(int count)
{
    std::vector<PatchLed> leds;
    leds.reserve(size_t(count));
    QList<QPointF> positions(count);
    for (int i = 0; i < count; ++i) {
        PatchLed& led = leds.emplace_back();
        led.posX = quint16(i);
        led.address = quint16(3 * i);
        led.channelRoles[0] = 1;
        positions[i] = QPointF(0.5 * i, 3.0);
    }
    benchmark::DoNotOptimize(leds.data());
    benchmark::DoNotOptimize(positions.data());
    return qint64(leds.size()) + positions.size();
}

// The fastest of several runs of fn, in seconds, for the ratio counters:
// at least five, and as many as fit into two seconds, so that a short
// baseline gets as many chances as the import it is compared with.
template <typename Fn>
double bestSeconds(Fn fn)
{
    double best = 1e30;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < 5 || (total.elapsed() < 2000 && i < 1000); ++i) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(fn());
        best = std::min(best, double(t.nsecsElapsed()) * 1e-9);
    }
    return best;
}

double bareSeconds(const QByteArray& xml)
{
    return bestSeconds([&xml] { return bareRead(xml); });
}

void runBare(benchmark::State& state, const QByteArray& xml)
{
    for (auto _ : state) {
        const qint64 tokens = bareRead(xml);
        if (tokens < 0) {
            state.SkipWithError("the generated document does not parse");
            return;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

// One import outside the timed loop, after freed memory went back to the
// system, so that the peak resident size it reaches is its own.
template <typename Import>
double peakMegabytes(const QString& path, Import import)
{
    malloc_trim(0);
    const bool peakKnown = resetPeak();
    const qint64 before = statusKb("VmRSS");
    {
        const ImportResult r = import(path);
        benchmark::DoNotOptimize(r.patch.groups.data());
    }
    const qint64 peak = statusKb("VmHWM");
    return (peakKnown && before >= 0 && peak >= 0) ? double(peak - before) / 1024.0 : -1.0;
}

// ledWrites: LEDs whose records the baseline writes beside the bare pass.
template <typename Import>
void runImport(benchmark::State& state, const QString& path, const QByteArray& xml, Import import,
               int ledWrites = 0)
{
    const double bare = bareSeconds(xml);
    const double write = ledWrites > 0 ? bestSeconds([ledWrites] { return writeLeds(ledWrites); }) : 0.0;
    const double peakMb = peakMegabytes(path, import);
    double best = 1e30;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const ImportResult r = import(path);
        best = std::min(best, double(t.nsecsElapsed()) * 1e-9);
        if (!r.ok) {
            state.SkipWithError(qPrintable(r.error.toSourceString()));
            return;
        }
        benchmark::DoNotOptimize(r.patch.groups.data());
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
    const double documentMb = double(xml.size()) / (1024.0 * 1024.0);
    state.counters["document_mb"] = documentMb;
    state.counters["peak_mem_mb"] = peakMb;
    state.counters["peak_x_document"] = peakMb / documentMb;
    state.counters["bare_read_ms"] = bare * 1e3;
    // The fastest import against the fastest bare pass of the same document
    // (plus, where given, the fastest write of the LED records).
    state.counters["x_bare_read"] = best / bare;
    if (ledWrites > 0) {
        state.counters["led_write_ms"] = write * 1e3;
        state.counters["x_baseline"] = best / (bare + write);
    }
}

void BM_MadrixBareXmlRead_100kPixels(benchmark::State& state)
{
    if (!files().ok) {
        state.SkipWithError("cannot write the generated patches");
        return;
    }
    runBare(state, files().madrixXml);
}

void BM_MadrixImportGzip_100kPixels(benchmark::State& state)
{
    if (!files().ok) {
        state.SkipWithError("cannot write the generated patches");
        return;
    }
    runImport(state, files().madrixPath, files().madrixXml, &HPatch::importMadrix);
}

void BM_MadrixBareXmlRead_100kOnePixelFixtures(benchmark::State& state)
{
    if (!files().ok) {
        state.SkipWithError("cannot write the generated patches");
        return;
    }
    runBare(state, files().madrixDotsXml);
}

void BM_MadrixImportGzip_100kOnePixelFixtures(benchmark::State& state)
{
    if (!files().ok) {
        state.SkipWithError("cannot write the generated patches");
        return;
    }
    runImport(state, files().madrixDotsPath, files().madrixDotsXml, &HPatch::importMadrix);
}

void BM_ElmBareXmlRead_1000x500(benchmark::State& state)
{
    if (!files().ok) {
        state.SkipWithError("cannot write the generated patches");
        return;
    }
    runBare(state, files().elmXml);
}

void BM_ElmImport_1000x500(benchmark::State& state)
{
    if (!files().ok) {
        state.SkipWithError("cannot write the generated patches");
        return;
    }
    runImport(state, files().elmPath, files().elmXml, &HPatch::importElm, kElmStrips * kElmLeds);
}

} // namespace

BENCHMARK(BM_MadrixBareXmlRead_100kPixels)->Unit(benchmark::kMillisecond);
// A few iterations, so that the best of them meets the best bare pass.
BENCHMARK(BM_MadrixImportGzip_100kPixels)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_MadrixBareXmlRead_100kOnePixelFixtures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MadrixImportGzip_100kOnePixelFixtures)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_ElmBareXmlRead_1000x500)->Unit(benchmark::kMillisecond);
// As many attempts as its baselines get (about two seconds), so that the
// best of each meets the same machine.
BENCHMARK(BM_ElmImport_1000x500)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
