#include "monitor/rect_fill_batch.h"

#include "monitor/polygon_scan_fill.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Device coordinates beyond this cannot be rounded to int safely.
constexpr double CoordinateLimit = 1e9;
// Device edges are clamped to this before rounding: beyond every target
// (whose edges stay within CoordinateLimit), still inside int.
constexpr double EdgeLimit = 2e9;

bool finiteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height())
        && std::abs(r.x()) < CoordinateLimit && std::abs(r.y()) < CoordinateLimit
        && std::abs(r.x() + r.width()) < CoordinateLimit && std::abs(r.y() + r.height()) < CoordinateLimit;
}

// Where a widget paints through its window's backing store (or into a grab)
// and that store is a 32-bit image with no clip but one rectangle of the
// system clip: that image and the device pixels that painting may touch.
// There, on the monitor shown on screen, compositing a scratch image would
// copy every exposed pixel once more a frame. An image painted by a painter
// of its own (a snapshot) keeps the scratch road.
bool directTarget(QPainter* p, QImage** image, QRect* visible)
{
    QPaintEngine* engine = p->paintEngine();
    QPaintDevice* pd = engine->paintDevice();
    if (!pd || pd == p->device() || pd->devType() != QInternal::Image || p->hasClipping())
        return false;
    QImage* img = static_cast<QImage*>(pd);
    const QImage::Format f = img->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return false;
    QRect r = img->rect();
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) {
        if (system.rectCount() != 1)
            return false;
        r &= system.boundingRect();
    }
    *image = img;
    *visible = r;
    return true;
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

    QImage* image = nullptr;
    QRect visible;
    if (directTarget(p, &image, &visible)) {
        // Opaque fills written into the device's own pixels are what the
        // composite of the scratch image would leave there; so are the
        // device and the clip, by which the target is cut.
        painter = p;
        device = t;
        target = r.intersected(visible);
        if (target.isEmpty())
            target = QRect(0, 0, 0, 0);
        scratchStride = image->bytesPerLine();
        // The pixels the painter itself writes to: constBits(), since the
        // image must not detach under its active painter.
        scratchBits = const_cast<uchar*>(image->constBits()) + qsizetype(target.top()) * scratchStride
            + qsizetype(target.left()) * 4;
        direct = true;
        setTargetEdges();
        dirtyLeft = dirtyTop = dirtyRight = dirtyBottom = 0;
        return true;
    }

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
    direct = false;
    scratchBits = scratch->bits();
    scratchStride = scratch->bytesPerLine();
    device = t;
    target = r;
    setTargetEdges();
    dirtyLeft = dirtyTop = dirtyRight = dirtyBottom = 0;
    return true;
}

RectFillBatch::DeviceBox RectFillBatch::deviceBox(const QTransform& t, const QRectF& rect)
{
    const QRectF m = t.mapRect(rect);
    const double x1 = m.x(), y1 = m.y(), x2 = m.x() + m.width(), y2 = m.y() + m.height();
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2))
        return DeviceBox{0, 0, 0, 0};
    // Far beyond any target, yet safe to round to int: an edge clamped here
    // is clipped away by fillBox() all the same.
    const auto edge = [](double v) { return qRound(std::clamp(v, -EdgeLimit, EdgeLimit)); };
    DeviceBox box{edge(x1), edge(y1), edge(x2), edge(y2)};
    if (box.right < box.left)
        std::swap(box.left, box.right);
    if (box.bottom < box.top)
        std::swap(box.top, box.bottom);
    return box;
}

void RectFillBatch::fill(const QRectF& rect, QRgb color) { fillBox(deviceBox(device, rect), color); }

void RectFillBatch::setTargetEdges()
{
    targetLeft = target.left();
    targetTop = target.top();
    targetRight = target.left() + target.width();
    targetBottom = target.top() + target.height();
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
    if (!painter || direct || dirtyLeft >= dirtyRight)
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
