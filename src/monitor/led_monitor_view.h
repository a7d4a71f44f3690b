#pragma once

#include "patch/patch_model.h"
#include "patch/patch_runtime.h"

#include <QGraphicsView>
#include <QPoint>
#include <QString>

class LedCanvasItem;
class QGraphicsScene;

// The 2D monitor: one canvas item on a dark grey background, fitted to the
// window, zoomed by the wheel about the cursor, panned by dragging, telling
// which LED is under the cursor, and rendered to an image for snapshots.
class LedMonitorView : public QGraphicsView
{
    Q_OBJECT
public:
    static constexpr double MinScale = 0.02;
    static constexpr double MaxScale = 400.0;
    // Snapshots larger than this on their long side are scaled down to it.
    static constexpr int MaxSnapshotSide = 16384;

    explicit LedMonitorView(QWidget* parent = nullptr);
    ~LedMonitorView() override;

    // Keeps copies of both, shows the runtime's pixels and fits them into
    // the window (at once, or at the first resize that makes room).
    void setPatch(const Patch& patch, const PatchRuntime& runtime);
    void clear();
    void fitToView();
    // Renders the pixels at the current colours and filters into an image
    // file; false when there is nothing to draw or the image was not written.
    bool saveSnapshot(const QString& path);
    // Rich-text tooltip of a pixel; empty for an index outside the runtime.
    QString describeCell(int pixel) const;

    LedCanvasItem* canvas() const { return canvasItem; }
    int hoveredCell() const { return hoveredIndex; }
    bool isFitPending() const { return fitPending; }
    bool isDragging() const { return dragging; }

    // Size of the snapshot image for pixel bounds of this extent; empty when
    // the extent has no positive length.
    static QSize snapshotSize(const QRectF& sceneRect);

Q_SIGNALS:
    // The pixel under the cursor changed; -1 when it left every pixel.
    void cellHovered(int cellIndex);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    QGraphicsScene* sceneObject;
    LedCanvasItem* canvasItem;
    Patch patch;
    PatchRuntime runtime;
    bool dragging = false;
    QPoint lastPos;
    int hoveredIndex = -1;
    bool fitPending = false;
};
