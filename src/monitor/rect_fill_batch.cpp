#include "monitor/rect_fill_batch.h"

#include "monitor/polygon_scan_fill.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Device coordinates beyond this cannot be rounded to int safely.
constexpr double CoordinateLimit = 1e9;

bool finiteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height())
        && std::abs(r.x()) < CoordinateLimit && std::abs(r.y()) < CoordinateLimit
        && std::abs(r.x() + r.width()) < CoordinateLimit && std::abs(r.y() + r.height()) < CoordinateLimit;
}

} // namespace

RectFillBatch::RectFillBatch(QImage* scratchImage) : scratch(scratchImage) {}

RectFillBatch::~RectFillBatch() { end(); }

bool RectFillBatch::begin(QPainter* p, const QRectF& area)
{
    end();
    QPaintEngine* engine = p->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    if (p->testRenderHint(QPainter::Antialiasing) || p->compositionMode() != QPainter::CompositionMode_SourceOver
        || p->opacity() != 1.0)
        return false;
    const QTransform t = p->deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() <= 0.0 || t.m22() <= 0.0)
        return false;
    const QRectF mapped = t.mapRect(area);
    if (!finiteRect(mapped))
        return false;
    // One pixel more on each side covers the rounding of edges on the border.
    const QRect r = mapped.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (r.isEmpty() || qint64(r.width()) * r.height() > MaxPixels)
        return false;

    const bool fits = scratch->width() >= r.width() && scratch->height() >= r.height();
    // Give back most of a scratch image left large by an earlier paint.
    const bool oversized = qint64(scratch->width()) * scratch->height() > 4 * qint64(r.width()) * r.height();
    if (!fits || oversized || scratch->format() != QImage::Format_ARGB32_Premultiplied) {
        *scratch = QImage(r.size(), QImage::Format_ARGB32_Premultiplied);
        if (scratch->isNull())
            return false;
        scratch->fill(Qt::transparent);
    }
    painter = p;
    scratchBits = scratch->bits();
    scratchStride = scratch->bytesPerLine();
    device = t;
    target = r;
    dirtyLeft = dirtyTop = dirtyRight = dirtyBottom = 0;
    return true;
}

void RectFillBatch::fill(const QRectF& rect, QRgb color)
{
    const QRectF m = device.mapRect(rect);
    // Clamped to just outside the target before rounding; whatever lies
    // beyond it is clipped away below anyway.
    const double lowX = target.left() - 2.0, highX = target.left() + target.width() + 2.0;
    const double lowY = target.top() - 2.0, highY = target.top() + target.height() + 2.0;
    int x1 = qRound(std::clamp(m.x(), lowX, highX));
    int y1 = qRound(std::clamp(m.y(), lowY, highY));
    int x2 = qRound(std::clamp(m.x() + m.width(), lowX, highX));
    int y2 = qRound(std::clamp(m.y() + m.height(), lowY, highY));
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    x1 = std::max(x1, target.left()) - target.left();
    y1 = std::max(y1, target.top()) - target.top();
    x2 = std::min(x2, target.left() + target.width()) - target.left();
    y2 = std::min(y2, target.top() + target.height()) - target.top();
    if (x1 >= x2 || y1 >= y2)
        return;

    const QRgb opaque = 0xFF000000u | color;
    uchar* bits = scratch->bits();
    const qsizetype stride = scratch->bytesPerLine();
    for (int y = y1; y < y2; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(bits + y * stride);
        std::fill(row + x1, row + x2, opaque);
    }
    markDirty(x1, y1, x2, y2);
}

bool RectFillBatch::fillPolygon(const QPointF* points, int count, QRgb color)
{
    QRect written;
    if (!PolygonScanFill::fill(scratchBits, scratchStride, target, device, points, count, 0xFF000000u | color,
                               &written))
        return false;
    if (!written.isEmpty())
        markDirty(written.left(), written.top(), written.left() + written.width(), written.top() + written.height());
    return true;
}

void RectFillBatch::markDirty(int left, int top, int right, int bottom)
{
    if (dirtyLeft >= dirtyRight) {
        dirtyLeft = left;
        dirtyTop = top;
        dirtyRight = right;
        dirtyBottom = bottom;
    } else {
        dirtyLeft = std::min(dirtyLeft, left);
        dirtyTop = std::min(dirtyTop, top);
        dirtyRight = std::max(dirtyRight, right);
        dirtyBottom = std::max(dirtyBottom, bottom);
    }
}

void RectFillBatch::flush()
{
    if (!painter || dirtyLeft >= dirtyRight)
        return;
    const QRect dirty(dirtyLeft, dirtyTop, dirtyRight - dirtyLeft, dirtyBottom - dirtyTop);
    // A world transform under which device pixels are the coordinates, so
    // that the image is blended one to one.
    const QTransform world = painter->worldTransform();
    painter->setWorldTransform(device.inverted() * world);
    painter->drawImage(target.topLeft() + dirty.topLeft(), *scratch, dirty);
    painter->setWorldTransform(world);

    uchar* bits = scratch->bits();
    const qsizetype stride = scratch->bytesPerLine();
    for (int y = dirty.top(); y <= dirty.bottom(); ++y)
        std::memset(bits + y * stride + qsizetype(dirty.left()) * 4, 0, size_t(dirty.width()) * 4);
    dirtyLeft = dirtyTop = dirtyRight = dirtyBottom = 0;
}

void RectFillBatch::end()
{
    flush();
    painter = nullptr;
}
