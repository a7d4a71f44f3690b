#include "style/style_sheet_template.h"

// Every colour is a placeholder {key} or {key/alpha} naming one of the
// theme's 33 colours; QorStyle::styleSheet() fills them from the current theme.
//
// Rule order matters where specificity ties: the disabled-label rule stands
// before the role and message rules, so that a label with a role or a level
// keeps its colour inside a disabled panel while a plain label dims.
const char* const QorStyle::styleSheetTemplate = R"QSS(
QWidget {
    background-color: transparent;
    color: {text};
    font-family: Arial;
    font-size: 12px;
}

QMainWindow, QDialog {
    background-color: {window};
}

QLabel {
    background: transparent;
}

/* The minimum heights keep text from being clipped when a layout squeezes
   the side panel: 12 px Arial is 18 px tall. */
QLineEdit {
    background-color: {panel};
    color: {accentText};
    border: 1px solid {border};
    border-radius: 3px;
    padding: 5px;
    min-height: 18px;
    selection-background-color: {accent};
    selection-color: {onAccent};
}
QLineEdit:disabled {
    background-color: {disabledBg};
    color: {textDim};
}

QPushButton {
    background-color: {accent/40};
    color: {text};
    border: 2px solid {accent};
    border-radius: 3px;
    padding: 6px 14px;
    min-height: 18px;
    font-weight: bold;
}
QPushButton:hover {
    background-color: {accent/100};
}
QPushButton:pressed {
    background-color: {accentDown};
}
QPushButton:checked {
    background-color: {error/60};
    border: 2px solid {error};
}
QPushButton:disabled {
    background-color: {disabledBg};
    border: 2px solid {disabledBorder};
    color: {textDim};
}

QToolButton {
    background-color: {raised};
    color: {text};
    border: 2px solid {frame};
    border-radius: 3px;
    padding: 4px 10px;
    min-height: 18px;
}
QToolButton:hover {
    background-color: {raisedHover};
}
QToolButton:pressed {
    background-color: {accentDown};
}

QComboBox {
    background: {panel};
    color: {accentText};
    font-weight: bold;
    border: 1px solid {border};
    border-radius: 3px;
    padding: 4px;
    min-height: 18px;
}
QComboBox:disabled {
    background: {disabledBg};
    color: {textDim};
}

/* As tall as the combo box beside it. */
QSpinBox {
    background: {spinField};
    color: {accentText};
    font-weight: bold;
    border: 1px solid {border};
    border-radius: 3px;
    padding: 2px;
    min-height: 22px;
    min-width: 90px;
}
QSpinBox QLineEdit {
    border: none;
    background: transparent;
}
QSpinBox:disabled {
    background: {disabledBg};
    color: {textDim};
}

QSpinBox::up-button, QSpinBox::down-button {
    background: {spinButton};
    border: none;
    width: 16px;
    border-radius: 2px;
}
QSpinBox::up-button:hover, QSpinBox::down-button:hover {
    background: {spinHover};
}
QSpinBox::up-button:pressed, QSpinBox::down-button:pressed {
    background: {spinPressed};
}

QSpinBox::up-arrow {
    image: url(:/icons/UpDSpinBoxIcon.png);
    width: 10px;
    height: 10px;
}
QSpinBox::down-arrow {
    image: url(:/icons/DownDSpinBoxIcon.png);
    width: 10px;
    height: 10px;
}

QComboBox::drop-down {
    background: {raised};
    border: none;
    width: 20px;
}
QComboBox::down-arrow {
    image: url(:/icons/DownDSpinBoxIcon.png);
    width: 10px;
    height: 10px;
}
QComboBox QAbstractItemView {
    background: {panel};
    color: {text};
    selection-background-color: {accent};
    selection-color: {onAccent};
    border: 1px solid {border};
}

QGroupBox {
    border: 1px solid {border};
    border-radius: 3px;
    margin-top: 10px;
    padding-top: 8px;
    font-weight: bold;
}
QGroupBox::title {
    color: {heading};
    subcontrol-origin: margin;
    left: 8px;
    padding: 0 4px;
}

QTreeWidget, QListWidget {
    background-color: {panel};
    border: 1px solid {border};
    border-radius: 3px;
    alternate-background-color: {alternate};
    outline: none;
}
QTreeWidget::item, QListWidget::item {
    padding: 3px;
}
QTreeWidget::item:selected, QListWidget::item:selected {
    background-color: {accent/120};
    color: {text};
}

QHeaderView::section {
    background-color: {header};
    color: {textSoft};
    border: none;
    border-bottom: 1px solid {border};
    padding: 4px;
    font-weight: bold;
}

QTextBrowser {
    background-color: {panel};
    border: 1px solid {border};
    border-radius: 3px;
    color: {textSoft};
    font-family: Consolas, 'Courier New', monospace;
    font-size: 11px;
}

QCheckBox {
    color: {textSoft};
    font-weight: bold;
}
QCheckBox:disabled {
    color: {textOff};
}
QCheckBox::indicator {
    width: 14px;
    height: 14px;
    border: 1px solid {border};
    border-radius: 3px;
    background: {panel};
}
QCheckBox::indicator:checked {
    background: {accent};
    border: 1px solid {accent};
}

/* Radio buttons need indicators of their own: the check-box rules do not
   reach them, and without a sheet indicator the platform style may not show
   the checked state under an application style sheet. */
QRadioButton {
    color: {textSoft};
    font-weight: bold;
    spacing: 6px;
}
QRadioButton:disabled {
    color: {textOff};
}
QRadioButton::indicator {
    width: 14px;
    height: 14px;
    border: 1px solid {border};
    border-radius: 8px;
    background: {panel};
}
QRadioButton::indicator:hover {
    border: 1px solid {accent};
}
QRadioButton::indicator:checked {
    border: 1px solid {accent};
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0.0 {accent}, stop:0.45 {accent}, stop:0.5 {panel}, stop:1.0 {panel});
}
QRadioButton::indicator:disabled {
    border: 1px solid {disabledBorder};
}
QRadioButton::indicator:checked:disabled {
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0.0 {textDim}, stop:0.45 {textDim}, stop:0.5 {panel}, stop:1.0 {panel});
}

QScrollBar:vertical {
    background: {panel};
    border: none;
    width: 10px;
}
QScrollBar:horizontal {
    background: {panel};
    border: none;
    height: 10px;
}
QScrollBar::handle {
    background: {accent};
    border-radius: 5px;
    min-height: 24px;
    min-width: 24px;
}
QScrollBar::handle:hover {
    background: {accentHot};
}
QScrollBar::handle:pressed {
    background: {accent/200};
}
QScrollBar::add-line, QScrollBar::sub-line {
    height: 0;
    width: 0;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}

QSlider::groove:horizontal {
    height: 5px;
    background: {panel};
    border: 1px solid {border};
    border-radius: 3px;
}
QSlider::sub-page:horizontal {
    background: {accent};
    border-radius: 3px;
}
QSlider::handle:horizontal {
    background: {accentText};
    width: 11px;
    margin: -5px 0;
    border-radius: 3px;
}
QSlider::handle:horizontal:hover {
    background: {accentHot};
}
QSlider:disabled::sub-page:horizontal, QSlider:disabled::handle:horizontal {
    background: {raisedHover};
}

QTabWidget::pane {
    background: {panel};
    border: 2px solid {frame};
    border-radius: 5px;
}
QTabBar::tab {
    background: {tab};
    color: {tabText};
    border: 2px solid {frame};
    border-radius: 5px 5px 0px 0px;
    padding: 5px 10px;
}
QTabBar::tab:selected {
    background: {tab};
    color: {tabSelected};
    border-bottom: none;
}
QTabBar::tab:hover {
    background: {accent/50};
}

QMenuBar {
    background-color: {menuBar};
    color: {text};
    font-weight: bold;
    font-size: 13px;
}
QMenuBar::item {
    background: transparent;
    padding: 4px 10px;
}
QMenuBar::item:selected {
    background-color: {accent/110};
}
QMenuBar::item:pressed {
    background-color: {accent};
    color: {onAccent};
}

QMenu {
    background-color: {panel};
    color: {text};
    border: 1px solid {border};
    padding: 4px 0px;
}
QMenu::item {
    padding: 5px 28px 5px 30px;
    background: transparent;
}
QMenu::item:selected {
    background-color: {accent/120};
    color: {text};
}
QMenu::item:disabled {
    color: {textDim};
}
QMenu::separator {
    height: 1px;
    background: {border};
    margin: 4px 10px;
}
QMenu::icon {
    padding-left: 8px;
}
QMenu::indicator {
    width: 13px;
    height: 13px;
    left: 8px;
}
QMenu::indicator:non-exclusive:unchecked {
    border: 1px solid {border};
    border-radius: 3px;
    background: {panel};
}
QMenu::indicator:non-exclusive:checked {
    border: 1px solid {accent};
    border-radius: 3px;
    background: {accent};
}
QMenu::indicator:exclusive:unchecked {
    border: 1px solid {border};
    border-radius: 7px;
    background: {panel};
}
QMenu::indicator:exclusive:checked {
    border: 1px solid {accent};
    border-radius: 7px;
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0.0 {accent}, stop:0.45 {accent}, stop:0.5 {panel}, stop:1.0 {panel});
}

/* Selected by name, not type: the labels inside a row are frames too. */
QFrame#gpsRow {
    border: 1px solid {rowBorder};
    border-radius: 3px;
}

QLabel:disabled {
    color: {textDim};
}

QLabel[role="info"] {
    color: {textSoft};
    font-weight: bold;
    font-family: Consolas, 'Courier New', monospace;
}
QLabel[role="section"] {
    color: {heading};
    font-weight: bold;
    letter-spacing: 1px;
}

QLabel[msg="info"] {
    color: {ok};
    font-weight: bold;
    font-family: Consolas, 'Courier New', monospace;
}
QLabel[msg="warning"] {
    color: {warning};
    font-weight: bold;
    font-family: Consolas, 'Courier New', monospace;
}
QLabel[msg="error"] {
    color: {error};
    font-weight: bold;
    font-family: Consolas, 'Courier New', monospace;
}

QSplitter::handle {
    background: {raised};
}

QStatusBar {
    background: {panel};
    color: {textSoft};
}

QToolTip {
    background-color: {tooltip};
    color: {text};
    border: 1px solid {accent};
    padding: 4px;
}
)QSS";
