/*
 * Flattens a patch into one list of pixels in scene coordinates, plus index lists that find them
 * by Port-Address, device and group. One pass walks groups, holvports and fixtures in file order;
 * each fixture is laid out on a grid or arc, or from stored positions, and its pixels are appended
 * together. The index lists hold positions in that pixel list, so its order must not change once
 * they are filled. Overlap counts, sorted keys and per-group lists are derived after the walk from
 * what it gathered.
 */
#include "patch/patch_runtime.h"

#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

namespace HPatch {

namespace {

constexpr double Pi = 3.14159265358979323846;

Message hpatchText(const char* source)
{
    Message m;
    m.context = "HPatch";
    m.source = source;
    return m;
}

// Five points: the corners top-left, top-right, bottom-right, bottom-left,
// then the first again. Written into `p`, which keeps its buffer, so that
// a fixture's squares cost no allocation before they are mapped.
void squareAround(QPolygonF& p, double cx, double cy, double w, double h)
{
    const double x0 = cx - w / 2.0;
    const double y0 = cy - h / 2.0;
    const double x1 = x0 + w;
    const double y1 = y0 + h;
    p.resize(5);
    QPointF* d = p.data();
    d[0] = QPointF(x0, y0);
    d[1] = QPointF(x1, y0);
    d[2] = QPointF(x1, y1);
    d[3] = QPointF(x0, y1);
    d[4] = d[0];
}

// Rounds halves away from zero like qRound, but stays defined for
// coordinates far outside the int range (scene values come from files).
qint64 roundClamped(double v)
{
    // NaN would fail both range tests below and reach llround, which has no defined result for it.
    if (std::isnan(v))
        return 0;
    // Lies just under the qint64 maximum of about 9.22e18, so the casts and llround stay in range.
    constexpr double limit = 9.0e18;
    if (v >= limit)
        return qint64(limit);
    if (v <= -limit)
        return -qint64(limit);
    return std::llround(v);
}

// QPolygonF::boundingRect, inline: a build makes one per pixel.
QRectF boundsOf(const QPolygonF& polygon)
{
    const QPointF* p = polygon.constData();
    const qsizetype n = polygon.size();
    if (n == 0)
        return QRectF();
    double minX = p[0].x(), maxX = minX, minY = p[0].y(), maxY = minY;
    for (qsizetype i = 1; i < n; ++i) {
        const double x = p[i].x();
        const double y = p[i].y();
        // Both ends start from the first point, so a point that lowers the minimum cannot also
        // raise the maximum.
        if (x < minX)
            minX = x;
        else if (x > maxX)
            maxX = x;
        if (y < minY)
            minY = y;
        else if (y > maxY)
            maxY = y;
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

// QRectF::united for rectangles of non-negative size, inline, with the same
// arithmetic, so that the sums come out bit for bit alike.
void uniteInto(QRectF& acc, const QRectF& r)
{
    // Null means width and height are both zero; such a rectangle is replaced or ignored wherever
    // it lies, while one with a single zero side still counts.
    if (acc.isNull()) {
        acc = r;
        return;
    }
    if (r.isNull())
        return;
    const double left = std::min(acc.x(), r.x());
    const double right = std::max(acc.x() + acc.width(), r.x() + r.width());
    const double top = std::min(acc.y(), r.y());
    const double bottom = std::max(acc.y() + acc.height(), r.y() + r.height());
    acc = QRectF(left, top, right - left, bottom - top);
}

// One element in unscaled grid space, kept until the extent of the whole fixture is known. The
// pointer refers into the patch, so the patch must stay unchanged meanwhile.
struct GridPoint
{
    double x;
    double y;
    const PatchLed* led;
    bool kinetic;
};

// The position channel is that of the first used slot with role 6; earlier
// used slots push it on by their width.
void setPositionChannel(RuntimePixel& px, const PatchLed& led)
{
    int offset = 0;
    for (const KineticStructure& s : led.structures) {
        if (s.channel == 0)
            continue;
        if (s.role == KineticPositionRole) {
            px.hasPositionChannel = true;
            px.positionChannel = quint16(led.address + offset);
            px.positionChannel16Bit = s.bitRes16;
            return;
        }
        // With a 16-bit slot and an 8-bit slot ahead of the position slot the offset is 3, so an
        // element at address 10 gets position channel 13.
        offset += s.bitRes16 ? 2 : 1;
    }
}

// Footprint of one fixture's colour pixels; two fixtures with the same one
// hide each other on screen.
struct Footprint
{
    // Rounded to whole scene units, so tiny floating-point differences do not separate fixtures
    // covering the same spot; z is the lowest posZ of the colour pixels.
    qint64 x, y, w, h;
    int z;
    bool operator==(const Footprint& o) const
    {
        return x == o.x && y == o.y && w == o.w && h == o.h && z == o.z;
    }
};

struct FootprintHash
{
    size_t operator()(const Footprint& f) const
    {
        // Covers the same five fields as the equality test, so equal footprints hash alike.
        // Multiplying at each step makes the order count, which keeps swapped width and height
        // apart.
        size_t h = std::hash<qint64>()(f.x);
        for (qint64 v : {f.y, f.w, f.h, qint64(f.z)})
            h = h * 1000003u ^ std::hash<qint64>()(v);
        return h;
    }
};

// Good for a single build(): the result is moved out at the end and the counters are not reset. It
// holds the patch by reference, so the patch must outlive it.
class Builder
{
public:
    explicit Builder(const Patch& patch) : m_patch(patch) {}

    PatchRuntime build()
    {
        m_rt.pixels.reserve(countElements());
        for (size_t g = 0; g < m_patch.groups.size(); ++g) {
            const PatchGroup& group = m_patch.groups[g];
            for (size_t h = 0; h < group.holvports.size(); ++h) {
                const Holvport& hp = group.holvports[h];
                m_pa = hp.portAddress();
                m_key = hp.deviceKey();
                const qsizetype firstPixel = m_rt.pixels.size();
                for (size_t f = 0; f < hp.fixtures.size(); ++f) {
                    const PatchFixture& fx = hp.fixtures[f];
                    // Skipped fixtures still advance f, so the index stored in a pixel names the
                    // fixture's place in the patch, not its place among the drawn ones.
                    if (!fx.hasLayout)
                        continue;
                    m_g = int(g);
                    m_h = int(h);
                    m_f = int(f);
                    beginFixture();
                    if (fx.placedLeds)
                        placedRoad(fx);
                    else
                        gridRoad(fx);
                    endFixture();
                }
                indexHolvport(firstPixel);
            }
        }
        overlapWarning();
        // Sorted so that callers get ascending keys whatever order the container yields them in.
        m_rt.deviceKeys = m_rt.pixelsByDevice.keys();
        std::sort(m_rt.deviceKeys.begin(), m_rt.deviceKeys.end());
        buildGroupUniverses();
        // With no pixel at all, the depth range keeps the defaults of PatchRuntime.
        if (m_haveZ) {
            m_rt.minZ = m_minZ;
            m_rt.maxZ = m_maxZ;
        }
        return std::move(m_rt);
    }

private:
    // Follows the same selection rules as the two layout methods; if they change, this should too,
    // though a wrong count costs only memory or a reallocation.
    qsizetype countElements() const
    {
        qsizetype n = 0;
        for (const PatchGroup& g : m_patch.groups)
            for (const Holvport& hp : g.holvports)
                for (const PatchFixture& fx : hp.fixtures) {
                    if (!fx.hasLayout)
                        continue;
                    // Placed fixtures draw no kinetic elements, and the shorter list decides: 10
                    // LEDs with 8 positions count as 8.
                    if (fx.placedLeds)
                        n += qsizetype(std::min<size_t>(fx.leds.size(), size_t(fx.ledPositions.size())));
                    else
                        n += qsizetype(fx.kinetics.size() + fx.leds.size());
                }
        return n;
    }

    void takeZ(quint16 z)
    {
        // A flag marks the first value because 0 is itself a valid depth.
        if (!m_haveZ) {
            m_minZ = m_maxZ = z;
            m_haveZ = true;
        } else {
            m_minZ = std::min(m_minZ, z);
            m_maxZ = std::max(m_maxZ, z);
        }
    }

    // Works in two passes: the first puts the elements into grid space and collects their extent,
    // the second scales that extent to fill the fixture's rectangle and maps each square into the
    // scene. The scale depends on the outermost elements, so no pixel can be finished in the first
    // pass. Kinetic and colour elements share one extent and therefore one scale.
    void gridRoad(const PatchFixture& fx)
    {
        const double rx = fx.rect.x();
        const double ry = fx.rect.y();
        const double rw = fx.rect.width();
        const double rh = fx.rect.height();
        const QPointF c(rx + rw / 2.0, ry + rh / 2.0);

        // QTransform applies the last call first: the centre moves to the origin, the rotation
        // happens there, then the centre moves back and the scene offset is added. The negated
        // angle makes positive rotations counter-clockwise with y pointing down.
        QTransform t;
        t.translate(fx.scenePosX, fx.scenePosY);
        t.translate(c.x(), c.y());
        t.rotate(-fx.rotationAngle);
        t.translate(-c.x(), -c.y());
        // The left factor acts first, so corners are warped in the fixture's own coordinates
        // before rotation and placement.
        const QTransform m = fx.cornerWarp * t;

        // A rectangle of 200 by 100 with resizeFactor 1 gives aspect 2, pitchY 3 and pitchX 6.
        // Without a usable height the ratio falls back to 1 instead of dividing by zero.
        const double aspect = rh > 1e-6 ? rw / rh : 1.0;
        const double pitchY = double(fx.resizeFactor) * 3.0;
        const double pitchX = pitchY * aspect;

        m_points.clear();
        // The box starts empty, not at +-1e9: elements far out in grid space
        // (a huge resizeFactor, aspect or arc radius) must still span it.
        constexpr double Inf = std::numeric_limits<double>::infinity();
        double minX = Inf, maxX = -Inf, minY = Inf, maxY = -Inf;
        auto addLeds = [&](const std::vector<PatchLed>& list, bool kinetic) {
            for (const PatchLed& led : list) {
                double x, y;
                if (!fx.isArc) {
                    x = led.posX * pitchX;
                    y = led.posY * pitchY;
                } else {
                    // Positions advance by offset plus one. With offsetY 1, posY 4 is ring 2, and
                    // at radius 50 and pitchY 3 its r is 50 + 2 * 2 * 3 = 62.
                    const int stepY = int(fx.offsetY) + 1;
                    const int stepX = int(fx.offsetX) + 1;
                    const int ring = qRound(double(led.posY) / stepY);
                    const double r = fx.arcRadius + double(ring) * stepY * pitchY;
                    double sweep = fx.arcEndAngle - fx.arcStartAngle;
                    // An arc whose end is not past its start runs on through 0 degrees: 270 to 90
                    // sweeps 180, and equal angles sweep a full circle.
                    if (fx.arcStartAngle >= fx.arcEndAngle)
                        sweep += 360.0;
                    // The first column sits at the start angle and column countX - 1 at the end.
                    // With countX 5 and offsetX 1, posX 4 is column 2 and t is 0.5. A single
                    // column stays at the start, which also avoids a division by zero.
                    const double t = fx.countX > 1 ? double(qRound(double(led.posX) / stepX)) / (fx.countX - 1) : 0.0;
                    const double theta = (fx.arcStartAngle + t * sweep) * Pi / 180.0;
                    // x carries the same aspect factor as pitchX. The sine is subtracted because y
                    // grows downwards, so angles run counter-clockwise from the right.
                    x = aspect * (fx.arcRadius + r * std::cos(theta));
                    y = fx.arcRadius - r * std::sin(theta);
                }
                m_points.push_back(GridPoint {x, y, &led, kinetic});
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                takeZ(led.posZ);
            }
        };
        addLeds(fx.kinetics, true);
        addLeds(fx.leds, false);
        // Without elements the extent is still infinite and no scale can be derived from it.
        if (m_points.empty())
            return;

        // Element positions are centres, so half a pitch is added on each side. Three columns at
        // pitch 6 span 0 to 12 and gw becomes 18; in a rectangle 90 wide sx is 5 and each square
        // is 30 wide.
        const double g0x = minX - pitchX / 2.0;
        const double g0y = minY - pitchY / 2.0;
        const double gw = maxX - minX + pitchX;
        const double gh = maxY - minY + pitchY;
        // A resizeFactor of 0 can leave the extent without size; the scale is then 1 rather than a
        // division by zero.
        const double sx = gw > 1e-6 ? rw / gw : 1.0;
        const double sy = gh > 1e-6 ? rh / gh : 1.0;

        for (const GridPoint& p : m_points) {
            // The grid-to-rect map is a plain scale and shift, so the square
            // can be scaled directly before the fixture transform.
            const double cx = rx + (p.x - g0x) * sx;
            const double cy = ry + (p.y - g0y) * sy;
            RuntimePixel& px = m_rt.pixels.emplace_back();
            squareAround(m_square, cx, cy, pitchX * sx, pitchY * sy);
            px.shape = m.map(m_square);
            px.bounds = boundsOf(px.shape);
            px.isRect = isAxisAlignedRect(px.shape);
            px.kinetic = p.kinetic;
            // Centre and size come from the mapped bounds, so a square of side 10 turned by 45
            // degrees reports a size of about 14.1.
            px.center = px.bounds.center();
            px.size = px.bounds.height();
            fill(px, *p.led);
            if (p.kinetic)
                setPositionChannel(px, *p.led);
            added(px);
        }
    }

    // Takes the stored positions as scene coordinates: the fixture's scene offset, rotation,
    // rectangle and corner warp play no part here.
    void placedRoad(const PatchFixture& fx)
    {
        const size_t n = std::min<size_t>(fx.leds.size(), size_t(fx.ledPositions.size()));
        squareAround(m_square, 0.0, 0.0, fx.ledSize, fx.ledSize);
        // Mapping returns a new polygon, so this square stays centred on the origin for the next
        // LED.
        const QPolygonF& base = m_square;
        for (size_t i = 0; i < n; ++i) {
            const PatchLed& led = fx.leds[i];
            const QPointF pos = fx.ledPositions[qsizetype(i)];
            QTransform t;
            t.translate(pos.x(), pos.y());
            // Rotating after the translate call turns the square about its own centre before it is
            // moved. LEDs beyond the end of the angle list stay unrotated.
            if (qsizetype(i) < fx.ledAngles.size())
                t.rotate(fx.ledAngles[qsizetype(i)]);
            RuntimePixel& px = m_rt.pixels.emplace_back();
            px.shape = t.map(base);
            px.bounds = boundsOf(px.shape);
            px.isRect = isAxisAlignedRect(px.shape);
            px.kinetic = false;
            px.center = pos;
            px.size = fx.ledSize;
            fill(px, led);
            takeZ(led.posZ);
            added(px);
        }
    }

    void fill(RuntimePixel& px, const PatchLed& led) const
    {
        px.group = m_g;
        px.holvport = m_h;
        px.fixture = m_f;
        px.posZ = led.posZ;
        px.portAddress = m_pa;
        px.deviceKey = m_key;
        px.address = led.address;
        std::copy(std::begin(led.channelRoles), std::end(led.channelRoles), std::begin(px.channelRoles));
    }

    // Called once the pixel just placed at the end of the list is complete.
    void added(const RuntimePixel& px)
    {
        // Kinetic elements widen the scene but stay out of the footprint, so they cannot cause an
        // overlap warning.
        if (!px.kinetic) {
            uniteInto(m_fixtureBounds, px.bounds);
            m_fixtureMinZ = std::min(m_fixtureMinZ, int(px.posZ));
            m_fixtureHasColour = true;
        }
        // An empty scene rectangle takes the bounds as they are.
        uniteInto(m_rt.sceneRect, px.bounds);
    }

    void beginFixture()
    {
        m_fixtureBounds = QRectF();
        // Starts at the maximum so that the first colour pixel always replaces it.
        m_fixtureMinZ = std::numeric_limits<int>::max();
        m_fixtureHasColour = false;
    }

    void endFixture()
    {
        if (!m_fixtureHasColour)
            return;
        const Footprint fp {roundClamped(m_fixtureBounds.x()), roundClamped(m_fixtureBounds.y()),
                            roundClamped(m_fixtureBounds.width()), roundClamped(m_fixtureBounds.height()),
                            m_fixtureMinZ};
        ++m_footprints[fp];
    }

    // Every pixel of one holvport shares its Port-Address and device key, so
    // each lookup list is found once per holvport rather than once per pixel.
    void indexHolvport(qsizetype firstPixel)
    {
        const qsizetype end = m_rt.pixels.size();
        if (end == firstPixel)
            return;
        appendRange(m_rt.pixelsByPortAddress[m_pa], firstPixel, end);
        appendRange(m_rt.pixelsByDevice[m_key], firstPixel, end);
    }

    // Grows geometrically: many holvports often share one Port-Address (the
    // same universe on many target addresses), and reserving just enough
    // for each would copy the list once per holvport.
    static void appendRange(QList<int>& list, qsizetype first, qsizetype end)
    {
        const qsizetype needed = list.size() + (end - first);
        if (needed > list.capacity())
            list.reserve(std::max(needed, 2 * list.capacity()));
        for (qsizetype i = first; i < end; ++i)
            list.append(int(i));
    }

    void overlapWarning()
    {
        qint64 positions = 0;
        qint64 fixtures = 0;
        for (const auto& entry : m_footprints) {
            // Three fixtures on one footprint and two on another are reported as 5 fixtures on 2
            // positions.
            if (entry.second >= 2) {
                ++positions;
                fixtures += entry.second;
            }
        }
        if (positions > 0) {
            Message w = hpatchText("%1 fixtures overlap on %2 screen position(s) - only the topmost one is "
                                   "visible. Use the group filter to isolate a holvport.");
            w.arg(fixtures).arg(positions);
            m_rt.warnings.append(w);
        }
    }

    void buildGroupUniverses()
    {
        const qsizetype groups = qsizetype(m_patch.groups.size());
        // One map per group, ordered by device key, which gives each group's universes in
        // ascending key order.
        std::vector<std::map<quint64, QList<int>>> maps(static_cast<size_t>(groups));
        const RuntimePixel* px = m_rt.pixels.constData();
        const qsizetype n = m_rt.pixels.size();
        QList<int>* last = nullptr;
        int lastGroup = -1;
        quint64 lastKey = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const int g = px[i].group;
            if (g < 0 || g >= groups)
                continue;
            // Pixels of one holvport are adjacent, so the map is searched only when group or key
            // changes. The kept pointer stays valid because std::map does not move its entries on
            // insertion.
            if (last == nullptr || g != lastGroup || px[i].deviceKey != lastKey) {
                last = &maps[size_t(g)][px[i].deviceKey];
                lastGroup = g;
                lastKey = px[i].deviceKey;
            }
            last->append(int(i));
        }
        m_rt.groupUniverses.reserve(groups);
        for (auto& map : maps) {
            QList<GroupUniverse> list;
            list.reserve(qsizetype(map.size()));
            for (auto& entry : map) {
                GroupUniverse gu;
                gu.deviceKey = entry.first;
                // An entry is created only right before a pixel is appended to it, so a first
                // pixel exists.
                gu.portAddress = px[entry.second.first()].portAddress;
                gu.pixels = std::move(entry.second);
                list.append(std::move(gu));
            }
            // Groups without pixels get an empty list too, which keeps the list index equal to the
            // group index.
            m_rt.groupUniverses.append(std::move(list));
        }
    }

    const Patch& m_patch;
    PatchRuntime m_rt;
    std::vector<GridPoint> m_points;
    QPolygonF m_square;
    // Position of the fixture being laid out, set in build() and copied into each of its pixels by
    // fill().
    int m_g = -1, m_h = -1, m_f = -1;
    quint16 m_pa = 0;
    quint64 m_key = 0;
    bool m_haveZ = false;
    quint16 m_minZ = 0, m_maxZ = 0;
    QRectF m_fixtureBounds;
    int m_fixtureMinZ = 0;
    bool m_fixtureHasColour = false;
    std::unordered_map<Footprint, qint64, FootprintHash> m_footprints;
};

} // namespace

// Relies on the corner order of squareAround: edges 0-1 and 2-3 must be level, 0-3 and 1-2
// upright, within 0.01. A half turn passes; a quarter turn of an ordinary square fails because
// edge 0-1 is then upright.
bool isAxisAlignedRect(const QPolygonF& polygon)
{
    if (polygon.size() < 4)
        return false;
    const QPointF& p0 = polygon[0];
    const QPointF& p1 = polygon[1];
    const QPointF& p2 = polygon[2];
    const QPointF& p3 = polygon[3];
    return std::abs(p0.y() - p1.y()) < 0.01 && std::abs(p2.y() - p3.y()) < 0.01
        && std::abs(p0.x() - p3.x()) < 0.01 && std::abs(p1.x() - p2.x()) < 0.01;
}

PatchRuntime buildPatchRuntime(const Patch& patch)
{
    return Builder(patch).build();
}

} // namespace HPatch
