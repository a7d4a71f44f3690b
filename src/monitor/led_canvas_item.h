#pragma once

#include "monitor/group_filter_flags.h"
#include "monitor/rect_fill_batch.h"
#include "patch/patch_runtime.h"

#include <QGraphicsItem>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QRgb>
#include <QTransform>

#include <vector>

class QPainter;
class QStyleOptionGraphicsItem;
class QWidget;

// The one item that paints every LED of the 2D monitor: a scene holds one
// item however large the patch, and each LED costs a bounds test and a fill.
// Filters are applied when they change, by rebuilding the draw order, never
// while painting.
class LedCanvasItem : public QGraphicsItem
{
public:
    LedCanvasItem();
    ~LedCanvasItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Takes a copy; every pixel dark, every filter open, no highlight.
    void setRuntime(const PatchRuntime& runtime);
    void clear();

    // One colour per runtime pixel; a list of any other size is ignored.
    // Only red, green and blue are used: every pixel paints opaque.
    void setColors(const QList<QRgb>& colors);
    void clearColors();

    // -1 (any negative value) shows every layer.
    void setVisibleZ(int z);
    // Indices outside the flag lists are ignored.
    void setGroupVisible(int group, bool visible);
    void setHolvportVisible(int group, int holvport, bool visible);
    // Every group and holvport flag; the layer filter stays.
    void setAllVisible(bool visible);
    // Dims every other pixel and outlines this holvport's pixels on top;
    // a negative index in either turns the highlight off.
    void setHighlight(int group, int holvport);

    bool isCellVisible(const RuntimePixel& pixel) const;
    void rebuildDrawOrder();
    // Number of pixels that pass the filters.
    int visibleCount() const { return int(order.size()); }
    // Topmost drawn pixel under a scene point, or -1.
    int cellAt(const QPointF& scenePos) const;

    const PatchRuntime& runtimeData() const { return runtime; }
    const QList<QRgb>& colorList() const { return colors; }
    // Indices of the pixels drawn, ascending: the paint and hit-test order.
    const QList<int>& drawOrder() const { return order; }
    int visibleZ() const { return visibleLayer; }
    int highlightGroup() const { return highlightGroupIndex; }
    int highlightHolvport() const { return highlightHolvportIndex; }
    bool highlightActive() const { return highlightGroupIndex >= 0 && highlightHolvportIndex >= 0; }
    const QList<bool>& groupFlags() const { return filter.groups(); }
    const QList<QList<bool>>& holvportFlags() const { return filter.holvports(); }

    // Rectangles are filled in batches composited at once (the default), or
    // one QPainter::fillRect each; the picture is the same.
    void setBatchedFills(bool batched) { batchedFills = batched; }

private:
    // What painting and hit-testing read of a drawn pixel, packed together
    // so that a pass over 100,000 pixels walks one dense array instead of
    // the runtime's large pixel records.
    struct DrawEntry
    {
        QRectF bounds;
        int index;
        int group;
        int holvport;
        bool isRect;
        // Bounds of some extent in both directions: only such a pixel meets
        // an exposed rectangle.
        bool drawable;
    };

    struct FillState;
    // `rgb` is the opaque fill colour; `color` the same colour for the
    // painter, or null for QColor::fromRgb(rgb), made only when needed.
    void fill(QPainter* painter, std::size_t k, QRgb rgb, const QColor* color, FillState* state) const;
    void fillKeptPolygon(RectFillBatch& batch, const RectFillBatch::DeviceBox& cell, QRgb rgb) const
    {
        batch.fillSpans(cell.top, polygonSpans.data() + cell.bottom, cell.left - 2, rgb);
    }
    // Makes `deviceCells` those of the transform `device`.
    void updateDeviceCells(const QTransform& device);
    // Whether every drawable entry meets `area`, which then needs no test
    // per pixel.
    bool areaMeetsEveryEntry(const QRectF& area) const;

    PatchRuntime runtime;
    QList<QRgb> colors;
    QList<int> order;
    QRectF bounds;
    int visibleLayer = -1;
    int highlightGroupIndex = -1;
    int highlightHolvportIndex = -1;
    GroupFilterFlags filter;
    std::vector<DrawEntry> entries;
    // Smallest rectangle around the drawable entries' bounds, as spans.
    double entriesLeft = 0.0;
    double entriesTop = 0.0;
    double entriesRight = 0.0;
    double entriesBottom = 0.0;
    bool anyDrawable = false;
    // One per entry, same order: the device pixels of a rectangle entry
    // under `cellsTransform`, so that a paint under the same view transform
    // as the one before (every live push, every frame of a recording) fills
    // them without mapping and rounding 100,000 rectangles again, reading 20
    // bytes a pixel. Rebuilt on a zoom or pan and with the draw order.
    struct DeviceCell
    {
        RectFillBatch::DeviceBox box; // of a polygon: see PolygonMark
        int index;
    };
    std::vector<DeviceCell> deviceCells;
    // The rows of the polygon cells under `cellsTransform`, where kept: a
    // repaint then fills them without scanning the outlines again.
    std::vector<PolygonScanFill::Span> polygonSpans;
    QTransform cellsTransform;
    bool cellsValid = false;
    bool batchedFills = true;
    QImage scratch;
};
