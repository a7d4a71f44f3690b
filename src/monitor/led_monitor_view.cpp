/*
 * Shows a patch in 2D through one canvas item in a scene, and turns drags, the wheel and resizes
 * into changes of the view transform. Setting a patch copies it with its runtime, hands the
 * runtime to the item and owes a fit, which is settled at once or by a later resize when the
 * viewport is still too small. Mouse moves either pan or look up the pixel under the cursor, whose
 * index is resolved against both copies, so patch and runtime must belong together. Snapshots
 * render the scene directly and do not depend on the current zoom or pan.
 */
#include "monitor/led_monitor_view.h"

#include "monitor/led_canvas_item.h"

#include <QGraphicsScene>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStringList>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor Background(60, 60, 60);

// The fit treats the patch as 4 percent larger than it is, which leaves about 2 percent free at
// each edge along the tighter direction.
constexpr double FitMargin = 1.04;
constexpr double ZoomStep = 1.15;
constexpr double SnapshotLongSide = 2000.0;
constexpr double SnapshotMinFactor = 1.0;
constexpr double SnapshotMaxFactor = 40.0;

// Null marks a role without a label, which the tooltip leaves out of its slot list.
const char* roleShortName(int role)
{
    switch (role) {
    case 1: return "R";
    case 2: return "G";
    case 3: return "B";
    case 4: return "W";
    case 5: return "CW";
    case 6: return "WW";
    default: return nullptr;
    }
}

} // namespace

LedMonitorView::LedMonitorView(QWidget* parent)
    : QGraphicsView(parent), sceneObject(new QGraphicsScene(this)), canvasItem(new LedCanvasItem)
{
    // The scene is a child of the view, and addItem gives the item to the scene, so neither needs
    // deleting here.
    setScene(sceneObject);
    sceneObject->addItem(canvasItem);
    setRenderHint(QPainter::Antialiasing, false);
    // The view pans itself, so that a drag with the middle button works too.
    setDragMode(QGraphicsView::NoDrag);
    // Fit, drag and wheel work out their own translation; an anchor would add a second shift on
    // top of it.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Hover lookup needs move events while no button is held.
    setMouseTracking(true);
    setBackgroundBrush(QBrush(Background));
}

LedMonitorView::~LedMonitorView() = default;

void LedMonitorView::setPatch(const Patch& newPatch, const PatchRuntime& newRuntime)
{
    patch = newPatch;
    runtime = newRuntime;
    // Indices count within one runtime: if the old one stayed, the same number in the new patch
    // would pass for no change and get no tooltip.
    hoveredIndex = -1;
    // A tooltip of the previous patch would describe a pixel that is gone.
    setToolTip(QString());
    canvasItem->setRuntime(runtime);

    // A margin of half the long side around the pixels leaves room to pan
    // them to any edge of the window.
    const QRectF r = runtime.sceneRect;
    if (r.width() == 0.0 && r.height() == 0.0) {
        sceneObject->setSceneRect(-0.5, -0.5, 2.0, 2.0);
    } else {
        // A patch of 100 by 40 gets m = 50 and a scene rectangle of 200 by 140.
        const double m = std::max(r.width(), r.height()) / 2.0;
        sceneObject->setSceneRect(r.adjusted(-m, -m, m, m));
    }
    // Set before the attempt, because only a fit that succeeds clears it.
    fitPending = true;
    fitToView();
}

void LedMonitorView::clear()
{
    patch = Patch();
    runtime = PatchRuntime();
    fitPending = false;
    hoveredIndex = -1;
    setToolTip(QString());
    canvasItem->clear();
    sceneObject->setSceneRect(0.0, 0.0, 1.0, 1.0);
    resetTransform();
}

void LedMonitorView::fitToView()
{
    const QRectF r = runtime.sceneRect;
    // Written as negated comparisons so that NaN returns too; the divisions below need both sides
    // above zero.
    if (!(r.width() > 0.0) || !(r.height() > 0.0))
        return;
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    // Too small to fit into: the owed fit waits for a usable size.
    if (vw < 3 || vh < 3)
        return;
    // The smaller ratio lets both sides fit: 1000 by 500 units in a 1040 by 1040 viewport give
    // min(1, 2) = 1.
    double s = std::min(vw / (r.width() * FitMargin), vh / (r.height() * FitMargin));
    s = std::clamp(s, MinScale, MaxScale);
    // scale() multiplies the present transform, so the old zoom has to go first; centring comes
    // last, under the final scale.
    resetTransform();
    scale(s, s);
    centerOn(r.center());
    fitPending = false;
}

// Returns an invalid size, which the caller sees as empty, when there is no extent or a side is
// not finite.
QSize LedMonitorView::snapshotSize(const QRectF& r)
{
    const double w = r.width();
    const double h = r.height();
    const double longSide = std::max(w, h);
    if (!(longSide > 0.0) || !std::isfinite(longSide) || !std::isfinite(w) || !std::isfinite(h))
        return QSize();
    // Aims at 2000 image pixels on the long side: 100 units get a factor of 20, 10 units are held
    // at 40 and give 400 pixels, and 5000 units stay at 1 before the cap below.
    double f = std::clamp(SnapshotLongSide / longSide, SnapshotMinFactor, SnapshotMaxFactor);
    // A foreign patch with huge coordinates would ask for gigabytes.
    if (longSide * f > MaxSnapshotSide)
        f = MaxSnapshotSide / longSide;
    // The lower bound of 1 keeps a patch that is a single line drawable: 100 by 0 becomes 2000 by
    // 1.
    const int width = std::clamp(qRound(std::max(w, 0.0) * f), 1, MaxSnapshotSide);
    const int height = std::clamp(qRound(std::max(h, 0.0) * f), 1, MaxSnapshotSide);
    return QSize(width, height);
}

bool LedMonitorView::saveSnapshot(const QString& path)
{
    const QSize size = snapshotSize(runtime.sceneRect);
    if (size.isEmpty())
        return false;
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return false;
    // Rendering the scene bypasses the view's drawBackground, so the image needs its own fill; its
    // pixels start out uninitialised.
    image.fill(Background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The source is the whole patch rectangle, while the item's present filters and highlight
    // still apply.
    sceneObject->render(&painter, QRectF(0.0, 0.0, size.width(), size.height()), runtime.sceneRect,
                        Qt::KeepAspectRatio);
    painter.end();
    return image.save(path);
}

QString LedMonitorView::describeCell(int index) const
{
    if (index < 0 || index >= runtime.pixels.size())
        return QString();
    const RuntimePixel& p = runtime.pixels[index];

    QString groupName, holvportName, fixtureName;
    // Each level is looked up only when the one above was found; an index out of range leaves its
    // name and those below it empty.
    if (p.group >= 0 && std::size_t(p.group) < patch.groups.size()) {
        const PatchGroup& group = patch.groups[p.group];
        groupName = group.name;
        if (p.holvport >= 0 && std::size_t(p.holvport) < group.holvports.size()) {
            const Holvport& holvport = group.holvports[p.holvport];
            holvportName = holvport.name;
            if (p.fixture >= 0 && std::size_t(p.fixture) < holvport.fixtures.size())
                fixtureName = holvport.fixtures[p.fixture].name;
        }
    }

    QStringList slotItems;
    // The offset k counts unnamed roles as well, so the channel numbers stay right: address 10
    // with roles 1, 0, 3 gives "R @ 10, B @ 12".
    for (int k = 0; k < 6; ++k) {
        const char* name = roleShortName(p.channelRoles[k]);
        if (name)
            slotItems.append(QStringLiteral("%1 @ %2").arg(QLatin1String(name)).arg(int(p.address) + k));
    }
    const QString slotList = slotItems.isEmpty() ? tr("none") : slotItems.join(QStringLiteral(", "));

    const QString title = fixtureName.isEmpty() ? tr("Fixture") : fixtureName;
    // All seven in one pass, so that a name holding "%1" stays as it is.
    return QStringLiteral("<b>%1</b><br>%2<br>%3<br>%4<br>%5 &nbsp;&nbsp; Z: %6<br>%7")
        .arg(title.toHtmlEscaped(), tr("Group: %1").arg(groupName).toHtmlEscaped(),
             tr("Holvport: %1").arg(holvportName).toHtmlEscaped(),
             tr("Port address: 0x%1").arg(p.portAddress, 4, 16, QLatin1Char('0')).toHtmlEscaped(),
             tr("Start channel: %1").arg(p.address).toHtmlEscaped(), QString::number(p.posZ),
             tr("Slots: %1").arg(slotList).toHtmlEscaped());
}

void LedMonitorView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    dragging = true;
    lastPos = event->position().toPoint();
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void LedMonitorView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing either drag button ends the pan, even if the other is still held.
    if (!dragging || (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton)) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    dragging = false;
    viewport()->unsetCursor();
    event->accept();
}

void LedMonitorView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (dragging) {
        // The scene point that was under the cursor follows it.
        const QPointF prev = mapToScene(lastPos);
        // Both points are mapped before the transform changes, so their difference is in scene
        // units: at scale 4, a move of 20 pixels translates by 5.
        const QPointF cur = mapToScene(pos);
        translate(cur.x() - prev.x(), cur.y() - prev.y());
        lastPos = pos;
        event->accept();
        return;
    }

    // The text is built and the signal sent only when the pixel changes.
    const int index = canvasItem->cellAt(mapToScene(pos));
    // Over empty space the index is -1, so leaving a pixel clears both tooltips and emits -1 once.
    if (index != hoveredIndex) {
        hoveredIndex = index;
        const QString text = index >= 0 ? describeCell(index) : QString();
        setToolTip(text);
        // Tooltip events reach the scene, not the view: the item carries the
        // same text so that it is shown.
        canvasItem->setToolTip(text);
        Q_EMIT cellHovered(index);
    }
    QGraphicsView::mouseMoveEvent(event);
}

void LedMonitorView::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        event->ignore();
        return;
    }
    // Only uniform scaling and translation are applied here, so m11 is the zoom in both
    // directions.
    const double current = transform().m11();
    double target = dy > 0 ? current * ZoomStep : current * (1.0 / ZoomStep);
    target = std::clamp(target, MinScale, MaxScale);
    // At a zoom limit the clamp gives back the current scale; the event is still accepted so that
    // it does not pass on to a parent widget.
    if (qFuzzyCompare(target, current)) {
        event->accept();
        return;
    }
    // Zoom about the cursor: the scene point under it stays under it.
    const QPoint p = event->position().toPoint();
    const QPointF before = mapToScene(p);
    // scale() is relative, so the clamped target is divided by the current zoom.
    const double factor = target / current;
    scale(factor, factor);
    const QPointF after = mapToScene(p);
    translate(after.x() - before.x(), after.y() - before.y());
    event->accept();
}

// Only an owed fit is made up for here; once it has succeeded, resizing keeps the user's zoom.
void LedMonitorView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (fitPending)
        fitToView();
}

void LedMonitorView::drawBackground(QPainter* painter, const QRectF& rect)
{
    painter->fillRect(rect, Background);
}
