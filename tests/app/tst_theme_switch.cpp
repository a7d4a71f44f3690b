// A theme switch ends in exactly the look that a start in that theme gives:
// for every theme, the main window with a patch loaded, switched to the theme
// from two others, is pixel for pixel the window that was built after the
// theme had been applied, on every side tab, both playback tabs and both
// monitors, and its patch summary is the same document.

#include "app/mainwindow.h"

#include "panels/patch_bar.h"
#include "panels/patch_summary_panel.h"
#include "style/qor_style.h"
#include "app_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QStyleHints>
#include <QTextBrowser>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

const QString testHome = AppTest::makeTestHome("zoz-theme-switch");

// `groups` groups of `devices` devices, one RGB bar per device on a row of its
// own: more universes than the summary report shows at once, so that its rows
// are also added after a switch. Every other bar has 8 LEDs and so runs past
// the 16-channel limit, which the report marks in the theme's error colour.
QByteArray patchJson(int groups, int devices)
{
    QByteArray out = "{\"fileFormatVersion\": \"2.4\", \"projectParams\": {\"projectName\": \"Looks\", "
                     "\"device\": 0, \"protocol\": 0, \"selectedChLimit\": 16}, \"corePatchData\": [";
    QByteArray items;
    for (int g = 0; g < groups; ++g) {
        out += g ? ", " : "";
        out += "{\"groupName\": \"G" + QByteArray::number(g) + "\", \"groupColor\": \"#3080f0\", \"holvports\": [";
        for (int h = 0; h < devices; ++h) {
            const int u = g * devices + h;
            const int leds = u % 2 ? 8 : 4;
            out += h ? ", " : "";
            out += "{\"holvportName\": \"H" + QByteArray::number(u) + "\", \"universe\": " + QByteArray::number(u & 15)
                + ", \"subNet\": " + QByteArray::number((u >> 4) & 15) + ", \"Net\": " + QByteArray::number(u >> 8)
                + ", \"PortNo\": 1, \"targetIP\": [10, 0, 0, " + QByteArray::number(u % 250 + 1)
                + "], \"fixtures\": [{\"fixtureName\": \"Bar\", \"maxChannelCount\": " + QByteArray::number(3 * leds)
                + ", \"shapeType\": 0, \"countX\": " + QByteArray::number(leds)
                + ", \"countY\": 1, \"countZ\": 1, \"leds\": [";
            for (int l = 0; l < leds; ++l)
                out += (l ? ", " : "") + QByteArray("{\"posX\": ") + QByteArray::number(l)
                    + ", \"posY\": 0, \"posZ\": 0, \"address\": " + QByteArray::number(3 * l)
                    + ", \"channels\": [1, 2, 3]}";
            out += "]}]}";
            items += (items.isEmpty() ? "" : ", ") + QByteArray("{\"scenePosX\": 0, \"scenePosY\": ")
                + QByteArray::number(12 * u) + ", \"rotationAngle\": 0, \"resizeFactor\": 1, \"dimX\": "
                + QByteArray::number(leds) + ", \"dimY\": 1, \"dimZ\": 1, \"selectedZ\": -1, \"rect\": [0, 0, "
                + QByteArray::number(10 * leds) + ", 10], \"fixIndex\": 0, \"holvIndex\": " + QByteArray::number(h)
                + ", \"grpIndex\": " + QByteArray::number(g) + "}";
        }
        out += "]}";
    }
    out += "], \"sceneLayout\": {\"ledItems\": [" + items + "]}}";
    return out;
}

QString patchPath()
{
    static const QString path = [] {
        const QString p = QDir(testHome).filePath(QStringLiteral("looks.hpatch"));
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly) || f.write(patchJson(4, 40)) <= 0)
            qFatal("cannot write the test patch");
        return p;
    }();
    return path;
}

// Everything a change leaves queued: polish, layout and update requests, the
// zero-delay side-panel width, and the report rows added step by step.
void settle(MainWindow& w)
{
    for (int i = 0; i < 100 && !w.patchSummaryPanel->reportComplete(); ++i)
        QCoreApplication::processEvents();
    QVERIFY(w.patchSummaryPanel->reportComplete());
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

std::unique_ptr<MainWindow> windowWithPatch()
{
    auto w = std::make_unique<MainWindow>();
    w->resize(1280, 860);
    w->show();
    w->onUploadRequested(patchPath());
    if (!w->patchLoaded)
        qFatal("the test patch did not load");
    return w;
}

// The window in every arrangement of its tabs. The status lines say how the
// window got here (the load time, the theme just chosen), so both windows
// show the same lines.
struct Looks
{
    QList<QImage> shots;
    QString report; // the summary report's document as HTML
};

Looks looks(MainWindow& w)
{
    w.showStatus([] { return QStringLiteral("Looks compared."); }, 0);
    w.patchBar->status->setMessage(QStringLiteral("Loaded."), QorStyle::MsgInfo);
    Looks out;
    // Both what the window paints now and what it last put on the screen: a
    // part that missed its repaint after the switch shows only in the latter.
    const auto take = [&] {
        settle(w);
        out.shots.append(w.grab().toImage());
        out.shots.append(w.screen()->grabWindow(w.winId()).toImage());
    };
    for (int side = 0; side < w.sideTabs->count(); ++side) {
        w.sideTabs->setCurrentIndex(side);
        take();
    }
    w.sideTabs->setCurrentIndex(0);
    w.playbackTabs->setCurrentIndex(1);
    take();
    w.playbackTabs->setCurrentIndex(0);
    w.monitorTabs->setCurrentIndex(1);
    take();
    w.monitorTabs->setCurrentIndex(0);
    out.report = w.patchSummaryPanel->report->toHtml();
    return out;
}

// Empty when both are the same image; otherwise where and how they differ.
QString difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("size %1x%2 against %3x%4")
            .arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    QPoint first;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (p[col] == q[col])
                continue;
            if (count++ == 0)
                first = QPoint(col, row);
        }
    }
    if (count == 0)
        return QString();
    return QStringLiteral("%1 pixels differ, the first at (%2, %3): %4 after the switch, %5 after a start")
        .arg(count).arg(first.x()).arg(first.y())
        .arg(QString::number(x.pixel(first), 16), QString::number(y.pixel(first), 16));
}

} // namespace

class TestThemeSwitch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A blinking text cursor would be caught in either phase.
    void initTestCase() { QGuiApplication::styleHints()->setCursorFlashTime(0); }

    void init() { MainWindow::appSettings()->clear(); }

    void cleanupTestCase()
    {
        QorStyle::setCurrentTheme(QorStyle::defaultThemeId());
        QorStyle::apply(qApp);
    }

    void switchLooksLikeAStartInThatTheme_data()
    {
        QTest::addColumn<int>("target");
        const QList<QorStyle::Theme>& themes = QorStyle::themes();
        for (int i = 0; i < int(themes.size()); ++i)
            QTest::newRow(qPrintable(themes.at(i).id)) << i;
    }

    void switchLooksLikeAStartInThatTheme()
    {
        QFETCH(int, target);
        const QList<QorStyle::Theme>& themes = QorStyle::themes();
        const int count = int(themes.size());
        const QString id = themes.at(target).id;

        // A start: the theme is in force before the first widget exists.
        QorStyle::setCurrentTheme(id);
        QorStyle::apply(qApp);
        Looks started;
        {
            const std::unique_ptr<MainWindow> w = windowWithPatch();
            started = looks(*w);
        }

        // A window started in another theme and switched twice: once while
        // the report's rows are still being added, once when it is whole.
        QorStyle::setCurrentTheme(themes.at((target + 1) % count).id);
        QorStyle::apply(qApp);
        const std::unique_ptr<MainWindow> w = windowWithPatch();
        QVERIFY(!w->patchSummaryPanel->reportComplete());
        w->applyTheme(themes.at((target + 2) % count).id);
        settle(*w);
        w->applyTheme(id);
        const Looks switched = looks(*w);

        QCOMPARE(switched.shots.size(), started.shots.size());
        for (int i = 0; i < int(started.shots.size()); ++i) {
            const QString diff = difference(switched.shots.at(i), started.shots.at(i));
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("view %1: %2").arg(i).arg(diff)));
        }
        QCOMPARE(switched.report, started.report);
    }
};

QTEST_MAIN(TestThemeSwitch)
#include "tst_theme_switch.moc"
