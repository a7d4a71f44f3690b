/*
 * Holds RectFillBatch to the pixels that QPainter::fillRect produces for the same rectangles, and
 * to refusing painter states and areas it does not support. One random list is painted both ways
 * and the two images compared; the other tests use small images with pixels worked out by hand. A
 * batch borrows a scratch image and a painter, and goes through begin, fill and end while the
 * painter is still active.
 */
#include "monitor/rect_fill_batch.h"

#include "monitor_test_support.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

namespace {

struct Fill
{
    QRectF rect;
    QRgb color;
};

// The fixed seed gives the same list on every run. Each seventh rectangle has no width and each
// eleventh is half a unit high; x and y can go down to -20, outside the image.
QList<Fill> randomFills(int n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QList<Fill> fills;
    for (int i = 0; i < n; ++i) {
        // Edges on odd fractions, so that rounding at .5 and near it is met.
        const double x = rng.bounded(280.0) - 20.0;
        const double y = rng.bounded(200.0) - 20.0;
        const double w = (i % 7 == 0) ? 0.0 : rng.bounded(30.0);
        const double h = (i % 11 == 0) ? 0.5 : rng.bounded(30.0);
        fills.append({QRectF(x, y, w, h), 0xFF000000u | (rng.generate() & 0xFFFFFFu)});
    }
    return fills;
}

// Paints the list by either route onto the same grey image. A null image means that the batch
// declined, which the caller tells apart from a wrong picture.
QImage paintFills(const QList<Fill>& fills, const QTransform& t, bool batched)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(qRgb(60, 60, 60));
    QImage scratch;
    QPainter painter(&image);
    painter.setTransform(t);
    RectFillBatch batch(&scratch);
    // The area is given in the painter's logical coordinates, so the image rectangle goes back
    // through the inverse transform: at scale 2, 320x240 pixels become 160x120 units. Unbatched
    // runs skip begin, and end() below then meets a batch that was never started.
    if (batched && !batch.begin(&painter, t.inverted().mapRect(QRectF(image.rect()))))
        return QImage();
    for (const Fill& f : fills) {
        if (batched)
            batch.fill(f.rect, f.color);
        else
            painter.fillRect(f.rect, QColor::fromRgb(f.color));
    }
    batch.end();
    painter.end();
    return image;
}

} // namespace

class TestRectFillBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesPainterFillRect_data();
    void matchesPainterFillRect();
    void declinesStatesItCannotMatch();
    void flushKeepsPaintOrder();
    void clipOfPainterStillApplies();
    void scratchIsReusedTransparent();
};

void TestRectFillBatch::matchesPainterFillRect_data()
{
    MonitorTest::addViewTransformRows();
}

void TestRectFillBatch::matchesPainterFillRect()
{
    QFETCH(QTransform, transform);
    const QList<Fill> fills = randomFills(3000, 99);
    const QImage reference = paintFills(fills, transform, false);
    const QImage batched = paintFills(fills, transform, true);
    QVERIFY(!batched.isNull());
    QVERIFY2(reference == batched, qPrintable(MonitorTest::pixelDifferences(reference, batched)));
}

void TestRectFillBatch::declinesStatesItCannotMatch()
{
    QImage image(100, 100, QImage::Format_RGB32);
    QImage scratch;
    QPainter painter(&image);
    RectFillBatch batch(&scratch);
    QVERIFY(batch.begin(&painter, QRectF(0, 0, 100, 100)));
    batch.end();
    QVERIFY(!batch.isActive());

    // Each state is put back before the next one is tried, so a refusal has a single cause.
    painter.setRenderHint(QPainter::Antialiasing, true);
    QVERIFY(!batch.begin(&painter, QRectF(0, 0, 100, 100)));
    painter.setRenderHint(QPainter::Antialiasing, false);

    painter.setOpacity(0.5);
    QVERIFY(!batch.begin(&painter, QRectF(0, 0, 100, 100)));
    painter.setOpacity(1.0);

    painter.setCompositionMode(QPainter::CompositionMode_Source);
    QVERIFY(!batch.begin(&painter, QRectF(0, 0, 100, 100)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    painter.rotate(10);
    QVERIFY(!batch.begin(&painter, QRectF(0, 0, 100, 100)));
    painter.resetTransform();
    painter.scale(-1, 1);
    QVERIFY(!batch.begin(&painter, QRectF(0, 0, 100, 100)));
    painter.resetTransform();

    // The painter is back at its defaults here, so only the size of the area can cause these
    // refusals.
    QVERIFY(!batch.begin(&painter, QRectF(0, 0, 5000, 5000)));
    QVERIFY(!batch.begin(&painter, QRectF(0, 0, 1e12, 10)));
    QVERIFY(!batch.begin(&painter, QRectF(0, 0, qInf(), 10)));
    QVERIFY(!batch.isActive());
    painter.end();
}

void TestRectFillBatch::flushKeepsPaintOrder()
{
    QImage image(60, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    QImage scratch;
    QPainter painter(&image);
    RectFillBatch batch(&scratch);
    QVERIFY(batch.begin(&painter, QRectF(0, 0, 60, 20)));
    batch.fill(QRectF(0, 0, 40, 20), qRgb(255, 0, 0));
    // Without the flush the red could land after the blue and cover pixel 25. The batch stays
    // open, so the green fill needs no second begin.
    batch.flush();
    painter.fillRect(QRectF(20, 0, 40, 20), QColor(0, 0, 255));
    batch.fill(QRectF(30, 0, 10, 20), qRgb(0, 255, 0));
    batch.end();
    painter.end();
    QCOMPARE(image.pixel(10, 10), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(25, 10), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(35, 10), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(50, 10), qRgb(0, 0, 255));
}

void TestRectFillBatch::clipOfPainterStillApplies()
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    QImage scratch;
    QPainter painter(&image);
    painter.setClipRect(QRect(10, 10, 10, 10));
    RectFillBatch batch(&scratch);
    QVERIFY(batch.begin(&painter, QRectF(0, 0, 40, 40)));
    batch.fill(QRectF(0, 0, 40, 40), qRgb(255, 255, 255));
    batch.end();
    painter.end();
    QCOMPARE(image.pixel(15, 15), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(5, 5), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(25, 25), qRgb(0, 0, 0));
}

void TestRectFillBatch::scratchIsReusedTransparent()
{
    QImage scratch;
    for (int round = 0; round < 2; ++round) {
        QImage image(50, 50, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        RectFillBatch batch(&scratch);
        QVERIFY(batch.begin(&painter, QRectF(0, 0, 50, 50)));
        // Red covers the whole area, green only 5x5 of it. Each round's target starts black, so
        // red at (30, 30) in the second round could come only from the scratch image.
        if (round == 0)
            batch.fill(QRectF(0, 0, 50, 50), qRgb(255, 0, 0));
        else
            batch.fill(QRectF(0, 0, 5, 5), qRgb(0, 255, 0));
        batch.end();
        painter.end();
        // What the first round filled does not come back in the second.
        QCOMPARE(image.pixel(30, 30), round == 0 ? qRgb(255, 0, 0) : qRgb(0, 0, 0));
    }
    QVERIFY(!scratch.isNull());
}

QTEST_MAIN(TestRectFillBatch)
#include "tst_rect_fill_batch.moc"
