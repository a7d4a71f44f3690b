#include "patch/elm_geometry.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace HPatch {

QPointF pointAt(bool closed, const QList<QPointF>& points, int count, int index)
{
    if (count <= 0)
        return QPointF();
    if (closed)
        return points[((index % count) + count) % count];
    return points[std::min(std::max(index, 0), count - 1)];
}

QList<QPointF> smoothCurve(const QList<QPointF>& points, bool isCurve, bool closed)
{
    const int n = int(points.size());
    if (!isCurve || n < 3) {
        QList<QPointF> path = points;
        if (closed && n >= 3)
            path.append(points.first());
        return path;
    }

    constexpr int kSamples = 32;
    const int segments = closed ? n : n - 1;
    QList<QPointF> path;
    path.reserve(qsizetype(segments) * kSamples + 1);
    for (int i = 0; i < segments; ++i) {
        const QPointF p0 = pointAt(closed, points, n, i - 1);
        const QPointF p1 = pointAt(closed, points, n, i);
        const QPointF p2 = pointAt(closed, points, n, i + 1);
        const QPointF p3 = pointAt(closed, points, n, i + 2);
        const QPointF c1 = p1 + 0.2 * (p2 - p0);
        const QPointF c2 = p2 - 0.2 * (p3 - p1);
        for (int k = 0; k < kSamples; ++k) {
            const double t = k * 0.03125;
            const double u = 1.0 - t;
            path.append(u * u * u * p1 + 3.0 * u * u * t * c1 + 3.0 * u * t * t * c2 + t * t * t * p2);
        }
    }
    path.append(closed ? pointAt(closed, points, n, 0) : pointAt(closed, points, n, n - 1));
    return path;
}

LedPlacer::LedPlacer(const QList<QPointF>& path, int ledCount, bool closed)
    : m_path(path),
      m_cum(size_t(std::max<qsizetype>(path.size(), 1)), 0.0),
      m_len(size_t(std::max<qsizetype>(path.size(), 1)), 0.0)
{
    const int n = int(path.size());
    for (int j = 1; j < n; ++j) {
        m_len[size_t(j)] = QLineF(path[j - 1], path[j]).length();
        m_cum[size_t(j)] = m_cum[size_t(j - 1)] + m_len[size_t(j)];
    }
    const double total = n > 0 ? m_cum[size_t(n - 1)] : 0.0;
    if (ledCount >= 2)
        m_spacing = total / (closed ? ledCount : ledCount - 1);
}

void LedPlacer::place(int first, int count, QPointF* positions, double* anglesDeg) const
{
    const int n = int(m_path.size());
    if (n == 0) {
        // Not reached from the reader, which only places strips with points.
        std::fill(positions, positions + count, QPointF());
        std::fill(anglesDeg, anglesDeg + count, 0.0);
        return;
    }

    // Neighbouring LEDs mostly share a segment, whose ends, length and
    // direction are then worked out once; per LED only its distance along
    // the segment is left.
    const QPointF* path = m_path.constData();
    const double* cum = m_cum.data();
    constexpr double kBeyond = std::numeric_limits<double>::infinity();
    int j = 1;
    int segEnd = -1;
    int cachedSeg = -1;
    double segLimit = -kBeyond; // the LED stays on segment j while d <= segLimit
    QPointF a, delta;
    double from = 0.0, len = 0.0, invLen = 0.0, angle = 0.0;
    for (int k = 0; k < count; ++k) {
        const double d = (first + k) * m_spacing;
        // The smallest j in 1 .. n - 2 with d <= cum[j], else n - 1 (1 for a
        // one-point path); d only grows, so the search goes on from the last j.
        if (!(d <= segLimit)) {
            while (j <= n - 2 && !(d <= cum[j]))
                ++j;
            segEnd = (j <= n - 2) ? j : std::max(n - 1, 1);
            segLimit = (j <= n - 2) ? cum[j] : kBeyond;
        }
        if (segEnd != cachedSeg) {
            cachedSeg = segEnd;
            a = path[std::max(segEnd - 1, 0)];
            const QPointF b = path[std::min(segEnd, n - 1)];
            delta = b - a;
            from = cum[std::max(segEnd - 1, 0)];
            // The segment from path[segEnd - 1] to path[segEnd], measured
            // once already; a one-point path has a segment of length 0.
            len = n >= 2 ? m_len[size_t(segEnd)] : 0.0;
            invLen = 1.0 / len;
            angle = std::atan2(b.y() - a.y(), b.x() - a.x()) * 57.29577951308232;
        }
        if (len <= 1e-9) {
            positions[k] = a;
            anglesDeg[k] = 0.0;
            continue;
        }
        const double t = std::clamp((d - from) * invLen, 0.0, 1.0);
        positions[k] = a + delta * t;
        anglesDeg[k] = angle;
    }
}

void placeLedsAlongPath(const QList<QPointF>& path, int ledCount, bool closed, QList<QPointF>* positions,
                        QList<double>* anglesDeg, double* spacing)
{
    const LedPlacer placer(path, ledCount, closed);
    *spacing = placer.spacing();
    if (ledCount <= 0)
        return;
    const qsizetype first = positions->size();
    const qsizetype firstAngle = anglesDeg->size();
    positions->resize(first + ledCount);
    anglesDeg->resize(firstAngle + ledCount);
    placer.place(0, ledCount, positions->data() + first, anglesDeg->data() + firstAngle);
}

double elmLedSize(int ledCount, double spacing)
{
    if (ledCount == 1)
        return 10.0;
    return spacing > 1e-6 ? spacing : 10.0;
}

} // namespace HPatch
