/*
 * Exercises the theme dialog and its preview through their own widgets and members, taking most
 * expected values from the table that QorStyle::themes() returns. Dialog tests build a dialog,
 * drive its list or buttons, and then read back the current row, the preview's copied theme and
 * the selected id. Painting is checked without a window: the preview is rendered into an image and
 * single pixels are compared with the theme's colours. The language test installs a translator
 * that brackets each text and records its source, which shows both what was translated and when.
 * That translator acts on the whole application, so it has to be switched off again before the
 * test ends.
 */
#include "panels/theme_dialog.h"
#include "panel_test_support.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTranslator>
#include <QtTest>

namespace {

using PanelTest::switchLanguage;

// Marks every text of the listed contexts and remembers which sources it was
// asked for, so a test sees what was translated and what was left alone.
class MarkingTranslator : public QTranslator
{
public:
    explicit MarkingTranslator(QSet<QByteArray> contexts)
        : contexts(std::move(contexts))
    {
    }
    // A null result makes Qt fall back to the source text, so contexts outside the set stay
    // readable as they are. Within the set "Save" becomes "[Save]", and the disambiguation and
    // plural arguments play no part.
    QString translate(const char* ctx, const char* source, const char*, int) const override
    {
        if (!contexts.contains(QByteArray(ctx)))
            return QString();
        asked.insert(QString::fromUtf8(source));
        return QStringLiteral("[%1]").arg(QString::fromUtf8(source));
    }
    // A translator that loaded no file reports itself as empty by default, and Qt sends no
    // language change event when an empty one is installed. Without this override the dialog would
    // not be told to retranslate.
    bool isEmpty() const override { return false; }

    // Mutable because translate() is const. It holds source texts rather than results, and as a
    // set it ignores how often a text was looked up.
    mutable QSet<QString> asked;

private:
    QSet<QByteArray> contexts;
};


// Passing empty render flags leaves out the window background and the children, so the image holds
// only what the preview paints itself. The returned image has the requested size, so pixel
// coordinates equal widget coordinates.
QImage renderPreview(ThemePreview& preview, const QSize& size)
{
    preview.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has undefined contents. Starting from transparent lets the tests tell unpainted
    // pixels by their alpha of 0.
    image.fill(Qt::transparent);
    preview.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Source-over of `top` on an opaque `bottom`, as the painter blends it.
QColor blend(const QColor& top, const QColor& bottom)
{
    // With an alpha of 50, a is 50/255 or about 0.196, so the result takes about a fifth of `top`
    // and the rest of `bottom`. The result itself is opaque.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// Compares red, green and blue separately, with room for rounding in blending. Alpha is left out,
// so transparent corners need their own qAlpha check.
bool near(QRgb actual, const QColor& expected, int tolerance = 2)
{
    return qAbs(qRed(actual) - expected.red()) <= tolerance && qAbs(qGreen(actual) - expected.green()) <= tolerance
        && qAbs(qBlue(actual) - expected.blue()) <= tolerance;
}

QString describe(QRgb c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(qAlpha(c));
}

} // namespace

class TestThemeDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // No translator is installed here, so the widgets show the source texts and can be compared
    // with plain literals.
    void constructionListsEveryThemeWithTexts()
    {
        ThemeDialog dialog(QorStyle::defaultThemeId(), nullptr);
        const QList<QorStyle::Theme>& themes = QorStyle::themes();
        // Has to come before the loop: a failed QCOMPARE leaves the test, while item(i) returns
        // null for a missing row and would be dereferenced.
        QCOMPARE(dialog.list->count(), themes.size());
        for (int i = 0; i < themes.size(); ++i) {
            const QListWidgetItem* item = dialog.list->item(i);
            QCOMPARE(item->text(), QString::fromUtf8(themes.at(i).displayName));
            // The id in UserRole ties a row to its theme whatever language the row's text is in.
            QCOMPARE(item->data(Qt::UserRole).toString(), themes.at(i).id);
            QCOMPARE(item->data(Qt::SizeHintRole).toSize(), QSize(0, 30));
            QVERIFY(!item->icon().isNull());
        }
        // Equals the size of the pixmap from ThemeDialog::swatch(), which the painting test
        // checks, so icons are shown unscaled.
        QCOMPARE(dialog.list->iconSize(), QSize(28, 18));
        QCOMPARE(dialog.list->minimumWidth(), 190);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Interface Theme"));
        QCOMPARE(dialog.title->text(), QStringLiteral("Choose an interface theme"));
        QCOMPARE(dialog.title->property("role").toString(), QStringLiteral("section"));
        QCOMPARE(dialog.note->text(),
                 QStringLiteral("The monitor stays dark in every theme so LED colours read correctly."));
        QCOMPARE(dialog.note->property("role").toString(), QStringLiteral("info"));
        QVERIFY(dialog.note->wordWrap());
        QCOMPARE(dialog.saveButton->text(), QStringLiteral("Save"));
        QCOMPARE(dialog.cancelButton->text(), QStringLiteral("Cancel"));
        QVERIFY(dialog.saveButton->isDefault());
        QVERIFY(dialog.isModal());
        // The dialog is never shown here, so this is the size it was constructed with and not one
        // a window manager chose.
        QCOMPARE(dialog.size(), QSize(560, 330));
        QCOMPARE(dialog.preview->minimumSize(), QSize(300, 210));
    }

    // Ids that match no theme open the first row. The lookup is case-sensitive: the upper-cased id
    // of theme 3 gives row 0 and not row 3. The fixed indexes need a table of at least five
    // themes.
    void opensOnGivenThemeOrFirst_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("row");
        QTest::newRow("third theme") << QorStyle::themes().at(2).id << 2;
        QTest::newRow("last theme") << QorStyle::themes().at(4).id << 4;
        QTest::newRow("unknown id") << QStringLiteral("solarized") << 0;
        QTest::newRow("case differs") << QorStyle::themes().at(3).id.toUpper() << 0;
        QTest::newRow("empty id") << QString() << 0;
    }
    void opensOnGivenThemeOrFirst()
    {
        QFETCH(QString, id);
        QFETCH(int, row);
        ThemeDialog dialog(id, nullptr);
        const QorStyle::Theme& expected = QorStyle::themes().at(row);
        QCOMPARE(dialog.list->currentRow(), row);
        QCOMPARE(dialog.selectedThemeId(), expected.id);
        // The preview must have its theme as soon as the constructor returns, before anything is
        // shown or clicked.
        QVERIFY(dialog.preview->hasTheme);
        QCOMPARE(dialog.preview->theme.id, expected.id);
        QCOMPARE(dialog.preview->theme.dark, expected.dark);
        // Walks the colours by index, so a colour added to the table is compared without a change
        // here.
        for (int k = 0; k < QorStyle::colorCount; ++k)
            QCOMPARE(QorStyle::colorAt(dialog.preview->theme, k), QorStyle::colorAt(expected, k));
    }

    void highlightFollowsRowAndNoRowKeepsLastTheme()
    {
        ThemeDialog dialog(QString(), nullptr);
        dialog.list->setCurrentRow(4);
        QCOMPARE(dialog.preview->theme.id, QorStyle::themes().at(4).id);
        QCOMPARE(dialog.selectedThemeId(), QorStyle::themes().at(4).id);
        // Row -1 means no current item. The preview then goes on showing theme 4, while
        // selectedThemeId() falls back to the default, so the two may differ in this state.
        dialog.list->setCurrentRow(-1);
        QCOMPARE(dialog.preview->theme.id, QorStyle::themes().at(4).id);
        QCOMPARE(dialog.selectedThemeId(), QorStyle::defaultThemeId());
    }

    void closingAcceptsOrRejects_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        // The casts are needed because the column is declared as int, and QTest rejects a value
        // whose type differs from its column.
        QTest::newRow("double click") << QStringLiteral("double") << int(QDialog::Accepted);
        QTest::newRow("save") << QStringLiteral("save") << int(QDialog::Accepted);
        QTest::newRow("cancel") << QStringLiteral("cancel") << int(QDialog::Rejected);
        QTest::newRow("escape") << QStringLiteral("escape") << int(QDialog::Rejected);
    }
    void closingAcceptsOrRejects()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        // Opens on theme 0 while each path moves to row 3, so the final check on the id proves
        // that the move was taken over.
        ThemeDialog dialog(QorStyle::themes().at(0).id, nullptr);
        dialog.show();
        // Clicks need a window that is laid out and on screen; the rectangle of the row read below
        // depends on it as well.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QListWidgetItem* target = dialog.list->item(3);
        // visualItemRect() gives viewport coordinates, which is why the clicks below go to the
        // viewport and not to the list.
        const QPoint centre = dialog.list->visualItemRect(target).center();
        // Has to exist before the input is sent, because the dialog finishes during the simulated
        // click or key press.
        QSignalSpy finished(&dialog, &QDialog::finished);
        if (how == QLatin1String("double")) {
            QTest::mouseClick(dialog.list->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(dialog.list->viewport(), Qt::LeftButton, {}, centre);
        } else if (how == QLatin1String("save")) {
            dialog.list->setCurrentRow(3);
            QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
        } else if (how == QLatin1String("cancel")) {
            dialog.list->setCurrentRow(3);
            QTest::mouseClick(dialog.cancelButton, Qt::LeftButton);
        } else {
            dialog.list->setCurrentRow(3);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
        // Exactly one signal: a double click must not close the dialog twice.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.result(), result);
        QVERIFY(!dialog.isVisible());
        // The id stays readable after closing and is theme 3 even after a rejection, so callers
        // have to look at the result before using it.
        QCOMPARE(dialog.selectedThemeId(), QorStyle::themes().at(3).id);
    }

    // layoutFor() works from a size alone, so no widget is needed. At 300 by 210 the outer frame
    // is inset by half a pixel on each side, and the panel starts at 54.5, exactly where the tabs
    // end (32.5 + 22).
    void layoutAtMinimumAndWiderSize()
    {
        const ThemePreview::Layout l = ThemePreview::layoutFor(QSizeF(300, 210));
        QCOMPARE(l.outer, QRectF(0.5, 0.5, 299, 209));
        QCOMPARE(l.menuBar, QRectF(0.5, 0.5, 299, 22));
        QCOMPARE(l.tab1, QRectF(12.5, 32.5, 74, 22));
        QCOMPARE(l.tab2, QRectF(88.5, 32.5, 74, 22));
        QCOMPARE(l.panel, QRectF(10.5, 54.5, 279, 145));
        QCOMPARE(l.field, QRectF(22.5, 84.5, 169, 24));
        QCOMPARE(l.button, QRectF(199.5, 84.5, 78, 24));
        QCOMPARE(l.checkBox, QRectF(22.5, 122.5, 13, 13));
        QCOMPARE(l.radio, QRectF(170.5, 122.5, 13, 13));
        QCOMPARE(l.statusBaseline0, 154.5);

        // The 220 extra units of width go to the field (169 + 220 = 389), while the button keeps
        // its 78 and stays 12 from the panel's right edge. The 50 extra units of height go to the
        // panel (145 + 50 = 195).
        const ThemePreview::Layout w = ThemePreview::layoutFor(QSizeF(520, 260));
        QCOMPARE(w.menuBar.width(), 519.0);
        QCOMPARE(w.panel.width(), 499.0);
        QCOMPARE(w.panel.height(), 195.0);
        QCOMPARE(w.field.width(), 389.0);
        QCOMPARE(w.button.width(), 78.0);
        QCOMPARE(w.button.right(), w.panel.right() - 12);
        QCOMPARE(w.checkBox, l.checkBox);
        QCOMPARE(w.radio, l.radio);
    }

    void previewPaintsInCandidateColours_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < QorStyle::themes().size(); ++i)
            QTest::newRow(qPrintable(QorStyle::themes().at(i).id)) << i;
    }
    void previewPaintsInCandidateColours()
    {
        QFETCH(int, index);
        const QorStyle::Theme& t = QorStyle::themes().at(index);
        ThemePreview preview;
        QImage blank = renderPreview(preview, QSize(300, 210));
        QCOMPARE(blank.pixel(150, 100), QColor(Qt::transparent).rgba()); // nothing before a theme is copied in

        // The preview paints from its own copy and only when hasTheme is set, so both are filled
        // in by hand here in place of a dialog.
        preview.theme = t;
        preview.hasTheme = true;
        const QImage image = renderPreview(preview, QSize(300, 210));
        struct Probe
        {
            const char* what;
            QPoint at;
            QColor expected;
        };
        // darker(120) divides the brightness by 1.2, so a panel value of 60 gives a field of 50.
        // Light themes use the panel colour unchanged.
        const QColor fieldFill = t.dark ? t.panel.darker(120) : t.panel;
        // The points are chosen from the layout at 300 by 210, away from text and edges. The radio
        // button spans 170.5 to 183.5, so x = 177 hits its dot and x = 173 the gap between dot and
        // ring. Tab and button fills are translucent accents and are therefore blended with what
        // lies beneath them.
        const Probe probes[] = {
            {"window beside the panel", {5, 120}, t.window},
            {"menu bar right of the titles", {285, 11}, t.menuBar},
            {"panel below the status lines", {200, 194}, t.panel},
            {"path field right of its text", {182, 96}, fieldFill},
            {"check box", {29, 129}, t.accent},
            {"radio dot", {177, 129}, t.accent},
            {"radio ring inside", {173, 129}, t.panel},
            {"first tab", {16, 50}, t.tab},
            {"second tab, hovered", {92, 50}, blend(QColor(t.accent.red(), t.accent.green(), t.accent.blue(), 50), t.window)},
            {"button inside", {203, 88}, blend(QColor(t.accent.red(), t.accent.green(), t.accent.blue(), 40), t.panel)},
        };
        for (const Probe& probe : probes) {
            const QRgb got = image.pixel(probe.at);
            QVERIFY2(near(got, probe.expected),
                     qPrintable(QStringLiteral("%1 at (%2, %3): got %4, expected %5")
                                    .arg(QString::fromLatin1(probe.what))
                                    .arg(probe.at.x())
                                    .arg(probe.at.y())
                                    .arg(describe(got), describe(probe.expected.rgba()))));
        }
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // the rounded corner is clipped away

        const QImage swatch = ThemeDialog::swatch(t).toImage();
        QCOMPARE(swatch.size(), QSize(28, 18));
        // The accent fills the right part of the swatch. The left part has the window colour with
        // text-coloured marks that cross rows 7 and 11 but not row 14.
        QVERIFY(near(swatch.pixel(19, 9), t.accent));
        QVERIFY(near(swatch.pixel(6, 7), t.text));
        QVERIFY(near(swatch.pixel(6, 11), t.text));
        QVERIFY(near(swatch.pixel(6, 14), t.window));
        QCOMPARE(qAlpha(swatch.pixel(0, 0)), 0);
    }

    void languageChangeRetranslatesDialogAndPreviewOnly()
    {
        // Built before the translator is installed, so the bracketed texts can only come from the
        // language change reaching a living dialog.
        ThemeDialog dialog(QString(), nullptr);
        MarkingTranslator marks({"ThemeDialog", "QorStyle"});
        switchLanguage(&marks, true);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("[Interface Theme]"));
        QCOMPARE(dialog.title->text(), QStringLiteral("[Choose an interface theme]"));
        QCOMPARE(dialog.saveButton->text(), QStringLiteral("[Save]"));
        QCOMPARE(dialog.cancelButton->text(), QStringLiteral("[Cancel]"));
        QCOMPARE(dialog.note->text(),
                 QStringLiteral("[The monitor stays dark in every theme so LED colours read correctly.]"));
        for (int i = 0; i < dialog.list->count(); ++i)
            QCOMPARE(dialog.list->item(i)->text(),
                     QStringLiteral("[%1]").arg(QString::fromUtf8(QorStyle::themes().at(i).displayName)));

        // Retranslating the dialog has filled the set already. Clearing it leaves only the lookups
        // made while painting, which shows that the preview translates its texts at paint time.
        marks.asked.clear();
        renderPreview(*dialog.preview, QSize(300, 210));
        const QSet<QString> painted{
            QStringLiteral("File"),          QStringLiteral("Edit"),    QStringLiteral("View"),
            QStringLiteral("Help"),          QStringLiteral("Source"),  QStringLiteral("Load"),
            QStringLiteral("Loop playback"), QStringLiteral("Live"),    QStringLiteral("Loaded."),
            QStringLiteral("Check this."),   QStringLiteral("Failed.")};
        QCOMPARE(marks.asked, painted); // "Art-Net", "GPS" and "show_01.hvx" are never translated

        switchLanguage(&marks, false);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Interface Theme"));
        QCOMPARE(dialog.list->item(4)->text(), QStringLiteral("Dark & Blue"));
    }
};

// Supplies the application object that widgets need. The moc include below is required because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestThemeDialog)
#include "tst_theme_dialog.moc"
