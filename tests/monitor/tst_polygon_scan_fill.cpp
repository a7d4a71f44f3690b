#include "monitor/polygon_scan_fill.h"
#include "monitor/rect_fill_batch.h"

#include "monitor_test_support.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>
#include <QRegion>
#include <QtTest>

#include <cmath>

namespace {

struct Shape
{
    QPolygonF outline;
    QRgb color;
};

QRgb colorOf(QRandomGenerator& rng) { return 0xFF000000u | (rng.generate() & 0xFFFFFFu); }

// A closed rectangle outline (corners top-left, top-right, bottom-right,
// bottom-left, top-left again, as the runtime builds LED outlines) turned
// by `degrees` about its centre.
QPolygonF turnedRect(const QPointF& c, double halfWidth, double halfHeight, double degrees)
{
    const QPolygonF square({QPointF(-halfWidth, -halfHeight), QPointF(halfWidth, -halfHeight),
                            QPointF(halfWidth, halfHeight), QPointF(-halfWidth, halfHeight),
                            QPointF(-halfWidth, -halfHeight)});
    return QTransform().rotate(degrees).map(square).translated(c);
}

// LED outlines over a table of angles, sizes from well below a pixel to
// large, and centres on many sub-pixel positions, spread over the logical
// area (and past its edges).
QList<Shape> tableShapes(const QRectF& area)
{
    const double angles[] = {0.5, 7.0, 30.0, 45.0, 60.0, 89.9, 90.0, 135.0, 180.0, 211.3, 300.0};
    const double halves[] = {0.2, 0.45, 1.1, 2.2, 4.0, 12.5, 60.0};
    const double aspects[] = {1.0, 0.3};
    const double fractions[] = {0.0, 0.25, 0.5, 0.73};
    QRandomGenerator rng(5);
    QList<Shape> shapes;
    for (double angle : angles)
        for (double half : halves)
            for (double aspect : aspects)
                for (double fx : fractions)
                    for (double fy : fractions) {
                        // Whole positions over the area, then the fraction in
                        // logical units and so at every view scale another
                        // sub-pixel offset.
                        const double x = std::floor(area.left() - 10 + rng.bounded(area.width() + 20)) + fx;
                        const double y = std::floor(area.top() - 10 + rng.bounded(area.height() + 20)) + fy;
                        shapes.append({turnedRect(QPointF(x, y), half, half * aspect, angle), colorOf(rng)});
                    }
    return shapes;
}

// Convex and not quite convex quadrilaterals, slivers, triangles with a
// repeated corner, open outlines and a few longer ones.
QList<Shape> oddShapes(const QRectF& area, quint32 seed)
{
    QRandomGenerator rng(seed);
    QList<Shape> shapes;
    for (int i = 0; i < 600; ++i) {
        const QPointF c(area.left() + rng.bounded(area.width()), area.top() + rng.bounded(area.height()));
        const double r = (i % 3 == 0) ? rng.bounded(2.0) : rng.bounded(40.0);
        const int corners = (i % 10 == 0) ? 3 + int(rng.bounded(8)) : 4;
        QPolygonF outline;
        double a = rng.bounded(6.3);
        for (int k = 0; k < corners; ++k) {
            const double radius = r * (0.2 + rng.bounded(1.0));
            outline << c + QPointF(radius * std::cos(a), radius * std::sin(a));
            a += rng.bounded(2 * M_PI / corners * 1.5);
        }
        if (i % 7 == 0)
            outline[1] = outline[0]; // a corner twice
        if (i % 11 == 0)
            outline[2] = (outline[1] + outline[3]) / 2; // a corner on the line between its neighbours
        if (i % 13 == 0)
            outline = QPolygonF({c, c + QPointF(r, 0.01), c + QPointF(2 * r, 0.0), c + QPointF(r, -0.01)}); // sliver
        if (i % 2 == 0)
            outline << outline.first();
        shapes.append({outline, colorOf(rng)});
    }
    return shapes;
}

// Paints `shapes` into a frame under `t`, with the painter alone or through
// the batch (the painter taking what the batch refuses, as the canvas
// does). `refused` counts the batch's refusals.
// A non-empty `clip` (device pixels) is set on the painter first.
QImage paintShapes(const QList<Shape>& shapes, const QTransform& t, bool batched, int* refused = nullptr,
                   const QRegion& clip = QRegion())
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(qRgb(60, 60, 60));
    QImage scratch;
    QPainter painter(&image);
    if (!clip.isEmpty())
        painter.setClipRegion(clip);
    painter.setTransform(t);
    painter.setPen(Qt::NoPen);
    RectFillBatch batch(&scratch);
    if (batched && !batch.begin(&painter, t.inverted().mapRect(QRectF(image.rect()))))
        return QImage();
    int refusals = 0;
    for (const Shape& s : shapes) {
        if (batched && batch.fillPolygon(s.outline.constData(), int(s.outline.size()), s.color))
            continue;
        if (batched)
            ++refusals;
        batch.flush();
        painter.setBrush(QColor::fromRgb(s.color));
        painter.drawConvexPolygon(s.outline.constData(), int(s.outline.size()));
    }
    batch.end();
    painter.end();
    if (refused)
        *refused = refusals;
    return image;
}

} // namespace

class TestPolygonScanFill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesPainterPolygons_data();
    void matchesPainterPolygons();
    void refusesWhatItCannotMatch();
    void refusedPolygonsStillPaintAsThePainterDoes();
    void polygonsAndRectanglesKeepPaintOrder();
    void clipOfPainterStillApplies();
    void keptSpansFillAsTheScanFills_data() { matchesPainterPolygons_data(); }
    void keptSpansFillAsTheScanFills();
};

void TestPolygonScanFill::matchesPainterPolygons_data()
{
    MonitorTest::addViewTransformRows();
    QTest::newRow("odd translation") << QTransform::fromTranslate(0.3, 0.7);
}

// The fill is aliased, so the pictures must be identical pixel for pixel,
// and every polygon of the table must have taken the direct road.
void TestPolygonScanFill::matchesPainterPolygons()
{
    QFETCH(QTransform, transform);
    const QRectF area = transform.inverted().mapRect(QRectF(0, 0, 320, 240));
    const QList<Shape> shapes = tableShapes(area) + oddShapes(area, 17);
    const QImage reference = paintShapes(shapes, transform, false);
    int refused = -1;
    const QImage direct = paintShapes(shapes, transform, true, &refused);
    QVERIFY(!direct.isNull());
    QCOMPARE(refused, 0);
    QVERIFY2(reference == direct, qPrintable(MonitorTest::pixelDifferences(reference, direct)));
}

void TestPolygonScanFill::refusesWhatItCannotMatch()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    QRect written;
    const auto fill = [&](const QPolygonF& outline, int count, const QTransform& t = QTransform()) {
        return PolygonScanFill::fill(image.bits(), image.bytesPerLine(), QRect(0, 0, 64, 64), t, outline.constData(),
                                     count, 0xFFFFFFFFu, &written);
    };
    const QPolygonF diamond({QPointF(10, 0), QPointF(20, 10), QPointF(10, 20), QPointF(0, 10), QPointF(10, 0)});
    QVERIFY(fill(diamond, 5));
    QVERIFY(!written.isEmpty());

    // The engine fills an exact axis-aligned rectangle with its rectangle fill.
    const QPolygonF rect({QPointF(1, 1), QPointF(9, 1), QPointF(9, 9), QPointF(1, 9), QPointF(1, 1)});
    QVERIFY(!fill(rect, 5));
    QVERIFY(!fill(rect, 4));

    // Far coordinates, too many corners, non-finite corners, a rotated view,
    // too few corners.
    QVERIFY(!fill(diamond.translated(1e6, 0), 5));
    QVERIFY(!fill(diamond, 5, QTransform::fromScale(1e5, 1e5)));
    QPolygonF many;
    for (int i = 0; i < PolygonScanFill::MaxPoints + 1; ++i)
        many << QPointF(30 + 20 * std::cos(i * 0.3), 30 + 20 * std::sin(i * 0.3));
    QVERIFY(!fill(many, int(many.size())));
    QPolygonF broken = diamond;
    broken[2] = QPointF(qQNaN(), 3);
    QVERIFY(!fill(broken, 5));
    broken[2] = QPointF(qInf(), 3);
    QVERIFY(!fill(broken, 5));
    QVERIFY(!fill(diamond, 5, QTransform().rotate(10)));
    QVERIFY(!fill(diamond, 2));
    // An edge so flat that its fixed-point slope would overflow.
    const QPolygonF flat({QPointF(0, 10.49), QPointF(8000, 10.51), QPointF(8000, 11.6), QPointF(0, 10.49)});
    QVERIFY(!fill(flat, 4));
}

// What the batch refuses goes to the painter, in order, and the picture is
// the painter's own.
void TestPolygonScanFill::refusedPolygonsStillPaintAsThePainterDoes()
{
    const QTransform t(2.5, 0, 0, 2.5, 3.3, 1.1);
    QList<Shape> shapes;
    shapes.append({turnedRect(QPointF(40, 40), 20, 10, 30), qRgb(255, 0, 0)});
    shapes.append({QPolygonF({QPointF(30, 30), QPointF(60, 30), QPointF(60, 60), QPointF(30, 60), QPointF(30, 30)}),
                   qRgb(0, 255, 0)});
    shapes.append({turnedRect(QPointF(50, 50), 12, 12, 45), qRgb(0, 0, 255)});
    // Mostly far off the frame, partly on it.
    shapes.append(
        {QPolygonF({QPointF(-5000, 70), QPointF(100, 60), QPointF(100, 80), QPointF(-5000, 90)}), qRgb(255, 255, 0)});
    shapes.append({turnedRect(QPointF(90, 75), 6, 6, 10), qRgb(0, 255, 255)});
    const QImage reference = paintShapes(shapes, t, false);
    int refused = -1;
    const QImage direct = paintShapes(shapes, t, true, &refused);
    QCOMPARE(refused, 2);
    QVERIFY2(reference == direct, qPrintable(MonitorTest::pixelDifferences(reference, direct)));
}

void TestPolygonScanFill::polygonsAndRectanglesKeepPaintOrder()
{
    QImage image(60, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    QImage scratch;
    QPainter painter(&image);
    RectFillBatch batch(&scratch);
    QVERIFY(batch.begin(&painter, QRectF(0, 0, 60, 20)));
    batch.fill(QRectF(0, 0, 60, 20), qRgb(255, 0, 0));
    const QPolygonF wedge({QPointF(10, 0), QPointF(50, 0.5), QPointF(50, 20), QPointF(10, 19.5), QPointF(10, 0)});
    QVERIFY(batch.fillPolygon(wedge.constData(), int(wedge.size()), qRgb(0, 255, 0)));
    batch.fill(QRectF(20, 0, 10, 20), qRgb(0, 0, 255));
    batch.end();
    painter.end();
    QCOMPARE(image.pixel(5, 10), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(15, 10), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(25, 10), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(45, 10), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(55, 10), qRgb(255, 0, 0));
}

void TestPolygonScanFill::clipOfPainterStillApplies()
{
    const QTransform t(1.3, 0, 0, 1.3, 0.4, 0.2);
    const QRectF area = t.inverted().mapRect(QRectF(0, 0, 320, 240));
    const QList<Shape> shapes = tableShapes(area);
    const QRegion clip = QRegion(20, 10, 150, 90) + QRegion(QRect(120, 60, 180, 170), QRegion::Ellipse);
    const QImage reference = paintShapes(shapes, t, false, nullptr, clip);
    int refused = -1;
    const QImage direct = paintShapes(shapes, t, true, &refused, clip);
    QCOMPARE(refused, 0);
    QVERIFY2(reference == direct, qPrintable(MonitorTest::pixelDifferences(reference, direct)));
}

// Spans worked out once, with no target, and cut to any target write what
// the scan fill writes into that target; an outline is kept only where the
// scan fill takes it under every target.
void TestPolygonScanFill::keptSpansFillAsTheScanFills()
{
    QFETCH(QTransform, transform);
    const QRectF area = transform.inverted().mapRect(QRectF(0, 0, 320, 240));
    QList<Shape> shapes = tableShapes(area) + oddShapes(area, 29);
    // Its flat edge lies on rows that only some targets hold.
    shapes.append({QPolygonF({QPointF(0, 10.49), QPointF(8000, 10.51), QPointF(8000, 11.6), QPointF(0, 10.49)}),
                   qRgb(1, 2, 3)});
    const QRect targets[] = {QRect(0, 0, 320, 240), QRect(37, 21, 101, 77), QRect(150, 12, 3, 200),
                             QRect(0, 100, 320, 1)};
    QImage images[std::size(targets)];
    for (std::size_t t = 0; t < std::size(targets); ++t) {
        images[t] = QImage(targets[t].size(), QImage::Format_ARGB32);
        images[t].fill(0);
    }
    int kept = 0;
    for (const Shape& s : shapes) {
        std::vector<PolygonScanFill::Span> spans{{7, 9}};
        int firstRow = 0, rowCount = 0;
        const bool isKept = PolygonScanFill::spans(transform, s.outline.constData(), int(s.outline.size()), 256,
                                                   &spans, &firstRow, &rowCount);
        QCOMPARE(spans.size(), std::size_t(isKept ? 1 + rowCount : 1));
        if (!isKept)
            continue;
        ++kept;
        for (std::size_t t = 0; t < std::size(targets); ++t) {
            const QRect& target = targets[t];
            QImage& image = images[t];
            QRect written;
            QVERIFY(PolygonScanFill::fill(image.bits(), image.bytesPerLine(), target, transform,
                                          s.outline.constData(), int(s.outline.size()), s.color, &written));
            // The spans cut to the target, in the image's pixels.
            QRect expected;
            for (int i = 0; i < rowCount; ++i) {
                const int y = firstRow + i - target.top();
                const int x1 = std::max(spans[1 + i].left - target.left(), 0);
                const int x2 = std::min(spans[1 + i].right - target.left(), target.width());
                if (y >= 0 && y < target.height() && x1 < x2)
                    expected |= QRect(x1, y, x2 - x1, 1);
            }
            QCOMPARE(written, expected);
            // The image is blank outside what was written; inside it, each
            // pixel is the colour exactly where a span holds it.
            for (int y = written.top(); y <= written.bottom(); ++y) {
                QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                const PolygonScanFill::Span& span = spans[1 + y + target.top() - firstRow];
                for (int x = written.left(); x <= written.right(); ++x) {
                    const bool inSpan = x + target.left() >= span.left && x + target.left() < span.right;
                    if (line[x] != (inSpan ? s.color : 0u))
                        QFAIL(qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(line[x], 8, 16)));
                    line[x] = 0;
                }
            }
        }
    }
    QVERIFY2(kept > shapes.size() / 2, qPrintable(QString::number(kept)));
    int firstRow = 0, rowCount = 0;
    std::vector<PolygonScanFill::Span> spans;
    QVERIFY(!PolygonScanFill::spans(QTransform(), shapes.last().outline.constData(), 4, 256, &spans, &firstRow,
                                    &rowCount));
    QVERIFY(spans.empty());
}

QTEST_MAIN(TestPolygonScanFill)
#include "tst_polygon_scan_fill.moc"
