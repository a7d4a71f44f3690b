#include "monitor/polygon_scan_fill.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Device coordinates up to this size keep every fixed-point value of the
// engine's scan converter well inside 32 bits (16.16 positions and slopes,
// an edge's whole run added up), and an outline's extent far below the size
// from which the engine clips outlines in floating point before converting
// them.
constexpr double CoordinateLimit = 8192.0;

// A 16.16 slope of this size or more overflows the 32-bit fixed point that
// some Qt releases scan-convert with.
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

// Crossings of one scanline: the pixel of each, then the spans between
// them in pairs (odd-even rule). Nearly every row of an LED outline has two.
inline void fillRow(QRgb* row, int* crossings, int k, int left, int right, QRgb color, int* doneLeft, int* doneRight,
                    bool* any)
{
    if (k == 2) {
        const int x1 = std::max(std::min(crossings[0], crossings[1]), left);
        const int x2 = std::min(std::max(crossings[0], crossings[1]), right);
        for (int x = x1; x < x2; ++x)
            row[x] = color;
        if (x1 < x2) {
            *doneLeft = std::min(*doneLeft, x1);
            *doneRight = std::max(*doneRight, x2);
            *any = true;
        }
        return;
    }
    std::sort(crossings, crossings + k);
    for (int i = 0; i + 1 < k; i += 2) {
        const int x1 = std::max(crossings[i], left);
        const int x2 = std::min(crossings[i + 1], right);
        if (x1 >= x2)
            continue;
        std::fill(row + x1, row + x2, color);
        *doneLeft = std::min(*doneLeft, x1);
        *doneRight = std::max(*doneRight, x2);
        *any = true;
    }
}

// The part after the gating, for `corners` distinct corners (the closing
// one left out); LED outlines, with four, get a copy with fixed loop counts.
// Rows outside rowLow..rowHigh are not scanned. `sink` learns the rows
// that will be scanned (rows(top, bottom), which may refuse), then the
// crossings of each (row(y, crossings, k)). False where the engine's road
// could differ or the sink refused.
template <int Corners, class Sink>
bool scanCorners(int rowLow, int rowHigh, double m11, double m22, double dx, double dy, const QPointF* points,
                 int corners, Sink& sink)
{
    const int mapped = Corners ? Corners : corners;
    // Never taken (the gate lets three points or more through), but it
    // tells the compiler that the first corner is always mapped.
    if (mapped < 1)
        return false;
    const int n = mapped + 1;
    qint64 fx[PolygonScanFill::MaxPoints + 1];
    qint64 fy[PolygonScanFill::MaxPoints + 1];
    for (int i = 0; i < mapped; ++i) {
        // QTransform::map's arithmetic: a factor of 1 and an offset of 0
        // change no value.
        const double x = m11 * points[i].x() + dx;
        const double y = m22 * points[i].y() + dy;
        if (!(std::abs(x) <= CoordinateLimit && std::abs(y) <= CoordinateLimit))
            return false;
        fx[i] = toFixed26(x);
        fy[i] = toFixed26(y);
    }
    fx[mapped] = fx[0];
    fy[mapped] = fy[0];

    // Rows whose centres lie inside the outline's vertical extent.
    qint64 lowY = fy[0], highY = fy[0];
    for (int i = 1; i < mapped; ++i) {
        lowY = std::min(lowY, fy[i]);
        highY = std::max(highY, fy[i]);
    }
    const int rowTop = std::max(rowLow, int((lowY + 32) >> 6));
    const int rowBottom = std::min(rowHigh, int((highY - 32) >> 6));
    if (!sink.rows(rowTop, rowBottom))
        return false;
    if (rowTop > rowBottom)
        return true;

    // Every edge, also those that cross no row centre (which stay inactive),
    // so that the row loop below runs without unpredictable branches.
    qint64 edgeX[PolygonScanFill::MaxPoints]; // 16.16 crossing of the centre of row edgeTop, half a pixel added
    qint64 edgeStep[PolygonScanFill::MaxPoints]; // 16.16 change from one row to the next
    int edgeTop[PolygonScanFill::MaxPoints];
    int edgeBottom[PolygonScanFill::MaxPoints];
    const int edgeCount = n - 1;
    for (int j = 0; j < edgeCount; ++j) {
        const bool down = fy[j] <= fy[j + 1];
        const qint64 ax = down ? fx[j] : fx[j + 1], ay = down ? fy[j] : fy[j + 1];
        const qint64 bx = down ? fx[j + 1] : fx[j], by = down ? fy[j + 1] : fy[j];
        const int top = std::max(rowTop, int((ay + 32) >> 6));
        const int bottom = std::min(rowBottom, int((by - 32) >> 6));
        const bool live = top <= bottom;
        // An edge with rows is at least 1/64 pixel high; a vertical one gets
        // the slope 0, its crossing then stays at its start as in the engine.
        const double slope = double(bx - ax) / double(live ? by - ay : 1) * 65536.0;
        if (live && !(std::abs(slope) < SlopeLimit))
            return false;
        const qint64 step = live ? qint64(slope) : 0;
        // The engine starts at its first row with one fixed-point multiply;
        // starting at a later (clipped) row gives the same values, because
        // whole rows add whole steps.
        edgeX[j] = 32768 + ax * 1024 + ((step * (qint64(top) * 65536 + 32768 - ay * 1024)) >> 16);
        edgeStep[j] = step;
        edgeTop[j] = top;
        edgeBottom[j] = bottom;
    }

    int crossings[PolygonScanFill::MaxPoints];
    for (int y = rowTop; y <= rowBottom; ++y) {
        int k = 0;
        for (int i = 0; i < edgeCount; ++i) {
            // Pixel of the crossing: the first pixel whose centre lies to its
            // right.
            crossings[k] = int((edgeX[i] + qint64(y - edgeTop[i]) * edgeStep[i]) >> 16);
            k += int(y >= edgeTop[i]) & int(y <= edgeBottom[i]);
        }
        if (!sink.row(y, crossings, k))
            return false;
    }
    return true;
}

// Fills the rows inside a target straight away.
struct FillSink
{
    uchar* bits;
    qsizetype stride;
    int targetTop;
    int left;
    int right; // exclusive
    QRgb color;
    int doneLeft;
    int doneRight;
    int doneTop;
    int doneBottom;

    bool rows(int top, int bottom)
    {
        doneTop = bottom + 1;
        doneBottom = top - 1;
        return true;
    }
    bool row(int y, int* crossings, int k)
    {
        QRgb* line = reinterpret_cast<QRgb*>(bits + qsizetype(y - targetTop) * stride) - left;
        bool any = false;
        fillRow(line, crossings, k, left, right, color, &doneLeft, &doneRight, &any);
        if (any) {
            doneTop = std::min(doneTop, y);
            doneBottom = y;
        }
        return true;
    }
};

// Keeps one span per row; refuses outlines of more rows than `maxRows` and
// rows that the odd-even rule splits.
struct SpanSink
{
    std::vector<PolygonScanFill::Span>* out;
    int maxRows;
    int firstRow = 0;
    int rowCount = 0;

    bool rows(int top, int bottom)
    {
        firstRow = top;
        rowCount = top <= bottom ? bottom - top + 1 : 0;
        return rowCount <= maxRows;
    }
    bool row(int, int* crossings, int k)
    {
        if (k > 2)
            return false;
        // One crossing or none pairs up to nothing.
        if (k < 2)
            out->push_back(PolygonScanFill::Span{0, 0});
        else
            out->push_back(
                PolygonScanFill::Span{std::min(crossings[0], crossings[1]), std::max(crossings[0], crossings[1])});
        return true;
    }
};

// What every road checks first; the corners and transform factors to scan.
bool gate(const QTransform& device, const QPointF* points, int count, int* corners, double* m11, double* m22)
{
    const QTransform::TransformationType type = device.type();
    if (count < 3 || count > PolygonScanFill::MaxPoints || type > QTransform::TxScale)
        return false;
    if (engineTreatsAsRect(points, count))
        return false;

    // The outline is closed before mapping, with QPointF's fuzzy equality,
    // as the engine closes it; the closing corner maps as the first does.
    const QPointF& last = points[count - 1];
    const bool closed = (last.x() == points[0].x() && last.y() == points[0].y()) || last == points[0];
    *corners = closed ? count - 1 : count;
    *m11 = type == QTransform::TxScale ? device.m11() : 1.0;
    *m22 = type == QTransform::TxScale ? device.m22() : 1.0;
    return true;
}

template <class Sink>
bool scan(int rowLow, int rowHigh, const QTransform& device, const QPointF* points, int count, Sink& sink)
{
    int corners = 0;
    double m11 = 1.0, m22 = 1.0;
    if (!gate(device, points, count, &corners, &m11, &m22))
        return false;
    const double dx = device.dx(), dy = device.dy();
    if (corners == 4)
        return scanCorners<4>(rowLow, rowHigh, m11, m22, dx, dy, points, 4, sink);
    return scanCorners<0>(rowLow, rowHigh, m11, m22, dx, dy, points, corners, sink);
}

} // namespace

namespace PolygonScanFill {

bool fill(uchar* bits, qsizetype stride, const QRect& target, const QTransform& device, const QPointF* points,
          int count, QRgb color, QRect* written)
{
    const int left = target.left();
    const int right = target.left() + target.width();
    FillSink sink{bits, stride, target.top(), left, right, color, right, left, 0, 0};
    *written = QRect();
    if (!scan(target.top(), target.bottom(), device, points, count, sink))
        return false;
    if (sink.doneLeft < sink.doneRight)
        *written = QRect(sink.doneLeft - left, sink.doneTop - target.top(), sink.doneRight - sink.doneLeft,
                         sink.doneBottom - sink.doneTop + 1);
    return true;
}

bool spans(const QTransform& device, const QPointF* points, int count, int maxRows, std::vector<Span>* out,
           int* firstRow, int* rowCount)
{
    const std::size_t start = out->size();
    SpanSink sink{out, maxRows};
    if (!scan(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), device, points, count, sink)) {
        out->resize(start);
        return false;
    }
    *firstRow = sink.firstRow;
    *rowCount = sink.rowCount;
    return true;
}

} // namespace PolygonScanFill
