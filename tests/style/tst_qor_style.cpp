/*
 * Checks the theme code from the colour tables through to painted pixels: the theme list, the
 * choice of the current theme, the palette and style sheet made from it, and the colours that
 * labels really show. The current theme is global state that survives from one test to the next,
 * and Qt Test runs the slots in the order of declaration. The first test therefore depends on its
 * place, while later ones choose a theme before they use the current one. Choosing a theme and
 * applying it are separate steps; the application's palette and sheet are checked after apply().
 */
#include "style/qor_style.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Must match the sheet's own spelling, down to the blank after each comma, because the tests
// search for this text.
QString rgb(QRgb c) { return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); }
// The alpha is written as a whole number from 0 to 255, not as a fraction or a percentage.
QString rgba(QRgb c, int a)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(a);
}

// Number of pixels of exactly this colour.
int countColor(const QImage& image, QRgb color)
{
    int n = 0;
    // The mask drops alpha, so just red, green and blue are compared. Antialiased edge pixels are
    // blends and do not count, which is why callers ask for a few pixels rather than an exact
    // number.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF))
                ++n;
    return n;
}

} // namespace

class TestQorStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Must run first: nothing has touched the current theme yet.
    void firstThemeIsCurrentBeforeAnyChoice()
    {
        QCOMPARE(QorStyle::current().id, QStringLiteral("dark-holvane"));
        QCOMPARE(QorStyle::defaultThemeId(), QStringLiteral("dark-holvane"));
    }

    // The order matters as well as the content, since other tests reach themes by index and the
    // first one is the default.
    void fiveThemesInFixedOrderWithEveryColourSet()
    {
        const QList<QorStyle::Theme>& list = QorStyle::themes();
        QCOMPARE(list.size(), 5);
        const QStringList ids{"dark-holvane", "light-holvane", "light", "dark", "dark-blue"};
        const QStringList names{"Dark Holvane", "Light Holvane", "Light", "Dark", "Dark & Blue"};
        const QList<bool> dark{true, false, false, true, true};
        // colorKeys() and colorAt() share one index, so the key list must have exactly colorCount
        // entries in the same order.
        QCOMPARE(QorStyle::colorKeys().size(), QorStyle::colorCount);
        for (int t = 0; t < list.size(); ++t) {
            const QorStyle::Theme& theme = list.at(t);
            QCOMPARE(theme.id, ids.at(t));
            QCOMPARE(QString::fromUtf8(theme.displayName), names.at(t));
            QCOMPARE(theme.dark, dark.at(t));
            for (int i = 0; i < QorStyle::colorCount; ++i) {
                const QString key = QorStyle::colorKeys().at(i);
                const QColor c = QorStyle::colorAt(theme, i);
                // A colour left out of a theme stays an invalid QColor. The blank theme further
                // down confirms that a default-made Theme has no valid colour that could hide such
                // a gap.
                QVERIFY2(c.isValid(), qPrintable(theme.id + " " + key));
                QVERIFY2(c.spec() == QColor::Rgb, qPrintable(theme.id + " " + key));
                // "frame" is the one translucent colour; its alpha of 150 is the 0x96 at the front
                // of the frame value in colourSpotChecks.
                QCOMPARE(c.alpha(), key == QLatin1String("frame") ? 150 : 255);
            }
        }
        // An index just past the end or below zero gives an invalid colour instead of reading out
        // of bounds.
        QVERIFY(!QorStyle::colorAt(list.first(), QorStyle::colorCount).isValid());
        QVERIFY(!QorStyle::colorAt(list.first(), -1).isValid());

        const QorStyle::Theme blank;
        QVERIFY(blank.id.isEmpty());
        for (int i = 0; i < QorStyle::colorCount; ++i)
            QVERIFY(!QorStyle::colorAt(blank, i).isValid());
    }

    // QColor::rgba() packs the value as AARRGGBB. So 0x965A6EAA reads as alpha 150, red 90, green
    // 110, blue 170.
    void colourSpotChecks()
    {
        const QList<QorStyle::Theme>& list = QorStyle::themes();
        QCOMPARE(list.at(0).spinField.rgba(), 0xFF001A1Eu);
        QCOMPARE(list.at(1).accentText.rgba(), 0xFFB95500u);
        QCOMPARE(list.at(2).accent.rgba(), 0xFF0078D7u);
        QCOMPARE(list.at(3).tabSelected.rgba(), 0xFFFFFFFFu);
        QCOMPARE(list.at(4).frame.rgba(), 0x965A6EAAu);
        QCOMPARE(list.at(4).spinPressed.rgba(), 0xFF081EAAu);
    }

    // An unknown id returns false and still changes the theme: it falls back to the default
    // instead of keeping the earlier one. Ids are case-sensitive. The "before" themes differ from
    // the default, so a call that did nothing would be noticed.
    void setCurrentTheme_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("after");
        QTest::newRow("dark-blue") << "light" << "dark-blue" << true << "dark-blue";
        QTest::newRow("light") << "dark" << "light" << true << "light";
        QTest::newRow("other capitals") << "dark-blue" << "Dark-Blue" << false << "dark-holvane";
        QTest::newRow("empty") << "light" << "" << false << "dark-holvane";
        QTest::newRow("unknown") << "dark" << "solarized" << false << "dark-holvane";
    }
    void setCurrentTheme()
    {
        QFETCH(QString, before);
        QFETCH(QString, id);
        QFETCH(bool, known);
        QFETCH(QString, after);
        QVERIFY(QorStyle::setCurrentTheme(before));
        QCOMPARE(QorStyle::setCurrentTheme(id), known);
        QCOMPARE(QorStyle::current().id, after);
    }

    // The colours are listed without alpha; the check adds 0xFF, so each palette entry must be
    // fully opaque.
    void paletteFollowsTheme_data()
    {
        QTest::addColumn<QString>("id");
        // Window, WindowText, Base, AlternateBase, Button, ToolTipBase, Highlight,
        // HighlightedText, Link, PlaceholderText (= disabled texts)
        QTest::addColumn<QList<QRgb>>("expected");
        QTest::newRow("dark-holvane") << "dark-holvane"
            << QList<QRgb>{0x282828, 0xffffff, 0x1e1e1e, 0x242424, 0x3c3c3c, 0x191919, 0xf08220, 0x141414, 0xfa8c2a, 0x787878};
        QTest::newRow("light-holvane") << "light-holvane"
            << QList<QRgb>{0xececec, 0x1e1e1e, 0xffffff, 0xf6f6f6, 0xdadada, 0xffffff, 0xf08220, 0x141414, 0xb95500, 0x969696};
        QTest::newRow("light") << "light"
            << QList<QRgb>{0xf3f3f3, 0x191919, 0xffffff, 0xf7f7f7, 0xe1e1e1, 0xffffff, 0x0078d7, 0xffffff, 0x005aaa, 0x969696};
        QTest::newRow("dark") << "dark"
            << QList<QRgb>{0x202020, 0xebebeb, 0x161616, 0x1c1c1c, 0x343434, 0x141414, 0xc8c8c8, 0x141414, 0xe6e6e6, 0x737373};
        QTest::newRow("dark-blue") << "dark-blue"
            << QList<QRgb>{0x141824, 0xebf0ff, 0x0d101a, 0x111521, 0x22293e, 0x0a0c16, 0x0c2de8, 0xffffff, 0x789bff, 0x697391};
    }
    void paletteFollowsTheme()
    {
        QFETCH(QString, id);
        QFETCH(QList<QRgb>, expected);
        QVERIFY(QorStyle::setCurrentTheme(id));
        QorStyle::apply(qApp);
        const QPalette p = QApplication::palette();
        // QCOMPARE returns from the lambda and not from the test, so after one mismatch the
        // remaining roles are still checked.
        const auto check = [&](QPalette::ColorGroup g, QPalette::ColorRole role, QRgb want) {
            QCOMPARE(p.color(g, role).rgba(), 0xFF000000u | want);
        };
        // An inactive window must look like the active one. The disabled group is left out here
        // because its text roles use another colour, tested below.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            check(g, QPalette::Window, expected[0]);
            check(g, QPalette::WindowText, expected[1]);
            check(g, QPalette::Text, expected[1]);
            check(g, QPalette::ButtonText, expected[1]);
            check(g, QPalette::BrightText, expected[1]);
            check(g, QPalette::ToolTipText, expected[1]);
        }
        // These roles keep one colour in all three groups, so disabling a widget changes its text
        // but not its field, button or highlight colours.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            check(g, QPalette::Base, expected[2]);
            check(g, QPalette::AlternateBase, expected[3]);
            check(g, QPalette::Button, expected[4]);
            check(g, QPalette::ToolTipBase, expected[5]);
            check(g, QPalette::Highlight, expected[6]);
            check(g, QPalette::HighlightedText, expected[7]);
            check(g, QPalette::Link, expected[8]);
            check(g, QPalette::PlaceholderText, expected[9]);
        }
        // Disabled text shares the placeholder colour, the last entry of the row.
        check(QPalette::Disabled, QPalette::WindowText, expected[9]);
        check(QPalette::Disabled, QPalette::Text, expected[9]);
        check(QPalette::Disabled, QPalette::ButtonText, expected[9]);
        QCOMPARE(qApp->styleSheet(), QorStyle::styleSheet());
    }

    // apply() must replace what it set before and not add to it, or the sheet would grow with each
    // theme change.
    void applyingTwiceGivesTheSameResult()
    {
        QVERIFY(QorStyle::setCurrentTheme("light-holvane"));
        QorStyle::apply(qApp);
        const QPalette first = QApplication::palette();
        const QString sheet = qApp->styleSheet();
        QorStyle::apply(qApp);
        QCOMPARE(QApplication::palette(), first);
        QCOMPARE(qApp->styleSheet(), sheet);
        QorStyle::apply(nullptr); // ignored
    }

    void styleSheetFilledForEveryTheme_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QRgb>("accent");
        QTest::addColumn<QRgb>("frame");
        QTest::addColumn<QRgb>("error");
        QTest::addColumn<QRgb>("rowBorder");
        QTest::newRow("dark-holvane") << "dark-holvane" << QRgb(0xf08220) << QRgb(0x969696) << QRgb(0xff6464) << QRgb(0x464646);
        QTest::newRow("light-holvane") << "light-holvane" << QRgb(0xf08220) << QRgb(0x787878) << QRgb(0xc82828) << QRgb(0xc8c8c8);
        QTest::newRow("light") << "light" << QRgb(0x0078d7) << QRgb(0x787878) << QRgb(0xc82828) << QRgb(0xcdcdcd);
        QTest::newRow("dark") << "dark" << QRgb(0xc8c8c8) << QRgb(0x828282) << QRgb(0xff6969) << QRgb(0x3c3c3c);
        QTest::newRow("dark-blue") << "dark-blue" << QRgb(0x0c2de8) << QRgb(0x5a6eaa) << QRgb(0xff6969) << QRgb(0x28304a);
    }
    void styleSheetFilledForEveryTheme()
    {
        QFETCH(QString, id);
        QFETCH(QRgb, accent);
        QFETCH(QRgb, frame);
        QFETCH(QRgb, error);
        QFETCH(QRgb, rowBorder);
        QVERIFY(QorStyle::setCurrentTheme(id));
        const QString sheet = QorStyle::styleSheet();

        // Finds a placeholder that was not replaced, such as {accent} or {accent/40}. The braces
        // of normal rules do not match, because white space follows them.
        const QRegularExpressionMatch left =
            QRegularExpression(QStringLiteral("\\{(\\w+)(?:/(\\d+))?\\}")).match(sheet);
        QVERIFY2(!left.hasMatch(), qPrintable(left.captured(0)));
        // Magenta is what fillPlaceholders puts in for an unknown key, so finding it would mean a
        // misspelt key in the sheet.
        QVERIFY(!sheet.contains(QLatin1String("rgb(255, 0, 255)")));
        // Catches malformed forms such as {accent/x}, which the expression above does not match.
        QVERIFY(!sheet.contains(QLatin1Char('{') + QLatin1String("accent")));

        // The rule is compared as text with its line breaks and indentation, so reformatting the
        // sheet breaks this test even if the look stays the same.
        const QString button = QStringLiteral("QPushButton {\n    background-color: %1;\n    color: %2;\n"
                                              "    border: 2px solid %3;")
                                   .arg(rgba(accent, 40), rgb(QorStyle::current().text.rgb()), rgb(accent));
        QVERIFY2(sheet.contains(button), qPrintable(button));
        QVERIFY(sheet.contains(QStringLiteral("QPushButton:checked {\n    background-color: %1;\n"
                                              "    border: 2px solid %2;")
                                   .arg(rgba(error, 60), rgb(error))));
        // Tool buttons, the tab pane and the tabs: the frame colour half transparent.
        QCOMPARE(sheet.count(QStringLiteral("border: 2px solid %1;").arg(rgba(frame, 150))), 3);
        QVERIFY(sheet.contains(QStringLiteral("QFrame#gpsRow {\n    border: 1px solid %1;\n    border-radius: 3px;")
                                   .arg(rgb(rowBorder))));
        // These strengths of the accent colour must each occur somewhere in the sheet; which rule
        // uses them is not checked.
        for (int alpha : {40, 50, 100, 110, 120, 200})
            QVERIFY2(sheet.contains(rgba(accent, alpha)), qPrintable(QString::number(alpha)));
        QVERIFY(sheet.contains(QLatin1String("image: url(:/icons/UpDSpinBoxIcon.png);")));
        QVERIFY(sheet.contains(QLatin1String("image: url(:/icons/DownDSpinBoxIcon.png);")));
    }

    // The expected values are those of the first theme, whose accent 0xf08220 is 240, 130, 32.
    // Without a number a colour keeps its own alpha; a number replaces it, and 255 or more is
    // written as plain rgb().
    void placeholderSubstitution_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("opaque") << "a {text} b" << "a rgb(255, 255, 255) b";
        QTest::newRow("alpha") << "{accent/40}" << "rgba(240, 130, 32, 40)";
        QTest::newRow("frame keeps its alpha") << "{frame}" << "rgba(150, 150, 150, 150)";
        QTest::newRow("explicit 255 is opaque") << "{frame/255}" << "rgb(150, 150, 150)";
        QTest::newRow("above 255 is opaque") << "{accent/300}" << "rgb(240, 130, 32)";
        QTest::newRow("alpha 0") << "{accent/0}" << "rgba(240, 130, 32, 0)";
        // The number does not fit an int and comes out as alpha 0, the value QString::toInt gives
        // on failure, and not as opaque like 300.
        QTest::newRow("too large for 32 bits") << "{accent/99999999999}" << "rgba(240, 130, 32, 0)";
        QTest::newRow("unknown key") << "{Accent}" << "rgb(255, 0, 255)";
        // The text after the slash must be digits; otherwise the whole placeholder stays as it is,
        // with no magenta.
        QTest::newRow("non-numeric alpha stays") << "{accent/x}" << "{accent/x}";
        QTest::newRow("adjacent") << "{ok}{error/60};" << "rgb(120, 205, 130)rgba(255, 100, 100, 60);";
        QTest::newRow("no placeholder") << "QLabel { color: red; }" << "QLabel { color: red; }";
    }
    // The theme is passed in, so the result does not depend on which theme an earlier test left
    // current.
    void placeholderSubstitution()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(QorStyle::fillPlaceholders(in, QorStyle::themes().first()), out);
    }

    void arrowIconsAreResources()
    {
        for (const char* path : {":/icons/UpDSpinBoxIcon.png", ":/icons/DownDSpinBoxIcon.png"}) {
            const QImage image(QString::fromLatin1(path));
            QVERIFY2(!image.isNull(), path);
            QVERIFY(image.hasAlphaChannel());
            QCOMPARE(image.size(), QSize(130, 80));
        }
        // Up points up: its top row is narrower than its bottom row.
        const QImage up(QStringLiteral(":/icons/UpDSpinBoxIcon.png"));
        // Column 65 is the middle of the 130 pixels. Near the top the middle is opaque and the
        // left side clear; near the bottom even column 20 is opaque.
        QCOMPARE(qAlpha(up.pixel(65, 12)), 255);
        QCOMPARE(qAlpha(up.pixel(10, 12)), 0);
        QCOMPARE(qAlpha(up.pixel(20, 70)), 255);
        // Rebuilding the pixel with qRgb drops its alpha, so just the white colour is compared.
        QCOMPARE(qRgb(qRed(up.pixel(65, 40)), qGreen(up.pixel(65, 40)), qBlue(up.pixel(65, 40))), qRgb(255, 255, 255));
    }

    // Rule order: a label with a level keeps its colour in a disabled panel,
    // a plain label dims.
    void disabledPanelKeepsMessageColourButDimsPlainLabel()
    {
        QVERIFY(QorStyle::setCurrentTheme("light"));
        QorStyle::apply(qApp);
        QWidget panel;
        auto* layout = new QVBoxLayout(&panel);
        // A row of wide letters gives enough pixels in the pure text colour for countColor to
        // find.
        auto* warning = new QLabel(QStringLiteral("WWWWWWWW"), &panel);
        auto* section = new QLabel(QStringLiteral("WWWWWWWW"), &panel);
        auto* plain = new QLabel(QStringLiteral("WWWWWWWW"), &panel);
        layout->addWidget(warning);
        layout->addWidget(section);
        layout->addWidget(plain);
        QorStyle::setMsgLevel(warning, QorStyle::MsgWarning);
        QorStyle::setRole(section, QorStyle::Section);
        panel.resize(200, 120);
        panel.show();
        // Stops the test if the panel is not exposed in time, before anything is grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        const QorStyle::Theme& t = QorStyle::current();
        QVERIFY(countColor(warning->grab().toImage(), t.warning.rgb()) > 5);
        QVERIFY(countColor(section->grab().toImage(), t.heading.rgb()) > 5);
        // The enabled label's count is the yardstick for the disabled one, since the number of
        // solid pixels depends on the font.
        const int plainText = countColor(plain->grab().toImage(), t.text.rgb());
        QVERIFY(plainText > 5);

        // Disabling the panel disables its three child labels too, although none of them is
        // touched directly.
        panel.setEnabled(false);
        QVERIFY(countColor(warning->grab().toImage(), t.warning.rgb()) > 5);
        QVERIFY(countColor(section->grab().toImage(), t.heading.rgb()) > 5);
        // Some pixels may still match by chance, so the count must fall below a fifth of the
        // enabled one: with 100 before, at most 19 may remain.
        QVERIFY(countColor(plain->grab().toImage(), t.text.rgb()) < plainText / 5);
        QVERIFY(countColor(plain->grab().toImage(), t.textDim.rgb()) > 5);
    }

    // Level 7 is outside the named values and still has to give a usable theme colour, not an
    // invalid one.
    void msgColorOfEachLevel_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("level");
        QTest::addColumn<QRgb>("color");
        QTest::newRow("light warning") << "light" << 1 << QRgb(0xa06e00);
        QTest::newRow("light info") << "light" << 0 << QRgb(0x1e873c);
        QTest::newRow("light error") << "light" << 2 << QRgb(0xc82828);
        QTest::newRow("dark-blue level 7") << "dark-blue" << 7 << QRgb(0x6ed28c);
        QTest::newRow("dark error") << "dark" << 2 << QRgb(0xff6969);
    }
    void msgColorOfEachLevel()
    {
        QFETCH(QString, id);
        QFETCH(int, level);
        QFETCH(QRgb, color);
        QVERIFY(QorStyle::setCurrentTheme(id));
        QCOMPARE(QorStyle::msgColor(QorStyle::MsgLevel(level)).rgba(), 0xFF000000u | color);
    }
};

// Creates a full QApplication, which the palette, the style sheet and the widgets need.
QTEST_MAIN(TestQorStyle)
#include "tst_qor_style.moc"
