// What the live road's 20 ms push shows when packets arrive between pushes,
// and what the 3D monitor shows while its tab is hidden. Packets are handed
// to the main window's packet handler directly, so no node is needed and the
// pushes happen exactly where the test calls them.

#include "app/mainwindow.h"
#include "app/app_settings.h"

#include "monitor/led_3d_renderer.h"
#include "monitor/led_3d_view.h"
#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"
#include "panels/dmx_inspector.h"
#include "sources/hvx_reader.h"
#include "app_test_support.h"

#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString testHome = AppTest::makeTestHome("zoz-live-push");

// Universe 0: two RGBW LEDs (runtime pixels 0-1, channels 0-3 and 4-7).
// Universe 1: two RGB LEDs (pixels 2-3, channels 0-2 and 3-5).
QByteArray patchJson()
{
    const char* rgbwLeds =
        "{\"posX\": 0, \"posY\": 0, \"posZ\": 0, \"address\": 0, \"channels\": [1, 2, 3, 4]}, "
        "{\"posX\": 1, \"posY\": 0, \"posZ\": 0, \"address\": 4, \"channels\": [1, 2, 3, 4]}";
    return AppTest::patchJson(QStringLiteral("Push"), {{QStringLiteral("G0"), 0, 1, 8, rgbwLeds},
                                                       {QStringLiteral("G1"), 1, 1, 8}});
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Counts the paint events a widget receives.
struct PaintCount : QObject
{
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Delivers what is posted (scene updates, update requests, paints) without waiting.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestLivePush : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString patchPath;

    std::unique_ptr<MainWindow> window()
    {
        auto w = std::make_unique<MainWindow>();
        w->onUploadRequested(patchPath);
        w->liveRadio->setChecked(true);
        w->monitorTabs->setCurrentIndex(0);
        return w;
    }

    static void receive(MainWindow& w, quint16 portAddress, const QByteArray& data)
    {
        w.onDmxReceived(portAddress, data, QHostAddress());
    }

    // The 3D renderer's colours that the 2D canvas's colours give.
    static QList<QRgb> expected3D(const MainWindow& w)
    {
        const QList<QRgb>& pixels = w.monitor2D->canvas()->colorList();
        QList<QRgb> out;
        for (const int index : w.monitor3D->pointPixelIndices())
            out.append(pixels.at(index));
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        patchPath = dir.filePath(QStringLiteral("push.hpatch"));
        QFile f(patchPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(patchJson());
    }

    void init() { AppSettings::open()->clear(); }

    void packetsBetweenPushesShowTheLatest_data()
    {
        QTest::addColumn<bool>("whiteMix");
        QTest::newRow("white mix off") << false;
        QTest::newRow("white mix on") << true;
    }

    // Several packets of one universe between two pushes: the push shows the
    // last, every packet is recorded, the inspector gets the last bytes, the
    // hover line shows the last colour even before the push, and the whites
    // of the earlier packets still count towards the peak.
    void packetsBetweenPushesShowTheLatest()
    {
        QFETCH(bool, whiteMix);
        auto w = window();
        QVERIFY(w->patchLoaded);
        w->colorModel.setWhiteMix(whiteMix);
        w->inspector->setUniverses({0, 1});
        QCOMPARE(w->inspectorUniverse, 0);
        const QString path = dir.filePath(QStringLiteral("push-%1.hvx").arg(whiteMix));
        QFile::remove(path);
        QVERIFY(w->recordingWriter.open(path, 40, 2));

        receive(*w, 0, bytes({10, 20, 30, 200, 1, 2, 3, 0}));
        receive(*w, 1, bytes({90, 80, 70, 60, 50, 40}));
        receive(*w, 0, bytes({11, 21, 31, 0, 4, 5, 6, 0}));
        receive(*w, 9, bytes({1, 2, 3})); // outside the patch
        receive(*w, 0, bytes({12, 22, 32, 0, 7, 8, 9, 0}));
        QCOMPARE(w->recordingWriter.records, qint64(5));
        QVERIFY(w->liveDirty);
        // Packets never repaint.
        QCOMPARE(qRed(w->monitor2D->canvas()->colorList().at(0)), 0);

        w->onCellHovered(0);
        QVERIFY2(w->hoverLabel->text().endsWith(QStringLiteral("rgb(12, 22, 32)")), qPrintable(w->hoverLabel->text()));

        w->onRepaintTimer();
        QVERIFY(!w->liveDirty);
        const QList<QRgb>& colors = w->monitor2D->canvas()->colorList();
        QCOMPARE(colors.at(0), qRgb(12, 22, 32));
        QCOMPARE(colors.at(1), qRgb(7, 8, 9));
        QCOMPARE(colors.at(2), qRgb(90, 80, 70));
        QCOMPARE(colors.at(3), qRgb(60, 50, 40));
        QCOMPARE(w->colorModel.peakWhite(), 200);
        QCOMPARE(w->colorModel.universeData(0), bytes({12, 22, 32, 0, 7, 8, 9, 0}));
        QTRY_COMPARE(w->inspector->grid->data, bytes({12, 22, 32, 0, 7, 8, 9, 0}));

        // A push without new packets changes nothing.
        w->onRepaintTimer();
        QCOMPARE(w->monitor2D->canvas()->colorList().at(0), qRgb(12, 22, 32));

        w->recordingWriter.close();
        HPatch::HvxReader reader;
        const RecordingReadResult result = reader.load(path, nullptr, true);
        QVERIFY2(result.ok, qPrintable(result.error.toString()));
        QCOMPARE(reader.records.size(), qsizetype(5));
    }

    // Of several packets between two pushes only the last is converted, yet
    // the levels come out as if each had been applied on arrival: a shorter
    // packet leaves the levels beyond its end as the earlier one set them.
    void aShorterPacketKeepsTheLevelsBeyondItsEnd()
    {
        auto w = window();
        PatchRuntime rt;
        for (const quint16 channel : {quint16(0), quint16(5)}) {
            RuntimePixel p;
            p.kinetic = true;
            p.hasPositionChannel = true;
            p.positionChannel = channel;
            rt.pixels.append(p);
        }
        rt.pixelsByPortAddress.insert(3, QList<int>{0, 1});
        w->runtime = rt;
        w->colorModel.setPatch(&w->runtime);

        receive(*w, 3, bytes({51, 0, 0, 0, 0, 102})); // both levels
        receive(*w, 3, bytes({153}));                 // only the first
        receive(*w, 3, bytes({204, 0}));              // only the first again
        w->onRepaintTimer();
        QCOMPARE(w->colorModel.levels(), (QList<float>{40.0f, 20.0f}));

        receive(*w, 3, bytes({0, 0, 0, 0, 0, 255}));
        receive(*w, 3, bytes({255, 0, 0, 0, 0, 0}));
        w->onRepaintTimer();
        QCOMPARE(w->colorModel.levels(), (QList<float>{50.0f, 0.0f}));
    }

    // Bytes held for a push are dropped with the picture: after a patch load
    // the next push shows only what came after it.
    void aPatchLoadDropsHeldPackets()
    {
        auto w = window();
        receive(*w, 1, bytes({90, 80, 70, 60, 50, 40}));
        w->onUploadRequested(patchPath);
        w->liveDirty = true;
        w->onRepaintTimer();
        QCOMPARE(w->monitor2D->canvas()->colorList(), QList<QRgb>(4, qRgb(0, 0, 0)));
    }

    // A show that resends the same frame, as controllers do, marks every
    // tick dirty; the 2D monitor repaints only when the picture changed.
    void anUnchangedFrameIsNotPaintedAgain()
    {
        auto w = window();
        w->resize(900, 600);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        PaintCount count;
        w->monitor2D->viewport()->installEventFilter(&count);
        const QByteArray frame = bytes({90, 80, 70, 60, 50, 40});
        receive(*w, 1, frame);
        w->onRepaintTimer();
        QTRY_VERIFY(count.paints > 0);
        settle();
        count.paints = 0;
        receive(*w, 1, frame);
        w->onRepaintTimer();
        settle();
        QCOMPARE(count.paints, 0);
        receive(*w, 1, bytes({91, 80, 70, 60, 50, 40}));
        w->onRepaintTimer();
        QTRY_VERIFY(count.paints > 0);
        QCOMPARE(w->monitor2D->canvas()->colorList().at(2), qRgb(91, 80, 70));
    }

    // The hidden 3D monitor keeps the latest pushed picture and shows it when
    // its tab is shown; once shown it takes each push at once.
    void hidden3DMonitorShowsTheLatestPictureWhenShown()
    {
        auto w = window();
        const QList<QRgb> before = w->monitor3D->renderer()->colorList();
        receive(*w, 0, bytes({10, 20, 30, 0, 1, 2, 3, 0}));
        w->onRepaintTimer();
        receive(*w, 1, bytes({90, 80, 70, 60, 50, 40}));
        w->onRepaintTimer();
        QCOMPARE(w->monitor3D->renderer()->colorList(), before); // hidden: not mapped yet
        // Packets after the last push are not part of the picture yet.
        receive(*w, 0, bytes({99, 99, 99, 0, 99, 99, 99, 0}));

        w->monitorTabs->setCurrentIndex(1);
        const QList<QRgb> shown = w->monitor3D->renderer()->colorList();
        QCOMPARE(shown, expected3D(*w));
        QVERIFY(shown.contains(qRgb(90, 80, 70)));
        QVERIFY(shown.contains(qRgb(10, 20, 30)));

        w->onRepaintTimer();
        QCOMPARE(w->monitor3D->renderer()->colorList(), expected3D(*w));
        QVERIFY(w->monitor3D->renderer()->colorList().contains(qRgb(99, 99, 99)));

        // A picture held for the hidden tab belongs to its patch.
        w->monitorTabs->setCurrentIndex(0);
        receive(*w, 1, bytes({5, 6, 7, 8, 9, 10}));
        w->onRepaintTimer();
        w->onUploadRequested(patchPath);
        w->monitorTabs->setCurrentIndex(1);
        QCOMPARE(w->monitor3D->renderer()->colorList(), QList<QRgb>(4, 0xFFFFFFFFu));
    }
};

QTEST_MAIN(TestLivePush)
#include "tst_live_push.moc"
