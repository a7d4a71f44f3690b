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

// A cube of n points `spacing` world units apart, fitted into the frame.
void setUpCube(Led3DRenderer& renderer, int n, float spacing = 4.0f)
{
    QList<Vec3f> points;
    points.reserve(n);
    const int side = int(std::ceil(std::cbrt(double(n))));
    for (int i = 0; i < n; ++i)
        points.append(Vec3f{float(i % side) * spacing, float((i / side) % side) * spacing,
                            float(i / (side * side)) * spacing});
    renderer.setPoints(points, {});
    renderer.setColors(randomColors(n));
    renderer.setRect(QRectF(-FrameSize.width() / 2, -FrameSize.height() / 2, FrameSize.width(), FrameSize.height()));
    renderer.fitToRect();
}

// The same cube, its points spaced so that the fitted camera shows dots of
// `radius` pixels: the fitted distance, and with it the dot radius, scales
// with the spacing.
void setUpCubeWithDotRadius(Led3DRenderer& renderer, int n, double radius)
{
    setUpCube(renderer, n);
    setUpCube(renderer, n, float(4.0 * renderer.dotRadiusPixels() / radius));
}

void paintRenderer(Led3DRenderer& renderer, QImage& image)
{
    QPainter painter(&image);
    painter.translate(FrameSize.width() / 2, FrameSize.height() / 2);
    renderer.paint(&painter, nullptr, nullptr);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
}

void BM_Renderer3DPaint(benchmark::State& state)
{
    const int n = int(state.range(0));
    Led3DRenderer renderer;
    setUpCube(renderer, n);
    renderer.fastDraw = state.range(1) != 0;
    QImage image(FrameSize, QImage::Format_RGB32);
    for (auto _ : state)
        paintRenderer(renderer, image);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Renderer3DPaint)
    ->ArgNames({"points", "fastDraw"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// Round dots, the default look, of 2.4 px and 7.7 px radius, against the
// fast-draw squares of the same points, painted alternately so that both meet
// the same load of the machine. The row's time is that of the round dots;
// x_squares compares the fastest paint of each. With "newRadius" every paint
// has a dot radius of its own, so that the dots' coverage masks are made
// again each time, as while zooming.
void BM_Renderer3DRoundDots(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool newRadius = state.range(1) != 0;
    Led3DRenderer renderer;
    setUpCubeWithDotRadius(renderer, n, state.range(2) / 10.0);
    const double fittedDistance = renderer.distance;
    QImage image(FrameSize, QImage::Format_RGB32);
    auto timedPaint = [&](bool fast) {
        renderer.fastDraw = fast;
        QElapsedTimer t;
        t.start();
        paintRenderer(renderer, image);
        return double(t.nsecsElapsed()) * 1e-9;
    };
    // Storage of both roads allocated, and the masks made, before timing.
    timedPaint(true);
    timedPaint(false);

    double bestDots = 1e30;
    double bestSquares = 1e30;
    qint64 paints = 0;
    for (auto _ : state) {
        if (newRadius)
            renderer.distance = fittedDistance * (1.0 + 1e-4 * double(++paints % 1000 + 1));
        bestSquares = std::min(bestSquares, timedPaint(true));
        const double dots = timedPaint(false);
        bestDots = std::min(bestDots, dots);
        state.SetIterationTime(dots);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["radius_px"] = renderer.dotRadiusPixels();
    state.counters["squares_ms"] = bestSquares * 1e3;
    state.counters["dots_ms"] = bestDots * 1e3;
    state.counters["x_squares"] = bestDots / bestSquares;
}
BENCHMARK(BM_Renderer3DRoundDots)
    ->ArgNames({"points", "newRadius", "radius_x10"})
    ->Args({100000, 0, 24})
    ->Args({10000, 0, 77})
    ->Args({100000, 1, 24})
    ->Args({10000, 1, 77})
    ->UseManualTime()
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
