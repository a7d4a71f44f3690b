/*
 * Lets the user pick a theme from a list and paints a small mock window in the colours of the
 * highlighted one. A change of row runs showPreview(), which copies that theme into the preview
 * and asks for a repaint; paintEvent() then gets its rectangles from layoutFor() and draws from
 * the copy alone. List rows and QorStyle::themes() share one order, and both showPreview() and
 * retranslateUi() rely on it. The choice itself is read from the id stored in the list item, not
 * from the row.
 */
#include "panels/theme_dialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// ThemePreview has no translation context of its own, so its texts are looked up under
// ThemeDialog. Each literal passed in is wrapped in QT_TRANSLATE_NOOP with the same context, or
// the translation tools would not collect it.
QString previewText(const char* source)
{
    return QCoreApplication::translate("ThemeDialog", source);
}

// Looked up anew on each call, so retranslateUi() gets the name in the current language. The
// context differs from that of the dialog's own texts.
QString themeName(const QorStyle::Theme& theme)
{
    return QCoreApplication::translate("QorStyle", theme.displayName);
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

QPen solidPen(const QColor& colour, qreal width)
{
    return QPen(QBrush(colour), width, Qt::SolidLine);
}

// A tab with rounded top corners, open at the bottom so that it merges with
// the panel it stands on.
void drawTab(QPainter& p, const QorStyle::Theme& t, const QRectF& r, const QString& text, bool selected,
             bool hovered)
{
    // The path is never closed: filling closes it implicitly, but stroking does not, so no frame
    // line is drawn between the tab and the panel.
    QPainterPath path;
    path.moveTo(r.x(), r.bottom());
    path.lineTo(r.x(), r.y() + 4);
    path.quadTo(r.x(), r.y(), r.x() + 4, r.y());
    path.lineTo(r.right() - 4, r.y());
    path.quadTo(r.right(), r.y(), r.right(), r.y() + 4);
    path.lineTo(r.right(), r.bottom());
    // Hovering decides the fill and selection the text colour, so the two flags work
    // independently.
    p.fillPath(path, hovered ? withAlpha(t.accent, 50) : t.tab);
    p.strokePath(path, solidPen(t.frame, 1.5));
    p.setPen(selected ? t.tabSelected : t.tabText);
    p.drawText(r, Qt::AlignCenter, text);
}

} // namespace

ThemePreview::ThemePreview(QWidget* parent)
    : QWidget(parent)
{
    // At this size the third status line has its baseline at 184.5 and the panel ends at 199.5, so
    // everything still fits. A taller layout needs a larger minimum here.
    setMinimumSize(300, 210);
}

ThemePreview::~ThemePreview() = default;

ThemePreview::Layout ThemePreview::layoutFor(const QSizeF& size)
{
    Layout l;
    // The half pixel puts the centre of a 1 pixel line in the middle of a pixel, which keeps the
    // border sharp under antialiasing. The other rectangles are offset from this one.
    l.outer = QRectF(0.5, 0.5, size.width() - 1, size.height() - 1);
    const QRectF& o = l.outer;
    l.menuBar = QRectF(o.x(), o.y(), o.width(), 22);
    l.tab1 = QRectF(o.x() + 12, l.menuBar.bottom() + 10, 74, 22);
    l.tab2 = QRectF(l.tab1.x() + 76, l.tab1.y(), 74, 22);
    l.panel = QRectF(o.x() + 10, l.tab1.bottom(), o.width() - 20, o.bottom() - l.tab1.bottom() - 10);
    const QRectF& p = l.panel;
    l.field = QRectF(p.x() + 12, p.y() + 30, p.width() - 110, 24);
    // Takes what the field leaves, less a gap of 8 and a margin of 12. As the field is 110
    // narrower than the panel, that is 78 at any width; a wider preview stretches the field, not
    // the button.
    l.button = QRectF(l.field.right() + 8, l.field.y(), p.right() - 12 - (l.field.right() + 8), 24);
    l.checkBox = QRectF(p.x() + 12, l.field.bottom() + 14, 13, 13);
    l.radio = QRectF(p.x() + 160, l.checkBox.y(), 13, 13);
    l.statusBaseline0 = l.checkBox.y() + 32;
    return l;
}

void ThemePreview::paintEvent(QPaintEvent*)
{
    if (!hasTheme)
        return;
    const QorStyle::Theme& t = theme;
    const Layout l = layoutFor(QSizeF(size()));

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);

    QPainterPath outline;
    outline.addRoundedRect(l.outer, 6, 6);
    // Cuts the square corners of the window fill and the menu bar to the rounded outline.
    p.setClipPath(outline, Qt::ReplaceClip);
    p.fillRect(l.outer, t.window);

    p.fillRect(l.menuBar, t.menuBar);
    QFont f = font();
    f.setWeight(QFont::Bold);
    f.setPointSizeF(8.5);
    p.setFont(f);
    p.setPen(t.text);
    {
        // Built after the font was made bold, so the widths match what is drawn. Each title gets
        // its own width plus 14 and the next starts where it ends, so longer translations move the
        // rest along.
        const QFontMetricsF metrics(f, this);
        qreal x = l.menuBar.x() + 8;
        for (const char* title : {QT_TRANSLATE_NOOP("ThemeDialog", "File"), QT_TRANSLATE_NOOP("ThemeDialog", "Edit"),
                                  QT_TRANSLATE_NOOP("ThemeDialog", "View"), QT_TRANSLATE_NOOP("ThemeDialog", "Help")}) {
            const QString text = previewText(title);
            const QRectF cell(x, l.menuBar.y(), metrics.horizontalAdvance(text) + 14, l.menuBar.height());
            p.drawText(cell, Qt::AlignCenter, text);
            x = cell.right();
        }
    }
    f.setWeight(QFont::Normal);
    p.setFont(f);

    p.setPen(solidPen(t.frame, 1.5));
    p.setBrush(t.panel);
    p.drawRoundedRect(l.panel, 4, 4);

    // Fixed protocol names, the same in every language.
    drawTab(p, t, l.tab1, QStringLiteral("Art-Net"), true, false);
    // One tab shows the selected text colour and the other the hover fill, so both can be compared
    // in a still picture.
    drawTab(p, t, l.tab2, QStringLiteral("GPS"), false, true);

    const QRectF& panel = l.panel;
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(t.heading);
    p.drawText(QPointF(panel.x() + 12, panel.y() + 20), previewText(QT_TRANSLATE_NOOP("ThemeDialog", "Source")));

    const QRectF& field = l.field;
    p.setPen(solidPen(t.border, 1));
    // In a dark theme the field is set off from the panel by a darker shade: a factor of 120
    // divides the brightness by 1.2, so 60 becomes 50.
    p.setBrush(t.dark ? t.panel.darker(120) : t.panel);
    p.drawRoundedRect(field, 3, 3);
    f.setWeight(QFont::Normal);
    p.setFont(f);
    p.setPen(t.accentText);
    p.drawText(QRectF(field.x() + 6, field.y(), field.width() - 6, field.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("show_01.hvx"));

    const QRectF& button = l.button;
    p.setPen(solidPen(t.accent, 2));
    p.setBrush(withAlpha(t.accent, 40));
    // A pen of width 2 reaches 1 pixel beyond its path, so the path is drawn in by 1 to keep the
    // frame inside the button's rectangle.
    p.drawRoundedRect(button.adjusted(1, 1, -1, -1), 3, 3);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(t.text);
    p.drawText(button, Qt::AlignCenter, previewText(QT_TRANSLATE_NOOP("ThemeDialog", "Load")));

    const QRectF& check = l.checkBox;
    p.setPen(solidPen(t.accent, 1));
    p.setBrush(t.accent);
    p.drawRoundedRect(check, 3, 3);
    p.setPen(t.textSoft);
    p.drawText(QPointF(check.right() + 6, check.bottom() - 2),
               previewText(QT_TRANSLATE_NOOP("ThemeDialog", "Loop playback")));

    const QRectF& radio = l.radio;
    p.setPen(solidPen(t.accent, 1));
    p.setBrush(t.panel);
    p.drawEllipse(radio);
    p.setPen(Qt::NoPen);
    p.setBrush(t.accent);
    // The dot is 6 wide in a circle of 13, and (13 - 6) / 2 = 3.5 centres it.
    p.drawEllipse(QRectF(radio.x() + 3.5, radio.y() + 3.5, 6, 6));
    p.setPen(t.textSoft);
    p.drawText(QPointF(radio.right() + 6, radio.bottom() - 2), previewText(QT_TRANSLATE_NOOP("ThemeDialog", "Live")));

    QFont mono = font();
    mono.setFamily(QStringLiteral("Consolas"));
    mono.setPointSizeF(8);
    mono.setWeight(QFont::Bold);
    p.setFont(mono);
    const qreal x = panel.x() + 12;
    const qreal y0 = l.statusBaseline0;
    p.setPen(t.ok);
    p.drawText(QPointF(x, y0), previewText(QT_TRANSLATE_NOOP("ThemeDialog", "Loaded.")));
    p.setPen(t.warning);
    p.drawText(QPointF(x, y0 + 15), previewText(QT_TRANSLATE_NOOP("ThemeDialog", "Check this.")));
    p.setPen(t.error);
    p.drawText(QPointF(x, y0 + 30), previewText(QT_TRANSLATE_NOOP("ThemeDialog", "Failed.")));

    // The clip runs along the middle of the border line and would cut away its outer half, so it
    // has to go before the border is drawn. Drawn last, the border also covers the edges of the
    // fills.
    p.setClipping(false);
    p.setPen(solidPen(t.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(l.outer, 6, 6);
}

ThemeDialog::ThemeDialog(const QString& currentThemeId, QWidget* parent)
    : QDialog(parent)
{
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    title = new QLabel(this);
    QorStyle::setRole(title, QorStyle::Section);
    column->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    list = new QListWidget(this);
    list->setIconSize(QSize(28, 18));
    list->setMinimumWidth(190);

    const QList<QorStyle::Theme>& themes = QorStyle::themes();
    // Items are added in the order of the theme list, and row i must stay theme i. Sorting the
    // list widget would make the preview and the translated names pick the wrong theme.
    for (const QorStyle::Theme& theme : themes) {
        auto* item = new QListWidgetItem(QIcon(swatch(theme)), themeName(theme), list);
        item->setData(Qt::UserRole, theme.id);
        item->setData(Qt::SizeHintRole, QSize(0, 30));
        if (theme.id == currentThemeId)
            list->setCurrentItem(item);
    }
    // Reached when the given id matches no theme; the first one is then highlighted. An empty list
    // keeps the row at -1, which showPreview() ignores.
    if (list->currentItem() == nullptr && list->count() > 0)
        list->setCurrentRow(0);

    preview = new ThemePreview(this);
    row->addWidget(list, 0);
    row->addWidget(preview, 1);
    column->addLayout(row, 1);

    note = new QLabel(this);
    note->setWordWrap(true);
    QorStyle::setRole(note, QorStyle::Info);
    column->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancelButton = new QPushButton(this);
    saveButton = new QPushButton(this);
    saveButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);

    // The preview works from its own copy of the theme list.
    connect(list, &QListWidget::currentRowChanged, this,
            [this, copy = QList<QorStyle::Theme>(themes)](int r) { showPreview(copy, r); });
    // A double click on a theme does the same as Save.
    connect(list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(saveButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The selection above was made before the connection existed.
    showPreview(themes, list->currentRow());

    retranslateUi();
    resize(560, 330);
}

ThemeDialog::~ThemeDialog() = default;

QString ThemeDialog::selectedThemeId() const
{
    const QListWidgetItem* item = list->currentItem();
    if (item == nullptr)
        return QorStyle::defaultThemeId();
    // The id was stored when the list was filled, so a translated name has no effect on the
    // result.
    return item->data(Qt::UserRole).toString();
}

QPixmap ThemeDialog::swatch(const QorStyle::Theme& theme)
{
    QPixmap pixmap(28, 18);
    // A new pixmap has undefined contents, and the corners outside the rounded rectangle are never
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(solidPen(theme.border, 1));
    p.setBrush(theme.window);
    p.drawRoundedRect(QRectF(0.5, 0.5, 27, 17), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.accent);
    p.drawRoundedRect(QRectF(15, 4, 9, 10), 2, 2);
    p.fillRect(QRectF(4, 6, 8, 2), theme.text);
    p.fillRect(QRectF(4, 10, 6, 2), theme.text);
    // Ends the painting explicitly, as the painter would otherwise still be active on the pixmap
    // while it is being returned.
    p.end();
    return pixmap;
}

void ThemeDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QDialog::changeEvent(event);
}

void ThemeDialog::retranslateUi()
{
    setWindowTitle(tr("Interface Theme"));
    title->setText(tr("Choose an interface theme"));
    note->setText(tr("The monitor stays dark in every theme so LED colours read correctly."));
    saveButton->setText(tr("Save"));
    cancelButton->setText(tr("Cancel"));
    const QList<QorStyle::Theme>& themes = QorStyle::themes();
    // Replaces just the text, so the selection, the stored ids and the icons stay. The second
    // bound keeps at() within the theme list.
    for (int i = 0; i < list->count() && i < themes.size(); ++i)
        list->item(i)->setText(themeName(themes.at(i)));
    // The preview stores no text of its own; paintEvent() translates while drawing, so a repaint
    // is enough.
    preview->update();
}

void ThemeDialog::showPreview(const QList<QorStyle::Theme>& themes, int row)
{
    // The row is -1 when no item is current, and at() must not be called with that.
    if (row < 0 || row >= themes.size())
        return;
    // A full copy, so painting never depends on the list passed in still existing.
    preview->theme = themes.at(row);
    preview->hasTheme = true;
    preview->update();
}
