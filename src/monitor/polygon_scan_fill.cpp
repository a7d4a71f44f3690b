#include "monitor/polygon_scan_fill.h"

#include <algorithm>
#include <cmath>

namespace {

// Device coordinates up to this size keep every fixed-point value of the
// engine's scan converter well inside 32 bits (16.16 positions and slopes,
// an edge's whole run added up), and far below the size from which the
// engine clips outlines in floating point before converting them.
constexpr double CoordinateLimit = 8192.0;

// A 16.16 slope at or beyond this does not fit the engine's 32-bit variant.
constexpr double SlopeLimit = 2147483648.0;

// 26.6 fixed point, rounded as the engine's outline mapper rounds.
inline qint64 toFixed26(double v) { return qRound(v * 64.0); }

// The engine hands closed and open polygons whose corners describe an
// axis-aligned rectangle exactly to its rectangle fill, which rounds
// differently.
bool engineTreatsAsRect(const QPointF* p, int count)
{
    if (count != 4 && count != 5)
        return false;
    if (count == 5 && (p[0].x() != p[4].x() || p[0].y() != p[4].y()))
        return false;
    return p[0].x() == p[3].x() && p[1].x() == p[2].x() && p[0].y() == p[1].y() && p[2].y() == p[3].y()
        && p[0].x() < p[2].x() && p[0].y() < p[2].y();
}

struct Edge
{
    qint64 x;    // 16.16 crossing of the centre of row `top`, half a pixel added
    qint64 step; // 16.16 change from one row to the next
    int top;
    int bottom;
};

} // namespace

namespace PolygonScanFill {

bool fill(QImage* image, const QRect& target, const QTransform& device, const QPointF* points, int count, QRgb color,
          QRect* written)
{
    if (count < 3 || count > MaxPoints || device.type() > QTransform::TxScale)
        return false;
    if (engineTreatsAsRect(points, count))
        return false;

    // The outline is closed before mapping, with QPointF's fuzzy equality,
    // as the engine closes it.
    const bool closed = points[count - 1] == points[0];
    const int n = closed ? count : count + 1;
    const double m11 = device.m11(), m22 = device.m22(), dx = device.dx(), dy = device.dy();
    const QTransform::TransformationType type = device.type();
    qint64 fx[MaxPoints + 1];
    qint64 fy[MaxPoints + 1];
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF& p = points[i < count ? i : 0];
        // QTransform::map's own arithmetic for each type.
        double x = p.x(), y = p.y();
        if (type == QTransform::TxTranslate) {
            x += dx;
            y += dy;
        } else if (type == QTransform::TxScale) {
            x = m11 * x + dx;
            y = m22 * y + dy;
        }
        if (!(std::abs(x) <= CoordinateLimit) || !(std::abs(y) <= CoordinateLimit))
            return false;
        if (i == 0) {
            minX = maxX = x;
            minY = maxY = y;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        fx[i] = toFixed26(x);
        fy[i] = toFixed26(y);
    }
    if (maxX - minX > CoordinateLimit || maxY - minY > CoordinateLimit)
        return false;

    // Rows whose centres lie inside the outline's vertical extent.
    const qint64 lowY = *std::min_element(fy, fy + n);
    const qint64 highY = *std::max_element(fy, fy + n);
    const int rowTop = std::max(target.top(), int((lowY + 32) >> 6));
    const int rowBottom = std::min(target.bottom(), int((highY - 32) >> 6));
    *written = QRect();
    if (rowTop > rowBottom)
        return true;

    Edge edges[MaxPoints];
    int edgeCount = 0;
    for (int j = 0; j + 1 < n; ++j) {
        qint64 ax = fx[j], ay = fy[j], bx = fx[j + 1], by = fy[j + 1];
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        const int top = std::max(rowTop, int((ay + 32) >> 6));
        const int bottom = std::min(rowBottom, int((by - 32) >> 6));
        if (top > bottom)
            continue;
        const qint64 aFP = 32768 + ax * 1024;
        Edge& e = edges[edgeCount++];
        e.top = top;
        e.bottom = bottom;
        if (bx == ax) {
            e.x = aFP;
            e.step = 0;
            continue;
        }
        const double slope = double(bx - ax) / double(by - ay) * 65536.0;
        if (!(std::abs(slope) < SlopeLimit))
            return false;
        e.step = qint64(slope);
        // The engine starts at its first row with one fixed-point multiply;
        // starting at a later (clipped) row gives the same values, because
        // whole rows add whole steps.
        e.x = aFP + ((e.step * (qint64(top) * 65536 + 32768 - ay * 1024)) >> 16);
    }

    uchar* bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    const int left = target.left();
    const int right = target.left() + target.width(); // exclusive
    int doneLeft = right, doneRight = left, doneTop = rowBottom + 1, doneBottom = rowTop - 1;
    int crossings[MaxPoints];
    for (int y = rowTop; y <= rowBottom; ++y) {
        int k = 0;
        for (int i = 0; i < edgeCount; ++i) {
            const Edge& e = edges[i];
            if (y < e.top || y > e.bottom)
                continue;
            // Pixel of the crossing: the first pixel whose centre lies to its
            // right.
            const int px = int((e.x + qint64(y - e.top) * e.step) >> 16);
            int m = k++;
            for (; m > 0 && crossings[m - 1] > px; --m)
                crossings[m] = crossings[m - 1];
            crossings[m] = px;
        }
        QRgb* row = reinterpret_cast<QRgb*>(bits + qsizetype(y - target.top()) * stride);
        for (int i = 0; i + 1 < k; i += 2) {
            const int x1 = std::max(crossings[i], left);
            const int x2 = std::min(crossings[i + 1], right);
            if (x1 >= x2)
                continue;
            std::fill(row + (x1 - left), row + (x2 - left), color);
            doneLeft = std::min(doneLeft, x1);
            doneRight = std::max(doneRight, x2);
            doneTop = std::min(doneTop, y);
            doneBottom = std::max(doneBottom, y);
        }
    }
    if (doneLeft < doneRight)
        *written = QRect(doneLeft - left, doneTop - target.top(), doneRight - doneLeft, doneBottom - doneTop + 1);
    return true;
}

} // namespace PolygonScanFill
