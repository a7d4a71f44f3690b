#include "monitor/led_canvas_item.h"

#include "monitor/rect_fill_batch.h"
#include "style/qor_style.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr QRgb Dark = 0xFF000000u;

// The device cell of a drawable polygon: left beyond right, which no
// rectangle's box has, so that the pass over the cells tells the two apart
// without reading the larger draw entries.
constexpr RectFillBatch::DeviceBox PolygonMark{1, 0, 0, 0};

// A polygon whose spans are kept has the same mark with left 2 + its row
// count, top its first row and bottom the offset of its spans.
inline RectFillBatch::DeviceBox keptPolygonCell(int firstRow, int rowCount, int offset)
{
    return RectFillBatch::DeviceBox{2 + rowCount, firstRow, 0, offset};
}

inline bool isKeptPolygon(const RectFillBatch::DeviceBox& box) { return box.left > 1 && box.right == 0; }

// Spans are kept for polygons of up to this many device rows (an LED of a
// patch shown whole covers a few), and for at most this many spans in all
// (32 MB); any other polygon is scanned on every paint.
constexpr int MaxKeptRows = 64;
constexpr std::size_t MaxKeptSpans = std::size_t(1) << 22;

// Largest index + 1 of the groups, and of each group's holvports, that own a
// pixel: the sizes of the filter flag lists.
// QRectF::intersects and QRectF::contains, same arithmetic, inlined: the
// paint and the hit test run them once per pixel.
struct Span
{
    double low;
    double high;
};

inline Span span(double start, double length)
{
    return length < 0 ? Span{start + length, start} : Span{start, start + length};
}

inline bool rectsIntersect(const QRectF& a, const QRectF& b)
{
    const Span ax = span(a.x(), a.width());
    if (ax.low == ax.high)
        return false;
    const Span bx = span(b.x(), b.width());
    if (bx.low == bx.high)
        return false;
    if (ax.low >= bx.high || bx.low >= ax.high)
        return false;
    const Span ay = span(a.y(), a.height());
    if (ay.low == ay.high)
        return false;
    const Span by = span(b.y(), b.height());
    if (by.low == by.high)
        return false;
    return !(ay.low >= by.high || by.low >= ay.high);
}

inline bool rectContains(const QRectF& r, const QPointF& p)
{
    const Span x = span(r.x(), r.width());
    if (x.low == x.high || p.x() < x.low || p.x() > x.high)
        return false;
    const Span y = span(r.y(), r.height());
    return !(y.low == y.high || p.y() < y.low || p.y() > y.high);
}

// Device pixels that lie inside `exposed` (device coordinates) by more than
// one and a half pixels: a rounded device box that reaches into them comes
// from bounds that overlap `exposed` by more than a pixel, so that its scene
// bounds meet the exposed scene rectangle. Empty (meeting no box) where
// `exposed` is too small to hold any.
RectFillBatch::DeviceBox innerDeviceBox(const QRectF& exposed)
{
    const int left = int(std::ceil(exposed.left())) + 1;
    const int top = int(std::ceil(exposed.top())) + 1;
    const int right = int(std::floor(exposed.right())) - 1;
    const int bottom = int(std::floor(exposed.bottom())) - 1;
    if (left >= right || top >= bottom)
        return RectFillBatch::DeviceBox{0, 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
    return RectFillBatch::DeviceBox{left, top, right, bottom};
}

} // namespace

LedCanvasItem::LedCanvasItem()
{
    // The painter then learns the exposed rectangle and skips the rest.
    setFlag(ItemUsesExtendedStyleOption, true);
    setAcceptHoverEvents(false);
}

LedCanvasItem::~LedCanvasItem() = default;

QRectF LedCanvasItem::boundingRect() const { return bounds; }

void LedCanvasItem::setRuntime(const PatchRuntime& newRuntime)
{
    prepareGeometryChange();
    setToolTip(QString());
    runtime = newRuntime;
    bounds = runtime.sceneRect;
    colors = QList<QRgb>(runtime.pixels.size(), Dark);
    filter.reset(runtime);
    visibleLayer = -1;
    highlightGroupIndex = -1;
    highlightHolvportIndex = -1;
    rebuildDrawOrder();
    update();
}

void LedCanvasItem::clear()
{
    prepareGeometryChange();
    setToolTip(QString());
    runtime = PatchRuntime();
    colors.clear();
    order.clear();
    entries.clear();
    entries.shrink_to_fit();
    deviceCells.clear();
    deviceCells.shrink_to_fit();
    polygonSpans.clear();
    polygonSpans.shrink_to_fit();
    cellsValid = false;
    anyDrawable = false;
    filter.clear();
    bounds = QRectF(0, 0, 0, 0);
    highlightGroupIndex = -1;
    highlightHolvportIndex = -1;
    update();
}

void LedCanvasItem::setColors(const QList<QRgb>& newColors)
{
    if (newColors.size() != colors.size())
        return;
    // A live show resends unchanged frames many times a second: the same
    // picture needs no repaint.
    const bool same = newColors == colors;
    colors = newColors;
    if (!same)
        update();
}

void LedCanvasItem::clearColors()
{
    colors.fill(Dark);
    update();
}

void LedCanvasItem::setVisibleZ(int z)
{
    if (z == visibleLayer)
        return;
    visibleLayer = z;
    rebuildDrawOrder();
    update();
}

void LedCanvasItem::setGroupVisible(int group, bool visible)
{
    if (!filter.setGroup(group, visible))
        return;
    rebuildDrawOrder();
    update();
}

void LedCanvasItem::setHolvportVisible(int group, int holvport, bool visible)
{
    if (!filter.setHolvport(group, holvport, visible))
        return;
    rebuildDrawOrder();
    update();
}

void LedCanvasItem::setAllVisible(bool visible)
{
    filter.setAll(visible);
    rebuildDrawOrder();
    update();
}

void LedCanvasItem::setHighlight(int group, int holvport)
{
    if (group == highlightGroupIndex && holvport == highlightHolvportIndex)
        return;
    highlightGroupIndex = group;
    highlightHolvportIndex = holvport;
    update();
}

bool LedCanvasItem::isCellVisible(const RuntimePixel& pixel) const
{
    // The 2D monitor shows colour LEDs only.
    if (pixel.kinetic)
        return false;
    if (visibleLayer >= 0 && int(pixel.posZ) != visibleLayer)
        return false;
    return filter.shows(pixel.group, pixel.holvport);
}

void LedCanvasItem::rebuildDrawOrder()
{
    order.clear();
    entries.clear();
    cellsValid = false;
    anyDrawable = false;
    const qsizetype n = runtime.pixels.size();
    for (qsizetype i = 0; i < n; ++i) {
        const RuntimePixel& p = runtime.pixels[i];
        if (!isCellVisible(p))
            continue;
        order.append(int(i));
        const Span x = span(p.bounds.x(), p.bounds.width());
        const Span y = span(p.bounds.y(), p.bounds.height());
        const bool drawable = x.low != x.high && y.low != y.high;
        entries.push_back(DrawEntry{p.bounds, int(i), p.group, p.holvport, p.isRect, drawable});
        if (!drawable)
            continue;
        if (!anyDrawable) {
            entriesLeft = x.low;
            entriesRight = x.high;
            entriesTop = y.low;
            entriesBottom = y.high;
            anyDrawable = true;
        } else {
            entriesLeft = std::min(entriesLeft, x.low);
            entriesRight = std::max(entriesRight, x.high);
            entriesTop = std::min(entriesTop, y.low);
            entriesBottom = std::max(entriesBottom, y.high);
        }
    }
}

bool LedCanvasItem::areaMeetsEveryEntry(const QRectF& area) const
{
    // A drawable entry lies within the entries' rectangle and has extent, so
    // an area of extent that holds that rectangle meets it.
    const Span x = span(area.x(), area.width());
    const Span y = span(area.y(), area.height());
    return anyDrawable && x.low != x.high && y.low != y.high && x.low <= entriesLeft && x.high >= entriesRight
        && y.low <= entriesTop && y.high >= entriesBottom;
}

void LedCanvasItem::updateDeviceCells(const QTransform& device)
{
    // Compared element by element: a transform equal in every element maps
    // every rectangle to the same device pixels.
    const QTransform& c = cellsTransform;
    if (cellsValid && device.type() == c.type() && device.m11() == c.m11() && device.m12() == c.m12()
        && device.m13() == c.m13() && device.m21() == c.m21() && device.m22() == c.m22() && device.m23() == c.m23()
        && device.m31() == c.m31() && device.m32() == c.m32() && device.m33() == c.m33())
        return;
    deviceCells.resize(entries.size());
    polygonSpans.clear();
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const DrawEntry& e = entries[k];
        deviceCells[k].index = e.index;
        if (e.isRect) {
            deviceCells[k].box = RectFillBatch::deviceBox(device, e.bounds);
            continue;
        }
        deviceCells[k].box = e.drawable ? PolygonMark : RectFillBatch::DeviceBox{0, 0, 0, 0};
        if (!e.drawable || polygonSpans.size() + MaxKeptRows > MaxKeptSpans)
            continue;
        const QPolygonF& shape = runtime.pixels[e.index].shape;
        const int offset = int(polygonSpans.size());
        int firstRow = 0, rowCount = 0;
        if (PolygonScanFill::spans(device, shape.constData(), int(shape.size()), MaxKeptRows, &polygonSpans,
                                   &firstRow, &rowCount))
            deviceCells[k].box = keptPolygonCell(firstRow, rowCount, offset);
    }
    // Give back most of what a closer zoom needed.
    if (polygonSpans.capacity() > 2 * polygonSpans.size() + 1024)
        polygonSpans.shrink_to_fit();
    cellsTransform = device;
    cellsValid = true;
}

int LedCanvasItem::cellAt(const QPointF& scenePos) const
{
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (!rectContains(it->bounds, scenePos))
            continue;
        if (it->isRect || runtime.pixels[it->index].shape.containsPoint(scenePos, Qt::OddEvenFill))
            return it->index;
    }
    return -1;
}

struct LedCanvasItem::FillState
{
    RectFillBatch* batch;
    QRgb brushRgb = 0;
    bool brushSet = false;
};

void LedCanvasItem::fill(QPainter* painter, std::size_t k, QRgb rgb, const QColor* color, FillState* state) const
{
    const DrawEntry& entry = entries[k];
    if (entry.isRect) {
        if (state->batch->isActive())
            state->batch->fillBox(deviceCells[k].box, rgb);
        else
            // A colour fill takes no brush object.
            painter->fillRect(entry.bounds, color ? *color : QColor::fromRgb(rgb));
        return;
    }
    if (state->batch->isActive() && isKeptPolygon(deviceCells[k].box)) {
        fillKeptPolygon(*state->batch, deviceCells[k].box, rgb);
        return;
    }
    const QPolygonF& shape = runtime.pixels[entry.index].shape;
    if (state->batch->isActive() && state->batch->fillPolygon(shape.constData(), int(shape.size()), rgb))
        return;
    // Rectangles filled so far go down first, to keep the paint order.
    state->batch->flush();
    // One brush for every polygon, changed only when the colour changes.
    if (!state->brushSet || rgb != state->brushRgb) {
        painter->setBrush(color ? *color : QColor::fromRgb(rgb));
        state->brushRgb = rgb;
        state->brushSet = true;
    }
    painter->drawConvexPolygon(shape.constData(), int(shape.size()));
}

void LedCanvasItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    if (entries.empty())
        return;

    painter->setPen(Qt::NoPen);
    const QRectF area = option ? option->exposedRect : bounds;
    const bool highlight = highlightActive();
    std::vector<const DrawEntry*> setAside;
    if (highlight)
        setAside.reserve(256);

    RectFillBatch batch(&scratch);
    if (batchedFills && batch.begin(painter, area))
        updateDeviceCells(batch.deviceTransform());
    FillState state{&batch};
    // The whole patch exposed, as after every new picture: no pixel needs
    // its own test.
    const bool meetsEvery = areaMeetsEveryEntry(area);
    const QRgb* colorData = colors.constData();
    if (meetsEvery && batch.isActive() && !highlight) {
        // The road of every live push: one pass over the device cells.
        for (std::size_t k = 0; k < deviceCells.size(); ++k) {
            const DeviceCell& cell = deviceCells[k];
            const QRgb rgb = 0xFF000000u | colorData[cell.index];
            if (cell.box.left < cell.box.right)
                batch.fillBox(cell.box, rgb);
            else if (isKeptPolygon(cell.box))
                fillKeptPolygon(batch, cell.box, rgb);
            else if (cell.box.left > cell.box.right)
                fill(painter, k, rgb, nullptr, &state);
        }
        batch.end();
        return;
    }
    if (batch.isActive() && !highlight) {
        // A part exposed (a zoomed-in view, a window partly uncovered): a
        // cell whose pixels reach into the exposed device area by more than
        // the rounding of its edges surely meets the area in the scene, and
        // a cell with no pixel in the target fills nothing; only the cells
        // on the border read their scene bounds for the exact test.
        const RectFillBatch::DeviceBox inner = innerDeviceBox(batch.deviceTransform().mapRect(area));
        for (std::size_t k = 0; k < deviceCells.size(); ++k) {
            const DeviceCell& cell = deviceCells[k];
            const RectFillBatch::DeviceBox& b = cell.box;
            if (b.left > b.right) {
                if (rectsIntersect(entries[k].bounds, area))
                    fill(painter, k, 0xFF000000u | colorData[cell.index], nullptr, &state);
                continue;
            }
            if (!batch.meetsTarget(b))
                continue;
            const bool inside =
                b.left < inner.right && b.right > inner.left && b.top < inner.bottom && b.bottom > inner.top;
            if (inside || rectsIntersect(entries[k].bounds, area))
                batch.fillBox(b, 0xFF000000u | colorData[cell.index]);
        }
        batch.end();
        return;
    }
    QRgb lastDimmed = 0;
    QColor dimmed;
    QRgb dimmedRgb = 0;
    bool haveDimmed = false;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const DrawEntry& entry = entries[k];
        if (meetsEvery ? !entry.drawable : !rectsIntersect(entry.bounds, area))
            continue;
        const QRgb c = colorData[entry.index];
        if (!highlight) {
            // QColor::fromRgb(c).rgb(), without the round trip.
            fill(painter, k, 0xFF000000u | c, nullptr, &state);
            continue;
        }
        if (entry.group == highlightGroupIndex && entry.holvport == highlightHolvportIndex) {
            setAside.push_back(&entry);
            continue;
        }
        if (!haveDimmed || qRgb(qRed(c), qGreen(c), qBlue(c)) != lastDimmed) {
            lastDimmed = qRgb(qRed(c), qGreen(c), qBlue(c));
            dimmed = QColor::fromRgb(c).darker(260);
            dimmedRgb = dimmed.rgb();
            haveDimmed = true;
        }
        fill(painter, k, dimmedRgb, &dimmed, &state);
    }
    batch.end();

    if (setAside.empty())
        return;
    // The highlighted holvport on top, at full brightness, outlined one device
    // pixel wide at any zoom.
    QPen outline(QorStyle::current().accent, 0.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    outline.setCosmetic(true);
    painter->setPen(outline);
    for (const DrawEntry* entry : setAside) {
        painter->setBrush(QColor::fromRgb(colorData[entry->index]));
        if (entry->isRect) {
            painter->drawRects(&entry->bounds, 1);
        } else {
            const QPolygonF& shape = runtime.pixels[entry->index].shape;
            painter->drawConvexPolygon(shape.constData(), int(shape.size()));
        }
    }
    painter->setPen(Qt::NoPen);
}
