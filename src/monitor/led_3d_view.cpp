/*
 * Turns a patch runtime into the renderer's points and columns and steers its camera by mouse,
 * wheel, presets and a timer. setRuntime() fills pointPixels and columnPixels, which lead from a
 * renderer index back to the runtime pixel; colours, levels and filters all arrive per pixel or
 * group and pass through them. Camera changes are written straight into the renderer's fields, so
 * each must be followed by repaintScene().
 */
#include "monitor/led_3d_view.h"

#include "monitor/led_3d_renderer.h"

#include <QGraphicsScene>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor Background(50, 50, 50);

// Radians: a drag of 100 pixels turns the camera by 1 radian.
constexpr double OrbitPerPixel = 0.01;
// One full pitch swing takes about 314 ticks (2 pi / 0.02).
constexpr double AutoPhaseStep = 0.02;
constexpr double AutoSwing = M_PI / 4;

struct PresetAngles
{
    double pitch;
    double yaw;
};

// The position in this table is the number setCameraPreset() takes; the angles are radians.
constexpr PresetAngles Presets[] = {
    {0.0, 0.0},        // Front
    {0.0, M_PI},       // Back
    {0.0, M_PI / 2},   // Left
    {0.0, -M_PI / 2},  // Right
    {-M_PI / 2, 0.0},  // Top
    {M_PI / 2, 0.0},   // Bottom
};

} // namespace

Led3DView::Led3DView(QWidget* parent)
    : QGraphicsView(parent),
      sceneObject(new QGraphicsScene(this)),
      rendererItem(new Led3DRenderer),
      autoTimer(new QTimer(this))
{
    setScene(sceneObject);
    // The scene owns the item from here, and the view owns the scene and the timer, so the
    // destructor has nothing to delete.
    sceneObject->addItem(rendererItem);
    setInteractive(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setRenderHint(QPainter::Antialiasing, true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundBrush(QBrush(Background));
    autoTimer->setInterval(AutoMovementIntervalMs);
    connect(autoTimer, &QTimer::timeout, this, &Led3DView::onAutoMovementTick);
}

Led3DView::~Led3DView() = default;

void Led3DView::setRuntime(const Patch&, const PatchRuntime& newRuntime)
{
    runtime = newRuntime;
    pointPixels.clear();
    columnPixels.clear();

    QList<Vec3f> points;
    QList<Vec3f> bases;
    const qsizetype n = runtime.pixels.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Positions shrink to a quarter: a centre x of 40 becomes 10, and posZ 2 with size 8
        // becomes a depth of 4.
        const RuntimePixel& p = runtime.pixels[i];
        // One Z layer is one pixel size deep.
        const Vec3f v{float(float(p.center.x()) * 0.25), float(float(p.center.y()) * 0.25),
                      float(float(double(p.posZ) * p.size) * 0.25)};
        if (p.kinetic) {
            // Without a position channel a kinetic element has no 3D shape.
            if (!p.hasPositionChannel)
                continue;
            bases.append(v);
            // Appended in step with the base, so that column n takes its level from pixel
            // columnPixels[n]. A pixel skipped above is in neither list.
            columnPixels.append(int(i));
        } else {
            points.append(v);
            pointPixels.append(int(i));
        }
    }

    // The world origin is the centroid of the geometry.
    float sumX = 0.0f, sumY = 0.0f, sumZ = 0.0f;
    for (const QList<Vec3f>* list : {&points, &bases})
        for (const Vec3f& v : *list) {
            sumX += v.x;
            sumY += v.y;
            sumZ += v.z;
        }
    // At least 1, so that a patch without geometry does not divide by zero.
    const float count = float(std::max<qsizetype>(points.size() + bases.size(), 1));
    const float meanX = sumX / count, meanY = sumY / count, meanZ = sumZ / count;
    for (QList<Vec3f>* list : {&points, &bases})
        for (Vec3f& v : *list) {
            v.x -= meanX;
            v.y -= meanY;
            v.z -= meanZ;
        }
    rendererItem->setPoints(points, bases);

    // Every filter is open again after a new patch.
    filter.reset(runtime);

    // Has to follow setPoints(), which drops the draw order, and filter.reset(), whose flags it
    // reads.
    rebuildVisible();
    rendererItem->resetCamera();
    // Stays set if the viewport is still too small to fit; resizeEvent() then tries again.
    fitPending = true;
    fitToViewport();
}

void Led3DView::clear()
{
    runtime = PatchRuntime();
    pointPixels.clear();
    columnPixels.clear();
    filter.clear();
    fitPending = false;
    rendererItem->clear();
    rendererItem->resetCamera();
}

void Led3DView::setColors(const QList<QRgb>& pixelColors)
{
    if (pointPixels.isEmpty())
        return;
    QList<QRgb> colors(pointPixels.size());
    const qsizetype available = pixelColors.size();
    // A pixel beyond the end of the given list turns opaque black, so a short list still gives one
    // colour per point, as the renderer demands.
    for (qsizetype i = 0; i < pointPixels.size(); ++i) {
        const int index = pointPixels[i];
        colors[i] = index < available ? pixelColors[index] : 0xFF000000u;
    }
    if (colors != rendererItem->colorList()) // an unchanged picture needs no repaint
        rendererItem->setColors(colors);
}

void Led3DView::setLevels(const QList<float>& pixelLevels)
{
    if (columnPixels.isEmpty())
        return;
    QList<float> levels(columnPixels.size());
    const qsizetype available = pixelLevels.size();
    for (qsizetype i = 0; i < columnPixels.size(); ++i) {
        const int index = columnPixels[i];
        // A missing level lays the column flat.
        levels[i] = index < available ? pixelLevels[index] : 0.0f;
    }
    rendererItem->setLevels(levels);
}

void Led3DView::setGroupVisible(int group, bool visible)
{
    if (filter.setGroup(group, visible))
        rebuildVisible();
}

void Led3DView::setHolvportVisible(int group, int holvport, bool visible)
{
    if (filter.setHolvport(group, holvport, visible))
        rebuildVisible();
}

void Led3DView::setAllVisible(bool visible)
{
    filter.setAll(visible);
    rebuildVisible();
}

// Only points are filtered; columns stay visible whatever the flags say.
void Led3DView::rebuildVisible()
{
    // Holds positions in pointPixels, which are the renderer's point indices, not runtime pixel
    // indices.
    QList<int> visible;
    visible.reserve(pointPixels.size());
    for (qsizetype i = 0; i < pointPixels.size(); ++i) {
        const RuntimePixel& p = runtime.pixels[pointPixels[i]];
        if (filter.shows(p.group, p.holvport))
            visible.append(int(i));
    }
    // Tested before isEmpty(), so a patch without points takes this branch too.
    if (visible.size() == pointPixels.size())
        rendererItem->setDrawOrder({});
    else if (visible.isEmpty())
        rendererItem->hideAllPoints();
    else
        rendererItem->setDrawOrder(visible);
}

void Led3DView::setCameraPreset(int preset)
{
    stopAutoMovement();
    // An unknown preset keeps the angles, yet still stops the movement and fits the picture again.
    if (preset >= 0 && preset < int(std::size(Presets))) {
        rendererItem->pitch = Presets[preset].pitch;
        rendererItem->yaw = Presets[preset].yaw;
    }
    rendererItem->fitToRect();
    repaintScene();
}

void Led3DView::resetCamera()
{
    stopAutoMovement();
    rendererItem->resetCamera();
    // Replaces the default distance and pan just set, so that only the default angles remain,
    // unless there is nothing to fit.
    rendererItem->fitToRect();
    repaintScene();
}

void Led3DView::followViewport()
{
    const int w = viewport()->width();
    const int h = viewport()->height();
    // The halves are integers, which keeps the origin on a whole pixel: a width of 451 starts at
    // -225. The scene has the viewport's size, so one scene unit is one pixel.
    const QRectF r(-(w / 2), -(h / 2), w, h);
    rendererItem->setRect(r);
    sceneObject->setSceneRect(r);
}

void Led3DView::fitToViewport()
{
    // Returns with fitPending untouched, so a fit still owed is made on a later resize.
    if (viewport()->width() <= 2 || viewport()->height() <= 2)
        return;
    followViewport();
    rendererItem->fitToRect();
    fitPending = false;
    repaintScene();
}

void Led3DView::setShowAxes(bool show)
{
    rendererItem->showAxes = show;
    repaintScene();
}

void Led3DView::setFastDraw(bool fast)
{
    rendererItem->fastDraw = fast;
    repaintScene();
}

void Led3DView::startAutoMovement()
{
    phase = 0.0;
    // The ticks swing about these angles instead of adding to the current ones, so no drift builds
    // up.
    basePitch = rendererItem->pitch;
    baseYaw = rendererItem->yaw;
    autoTimer->start();
}

void Led3DView::stopAutoMovement()
{
    // The signal is sent only when a running movement ends, so callers may stop it without asking
    // first.
    if (!autoTimer->isActive())
        return;
    autoTimer->stop();
    Q_EMIT autoMovementStopped();
}

bool Led3DView::isAutoMoving() const { return autoTimer->isActive(); }

void Led3DView::onAutoMovementTick()
{
    phase += AutoPhaseStep;
    rendererItem->pitch = basePitch + std::sin(phase) * AutoSwing;
    // Yaw runs at 0.7 of the pitch's rate and from another phase, so the two do not swing in step.
    // Both stay within 45 degrees of their base.
    rendererItem->yaw = baseYaw + std::sin(0.7 * phase + 1.5) * AutoSwing;
    repaintScene();
}

bool Led3DView::saveSnapshot(const QString& path)
{
    if (rendererItem->pointList().isEmpty() && rendererItem->columnList().isEmpty())
        return false;
    // Twice the viewport on each axis, and the scene is painted anew at that size, not enlarged:
    // 800 x 600 gives 1600 x 1200 with finer edges.
    QImage image(2 * viewport()->width(), 2 * viewport()->height(), QImage::Format_RGB32);
    if (image.isNull())
        return false;
    // A new QImage has undefined pixels, and render() on the scene does not paint the view's
    // background brush.
    image.fill(Background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    sceneObject->render(&painter, QRectF(image.rect()), sceneObject->sceneRect(), Qt::KeepAspectRatio);
    painter.end();
    return image.save(path);
}

void Led3DView::repaintScene() { sceneObject->update(); }

void Led3DView::mousePressEvent(QMouseEvent* event)
{
    // Otherwise the next tick would overwrite the angles that the drag sets.
    stopAutoMovement();
    lastPos = event->position().toPoint();
    pressedButton = int(event->button());
    viewport()->setCursor(event->button() == Qt::MiddleButton ? Qt::ClosedHandCursor : Qt::CrossCursor);
    QGraphicsView::mousePressEvent(event);
}

void Led3DView::mouseReleaseEvent(QMouseEvent* event)
{
    pressedButton = 0;
    viewport()->unsetCursor();
    QGraphicsView::mouseReleaseEvent(event);
}

void Led3DView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QPoint d = pos - lastPos;
    lastPos = pos;
    // The button must be held and also be the last one pressed. Pressing the middle button during
    // a left drag switches to panning, and releasing either one ends the drag until the next
    // press.
    if ((event->buttons() & Qt::LeftButton) && pressedButton == int(Qt::LeftButton)) {
        rendererItem->pitch += d.y() * OrbitPerPixel;
        rendererItem->yaw += d.x() * OrbitPerPixel;
    } else if ((event->buttons() & Qt::MiddleButton) && pressedButton == int(Qt::MiddleButton)) {
        rendererItem->panX += d.x();
        rendererItem->panY += d.y();
    } else {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    repaintScene();
    QGraphicsView::mouseMoveEvent(event);
}

void Led3DView::wheelEvent(QWheelEvent* event)
{
    const double w = viewport()->width();
    const double h = viewport()->height();
    const double f = 300.0 / rendererItem->distance;
    // The cursor measured from the viewport's centre, where the scene's origin lies, so it
    // compares directly with the pan.
    const QPointF c = event->position() - QPointF(w * 0.5, h * 0.5);
    // 20 world units per 15-degree notch; away from the user zooms in.
    const double step = event->angleDelta().y() * 0.125 / 15.0 * 20.0;
    double d = rendererItem->distance - step;
    if (d > Led3DRenderer::MaxDistance)
        d = Led3DRenderer::MaxDistance;
    else if (d <= Led3DRenderer::MinDistance)
        d = Led3DRenderer::MinDistance;
    // Taken from the limited distance: at a limit f2 equals f and the pan does not move. One notch
    // from 300 gives 280 and f2 = 1.071; with the cursor at x = 100 and no pan, panX becomes about
    // -7.1.
    const double f2 = 300.0 / d;
    // The scene point under the cursor stays under it.
    rendererItem->panX = c.x() - (c.x() - rendererItem->panX) * f2 / f;
    rendererItem->panY = c.y() - (c.y() - rendererItem->panY) * f2 / f;
    // Auto movement goes on during zooming, as its ticks write only the angles.
    rendererItem->distance = d;
    repaintScene();
    event->accept();
}

void Led3DView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // Distance and pan stay: the picture keeps its scale and its centre.
    followViewport();
    if (fitPending)
        fitToViewport();
}
