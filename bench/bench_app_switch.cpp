// A theme switch and a language switch of the main window with a
// 100,000-pixel patch loaded and shown: the time from the switch until every
// widget has been painted again in the new look or language (the posted
// polish, layout and language-change events handled, then the whole window,
// monitor included, repainted). Target: under 200 ms each. The theme switch
// is also set against one plain full repaint of the same window, timed just
// before each switch: its median at most 15 and its worst at most 30 of them.
#include "app/mainwindow.h"

#include "i18n/i18n.h"
#include "panels/patch_summary_panel.h"
#include "style/qor_style.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

constexpr int kDevices = 625;
constexpr int kLedsPerDevice = 160; // 480 channels of RGB; 625 x 160 = 100,000 LEDs

QString patchPath;

// 25 groups of 25 devices, one 160-LED bar per device, each bar on a row of
// its own.
QByteArray bigPatch()
{
    return BenchSupport::barPatchJson("Switch", 0, 25, kDevices, kLedsPerDevice);
}

// Posted events first (style polish, layouts, language changes, the
// zero-delay width update), then one synchronous paint of the whole window.
void renderEverything(MainWindow& window)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    window.repaint();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

bool prepare(MainWindow& window, benchmark::State& state)
{
    window.show();
    window.onUploadRequested(patchPath);
    if (window.runtime.pixels.size() != kDevices * kLedsPerDevice) {
        state.SkipWithError("the patch did not load with 100,000 pixels");
        return false;
    }
    // Shown means settled: the summary report's rows are added a step at a
    // time after the load, and those steps belong to the load, not to the
    // first switch.
    for (int i = 0; i < 1000 && !window.patchSummaryPanel->reportComplete(); ++i)
        QCoreApplication::processEvents();
    renderEverything(window);
    return true;
}

void BM_ThemeSwitch(benchmark::State& state)
{
    MainWindow window;
    if (!prepare(window, state))
        return;
    const QList<QorStyle::Theme>& themes = QorStyle::themes();
    int next = 1;
    std::vector<double> switchMs;
    std::vector<double> repaintMs;
    for (auto _ : state) {
        // The baseline: nothing changed, the whole window painted once.
        QElapsedTimer timer;
        timer.start();
        window.repaint();
        repaintMs.push_back(double(timer.nsecsElapsed()) / 1e6);

        timer.start();
        window.applyTheme(themes.at(next).id);
        renderEverything(window);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        switchMs.push_back(seconds * 1e3);
        next = (next + 1) % int(themes.size());
    }
    const double medianSwitch = median(switchMs);
    const double worst = *std::max_element(switchMs.begin(), switchMs.end());
    const double repaint = median(repaintMs);
    state.counters["median_ms"] = medianSwitch;
    state.counters["worst_ms"] = worst;
    state.counters["repaint_ms"] = repaint;
    state.counters["median_x"] = medianSwitch / repaint;
    state.counters["worst_x"] = worst / repaint;
    window.applyTheme(QorStyle::defaultThemeId());
}
BENCHMARK(BM_ThemeSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LanguageSwitch(benchmark::State& state)
{
    MainWindow window;
    if (!prepare(window, state))
        return;
    const QStringList codes{QStringLiteral("de"), QStringLiteral("ja"), QStringLiteral("ru"), QStringLiteral("en")};
    int next = 0;
    double worst = 0.0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window.setLanguage(codes.at(next));
        renderEverything(window);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds * 1e3);
        next = (next + 1) % int(codes.size());
    }
    state.counters["worst_ms"] = worst;
    window.setLanguage(QStringLiteral("en"));
    renderEverything(window);
}
BENCHMARK(BM_LanguageSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    BenchSupport::useOwnHome(home.path());
    QApplication app(argc, argv);
    // As at start-up, a theme is in force before the first window exists: a
    // switch goes from one style sheet to another, never from none.
    QorStyle::setCurrentTheme(QorStyle::defaultThemeId());
    QorStyle::apply(&app);
    patchPath = QDir(home.path()).filePath(QStringLiteral("switch.hpatch"));
    if (!BenchSupport::writeFile(patchPath, bigPatch()))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
