/*
 * Checks how HPatch::buildPatchRuntime turns a patch into a flat pixel list with geometry, lookup
 * tables and warnings. Small helpers build LEDs, kinetic elements, fixtures and devices, patchOf()
 * joins them into a Patch, and a test then compares the runtime with numbers worked out by hand.
 * Pixel indices follow patch order, so the expected index lists depend on the order in which a
 * test lists its groups, devices and fixtures. The last test calls HPatch::isAxisAlignedRect on
 * its own, the rule that also explains the isRect values expected earlier.
 */
#include "patch/patch_runtime.h"

#include <QtTest>

namespace {

// On a grid x and y are column and row; on an arc fixture they are the step along the sweep and
// the ring. z is the layer, which feeds minZ and maxZ and keeps stacked LEDs from counting as an
// overlap.
PatchLed led(quint16 x, quint16 y, quint16 z = 0, quint16 address = 0)
{
    PatchLed l;
    l.posX = x;
    l.posY = y;
    l.posZ = z;
    l.address = address;
    l.channelRoles[0] = RoleRed;
    l.channelRoles[1] = RoleGreen;
    l.channelRoles[2] = RoleBlue;
    return l;
}

// Fills the structure slots from the front. Slots after the list keep channel 0, which marks a
// slot as empty, so an empty list gives an element without a position channel.
PatchLed kinetic(quint16 address, std::initializer_list<KineticStructure> structures)
{
    PatchLed l;
    l.address = address;
    int i = 0;
    for (const KineticStructure& s : structures)
        l.structures[i++] = s;
    return l;
}

PatchFixture gridFixture(QRectF rect, std::vector<PatchLed> leds, double rotation = 0.0)
{
    PatchFixture f;
    // Without this flag the runtime skips the fixture and it yields no pixels.
    f.hasLayout = true;
    f.rect = rect;
    f.rotationAngle = rotation;
    f.leds = std::move(leds);
    return f;
}

// The default IP matters: devices with the same universe and no explicit IP share one device key,
// even across groups.
Holvport device(quint16 universe, std::vector<PatchFixture> fixtures, QList<qint32> ip = {10, 0, 0, 1})
{
    Holvport h;
    h.universe = universe;
    h.targetIP = ip;
    h.fixtures = std::move(fixtures);
    return h;
}

// The outer list holds groups and the inner lists their devices, so the indices in the expected
// results can be read off the nesting of the braces.
Patch patchOf(std::vector<std::vector<Holvport>> groups)
{
    Patch p;
    for (auto& hps : groups) {
        PatchGroup g;
        g.holvports = std::move(hps);
        p.groups.push_back(std::move(g));
    }
    return p;
}

QString text(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Absolute tolerance for centres that went through sine and cosine and so carry rounding errors.
// It suits scenes of a few hundred units, where such errors stay far below 1e-9.
bool near(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

QStringList warningTexts(const PatchRuntime& rt)
{
    QStringList out;
    for (const Message& m : rt.warnings)
        out << m.toSourceString();
    return out;
}

} // namespace

// Lets a PatchFixture travel through a test data column, which stores its values by meta type. The
// macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace above.
Q_DECLARE_METATYPE(PatchFixture)

class TestPatchRuntime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gridFixtureFillsItsRect()
    {
        // The rect's aspect of 2 makes the pitch 6 x 3 in grid space. The two LEDs then span a box
        // of 12 x 3, which is scaled by 5 and 10 onto 60 x 30, so each cell becomes 30 x 30.
        const Patch p = patchOf({{device(1, {gridFixture(QRectF(0, 0, 60, 30), {led(0, 0), led(1, 0, 0, 3)})})}});
        const PatchRuntime rt = HPatch::buildPatchRuntime(p);
        QCOMPARE(rt.pixels.size(), 2);
        const RuntimePixel& a = rt.pixels[0];
        const RuntimePixel& b = rt.pixels[1];
        QCOMPARE(a.bounds, QRectF(0, 0, 30, 30));
        QCOMPARE(b.bounds, QRectF(30, 0, 30, 30));
        // The outline is closed: four corners plus the first one repeated.
        QCOMPARE(a.shape.size(), 5);
        QCOMPARE(a.shape[0], QPointF(0, 0));
        QCOMPARE(a.shape[1], QPointF(30, 0));
        QCOMPARE(a.shape[2], QPointF(30, 30));
        QCOMPARE(a.shape[4], a.shape[0]);
        QVERIFY(a.isRect && b.isRect);
        QCOMPARE(a.center, QPointF(15, 15));
        QCOMPARE(b.center, QPointF(45, 15));
        QCOMPARE(a.size, 30.0);
        QCOMPARE(b.address, quint16(3));
        QCOMPARE(b.channelRoles[2], quint8(RoleBlue));
        QCOMPARE(a.group, 0);
        QCOMPARE(a.holvport, 0);
        QCOMPARE(a.fixture, 0);
        QVERIFY(!a.kinetic);
        QCOMPARE(rt.sceneRect, QRectF(0, 0, 60, 30));
        QVERIFY(rt.warnings.isEmpty());
    }

    void rotationTurnsSquaresAboutTheRectCentre_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<bool>("isRect");
        QTest::addColumn<QPointF>("centerA");
        QTest::addColumn<QPointF>("centerB");
        // The rect's centre is (30, 15). LED 0 starts 15 to its left and ends 15 below it, so with
        // y pointing down a positive angle turns counter-clockwise on screen. isRect is false
        // although the square is upright again, because its first edge is now vertical.
        QTest::newRow("90") << 90.0 << false << QPointF(30, 30) << QPointF(30, 0);
        // After half a turn the first edge is horizontal again, only reversed, and the tolerance
        // of the rect test absorbs the rounding of the rotation.
        QTest::newRow("180") << 180.0 << true << QPointF(45, 15) << QPointF(15, 15);
        QTest::newRow("-90") << -90.0 << false << QPointF(30, 0) << QPointF(30, 30);
    }
    void rotationTurnsSquaresAboutTheRectCentre()
    {
        QFETCH(double, angle);
        const Patch p = patchOf({{device(1, {gridFixture(QRectF(0, 0, 60, 30), {led(0, 0), led(1, 0)}, angle)})}});
        const PatchRuntime rt = HPatch::buildPatchRuntime(p);
        QCOMPARE(rt.pixels.size(), 2);
        QTEST(rt.pixels[0].isRect, "isRect");
        QFETCH(QPointF, centerA);
        QFETCH(QPointF, centerB);
        QVERIFY2(near(rt.pixels[0].center, centerA), qPrintable(text(rt.pixels[0].bounds)));
        QVERIFY2(near(rt.pixels[1].center, centerB), qPrintable(text(rt.pixels[1].bounds)));
    }

    void scenePositionAndWarpMoveTheLayout()
    {
        PatchFixture f = gridFixture(QRectF(0, 0, 60, 30), {led(0, 0), led(1, 0)});
        f.scenePosX = 100;
        f.scenePosY = -20;
        // The warp acts before the scene position is added. The second square goes from x 30 to 60
        // by the scale and to 160 by the shift; the other order would give (30 + 100) * 2 = 260.
        f.cornerWarp = QTransform::fromScale(2, 1);
        f.resizeFactor = 4; // the pitch scales away inside the rect
        const PatchRuntime rt = HPatch::buildPatchRuntime(patchOf({{device(1, {f})}}));
        QCOMPARE(rt.pixels[0].bounds, QRectF(100, -20, 60, 30));
        QCOMPARE(rt.pixels[1].bounds, QRectF(160, -20, 60, 30));
    }

    void arcFixturePlacesLedsOnRings()
    {
        PatchFixture f = gridFixture(QRectF(0, 0, 200, 100), {led(0, 0), led(1, 0), led(2, 0), led(1, 1)});
        f.isArc = true;
        // Three steps divide the default sweep of 0 to 180 degrees into 0, 90 and 180, so the
        // divisor is countX - 1.
        f.countX = 3;
        const PatchRuntime rt = HPatch::buildPatchRuntime(patchOf({{device(1, {f})}}));
        QCOMPARE(rt.pixels.size(), 4);
        // Grid-space points (200, 50), (100, 0), (0, 50) on ring 0 and (100, -3)
        // on ring 1 (radius 53); the grid box of x 0..200 and y -3..50, grown by
        // half a pitch (6 x 3), is scaled onto the rect.
        const double sx = 200.0 / 206.0;
        const double sy = 100.0 / 56.0;
        // Adding 3 and 4.5 moves the grown box's corner (-3, -4.5) to the origin before scaling.
        // Point (100, 0), for instance, lands at 103 * 200 / 206 = 100 and 4.5 * 100 / 56, about
        // 8.04.
        const auto onRect = [&](double x, double y) { return QPointF((x + 3) * sx, (y + 4.5) * sy); };
        const QPointF expected[] = {onRect(200, 50), onRect(100, 0), onRect(0, 50), onRect(100, -3)};
        for (int i = 0; i < 4; ++i) {
            const QPointF c = rt.pixels[i].center;
            QVERIFY2(std::abs(c.x() - expected[i].x()) < 1e-9 && std::abs(c.y() - expected[i].y()) < 1e-9,
                     qPrintable(QStringLiteral("led %1 at (%2, %3)").arg(i).arg(c.x()).arg(c.y())));
        }
    }

    void arcSweepEdgeCases()
    {
        // countX 1: every LED at the start angle; equal angles sweep 360 degrees.
        PatchFixture one = gridFixture(QRectF(0, 0, 100, 100), {led(0, 0), led(5, 0)});
        one.isArc = true;
        one.arcStartAngle = 90;
        PatchFixture full = gridFixture(QRectF(0, 0, 100, 100), {led(0, 0), led(1, 0), led(2, 0)});
        full.isArc = true;
        full.countX = 3;
        full.arcStartAngle = 0;
        full.arcEndAngle = 0;
        const PatchRuntime rt = HPatch::buildPatchRuntime(patchOf({{device(1, {one}), device(2, {full})}}));
        QCOMPARE(rt.pixels.size(), 5);
        QVERIFY(near(rt.pixels[0].center, rt.pixels[1].center));
        // A full turn: steps 0 and 2 meet at angle 0 and 360, step 1 lies opposite.
        QVERIFY(near(rt.pixels[2].center, rt.pixels[4].center));
        QVERIFY(rt.pixels[3].center.x() < rt.pixels[2].center.x());
        QVERIFY(std::abs(rt.pixels[3].center.y() - rt.pixels[2].center.y()) < 1e-9);
    }

    void degenerateGeometryFallsBackToScaleOne()
    {
        // A height of 0 would make the aspect a division by zero, hence the fixed aspect of 1.
        PatchFixture flat = gridFixture(QRectF(10, 10, 60, 0), {led(0, 0), led(1, 0)});
        PatchFixture point = gridFixture(QRectF(0, 0, 30, 30), {led(4, 4), led(4, 4)});
        PatchFixture zeroPitch = gridFixture(QRectF(0, 0, 30, 30), {led(0, 0), led(0, 0)});
        // A pitch of 0 leaves a grid box without any extent, so there is nothing to divide the
        // rect by. Only finite centres are required of this fixture.
        zeroPitch.resizeFactor = 0;
        const PatchRuntime rt =
            HPatch::buildPatchRuntime(patchOf({{device(1, {flat}), device(2, {point}), device(3, {zeroPitch})}}));
        QCOMPARE(rt.pixels.size(), 6);
        // Height 0: aspect 1, pitch 3 x 3; the grid box is 6 wide and 3 high.
        QCOMPARE(rt.pixels[0].bounds.width(), 30.0);
        QCOMPARE(rt.pixels[0].bounds.height(), 0.0);
        // One shared point: the grid box is one pitch, so each square fills the rect.
        QCOMPARE(rt.pixels[2].bounds, QRectF(0, 0, 30, 30));
        for (const RuntimePixel& px : rt.pixels)
            QVERIFY(std::isfinite(px.center.x()) && std::isfinite(px.center.y()));
    }

    // Elements beyond +-1e9 in grid space (a huge resizeFactor or arc radius)
    // still span the fixture's rect instead of collapsing into a corner.
    void farGridPointsStillSpanTheRect_data()
    {
        QTest::addColumn<PatchFixture>("fixture");
        QTest::addColumn<QRectF>("expected");
        PatchFixture grid = gridFixture(QRectF(0, 0, 8, 8), {led(4, 4)});
        grid.resizeFactor = 1000000000; // point (1.2e10, 1.2e10)
        QTest::newRow("grid, one far point") << grid << QRectF(0, 0, 8, 8);
        // Aspect 2 gives a pitch of 6e9 x 3e9, so two neighbours share the 16 units of width and
        // the first one covers 8.
        PatchFixture pair = gridFixture(QRectF(0, 0, 16, 8), {led(4, 4), led(5, 4)});
        pair.resizeFactor = 1000000000;
        QTest::newRow("grid, two far points") << pair << QRectF(0, 0, 8, 8);
        PatchFixture arc = gridFixture(QRectF(0, 0, 8, 8), {led(0, 0)});
        arc.isArc = true;
        arc.arcRadius = 1e10; // point (2e10, 1e10)
        QTest::newRow("arc, far on both axes") << arc << QRectF(0, 0, 8, 8);
        PatchFixture below = gridFixture(QRectF(0, 0, 8, 8), {led(0, 1)});
        below.isArc = true;
        below.arcStartAngle = 90;
        below.resizeFactor = 1000000000; // ring 1: point (0, -3e9)
        QTest::newRow("arc, far below zero") << below << QRectF(0, 0, 8, 8);
    }

    void farGridPointsStillSpanTheRect()
    {
        QFETCH(PatchFixture, fixture);
        QFETCH(QRectF, expected);
        const PatchRuntime rt = HPatch::buildPatchRuntime(patchOf({{device(1, {fixture})}}));
        QVERIFY(!rt.pixels.isEmpty());
        const QRectF got = rt.pixels[0].bounds;
        // The tolerance is wider than in near(). Around 2e10 neighbouring doubles lie about 4e-6
        // apart, and scaling a 3-unit cell up to 8 enlarges that error to roughly 1e-5.
        QVERIFY2(std::abs(got.x() - expected.x()) < 1e-3 && std::abs(got.y() - expected.y()) < 1e-3
                     && std::abs(got.width() - expected.width()) < 1e-3
                     && std::abs(got.height() - expected.height()) < 1e-3,
                 qPrintable(text(got)));
    }

    void placedFixtureUsesPerLedPositions()
    {
        PatchFixture f;
        f.hasLayout = true;
        f.placedLeds = true;
        f.ledSize = 4;
        // Five LEDs meet three positions, and the LEDs without a position are dropped. Both have z
        // 0, so minZ below would be 0 instead of 1 if they were still counted.
        f.leds = {led(0, 0, 2), led(0, 0, 3), led(0, 0, 1), led(0, 0), led(0, 0)};
        f.ledPositions = {QPointF(10, 10), QPointF(20, 10), QPointF(30, 10)};
        // Only the first LED has an angle; the others count as unrotated and stay axis-aligned.
        f.ledAngles = {45};
        f.kinetics = {kinetic(0, {{1, 6, false}})};
        f.scenePosX = 1000; // not used by placed LEDs
        const PatchRuntime rt = HPatch::buildPatchRuntime(patchOf({{device(1, {f})}}));
        QCOMPARE(rt.pixels.size(), 3);
        QVERIFY(!rt.pixels[0].isRect);
        QVERIFY(rt.pixels[1].isRect);
        QCOMPARE(rt.pixels[1].bounds, QRectF(18, 8, 4, 4));
        QCOMPARE(rt.pixels[0].center, QPointF(10, 10));
        // The size remains the side length of 4, while the bounds of the turned square grow to its
        // diagonal, 4 * sqrt(2), about 5.66.
        QCOMPARE(rt.pixels[0].size, 4.0);
        QVERIFY(std::abs(rt.pixels[0].bounds.width() - 4 * std::sqrt(2.0)) < 1e-9);
        // The kinetic element gives no pixel in a placed fixture.
        for (const RuntimePixel& px : rt.pixels)
            QVERIFY(!px.kinetic);
        QCOMPARE(rt.minZ, quint16(1));
        QCOMPARE(rt.maxZ, quint16(3));
    }

    void positionChannelFollowsUsedSlots_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("has");
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("wide");
        QTest::newRow("16-bit, empty, position") << 0 << true << 12 << false;
        QTest::newRow("position first and 16-bit") << 1 << true << 10 << true;
        QTest::newRow("no position role") << 2 << false << 0 << false;
        QTest::newRow("position slot empty") << 3 << false << 0 << false;
        QTest::newRow("wraps in 16 bits") << 4 << true << 0 << false;
    }
    void positionChannelFollowsUsedSlots()
    {
        const PatchLed elements[] = {
            kinetic(10, {{1, 2, true}, {0, 6, false}, {1, 6, false}}),
            kinetic(10, {{9, 6, true}, {1, 6, false}}),
            kinetic(10, {{1, 1, false}, {1, 2, false}}),
            kinetic(10, {{0, 6, false}}),
            kinetic(65535, {{1, 0, false}, {1, 6, false}}),
        };
        QFETCH(int, which);
        PatchFixture f = gridFixture(QRectF(0, 0, 30, 30), {});
        f.kinetics = {elements[which]};
        const PatchRuntime rt = HPatch::buildPatchRuntime(patchOf({{device(1, {f})}}));
        QCOMPARE(rt.pixels.size(), 1);
        QVERIFY(rt.pixels[0].kinetic);
        QTEST(rt.pixels[0].hasPositionChannel, "has");
        QTEST(int(rt.pixels[0].positionChannel), "channel");
        QTEST(rt.pixels[0].positionChannel16Bit, "wide");
    }

    void pixelOrderFollowsThePatch()
    {
        PatchFixture first = gridFixture(QRectF(0, 0, 30, 30), {led(0, 0, 4), led(1, 0, 4)});
        // Within a fixture the kinetic elements come before the LEDs, so pixels 0 and 1 are
        // kinetic and 2 and 3 are LEDs, although the LEDs were set first.
        first.kinetics = {kinetic(20, {}), kinetic(21, {})};
        first.kinetics[0].posZ = 9;
        PatchFixture hidden = gridFixture(QRectF(0, 0, 30, 30), {led(0, 0)});
        hidden.hasLayout = false;
        PatchFixture third = gridFixture(QRectF(50, 0, 30, 30), {led(0, 0, 6, 7)});
        const PatchRuntime rt = HPatch::buildPatchRuntime(patchOf({{device(1, {first, hidden, third})}}));
        QCOMPARE(rt.pixels.size(), 5);
        QVERIFY(rt.pixels[0].kinetic && rt.pixels[1].kinetic);
        QCOMPARE(rt.pixels[0].address, quint16(20));
        QVERIFY(!rt.pixels[2].kinetic);
        QCOMPARE(rt.pixels[4].fixture, 2); // the skipped fixture still counts
        QCOMPARE(rt.pixels[4].address, quint16(7));
        // The layer range includes kinetic elements: 9 comes from the first one and 0 from the
        // second, while the visible LEDs only range from 4 to 6.
        QCOMPARE(rt.minZ, quint16(0));
        QCOMPARE(rt.maxZ, quint16(9));
    }

    void lookupsIndexEveryPixelOnce()
    {
        // Group 0: Port-Address 1 at two target addresses plus universe 2;
        // group 1: universe 1 again at the first address; group 2: no fixtures.
        const auto f = [](double x) { return gridFixture(QRectF(x, 0, 10, 10), {led(0, 0), led(1, 0)}); };
        PatchFixture withKinetic = f(40);
        withKinetic.kinetics = {kinetic(0, {{1, 6, false}})};
        // Pixels are numbered 0-1, 2-3 and 4-6 for the three devices of group 0 and 7-8 for group
        // 1. The device in group 2 adds none and so gets no entry in any table.
        const Patch p = patchOf({{device(1, {f(0)}, {10, 0, 0, 2}), device(2, {f(20)}), device(1, {withKinetic})},
                                 {device(1, {f(60)})},
                                 {device(5, {})}});
        const PatchRuntime rt = HPatch::buildPatchRuntime(p);
        QCOMPARE(rt.pixels.size(), 9);
        QCOMPARE(rt.pixelsByPortAddress.size(), 2);
        // The Port-Address table ignores the target IP, so it merges pixels that the device table
        // keeps apart.
        QCOMPARE(rt.pixelsByPortAddress.value(1), (QList<int> {0, 1, 4, 5, 6, 7, 8}));
        QCOMPARE(rt.pixelsByPortAddress.value(2), (QList<int> {2, 3}));
        const quint64 k1 = HPatch::deviceKeyOf(0x0A000001, 0, 0, 1);
        const quint64 k1b = HPatch::deviceKeyOf(0x0A000002, 0, 0, 1);
        const quint64 k2 = HPatch::deviceKeyOf(0x0A000001, 0, 0, 2);
        QCOMPARE(rt.deviceKeys, (QList<quint64> {k1, k2, k1b}));
        QCOMPARE(rt.pixelsByDevice.value(k1), (QList<int> {4, 5, 6, 7, 8}));
        QCOMPARE(rt.pixelsByDevice.value(k1b), (QList<int> {0, 1}));
        QCOMPARE(rt.groupUniverses.size(), 3);
        const QList<GroupUniverse>& g0 = rt.groupUniverses[0];
        QCOMPARE(g0.size(), 3);
        QCOMPARE(g0[0].deviceKey, k1);
        QCOMPARE(g0[0].pixels, (QList<int> {4, 5, 6})); // the kinetic element too
        QCOMPARE(g0[1].deviceKey, k2);
        QCOMPARE(g0[1].portAddress, quint16(2));
        QCOMPARE(g0[2].deviceKey, k1b);
        QCOMPARE(g0[2].pixels, (QList<int> {0, 1}));
        QCOMPARE(rt.groupUniverses[1].size(), 1);
        // The key equals k1 again, but the entry holds only this group's pixels, whereas
        // pixelsByDevice joins both groups.
        QCOMPARE(rt.groupUniverses[1][0].pixels, (QList<int> {7, 8}));
        QVERIFY(rt.groupUniverses[2].isEmpty());
        QCOMPARE(rt.sceneRect, QRectF(0, 0, 70, 10));
    }

    void emptyPatchGivesEmptyRuntime()
    {
        PatchFixture noLayout = gridFixture(QRectF(0, 0, 10, 10), {led(0, 0, 5)});
        noLayout.hasLayout = false;
        PatchFixture empty = gridFixture(QRectF(0, 0, 10, 10), {});
        const PatchRuntime rt = HPatch::buildPatchRuntime(patchOf({{device(1, {noLayout, empty})}, {}}));
        QVERIFY(rt.pixels.isEmpty());
        QVERIFY(rt.sceneRect.isEmpty());
        QVERIFY(rt.pixelsByPortAddress.isEmpty());
        QVERIFY(rt.deviceKeys.isEmpty());
        // Every group keeps its place in the list even when it has no pixels, so a group index can
        // be used on it directly.
        QCOMPARE(rt.groupUniverses.size(), 2);
        QCOMPARE(rt.minZ, quint16(0));
        // The skipped fixture's LED lies on layer 5, which must not reach the range.
        QCOMPARE(rt.maxZ, quint16(0));
        QVERIFY(rt.warnings.isEmpty());
        QVERIFY(HPatch::buildPatchRuntime(Patch()).groupUniverses.isEmpty());
    }

    void overlappingFixturesGiveOneWarning_data()
    {
        QTest::addColumn<QList<int>>("perSpot"); // fixtures stacked on each spot
        QTest::addColumn<QString>("warning");
        const QString tail = QStringLiteral(" - only the topmost one is visible. Use the group filter to isolate a holvport.");
        QTest::newRow("none") << QList<int> {1, 1} << QString();
        QTest::newRow("two on one") << QList<int> {2} << QStringLiteral("2 fixtures overlap on 1 screen position(s)") + tail;
        // The spot with a single fixture adds nothing to either number: 3 + 2 fixtures on 2
        // positions.
        QTest::newRow("three and two") << QList<int> {3, 2, 1}
                                       << QStringLiteral("5 fixtures overlap on 2 screen position(s)") + tail;
    }
    void overlappingFixturesGiveOneWarning()
    {
        QFETCH(QList<int>, perSpot);
        QFETCH(QString, warning);
        std::vector<std::vector<Holvport>> groups;
        for (int spot = 0; spot < perSpot.size(); ++spot) {
            for (int i = 0; i < perSpot[spot]; ++i) {
                // Each in a group of its own; a tiny shift rounds away.
                PatchFixture f = gridFixture(QRectF(spot * 100 + i * 0.1, 0, 30, 30), {led(0, 0)});
                PatchFixture k = gridFixture(QRectF(500, 500, 30, 30), {});
                k.kinetics = {kinetic(0, {})}; // kinetic-only fixtures never overlap
                // A group per fixture shows that overlaps are found across groups, and the group
                // count serves as a fresh universe for each device.
                groups.push_back({device(quint16(groups.size()), {f, k})});
            }
        }
        const PatchRuntime rt = HPatch::buildPatchRuntime(patchOf(groups));
        QCOMPARE(warningTexts(rt), warning.isEmpty() ? QStringList() : QStringList {warning});
        if (!warning.isEmpty())
            QCOMPARE(rt.warnings[0].context, "HPatch");
    }

    void differentLayerIsNoOverlap()
    {
        // The squares coincide on screen, so the layer is all that separates them.
        const Patch p = patchOf({{device(1, {gridFixture(QRectF(0, 0, 30, 30), {led(0, 0, 0)}),
                                             gridFixture(QRectF(0, 0, 30, 30), {led(0, 0, 1)})})}});
        QVERIFY(HPatch::buildPatchRuntime(p).warnings.isEmpty());
    }

    void hugeCoordinatesStayDefined()
    {
        // These values lie far outside every integer type, and converting such a double to an
        // integer is undefined in C++. The rounding in the overlap check has to cope with them and
        // still report the two identical fixtures once.
        PatchFixture a = gridFixture(QRectF(0, 0, 1e300, 1e300), {led(0, 0), led(65535, 65535)});
        a.scenePosX = 1e308;
        a.resizeFactor = std::numeric_limits<qint32>::max();
        PatchFixture b = a;
        const PatchRuntime rt = HPatch::buildPatchRuntime(patchOf({{device(1, {a, b})}}));
        QCOMPARE(rt.pixels.size(), 4);
        QCOMPARE(rt.warnings.size(), 1);
    }

    void axisAlignedRectTest_data()
    {
        QTest::addColumn<QPolygonF>("polygon");
        QTest::addColumn<bool>("expected");
        QTest::newRow("three points") << QPolygonF({{0, 0}, {1, 0}, {1, 1}}) << false;
        QTest::newRow("rect") << QPolygonF({{0, 0}, {4, 0}, {4, 2}, {0, 2}}) << true;
        // The allowed deviation is below 0.01, applied to y along the first edge and to x along
        // the second; the next row shows that 0.01 itself is already too much.
        QTest::newRow("within tolerance") << QPolygonF({{0, 0}, {4, 0.009}, {4.009, 2}, {0, 2}}) << true;
        QTest::newRow("at tolerance") << QPolygonF({{0, 0}, {4, 0.01}, {4, 2}, {0, 2}}) << false;
        // This outline is a true rectangle, but the first edge has to be the horizontal one.
        // Squares turned by 90 degrees fail for the same reason.
        QTest::newRow("first edge vertical") << QPolygonF({{0, 0}, {0, 4}, {2, 4}, {2, 0}}) << false;
        QTest::newRow("fifth point ignored") << QPolygonF({{0, 0}, {4, 0}, {4, 2}, {0, 2}, {9, 9}}) << true;
    }
    void axisAlignedRectTest()
    {
        QFETCH(QPolygonF, polygon);
        QTEST(HPatch::isAxisAlignedRect(polygon), "expected");
    }
};

QTEST_GUILESS_MAIN(TestPatchRuntime)
#include "tst_patch_runtime.moc"
