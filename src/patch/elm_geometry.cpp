#include "patch/elm_geometry.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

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

void placeLedsAlongPath(const QList<QPointF>& path, int ledCount, bool closed, QList<QPointF>* positions,
                        QList<double>* anglesDeg, double* spacing)
{
    const int n = int(path.size());
    QList<double> cum(std::max(n, 1), 0.0);
    for (int j = 1; j < n; ++j)
        cum[j] = cum[j - 1] + QLineF(path[j - 1], path[j]).length();
    const double total = n > 0 ? cum[n - 1] : 0.0;

    double step = 0.0;
    if (ledCount >= 2)
        step = total / (closed ? ledCount : ledCount - 1);
    *spacing = step;
    if (ledCount <= 0)
        return;

    const qsizetype first = positions->size();
    const qsizetype firstAngle = anglesDeg->size();
    positions->resize(first + ledCount);
    anglesDeg->resize(firstAngle + ledCount);
    if (n == 0) {
        // Not reached from the reader, which only places strips with points;
        // the lists still get one entry per LED, at the origin.
        return;
    }
    QPointF* outPos = positions->data() + first;
    double* outAngle = anglesDeg->data() + firstAngle;

    // Neighbouring LEDs mostly share a segment, whose length and direction
    // are then worked out once.
    int j = 1;
    int cachedSeg = -1;
    double len = 0.0;
    double invLen = 0.0;
    double angle = 0.0;
    for (int i = 0; i < ledCount; ++i) {
        const double d = i * step;
        // The smallest j in 1 .. n - 2 with d <= cum[j], else n - 1 (1 for a
        // one-point path); d only grows, so the search goes on from the last j.
        while (j <= n - 2 && !(d <= cum[j]))
            ++j;
        const int segEnd = (j <= n - 2) ? j : std::max(n - 1, 1);
        const QPointF a = path[std::max(segEnd - 1, 0)];
        const QPointF b = path[std::min(segEnd, n - 1)];
        if (segEnd != cachedSeg) {
            cachedSeg = segEnd;
            len = QLineF(a, b).length();
            invLen = 1.0 / len;
            angle = std::atan2(b.y() - a.y(), b.x() - a.x()) * 57.29577951308232;
        }
        if (len <= 1e-9) {
            outPos[i] = a;
            outAngle[i] = 0.0;
            continue;
        }
        const double t = std::clamp((d - cum[std::max(segEnd - 1, 0)]) * invLen, 0.0, 1.0);
        outPos[i] = a + (b - a) * t;
        outAngle[i] = angle;
    }
}

double elmLedSize(int ledCount, double spacing)
{
    if (ledCount == 1)
        return 10.0;
    return spacing > 1e-6 ? spacing : 10.0;
}

} // namespace HPatch
