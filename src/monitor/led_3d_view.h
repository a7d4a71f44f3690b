#pragma once

#include "patch/patch_model.h"
#include "monitor/group_filter_flags.h"
#include "patch/patch_runtime.h"

#include <QGraphicsView>
#include <QList>
#include <QPoint>
#include <QRgb>

class Led3DRenderer;
class QGraphicsScene;
class QTimer;

// The 3D monitor: turns a runtime into renderer geometry (a point per LED, a
// column per kinetic element with a position channel, centred on their
// mean), maps colours and levels onto it, filters by group and holvport, and
// turns drags, the wheel, a timer and camera commands into camera changes.
class Led3DView : public QGraphicsView
{
    Q_OBJECT
public:
    enum CameraPreset { Front = 0, Back = 1, Left = 2, Right = 3, Top = 4, Bottom = 5 };

    static constexpr int AutoMovementIntervalMs = 30;

    explicit Led3DView(QWidget* parent = nullptr);
    ~Led3DView() override;

    // Only the runtime is read: geometry, open filters, reset and fitted camera.
    void setRuntime(const Patch& patch, const PatchRuntime& runtime);
    void clear();
    // One colour or level per runtime pixel; pixels beyond the list go dark
    // or flat.
    void setColors(const QList<QRgb>& pixelColors);
    void setLevels(const QList<float>& pixelLevels);
    // Indices outside the flag lists are ignored. Kinetic columns are never
    // filtered.
    void setGroupVisible(int group, bool visible);
    void setHolvportVisible(int group, int holvport, bool visible);
    void setAllVisible(bool visible);

    // A number outside the presets keeps the angles but still stops the
    // auto movement and fits.
    void setCameraPreset(int preset);
    void resetCamera();
    void fitToViewport();
    void setShowAxes(bool show);
    void setFastDraw(bool fast);
    void startAutoMovement();
    void stopAutoMovement();
    bool isAutoMoving() const;
    // Renders the view at twice the viewport's size; false with nothing to
    // draw or when the image was not written.
    bool saveSnapshot(const QString& path);

    Led3DRenderer* renderer() const { return rendererItem; }
    const QList<int>& pointPixelIndices() const { return pointPixels; }
    const QList<int>& columnPixelIndices() const { return columnPixels; }
    const QList<bool>& groupFlags() const { return filter.groups(); }
    const QList<QList<bool>>& holvportFlags() const { return filter.holvports(); }
    bool isFitPending() const { return fitPending; }

Q_SIGNALS:
    // The auto movement stopped: by a call, a preset, a reset or a press.
    void autoMovementStopped();

public Q_SLOTS:
    void onAutoMovementTick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildVisible();
    // Renderer and scene rectangle follow the viewport, origin in its centre.
    void followViewport();
    void repaintScene();

    QGraphicsScene* sceneObject;
    Led3DRenderer* rendererItem;
    QTimer* autoTimer;
    PatchRuntime runtime;
    QList<int> pointPixels;
    QList<int> columnPixels;
    GroupFilterFlags filter;
    QPoint lastPos;
    int pressedButton = 0;
    double basePitch = 0.0;
    double baseYaw = 0.0;
    double phase = 0.0;
    bool fitPending = false;
};
