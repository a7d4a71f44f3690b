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
    // Written in place: appending checked the room for every sample.
    QList<QPointF> path(qsizetype(segments) * kSamples + 1);
    QPointF* out = path.data();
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
            *out++ = u * u * u * p1 + 3.0 * u * u * t * c1 + 3.0 * u * t * t * c2 + t * t * t * p2;
        }
    }
    *out = closed ? pointAt(closed, points, n, 0) : pointAt(closed, points, n, n - 1);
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
    // direction are then worked out once; the LEDs on it are then placed in
    // one tight run, with only their distance along the segment left.
    const QPointF* path = m_path.constData();
    const double* cum = m_cum.data();
    constexpr double kBeyond = std::numeric_limits<double>::infinity();
    int j = 1;
    int k = 0;
    while (k < count) {
        double d = (first + k) * m_spacing;
        // The smallest j in 1 .. n - 2 with d <= cum[j], else n - 1 (1 for a
        // one-point path); d only grows, so the search goes on from the last j.
        while (j <= n - 2 && !(d <= cum[j]))
            ++j;
        const int segEnd = (j <= n - 2) ? j : std::max(n - 1, 1);
        const double segLimit = (j <= n - 2) ? cum[j] : kBeyond; // the LED stays here while d <= segLimit
        const QPointF a = path[std::max(segEnd - 1, 0)];
        const QPointF b = path[std::min(segEnd, n - 1)];
        // The segment from path[segEnd - 1] to path[segEnd], measured once
        // already; a one-point path has a segment of length 0.
        const double len = n >= 2 ? m_len[size_t(segEnd)] : 0.0;
        if (len <= 1e-9) {
            do {
                positions[k] = a;
                anglesDeg[k] = 0.0;
                ++k;
            } while (k < count && (first + k) * m_spacing <= segLimit);
            continue;
        }
        const QPointF delta = b - a;
        const double from = cum[std::max(segEnd - 1, 0)];
        const double invLen = 1.0 / len;
        const double angle = std::atan2(b.y() - a.y(), b.x() - a.x()) * 57.29577951308232;
        for (;;) {
            // std::clamp(x, 0, 1), written so that it needs no branch.
            const double t = std::min(std::max((d - from) * invLen, 0.0), 1.0);
            positions[k] = a + delta * t;
            anglesDeg[k] = angle;
            if (++k == count)
                break;
            d = (first + k) * m_spacing;
            if (!(d <= segLimit))
                break;
        }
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
