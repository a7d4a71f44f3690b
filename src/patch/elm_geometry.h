#pragma once

#include <QList>
#include <QPointF>

#include <vector>

// Where the LEDs of an ELM strip lie: the drawn points joined by lines or a
// smooth curve, open or closed, with the LEDs spread evenly along the path.
namespace HPatch {

// points[index] with wrap-around when closed, clamped to the ends when open;
// count is the number of points (at least 1).
QPointF pointAt(bool closed, const QList<QPointF>& points, int count, int index);

// The polyline that the strip's LEDs follow. A curve of three or more points
// becomes a chain of cubic Bezier segments, 32 samples each; a closed path
// ends with its first point again.
QList<QPointF> smoothCurve(const QList<QPointF>& points, bool isCurve, bool closed);

// Appends ledCount positions and angles (degrees from +x towards +y) and
// writes the distance between neighbouring LEDs. An open strip has LEDs at
// both ends; a closed one stops one spacing before the seam.
void placeLedsAlongPath(const QList<QPointF>& path, int ledCount, bool closed, QList<QPointF>* positions,
                        QList<double>* anglesDeg, double* spacing);

// The same placement for a part of the strip at a time: the LEDs first ..
// first + count - 1, written to the arrays given, exactly as
// placeLedsAlongPath would place them. The path must outlive the placer.
class LedPlacer
{
public:
    LedPlacer(const QList<QPointF>& path, int ledCount, bool closed);
    double spacing() const { return m_spacing; }
    void place(int first, int count, QPointF* positions, double* anglesDeg) const;

private:
    const QList<QPointF>& m_path;
    std::vector<double> m_cum; // length along the path up to each point
    std::vector<double> m_len; // length of the segment ending at each point
    double m_spacing = 0.0;
};

// Edge of one LED's square: the spacing, so that neighbours touch, or 10
// for a single LED or a degenerate spacing.
double elmLedSize(int ledCount, double spacing);

} // namespace HPatch
