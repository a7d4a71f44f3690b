// Repaint and hit-test cost of the LED monitors on large installations:
// 100,000 LEDs is an ordinary large show, 1,000,000 the far end.
#include "monitor/led_3d_renderer.h"
#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "patch/patch_runtime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStyleOptionGraphicsItem>
#include <QTransform>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr QSize FrameSize(1600, 900);

// A square grid of n LEDs, 10 scene units apart; rotated LEDs are turned by
// 30 degrees about their centre, so they need the polygon fill.
PatchRuntime gridRuntime(int n, bool rotated)
{
    PatchRuntime rt;
    rt.pixels.reserve(n);
    const int side = int(std::ceil(std::sqrt(double(n))));
    const QTransform turn = QTransform().rotate(30.0);
    for (int i = 0; i < n; ++i) {
        const QPointF c((i % side) * 10.0 + 5.0, (i / side) * 10.0 + 5.0);
        QPolygonF square({QPointF(-4, -4), QPointF(4, -4), QPointF(4, 4), QPointF(-4, 4), QPointF(-4, -4)});
        if (rotated)
            square = turn.map(square);
        square.translate(c);
        RuntimePixel p;
        p.shape = square;
        p.bounds = square.boundingRect();
        p.isRect = !rotated;
        p.group = i % 8;
        p.holvport = (i / 8) % 4;
        p.fixture = 0;
        p.center = c;
        p.size = 8.0;
        rt.pixels.append(p);
        rt.sceneRect = i == 0 ? p.bounds : rt.sceneRect.united(p.bounds);
    }
    return rt;
}

QList<QRgb> randomColors(int n)
{
    QList<QRgb> colors(n);
    QRandomGenerator rng(42);
    for (QRgb& c : colors)
        c = 0xFF000000u | (rng.generate() & 0x00FFFFFFu);
    return colors;
}

// The transform with which the 2D view shows the whole patch.
QTransform fitTransform(const QRectF& r, const QSize& size)
{
    const double s = std::min(size.width() / (r.width() * 1.04), size.height() / (r.height() * 1.04));
    QTransform t;
    t.translate(size.width() / 2.0, size.height() / 2.0);
    t.scale(s, s);
    t.translate(-r.center().x(), -r.center().y());
    return t;
}

// One canvas of a grid patch, painted as the 2D view paints it when the
// whole patch fits the window.
struct CanvasFrame
{
    CanvasFrame(int n, bool rotated) : image(FrameSize, QImage::Format_RGB32)
    {
        item.setRuntime(gridRuntime(n, rotated));
        item.setColors(randomColors(n));
        option.exposedRect = item.boundingRect();
        transform = fitTransform(item.boundingRect(), FrameSize);
    }

    void paint()
    {
        image.fill(qRgb(60, 60, 60));
        QPainter painter(&image);
        painter.setTransform(transform);
        item.paint(&painter, &option, nullptr);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }

    double timedPaint()
    {
        QElapsedTimer timer;
        timer.start();
        paint();
        return double(timer.nsecsElapsed()) * 1e-9;
    }

    LedCanvasItem item;
    QImage image;
    QStyleOptionGraphicsItem option;
    QTransform transform;
};

void BM_CanvasRepaintRects(benchmark::State& state)
{
    const int n = int(state.range(0));
    CanvasFrame frame(n, false);
    for (auto _ : state)
        frame.paint();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CanvasRepaintRects)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same grid with every LED turned, so that each is a polygon. Its
// baseline, the unturned grid, is painted after each timed paint, so that
// both see the same load; vs_rects is the ratio of the two totals.
void BM_CanvasRepaintRotated(benchmark::State& state)
{
    const int n = int(state.range(0));
    CanvasFrame rotated(n, true);
    CanvasFrame rects(n, false);
    double rotatedTotal = 0.0;
    double rectsTotal = 0.0;
    for (auto _ : state) {
        const double seconds = rotated.timedPaint();
        state.SetIterationTime(seconds);
        rotatedTotal += seconds;
        rectsTotal += rects.timedPaint();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["rects_ms"] = rectsTotal * 1e3 / double(state.iterations());
    state.counters["vs_rects"] = rectsTotal > 0 ? rotatedTotal / rectsTotal : 0.0;
}
BENCHMARK(BM_CanvasRepaintRotated)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Half the hits land on an LED, half in a gap between LEDs, which walks
// every drawn pixel.
void BM_CanvasCellAt(benchmark::State& state)
{
    const int n = int(state.range(0));
    LedCanvasItem item;
    item.setRuntime(gridRuntime(n, state.range(1) != 0));
    const QRectF r = item.boundingRect();
    QRandomGenerator rng(7);
    QList<QPointF> probes;
    for (int i = 0; i < 256; ++i) {
        const double x = std::floor(rng.bounded(r.width() / 10.0)) * 10.0;
        const double y = std::floor(rng.bounded(r.height() / 10.0)) * 10.0;
        probes.append(i % 2 ? QPointF(x + 5.0, y + 5.0) : QPointF(x + 0.2, y + 0.2));
    }
    qsizetype k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(item.cellAt(probes[k]));
        k = (k + 1) % probes.size();
    }
}
BENCHMARK(BM_CanvasCellAt)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMicrosecond);

// The live benchmark's patch on the 2D view: 600 bars of 170 LEDs, each LED
// 10 x 10 units, a bar every 12 units down.
PatchRuntime barsRuntime()
{
    PatchRuntime rt;
    rt.pixels.reserve(600 * 170);
    for (int bar = 0; bar < 600; ++bar) {
        for (int led = 0; led < 170; ++led) {
            const QRectF r(led * 10.0, bar * 12.0, 10.0, 10.0);
            RuntimePixel p;
            p.shape = QPolygonF({r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()});
            p.bounds = r;
            p.isRect = true;
            p.group = bar / 60;
            p.holvport = bar % 60;
            p.fixture = 0;
            p.center = r.center();
            p.size = 10.0;
            rt.pixels.append(p);
            rt.sceneRect = rt.pixels.size() == 1 ? r : rt.sceneRect.united(r);
        }
    }
    return rt;
}

// The 2D view repainted as the window repaints it: a paint event of the
// whole viewport redirected into a 32-bit image, as into the window's
// backing store, with the bars patch fitted. Its baseline, the same paint
// of a view of the same size without a patch (the background alone), is
// painted after each timed paint; vs_background is the ratio of the totals.
void BM_MonitorViewRepaintBars(benchmark::State& state)
{
    const QSize size(900, 700);
    LedMonitorView view;
    view.resize(size);
    view.show();
    const PatchRuntime rt = barsRuntime();
    view.setPatch(Patch(), rt);
    view.canvas()->setColors(randomColors(int(rt.pixels.size())));
    LedMonitorView empty;
    empty.resize(size);
    empty.show();
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    QImage backgroundImage(empty.viewport()->size(), QImage::Format_RGB32);
    double viewTotal = 0.0;
    double backgroundTotal = 0.0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        view.viewport()->render(&image);
        const double seconds = double(timer.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        viewTotal += seconds;
        timer.start();
        empty.viewport()->render(&backgroundImage);
        backgroundTotal += double(timer.nsecsElapsed()) * 1e-9;
    }
    benchmark::DoNotOptimize(image.constBits());
    state.SetItemsProcessed(state.iterations() * rt.pixels.size());
    state.counters["background_ms"] = backgroundTotal * 1e3 / double(state.iterations());
    state.counters["vs_background"] = backgroundTotal > 0 ? viewTotal / backgroundTotal : 0.0;
}
BENCHMARK(BM_MonitorViewRepaintBars)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Renderer3DPaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    QList<Vec3f> points;
    points.reserve(n);
    const int side = int(std::ceil(std::cbrt(double(n))));
    for (int i = 0; i < n; ++i)
        points.append(Vec3f{float(i % side) * 4.0f, float((i / side) % side) * 4.0f, float(i / (side * side)) * 4.0f});
    Led3DRenderer renderer;
    renderer.setPoints(points, {});
    renderer.setColors(randomColors(n));
    renderer.setRect(QRectF(-FrameSize.width() / 2, -FrameSize.height() / 2, FrameSize.width(), FrameSize.height()));
    renderer.fitToRect();
    renderer.fastDraw = state.range(1) != 0;
    QImage image(FrameSize, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.translate(FrameSize.width() / 2, FrameSize.height() / 2);
        renderer.paint(&painter, nullptr, nullptr);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Renderer3DPaint)
    ->ArgNames({"points", "fastDraw"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
