#pragma once

#include "style/qor_style.h"

#include <QDialog>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QEvent;
class QLabel;
class QListWidget;
class QPaintEvent;
class QPixmap;
class QPushButton;

// A miniature of the main window painted wholly in the colours of one theme,
// so that a theme can be judged before it is applied. It has no meta-object:
// the theme dialog writes `theme` and `hasTheme` and calls update().
class ThemePreview : public QWidget
{
public:
    explicit ThemePreview(QWidget* parent = nullptr);
    ~ThemePreview() override;

    // Where the elements of the miniature stand for a widget of `size`.
    struct Layout
    {
        QRectF outer;     // O
        QRectF menuBar;   // M
        QRectF tab1;      // T1
        QRectF tab2;      // T2
        QRectF panel;     // P
        QRectF field;     // F
        QRectF button;    // B
        QRectF checkBox;  // C
        QRectF radio;     // R
        qreal statusBaseline0 = 0; // first of the three status lines; the others 15 and 30 below
    };
    static Layout layoutFor(const QSizeF& size);

    QorStyle::Theme theme;
    bool hasTheme = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The modal theme picker. It applies nothing and writes no setting: the caller
// reads selectedThemeId() after an accepted exec() and applies it.
class ThemeDialog : public QDialog
{
    Q_OBJECT

public:
    ThemeDialog(const QString& currentThemeId, QWidget* parent = nullptr);
    ~ThemeDialog() override;

    // The id of the highlighted theme; the default theme's id when none is.
    QString selectedThemeId() const;

    // The list icon of a theme, painted in that theme's own colours.
    static QPixmap swatch(const QorStyle::Theme& theme);

    QLabel* title = nullptr;
    QListWidget* list = nullptr;
    ThemePreview* preview = nullptr;
    QLabel* note = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    // Copies theme `row` into the preview; a row outside the list keeps the last one.
    void showPreview(const QList<QorStyle::Theme>& themes, int row);
};
