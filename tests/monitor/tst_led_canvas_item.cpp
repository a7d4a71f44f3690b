/*
 * Checks a flat LED canvas item through its lists of flags, colours and draw order, through hit
 * tests, and by painting it into images and reading pixels. Small patches with known coordinates
 * cover filters, highlight and stacking. The later tests compare whole pictures: the batched way
 * of filling must match one painter call per LED exactly, under several zooms, pans and exposed
 * parts, and also when one canvas is reused while its state changes. Images start out grey (60,
 * 60, 60), so that shade means nothing was painted there. Random layouts use fixed seeds, so a
 * failure repeats.
 */
#include "monitor/led_canvas_item.h"

#include "style/qor_style.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

#include <functional>
#include <vector>

namespace {

// Keeps the rectangle as given for both outline and bounds. The size is the height, which matters
// for rectangles that aren't square.
RuntimePixel rectPixel(const QRectF& r, int group, int holvport, quint16 z = 0)
{
    RuntimePixel p;
    p.shape = QPolygonF({r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()});
    p.bounds = r;
    p.isRect = true;
    p.group = group;
    p.holvport = holvport;
    p.fixture = 0;
    p.posZ = z;
    p.center = r.center();
    p.size = r.height();
    return p;
}

// A square turned by 45 degrees about its centre: its corners touch the
// middle of each side of its bounds.
RuntimePixel diamondPixel(const QPointF& c, double half, int group, int holvport)
{
    // isRect is false, so the outline decides what is filled and hit. With centre (20, 20) and
    // half 20 the bounds are 0 to 40 both ways, but the corner areas of that square lie outside
    // the shape.
    RuntimePixel p;
    p.shape = QPolygonF({c + QPointF(0, -half), c + QPointF(half, 0), c + QPointF(0, half), c + QPointF(-half, 0),
                         c + QPointF(0, -half)});
    p.bounds = p.shape.boundingRect();
    p.isRect = false;
    p.group = group;
    p.holvport = holvport;
    p.fixture = 0;
    p.center = c;
    p.size = 2 * half;
    return p;
}

// Joins the pixel bounds into the scene rectangle, which the item returns as its bounding
// rectangle. A test that later moves a pixel has to update it by hand.
PatchRuntime runtimeOf(const QList<RuntimePixel>& pixels)
{
    PatchRuntime rt;
    rt.pixels = pixels;
    for (const RuntimePixel& p : pixels)
        rt.sceneRect = rt.sceneRect.isNull() ? p.bounds : rt.sceneRect.united(p.bounds);
    return rt;
}

// Three groups side by side, 10 x 10 each: group 0 holvports 0 and 1,
// group 1 holvports 0 .. 2, group 2 holvport 0.
PatchRuntime threeGroups()
{
    // Pixel i covers x from 10 * i to 10 * i + 10, so x = 10 * i + 5 probes its middle. No pixel
    // uses holvport 1 of group 1, yet it still gets a flag, because flags run up to the highest
    // holvport.
    return runtimeOf({rectPixel(QRectF(0, 0, 10, 10), 0, 0), rectPixel(QRectF(10, 0, 10, 10), 0, 1),
                      rectPixel(QRectF(20, 0, 10, 10), 1, 0), rectPixel(QRectF(30, 0, 10, 10), 1, 2),
                      rectPixel(QRectF(40, 0, 10, 10), 2, 0)});
}

// Scene units map 1:1 onto image pixels from the scene origin.
QImage paintCanvas(LedCanvasItem& item, const QSize& size, const QRectF& exposed = QRectF())
{
    // Calls paint() directly, without scene or view, so the option has to carry the exposed
    // rectangle that a view would fill in. A null rectangle exposes the whole item.
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(60, 60, 60));
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    option.exposedRect = exposed.isNull() ? item.boundingRect() : exposed;
    item.paint(&painter, &option, nullptr);
    // Painting must end before the image is handed back, as the painter is still active on it
    // until then.
    painter.end();
    return image;
}

QString rgbText(QRgb c) { return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); }

// A macro and not a function, so that a mismatch leaves the test itself and is reported at the
// line of the caller. Alpha is dropped from the actual colour; the expected one must be opaque, as
// qRgb() makes it.
#define COMPARE_RGB(actual, expected)                                                                        \
    QVERIFY2(qRgb(qRed(actual), qGreen(actual), qBlue(actual)) == (expected),                                 \
             qPrintable(rgbText(actual) + QStringLiteral(" != ") + rgbText(expected)))

// Counts paint calls and still draws, which lets a test tell whether a setter asked for a repaint.
class CountingCanvas : public LedCanvasItem
{
public:
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        ++paints;
        LedCanvasItem::paint(painter, option, widget);
    }
    int paints = 0;
};

} // namespace

class TestLedCanvasItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyItemPaintsNothingAndHitsNothing();
    void newRuntimeIsBlackWithEveryFilterOpen();
    void colorsOfWrongSizeAreIgnoredWithoutRepaint();
    void alphaIsIgnoredAndClearColorsGoesDark();
    void layerFilterHidesOtherLayers();
    void setAllVisibleReopensGroupsButKeepsLayer();
    void filterIndicesOutOfRangeAreIgnored();
    void holvportOutsideFlagsCountsAsVisible();
    void highlightNeedsBothIndices();
    void highlightDimsOthersAndOutlinesHolvportOnTop();
    void higherIndexPaintsOnTopAndIsHitFirst();
    void rotatedShapeIsFilledAndHitByOutline();
    void kineticPixelIsNeitherDrawnNorHit();
    void hiddenPixelIsNotHit();
    void onlyExposedPixelsArePainted();
    void clearEmptiesEverything();
    void batchedFillsPaintAsThePainterDoes_data();
    void batchedFillsPaintAsThePainterDoes();
    void keptCanvasPaintsAsAFreshOne();
    void exposedPartsPaintAsThePainterDoes();
};

void TestLedCanvasItem::emptyItemPaintsNothingAndHitsNothing()
{
    LedCanvasItem item;
    QCOMPARE(item.boundingRect(), QRectF());
    // -1 is the answer when no LED lies at the point.
    QCOMPARE(item.cellAt(QPointF(0, 0)), -1);
    QCOMPARE(item.visibleCount(), 0);
    // Qt passes the exact exposed part in the style option only for items with this flag; without
    // it the option holds the whole bounding rectangle and LEDs outside the exposed part couldn't
    // be skipped.
    QVERIFY(item.flags() & QGraphicsItem::ItemUsesExtendedStyleOption);
    QVERIFY(!item.acceptHoverEvents());
}

void TestLedCanvasItem::newRuntimeIsBlackWithEveryFilterOpen()
{
    LedCanvasItem item;
    item.setRuntime(threeGroups());
    QCOMPARE(item.boundingRect(), QRectF(0, 0, 50, 10));
    QCOMPARE(item.colorList(), QList<QRgb>(5, 0xFF000000u));
    QCOMPARE(item.drawOrder(), QList<int>({0, 1, 2, 3, 4}));
    QCOMPARE(item.groupFlags(), QList<bool>(3, true));
    QCOMPARE(item.holvportFlags(), QList<QList<bool>>({{true, true}, {true, true, true}, {true}}));
    // -1 lets LEDs of any layer through; 0 and up select a single layer.
    QCOMPARE(item.visibleZ(), -1);
    QVERIFY(!item.highlightActive());

    const QImage image = paintCanvas(item, QSize(50, 10));
    // Steps from centre to centre. Dark LEDs are really painted: black replaces the grey
    // background.
    for (int x = 5; x < 50; x += 10)
        COMPARE_RGB(image.pixel(x, 5), qRgb(0, 0, 0));
}

void TestLedCanvasItem::colorsOfWrongSizeAreIgnoredWithoutRepaint()
{
    QGraphicsScene scene;
    // Allocated with new because addItem() gives the scene ownership and the scene deletes it.
    auto* item = new CountingCanvas;
    scene.addItem(item);
    item->setRuntime(threeGroups());
    QGraphicsView view(&scene);
    view.resize(200, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The first paint has to be over before the counter is reset, or it would count against the
    // rejected colours below.
    QTRY_VERIFY(item->paints > 0);

    item->paints = 0;
    // Four colours for five LEDs: the list is refused as a whole, not applied to the first four.
    item->setColors(QList<QRgb>(4, qRgb(255, 0, 0)));
    // Repaints arrive through the event loop, so it has to run for a while before a count of 0
    // means anything.
    QTest::qWait(50);
    QCOMPARE(item->paints, 0);
    QCOMPARE(item->colorList(), QList<QRgb>(5, 0xFF000000u));

    item->setColors(QList<QRgb>(5, qRgb(255, 0, 0)));
    QTRY_VERIFY(item->paints > 0);
    QCOMPARE(item->colorList(), QList<QRgb>(5, qRgb(255, 0, 0)));
}

void TestLedCanvasItem::alphaIsIgnoredAndClearColorsGoesDark()
{
    LedCanvasItem item;
    item.setRuntime(threeGroups());
    // Alpha runs from 0 to 255 here and makes no difference: 0x12345678 is painted as (0x34, 0x56,
    // 0x78), at full opacity.
    item.setColors({0x00FF0000u, 0x8000FF00u, 0xFF0000FFu, 0x00000000u, 0x12345678u});
    QImage image = paintCanvas(item, QSize(50, 10));
    COMPARE_RGB(image.pixel(5, 5), qRgb(255, 0, 0));
    COMPARE_RGB(image.pixel(15, 5), qRgb(0, 255, 0));
    COMPARE_RGB(image.pixel(25, 5), qRgb(0, 0, 255));
    COMPARE_RGB(image.pixel(35, 5), qRgb(0, 0, 0));
    COMPARE_RGB(image.pixel(45, 5), qRgb(0x34, 0x56, 0x78));

    item.clearColors();
    // The list keeps one opaque black entry per LED and isn't emptied.
    QCOMPARE(item.colorList(), QList<QRgb>(5, 0xFF000000u));
    image = paintCanvas(item, QSize(50, 10));
    COMPARE_RGB(image.pixel(5, 5), qRgb(0, 0, 0));
}

void TestLedCanvasItem::layerFilterHidesOtherLayers()
{
    LedCanvasItem item;
    item.setRuntime(threeGroups());
    item.setColors(QList<QRgb>(5, qRgb(255, 255, 255)));
    // No LED lies on layer 3, so nothing is drawn and the background shows through, unlike a dark
    // LED, which is black.
    item.setVisibleZ(3);
    QVERIFY(item.drawOrder().isEmpty());
    QCOMPARE(item.visibleCount(), 0);
    QImage image = paintCanvas(item, QSize(50, 10));
    COMPARE_RGB(image.pixel(5, 5), qRgb(60, 60, 60));

    item.setVisibleZ(-1);
    QCOMPARE(item.visibleCount(), 5);

    PatchRuntime layered = runtimeOf({rectPixel(QRectF(0, 0, 10, 10), 0, 0, 0), rectPixel(QRectF(10, 0, 10, 10), 0, 0, 1),
                                      rectPixel(QRectF(20, 0, 10, 10), 0, 0, 1)});
    item.setRuntime(layered);
    item.setVisibleZ(1);
    // Pixels 1 and 2 lie on layer 1, pixel 0 on layer 0; the order lists indices into the runtime,
    // not positions within the layer.
    QCOMPARE(item.drawOrder(), QList<int>({1, 2}));
    item.setVisibleZ(0);
    QCOMPARE(item.drawOrder(), QList<int>({0}));
}

void TestLedCanvasItem::setAllVisibleReopensGroupsButKeepsLayer()
{
    LedCanvasItem item;
    PatchRuntime rt = threeGroups();
    // Moves pixel 4 to layer 2, so the layer filter has something to remove further down.
    rt.pixels[4].posZ = 2;
    item.setRuntime(rt);
    item.setGroupVisible(1, false);
    QCOMPARE(item.drawOrder(), QList<int>({0, 1, 4}));
    // The filters add up: group 1 has taken out pixels 2 and 3, this takes out pixel 1, and layer
    // 0 then drops pixel 4.
    item.setHolvportVisible(0, 1, false);
    QCOMPARE(item.drawOrder(), QList<int>({0, 4}));
    item.setVisibleZ(0);
    QCOMPARE(item.drawOrder(), QList<int>({0}));

    item.setAllVisible(true);
    // Pixels 1, 2 and 3 return, but pixel 4 on layer 2 stays out because the chosen layer is still
    // 0.
    QCOMPARE(item.drawOrder(), QList<int>({0, 1, 2, 3}));
    QCOMPARE(item.visibleZ(), 0);
    QCOMPARE(item.groupFlags(), QList<bool>(3, true));

    item.setAllVisible(false);
    QVERIFY(item.drawOrder().isEmpty());
    // Holvport flags are closed along with the group flags, including the one for holvport 1,
    // which has no LED.
    QCOMPARE(item.holvportFlags().at(1), QList<bool>(3, false));
}

void TestLedCanvasItem::filterIndicesOutOfRangeAreIgnored()
{
    LedCanvasItem item;
    item.setRuntime(threeGroups());
    item.setGroupVisible(7, false);
    item.setGroupVisible(-1, false);
    // Group 2 exists but has the single holvport 0, so index 1 is out of range inside a valid
    // group.
    item.setHolvportVisible(2, 1, false);
    item.setHolvportVisible(5, 0, false);
    item.setHolvportVisible(0, -1, false);
    QCOMPARE(item.visibleCount(), 5);
    QCOMPARE(item.groupFlags(), QList<bool>(3, true));
    QCOMPARE(item.holvportFlags().at(2), QList<bool>({true}));
}

void TestLedCanvasItem::holvportOutsideFlagsCountsAsVisible()
{
    LedCanvasItem item;
    // A negative holvport is not covered by any flag list; a negative group
    // is never shown.
    item.setRuntime(runtimeOf({rectPixel(QRectF(0, 0, 10, 10), 0, -1), rectPixel(QRectF(10, 0, 10, 10), 0, 0),
                               rectPixel(QRectF(20, 0, 10, 10), -1, 0)}));
    // The highest group is 0, which gives one flag; the pixel of group -1 adds none.
    QCOMPARE(item.groupFlags(), QList<bool>({true}));
    QCOMPARE(item.drawOrder(), QList<int>({0, 1}));
    // Takes out pixel 1 alone. Pixel 0 belongs to the same group, but its holvport -1 has no flag
    // to close.
    item.setHolvportVisible(0, 0, false);
    QCOMPARE(item.drawOrder(), QList<int>({0}));
    QVERIFY(item.isCellVisible(item.runtimeData().pixels[0]));
    QVERIFY(!item.isCellVisible(item.runtimeData().pixels[2]));
}

void TestLedCanvasItem::highlightNeedsBothIndices()
{
    LedCanvasItem item;
    item.setRuntime(threeGroups());
    item.setColors(QList<QRgb>(5, qRgb(200, 100, 50)));
    item.setHighlight(0, -1);
    QVERIFY(!item.highlightActive());
    const QImage image = paintCanvas(item, QSize(50, 10));
    // Reads the top row, where an outline would show, across the full width: nothing is outlined
    // and nothing is dimmed.
    for (int x = 0; x < 50; ++x)
        COMPARE_RGB(image.pixel(x, 0), qRgb(200, 100, 50));
}

void TestLedCanvasItem::highlightDimsOthersAndOutlinesHolvportOnTop()
{
    LedCanvasItem item;
    // Pixel 3 (group 1, holvport 2) is overlapped by the later pixel 4.
    PatchRuntime rt = threeGroups();
    // Now covers x 35 to 45, so it shares x 35 to 40 with pixel 3, which ends at 40.
    rt.pixels[4] = rectPixel(QRectF(35, 0, 10, 10), 2, 0);
    // threeGroups() worked out the rectangle for the old place, up to x = 50; the patch now ends
    // at 45.
    rt.sceneRect = QRectF(0, 0, 45, 10);
    item.setRuntime(rt);
    const QList<QRgb> colors = {qRgb(200, 100, 50), qRgb(200, 100, 50), qRgb(10, 200, 30), qRgb(255, 0, 0),
                                qRgb(0, 0, 255)};
    item.setColors(colors);
    item.setHighlight(1, 2);
    QVERIFY(item.highlightActive());
    const QImage image = paintCanvas(item, QSize(50, 20));

    // darker(260) divides the brightness by 2.6, so the leading 200 of this orange falls to about
    // 77 while the hue stays.
    const QRgb dimmedOrange = QColor::fromRgb(colors[0]).darker(260).rgb();
    COMPARE_RGB(image.pixel(5, 5), dimmedOrange);
    COMPARE_RGB(image.pixel(15, 5), dimmedOrange);
    COMPARE_RGB(image.pixel(25, 5), QColor::fromRgb(colors[2]).darker(260).rgb());
    // The holvport at full brightness, over the later pixel, with an
    // accent outline one pixel wide.
    COMPARE_RGB(image.pixel(33, 5), qRgb(255, 0, 0));
    // x = 38 lies in the overlap. In plain index order pixel 4 would cover it with blue; the
    // highlighted holvport is painted last instead.
    COMPARE_RGB(image.pixel(38, 5), qRgb(255, 0, 0));
    const QRgb accent = QorStyle::current().accent.rgb();
    // x = 30 is the left edge of pixel 3 and y = 0 its top edge; x = 33 above was already inside
    // the outline.
    COMPARE_RGB(image.pixel(30, 5), accent);
    COMPARE_RGB(image.pixel(35, 0), accent);
    // x = 43 belongs to pixel 4 alone, which is dimmed like the other LEDs outside the highlighted
    // holvport.
    COMPARE_RGB(image.pixel(43, 5), QColor::fromRgb(colors[4]).darker(260).rgb());

    item.setHighlight(-1, -1);
    const QImage plain = paintCanvas(item, QSize(50, 20));
    // With the highlight gone, index order applies again and pixel 4 covers the overlap.
    COMPARE_RGB(plain.pixel(38, 5), qRgb(0, 0, 255));
    COMPARE_RGB(plain.pixel(5, 5), colors[0]);
}

void TestLedCanvasItem::higherIndexPaintsOnTopAndIsHitFirst()
{
    LedCanvasItem item;
    item.setRuntime(runtimeOf({rectPixel(QRectF(0, 0, 20, 20), 0, 0), rectPixel(QRectF(10, 10, 20, 20), 0, 0)}));
    item.setColors({qRgb(255, 0, 0), qRgb(0, 255, 0)});
    const QImage image = paintCanvas(item, QSize(30, 30));
    COMPARE_RGB(image.pixel(15, 15), qRgb(0, 255, 0));
    COMPARE_RGB(image.pixel(5, 5), qRgb(255, 0, 0));
    // The two squares share 10 to 20 both ways. The hit test prefers the higher index, so it names
    // the LED that is seen at that point.
    QCOMPARE(item.cellAt(QPointF(15, 15)), 1);
    QCOMPARE(item.cellAt(QPointF(5, 5)), 0);
    // Inside the bounding rectangle of the item, but in neither square.
    QCOMPARE(item.cellAt(QPointF(25, 5)), -1);
}

void TestLedCanvasItem::rotatedShapeIsFilledAndHitByOutline()
{
    LedCanvasItem item;
    item.setRuntime(runtimeOf({diamondPixel(QPointF(20, 20), 20, 0, 0)}));
    item.setColors({qRgb(0, 200, 0)});
    const QImage image = paintCanvas(item, QSize(40, 40));
    COMPARE_RGB(image.pixel(20, 20), qRgb(0, 200, 0));
    // A point is in the shape if its x and y distances from the centre add up to at most 20. For
    // (2, 2) that is 18 + 18 = 36, so the grey stays.
    COMPARE_RGB(image.pixel(2, 2), qRgb(60, 60, 60));
    QCOMPARE(item.cellAt(QPointF(20, 20)), 0);
    // Inside the bounds but outside the turned square.
    QCOMPARE(item.cellAt(QPointF(3, 3)), -1);
}

void TestLedCanvasItem::kineticPixelIsNeitherDrawnNorHit()
{
    LedCanvasItem item;
    RuntimePixel kinetic = rectPixel(QRectF(0, 0, 10, 10), 0, 0);
    kinetic.kinetic = true;
    item.setRuntime(runtimeOf({kinetic, rectPixel(QRectF(10, 0, 10, 10), 0, 0)}));
    item.setColors({qRgb(255, 255, 255), qRgb(255, 255, 255)});
    QCOMPARE(item.drawOrder(), QList<int>({1}));
    // Neither opening the filters nor choosing its own layer 0 brings the kinetic pixel back: it
    // is left out whatever the filters say.
    item.setAllVisible(true);
    item.setVisibleZ(0);
    QCOMPARE(item.drawOrder(), QList<int>({1}));
    QCOMPARE(item.cellAt(QPointF(5, 5)), -1);
    const QImage image = paintCanvas(item, QSize(20, 10));
    COMPARE_RGB(image.pixel(5, 5), qRgb(60, 60, 60));
    COMPARE_RGB(image.pixel(15, 5), qRgb(255, 255, 255));
}

void TestLedCanvasItem::hiddenPixelIsNotHit()
{
    LedCanvasItem item;
    item.setRuntime(runtimeOf({rectPixel(QRectF(0, 0, 20, 20), 0, 0), rectPixel(QRectF(10, 10, 20, 20), 1, 0)}));
    item.setGroupVisible(1, false);
    // The hit test skips the hidden pixel 1 and goes on to pixel 0 beneath it.
    QCOMPARE(item.cellAt(QPointF(15, 15)), 0);
    // Only pixel 1 covers this point, and a hidden pixel isn't hit.
    QCOMPARE(item.cellAt(QPointF(25, 25)), -1);
    // The highlight does not change the hit order.
    item.setGroupVisible(1, true);
    item.setHighlight(0, 0);
    // Painting would now put pixel 0 on top, but the hit test still goes by index and answers 1.
    QCOMPARE(item.cellAt(QPointF(15, 15)), 1);
}

void TestLedCanvasItem::onlyExposedPixelsArePainted()
{
    LedCanvasItem item;
    item.setRuntime(threeGroups());
    item.setColors(QList<QRgb>(5, qRgb(255, 255, 255)));
    const QImage image = paintCanvas(item, QSize(50, 10), QRectF(0, 0, 15, 10));
    COMPARE_RGB(image.pixel(5, 5), qRgb(255, 255, 255));
    // Pixel 1 spans 10 to 20 and meets the exposed part, so it is filled beyond its edge at 15.
    // Pixel 2 starts at 20 and is skipped.
    COMPARE_RGB(image.pixel(15, 5), qRgb(255, 255, 255));
    COMPARE_RGB(image.pixel(25, 5), qRgb(60, 60, 60));
}

void TestLedCanvasItem::clearEmptiesEverything()
{
    LedCanvasItem item;
    item.setRuntime(threeGroups());
    item.setHighlight(1, 0);
    item.clear();
    QCOMPARE(item.boundingRect(), QRectF(0, 0, 0, 0));
    QVERIFY(item.colorList().isEmpty());
    QVERIFY(item.drawOrder().isEmpty());
    QVERIFY(item.groupFlags().isEmpty());
    QVERIFY(!item.highlightActive());
    QCOMPARE(item.cellAt(QPointF(5, 5)), -1);
    // An empty list has the right size for zero LEDs; this and the filter call must leave the
    // cleared item empty.
    item.setColors({});
    item.setAllVisible(true);
    QCOMPARE(item.visibleCount(), 0);
}

void TestLedCanvasItem::batchedFillsPaintAsThePainterDoes_data()
{
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<bool>("highlight");
    // Scaled by 0.27, LEDs between 0.6 and 12.6 units wide come out at about 0.2 to 3.4 device
    // pixels, so many are thinner than a pixel. The fractional offsets keep edges off the pixel
    // grid, where rounding decides which pixels are filled.
    QTest::newRow("whole patch") << QTransform(0.27, 0, 0, 0.27, 3.3, 1.7) << false;
    QTest::newRow("one to one") << QTransform::fromTranslate(0.4, 0.35) << false;
    // Here the patch is larger than the image and starts left of and above it, so LEDs are cut off
    // at the image edges.
    QTest::newRow("zoomed in") << QTransform(3.3, 0, 0, 3.3, -150.5, -70.25) << false;
    QTest::newRow("whole patch, highlight") << QTransform(0.27, 0, 0, 0.27, 3.3, 1.7) << true;
    QTest::newRow("zoomed in, highlight") << QTransform(3.3, 0, 0, 3.3, -150.5, -70.25) << true;
}

// Rectangles and turned LEDs of many sizes, overlapping, in random colours:
// the batched fills give the picture of one painter call per LED.
void TestLedCanvasItem::batchedFillsPaintAsThePainterDoes()
{
    QFETCH(QTransform, transform);
    QFETCH(bool, highlight);
    QRandomGenerator rng(23);
    QList<RuntimePixel> pixels;
    // A turn of 90 degrees gives an upright square again, but with isRect false, so it goes
    // through the outline and not the rectangle.
    const double angles[] = {0.0, 7.0, 30.0, 45.0, 90.0, 151.0};
    for (int i = 0; i < 900; ++i) {
        // A grid of 30 by 30 with steps of 7.3 and 6.1, each centre shifted by up to 3. Half
        // widths reach 6.3, so neighbours overlap and a wrong paint order would show.
        const QPointF c((i % 30) * 7.3 + rng.bounded(3.0), (i / 30) * 6.1 + rng.bounded(3.0));
        const double half = 0.3 + rng.bounded(6.0);
        const double angle = angles[i % 6];
        RuntimePixel p = rectPixel(QRectF(c - QPointF(half, half), c + QPointF(half, half)), i % 3, (i / 3) % 3);
        if (angle != 0.0) {
            // The transform nearest the point applies first: the centre is moved to the origin,
            // the shape is turned, then moved back. The bounds must be taken afresh, as a turned
            // square reaches further.
            p.shape = QTransform().translate(c.x(), c.y()).rotate(angle).translate(-c.x(), -c.y()).map(p.shape);
            p.bounds = p.shape.boundingRect();
            p.isRect = false;
        }
        pixels.append(p);
    }
    LedCanvasItem item;
    item.setRuntime(runtimeOf(pixels));
    QList<QRgb> colors;
    for (int i = 0; i < pixels.size(); ++i)
        colors.append(0xFF000000u | (rng.generate() & 0xFFFFFFu));
    item.setColors(colors);
    if (highlight)
        item.setHighlight(1, 2);

    QImage pictures[2];
    // Pass 0 paints with one call per LED, pass 1 with batched fills, on the same item, so
    // colours, filters and highlight can't differ between the two.
    for (int batched = 0; batched < 2; ++batched) {
        item.setBatchedFills(batched != 0);
        QImage& image = pictures[batched];
        image = QImage(240, 160, QImage::Format_RGB32);
        image.fill(qRgb(60, 60, 60));
        QPainter painter(&image);
        painter.setTransform(transform);
        QStyleOptionGraphicsItem option;
        // Maps the image back into item coordinates, which is the exposed rectangle a view of this
        // size would hand over.
        option.exposedRect = transform.inverted().mapRect(QRectF(image.rect()));
        item.paint(&painter, &option, nullptr);
        painter.end();
    }
    int differing = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x)
            differing += pictures[0].pixel(x, y) != pictures[1].pixel(x, y);
    // Not one pixel may differ; the count in the failure message shows how far apart the pictures
    // are.
    QCOMPARE(differing, 0);
}

// A canvas painted again and again keeps what it worked out for a view
// transform; after every zoom, pan, filter or runtime change, and for a
// part of the patch exposed, it paints exactly what a new canvas in the
// same state paints, and what one painter call per LED paints (also where
// turned LEDs are zoomed too large to keep their rows).
void TestLedCanvasItem::keptCanvasPaintsAsAFreshOne()
{
    // Two layers of LEDs at fractional places, a few of them turned.
    const auto grid = [](double shift) {
        // The shift moves the whole grid sideways, so two runtimes can have equal LEDs at
        // different fractions of a device pixel.
        QList<RuntimePixel> pixels;
        for (int i = 0; i < 1200; ++i) {
            const QRectF r((i % 40) * 5.3 + shift, (i / 40) * 4.9 + 0.45, 4.1, 3.7);
            // Layer, group and holvport cycle at different rates, so each filter used in the steps
            // takes out LEDs spread over the whole patch.
            RuntimePixel p = rectPixel(r, i % 3, (i / 3) % 2, quint16(i % 2));
            if (i % 89 == 0) {
                const QPointF c = r.center();
                p.shape = QTransform().translate(c.x(), c.y()).rotate(30.0).translate(-c.x(), -c.y()).map(p.shape);
                p.bounds = p.shape.boundingRect();
                p.isRect = false;
            }
            pixels.append(p);
        }
        return runtimeOf(pixels);
    };
    QList<QRgb> colors;
    for (int i = 0; i < 1200; ++i)
        colors.append(qRgb((i * 37) & 0xFF, (i * 91) & 0xFF, (i * 13) & 0xFF));

    struct Step
    {
        // The name is the failure message. An empty change leaves the state alone, and the exposed
        // rectangle is in item coordinates.
        const char* name;
        QTransform transform;
        std::function<void(LedCanvasItem&)> change;
        QRectF exposed; // null: the whole canvas
    };
    const QTransform whole(0.93, 0, 0, 0.93, 2.3, 1.7);
    const QTransform zoomed(2.71, 0, 0, 2.71, -60.4, -33.15);
    // The order matters, as the kept canvas carries its state from step to step: the hidden group
    // stays hidden until "all shown". The two panned views have the same scale and differ by a
    // quarter of a device pixel, with a far zoom between them.
    const std::vector<Step> steps = {
        {"whole patch", whole, {}, {}},
        {"zoomed in", zoomed, {}, {}},
        {"panned", QTransform(2.71, 0, 0, 2.71, -47.9, -20.6), {}, {}},
        {"zoomed far in", QTransform(23.3, 0, 0, 23.3, -1003.7, -861.2), {}, {}},
        {"panned by a fraction", QTransform(2.71, 0, 0, 2.71, -47.65, -20.85), {}, {}},
        {"back to whole", whole, {}, {}},
        {"part exposed", whole, {}, QRectF(31.3, 17.9, 83.2, 61.7)},
        {"group hidden", whole, [](LedCanvasItem& c) { c.setGroupVisible(1, false); }, {}},
        {"layer shown", zoomed, [](LedCanvasItem& c) { c.setVisibleZ(1); }, {}},
        {"highlight", zoomed, [](LedCanvasItem& c) { c.setHighlight(0, 1); }, {}},
        {"all shown", whole,
         [](LedCanvasItem& c) {
             c.setHighlight(-1, -1);
             c.setVisibleZ(-1);
             c.setAllVisible(true);
         },
         {}},
        {"new runtime, same view", whole, [&](LedCanvasItem& c) { c.setRuntime(grid(0.5)); }, {}},
    };
    LedCanvasItem kept;
    // Starts with shift 0.0. The last step changes to 0.5 under the transform of the step before,
    // so places remembered for the transform alone would paint the old grid.
    kept.setRuntime(grid(0.0));
    PatchRuntime runtime = kept.runtimeData();
    for (const Step& step : steps) {
        if (step.change) {
            step.change(kept);
            runtime = kept.runtimeData();
        }
        // Needed in each round, because a new runtime resets the colours to black.
        kept.setColors(colors);
        LedCanvasItem fresh;
        fresh.setRuntime(runtime);
        fresh.setColors(colors);
        fresh.setVisibleZ(kept.visibleZ());
        // Replays the group flags onto a canvas whose filters start open. Holvport flags needn't
        // be copied, as no step closes a single holvport.
        for (int g = 0; g < kept.groupFlags().size(); ++g)
            fresh.setGroupVisible(g, kept.groupFlags()[g]);
        fresh.setHighlight(kept.highlightGroup(), kept.highlightHolvport());

        LedCanvasItem single;
        // The reference picture: the same state, filled with one painter call per LED.
        single.setBatchedFills(false);
        single.setRuntime(runtime);
        single.setColors(colors);
        single.setVisibleZ(kept.visibleZ());
        for (int g = 0; g < kept.groupFlags().size(); ++g)
            single.setGroupVisible(g, kept.groupFlags()[g]);
        single.setHighlight(kept.highlightGroup(), kept.highlightHolvport());

        // The device pixels touched by the exposed part. For the partial step, x 31.3 to 114.5
        // maps to 31.4 to 108.8 and becomes columns 31 to 108; with no exposed part given it is
        // the whole image.
        const QRect shown = step.exposed.isNull() ? QRect(0, 0, 260, 200)
                                                  : step.transform.mapRect(step.exposed).toAlignedRect();
        QImage pictures[3];
        LedCanvasItem* items[3] = {&kept, &fresh, &single};
        for (int k = 0; k < 3; ++k) {
            pictures[k] = QImage(260, 200, QImage::Format_RGB32);
            pictures[k].fill(qRgb(60, 60, 60));
            QPainter painter(&pictures[k]);
            // The painter alone fills every LED that meets a part exposed
            // in full: as a view paints, it is clipped to that part.
            if (k == 2)
                painter.setClipRect(shown);
            // Set after the clip, which is given in device pixels; the other way round the clip
            // would be scaled and moved as well.
            painter.setTransform(step.transform);
            QStyleOptionGraphicsItem option;
            option.exposedRect = step.exposed.isNull() ? items[k]->boundingRect() : step.exposed;
            items[k]->paint(&painter, &option, nullptr);
            painter.end();
        }
        // Kept and fresh canvas are both painted without a clip, so they must agree over the whole
        // image. The reference is clipped to the shown part, so that comparison is limited to it.
        QVERIFY2(pictures[0] == pictures[1], step.name);
        QVERIFY2(pictures[0].copy(shown) == pictures[2].copy(shown), step.name);
    }
}

// Exposed rectangles of every size whose edges fall anywhere on and between
// the LEDs, painted as a view paints them (clipped to the exposed device
// pixels): the picture is what one painter call per LED paints, LEDs whose
// bounds just miss the rectangle left out as there.
void TestLedCanvasItem::exposedPartsPaintAsThePainterDoes()
{
    QRandomGenerator rng(57);
    QList<RuntimePixel> pixels;
    QList<QRgb> colors;
    for (int i = 0; i < 1500; ++i) {
        const QPointF c((i % 50) * 3.1 + rng.bounded(1.0), (i / 50) * 3.4 + rng.bounded(1.0));
        // Heights are 0.36 to 4.86 units against rows 3.4 apart, so there are gaps between LEDs as
        // well as overlaps for an exposed edge to fall on.
        const double half = 0.2 + rng.bounded(2.5);
        RuntimePixel p = rectPixel(QRectF(c - QPointF(half, half * 0.8), c + QPointF(half, half)), 0, 0);
        if (i % 53 == 0) {
            p.shape = QTransform().translate(c.x(), c.y()).rotate(30.0).translate(-c.x(), -c.y()).map(p.shape);
            p.bounds = p.shape.boundingRect();
            p.isRect = false;
        }
        pixels.append(p);
        colors.append(0xFF000000u | (rng.generate() & 0xFFFFFFu));
    }
    LedCanvasItem item;
    item.setRuntime(runtimeOf(pixels));
    item.setColors(colors);
    // One transform enlarges and one shrinks, and both have fractional offsets.
    const QTransform transforms[] = {QTransform(1.37, 0, 0, 1.37, 3.3, 1.7), QTransform(0.61, 0, 0, 0.61, 0.25, 0.5)};
    for (const QTransform& transform : transforms) {
        for (int round = 0; round < 40; ++round) {
            // The first rounds tiny, down to less than a device pixel.
            const double w = rng.bounded(round < 10 ? 4.0 : 90.0), h = rng.bounded(round < 10 ? 4.0 : 60.0);
            // The corner may lie up to 5 units left of or above the patch, so some rectangles hang
            // over its edge.
            const QRectF exposed(rng.bounded(150.0) - 5.0, rng.bounded(100.0) - 5.0, w, h);
            QImage pictures[2];
            for (int batched = 0; batched < 2; ++batched) {
                // Switched on one item between two paints with the same rectangle, so what an
                // earlier round left behind in it must not show either.
                item.setBatchedFills(batched != 0);
                pictures[batched] = QImage(240, 180, QImage::Format_RGB32);
                pictures[batched].fill(qRgb(60, 60, 60));
                QPainter painter(&pictures[batched]);
                // As a view paints: clipped to the device pixels exposed.
                painter.setClipRect(transform.mapRect(exposed).toAlignedRect());
                // Follows the clip for the same reason as before: the clip rectangle is already
                // mapped to device pixels.
                painter.setTransform(transform);
                QStyleOptionGraphicsItem option;
                option.exposedRect = exposed;
                item.paint(&painter, &option, nullptr);
                painter.end();
            }
            // With the fixed seed, the round number is enough to find the failing rectangle again.
            QVERIFY2(pictures[0] == pictures[1], qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }
}

// Supplies a main() with an application object, which the test with a real QGraphicsView needs.
// The include after it brings in the meta-object code for the test class, as that class is
// declared in a source file.
QTEST_MAIN(TestLedCanvasItem)
#include "tst_led_canvas_item.moc"
