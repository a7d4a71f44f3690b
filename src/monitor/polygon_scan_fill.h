#pragma once

#include <QPointF>
#include <QRect>
#include <QRgb>
#include <QTransform>

#include <vector>

// Fills a polygon into a 32-bit raster image with the very pixels that the
// raster engine fills for QPainter::drawConvexPolygon without antialiasing:
// the outline is mapped to device space, snapped to 1/64 pixel, and every
// scanline takes the pixels whose centres lie between its crossings under
// the odd-even rule, with the engine's own fixed-point edge stepping.
// Whatever the engine would not take down that road (a polygon it treats as
// a rectangle, coordinates it clips in floating point, edges so flat that
// its fixed-point slope overflows) is refused, and the caller paints it with
// the painter instead.
namespace PolygonScanFill {

// Longer outlines are refused; LED outlines have four corners.
constexpr int MaxPoints = 16;

// `points` are in the coordinates that `device` maps to device pixels; only
// translation and scale are supported. `bits` and `stride` are a 32-bit
// image whose first pixel is device pixel `target.topLeft()`; only device
// pixels inside `target` are written, with `color` as given. Returns false,
// with nothing written, where the result could differ from the engine's;
// otherwise `written` is set to the image pixels written (maybe empty).
bool fill(uchar* bits, qsizetype stride, const QRect& target, const QTransform& device, const QPointF* points,
          int count, QRgb color, QRect* written);

// The pixels of one row that fill() takes: left .. right, right exclusive;
// none when left >= right.
struct Span
{
    int left;
    int right;
};

// What fill() writes for the outline, with no target: one span per row,
// rows `firstRow` .. `firstRow + rowCount - 1`, appended to `out`. Filling
// these spans cut to a target writes exactly what fill() writes into that
// target. False, with nothing appended, where fill() could refuse under some
// target, the outline covers more than `maxRows` rows, or a row holds more
// than one span; such an outline takes fill() every time.
bool spans(const QTransform& device, const QPointF* points, int count, int maxRows, std::vector<Span>* out,
           int* firstRow, int* rowCount);

} // namespace PolygonScanFill
