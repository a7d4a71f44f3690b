/*
 * Exercises a 3D LED view by handing it small hand-made patches and reading the results back from
 * its renderer and from grabbed images. Helpers build pixels and a PatchRuntime, send mouse and
 * wheel events straight to the viewport, and repeat the renderer's projection so a test knows
 * which screen pixel a dot covers. Pixel indices of the patch and point indices of the renderer
 * differ once a kinetic column is present, and many expected lists depend on that. Tests that fit
 * the camera show the widget first, since fitting needs a viewport of usable size.
 */
#include "monitor/led_3d_renderer.h"
#include "monitor/led_3d_view.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

namespace {

// Builds a square LED centred on (x, y) with a closed outline, the first corner repeated at the
// end. Shape and bounds agree, hence isRect: pixelAt(400, 0, ...) with size 8 covers x 396 to 404
// and y -4 to 4.
RuntimePixel pixelAt(double x, double y, int group, int holvport, quint16 z = 0, double size = 8.0)
{
    RuntimePixel p;
    const QRectF r(x - size / 2, y - size / 2, size, size);
    p.shape = QPolygonF({r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()});
    p.bounds = r;
    p.isRect = true;
    p.group = group;
    p.holvport = holvport;
    p.fixture = 0;
    p.posZ = z;
    p.center = QPointF(x, y);
    p.size = size;
    return p;
}

// Marks a pixel of group 0, holvport 0 as kinetic. With a position channel the view turns it into
// a column; without one it gives no geometry at all.
RuntimePixel kineticAt(double x, double y, bool positionChannel)
{
    RuntimePixel p = pixelAt(x, y, 0, 0);
    p.kinetic = true;
    p.hasPositionChannel = positionChannel;
    return p;
}

// The scene rectangle grows to the union of the pixel bounds; an empty list leaves it as
// PatchRuntime creates it.
PatchRuntime runtimeOf(const QList<RuntimePixel>& pixels)
{
    PatchRuntime rt;
    rt.pixels = pixels;
    for (const RuntimePixel& p : pixels)
        rt.sceneRect = rt.sceneRect.isNull() ? p.bounds : rt.sceneRect.united(p.bounds);
    return rt;
}

// Group 0 with holvports 0 and 1 on the left, group 1 on the right, and one
// kinetic column in the middle.
PatchRuntime mixedRuntime()
{
    // The column is pixel 2, so the dots are pixels 0, 1, 3 and 4 while their renderer points are
    // numbered 0 to 3. Its place (200, 40) is also the mean of the dot centres.
    return runtimeOf({pixelAt(0, 0, 0, 0), pixelAt(0, 80, 0, 1), kineticAt(200, 40, true), pixelAt(400, 0, 1, 0),
                      pixelAt(400, 80, 1, 0)});
}

// A failed QVERIFY returns from this helper alone, so the calling test still runs on after the
// failure is recorded.
void showAt(QWidget& view, int w, int h)
{
    view.resize(w, h);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

// sendEvent delivers synchronously, so the camera can be checked on the next line. For a move,
// button is NoButton and the held button travels in buttons.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The delta is an angle in eighths of a degree, 120 being one notch of a common wheel. The global
// position is merely a copy of the local one, so the viewport position is the one that counts.
void sendWheel(QWidget* target, const QPointF& pos, int delta)
{
    QWheelEvent event(pos, pos, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Screen position, in viewport pixels, of renderer point i.
QPoint screenOf(Led3DView& view, int i)
{
    // Point i is rotated by pitch and yaw, scaled by one factor shared by the whole scene and
    // moved by the pan from the viewport centre. The rotated depth has no part in it. In
    // mixedRuntime() point 2 is pixel 3, because the column takes no point index.
    const Led3DRenderer* r = view.renderer();
    const Vec3f p = r->pointList().at(i);
    const Vec3f v = Led3DRenderer::rotateView(p.x, p.y, p.z, r->pitch, r->yaw);
    const double k = r->projectionFactor();
    return QPoint(qFloor(view.viewport()->width() / 2 + r->panX + v.x * k),
                  qFloor(view.viewport()->height() / 2 + r->panY + v.y * k));
}

// Tells uncoloured background from a coloured dot without fixing its exact shade; black and white
// pass too, while a red (255, 0, 0) fails.
bool isGrey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); }

} // namespace

class TestLed3DView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void geometryIsCentredQuarterScale();
    void kineticWithoutPositionChannelHasNoGeometry();
    void colorsAndLevelsFollowPixelIndices();
    void hidingEveryGroupHidesDotsButNotColumns();
    void holvportFilterAndOutOfRangeFlags();
    void presetsSetAnglesStopOrbitAndFit_data();
    void presetsSetAnglesStopOrbitAndFit();
    void resetCameraStopsOrbitAndFits();
    void wheelZoomsAboutCursorWithinDistanceLimits();
    void leftDragOrbitsMiddlePansRightDoesNothing();
    void pressStopsAutoMovementOnce();
    void autoMovementSwingsAboutBaseAngles();
    void fitWaitsForUsableViewport();
    void resizeKeepsScaleAndCentresOrigin();
    void snapshotIsTwiceTheViewport();
    void clearEmptiesGeometryAndResetsCamera();
};

void TestLed3DView::geometryIsCentredQuarterScale()
{
    Led3DView view;
    // Centres (0, 0) and (400, 0) on layers 0 and 2 of size 8: world
    // (0, 0, 0) and (100, 0, 4) before centring on their mean (50, 0, 2).
    view.setRuntime(Patch(), runtimeOf({pixelAt(0, 0, 0, 0, 0), pixelAt(400, 0, 0, 0, 2)}));
    // A quarter of 400 is 100, and layer 2 times size 8 is 16, a quarter of which is 4. Taking off
    // the mean leaves -50 and 50 in x, -2 and 2 in z.
    const QList<Vec3f>& points = view.renderer()->pointList();
    QCOMPARE(points.size(), 2);
    QCOMPARE(points[0].x, -50.0f);
    QCOMPARE(points[0].y, 0.0f);
    QCOMPARE(points[0].z, -2.0f);
    QCOMPARE(points[1].x, 50.0f);
    QCOMPARE(points[1].z, 2.0f);
    // Dots start white and stay so until the first setColors().
    QCOMPARE(view.renderer()->colorList(), QList<QRgb>(2, 0xFFFFFFFFu));
    QCOMPARE(view.pointPixelIndices(), QList<int>({0, 1}));

    // The column base takes part in the mean.
    view.setRuntime(Patch(), mixedRuntime());
    QCOMPARE(view.pointPixelIndices(), QList<int>({0, 1, 3, 4}));
    QCOMPARE(view.columnPixelIndices(), QList<int>({2}));
    const KineticColumn c = view.renderer()->columnList().at(0);
    // (200, 40) scales to (50, 10), which is the mean itself, so the column stands at the origin.
    // Its height is 0 until levels arrive.
    QCOMPARE(c.x, 0.0f);
    QCOMPARE(c.y, 0.0f);
    QCOMPARE(c.height, 0.0f);
    QCOMPARE(view.groupFlags(), QList<bool>({true, true}));
    QCOMPARE(view.holvportFlags(), QList<QList<bool>>({{true, true}, {true}}));
}

void TestLed3DView::kineticWithoutPositionChannelHasNoGeometry()
{
    QTemporaryDir dir;
    Led3DView view;
    showAt(view, 300, 200);
    view.setRuntime(Patch(), runtimeOf({kineticAt(0, 0, false), kineticAt(50, 50, false)}));
    QVERIFY(view.renderer()->pointList().isEmpty());
    QVERIFY(view.renderer()->columnList().isEmpty());
    // With neither dots nor columns there is nothing to draw, and the snapshot is refused.
    QVERIFY(!view.saveSnapshot(dir.filePath(QStringLiteral("none.png"))));
    // Fitting an empty scene, directly or through a preset, must leave the distance as it was.
    const double distance = view.renderer()->distance;
    view.fitToViewport();
    view.setCameraPreset(Led3DView::Top);
    QCOMPARE(view.renderer()->distance, distance);
    // Both lists match the two pixels, yet no dot or column exists to receive the values; the
    // calls just have to return.
    view.setColors({qRgb(1, 2, 3), qRgb(1, 2, 3)});
    view.setLevels({3.0f, 4.0f});
}

void TestLed3DView::colorsAndLevelsFollowPixelIndices()
{
    Led3DView view;
    view.setRuntime(Patch(), mixedRuntime());
    // Colours are looked up by pixel index: entry 2 belongs to the column and reaches no dot, so
    // point 2 takes entry 3, which is (4, 0, 0).
    view.setColors({qRgb(1, 0, 0), qRgb(2, 0, 0), qRgb(3, 0, 0), qRgb(4, 0, 0)});
    // Pixel 4 lies beyond the list and goes dark.
    QCOMPARE(view.renderer()->colorList(), QList<QRgb>({qRgb(1, 0, 0), qRgb(2, 0, 0), qRgb(4, 0, 0), 0xFF000000u}));
    view.setColors({});
    QCOMPARE(view.renderer()->colorList(), QList<QRgb>(4, 0xFF000000u));

    view.setLevels({0.0f, 0.0f, 12.5f, 0.0f, 0.0f});
    QCOMPARE(view.renderer()->columnList().at(0).height, 12.5f);
    // A list too short to reach pixel 2 drops the column to 0 instead of keeping 12.5.
    view.setLevels({1.0f});
    QCOMPARE(view.renderer()->columnList().at(0).height, 0.0f);
}

void TestLed3DView::hidingEveryGroupHidesDotsButNotColumns()
{
    Led3DView view;
    showAt(view, 600, 400);
    // Without axes, the probed pixels can't pick up the colour of an axis line.
    view.setShowAxes(false);
    view.setCameraPreset(Led3DView::Front);
    view.setRuntime(Patch(), mixedRuntime());
    // Now there is geometry, so the preset fits the camera to it; pitch and yaw of 0 put x and y
    // straight on the screen.
    view.setCameraPreset(Led3DView::Front);
    view.setColors(QList<QRgb>(5, qRgb(255, 0, 0)));
    view.setLevels({0.0f, 0.0f, 40.0f, 0.0f, 0.0f});

    view.setGroupVisible(0, false);
    view.setGroupVisible(1, false);
    // Total hiding needs its own flag, because an empty draw order stands for the opposite: no
    // filter, so everything is drawn.
    QVERIFY(view.renderer()->allPointsHidden());
    QImage image = view.grab().toImage();
    QVERIFY(isGrey(image.pixel(screenOf(view, 0))));
    QVERIFY(isGrey(image.pixel(screenOf(view, 3))));
    // Front view of a column is a dot at its base: it still shows.
    bool white = false;
    // The five colours are red, so a pure white pixel can't come from a dot.
    for (int y = 0; y < image.height() && !white; ++y)
        for (int x = 0; x < image.width() && !white; ++x)
            white = image.pixel(x, y) == qRgb(255, 255, 255);
    QVERIFY(white);

    view.setGroupVisible(1, true);
    // The draw order holds point indices: 2 and 3 are pixels 3 and 4, the two dots of group 1.
    QCOMPARE(view.renderer()->drawOrderList(), QList<int>({2, 3}));
    image = view.grab().toImage();
    QVERIFY(isGrey(image.pixel(screenOf(view, 0))));
    QCOMPARE(image.pixel(screenOf(view, 2)), qRgb(255, 0, 0));

    view.setAllVisible(true);
    QVERIFY(view.renderer()->drawOrderList().isEmpty());
    QVERIFY(!view.renderer()->allPointsHidden());
    image = view.grab().toImage();
    QCOMPARE(image.pixel(screenOf(view, 0)), qRgb(255, 0, 0));
}

void TestLed3DView::holvportFilterAndOutOfRangeFlags()
{
    Led3DView view;
    PatchRuntime rt = mixedRuntime();
    // Flags reach the largest holvport in use; a negative one has no flag.
    rt.pixels[4].holvport = 7;
    rt.pixels[3].holvport = -1;
    view.setRuntime(Patch(), rt);
    // The largest holvport of group 1 is 7, which gives flags 0 to 7, though pixel 4 alone uses
    // one of them.
    QCOMPARE(view.holvportFlags().at(1).size(), 8);
    view.setHolvportVisible(0, 1, false);
    QCOMPARE(view.renderer()->drawOrderList(), QList<int>({0, 2, 3}));
    // Out of range: ignored.
    view.setHolvportVisible(0, 2, false);
    view.setHolvportVisible(3, 0, false);
    view.setGroupVisible(2, false);
    view.setGroupVisible(-1, false);
    QCOMPARE(view.renderer()->drawOrderList(), QList<int>({0, 2, 3}));
    // Hiding every holvport of group 1 keeps its pixel without a holvport.
    for (int h = 0; h < 8; ++h)
        view.setHolvportVisible(1, h, false);
    // Point 3 is pixel 4 with holvport 7, now hidden. Point 2 is pixel 3 with holvport -1, which
    // no flag can switch off.
    QCOMPARE(view.renderer()->drawOrderList(), QList<int>({0, 2}));
}

void TestLed3DView::presetsSetAnglesStopOrbitAndFit_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("yaw");
    QTest::newRow("front") << 0 << 0.0 << 0.0;
    QTest::newRow("back") << 1 << 0.0 << M_PI;
    QTest::newRow("left") << 2 << 0.0 << M_PI / 2;
    QTest::newRow("right") << 3 << 0.0 << -M_PI / 2;
    QTest::newRow("top") << 4 << -M_PI / 2 << 0.0;
    QTest::newRow("bottom") << 5 << M_PI / 2 << 0.0;
    // 6 is no preset, so the startup angles 0.3 and 0.7 remain, while the orbit still stops and
    // the fit still runs.
    QTest::newRow("unknown keeps angles") << 6 << 0.3 << 0.7;
}

void TestLed3DView::presetsSetAnglesStopOrbitAndFit()
{
    QFETCH(int, preset);
    QFETCH(double, pitch);
    QFETCH(double, yaw);
    Led3DView view;
    showAt(view, 450, 300);
    view.setRuntime(Patch(), mixedRuntime());
    // A distance the fit wouldn't arrive at, so a changed value shows that the fit took place.
    view.renderer()->distance = 2000.0;
    // No event loop runs between here and the preset, so the timer can't tick and shift the angles
    // that the last data row expects unchanged.
    view.startAutoMovement();
    QSignalSpy stopped(&view, &Led3DView::autoMovementStopped);
    view.setCameraPreset(preset);
    QCOMPARE(stopped.size(), 1);
    QVERIFY(!view.isAutoMoving());
    QCOMPARE(view.renderer()->pitch, pitch);
    QCOMPARE(view.renderer()->yaw, yaw);
    QVERIFY(view.renderer()->distance != 2000.0);
    // A second stop of a still camera says nothing.
    view.stopAutoMovement();
    QCOMPARE(stopped.size(), 1);
}

void TestLed3DView::resetCameraStopsOrbitAndFits()
{
    Led3DView view;
    showAt(view, 450, 300);
    view.setRuntime(Patch(), mixedRuntime());
    view.renderer()->pitch = 1.2;
    view.startAutoMovement();
    QSignalSpy stopped(&view, &Led3DView::autoMovementStopped);
    view.resetCamera();
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(view.renderer()->pitch, 0.3);
    QCOMPARE(view.renderer()->yaw, 0.7);
    // 300 is the distance of a camera that hasn't been fitted; the reset goes on to fit the patch
    // and so ends elsewhere.
    QVERIFY(view.renderer()->distance != 300.0);
}

void TestLed3DView::wheelZoomsAboutCursorWithinDistanceLimits()
{
    Led3DView view;
    showAt(view, 400, 300);
    Led3DRenderer* r = view.renderer();
    r->distance = 300.0;
    r->panX = 0.0;
    r->panY = 0.0;
    // Towards the user at the centre: zoom out, nothing moves.
    sendWheel(view.viewport(), QPointF(200, 150), -120);
    // One notch changes the distance by 20.
    QCOMPARE(r->distance, 320.0);
    QCOMPARE(r->panX, 0.0);

    // Away from the user off centre: the point under the cursor stays.
    r->distance = 300.0;
    sendWheel(view.viewport(), QPointF(300, 150), 120);
    QCOMPARE(r->distance, 280.0);
    // The cursor is 100 pixels right of the centre. Scale goes with 1 / distance, so the point
    // under it would move to 100 * 300 / 280 = 107.14; a pan of -7.14 brings it back.
    QVERIFY(qAbs(r->panX - (100.0 - 100.0 * 300.0 / 280.0)) < 1e-9);

    r->distance = 10.0;
    sendWheel(view.viewport(), QPointF(200, 150), 120);
    // 10 - 20 would be negative, and the lower limit of 5 holds. Below, 14990 + 40 is cut to
    // 15000.
    QCOMPARE(r->distance, 5.0);
    r->distance = 14990.0;
    sendWheel(view.viewport(), QPointF(200, 150), -240);
    QCOMPARE(r->distance, 15000.0);
}

void TestLed3DView::leftDragOrbitsMiddlePansRightDoesNothing()
{
    Led3DView view;
    showAt(view, 400, 300);
    Led3DRenderer* r = view.renderer();
    QWidget* vp = view.viewport();
    const double yaw = r->yaw;
    const double pitch = r->pitch;

    sendMouse(vp, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(vp->cursor().shape(), Qt::CrossCursor);
    sendMouse(vp, QEvent::MouseMove, QPoint(150, 100), Qt::NoButton, Qt::LeftButton);
    // The second move is measured from the first. In total 100 pixels right and 10 up, at 0.01
    // radians per pixel, give yaw +1.0 and pitch -0.1.
    sendMouse(vp, QEvent::MouseMove, QPoint(200, 90), Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, QPoint(200, 90), Qt::LeftButton, Qt::NoButton);
    QVERIFY(qAbs(r->yaw - (yaw + 1.0)) < 1e-9);
    QVERIFY(qAbs(r->pitch - (pitch - 0.1)) < 1e-9);

    sendMouse(vp, QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton, Qt::RightButton);
    sendMouse(vp, QEvent::MouseMove, QPoint(200, 150), Qt::NoButton, Qt::RightButton);
    sendMouse(vp, QEvent::MouseButtonRelease, QPoint(200, 150), Qt::RightButton, Qt::NoButton);
    QVERIFY(qAbs(r->yaw - (yaw + 1.0)) < 1e-9);
    QCOMPARE(r->panX, 0.0);

    sendMouse(vp, QEvent::MouseButtonPress, QPoint(100, 100), Qt::MiddleButton, Qt::MiddleButton);
    QCOMPARE(vp->cursor().shape(), Qt::ClosedHandCursor);
    sendMouse(vp, QEvent::MouseMove, QPoint(130, 80), Qt::NoButton, Qt::MiddleButton);
    sendMouse(vp, QEvent::MouseButtonRelease, QPoint(130, 80), Qt::MiddleButton, Qt::NoButton);
    // Panning follows the mouse pixel for pixel: 130 - 100 and 80 - 100.
    QCOMPARE(r->panX, 30.0);
    QCOMPARE(r->panY, -20.0);
    QCOMPARE(vp->cursor().shape(), Qt::ArrowCursor);
}

void TestLed3DView::pressStopsAutoMovementOnce()
{
    Led3DView view;
    showAt(view, 400, 300);
    QSignalSpy stopped(&view, &Led3DView::autoMovementStopped);
    sendMouse(view.viewport(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view.viewport(), QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton, Qt::NoButton);
    // The signal reports a running orbit coming to a halt, so a press on a still camera emits
    // nothing.
    QCOMPARE(stopped.size(), 0);

    view.startAutoMovement();
    QVERIFY(view.isAutoMoving());
    // Zooming doesn't interrupt the orbit; a mouse press does.
    sendWheel(view.viewport(), QPointF(200, 150), 120);
    QVERIFY(view.isAutoMoving());
    sendMouse(view.viewport(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(stopped.size(), 1);
    QVERIFY(!view.isAutoMoving());
    // A new patch leaves a running orbit running.
    view.startAutoMovement();
    view.setRuntime(Patch(), mixedRuntime());
    view.clear();
    QVERIFY(view.isAutoMoving());
}

void TestLed3DView::autoMovementSwingsAboutBaseAngles()
{
    Led3DView view;
    Led3DRenderer* r = view.renderer();
    r->pitch = 0.1;
    r->yaw = -0.4;
    r->distance = 777.0;
    view.startAutoMovement();
    // Called by hand with no event loop in between, so exactly one step has been taken when the
    // angles are checked.
    view.onAutoMovementTick();
    // The first step has phase 0.02: sin(0.02) * pi / 4 is about 0.0157, added to the pitch at the
    // start of the orbit and not to a fixed angle.
    QVERIFY(qAbs(r->pitch - (0.1 + std::sin(0.02) * M_PI / 4)) < 1e-12);
    QVERIFY(qAbs(r->pitch - 0.1 - 0.0157) < 1e-4);
    QVERIFY(qAbs(r->yaw + 0.4 - 0.7841) < 1e-4);
    QCOMPARE(r->distance, 777.0);
    // The timer drives it at 30 ms.
    const double before = r->pitch;
    // QTRY_VERIFY runs the event loop until the timer has ticked; the view needn't be shown for
    // that.
    QTRY_VERIFY(r->pitch != before);
    view.stopAutoMovement();
}

void TestLed3DView::fitWaitsForUsableViewport()
{
    Led3DView view;
    showAt(view, 2, 300);
    view.setRuntime(Patch(), mixedRuntime());
    // A viewport 2 pixels wide can't be fitted, so the request is kept and carried out by a later
    // resize.
    QVERIFY(view.isFitPending());
    QCOMPARE(view.renderer()->distance, 300.0);
    view.resize(600, 400);
    QTRY_VERIFY(!view.isFitPending());
    QVERIFY(view.renderer()->distance != 300.0);
    QCOMPARE(view.renderer()->rect, QRectF(-300, -200, 600, 400));
}

void TestLed3DView::resizeKeepsScaleAndCentresOrigin()
{
    Led3DView view;
    showAt(view, 600, 400);
    view.setRuntime(Patch(), mixedRuntime());
    const double distance = view.renderer()->distance;
    view.resize(301, 201);
    // Halves are whole numbers: 301 / 2 is 150, so the rectangle runs from -150 to 151 and the
    // origin stays on a pixel boundary.
    QTRY_COMPARE(view.renderer()->rect, QRectF(-150, -100, 301, 201));
    QCOMPARE(view.scene()->sceneRect(), QRectF(-150, -100, 301, 201));
    // With no fit pending, a resize leaves the zoom alone; fitting the smaller viewport takes an
    // explicit call.
    QCOMPARE(view.renderer()->distance, distance);
    view.fitToViewport();
    QVERIFY(view.renderer()->distance != distance);
}

void TestLed3DView::snapshotIsTwiceTheViewport()
{
    QTemporaryDir dir;
    Led3DView view;
    showAt(view, 800, 600);
    view.setRuntime(Patch(), mixedRuntime());
    view.setCameraPreset(Led3DView::Front);
    view.setShowAxes(false);
    view.setColors(QList<QRgb>(5, qRgb(0, 255, 0)));
    const QString path = dir.filePath(QStringLiteral("shot3d.png"));
    QVERIFY(view.saveSnapshot(path));
    const QImage image(path);
    QCOMPARE(image.size(), QSize(1600, 1200));
    // screenOf() answers in viewport pixels, and the image has two of its own for each of those
    // along both axes.
    const QPoint p = screenOf(view, 0) * 2;
    QCOMPARE(image.pixel(p), qRgb(0, 255, 0));
    QVERIFY(!view.saveSnapshot(dir.filePath(QStringLiteral("no/such/dir.png"))));
}

void TestLed3DView::clearEmptiesGeometryAndResetsCamera()
{
    Led3DView view;
    showAt(view, 400, 300);
    view.setRuntime(Patch(), mixedRuntime());
    view.renderer()->yaw = 2.0;
    view.clear();
    QVERIFY(view.renderer()->pointList().isEmpty());
    QVERIFY(view.renderer()->columnList().isEmpty());
    QVERIFY(view.pointPixelIndices().isEmpty());
    QVERIFY(view.groupFlags().isEmpty());
    QCOMPARE(view.renderer()->yaw, 0.7);
    QCOMPARE(view.renderer()->distance, 300.0);
    QVERIFY(!view.isFitPending());
    // Filter calls on an empty view must not report hidden points, as there are none to hide.
    view.setGroupVisible(0, false);
    view.setAllVisible(false);
    QVERIFY(!view.renderer()->allPointsHidden());
}

QTEST_MAIN(TestLed3DView)
#include "tst_led_3d_view.moc"
