// Recorded playback end to end on a 100,130-pixel patch (589 universes of
// 170 RGB LEDs): one frame from the clock's tick to the painted 2D monitor
// (the frame's records, the colour stage, both monitors' colour lists and a
// synchronous offscreen repaint of the 2D view). 60 fps needs under 16 ms.
//
// Start-up: from the theme and language switch to the shown, painted main
// window, as `main` runs it offscreen; the update check, which waits on the
// network for up to 5 s, is left out.
#include "app/mainwindow.h"

#include "i18n/i18n.h"
#include "monitor/led_monitor_view.h"
#include "panels/about_window.h"
#include "panels/playback_panel.h"
#include "sources/recording_writer.h"
#include "style/qor_style.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kUniverses = 589;
constexpr int kLedsPerUniverse = 170; // 510 channels of RGB
constexpr int kFrames = 16;

QString patchPath;
QString recordingPath;

// Turns the event loop until the window is on screen (at most 5 s).
bool waitExposed(QWidget& w)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (w.windowHandle() && w.windowHandle()->isExposed())
            return true;
    }
    return false;
}

// 19 groups of 31 devices, one 170-LED bar per device; device u sends
// universe u (Port-Address u) from 10.0.x.y, so the device keys ascend with u.
QByteArray bigPatch()
{
    return BenchSupport::barPatchJson("Bench", 1, 19, kUniverses, kLedsPerUniverse);
}

// One record per device per frame in device order, every byte changing from
// frame to frame so that each frame repaints every LED.
bool writeRecording(const QString& path)
{
    RecordingWriter writer;
    if (!writer.open(path, 40, kUniverses))
        return false;
    writer.setFormat(RecordKind::ArtDmx, QString());
    QByteArray data(510, '\0');
    for (int f = 0; f < kFrames; ++f)
        for (int u = 0; u < kUniverses; ++u) {
            for (int i = 0; i < data.size(); ++i)
                data[i] = char((i * 7 + u * 13 + f * 31) & 0xFF);
            if (!writer.writeRecord(quint16(u), data))
                return false;
        }
    writer.close();
    return true;
}

void BM_RecordedFrameTickToPainted2D(benchmark::State& state)
{
    MainWindow w;
    w.resize(1600, 900);
    w.show();
    if (!waitExposed(w)) {
        state.SkipWithError("the window was not exposed");
        return;
    }
    w.onUploadRequested(patchPath);
    w.onRecordingLoadRequested(recordingPath);
    if (!w.patchLoaded || w.recording.frameCount != kFrames || !w.recording.matchesPatch) {
        state.SkipWithError("the patch or the recording did not load as built");
        return;
    }
    QApplication::processEvents();

    qint64 frame = 0;
    double worstMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        w.onTick(frame);
        w.monitor2D->viewport()->repaint();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
        frame = (frame + 1) % kFrames;
    }
    state.counters["pixels"] = double(w.runtime.pixels.size());
    state.counters["worst_ms"] = worstMs;
    state.counters["render_ms_avg"] = w.renderMsAvg;

    // The share of the frame before the paint: records into colours and the
    // colour lists to both monitors.
    QElapsedTimer t;
    const int rendersTimed = 50;
    t.start();
    for (int i = 0; i < rendersTimed; ++i)
        w.renderFrame(i % kFrames);
    state.counters["render_only_ms"] = double(t.nsecsElapsed()) / 1e6 / rendersTimed;
}

BENCHMARK(BM_RecordedFrameTickToPainted2D)->Iterations(120)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_StartupToShownWindow(benchmark::State& state)
{
    auto* app = static_cast<QApplication*>(QCoreApplication::instance());
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QorStyle::setCurrentTheme(QorStyle::defaultThemeId());
        QorStyle::apply(app);
        I18n::applyLanguage(I18n::defaultLanguage());
        {
            MainWindow w;
            w.aboutWindow();
            w.show();
            if (!waitExposed(w)) {
                state.SkipWithError("the window was not exposed");
                return;
            }
            w.repaint();
            state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        }
        QApplication::processEvents();
    }
}

BENCHMARK(BM_StartupToShownWindow)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    BenchSupport::useOwnHome(home.path());
    QApplication app(argc, argv);
    patchPath = QDir(home.path()).filePath(QStringLiteral("bench.hpatch"));
    recordingPath = QDir(home.path()).filePath(QStringLiteral("bench.hvx"));
    if (!BenchSupport::writeFile(patchPath, bigPatch()))
        return 1;
    if (!writeRecording(recordingPath))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
