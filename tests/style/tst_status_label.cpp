/*
 * Checks how a label gets its message style and how StatusLabel keeps its text in the current
 * language. The style is stored in the dynamic properties "msg" and "role", of which at most one
 * is set after a call, and a change must repolish the widget so that the style sheet takes effect.
 * StatusLabel keeps a text provider and asks it again when the language changes. The language is
 * global, so it is put back to English after each test.
 */
#include "i18n/i18n.h"
#include "style/qor_style.h"
#include "style/status_label.h"

#include <QApplication>
#include <QLabel>
#include <QProxyStyle>
#include <QtTest>

namespace {

// Counts how often a widget is polished, which is how a repolish shows.
class CountingStyle : public QProxyStyle
{
public:
    int polished = 0;
    // Overriding one polish() hides the base class's other overloads; the using declaration below
    // brings them back.
    void polish(QWidget* w) override
    {
        ++polished;
        QProxyStyle::polish(w);
    }
    using QProxyStyle::polish;
};

// A property that is not set reads as an invalid QVariant. Giving it a text of its own keeps it
// apart from a property holding empty text.
QString propertyText(const QWidget& w, const char* name)
{
    const QVariant v = w.property(name);
    return v.isValid() ? v.toString() : QStringLiteral("<unset>");
}

int countColor(const QImage& image, QRgb color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF))
                ++n;
    return n;
}

} // namespace

class TestStatusLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function, even a failed one, so a test that stops halfway
    // does not leave its language to the next.
    void cleanup() { I18n::applyLanguage(QStringLiteral("en")); }

    // There is nothing to compare; the test passes if neither call crashes.
    void nullWidgetIsIgnored()
    {
        QorStyle::setMsgLevel(nullptr, QorStyle::MsgError);
        QorStyle::setRole(nullptr, QorStyle::Section);
    }

    // Values outside the enum fall back to "info", for levels (7) as well as roles (5).
    void propertyNames_data()
    {
        QTest::addColumn<bool>("isRole");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("level info") << false << 0 << "info";
        QTest::newRow("level warning") << false << 1 << "warning";
        QTest::newRow("level error") << false << 2 << "error";
        QTest::newRow("level 7") << false << 7 << "info";
        QTest::newRow("role info") << true << 0 << "info";
        QTest::newRow("role section") << true << 1 << "section";
        QTest::newRow("role 5") << true << 5 << "info";
    }
    void propertyNames()
    {
        QFETCH(bool, isRole);
        QFETCH(int, value);
        QFETCH(QString, name);
        QLabel label;
        if (isRole)
            QorStyle::setRole(&label, QorStyle::Role(value));
        else
            QorStyle::setMsgLevel(&label, QorStyle::MsgLevel(value));
        QCOMPARE(propertyText(label, isRole ? "role" : "msg"), name);
        // Setting one property must leave the other one unset, not empty.
        QCOMPARE(propertyText(label, isRole ? "msg" : "role"), QStringLiteral("<unset>"));
    }

    void repolishOnlyWhenSomethingChanges()
    {
        QLabel label;
        CountingStyle style;
        label.setStyle(&style);
        // setStyle() polishes the label itself, so counting starts from zero after it.
        style.polished = 0;

        QorStyle::setMsgLevel(&label, QorStyle::MsgWarning);
        // Each real change costs exactly one polish, and setting the same value again costs none.
        QCOMPARE(style.polished, 1);
        QorStyle::setMsgLevel(&label, QorStyle::MsgWarning);
        QCOMPARE(style.polished, 1);
        QorStyle::setMsgLevel(&label, QorStyle::MsgError);
        QCOMPARE(style.polished, 2);

        // A role replaces the level; the same role again changes nothing.
        QorStyle::setRole(&label, QorStyle::Section);
        QCOMPARE(style.polished, 3);
        QCOMPARE(propertyText(label, "msg"), QStringLiteral("<unset>"));
        QorStyle::setRole(&label, QorStyle::Section);
        QCOMPARE(style.polished, 3);

        // A label that carries both (set by hand) is cleaned up and repolished
        // even though "msg" already holds the name.
        label.setProperty("msg", QStringLiteral("error"));
        QorStyle::setMsgLevel(&label, QorStyle::MsgError);
        QCOMPARE(style.polished, 4);
        QCOMPARE(propertyText(label, "role"), QStringLiteral("<unset>"));
        // A widget does not own the style given to setStyle(). The style is declared after the
        // label and so destroyed first, which is why it is detached here.
        label.setStyle(nullptr);
    }

    // The role changes while the label is visible and already painted in the error colour, so this
    // fails if the old style remains after the switch.
    void sectionRoleTurnsErrorLabelToHeading()
    {
        QVERIFY(QorStyle::setCurrentTheme("dark-holvane"));
        QorStyle::apply(qApp);
        QLabel label(QStringLiteral("WWWWWWWW"));
        label.resize(150, 30);
        QorStyle::setMsgLevel(&label, QorStyle::MsgError);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        const QorStyle::Theme& t = QorStyle::current();
        QVERIFY(countColor(label.grab().toImage(), t.error.rgb()) > 5);
        QorStyle::setRole(&label, QorStyle::Section);
        const QImage after = label.grab().toImage();
        // Not one error pixel may remain, while the heading needs just a few, because antialiasing
        // blends the edges of the letters.
        QCOMPARE(countColor(after, t.error.rgb()), 0);
        QVERIFY(countColor(after, t.heading.rgb()) > 5);
    }

    void newLabelIsEmptyWithoutLevel()
    {
        QWidget parent;
        StatusLabel label(&parent);
        QCOMPARE(label.parentWidget(), &parent);
        QVERIFY(label.text().isEmpty());
        QVERIFY(!label.property("msg").isValid());
    }

    void providerFollowsLanguageSwitch()
    {
        StatusLabel label;
        label.setMessage([] { return QCoreApplication::translate("MainWindow", "&File"); },
                         QorStyle::MsgWarning);
        QCOMPARE(label.text(), QStringLiteral("&File"));
        QCOMPARE(propertyText(label, "msg"), QStringLiteral("warning"));

        QVERIFY(I18n::applyLanguage(QStringLiteral("de")));
        // QTRY_COMPARE runs the event loop until the text matches or time runs out, so the update
        // may arrive through a posted event.
        QTRY_COMPARE(label.text(), QStringLiteral("&Datei"));
        QVERIFY(I18n::applyLanguage(QStringLiteral("ja")));
        QTRY_COMPARE(label.text(), QStringLiteral("ファイル(&F)"));
        QVERIFY(I18n::applyLanguage(QStringLiteral("en")));
        QTRY_COMPARE(label.text(), QStringLiteral("&File"));
    }

    void messageFollowsLanguageSwitch()
    {
        StatusLabel label;
        // The message holds the untranslated text and its arguments apart, so toString() can build
        // the sentence again in each language. In German the values sit at other places in the
        // sentence.
        Message m{"HPatch", "Loaded %1 in %2 ms.", {}, {}, {}};
        m.arg(QStringLiteral("a.hpatch")).arg(12);
        // The lambda holds a copy of m, so the provider does not depend on the local variable.
        label.setMessage([m] { return m.toString(); }, QorStyle::MsgInfo);
        QCOMPARE(label.text(), QStringLiteral("Loaded a.hpatch in 12 ms."));
        QVERIFY(I18n::applyLanguage(QStringLiteral("de")));
        QTRY_COMPARE(label.text(), QStringLiteral("a.hpatch in 12 ms geladen."));
        QVERIFY(I18n::applyLanguage(QStringLiteral("en")));
        QTRY_COMPARE(label.text(), QStringLiteral("Loaded a.hpatch in 12 ms."));
    }

    void plainTextStaysAcrossLanguages()
    {
        StatusLabel label;
        label.setMessage(QStringLiteral("&File"), QorStyle::MsgError);
        QCOMPARE(propertyText(label, "msg"), QStringLiteral("error"));
        QVERIFY(I18n::applyLanguage(QStringLiteral("de")));
        // The text should not change, so a waiting comparison would succeed at once and prove
        // nothing. Pending events are delivered first. "&File" has a German translation in the
        // provider test, so a translated text would show.
        QCoreApplication::processEvents();
        QCOMPARE(label.text(), QStringLiteral("&File"));
        QVERIFY(I18n::applyLanguage(QStringLiteral("en")));
        QCoreApplication::processEvents();
        QCOMPARE(label.text(), QStringLiteral("&File"));
    }

    void emptyProviderShowsEmptyTextInLevelStyle()
    {
        StatusLabel label;
        label.setMessage(QStringLiteral("old"), QorStyle::MsgInfo);
        // A provider without a function clears the old text and still sets the level.
        // refreshText() must cope with it too.
        label.setMessage(TextProvider(), QorStyle::MsgWarning);
        QVERIFY(label.text().isEmpty());
        QCOMPARE(propertyText(label, "msg"), QStringLiteral("warning"));
        label.refreshText();
        QVERIFY(label.text().isEmpty());
    }

    void newProviderReplacesOldOne()
    {
        // Declared before the label, so the counter outlives the provider that refers to it.
        int oldCalls = 0;
        StatusLabel label;
        label.setMessage([&oldCalls] { ++oldCalls; return QStringLiteral("one"); }, QorStyle::MsgInfo);
        label.setMessage([] { return QStringLiteral("two"); }, QorStyle::MsgInfo);
        // Taken after the replacement, so calls made while the first provider was in place do not
        // matter, just later ones.
        const int before = oldCalls;
        QVERIFY(I18n::applyLanguage(QStringLiteral("fr")));
        QCoreApplication::processEvents();
        QCOMPARE(oldCalls, before);
        QCOMPARE(label.text(), QStringLiteral("two"));
    }
};

// Labels are widgets and need the QApplication that this macro creates.
QTEST_MAIN(TestStatusLabel)
#include "tst_status_label.moc"
