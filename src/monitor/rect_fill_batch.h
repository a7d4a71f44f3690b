#pragma once

#include "monitor/polygon_scan_fill.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QTransform>

#include <algorithm>

class QPainter;

// Fills many small opaque rectangles as the raster engine fills them without
// antialiasing (device rectangle from the mapped edges rounded to the nearest
// pixel), and polygons as its aliased scan converter fills them, but into a
// scratch image that is composited with one drawImage. One QPainter::fillRect
// or drawConvexPolygon costs a few hundred nanoseconds of state set-up;
// 100,000 LEDs a frame need far less than that per LED.
//
// Anything else drawn with the painter while a batch is open must come after
// flush(), so that the order of fills and other drawing stays as painted.
class RectFillBatch
{
public:
    // The largest device area handled here; larger ones use the painter.
    static constexpr qint64 MaxPixels = qint64(4096) * 4096;

    // Device pixels of a rectangle fill, right and bottom exclusive; empty
    // when left >= right or top >= bottom.
    struct DeviceBox
    {
        int left;
        int top;
        int right;
        int bottom;
    };

    // The device pixels that fill() covers for `rect` under `device` (a
    // translation and positive scale): the mapped edges rounded to the
    // nearest pixel. A caller that fills the same rectangles under the same
    // transform again can keep these and use fillBox().
    static DeviceBox deviceBox(const QTransform& device, const QRectF& rect);

    // `scratch` keeps its storage from one paint to the next; it is left
    // fully transparent after every flush.
    explicit RectFillBatch(QImage* scratch);
    ~RectFillBatch();

    RectFillBatch(const RectFillBatch&) = delete;
    RectFillBatch& operator=(const RectFillBatch&) = delete;

    // Opens a batch over `area` (the painter's logical coordinates). False,
    // with nothing opened, where the painter's state needs its own path:
    // another engine, antialiasing, another composition mode, opacity, a
    // rotation or shear, or an area too large or out of range.
    bool begin(QPainter* painter, const QRectF& area);
    bool isActive() const { return painter != nullptr; }
    // The painter's device transform taken by begin().
    const QTransform& deviceTransform() const { return device; }

    // The alpha byte of `color` is ignored: the fill is opaque.
    void fill(const QRectF& rect, QRgb color);
    // Whether fillBox() would write any pixel of `box`.
    bool meetsTarget(const DeviceBox& box) const
    {
        return box.left < targetRight && box.right > targetLeft && box.top < targetBottom && box.bottom > targetTop
            && box.left < box.right && box.top < box.bottom;
    }
    // The same fill from its device pixels, as deviceBox() gives them under
    // deviceTransform(). Inline: a paint of 100,000 LEDs calls it for each.
    void fillBox(const DeviceBox& box, QRgb color)
    {
        const int x1 = std::max(box.left, targetLeft) - targetLeft;
        const int y1 = std::max(box.top, targetTop) - targetTop;
        const int x2 = std::min(box.right, targetRight) - targetLeft;
        const int y2 = std::min(box.bottom, targetBottom) - targetTop;
        if (x1 >= x2 || y1 >= y2)
            return;
        const QRgb opaque = 0xFF000000u | color;
        const int width = x2 - x1;
        uchar* line = scratchBits + qsizetype(y1) * scratchStride + qsizetype(x1) * 4;
        // Most LEDs of a large patch cover a pixel or two: a plain store
        // each, without a loop set up for long runs.
        if (width <= 2) {
            for (int y = y1; y < y2; ++y, line += scratchStride) {
                QRgb* row = reinterpret_cast<QRgb*>(line);
                row[0] = opaque;
                row[width - 1] = opaque;
            }
        } else {
            for (int y = y1; y < y2; ++y, line += scratchStride)
                std::fill_n(reinterpret_cast<QRgb*>(line), width, opaque);
        }
        if (!direct)
            markDirty(x1, y1, x2, y2);
    }
    // A polygon's fill from its spans, as PolygonScanFill::spans() gives
    // them under deviceTransform(): the same pixels as fillPolygon().
    void fillSpans(int firstRow, const PolygonScanFill::Span* rows, int rowCount, QRgb color)
    {
        const int y1 = std::max(firstRow, targetTop);
        const int y2 = std::min(firstRow + rowCount, targetBottom);
        if (y1 >= y2)
            return;
        const QRgb opaque = 0xFF000000u | color;
        int doneLeft = targetRight, doneRight = targetLeft, doneTop = y2, doneBottom = y1;
        uchar* line = scratchBits + qsizetype(y1 - targetTop) * scratchStride;
        for (int y = y1; y < y2; ++y, line += scratchStride) {
            const PolygonScanFill::Span& s = rows[y - firstRow];
            const int x1 = std::max(s.left, targetLeft);
            const int x2 = std::min(s.right, targetRight);
            if (x1 >= x2)
                continue;
            QRgb* row = reinterpret_cast<QRgb*>(line) - targetLeft;
            for (int x = x1; x < x2; ++x)
                row[x] = opaque;
            doneLeft = std::min(doneLeft, x1);
            doneRight = std::max(doneRight, x2);
            doneTop = std::min(doneTop, y);
            doneBottom = y + 1;
        }
        if (!direct && doneLeft < doneRight)
            markDirty(doneLeft - targetLeft, doneTop - targetTop, doneRight - targetLeft, doneBottom - targetTop);
    }
    // Fills a polygon as QPainter::drawConvexPolygon fills it with a solid
    // brush and no pen. False, with nothing filled, where this road could
    // paint other pixels than the engine (see PolygonScanFill): the caller
    // then flushes and draws the polygon with the painter.
    bool fillPolygon(const QPointF* points, int count, QRgb color);
    // Composites what was filled so far onto the painter.
    void flush();
    // Flushes and closes the batch.
    void end();

private:
    void setTargetEdges();
    // Grows the area composited by the next flush; scratch pixels, exclusive.
    void markDirty(int left, int top, int right, int bottom);

    QImage* scratch;
    uchar* scratchBits = nullptr; // the scratch image's pixels while a batch is open
    qsizetype scratchStride = 0;
    QPainter* painter = nullptr;
    QTransform device;
    QRect target; // device pixels covered by the scratch image, or written directly
    int targetLeft = 0; // the same, as edges; right and bottom exclusive
    int targetTop = 0;
    int targetRight = 0;
    int targetBottom = 0;
    bool direct = false; // fills go straight into the painter's image
    int dirtyLeft = 0;
    int dirtyTop = 0;
    int dirtyRight = 0; // exclusive
    int dirtyBottom = 0;
};
