/*
 * Shows the last packet of one chosen DMX universe as a grid of coloured cells. Setting a list or
 * picking an entry stores its Port-Address in `inspected`, empties the grid and announces the
 * choice by universeSelected. Packets then arrive through feed, which drops other universes,
 * stores the bytes in the grid and asks for a repaint at once or through the trailing timer. The
 * info line is kept as a state and a count, not as text, so that a language change can write it
 * again.
 */
#include "panels/dmx_inspector.h"

#include "style/qor_style.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A repaint is allowed once more than this many milliseconds have passed.
constexpr qint64 throttleMs = 99;

// Zero has its own grey, so an unlit channel differs from a very low one: 1 gives (40, 40, 20).
// The integer divisions truncate, so 128 gives (140, 85, 20) and 255 gives (240, 130, 20).
QColor cellColor(int v)
{
    if (v == 0)
        return QColor(44, 44, 44);
    return QColor(40 + v * 200 / 255, 40 + v * 90 / 255, 20);
}

} // namespace

DmxGridWidget::DmxGridWidget(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(180);
    setMouseTracking(true);
    setFont(QFont(QStringLiteral("Consolas"), 8));
    // Started here because feed reads elapsed() on its first packet, and an unstarted timer has no
    // defined elapsed time.
    repaintTimer.start();
}

DmxGridWidget::~DmxGridWidget() = default;

double DmxGridWidget::cellWidth() const
{
    // 44 is labelMargin plus 2 pixels. The floor of 1 keeps the division in mouseMoveEvent valid
    // when the widget is narrower than its margin.
    return std::max(1.0, double(width() - 44) / 16.0);
}

double DmxGridWidget::cellHeight() const
{
    // Rounds up so that a partly filled last row gets its height too: 512 bytes make 32 rows, 513
    // make 33.
    const int rows = int((qint64(data.size()) + 15) / 16);
    return std::max(1.0, double(height() - 2) / double(std::max(rows, 1)));
}

void DmxGridWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(30, 30, 30));
    const QColor dim = QorStyle::current().textDim;
    const int n = int(data.size());
    if (n == 0) {
        painter.setPen(dim);
        painter.drawText(rect(), Qt::AlignCenter,
                         QCoreApplication::translate("DmxInspector", "No data for this universe yet."));
        return;
    }
    const int rows = (n + 15) / 16;
    const double cw = cellWidth();
    const double ch = cellHeight();
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());

    painter.setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        const int c = i % 16;
        const int k = i / 16;
        painter.fillRect(QRectF(labelMargin + c * cw + 1, k * ch + 1, std::max(cw - 1, 1.0), std::max(ch - 1, 1.0)),
                         cellColor(bytes[i]));
    }

    painter.setPen(dim);
    // Row labels need 11 pixels per row, or only the coloured cells are drawn. With 512 channels
    // that takes a height of 354, which is 32 * 11 + 2.
    if (ch < 11.0)
        return;
    for (int k = 0; k < rows; ++k)
        painter.drawText(QRectF(0, k * ch, 38, ch), Qt::AlignRight | Qt::AlignVCenter, QString::number(16 * k));

    if (cw < 22.0 || ch < 13.0)
        return;
    const QColor darkText(20, 20, 20);
    const QColor lightText(225, 225, 225);
    for (int i = 0; i < n; ++i) {
        const int v = bytes[i];
        if (v == 0)
            continue;
        // The amber brightens with the value, so numbers above 140 change to dark text to stay
        // readable.
        painter.setPen(v > 140 ? darkText : lightText);
        painter.drawText(QRectF(labelMargin + (i % 16) * cw, (i / 16) * ch, cw, ch), Qt::AlignCenter,
                         QString::number(v));
    }
}

void DmxGridWidget::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    const qint64 n = data.size();
    if (n == 0) {
        setToolTip(QString());
        return;
    }
    const QPointF pos = event->position();
    // Truncation toward zero, as the cells are laid out from the margin: a
    // point just left of the first cell still falls in column 0.
    const double cf = std::trunc((pos.x() - labelMargin) / cellWidth());
    const double kf = std::trunc(pos.y() / cellHeight());
    // A point right of column 15 or past the last byte names no channel. With 20 bytes, row 1
    // column 3 is index 19, while column 4 gives 20 and clears the tooltip.
    if (cf < 0 || cf > 15 || kf < 0 || kf * 16 + cf >= double(n)) {
        setToolTip(QString());
        return;
    }
    const int i = int(kf) * 16 + int(cf);
    setToolTip(QCoreApplication::translate("DmxInspector", "Channel %1 = %2")
                   .arg(i)
                   .arg(int(reinterpret_cast<const uchar*>(data.constData())[i])));
}

DmxInspector::DmxInspector(QWidget* parent)
    : QWidget(parent)
{
    title = new QLabel(this);
    QorStyle::setRole(title, QorStyle::Section);
    universeCombo = new QComboBox(this);
    info = new QLabel(QStringLiteral("-"), this);
    QorStyle::setMsgLevel(info, QorStyle::MsgInfo);
    info->setWordWrap(true);
    info->setTextFormat(Qt::PlainText);
    grid = new DmxGridWidget(this);

    trailingRepaint = new QTimer(this);
    trailingRepaint->setSingleShot(true);
    trailingRepaint->setTimerType(Qt::PreciseTimer); // a coarse timer may fire inside the window
    connect(trailingRepaint, &QTimer::timeout, this, &DmxInspector::repaintGridNow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(title);
    row->addWidget(universeCombo, 1);
    column->addLayout(row);
    column->addWidget(grid, 1);
    column->addWidget(info);

    connect(universeCombo, &QComboBox::currentIndexChanged, this, &DmxInspector::onCurrentIndexChanged);

    retranslateUi();
    clear();
}

DmxInspector::~DmxInspector() = default;

void DmxInspector::setUniverses(const QList<quint16>& portAddresses)
{
    {
        // Clearing and refilling the list changes the current index. Unblocked, that would run
        // onCurrentIndexChanged and send extra universeSelected signals before the one at the end.
        const QSignalBlocker blocker(universeCombo);
        universeCombo->clear();
        for (quint16 pa : portAddresses)
            universeCombo->addItem(QStringLiteral("0x%1  (%2)").arg(pa, 4, 16, QLatin1Char('0')).arg(pa), int(pa));
        if (!portAddresses.isEmpty())
            universeCombo->setCurrentIndex(0);
    }
    universeCombo->setEnabled(!portAddresses.isEmpty());
    inspected = portAddresses.isEmpty() ? -1 : universeCombo->currentData().toInt();
    emptyGrid();
    if (portAddresses.isEmpty()) {
        infoState = 0;
        updateInfo();
        Q_EMIT universeSelected(-1);
        return;
    }
    infoState = 1;
    infoCount = int(portAddresses.size());
    updateInfo();
    Q_EMIT universeSelected(inspected);
}

void DmxInspector::clear()
{
    {
        const QSignalBlocker blocker(universeCombo);
        universeCombo->clear();
    }
    universeCombo->setEnabled(false);
    inspected = -1;
    emptyGrid();
    infoState = 0;
    updateInfo();
}

void DmxInspector::feed(quint16 portAddress, const QByteArray& bytes)
{
    // Called for every universe of the source; only one passes.
    if (inspected < 0 || quint16(inspected) != portAddress)
        return;
    grid->data = bytes;
    // If the last repaint was 30 ms ago, the bytes are stored now and the timer is set to 70 ms.
    // Packets that follow within that time replace the bytes but leave the running timer alone, so
    // a steady stream cannot keep pushing the paint back.
    const qint64 elapsed = grid->repaintTimer.elapsed();
    if (elapsed > throttleMs) {
        trailingRepaint->stop();
        repaintGridNow();
    } else if (!trailingRepaint->isActive()) {
        // Within the window: paint when it closes, unless a later packet
        // past the limit gets there first.
        trailingRepaint->start(int(throttleMs + 1 - elapsed));
    }
    // Packets of an unchanged size leave the label alone, so a fast stream does not set the same
    // text again and again.
    if (infoState == 2 && infoCount == int(bytes.size()))
        return;
    infoState = 2;
    infoCount = int(bytes.size());
    updateInfo();
}

int DmxInspector::currentUniverse() const
{
    return inspected < 0 ? 0 : inspected;
}

void DmxInspector::onCurrentIndexChanged()
{
    inspected = universeCombo->count() == 0 ? -1 : universeCombo->currentData().toInt();
    emptyGrid();
    Q_EMIT universeSelected(inspected);
}

void DmxInspector::emptyGrid()
{
    // A trailing repaint would only paint the empty grid again.
    trailingRepaint->stop();
    grid->data.clear();
    grid->update();
}

void DmxInspector::repaintGridNow()
{
    // Both the immediate and the trailing repaint restart the window here, so feed measures from
    // whichever came last.
    grid->repaintTimer.restart();
    ++repaintsRequested;
    grid->update();
}

void DmxInspector::updateInfo()
{
    switch (infoState) {
    case 1:
        info->setText(tr("%1 universe(s) in this source.").arg(infoCount));
        break;
    case 2:
        info->setText(tr("%1 channels in the last packet.").arg(infoCount));
        break;
    default:
        info->setText(QStringLiteral("-"));
        break;
    }
}

void DmxInspector::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void DmxInspector::retranslateUi()
{
    title->setText(tr("Universe"));
    universeCombo->setToolTip(tr("Pick the universe whose raw channels you want to inspect."));
    updateInfo();
}
