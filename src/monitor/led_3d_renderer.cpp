/*
 * Draws points and columns by rotating each by pitch and yaw, scaling the result by
 * projectionFactor() and leaving the pan to the painter's translation. setPoints() fixes the list
 * sizes that setColors() and setLevels() must match later, and the draw order holds indices into
 * that same point list. paint() goes from background over dots and columns to the axes, so later
 * parts cover earlier ones. The dots go through a batch where one can be opened and through the
 * painter otherwise.
 */
#include "monitor/led_3d_renderer.h"

#include "monitor/rect_fill_batch.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace {

// The camera rotation with its sines and cosines taken once, so that a paint
// does not call the trigonometric functions per point. Same arithmetic as
// Led3DRenderer::rotateView, hence the same floats.
struct ViewRotation
{
    double cosPitch;
    double sinPitch;
    double cosYaw;
    double sinYaw;

    ViewRotation(double pitch, double yaw)
        : cosPitch(std::cos(pitch)), sinPitch(std::sin(pitch)), cosYaw(std::cos(yaw)), sinYaw(std::sin(yaw))
    {
    }

    Vec3f apply(float x, float y, float z) const
    {
        // Pitch comes first and yaw works on its z1, so the two steps cannot be swapped. With
        // pitch -pi/2 and yaw 0, the direction (0, 0, 1) becomes (0, 1, 0), which points down the
        // screen, as y grows downwards.
        const double y1 = cosPitch * y - sinPitch * z;
        const double z1 = sinPitch * y + cosPitch * z;
        Vec3f v;
        v.x = float(cosYaw * x + sinYaw * z1);
        v.y = float(y1);
        v.z = float(-sinYaw * x + cosYaw * z1);
        return v;
    }
};

constexpr double ArrowLength = 50.0;
constexpr double ArrowHeadLength = 8.0;
// 150 degrees from the arrow's direction, so that both head strokes lead back from the tip at 30
// degrees to the shaft.
constexpr double ArrowHeadAngle = 5.0 * M_PI / 6.0;

} // namespace

Led3DRenderer::Led3DRenderer() = default;

Led3DRenderer::~Led3DRenderer() = default;

QRectF Led3DRenderer::boundingRect() const { return rect; }

Vec3f Led3DRenderer::rotateView(float x, float y, float z, double pitch, double yaw)
{
    return ViewRotation(pitch, yaw).apply(x, y, z);
}

void Led3DRenderer::setPoints(const QList<Vec3f>& newPoints, const QList<Vec3f>& columnBases)
{
    points = newPoints;
    colors = QList<QRgb>(points.size(), 0xFFFFFFFFu);
    // Old entries would be indices into the replaced points.
    drawOrder.clear();
    pointsHidden = false;
    columns.clear();
    columns.reserve(columnBases.size());
    for (const Vec3f& base : columnBases)
        columns.append(KineticColumn{base.x, base.y, base.z, 0.0f});
    update();
}

void Led3DRenderer::setColors(const QList<QRgb>& newColors)
{
    if (newColors.size() != colors.size())
        return;
    colors = newColors;
    update();
}

void Led3DRenderer::setLevels(const QList<float>& levels)
{
    if (levels.size() != columns.size())
        return;
    for (qsizetype i = 0; i < levels.size(); ++i)
        columns[i].height = levels[i];
    update();
}

void Led3DRenderer::setDrawOrder(const QList<int>& order)
{
    drawOrder = order;
    pointsHidden = false;
    update();
}

void Led3DRenderer::hideAllPoints()
{
    drawOrder.clear();
    pointsHidden = true;
    update();
}

void Led3DRenderer::clear()
{
    points.clear();
    colors.clear();
    drawOrder.clear();
    pointsHidden = false;
    columns.clear();
    update();
}

void Led3DRenderer::resetCamera()
{
    pitch = DefaultPitch;
    yaw = DefaultYaw;
    distance = DefaultDistance;
    panX = 0.0;
    panY = 0.0;
    update();
}

void Led3DRenderer::setRect(const QRectF& newRect)
{
    // Must come before the assignment: the scene still needs the old bounds to update its index.
    prepareGeometryChange();
    rect = newRect;
}

void Led3DRenderer::fitToRect()
{
    if (points.isEmpty() && columns.isEmpty())
        return;

    const ViewRotation rotation(pitch, yaw);
    double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
    // The first point sets the box; starting from zeros would force the origin into it.
    bool first = true;
    auto take = [&](float x, float y, float z) {
        const Vec3f v = rotation.apply(x, y, z);
        if (first) {
            minX = maxX = v.x;
            minY = maxY = v.y;
            first = false;
            return;
        }
        minX = std::min(minX, double(v.x));
        maxX = std::max(maxX, double(v.x));
        minY = std::min(minY, double(v.y));
        maxY = std::max(maxY, double(v.y));
    };
    for (const Vec3f& p : points)
        take(p.x, p.y, p.z);
    // Both ends count, so the fit depends on the levels at the time of the call.
    for (const KineticColumn& c : columns) {
        take(c.x, c.y, c.z);
        take(c.x, c.y, c.z + c.height);
    }

    const double w = maxX - minX;
    const double h = maxY - minY;
    const bool hasX = w > 1e-6;
    const bool hasY = h > 1e-6;
    // A single point, or points that coincide on screen, give no scale; distance and pan then stay
    // as they are.
    if (!hasX && !hasY)
        return;
    // Pixels per world unit at which the box fills 88% of the tighter axis. A box of 100 x 50 in a
    // 450 x 300 rectangle gives min(3.96, 5.28) = 3.96; a box flat in one axis uses the other
    // alone.
    double k;
    if (hasX && hasY)
        k = std::min(0.88 * rect.width() / w, 0.88 * rect.height() / h);
    else
        k = std::min(hasX ? 0.88 * rect.width() / w : 0.88 * rect.height() / h, 1e9);
    // Also catches a NaN from a degenerate rectangle.
    if (!(k > 1e-9))
        return;

    // projectionFactor() solved for the distance: with scale 6 and k = 3.96 it is about 454.5.
    distance = scale * 300.0 / k;
    if (distance > MaxDistance)
        distance = MaxDistance;
    else if (distance <= MinDistance)
        distance = MinDistance;
    // Read back rather than reusing k, as the limits may have changed the distance; the pan has to
    // centre the box at the scale really used.
    const double k2 = projectionFactor();
    panX = -(minX + maxX) / 2.0 * k2;
    panY = -(minY + maxY) / 2.0 * k2;
    update();
}

void Led3DRenderer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QLinearGradient background(rect.topLeft(), rect.bottomRight());
    background.setColorAt(0.0, QColor(100, 100, 100));
    background.setColorAt(1.0, QColor(50, 50, 50));
    painter->fillRect(rect, background);

    painter->setRenderHint(QPainter::Antialiasing, true);
    // The background is already painted, so the pan moves the geometry and the axes but not the
    // gradient.
    painter->save();
    painter->translate(panX, panY);

    const double k = projectionFactor();
    const double r = dotRadiusPixels();
    if (!points.isEmpty() && !pointsHidden)
        paintDots(painter, k, r);
    if (!columns.isEmpty())
        paintColumns(painter, k);
    if (showAxes) {
        drawAxisArrow(painter, Vec3f{1.0f, 0.0f, 0.0f}, QColor(Qt::red));
        drawAxisArrow(painter, Vec3f{0.0f, 1.0f, 0.0f}, QColor(Qt::green));
        drawAxisArrow(painter, Vec3f{0.0f, 0.0f, 1.0f}, QColor(Qt::blue));
    }
    painter->restore();
}

void Led3DRenderer::paintDots(QPainter* painter, double k, double r)
{
    // Dots whose centre lies farther than a radius outside the item cannot
    // touch it.
    const QRectF visible = rect.translated(-panX, -panY).adjusted(-r, -r, r, r);
    // The painter is already shifted by the pan, so the limits are shifted back to compare with sx
    // and sy. With panX 50, r 10 and a left edge of -225, left is -285.
    const double left = visible.left();
    const double right = visible.right();
    const double top = visible.top();
    const double bottom = visible.bottom();
    const double side = 2.0 * r;

    const ViewRotation rotation(pitch, yaw);
    const qsizetype pointCount = points.size();
    const bool all = drawOrder.isEmpty();
    const qsizetype n = all ? pointCount : drawOrder.size();
    const Vec3f* pointData = points.constData();
    const QRgb* colorData = colors.constData();
    const int* orderData = drawOrder.constData();

    painter->setPen(Qt::NoPen);
    // Only one of the two batches is opened. If its begin() refuses, isActive() stays false and
    // the loop falls back to fillRect or drawEllipse for each dot.
    RectFillBatch batch(&scratch);
    if (fastDraw) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        batch.begin(painter, rect.translated(-panX, -panY));
    } else {
        discs.begin(painter, r);
    }

    // Setting a brush is repeated only when the colour changes. The flag covers the first dot,
    // whose colour might equal the initial 0.
    bool brushSet = false;
    QRgb brushColor = 0;
    // Dots are not sorted by depth: a later entry covers an earlier one even if it lies behind it.
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype index = all ? i : orderData[i];
        if (index < 0 || index >= pointCount)
            continue;
        const Vec3f& p = pointData[index];
        const Vec3f v = rotation.apply(p.x, p.y, p.z);
        // At distance 300 a rotated z of -299 or less is dropped; at distance 5 the limit is -4,
        // so zooming in can remove dots.
        if (!inFrontOfCamera(v))
            continue;
        const double sx = v.x * k;
        const double sy = v.y * k;
        if (sx < left || sx > right || sy < top || sy > bottom)
            continue;
        const QRectF square(sx - r, sy - r, side, side);
        const QRgb c = colorData[index];
        if (fastDraw) {
            // A colour fill needs no brush object.
            if (batch.isActive())
                batch.fill(square, c);
            else
                painter->fillRect(square, QColor::fromRgb(c));
            continue;
        }
        if (discs.isActive()) {
            discs.fill(QPointF(sx, sy), c);
            continue;
        }
        if (!brushSet || c != brushColor) {
            painter->setBrush(QColor::fromRgb(c));
            brushColor = c;
            brushSet = true;
        }
        painter->drawEllipse(square);
    }

    // The disc batch outlives this paint and its painter, so it must not stay open past here.
    batch.end();
    discs.end();
    // The columns and axes that follow are drawn antialiased in both modes.
    if (fastDraw)
        painter->setRenderHint(QPainter::Antialiasing, true);
}

void Led3DRenderer::paintColumns(QPainter* painter, double k) const
{
    // Only the end points are multiplied by k, so the line keeps its width at every distance.
    QPen pen(QColor(255, 255, 255), 3.0, Qt::SolidLine, Qt::SquareCap);
    painter->setPen(pen);
    const ViewRotation rotation(pitch, yaw);
    for (const KineticColumn& c : columns) {
        const Vec3f base = rotation.apply(c.x, c.y, c.z);
        const Vec3f top = rotation.apply(c.x, c.y, c.z + c.height);
        // A column with one end failing the depth test is left out whole, not shortened.
        if (!inFrontOfCamera(base) || !inFrontOfCamera(top))
            continue;
        painter->drawLine(QPointF(base.x * k, base.y * k), QPointF(top.x * k, top.y * k));
    }
}

void Led3DRenderer::drawAxisArrow(QPainter* painter, const Vec3f& direction, const QColor& color) const
{
    const Vec3f v = rotateView(direction.x, direction.y, direction.z, pitch, yaw);
    const double dx = v.x * scale;
    const double dy = v.y * scale;
    const double len = std::hypot(dx, dy);
    // Pointing straight at the viewer or away: no direction to show.
    if (len < 0.001)
        return;
    // Dividing by the length makes every arrow 50 long whatever its tilt, and cancels `scale`. It
    // starts at the world origin, which the pan has moved.
    const QPointF tip(dx / len * ArrowLength, dy / len * ArrowLength);
    painter->setPen(QPen(color, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawLine(QPointF(0.0, 0.0), tip);
    const double a = std::atan2(tip.y(), tip.x());
    for (double headAngle : {a + ArrowHeadAngle, a - ArrowHeadAngle})
        painter->drawLine(tip, tip + QPointF(std::cos(headAngle), std::sin(headAngle)) * ArrowHeadLength);
}
