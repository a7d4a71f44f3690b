/*
 * Checks that discs painted through DiscFillBatch look like the painter's own antialiased
 * ellipses, within a small tolerance per channel. Most tests paint one list of seeded random discs
 * twice over the same picture, once with drawEllipse and once between begin() and end() of a
 * batch, and then compare the two images channel by channel. Others cover the painter states for
 * which begin() must return false, painting through a widget's backing store, drawing mixed in
 * between discs, and reuse of one batch for other radii and image widths. The last test runs the
 * same comparison through Led3DRenderer, choosing the road by the image format.
 */
#include "monitor/disc_fill_batch.h"
#include "monitor/led_3d_renderer.h"

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QWidget>
#include <QtTest>

#include <cmath>

namespace {

// One disc of a paint, with its centre in logical coordinates. The radius is not stored here,
// because a batch takes a single radius in begin() for all of its discs.
struct Disc
{
    QPointF centre;
    QRgb color;
};

// Centres on arbitrary fractions, close enough together that many discs
// overlap their predecessors, and some partly outside the image.
QList<Disc> randomDiscs(int n, const QRectF& area, quint32 seed)
{
    // A fixed seed repeats the same discs on each run, so a failing pixel can be found again.
    QRandomGenerator rng(seed);
    QList<Disc> discs;
    for (int i = 0; i < n; ++i) {
        const QPointF c(area.left() + rng.bounded(area.width()), area.top() + rng.bounded(area.height()));
        // The random bits fill only red, green and blue. Alpha is forced to 0xFF, so a disc's
        // interior hides what lies under it and only its edge pixels blend.
        discs.append({c, 0xFF000000u | (rng.generate() & 0xFFFFFFu)});
    }
    return discs;
}

// Builds the picture that both paints start from. A gradient makes the blended edges depend on
// what lies beneath, which a flat colour would test at one value only.
QImage background(QImage::Format format)
{
    QImage image(240, 180, format);
    QPainter p(&image);
    // The new image holds undefined pixels. Source mode replaces them, alpha included, whereas the
    // default mode would blend the translucent gradient with whatever was in memory.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    QLinearGradient g(0, 0, 240, 180);
    if (format == QImage::Format_RGB32) {
        g.setColorAt(0.0, QColor(100, 100, 100));
        g.setColorAt(1.0, QColor(20, 40, 60));
    } else {
        g.setColorAt(0.0, QColor(200, 30, 90, 0));
        // Alpha runs from 0 in one corner to 255 in the other, so discs meet transparent, half
        // covered and opaque destinations in a single image.
        g.setColorAt(1.0, QColor(20, 140, 60, 255));
    }
    p.fillRect(image.rect(), g);
    return image;
}

// Sets the state that both roads share. Antialiasing has to be on because begin() declines without
// it, and the pen has to be off because drawEllipse would otherwise add an outline that a batch
// does not draw.
void preparePainter(QPainter& painter, const QTransform& t)
{
    painter.setTransform(t);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
}

// Paints the expected picture with one drawEllipse per disc, in list order, since later discs
// cover earlier ones. The image comes by value and detaches when painting starts, so the caller's
// base stays unchanged for the comparison.
QImage paintReference(QImage image, const QList<Disc>& discs, double r, const QTransform& t,
                      const QRect& clip = QRect())
{
    QPainter painter(&image);
    // The clip is given in device pixels.
    if (!clip.isNull())
        painter.setClipRect(clip);
    // The transform follows the clip because setClipRect reads its rectangle in the current
    // logical coordinates. Set earlier, it would move and scale the clip.
    preparePainter(painter, t);
    for (const Disc& d : discs) {
        painter.setBrush(QColor::fromRgb(d.color));
        painter.drawEllipse(QRectF(d.centre.x() - r, d.centre.y() - r, 2.0 * r, 2.0 * r));
    }
    return image;
}

// Paints the same discs through the batch. The batch belongs to the caller, so that a test can
// carry one object, and whatever it keeps, from one paint to the next.
QImage paintBatched(QImage image, DiscFillBatch& batch, const QList<Disc>& discs, double r, const QTransform& t,
                    const QRect& clip = QRect())
{
    QPainter painter(&image);
    // The clip is given in device pixels.
    if (!clip.isNull())
        painter.setClipRect(clip);
    preparePainter(painter, t);
    // A null image tells the caller that the batch declined this painter. Callers check isNull()
    // before comparing, as compare() would read rows that do not exist.
    if (!batch.begin(&painter, r))
        return QImage();
    for (const Disc& d : discs)
        batch.fill(d.centre, d.color);
    batch.end();
    return image;
}

// The result of compare(). With no differences, worst stays 0 and worstAt stays at 0,0, which is
// still a valid pixel for describe() to read.
struct Difference
{
    // Largest absolute difference of a single channel, not of a whole pixel.
    int worst = 0;
    QPoint worstAt;
    double meanSigned = 0.0; // over the channels of pixels that either image changed
    qint64 pixels = 0;
};

// Compares raw 32-bit pixels, so the three images must have the same size and a 32-bit format. The
// base is the picture before either paint and serves to find the pixels that count.
Difference compare(const QImage& base, const QImage& expected, const QImage& actual)
{
    Difference d;
    qint64 sum = 0;
    for (int y = 0; y < base.height(); ++y) {
        const QRgb* b = reinterpret_cast<const QRgb*>(base.constScanLine(y));
        const QRgb* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        for (int x = 0; x < base.width(); ++x) {
            // Pixels that neither paint changed are left out. They would all add zero and pull the
            // mean down, hiding an offset in the discs themselves.
            if (e[x] == b[x] && a[x] == b[x])
                continue;
            ++d.pixels;
            for (int shift = 0; shift < 32; shift += 8) {
                // Actual minus expected: a positive sum means that the batch paints higher channel
                // values than the painter. The shifts 0, 8, 16 and 24 take blue, green, red and
                // alpha.
                const int diff = int((a[x] >> shift) & 0xFF) - int((e[x] >> shift) & 0xFF);
                sum += diff;
                if (std::abs(diff) > d.worst) {
                    d.worst = std::abs(diff);
                    d.worstAt = QPoint(x, y);
                }
            }
        }
    }
    // Each counted pixel adds four channels. One pixel that differs by 8 in one channel and by 0
    // in the others gives 8 / 4 = 2.0. Without the check an empty comparison would divide by zero.
    if (d.pixels)
        d.meanSigned = double(sum) / double(d.pixels * 4);
    return d;
}

QString describe(const Difference& d, const QImage& expected, const QImage& actual)
{
    return QStringLiteral("worst %1/255 at %2,%3 (%4 expected, %5 painted), mean %6/255 over %7 pixels")
        .arg(d.worst)
        .arg(d.worstAt.x())
        .arg(d.worstAt.y())
        .arg(expected.pixel(d.worstAt), 8, 16, QLatin1Char('0'))
        .arg(actual.pixel(d.worstAt), 8, 16, QLatin1Char('0'))
        .arg(d.meanSigned, 0, 'f', 3)
        .arg(d.pixels);
}

// A centre rounded to the nearest 1/64 pixel moves a disc's edge by at most
// 1/64 * sqrt(2) pixel along its normal, which changes an edge pixel's
// coverage by at most that times the edge's length in the pixel (sqrt(2)):
// 1/32, 8/255. The painter's own discs differ by a little more than a shift
// from one sub-pixel position to the next, but the worst pixel of the table
// below stays at 8.
constexpr int Tolerance = 8;

// A widget that paints discs the way the 3D monitor's viewport does: through
// the painter of its paint event, which the backing store redirects.
class DiscWidget : public QWidget
{
public:
    using QWidget::QWidget;
    QList<Disc> discs;
    double radius = 3.0;
    QTransform transform;
    // Counts the paint events in which begin() accepted the painter. A declined paint draws
    // nothing and leaves the count alone, so the test can tell that the direct road was taken.
    int directPaints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        preparePainter(painter, transform);
        if (!batch.begin(&painter, radius))
            return;
        ++directPaints;
        for (const Disc& d : discs)
            batch.fill(d.centre, d.color);
        batch.end();
    }

private:
    // Kept across paint events, so a repaint meets the batch as the previous paint left it.
    DiscFillBatch batch;
};

} // namespace

class TestDiscFillBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesPainterDrawEllipse_data();
    void matchesPainterDrawEllipse();
    void clipRectangleOfPainterApplies();
    void paintsWidgetThroughItsBackingStore();
    void declinesStatesItCannotMatch();
    void painterDrawingBetweenDiscsKeepsOrder();
    void masksFollowRadiusChange();
    void masksServeImagesOfAnotherWidth();
    void rendererRoundDotsMatchPainterEllipses_data();
    void rendererRoundDotsMatchPainterEllipses();
};

// The rows cover radii below one pixel up to 30, both destination formats and three transforms.
// Larger discs come in smaller numbers, as each covers far more pixels.
void TestDiscFillBatch::matchesPainterDrawEllipse_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("count");

    const int rgb = QImage::Format_RGB32;
    const int premultiplied = QImage::Format_ARGB32_Premultiplied;
    const QTransform identity;
    const QTransform shifted = QTransform::fromTranslate(120.37, 90.81);
    // Scales the row's radius of 4.53 to 4.53 * 1.7 = 7.70 device pixels, so this row checks
    // nearly the same size as the plain 7.7 row but reaches it through the transform.
    const QTransform zoomed(1.7, 0, 0, 1.7, 118.2, 91.1);
    struct Row
    {
        const char* name;
        double radius;
        QTransform transform;
        int format;
        int count;
    };
    const Row rows[] = {
        {"r 0.4", 0.4, shifted, rgb, 3000},
        {"r 0.9", 0.9, shifted, rgb, 3000},
        {"r 2.4", 2.4, shifted, rgb, 3000},
        {"r 2.4 premultiplied", 2.4, shifted, premultiplied, 3000},
        {"r 2.4 at the origin", 2.4, identity, rgb, 3000},
        {"r 7.7", 7.7, shifted, rgb, 800},
        {"r 7.7 zoomed", 4.53, zoomed, rgb, 800},
        {"r 7.7 premultiplied", 7.7, shifted, premultiplied, 800},
        {"r 30", 30.0, shifted, rgb, 120},
        {"r 30 premultiplied", 30.0, shifted, premultiplied, 120},
    };
    for (const Row& row : rows)
        QTest::newRow(row.name) << row.radius << row.transform << row.format << row.count;
}

// Runs both roads over one row's discs and holds the result to two limits, one for the worst
// channel and one for the average.
void TestDiscFillBatch::matchesPainterDrawEllipse()
{
    QFETCH(double, radius);
    QFETCH(QTransform, transform);
    QFETCH(int, format);
    QFETCH(int, count);

    const QImage base = background(QImage::Format(format));
    // Logical area a little larger than the image, so that discs are cut by
    // every border.
    const QRectF area = transform.inverted().mapRect(QRectF(base.rect()).adjusted(-20, -20, 20, 20));
    // The seed comes from the radius, so the RGB32 and premultiplied rows of one radius and
    // transform paint identical discs and differ only in the destination.
    const QList<Disc> discs = randomDiscs(count, area, quint32(radius * 1000));
    DiscFillBatch batch;
    const QImage expected = paintReference(base, discs, radius, transform);
    const QImage actual = paintBatched(base, batch, discs, radius, transform);
    QVERIFY(!actual.isNull());
    const Difference d = compare(base, expected, actual);
    // Guards against a pass in which neither road painted anything.
    QVERIFY(d.pixels > 0);
    QVERIFY2(d.worst <= Tolerance, qPrintable(describe(d, expected, actual)));
    // Catches a small bias that the worst-case limit lets through. If each channel were 1 too
    // high, worst would be 1 and pass, but the mean would be 1.0 and fail.
    QVERIFY2(std::abs(d.meanSigned) < 0.5, qPrintable(describe(d, expected, actual)));
}

// Checks the clip in two ways: the picture must match a reference painted under the same clip, and
// pixels outside the rectangle must equal the base exactly, with no tolerance.
void TestDiscFillBatch::clipRectangleOfPainterApplies()
{
    const QImage base = background(QImage::Format_RGB32);
    const QTransform t = QTransform::fromTranslate(0.3, 0.6);
    const QList<Disc> discs = randomDiscs(400, QRectF(0, 0, 240, 180), 5);
    const QRect clip(31, 17, 100, 70);
    DiscFillBatch batch;
    const QImage expected = paintReference(base, discs, 5.5, t, clip);
    const QImage actual = paintBatched(base, batch, discs, 5.5, t, clip);
    QVERIFY(!actual.isNull());
    const Difference d = compare(base, expected, actual);
    QVERIFY2(d.worst <= Tolerance, qPrintable(describe(d, expected, actual)));
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x)
            if (!clip.contains(x, y) && actual.pixel(x, y) != base.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("painted outside the clip at %1,%2").arg(x).arg(y)));
}

void TestDiscFillBatch::paintsWidgetThroughItsBackingStore()
{
    // A child away from the window's corner, so that the painter is
    // redirected with an offset; a partial repaint then gives a system clip.
    QWidget window;
    // An opaque paint event stops Qt from erasing the background first, so the colour that
    // paintChild puts on the surface is still there when the discs are blended.
    window.setAttribute(Qt::WA_OpaquePaintEvent);
    window.setAutoFillBackground(false);
    window.resize(300, 220);
    DiscWidget child(&window);
    child.setAttribute(Qt::WA_OpaquePaintEvent);
    child.setGeometry(23, 17, 240, 180);
    child.transform = QTransform::fromTranslate(0.4, 0.7);
    child.radius = 4.2;
    child.discs = randomDiscs(500, QRectF(-10, -10, 260, 200), 3);
    window.show();
    // The backing store is read only once the window is exposed, after the platform has had the
    // chance to create and paint it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QBackingStore* store = window.backingStore();
    QVERIFY(store);
    QImage* surface = dynamic_cast<QImage*>(store->paintDevice());
    if (!surface
        || (surface->format() != QImage::Format_RGB32 && surface->format() != QImage::Format_ARGB32_Premultiplied))
        QSKIP("this platform's backing store is not a raster image of a format painted directly");

    // Both paints start from the same known picture under the child.
    auto paintChild = [&](const QRegion& area) {
        // Writes straight into the store's image, in window coordinates, hence the shift by the
        // child's position.
        QPainter p(surface);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : area)
            p.fillRect(r.translated(child.pos()), QColor(40, 50, 60));
        // Ended before the repaint, because a paint device takes one active painter at a time and
        // the child's paint event opens its own on this surface. repaint() paints at once, so the
        // count and the pixels can be read right after it.
        p.end();
        child.repaint(area);
    };
    // Showing the window has already caused paints, so the count starts again from here.
    child.directPaints = 0;
    paintChild(QRegion(child.rect()));
    QCOMPARE(child.directPaints, 1);
    QImage base(child.size(), surface->format());
    base.fill(QColor(40, 50, 60));
    const QImage expected = paintReference(base, child.discs, child.radius, child.transform);
    // A deep copy, so the later partial repaint cannot change the picture kept as firstPaint.
    QImage actual = surface->copy(QRect(child.pos(), child.size()));
    Difference d = compare(base, expected, actual);
    QVERIFY(d.pixels > 0);
    QVERIFY2(d.worst <= Tolerance, qPrintable(describe(d, expected, actual)));

    // A partial repaint with other discs changes only its own area, here two
    // rectangles apart.
    const QImage firstPaint = actual;
    // The first rectangle covers x 50 to 139 and y 40 to 99, the second x 160 to 209 and y 100 to
    // 169. Pixels in their common bounding box but in neither rectangle show whether the clip is
    // taken as a region or only as its bounds.
    const QRegion area = QRegion(50, 40, 90, 60) + QRegion(160, 100, 50, 70);
    child.discs = randomDiscs(500, QRectF(-10, -10, 260, 200), 4);
    paintChild(area);
    QCOMPARE(child.directPaints, 2);
    const QImage second = paintReference(base, child.discs, child.radius, child.transform);
    actual = surface->copy(QRect(child.pos(), child.size()));
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb want = area.contains(QPoint(x, y)) ? second.pixel(x, y) : firstPaint.pixel(x, y);
            const QRgb got = actual.pixel(x, y);
            const int worst = std::max({std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                                        std::abs(qBlue(want) - qBlue(got))});
            // Inside the area the new discs may differ by the tolerance. Outside it the first
            // paint must be untouched, so the limit there is 0.
            if (worst > (area.contains(QPoint(x, y)) ? Tolerance : 0))
                QFAIL(qPrintable(QStringLiteral("at %1,%2: %3 expected, %4 painted")
                                     .arg(x)
                                     .arg(y)
                                     .arg(want, 8, 16, QLatin1Char('0'))
                                     .arg(got, 8, 16, QLatin1Char('0'))));
        }
}

// Changes one property of the painter at a time and expects begin() to return false. Each property
// is put back before the next, or a later check could pass for an earlier reason.
void TestDiscFillBatch::declinesStatesItCannotMatch()
{
    DiscFillBatch batch;
    QImage image(100, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Shows that the plain state is accepted, so that the refusals below come from the change made
    // and not from the setup.
    QVERIFY(batch.begin(&painter, 3.0));
    batch.end();
    QVERIFY(!batch.isActive());

    // Zero, negative, NaN and infinite radii are refused, and so is one just above MaxRadius.
    QVERIFY(!batch.begin(&painter, 0.0));
    QVERIFY(!batch.begin(&painter, -1.0));
    QVERIFY(!batch.begin(&painter, qQNaN()));
    QVERIFY(!batch.begin(&painter, qInf()));
    QVERIFY(!batch.begin(&painter, DiscFillBatch::MaxRadius + 0.5));

    painter.setRenderHint(QPainter::Antialiasing, false);
    QVERIFY(!batch.begin(&painter, 3.0));
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setOpacity(0.5);
    QVERIFY(!batch.begin(&painter, 3.0));
    painter.setOpacity(1.0);

    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    QVERIFY(!batch.begin(&painter, 3.0));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // A turn, an uneven scale, a half turn written as negative scales, a shear and a perspective.
    // The half turn would leave a disc round, yet it is declined as well.
    const QTransform turns[] = {QTransform().rotate(10), QTransform().scale(2, 1), QTransform().scale(-1, -1),
                                QTransform().shear(0.2, 0), QTransform(1, 0, 0.001, 0, 1, 0, 0, 0, 1)};
    for (const QTransform& t : turns) {
        painter.setTransform(t);
        QVERIFY2(!batch.begin(&painter, 3.0), qPrintable(QStringLiteral("transform type %1").arg(t.type())));
    }
    painter.resetTransform();
    // Large enough that the device radius would exceed the masks' range.
    painter.scale(20, 20);
    // The limit applies to the device radius: 3.0 passes unscaled but becomes 3 * 20 = 60 here.
    // The 30 pixel rows above must be accepted, so the limit lies between the two.
    QVERIFY(!batch.begin(&painter, 3.0));
    painter.resetTransform();

    QPainterPath round;
    round.addEllipse(10, 10, 50, 50);
    painter.setClipPath(round);
    QVERIFY(!batch.begin(&painter, 3.0));
    // A clip rectangle that falls between device pixels.
    painter.translate(0.25, 0.0);
    // Replaces the round clip path. Under the translation the left edge falls at 10.25, within a
    // pixel.
    painter.setClipRect(QRect(10, 10, 20, 20));
    QVERIFY(!batch.begin(&painter, 3.0));
    painter.resetTransform();
    // The same rectangle without the translation has whole edges and is accepted, so it was the
    // fraction that made begin() decline.
    painter.setClipRect(QRect(10, 10, 20, 20));
    QVERIFY(batch.begin(&painter, 3.0));
    batch.end();
    painter.setClipping(false);
    painter.end();

    for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_Grayscale8}) {
        QImage other(50, 50, format);
        QPainter p(&other);
        p.setRenderHint(QPainter::Antialiasing, true);
        QVERIFY2(!batch.begin(&p, 3.0), qPrintable(QStringLiteral("format %1").arg(format)));
    }
    QVERIFY(!batch.isActive());
}

// Other drawing through the painter may come between two fills, and the result must follow the
// order of the calls. A batch that held its discs back until end() would fail here.
void TestDiscFillBatch::painterDrawingBetweenDiscsKeepsOrder()
{
    QImage image(60, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    DiscFillBatch batch;
    QVERIFY(batch.begin(&painter, 8.0));
    batch.fill(QPointF(10.5, 10.5), qRgb(255, 0, 0));
    batch.fill(QPointF(30.5, 10.5), qRgb(255, 0, 0));
    // Covers x from 20 on: the second disc, which spans 22.5 to 38.5, disappears under the blue,
    // while the first ends at 18.5 and stays visible.
    painter.fillRect(QRectF(20, 0, 40, 20), QColor(0, 0, 255));
    batch.fill(QPointF(50.5, 10.5), qRgb(0, 255, 0));
    batch.end();
    painter.end();
    QCOMPARE(image.pixel(10, 10), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(30, 10), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(50, 10), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(59, 0), qRgb(0, 0, 255));
}

void TestDiscFillBatch::masksFollowRadiusChange()
{
    // One batch object across paints of different radii must not keep the
    // masks of an earlier radius.
    const QImage base = background(QImage::Format_RGB32);
    const QTransform t = QTransform::fromTranslate(0.25, 0.75);
    const QList<Disc> discs = randomDiscs(300, QRectF(0, 0, 240, 180), 11);
    DiscFillBatch batch;
    // Goes down, back up to a radius used before, and then to a fractional one, so masks kept from
    // any earlier step would show as a wrong size.
    for (double r : {6.0, 2.0, 6.0, 11.25}) {
        const QImage expected = paintReference(base, discs, r, t);
        const QImage actual = paintBatched(base, batch, discs, r, t);
        QVERIFY(!actual.isNull());
        const Difference d = compare(base, expected, actual);
        QVERIFY2(d.worst <= Tolerance,
                 qPrintable(QStringLiteral("radius %1: ").arg(r) + describe(d, expected, actual)));
    }
}

void TestDiscFillBatch::masksServeImagesOfAnotherWidth()
{
    // A resized viewport keeps the dot radius but not the length of an
    // image row.
    const QTransform t = QTransform::fromTranslate(0.5, 0.25);
    DiscFillBatch batch;
    // A narrower image and then a wider one, with radius and transform unchanged. Row offsets
    // remembered from the first width would put pixels in the wrong place.
    for (int width : {240, 97, 640}) {
        QImage base(width, 120, QImage::Format_RGB32);
        base.fill(qRgb(30, 30, 30));
        const QList<Disc> discs = randomDiscs(300, QRectF(0, 0, width, 120), quint32(width));
        const QImage expected = paintReference(base, discs, 3.3, t);
        const QImage actual = paintBatched(base, batch, discs, 3.3, t);
        QVERIFY(!actual.isNull());
        const Difference d = compare(base, expected, actual);
        QVERIFY2(d.worst <= Tolerance,
                 qPrintable(QStringLiteral("width %1: ").arg(width) + describe(d, expected, actual)));
    }
}

void TestDiscFillBatch::rendererRoundDotsMatchPainterEllipses_data()
{
    QTest::addColumn<double>("radius");
    QTest::newRow("r 0.8") << 0.8;
    QTest::newRow("r 2.4") << 2.4;
    QTest::newRow("r 7.7") << 7.7;
}

void TestDiscFillBatch::rendererRoundDotsMatchPainterEllipses()
{
    // The renderer's own dots, on the direct road into RGB32, against the
    // same paint into ARGB32, which that road leaves to drawEllipse.
    QFETCH(double, radius);
    QRandomGenerator rng(17);
    QList<Vec3f> points;
    QList<QRgb> colors;
    for (int i = 0; i < 1500; ++i) {
        points.append(Vec3f{float(rng.bounded(60.0) - 30.0), float(rng.bounded(60.0) - 30.0),
                            float(rng.bounded(60.0) - 30.0)});
        colors.append(0xFF000000u | (rng.generate() & 0xFFFFFFu));
    }
    Led3DRenderer renderer;
    // Points go in before colours, because setPoints resets the colours to white and setColors
    // ignores a list whose length does not match the points.
    renderer.setPoints(points, {});
    renderer.setColors(colors);
    renderer.setRect(QRectF(-120, -90, 240, 180));
    renderer.showAxes = false;
    // Solves the renderer's dot size for the distance: pixels = dotRadius * 300 / distance. With
    // the dot radius of 10, a row of 2.4 gives a distance of 1250.
    renderer.distance = renderer.dotRadius * 300.0 / radius;
    // Fractional pans keep the view off whole pixels.
    renderer.panX = 0.37;
    renderer.panY = -0.71;
    QCOMPARE(renderer.dotRadiusPixels(), radius);

    auto paint = [&](QImage::Format format) {
        QImage image(240, 180, format);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.translate(120, 90);
        renderer.paint(&painter, nullptr, nullptr);
        painter.end();
        // Brings both roads to one format, as compare() reads raw pixel words. The image is filled
        // opaque first, so dropping alpha does not alter the colours.
        return image.convertToFormat(QImage::Format_RGB32);
    };
    // With all dots hidden, this paint gives the background alone as the base. The empty draw
    // order below brings all points back for the two paints under test.
    renderer.hideAllPoints();
    const QImage base = paint(QImage::Format_RGB32);
    renderer.setDrawOrder({});
    const QImage expected = paint(QImage::Format_ARGB32);
    const QImage actual = paint(QImage::Format_RGB32);
    const Difference d = compare(base, expected, actual);
    QVERIFY(d.pixels > 1000);
    QVERIFY2(d.worst <= Tolerance, qPrintable(describe(d, expected, actual)));
    QVERIFY2(std::abs(d.meanSigned) < 0.5, qPrintable(describe(d, expected, actual)));
}

// Supplies main() with the application object that the widget test needs. The moc include has to
// follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDiscFillBatch)
#include "tst_disc_fill_batch.moc"
