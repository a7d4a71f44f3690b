/*
 * Keeps the colour themes as a table, turns it into Theme values on first use, and applies the
 * current one to the application as a palette and a style sheet. A colour's index ties together
 * its key name, its Theme field and its table column, so those three lists must stay in the same
 * order. setCurrentTheme() merely stores an index; apply() has to follow before widgets show the
 * change. Single widgets are marked through dynamic properties by setRole() and setMsgLevel(),
 * which exclude each other.
 */
#include "style/qor_style.h"

#include "style/style_sheet_template.h"

#include <QApplication>
#include <QBrush>
#include <QEvent>
#include <QFont>
#include <QGraphicsScene>
#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <array>
#include <utility>

namespace QorStyle {

namespace {

using ColorMember = QColor Theme::*;

// The colour fields in key order; the one place that ties a key to a field.
constexpr std::array<ColorMember, colorCount> colorMembers = {
    &Theme::window,     &Theme::panel,          &Theme::raised,      &Theme::raisedHover,
    &Theme::tab,        &Theme::border,         &Theme::frame,       &Theme::rowBorder,
    &Theme::alternate,  &Theme::header,         &Theme::menuBar,     &Theme::tooltip,
    &Theme::text,       &Theme::textSoft,       &Theme::textDim,     &Theme::textOff,
    &Theme::tabText,    &Theme::disabledBg,     &Theme::disabledBorder, &Theme::accent,
    &Theme::accentText, &Theme::heading,        &Theme::accentHot,   &Theme::accentDown,
    &Theme::onAccent,   &Theme::tabSelected,    &Theme::error,       &Theme::warning,
    &Theme::ok,         &Theme::spinField,      &Theme::spinButton,  &Theme::spinHover,
    &Theme::spinPressed,
};

// Position of "frame" in the key order, counted from 0. It has to move along when a key is
// inserted before it.
constexpr int frameIndex = 6;
// Out of 255, so about 59 percent opaque. The table holds no alpha, which is why buildThemes()
// adds this one.
constexpr int frameAlpha = 150;

// Entry i names the field in `colorMembers[i]`, and a style sheet template refers to a colour by
// this name. An entry left out still compiles and leaves a null pointer at the end.
const char* const keyNames[colorCount] = {
    "window",     "panel",      "raised",     "raisedHover", "tab",        "border",
    "frame",      "rowBorder",  "alternate",  "header",      "menuBar",    "tooltip",
    "text",       "textSoft",   "textDim",    "textOff",     "tabText",    "disabledBg",
    "disabledBorder", "accent", "accentText", "heading",     "accentHot",  "accentDown",
    "onAccent",   "tabSelected", "error",     "warning",     "ok",         "spinField",
    "spinButton", "spinHover",  "spinPressed",
};

// One theme as plain data. The order of the rows matters: the first is the default and also the
// fallback for an unknown id.
struct ThemeRow
{
    const char* id;
    // The source text as marked for translation. The macro does not translate it, and
    // buildThemes() passes it on as it stands.
    const char* displayName;
    bool dark;
    std::array<QRgb, colorCount> rgb; // in key order, without alpha
};

// clang-format off
const ThemeRow themeRows[] = {
    {"dark-holvane", QT_TRANSLATE_NOOP("QorStyle", "Dark Holvane"), true,
     {0x282828, 0x1e1e1e, 0x3c3c3c, 0x505050, 0x000000, 0x646464, 0x969696, 0x464646, 0x242424,
      0x323232, 0x555555, 0x191919, 0xffffff, 0xc8c8c8, 0x787878, 0x646464, 0xffffff, 0x323232,
      0x505050, 0xf08220, 0xfa8c2a, 0xf58220, 0xff9632, 0xe14610, 0x141414, 0xf08220, 0xff6464,
      0xf5c346, 0x78cd82, 0x001a1e, 0x000000, 0xff9632, 0xe16e0a}},
    {"light-holvane", QT_TRANSLATE_NOOP("QorStyle", "Light Holvane"), false,
     {0xececec, 0xffffff, 0xdadada, 0xc6c6c6, 0xfafafa, 0xa5a5a5, 0x787878, 0xc8c8c8, 0xf6f6f6,
      0xe2e2e2, 0xdedede, 0xffffff, 0x1e1e1e, 0x464646, 0x969696, 0xa5a5a5, 0x505050, 0xe2e2e2,
      0xc8c8c8, 0xf08220, 0xb95500, 0xc85f0a, 0xff9632, 0xe14610, 0x141414, 0xc85f0a, 0xc82828,
      0xa06e00, 0x1e873c, 0xffffff, 0x2d2d2d, 0xff9632, 0xe16e0a}},
    {"light", QT_TRANSLATE_NOOP("QorStyle", "Light"), false,
     {0xf3f3f3, 0xffffff, 0xe1e1e1, 0xcdcdcd, 0xfafafa, 0xaaaaaa, 0x787878, 0xcdcdcd, 0xf7f7f7,
      0xe8e8e8, 0xebebeb, 0xffffff, 0x191919, 0x464646, 0x969696, 0xaaaaaa, 0x505050, 0xe8e8e8,
      0xcdcdcd, 0x0078d7, 0x005aaa, 0x005fb4, 0x2896f0, 0x005499, 0xffffff, 0x005fb4, 0xc82828,
      0xa06e00, 0x1e873c, 0xffffff, 0x3c3c3c, 0x2896f0, 0x005499}},
    {"dark", QT_TRANSLATE_NOOP("QorStyle", "Dark"), true,
     {0x202020, 0x161616, 0x343434, 0x484848, 0x0e0e0e, 0x555555, 0x828282, 0x3c3c3c, 0x1c1c1c,
      0x2c2c2c, 0x2d2d2d, 0x141414, 0xebebeb, 0xbebebe, 0x737373, 0x5f5f5f, 0x969696, 0x2c2c2c,
      0x464646, 0xc8c8c8, 0xe6e6e6, 0xdcdcdc, 0xe1e1e1, 0x8c8c8c, 0x141414, 0xffffff, 0xff6969,
      0xf0c350, 0x7dcd87, 0x161616, 0x000000, 0x6e6e6e, 0x4b4b4b}},
    {"dark-blue", QT_TRANSLATE_NOOP("QorStyle", "Dark & Blue"), true,
     {0x141824, 0x0d101a, 0x22293e, 0x303a58, 0x060810, 0x3c486e, 0x5a6eaa, 0x28304a, 0x111521,
      0x1c2234, 0x1e263c, 0x0a0c16, 0xebf0ff, 0xb4bed7, 0x697391, 0x555f7d, 0xb4bed7, 0x1c2132,
      0x323a55, 0x0c2de8, 0x789bff, 0x648cff, 0x3c5fff, 0x081eaa, 0xffffff, 0x789bff, 0xff6969,
      0xf0c350, 0x6ed28c, 0x0d101a, 0x000000, 0x3c5fff, 0x081eaa}},
};
// clang-format on

QList<Theme> buildThemes()
{
    QList<Theme> list;
    list.reserve(int(std::size(themeRows)));
    for (const ThemeRow& row : themeRows) {
        Theme t;
        t.id = QString::fromLatin1(row.id);
        t.displayName = row.displayName;
        t.dark = row.dark;
        for (int i = 0; i < colorCount; ++i) {
            QColor c = QColor::fromRgb(row.rgb[size_t(i)]);
            if (i == frameIndex)
                c.setAlpha(frameAlpha);
            // Writes through the member pointer: i = 0 sets `t.window`, i = 6 sets `t.frame`.
            t.*colorMembers[size_t(i)] = c;
        }
        list.append(t);
    }
    return list;
}

// Index into themes(). It stays in range because setCurrentTheme() stores either the position of a
// match or 0. There is no lock around it, so it belongs to one thread.
int currentIndex = 0;

// The inverse of `keyNames`, built on the first call: "window" gives 0, "frame" gives 6.
const QHash<QString, int>& keyTable()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> h;
        h.reserve(colorCount);
        for (int i = 0; i < colorCount; ++i)
            h.insert(QString::fromLatin1(keyNames[i]), i);
        return h;
    }();
    return table;
}

const QRegularExpression& placeholderPattern()
{
    // Group 1 is the key, the optional group 2 an alpha value: "{accent/80}" captures "accent" and
    // "80". A rule body such as "{ color: red; }" does not match, since nothing but word
    // characters and that suffix may stand between the braces.
    static const QRegularExpression re(QStringLiteral("\\{(\\w+)(?:/(\\d+))?\\}"));
    return re;
}

void repolish(QWidget* w)
{
    // Qt does not evaluate property selectors of a style sheet again when a dynamic property
    // changes; unpolishing and polishing makes it do so.
    QStyle* s = w->style();
    s->unpolish(w);
    s->polish(w);
    w->update();
}

// Sets `own` to `name`, removes `other`, and repolishes, unless the widget
// already carries exactly that.
void setExclusiveProperty(QWidget* w, const char* own, const char* other, const char* name)
{
    const QString value = QString::fromLatin1(name);
    if (w->property(own).toString() == value && !w->property(other).isValid())
        return;
    // Setting an invalid QVariant removes a dynamic property, which is what the isValid() test
    // above relies on at the next call.
    w->setProperty(other, QVariant());
    w->setProperty(own, value);
    repolish(w);
}

// When the application style sheet changes, Qt repolishes every styled widget
// once for itself and once more for each styled ancestor, and every pass puts
// the widget's own font and palette back before it sets the sheet's again. A
// widget deep in the window thus hears of a font, palette and style change a
// dozen times over, and reacts each time: a text browser lays its whole
// document out again, a tree measures every row, a scroll area sizes all its
// contents. While one of these batches lives it holds those notices back and,
// when it ends, hands each widget one of each kind it was sent, in the order
// they first came. A font that ends as it began is not announced at all: that
// notice would only lay out again what is already laid out for this very font.
// A graphics scene's own palette or font notice only asks its views to repaint
// the whole scene, and does so by painting the window at once, before the
// layouts have settled; the views' own notices repaint them anyway, so the
// scene's are dropped.
class ChangeNoticeBatch : public QObject
{
public:
    // Has to be created before the palette or the sheet changes, because the fonts recorded here
    // are what the destructor compares with. A filter on the application object sees the events of
    // the other objects in its thread too.
    explicit ChangeNoticeBatch(QApplication* app)
        : app(app)
    {
        const QWidgetList widgets = QApplication::allWidgets();
        fontsBefore.reserve(widgets.size());
        for (QWidget* w : widgets)
            fontsBefore.insert(w, w->font());
        app->installEventFilter(this);
    }

    ~ChangeNoticeBatch() override
    {
        // The filter goes first; otherwise it would catch the notices sent below and they would
        // not arrive.
        app->removeEventFilter(this);
        for (const Held& h : std::as_const(held)) {
            QWidget* w = h.widget.data();
            // The widget was destroyed while the batch lived.
            if (w == nullptr)
                continue;
            if (h.type == QEvent::FontChange) {
                const auto before = fontsBefore.constFind(w);
                // A widget created during the batch has no recorded font, so its notice is sent.
                if (before != fontsBefore.constEnd() && *before == w->font())
                    continue;
            }
            QEvent notice(h.type);
            QCoreApplication::sendEvent(w, &notice);
        }
    }

    ChangeNoticeBatch(const ChangeNoticeBatch&) = delete;
    ChangeNoticeBatch& operator=(const ChangeNoticeBatch&) = delete;

protected:
    // Returning true withholds the event. A widget sent font, palette and font again is held
    // twice, as font and then palette. Other event types pass through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::FontChange && type != QEvent::PaletteChange && type != QEvent::StyleChange)
            return false;
        // For objects that are not widgets, a scene's font or palette notice is swallowed without
        // being held, and anything else passes.
        if (!watched->isWidgetType())
            return type != QEvent::StyleChange && qobject_cast<QGraphicsScene*>(watched) != nullptr;
        if (!seen.contains({watched, int(type)})) {
            seen.insert({watched, int(type)});
            held.append({QPointer<QWidget>(static_cast<QWidget*>(watched)), type});
        }
        return true;
    }

private:
    struct Held
    {
        QPointer<QWidget> widget;
        QEvent::Type type;
    };

    QApplication* app;
    // The pointers serve as lookup keys and are not followed, so an entry may outlast its widget.
    QHash<const QWidget*, QFont> fontsBefore;
    // Tells whether a widget and type pair is already in `held`. Both containers are needed,
    // because a QSet keeps no order.
    QSet<std::pair<const QObject*, int>> seen;
    QList<Held> held;
};

} // namespace

const QList<QString>& colorKeys()
{
    static const QList<QString> keys = [] {
        QList<QString> k;
        k.reserve(colorCount);
        for (const char* name : keyNames)
            k.append(QString::fromLatin1(name));
        return k;
    }();
    return keys;
}

QColor colorAt(const Theme& theme, int index)
{
    // An index out of range gives an invalid QColor, not an error.
    if (index < 0 || index >= colorCount)
        return QColor();
    return theme.*colorMembers[size_t(index)];
}

const QList<Theme>& themes()
{
    // Built once and not changed afterwards, so references from here and from current() stay
    // valid. One taken before setCurrentTheme() goes on meaning the earlier theme.
    static const QList<Theme> list = buildThemes();
    return list;
}

QString defaultThemeId() { return themes().first().id; }

bool setCurrentTheme(const QString& id)
{
    const QList<Theme>& list = themes();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id) {
            currentIndex = i;
            return true;
        }
    }
    // An unknown id does not keep the previous theme: it switches to the first one and reports
    // false.
    currentIndex = 0;
    return false;
}

const Theme& current() { return themes().at(currentIndex); }

QString styleSheet() { return fillPlaceholders(QString::fromUtf8(styleSheetTemplate), current()); }

QString fillPlaceholders(const QString& tmpl, const Theme& theme)
{
    const QHash<QString, int>& keys = keyTable();

    QString out;
    out.reserve(tmpl.size() + 2048);
    // End of the previous placeholder; the text from here to the next match is copied as it is. In
    // "dark-holvane", "{text}" becomes "rgb(255, 255, 255)", "{accent/80}" becomes "rgba(240, 130,
    // 32, 80)", and "{frame}" takes its own alpha and becomes "rgba(150, 150, 150, 150)".
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = placeholderPattern().globalMatch(tmpl);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(tmpl).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();

        const int index = keys.value(m.captured(1), -1);
        // An unknown key yields magenta instead of stopping the fill.
        const QColor color = index >= 0 ? colorAt(theme, index) : QColor(255, 0, 255);
        int alpha = color.alpha();
        if (m.lastCapturedIndex() >= 2 && m.capturedLength(2) > 0) {
            bool fits = false;
            alpha = m.captured(2).toInt(&fits);
            // The group holds nothing but digits, so the conversion fails on overflow alone, and
            // the colour then turns fully transparent. A value such as 300 does convert and is
            // written as opaque.
            if (!fits)
                alpha = 0;
        }
        if (alpha >= 255)
            out += QStringLiteral("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
        else
            out += QStringLiteral("rgba(%1, %2, %3, %4)")
                       .arg(color.red())
                       .arg(color.green())
                       .arg(color.blue())
                       .arg(alpha);
    }
    // The rest after the last placeholder, or the whole template when there was none.
    out += QStringView(tmpl).mid(last);
    return out;
}

void apply(QApplication* app)
{
    if (app == nullptr)
        return;
    const Theme& t = current();
    // Starts from the application's palette, so roles not set below keep their present brushes.
    QPalette pal = QGuiApplication::palette();
    const auto set = [&pal](QPalette::ColorRole role, const QColor& c) {
        pal.setBrush(QPalette::All, role, QBrush(c));
    };
    set(QPalette::Window, t.window);
    set(QPalette::WindowText, t.text);
    set(QPalette::Base, t.panel);
    set(QPalette::AlternateBase, t.alternate);
    set(QPalette::Text, t.text);
    set(QPalette::Button, t.raised);
    set(QPalette::ButtonText, t.text);
    set(QPalette::BrightText, t.text);
    set(QPalette::ToolTipBase, t.tooltip);
    set(QPalette::ToolTipText, t.text);
    set(QPalette::Highlight, t.accent);
    set(QPalette::HighlightedText, t.onAccent);
    set(QPalette::Link, t.accentText);
    set(QPalette::PlaceholderText, t.textDim);
    // These must follow the calls above, because QPalette::All includes the disabled group and
    // would overwrite them.
    pal.setBrush(QPalette::Disabled, QPalette::WindowText, QBrush(t.textDim));
    pal.setBrush(QPalette::Disabled, QPalette::Text, QBrush(t.textDim));
    pal.setBrush(QPalette::Disabled, QPalette::ButtonText, QBrush(t.textDim));
    // Lives until the function returns, so the held notices go out once both the palette and the
    // sheet are in place.
    const ChangeNoticeBatch batch(app);
    QApplication::setPalette(pal);
    app->setStyleSheet(styleSheet());
}

void setRole(QWidget* widget, Role role)
{
    if (widget == nullptr)
        return;
    // Clears "msg" as well, so a widget that showed a message level loses it when it gets a role.
    // A role other than Section is written as "info".
    setExclusiveProperty(widget, "role", "msg", role == Section ? "section" : "info");
}

void setMsgLevel(QWidget* widget, MsgLevel level)
{
    if (widget == nullptr)
        return;
    const char* name = level == MsgError ? "error" : level == MsgWarning ? "warning" : "info";
    setExclusiveProperty(widget, "msg", "role", name);
}

QColor msgColor(MsgLevel level)
{
    const Theme& t = current();
    switch (level) {
    case MsgWarning:
        return t.warning;
    case MsgError:
        return t.error;
    // Other levels, informational ones included, share the `ok` colour.
    default:
        return t.ok;
    }
}

} // namespace QorStyle
