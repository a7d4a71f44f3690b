/*
 * Checks the camera, the fitting and the drawing of Led3DRenderer by setting its public fields,
 * painting it into an image and reading single pixels, or by asking its getters directly.
 * Positions are written in scene coordinates around the view's centre and turned into image pixels
 * by at(). Many expected numbers follow from the default distance of 300, where one world unit is
 * 6 pixels and a dot has a radius of 10 pixels. Points have to be set before colours, levels and
 * draw order, because setPoints resets all three.
 */
#include "monitor/led_3d_renderer.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

namespace {

// Paints the renderer the way its scene does when the view's viewport is
// exactly its rectangle: item origin at the image centre.
QImage paintRenderer(Led3DRenderer& renderer)
{
    // Rounded outwards to whole pixels, so a fractional rectangle still fits into the image.
    const QRect size = renderer.rect.toAlignedRect();
    QImage image(size.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.translate(-renderer.rect.left(), -renderer.rect.top());
    renderer.paint(&painter, nullptr, nullptr);
    painter.end();
    return image;
}

// Image position of a scene point.
QPoint at(const Led3DRenderer& renderer, double x, double y)
{
    // Undoes the translation of paintRenderer. Rounding down picks the pixel that contains the
    // position, for negative coordinates too.
    return QPoint(qFloor(x - renderer.rect.left()), qFloor(y - renderer.rect.top()));
}

// True for equal channels, from black through to white. It therefore tells a dot from the
// background only if the dot has a colour of its own, which is why the dot tests use red, green
// and blue.
bool isGrey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); }

QString describe(QRgb c) { return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); }

} // namespace

class TestLed3DRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void projectionFollowsDistance_data();
    void projectionFollowsDistance();
    void rotationTurnsPitchThenYaw();
    void pointAtNearPlaneIsNotDrawn();
    void drawOrderSkipsInvalidEntriesAndEmptyMeansAll();
    void hideAllPointsDrawsNoDotUntilNextOrder();
    void listsOfWrongSizeAreIgnored();
    void newPointsAreWhiteAndColumnsFlat();
    void fitOfDegenerateGeometryChangesNothing();
    void fitUsesOnlyTheExtentThatExists();
    void fitCentresTheRotatedExtent();
    void fastDrawPaintsSquaresAndRoundDotsOtherwise();
    void gizmoShowsXRightYDownAndHidesZFacingViewer();
    void columnHalfBehindCameraIsNotDrawn();
    void columnRisesByItsLevel();
    void resetCameraKeepsFlagsAndScale();
};

// Both values fall with the distance: radius = 3000 / distance and factor = 1800 / distance. At 5
// that gives 600 and 360, at 15000 it gives 0.2 and 0.12. The two outer rows are the limits that
// fitToRect keeps to.
void TestLed3DRenderer::projectionFollowsDistance_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("factor");
    QTest::newRow("default 300") << 300.0 << 10.0 << 6.0;
    QTest::newRow("nearest 5") << 5.0 << 600.0 << 360.0;
    QTest::newRow("farthest 15000") << 15000.0 << 0.2 << 0.12;
}

void TestLed3DRenderer::projectionFollowsDistance()
{
    QFETCH(double, distance);
    QFETCH(double, radius);
    QFETCH(double, factor);
    Led3DRenderer renderer;
    renderer.distance = distance;
    QCOMPARE(renderer.dotRadiusPixels(), radius);
    QCOMPARE(renderer.projectionFactor(), factor);
}

// Fixes the signs and the order of the two rotations. The same input, +y, is turned by pitch alone
// and then by both angles. Had yaw come first, it would leave +y where it is and the result would
// end on z instead of x.
void TestLed3DRenderer::rotationTurnsPitchThenYaw()
{
    // Pitch a quarter turn: +y goes to +z.
    Vec3f v = Led3DRenderer::rotateView(0.0f, 1.0f, 0.0f, M_PI / 2, 0.0);
    QVERIFY(std::abs(v.y) < 1e-6f);
    QVERIFY(std::abs(v.z - 1.0f) < 1e-6f);
    // Then yaw a quarter turn: that +z goes to +x.
    v = Led3DRenderer::rotateView(0.0f, 1.0f, 0.0f, M_PI / 2, M_PI / 2);
    QVERIFY2(std::abs(v.x - 1.0f) < 1e-6f && std::abs(v.z) < 1e-6f,
             qPrintable(QStringLiteral("%1 %2 %3").arg(v.x).arg(v.y).arg(v.z)));
    // Yaw alone: +x goes to -z.
    v = Led3DRenderer::rotateView(1.0f, 0.0f, 0.0f, 0.0, M_PI / 2);
    QVERIFY(std::abs(v.z + 1.0f) < 1e-6f);
}

// A point is drawn only if its rotated z plus the distance is greater than 1, so the limit itself
// is excluded. Both angles are zero to keep z as given.
void TestLed3DRenderer::pointAtNearPlaneIsNotDrawn()
{
    Led3DRenderer renderer;
    renderer.showAxes = false;
    renderer.pitch = 0.0;
    renderer.yaw = 0.0;
    // Rotated z + distance is exactly 1.0 for the first, 1.5 for the second.
    renderer.setPoints({Vec3f{-10.0f, 0.0f, -299.0f}, Vec3f{10.0f, 0.0f, -298.5f}}, {});
    renderer.setColors({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    const QImage image = paintRenderer(renderer);
    // x = -10 lands at -10 * 6 = -60. The factor does not depend on the point's own depth, so even
    // a point this close to the camera is found at 6 pixels per unit.
    const QRgb onPlane = image.pixel(at(renderer, -60, 0));
    const QRgb inFront = image.pixel(at(renderer, 60, 0));
    QVERIFY2(isGrey(onPlane), qPrintable(describe(onPlane)));
    QCOMPARE(inFront, qRgb(0, 0, 255));
}

// The draw order is a list of point indexes. It selects which dots are painted and in which
// sequence, and an empty list stands for all points.
void TestLed3DRenderer::drawOrderSkipsInvalidEntriesAndEmptyMeansAll()
{
    Led3DRenderer renderer;
    renderer.showAxes = false;
    renderer.pitch = 0.0;
    renderer.yaw = 0.0;
    renderer.setPoints({Vec3f{-20.0f, 0.0f, 0.0f}, Vec3f{0.0f, 0.0f, 0.0f}, Vec3f{20.0f, 0.0f, 0.0f}}, {});
    renderer.setColors({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)});

    // With three points only index 2 is valid. -1 and 99 must be passed over without ending the
    // paint or reading outside the list.
    renderer.setDrawOrder({2, -1, 99});
    QImage image = paintRenderer(renderer);
    QVERIFY(isGrey(image.pixel(at(renderer, -120, 0))));
    QVERIFY(isGrey(image.pixel(at(renderer, 0, 0))));
    QCOMPARE(image.pixel(at(renderer, 120, 0)), qRgb(0, 0, 255));

    renderer.setDrawOrder({});
    image = paintRenderer(renderer);
    QCOMPARE(image.pixel(at(renderer, -120, 0)), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(at(renderer, 0, 0)), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(at(renderer, 120, 0)), qRgb(0, 0, 255));

    // No depth sorting: the later of two dots on one spot covers the other.
    renderer.setPoints({Vec3f{0.0f, 0.0f, 0.0f}, Vec3f{0.0f, 0.0f, 50.0f}}, {});
    renderer.setColors({qRgb(255, 0, 0), qRgb(0, 255, 0)});
    // Index 1 is painted first and index 0 over it, so red remains.
    renderer.setDrawOrder({1, 0});
    image = paintRenderer(renderer);
    QCOMPARE(image.pixel(at(renderer, 0, 0)), qRgb(255, 0, 0));
}

// An empty order already means all points, so hiding them needs a state of its own. The next
// setDrawOrder call, even with an empty list, clears that state.
void TestLed3DRenderer::hideAllPointsDrawsNoDotUntilNextOrder()
{
    Led3DRenderer renderer;
    renderer.showAxes = false;
    renderer.setPoints({Vec3f{0.0f, 0.0f, 0.0f}}, {});
    renderer.setColors({qRgb(255, 0, 0)});
    renderer.hideAllPoints();
    QVERIFY(renderer.allPointsHidden());
    QVERIFY(isGrey(paintRenderer(renderer).pixel(at(renderer, 0, 0))));
    renderer.setDrawOrder({});
    QCOMPARE(paintRenderer(renderer).pixel(at(renderer, 0, 0)), qRgb(255, 0, 0));
}

void TestLed3DRenderer::listsOfWrongSizeAreIgnored()
{
    Led3DRenderer renderer;
    renderer.setPoints({Vec3f{}, Vec3f{}, Vec3f{}}, {Vec3f{}, Vec3f{}});
    // Two colours for three points: the whole list is dropped and the points keep their initial
    // white, rather than two of them being coloured.
    renderer.setColors({qRgb(1, 2, 3), qRgb(1, 2, 3)});
    QCOMPARE(renderer.colorList(), QList<QRgb>(3, 0xFFFFFFFFu));
    renderer.setLevels({5.0f});
    renderer.setLevels({1.0f, 2.0f, 3.0f});
    // Neither one nor three levels fit two columns, so both heights are still 0. The matching list
    // of two is taken afterwards.
    QCOMPARE(renderer.columnList().at(0).height, 0.0f);
    QCOMPARE(renderer.columnList().at(1).height, 0.0f);
    renderer.setLevels({7.0f, 9.0f});
    QCOMPARE(renderer.columnList().at(1).height, 9.0f);

    // Zero columns take the empty level list.
    renderer.setPoints({Vec3f{}}, {});
    renderer.setLevels({});
    QCOMPARE(renderer.columnList().size(), 0);
}

// setPoints starts the geometry's data afresh but leaves the camera alone, so new geometry does
// not move the user's view.
void TestLed3DRenderer::newPointsAreWhiteAndColumnsFlat()
{
    Led3DRenderer renderer;
    renderer.setPoints({Vec3f{1, 2, 3}}, {Vec3f{4, 5, 6}});
    // Colours, levels and order first get values that differ from the initial ones. Otherwise the
    // checks after the second setPoints would pass without any reset.
    renderer.setColors({qRgb(9, 9, 9)});
    renderer.setLevels({3.0f});
    renderer.setDrawOrder({0});
    const double pitch = renderer.pitch = 1.0;

    renderer.setPoints({Vec3f{1, 2, 3}, Vec3f{}}, {Vec3f{4, 5, 6}});
    QCOMPARE(renderer.colorList(), QList<QRgb>(2, 0xFFFFFFFFu));
    QVERIFY(renderer.drawOrderList().isEmpty());
    QCOMPARE(renderer.columnList().size(), 1);
    QCOMPARE(renderer.columnList().at(0).height, 0.0f);
    QCOMPARE(renderer.columnList().at(0).z, 6.0f);
    QCOMPARE(renderer.pitch, pitch);
}

// No points, one point, and several points on one spot all have no width and no height, so there
// is nothing to divide the rectangle by. The distance and the pan must stay as they were.
void TestLed3DRenderer::fitOfDegenerateGeometryChangesNothing()
{
    Led3DRenderer renderer;
    renderer.fitToRect();
    QCOMPARE(renderer.distance, 300.0);

    renderer.setPoints({Vec3f{5, 5, 5}}, {});
    renderer.fitToRect();
    QCOMPARE(renderer.distance, 300.0);
    renderer.setPoints({Vec3f{5, 5, 5}, Vec3f{5, 5, 5}, Vec3f{5, 5, 5}}, {});
    renderer.fitToRect();
    QCOMPARE(renderer.distance, 300.0);
    QCOMPARE(renderer.panX, 0.0);
    QCOMPARE(renderer.panY, 0.0);
}

void TestLed3DRenderer::fitUsesOnlyTheExtentThatExists()
{
    Led3DRenderer renderer;
    renderer.pitch = 0.0;
    renderer.yaw = 0.0;
    // The points share one x, so only the height counts: 0.88 * 300 / 100 = 2.64 pixels per unit,
    // and the distance is 1800 / 2.64 = 681.82.
    renderer.setPoints({Vec3f{0, 0, 0}, Vec3f{0, 100, 0}}, {});
    renderer.fitToRect();
    QCOMPARE(renderer.projectionFactor(), 2.64);
    QVERIFY(qAbs(renderer.distance - 681.818181818) < 1e-6);
    QCOMPARE(renderer.panX, 0.0);
    // The middle of the extent, y = 50, is moved to the centre: -50 * 2.64 = -132.
    QVERIFY(qAbs(renderer.panY + 132.0) < 1e-9);

    // Limits of the distance.
    renderer.setPoints({Vec3f{0, 0, 0}, Vec3f{0.001f, 0.001f, 0}}, {});
    // So small an extent asks for a distance far below 5, and the one after it for a distance far
    // above 15000. Both end at the limit.
    renderer.fitToRect();
    QCOMPARE(renderer.distance, 5.0);
    renderer.setPoints({Vec3f{0, 0, 0}, Vec3f{1e6f, 1e6f, 0}}, {});
    renderer.fitToRect();
    QCOMPARE(renderer.distance, 15000.0);
}

void TestLed3DRenderer::fitCentresTheRotatedExtent()
{
    Led3DRenderer renderer;
    renderer.pitch = 0.0;
    renderer.yaw = 0.0;
    // A column counts with its base and its top; the top reaches x through yaw.
    renderer.setPoints({Vec3f{10, 10, 0}, Vec3f{110, 60, 0}}, {});
    renderer.fitToRect();
    // kx = 0.88 * 450 / 100 = 3.96, ky = 0.88 * 300 / 50 = 5.28: x limits.
    QVERIFY(qAbs(renderer.projectionFactor() - 3.96) < 1e-9);
    // The extents run from 10 to 110 and from 10 to 60, so their middle is 60, 35. The pan is its
    // negative in pixels.
    QVERIFY(qAbs(renderer.panX + 60.0 * 3.96) < 1e-9);
    QVERIFY(qAbs(renderer.panY + 35.0 * 3.96) < 1e-9);

    renderer.setPoints({}, {Vec3f{0, 0, 0}});
    // Without a level the column would be flat and have no extent to fit. The level puts its top
    // at z = 50, and the quarter turn of yaw carries that to x = 50.
    renderer.setLevels({50.0f});
    renderer.yaw = M_PI / 2;
    renderer.fitToRect();
    // The column lies along x after the yaw: 50 units wide, no height.
    QVERIFY(qAbs(renderer.projectionFactor() - 0.88 * 450 / 50) < 1e-4);
}

// The pixel at 9, 9 separates the two shapes: it lies about 12.7 from the centre, outside a circle
// of radius 10 but inside a square reaching 10 to each side.
void TestLed3DRenderer::fastDrawPaintsSquaresAndRoundDotsOtherwise()
{
    Led3DRenderer renderer;
    renderer.showAxes = false;
    renderer.setPoints({Vec3f{0, 0, 0}}, {});
    renderer.setColors({0x00FF0000u}); // alpha 0 still paints opaque
    // Radius 10: the corner (9, 9) of the square lies outside the circle.
    QImage image = paintRenderer(renderer);
    QCOMPARE(image.pixel(at(renderer, 0, 0)), qRgb(255, 0, 0));
    QVERIFY(isGrey(image.pixel(at(renderer, 9, 9))));

    renderer.fastDraw = true;
    image = paintRenderer(renderer);
    QCOMPARE(image.pixel(at(renderer, 0, 0)), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(at(renderer, 9, 9)), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(at(renderer, -10, -10)), qRgb(255, 0, 0));
    // One pixel past the edge, so the square is no larger than the dot's diameter.
    QVERIFY(isGrey(image.pixel(at(renderer, 11, 0))));
}

// With both angles zero, the X arrow runs right and the Y arrow down. Both are sampled halfway
// along their 50 pixels.
void TestLed3DRenderer::gizmoShowsXRightYDownAndHidesZFacingViewer()
{
    Led3DRenderer renderer;
    renderer.pitch = 0.0;
    renderer.yaw = 0.0;
    const QImage image = paintRenderer(renderer);
    QCOMPARE(image.pixel(at(renderer, 25, 0)), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(at(renderer, 0, 25)), qRgb(0, 255, 0));
    // Nothing blue anywhere: the Z arrow points at the viewer.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            // The margin of 20 over red and green lets slightly tinted background or edge pixels
            // pass and reports only a clear blue.
            if (qBlue(c) > qRed(c) + 20 && qBlue(c) > qGreen(c) + 20)
                QFAIL(qPrintable(QStringLiteral("blue at %1,%2: %3").arg(x).arg(y).arg(describe(c))));
        }
    // The arrows are 50 pixels long whatever the zoom.
    QVERIFY(isGrey(image.pixel(at(renderer, 56, 0))));
}

void TestLed3DRenderer::columnHalfBehindCameraIsNotDrawn()
{
    Led3DRenderer renderer;
    renderer.showAxes = false;
    // Pitch 45 degrees: a column's depth and its screen y both follow its
    // height; a negative level runs towards the camera and down the screen.
    renderer.pitch = M_PI / 4;
    renderer.yaw = 0.0;
    // At this distance a column's end is in front of the camera while its rotated z stays above
    // -2999.
    renderer.distance = 3000.0; // k = 0.6
    renderer.setPoints({}, {Vec3f{0.0f, 0.0f, 0.0f}});
    renderer.setLevels({-5000.0f}); // top at depth -3536: behind the camera
    QImage image = paintRenderer(renderer);
    QVERIFY(isGrey(image.pixel(at(renderer, 0, 50))));
    // The top now has a depth of 3000 - 2828 = 172. It projects to about 2828 * 0.6 = 1697 pixels
    // below the centre, so the line crosses the sampled pixel on its way out of the image.
    renderer.setLevels({-4000.0f}); // top at depth -2828: in front
    image = paintRenderer(renderer);
    QCOMPARE(image.pixel(at(renderer, 0, 50)), qRgb(255, 255, 255));
}

void TestLed3DRenderer::columnRisesByItsLevel()
{
    Led3DRenderer renderer;
    renderer.showAxes = false;
    // Pitch a quarter turn: +z points up the screen.
    renderer.pitch = M_PI / 2;
    renderer.yaw = 0.0;
    renderer.setPoints({}, {Vec3f{0.0f, 0.0f, 0.0f}});
    // Sampled at half the height and just below the top. The pixel 4 to the side must not be pure
    // white, as the column is a narrow line.
    renderer.setLevels({10.0f}); // 60 pixels at k = 6
    const QImage image = paintRenderer(renderer);
    QCOMPARE(image.pixel(at(renderer, 0, -30)), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(at(renderer, 0, -59)), qRgb(255, 255, 255));
    QVERIFY(isGrey(image.pixel(at(renderer, 0, -66))));
    QVERIFY(!(image.pixel(at(renderer, 4, -30)) == qRgb(255, 255, 255)));
}

void TestLed3DRenderer::resetCameraKeepsFlagsAndScale()
{
    Led3DRenderer renderer;
    // The camera fields and both flags get values other than their defaults, so the checks show
    // which ones resetCamera restores and which it leaves.
    renderer.pitch = 2.0;
    renderer.yaw = -1.0;
    renderer.distance = 42.0;
    renderer.panX = 3.0;
    renderer.panY = 4.0;
    renderer.showAxes = false;
    renderer.fastDraw = true;
    renderer.resetCamera();
    QCOMPARE(renderer.pitch, 0.3);
    QCOMPARE(renderer.yaw, 0.7);
    QCOMPARE(renderer.distance, 300.0);
    QCOMPARE(renderer.panX, 0.0);
    QCOMPARE(renderer.panY, 0.0);
    QCOMPARE(renderer.showAxes, false);
    QCOMPARE(renderer.fastDraw, true);
    QCOMPARE(renderer.scale, 6.0);
}

QTEST_MAIN(TestLed3DRenderer)
#include "tst_led_3d_renderer.moc"
