#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QApplication;
class QWidget;

// The five built-in colour themes, the application palette and style sheet
// made from the current one, and the label styling that the sheet selects on.
namespace QorStyle {

// One built-in theme. The 33 colours stand in the order of the style-sheet
// keys; `frame` is the only colour that is not opaque.
struct Theme
{
    QString id;                        // stable identifier, stored in "ui/theme"
    const char* displayName = nullptr; // English; shown through translate("QorStyle", ...)
    bool dark = false;

    QColor window;
    QColor panel;
    QColor raised;
    QColor raisedHover;
    QColor tab;
    QColor border;
    QColor frame;
    QColor rowBorder;
    QColor alternate;
    QColor header;
    QColor menuBar;
    QColor tooltip;
    QColor text;
    QColor textSoft;
    QColor textDim;
    QColor textOff;
    QColor tabText;
    QColor disabledBg;
    QColor disabledBorder;
    QColor accent;
    QColor accentText;
    QColor heading;
    QColor accentHot;
    QColor accentDown;
    QColor onAccent;
    QColor tabSelected;
    QColor error;
    QColor warning;
    QColor ok;
    QColor spinField;
    QColor spinButton;
    QColor spinHover;
    QColor spinPressed;
};

// Number of colours of a theme.
constexpr int colorCount = 33;

// The colour names of a theme in order ("window", "panel", ..., "spinPressed").
const QList<QString>& colorKeys();
// The colour at `index` (0 to 32, in the order of colorKeys()); an index
// outside that range gives an invalid colour.
QColor colorAt(const Theme& theme, int index);

// The five themes in their fixed order; built once, alive for the whole run.
const QList<Theme>& themes();
// "dark-holvane", the id of the first theme.
QString defaultThemeId();
// Makes the theme with exactly this id current and returns true; with no such
// id makes the first theme current and returns false. Applies nothing.
bool setCurrentTheme(const QString& id);
// The current theme (the first one until setCurrentTheme changes it). Code that
// paints reads this again each time: a reference names the theme of its moment.
const Theme& current();

// Sets the application palette and the application style sheet from the
// current theme.
void apply(QApplication* app);
// The style-sheet template with every colour placeholder filled from the
// current theme.
QString styleSheet();
// Fills the placeholders "{key}" and "{key/alpha}" of a style-sheet text from
// a theme: "rgb(r, g, b)", or "rgba(r, g, b, a)" below alpha 255; a key that
// names no colour gives magenta, so that a misspelt key shows at a glance.
QString fillPlaceholders(const QString& sheetTemplate, const Theme& theme);

// Role of a plain label, carried by the dynamic property "role".
enum Role : int { Info = 0, Section = 1 };
// Level of a status message, carried by the dynamic property "msg".
enum MsgLevel : int { MsgInfo = 0, MsgWarning = 1, MsgError = 2 };

// Give a widget a role, respectively a message level (the other property is
// removed) and repolish it so that the style sheet applies at once. Null
// widgets are ignored; a widget that already shows the asked style is left
// alone.
void setRole(QWidget* widget, Role role);
void setMsgLevel(QWidget* widget, MsgLevel level);
// The current theme's colour of a message level: `warning`, `error`, else `ok`.
QColor msgColor(MsgLevel level);

} // namespace QorStyle
