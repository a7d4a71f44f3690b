#pragma once

#include "monitor/disc_fill_batch.h"

#include <QGraphicsItem>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QRgb>

class QColor;
class QPainter;
class QStyleOptionGraphicsItem;
class QWidget;

// A position or a direction in world units.
struct Vec3f
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A kinetic element: a white line that rises from its base along +z by its
// level, in world units.
struct KineticColumn
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float height = 0.0f;
};

// Paints the whole 3D monitor as one item: background, one dot per LED, one
// line per kinetic element and the axis gizmo, under an orthographic camera.
// It knows nothing of patches: the view turns a runtime into points and
// columns and drives the camera fields below directly.
class Led3DRenderer : public QGraphicsItem
{
public:
    static constexpr double DefaultPitch = 0.3;
    static constexpr double DefaultYaw = 0.7;
    static constexpr double DefaultDistance = 300.0;
    static constexpr double MinDistance = 5.0;
    static constexpr double MaxDistance = 15000.0;

    Led3DRenderer();
    ~Led3DRenderer() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Every point white, every column of height 0; the draw order shows all.
    void setPoints(const QList<Vec3f>& points, const QList<Vec3f>& columnBases);
    // Ignored unless there is exactly one colour per point.
    void setColors(const QList<QRgb>& colors);
    // Ignored unless there is exactly one level per column.
    void setLevels(const QList<float>& levels);
    // Indices of the points to draw, in order; empty draws every point.
    // Entries outside the point list are skipped when painting.
    void setDrawOrder(const QList<int>& order);
    // Draws no point at all until the next draw order or geometry; an empty
    // draw order cannot say this, as it stands for every point.
    void hideAllPoints();
    void clear();
    void resetCamera();
    // Fits the rotated geometry into `rect` at the current angles.
    void fitToRect();
    // Announces the geometry change to the scene before it takes the rectangle.
    void setRect(const QRectF& newRect);

    const QList<Vec3f>& pointList() const { return points; }
    const QList<QRgb>& colorList() const { return colors; }
    const QList<int>& drawOrderList() const { return drawOrder; }
    const QList<KineticColumn>& columnList() const { return columns; }
    bool allPointsHidden() const { return pointsHidden; }

    // Pixels per world unit, and the dot radius in pixels, at this distance.
    double projectionFactor() const { return scale * 300.0 / distance; }
    double dotRadiusPixels() const { return dotRadius * 300.0 / distance; }

    // Rotation by pitch about X, then by yaw about Y, in double precision.
    static Vec3f rotateView(float x, float y, float z, double pitch, double yaw);
    // The rotated depth decides only whether a point is drawn at all.
    bool inFrontOfCamera(const Vec3f& rotated) const { return double(rotated.z) + distance > 1.0; }

    // Camera and look; the view reads and writes these directly, and changes
    // `rect` only through setRect.
    double pitch = DefaultPitch;
    double yaw = DefaultYaw;
    double distance = DefaultDistance;
    double scale = 6.0;
    double panX = 0.0;
    double panY = 0.0;
    double dotRadius = 10.0;
    bool showAxes = true;
    bool fastDraw = false;
    QRectF rect{-225.0, -150.0, 450.0, 300.0};

private:
    void paintDots(QPainter* painter, double k, double r);
    void paintColumns(QPainter* painter, double k) const;
    void drawAxisArrow(QPainter* painter, const Vec3f& direction, const QColor& color) const;

    QList<Vec3f> points;
    QList<QRgb> colors;
    QList<int> drawOrder;
    QList<KineticColumn> columns;
    bool pointsHidden = false;
    // Storage of the fast-draw squares' batch, kept between paints.
    QImage scratch;
    // The round dots' masks, kept while the dot radius stays the same.
    DiscFillBatch discs;
};
