/*
 * Drives an LED monitor view with small hand-built patches and checks fitting, zooming, panning,
 * hover texts, snapshots and the painted picture. The helpers at the top make the RuntimePixel
 * lists and a matching named Patch. The tests hand both to setPatch(), send synthetic mouse and
 * wheel events to the viewport, then read back the transform, the mapped points or the grabbed
 * pixels. Where a scale is expected from a fit, the view is shown at a known size before
 * setPatch(), because the viewport size enters the result. Each test that needs a view builds its
 * own, so no state passes from one test to the next.
 */
#include "monitor/led_canvas_item.h"
#include "monitor/led_monitor_view.h"

#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

// Builds an upright rectangular pixel. The shape is a closed outline of five points, the first
// corner repeated at the end, and bounds, centre and size are derived from the same rectangle so
// they agree. Address, slot roles and depth are not set here; a test that needs them fills them in
// afterwards.
RuntimePixel rectPixel(const QRectF& r, int group, int holvport, int fixture = 0)
{
    RuntimePixel p;
    p.shape = QPolygonF({r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()});
    p.bounds = r;
    p.isRect = true;
    p.group = group;
    p.holvport = holvport;
    p.fixture = fixture;
    p.center = r.center();
    p.size = r.height();
    return p;
}

// Sets sceneRect to the union of all pixel bounds. The rectangle is taken over as it is while the
// union is still null, and an empty list leaves it null. Squares at 0..50 and 50..100, both 50
// high, give 0, 0, 100 x 50.
PatchRuntime runtimeOf(const QList<RuntimePixel>& pixels)
{
    PatchRuntime rt;
    rt.pixels = pixels;
    for (const RuntimePixel& p : pixels)
        rt.sceneRect = rt.sceneRect.isNull() ? p.bounds : rt.sceneRect.united(p.bounds);
    return rt;
}

// One group "Stage" with one holvport "Port A" holding one fixture "Bar".
Patch namedPatch(const QString& group = QStringLiteral("Stage"), const QString& holvport = QStringLiteral("Port A"),
                 const QString& fixture = QStringLiteral("Bar"))
{
    Patch patch;
    PatchGroup g;
    g.name = group;
    Holvport h;
    h.name = holvport;
    PatchFixture f;
    f.name = fixture;
    h.fixtures.push_back(f);
    g.holvports.push_back(h);
    patch.groups.push_back(g);
    return patch;
}

// A 100 x 50 patch: a 50 x 50 pixel on the left, a 50 x 50 pixel on the right.
PatchRuntime twoSquares()
{
    return runtimeOf({rectPixel(QRectF(0, 0, 50, 50), 0, 0), rectPixel(QRectF(50, 0, 50, 50), 0, 0)});
}

// Shows the view at a fixed size and waits until it is exposed, so that later mapping and fitting
// use the real viewport. QVERIFY returns only from this helper: on a timeout the test is marked as
// failed but the caller carries on.
void showAt(LedMonitorView& view, int w, int h)
{
    view.resize(w, h);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

// Sends a vertical or horizontal turn straight to the target. The pixel delta is left empty, so
// only angleDelta carries the movement.
void sendWheel(QWidget* target, const QPoint& pos, const QPoint& angleDelta)
{
    QWheelEvent event(QPointF(pos), QPointF(target->mapToGlobal(pos)), QPoint(), angleDelta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// The view's viewport as the window shows it: repainted (all of it, or only
// `part`) through the window's backing store, then read back from the screen.
QImage onScreen(QWidget& window, LedMonitorView& view, const QRect& part = QRect())
{
    QWidget* viewport = view.viewport();
    if (part.isNull())
        viewport->repaint();
    else
        viewport->repaint(part);
    // The grab takes window coordinates, so the viewport's origin is mapped first. The whole
    // viewport is read back even if only a part was repainted, which leaves the older picture
    // visible around that part.
    const QPoint at = viewport->mapTo(&window, QPoint(0, 0));
    return window.screen()->grabWindow(window.winId(), at.x(), at.y(), viewport->width(), viewport->height()).toImage();
}

// The button is the one that caused the event, the buttons are those held after it. A press
// therefore names the button in both, a move passes NoButton with the held one, and a release
// passes the button with none held.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data is not a test itself: it supplies
// the rows for the slot of the same name without the ending, which then runs once per row.
class TestLedMonitorView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructorSetsViewOptions();
    void sceneRectGetsMarginOfHalfTheLongSide();
    void fitScalesLongestLimitedSide();
    void fitIsClampedToScaleLimits_data();
    void fitIsClampedToScaleLimits();
    void fitOwedByTinyViewportHappensOnFirstUsableResize();
    void wheelZoomsAboutCursorWithinLimits();
    void horizontalWheelIsPassedOn();
    void leftOrMiddleDragPansRightDoesNot_data();
    void leftOrMiddleDragPansRightDoesNot();
    void describeCellEscapesNamesAndListsSlots_data();
    void describeCellEscapesNamesAndListsSlots();
    void describeCellOfUnknownIndexIsEmpty();
    void hoverSignalsOnlyWhenPixelChanges();
    void snapshotSizeFollowsPatchExtent_data();
    void snapshotSizeFollowsPatchExtent();
    void snapshotPaintsCurrentColoursOnGrey();
    void snapshotFailsWithoutPixelsOrWritablePath();
    void batchedFillsPaintTheViewAsSingleFills();
    void screenShowsFreshPictureAfterZoomPanAndFilters();
    void builtRuntimeIsShownAndDescribed();
    void clearEmptiesViewAndCanvas();
};

void TestLedMonitorView::constructorSetsViewOptions()
{
    LedMonitorView view;
    QVERIFY(view.scene());
    QCOMPARE(view.scene()->items().size(), 1);
    // The cast to the base class gives both sides of QCOMPARE the same pointer type.
    QCOMPARE(static_cast<QGraphicsItem*>(view.canvas()), view.scene()->items().first());
    QVERIFY(!(view.renderHints() & QPainter::Antialiasing));
    QCOMPARE(view.dragMode(), QGraphicsView::NoDrag);
    // Without anchors Qt does not shift the view when the transform or the size changes, so the
    // view itself must keep the point under the cursor in place. The wheel test depends on that.
    QCOMPARE(view.transformationAnchor(), QGraphicsView::NoAnchor);
    QCOMPARE(view.resizeAnchor(), QGraphicsView::NoAnchor);
    QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view.frameShape(), QFrame::NoFrame);
    QVERIFY(view.hasMouseTracking());
    QCOMPARE(view.backgroundBrush().color(), QColor(60, 60, 60));
    QCOMPARE(view.hoveredCell(), -1);
    QVERIFY(!view.isFitPending());
}

void TestLedMonitorView::sceneRectGetsMarginOfHalfTheLongSide()
{
    LedMonitorView view;
    view.setPatch(namedPatch(), twoSquares());
    // The long side is 100, so 50 is added on every side: 0, 0, 100 x 50 becomes -50, -50, 200 x
    // 150. The margin leaves room to scroll beyond the pixels.
    QCOMPARE(view.scene()->sceneRect(), QRectF(-50, -50, 200, 150));

    // An extent without size cannot give a margin. The expected rectangle is the unit square at
    // the origin widened by 0.5 on each side, not one around the point 3, 3.
    PatchRuntime point;
    point.pixels = {rectPixel(QRectF(3, 3, 0, 0), 0, 0)};
    point.sceneRect = QRectF(3, 3, 0, 0);
    view.setPatch(namedPatch(), point);
    QCOMPARE(view.scene()->sceneRect(), QRectF(-0.5, -0.5, 2, 2));
}

void TestLedMonitorView::fitScalesLongestLimitedSide()
{
    LedMonitorView view;
    showAt(view, 520, 520);
    view.setPatch(namedPatch(), twoSquares());
    // The expected 5.0 equals (520 - 20) / 100, that is 20 viewport pixels kept free across the
    // width. The height would allow (520 - 20) / 50 = 10, so the width is the limiting side.
    QCOMPARE(view.transform().m11(), 5.0);
    QCOMPARE(view.transform().m22(), 5.0);
    QVERIFY(!view.isFitPending());
    // Centred on the pixel bounds.
    const QPointF centre = view.mapToScene(view.viewport()->rect().center());
    QVERIFY2(qAbs(centre.x() - 50) < 0.5 && qAbs(centre.y() - 25) < 0.5,
             qPrintable(QStringLiteral("%1, %2").arg(centre.x()).arg(centre.y())));

    // A later fit restores the zoom after the user changed it.
    view.scale(2, 2);
    view.fitToView();
    QCOMPARE(view.transform().m11(), 5.0);
}

// In a 400 pixel viewport, side 0.1 would need a scale in the thousands and is held at 400, while
// side 1e6 would need less than 0.001 and is held at 0.02.
void TestLedMonitorView::fitIsClampedToScaleLimits_data()
{
    QTest::addColumn<double>("side");
    QTest::addColumn<double>("scale");
    QTest::newRow("tiny patch") << 0.1 << 400.0;
    QTest::newRow("huge patch") << 1e6 << 0.02;
}

void TestLedMonitorView::fitIsClampedToScaleLimits()
{
    QFETCH(double, side);
    QFETCH(double, scale);
    LedMonitorView view;
    showAt(view, 400, 400);
    view.setPatch(namedPatch(), runtimeOf({rectPixel(QRectF(0, 0, side, side), 0, 0)}));
    QCOMPARE(view.transform().m11(), scale);
}

// A viewport 2 pixels wide has no usable area, so setPatch() leaves the transform at 1.0 and
// remembers that a fit is due. The first usable resize carries it out, and later resizes must
// leave the zoom alone.
void TestLedMonitorView::fitOwedByTinyViewportHappensOnFirstUsableResize()
{
    LedMonitorView view;
    showAt(view, 2, 200);
    view.setPatch(namedPatch(), twoSquares());
    QVERIFY(view.isFitPending());
    QCOMPARE(view.transform().m11(), 1.0);

    view.resize(520, 520);
    QTRY_COMPARE(view.transform().m11(), 5.0);
    QVERIFY(!view.isFitPending());

    view.scale(2, 2);
    view.resize(300, 300);
    // Waiting for the new viewport width makes sure the resize has arrived before the scale is
    // checked. The scale stays 5 x 2 = 10, because the owed fit was already used up.
    QTRY_COMPARE(view.viewport()->width(), 300);
    QCOMPARE(view.transform().m11(), 10.0);
}

void TestLedMonitorView::wheelZoomsAboutCursorWithinLimits()
{
    LedMonitorView view;
    showAt(view, 520, 520);
    view.setPatch(namedPatch(), twoSquares());
    QCOMPARE(view.transform().m11(), 5.0);

    // Zoom out about the cursor: the scene point under it stays under it.
    const QPoint cursor(200, 300);
    const QPointF before = view.mapToScene(cursor);
    sendWheel(view.viewport(), cursor, QPoint(0, -120));
    QVERIFY(qFuzzyCompare(view.transform().m11(), 5.0 / 1.15));
    QVERIFY(qFuzzyCompare(view.transform().m22(), 5.0 / 1.15));
    QPointF after = view.mapToScene(cursor);
    // Scrolling moves in whole viewport pixels, so the point can be off by a fraction of a scene
    // unit. At a scale of about 4.35 one pixel is about 0.23 units, well within the 0.5 allowed.
    QVERIFY2(qAbs(after.x() - before.x()) < 0.5 && qAbs(after.y() - before.y()) < 0.5,
             qPrintable(QStringLiteral("(%1, %2) -> (%3, %4)").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    // A notch is 15 % whatever the size of the delta.
    sendWheel(view.viewport(), cursor, QPoint(0, 1));
    QVERIFY(qFuzzyCompare(view.transform().m11(), 5.0));
    after = view.mapToScene(cursor);
    QVERIFY(qAbs(after.x() - before.x()) < 0.5 && qAbs(after.y() - before.y()) < 0.5);

    view.resetTransform();
    sendWheel(view.viewport(), cursor, QPoint(0, -120));
    QVERIFY(qFuzzyCompare(view.transform().m11(), 1.0 / 1.15));

    // At the limits the event is taken but changes nothing.
    view.resetTransform();
    // scale() sets the transform directly, which puts the view exactly on a limit. One more step
    // in the same direction would go past 400, or below 0.02 further down, so the whole transform
    // must stay equal.
    view.scale(400, 400);
    const QTransform atUpper = view.transform();
    sendWheel(view.viewport(), cursor, QPoint(0, 120));
    QCOMPARE(view.transform(), atUpper);
    view.resetTransform();
    view.scale(0.02, 0.02);
    const QTransform atLower = view.transform();
    sendWheel(view.viewport(), cursor, QPoint(0, -120));
    QCOMPARE(view.transform(), atLower);
}

void TestLedMonitorView::horizontalWheelIsPassedOn()
{
    LedMonitorView view;
    showAt(view, 300, 300);
    view.setPatch(namedPatch(), twoSquares());
    const QTransform before = view.transform();
    // The event is built here and not through sendWheel(), because its accepted flag is read after
    // delivery. It starts as accepted, so a false afterwards must come from the handling.
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    event.setAccepted(true);
    QApplication::sendEvent(view.viewport(), &event);
    QVERIFY(!event.isAccepted());
    QCOMPARE(view.transform(), before);
}

// The button travels through the table as an int and is cast back to Qt::MouseButton in the test.
void TestLedMonitorView::leftOrMiddleDragPansRightDoesNot_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("pans");
    QTest::newRow("left") << int(Qt::LeftButton) << true;
    QTest::newRow("middle") << int(Qt::MiddleButton) << true;
    QTest::newRow("right") << int(Qt::RightButton) << false;
}

void TestLedMonitorView::leftOrMiddleDragPansRightDoesNot()
{
    QFETCH(int, button);
    QFETCH(bool, pans);
    const auto b = Qt::MouseButton(button);
    LedMonitorView view;
    showAt(view, 520, 520);
    view.setPatch(namedPatch(), twoSquares());

    // The drag goes 40 pixels right and 20 down, which at scale 5 is 8 and 4 scene units. The
    // scene point under the start is noted before the press, since it is what must turn up under
    // the end.
    const QPoint start(260, 260);
    const QPoint end(300, 280);
    const QPointF grabbed = view.mapToScene(start);
    sendMouse(view.viewport(), QEvent::MouseButtonPress, start, b, b);
    QCOMPARE(view.isDragging(), pans);
    if (pans)
        QCOMPARE(view.viewport()->cursor().shape(), Qt::ClosedHandCursor);
    sendMouse(view.viewport(), QEvent::MouseMove, end, Qt::NoButton, b);
    sendMouse(view.viewport(), QEvent::MouseButtonRelease, end, b, Qt::NoButton);
    QVERIFY(!view.isDragging());

    const QPointF underEnd = view.mapToScene(end);
    if (pans) {
        // The grabbed scene point followed the cursor.
        QVERIFY2(qAbs(underEnd.x() - grabbed.x()) < 0.5 && qAbs(underEnd.y() - grabbed.y()) < 0.5,
                 qPrintable(QStringLiteral("(%1, %2) vs (%3, %4)").arg(underEnd.x()).arg(underEnd.y()).arg(grabbed.x()).arg(grabbed.y())));
        QCOMPARE(view.viewport()->cursor().shape(), Qt::ArrowCursor);
    } else {
        // Without a pan nothing may scroll, so the same viewport point must map to exactly the
        // same scene point, with no tolerance.
        QCOMPARE(view.mapToScene(start), grabbed);
    }
}

void TestLedMonitorView::describeCellEscapesNamesAndListsSlots_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QList<int>>("roles");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("portAddress");
    QTest::addColumn<int>("z");
    QTest::addColumn<QString>("expected");

    // A slot is shown as the start address plus its index, so roles 1, 2, 3 at address 9 read R @
    // 9, G @ 10, B @ 11. The port address is printed as four lower-case hex digits, and markup
    // characters in names are escaped because the text is HTML.
    QTest::newRow("escaped names, rgb slots")
        << QStringLiteral("<Bar & Co>") << QStringLiteral("Stage") << QList<int>({1, 2, 3, 0, 0, 0}) << 9 << 0x1A3 << 2
        << QStringLiteral("<b>&lt;Bar &amp; Co&gt;</b><br>Group: Stage<br>Holvport: Port A<br>Port address: 0x01a3<br>"
                          "Start channel: 9 &nbsp;&nbsp; Z: 2<br>Slots: R @ 9, G @ 10, B @ 11");
    QTest::newRow("no roles, unnamed fixture")
        << QString() << QStringLiteral("Stage") << QList<int>({0, 0, 0, 0, 0, 0}) << 0 << 0 << 0
        << QStringLiteral("<b>Fixture</b><br>Group: Stage<br>Holvport: Port A<br>Port address: 0x0000<br>"
                          "Start channel: 0 &nbsp;&nbsp; Z: 0<br>Slots: none");
    // Slots with role 0 are left out but still count: from 510, index 1 gives 511, index 3 gives
    // 513 and index 4 gives 514, with no wrap. The names contain %1, %6 and %7, so filling in one
    // value after another with arg() would replace markers inside a name already inserted.
    QTest::newRow("white roles in gaps, markers in names")
        << QStringLiteral("%1 %6") << QStringLiteral("%7") << QList<int>({0, 4, 0, 5, 6, 0}) << 510 << 0x7FFF << 1
        << QStringLiteral("<b>%1 %6</b><br>Group: %7<br>Holvport: Port A<br>Port address: 0x7fff<br>"
                          "Start channel: 510 &nbsp;&nbsp; Z: 1<br>Slots: W @ 511, CW @ 513, WW @ 514");
}

void TestLedMonitorView::describeCellEscapesNamesAndListsSlots()
{
    QFETCH(QString, fixture);
    QFETCH(QString, group);
    QFETCH(QList<int>, roles);
    QFETCH(int, address);
    QFETCH(int, portAddress);
    QFETCH(int, z);
    QFETCH(QString, expected);

    // The indices 0, 0, 0 point at the single group, holvport and fixture of namedPatch(), from
    // which the names are looked up.
    RuntimePixel p = rectPixel(QRectF(0, 0, 10, 10), 0, 0, 0);
    for (int k = 0; k < 6; ++k)
        p.channelRoles[k] = quint8(roles[k]);
    p.address = quint16(address);
    p.portAddress = quint16(portAddress);
    p.posZ = quint16(z);
    LedMonitorView view;
    view.setPatch(namedPatch(group, QStringLiteral("Port A"), fixture), runtimeOf({p}));
    QCOMPARE(view.describeCell(0), expected);
}

void TestLedMonitorView::describeCellOfUnknownIndexIsEmpty()
{
    LedMonitorView view;
    QVERIFY(view.describeCell(0).isEmpty());
    // A pixel whose holvport and fixture are not in the patch: empty names.
    view.setPatch(namedPatch(), runtimeOf({rectPixel(QRectF(0, 0, 10, 10), 0, 4, 9)}));
    // With one pixel only index 0 is valid, so -1 and 1 are the nearest values outside the range.
    // The valid pixel refers to holvport 4 and fixture 9, which the patch lacks: the fixture falls
    // back to a general word and the holvport stays blank.
    QVERIFY(view.describeCell(-1).isEmpty());
    QVERIFY(view.describeCell(1).isEmpty());
    QVERIFY(view.describeCell(0).startsWith(QStringLiteral("<b>Fixture</b><br>Group: Stage<br>Holvport: <br>")));
}

// The spy counts changes, not moves: two positions inside the same pixel give one signal, and
// leaving the pixels gives one signal with -1.
void TestLedMonitorView::hoverSignalsOnlyWhenPixelChanges()
{
    LedMonitorView view;
    showAt(view, 520, 520);
    view.setPatch(namedPatch(), twoSquares());
    QSignalSpy spy(&view, &LedMonitorView::cellHovered);
    QWidget* vp = view.viewport();
    auto toView = [&](double x, double y) { return view.mapFromScene(QPointF(x, y)); };

    sendMouse(vp, QEvent::MouseMove, toView(10, 10), Qt::NoButton, Qt::NoButton);
    sendMouse(vp, QEvent::MouseMove, toView(20, 30), Qt::NoButton, Qt::NoButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 0);
    QCOMPARE(view.hoveredCell(), 0);
    QCOMPARE(view.toolTip(), view.describeCell(0));
    // Qt's graphics scene shows the tooltip of the item under the cursor, so the canvas has to
    // hold the text as well as the view.
    QCOMPARE(view.canvas()->toolTip(), view.describeCell(0));

    sendMouse(vp, QEvent::MouseMove, toView(70, 10), Qt::NoButton, Qt::NoButton);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 1);

    // Scene x 120 maps to about 260 + 70 x 5 = 610, beyond the 520 pixel viewport. The move still
    // arrives because the event is sent directly to the widget.
    sendMouse(vp, QEvent::MouseMove, toView(120, 10), Qt::NoButton, Qt::NoButton);
    sendMouse(vp, QEvent::MouseMove, toView(130, 60), Qt::NoButton, Qt::NoButton);
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.at(2).at(0).toInt(), -1);
    QVERIFY(view.toolTip().isEmpty());
    QVERIFY(view.canvas()->toolTip().isEmpty());

    // A hidden pixel is not hovered.
    view.canvas()->setGroupVisible(0, false);
    // The last hovered index was already -1. If the hidden pixel is skipped, the result is -1
    // again and the count stays at 3.
    sendMouse(vp, QEvent::MouseMove, toView(10, 10), Qt::NoButton, Qt::NoButton);
    QCOMPARE(spy.size(), 3);
}

// The expected sizes follow from a scale of 2000 / long side, at most 40 and at least 1, then
// reduced if the long side would pass 16384. For example 100 x 25 is scaled by 20 to 2000 x 500,
// 10 x 10 stops at 40 and gives 400 x 400, and 100000 x 50000 shrinks to 16384 x 8192. A side
// never falls below 1 pixel, and an empty or infinite extent gives an invalid size.
void TestLedMonitorView::snapshotSizeFollowsPatchExtent_data()
{
    QTest::addColumn<QRectF>("extent");
    QTest::addColumn<QSize>("size");
    QTest::newRow("100 x 25 scaled up to 2000") << QRectF(0, 0, 100, 25) << QSize(2000, 500);
    QTest::newRow("10 x 10 at most 40x") << QRectF(5, 5, 10, 10) << QSize(400, 400);
    QTest::newRow("5000 x 1000 not reduced") << QRectF(0, 0, 5000, 1000) << QSize(5000, 1000);
    QTest::newRow("thin line keeps 1 pixel") << QRectF(0, 0, 100, 0.001) << QSize(2000, 1);
    QTest::newRow("16384 long side kept") << QRectF(0, 0, 16384, 100) << QSize(16384, 100);
    QTest::newRow("huge scaled down to 16384") << QRectF(0, 0, 100000, 50000) << QSize(16384, 8192);
    QTest::newRow("astronomic scaled down") << QRectF(-1e15, 0, 4e15, 1e15) << QSize(16384, 4096);
    QTest::newRow("empty") << QRectF(0, 0, 0, 0) << QSize();
    QTest::newRow("infinite") << QRectF(0, 0, qInf(), 10) << QSize();
}

void TestLedMonitorView::snapshotSizeFollowsPatchExtent()
{
    QFETCH(QRectF, extent);
    QFETCH(QSize, size);
    QCOMPARE(LedMonitorView::snapshotSize(extent), size);
}

void TestLedMonitorView::snapshotPaintsCurrentColoursOnGrey()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LedMonitorView view;
    // Two squares with a gap: 0..40 and 60..100, 40 high.
    view.setPatch(namedPatch(), runtimeOf({rectPixel(QRectF(0, 0, 40, 40), 0, 0), rectPixel(QRectF(60, 0, 40, 40), 0, 0),
                                           rectPixel(QRectF(0, 40, 100, 10), 0, 0)}));
    view.canvas()->setColors({qRgb(255, 0, 0), qRgb(0, 0, 255), 0xFF000000u});
    view.canvas()->setHolvportVisible(0, 0, true);
    // The colours expected below show that -1 as the visible depth hides none of these pixels.
    view.canvas()->setVisibleZ(-1);
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    QVERIFY(view.saveSnapshot(path));
    QImage image(path);
    QCOMPARE(image.size(), QSize(2000, 1000));
    // The extent is 100 x 50, so the image scale is 20. Image point 400, 400 is scene 20, 20 in
    // the first square, 1000, 400 is 50, 20 in the gap, 1600, 400 is 80, 20 in the second square,
    // and 1000, 900 is 50, 45 in the black strip. Black differs from the grey 60, which tells a
    // dark LED from the background.
    QCOMPARE(image.pixel(400, 400), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(1000, 400), qRgb(60, 60, 60));
    QCOMPARE(image.pixel(1600, 400), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(1000, 900), qRgb(0, 0, 0));

    // Filters apply to the snapshot as on screen.
    view.canvas()->setHighlight(0, 0);
    view.canvas()->setGroupVisible(0, false);
    QVERIFY(view.saveSnapshot(path));
    QCOMPARE(QImage(path).pixel(400, 400), qRgb(60, 60, 60));
}

void TestLedMonitorView::snapshotFailsWithoutPixelsOrWritablePath()
{
    QTemporaryDir dir;
    LedMonitorView view;
    const QString path = dir.filePath(QStringLiteral("none.png"));
    QVERIFY(!view.saveSnapshot(path));
    QVERIFY(!QFile::exists(path));

    view.setPatch(namedPatch(), twoSquares());
    // The folder does not exist and is not created, so the save must report failure. The next line
    // saves the same patch to a writable path, which shows that the path was the cause.
    QVERIFY(!view.saveSnapshot(dir.filePath(QStringLiteral("missing/folder/shot.png"))));
    QVERIFY(view.saveSnapshot(path));
}

void TestLedMonitorView::batchedFillsPaintTheViewAsSingleFills()
{
    // A 40 x 30 grid of 7-unit LEDs on a 10-unit pitch, colours changing per
    // LED, seen at a fractional zoom and pan inside a parent widget (so that
    // the view paints through an offset into the window's backing store).
    QList<RuntimePixel> pixels;
    QList<QRgb> colors;
    for (int i = 0; i < 1200; ++i) {
        pixels.append(rectPixel(QRectF((i % 40) * 10.0 + 0.3, (i / 40) * 10.0 + 0.6, 7.0, 7.0), 0, 0));
        // Blue runs from 1 to 255, so no LED is fully black: i = 0 gives 0, 0, 1. Neighbours
        // differ in colour, so a fill joined across the wrong LEDs would change the image.
        colors.append(qRgb((i * 37) & 0xFF, (i * 91) & 0xFF, 1 + (i * 13) % 255));
    }
    QWidget window;
    window.resize(500, 420);
    LedMonitorView view(&window);
    view.setGeometry(17, 23, 431, 357);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.setPatch(namedPatch(), runtimeOf(pixels));
    view.canvas()->setColors(colors);
    sendWheel(view.viewport(), QPoint(201, 133), QPoint(0, 120));
    sendWheel(view.viewport(), QPoint(201, 133), QPoint(0, 120));

    const QImage batched = view.grab().toImage();
    // The first grab uses the canvas as constructed. Only the way of filling changes between the
    // two grabs, so they must match bit for bit.
    view.canvas()->setBatchedFills(false);
    const QImage single = view.grab().toImage();
    QCOMPARE(batched.size(), single.size());
    QVERIFY(batched == single);
    // And the LEDs were painted at all: the one under the cursor that zoomed.
    const QPoint probe(201, 133);
    const int index = view.canvas()->cellAt(view.mapToScene(probe));
    QVERIFY(index >= 0);
    const QPoint centre = view.mapFromScene(pixels[index].bounds.center());
    // The alpha byte is set to opaque because qRgb() values are opaque, which leaves red, green
    // and blue as the compared part.
    QCOMPARE(batched.pixel(centre) | 0xFF000000u, colors[index]);
}

// The window's own road: one view, kept through zooms, a pan, filter,
// colour and highlight changes, shows after each exactly what the painter
// alone paints for that state, also where only a part of it is repainted
// over the picture of the state before.
void TestLedMonitorView::screenShowsFreshPictureAfterZoomPanAndFilters()
{
    QList<RuntimePixel> pixels;
    QList<QRgb> colors;
    for (int i = 0; i < 2400; ++i) {
        // Two groups of LEDs whose edges meet at fractions, and a few turned.
        RuntimePixel p = rectPixel(QRectF((i % 60) * 6.0 + 0.35, (i / 60) * 6.5 + 0.2, 5.3, 5.9), i % 2, (i / 2) % 3);
        // Every 97th LED is turned by 30 degrees about its own centre, 25 of the 2400. Its bounds
        // are computed again from the turned outline and isRect is cleared, so that it is not
        // treated as an upright rectangle.
        if (i % 97 == 0) {
            const QPointF c = p.bounds.center();
            p.shape = QTransform().translate(c.x(), c.y()).rotate(30.0).translate(-c.x(), -c.y()).map(p.shape);
            p.bounds = p.shape.boundingRect();
            p.isRect = false;
        }
        pixels.append(p);
        colors.append(qRgb((i * 37) & 0xFF, (i * 91) & 0xFF, 1 + (i * 13) % 255));
    }
    QWidget window;
    window.resize(520, 400);
    LedMonitorView view(&window);
    view.setGeometry(11, 19, 463, 341);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.setPatch(namedPatch(), runtimeOf(pixels));
    LedCanvasItem* canvas = view.canvas();
    canvas->setColors(colors);

    const QRect part(37, 41, 201, 117);
    // The steps build on each other, so their order matters. The first does nothing and covers the
    // state right after setPatch(). The colours are reversed in place through the captured list,
    // which keeps it in line with the canvas for the closing check. The last step removes the
    // highlight and shows all LEDs again, since that check expects a plain colour.
    const std::function<void()> steps[] = {
        [] {},
        [&] { sendWheel(view.viewport(), QPoint(201, 133), QPoint(0, 120)); },
        [&] {
            sendMouse(view.viewport(), QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
            sendMouse(view.viewport(), QEvent::MouseMove, QPoint(131, 77), Qt::NoButton, Qt::LeftButton);
            sendMouse(view.viewport(), QEvent::MouseButtonRelease, QPoint(131, 77), Qt::LeftButton, Qt::NoButton);
        },
        [&] { canvas->setGroupVisible(1, false); },
        [&] {
            std::reverse(colors.begin(), colors.end());
            canvas->setColors(colors);
        },
        [&] { canvas->setHighlight(0, 1); },
        [&] {
            canvas->setHighlight(-1, -1);
            canvas->setAllVisible(true);
            sendWheel(view.viewport(), QPoint(50, 300), QPoint(0, -120));
        },
    };
    for (std::size_t step = 0; step < std::size(steps); ++step) {
        steps[step]();
        // First only a part, over the picture of the step before.
        const QImage partly = onScreen(window, view, part);
        // Batching is switched back on before the loop goes round, so the partial repaint of the
        // next step again runs with batched fills.
        canvas->setBatchedFills(false);
        const QImage single = onScreen(window, view);
        canvas->setBatchedFills(true);
        const QImage batched = onScreen(window, view);
        // Two failed grabs would both be null images and compare as equal, so a real picture is
        // required first.
        QVERIFY(!single.isNull());
        QVERIFY2(batched == single, qPrintable(QStringLiteral("step %1").arg(step)));
        // Outside the part, the first grab may still show the step before, so only the part itself
        // is compared.
        QVERIFY2(partly.copy(part) == single.copy(part), qPrintable(QStringLiteral("part, step %1").arg(step)));
    }
    // And LEDs were painted at all.
    const QImage shown = onScreen(window, view);
    const int index = canvas->cellAt(view.mapToScene(QPoint(201, 133)));
    QVERIFY(index >= 0);
    QCOMPARE(shown.pixel(view.mapFromScene(pixels[index].bounds.center())) | 0xFF000000u, colors[index]);
}

// Here the runtime comes from buildPatchRuntime() and not from the helpers, so the whole way from
// a patch to the screen and the saved image is covered.
void TestLedMonitorView::builtRuntimeIsShownAndDescribed()
{
    // One grid fixture of two RGB LEDs side by side, scaled into 60 x 30.
    Patch patch = namedPatch();
    patch.groups[0].holvports[0].universe = 3;
    PatchFixture& bar = patch.groups[0].holvports[0].fixtures[0];
    bar.hasLayout = true;
    bar.rect = QRectF(0, 0, 60, 30);
    for (int i = 0; i < 2; ++i) {
        PatchLed led;
        led.posX = quint16(i);
        // Each LED takes three slots, so the second starts at address 3 and its slots read 3, 4
        // and 5.
        led.address = quint16(3 * i);
        led.channelRoles[0] = 1;
        led.channelRoles[1] = 2;
        led.channelRoles[2] = 3;
        bar.leds.push_back(led);
    }
    const PatchRuntime runtime = HPatch::buildPatchRuntime(patch);
    QCOMPARE(runtime.pixels.size(), 2);

    LedMonitorView view;
    showAt(view, 520, 520);
    view.setPatch(patch, runtime);
    QCOMPARE(view.describeCell(1),
             QStringLiteral("<b>Bar</b><br>Group: Stage<br>Holvport: Port A<br>Port address: 0x0003<br>"
                            "Start channel: 3 &nbsp;&nbsp; Z: 0<br>Slots: R @ 3, G @ 4, B @ 5"));
    view.canvas()->setColors({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    const QImage shown = view.grab().toImage();
    // The 60 x 30 rectangle splits into two cells of 30 x 30 with centres at 15, 15 and 45, 15.
    // The point 30, 40 lies below the fixture but still inside the viewport, so it shows the
    // background.
    QCOMPARE(shown.pixel(view.mapFromScene(QPointF(15, 15))), qRgb(255, 0, 0));
    QCOMPARE(shown.pixel(view.mapFromScene(QPointF(45, 15))), qRgb(0, 0, 255));
    QCOMPARE(shown.pixel(view.mapFromScene(QPointF(30, 40))), qRgb(60, 60, 60));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("venue_2d.png"));
    QVERIFY(view.saveSnapshot(path));
    const QImage saved(path);
    // The scale is 2000 / 60, about 33.3 and under the limit of 40. Image points 500 and 1500
    // across therefore fall on the two LED centres, 15 and 45.
    QCOMPARE(saved.size(), QSize(2000, 1000));
    QCOMPARE(saved.pixel(500, 500), qRgb(255, 0, 0));
    QCOMPARE(saved.pixel(1500, 500), qRgb(0, 0, 255));
}

// After clear() the view must be as if it had no patch: the fitted zoom is gone, no fit is owed,
// and a snapshot fails for want of pixels, so the named file is not written.
void TestLedMonitorView::clearEmptiesViewAndCanvas()
{
    LedMonitorView view;
    showAt(view, 300, 300);
    view.setPatch(namedPatch(), twoSquares());
    view.clear();
    QCOMPARE(view.scene()->sceneRect(), QRectF(0, 0, 1, 1));
    QVERIFY(view.transform().isIdentity());
    QCOMPARE(view.canvas()->visibleCount(), 0);
    QVERIFY(view.describeCell(0).isEmpty());
    QVERIFY(!view.isFitPending());
    QVERIFY(!view.saveSnapshot(QStringLiteral("unused.png")));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestLedMonitorView)
#include "tst_led_monitor_view.moc"
