/*
 * Checks the AboutWindow from outside, by building it anew in each test and comparing its child
 * widgets, texts and opened addresses with literal values. Two process-wide Qt services are
 * redirected first: QSettings into a temporary folder and QDesktopServices into a catcher object
 * that records URLs. A web address thus travels from setWebsite() through the settings to the
 * window, and from its button back into the catcher's list. That list and the stored address are
 * shared state, so init() clears both before each test function and each data row.
 */
#include "panels/about_window.h"

#include "style/qor_style.h"
#include "panel_test_support.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

using PanelTest::switchLanguage;

// Marks every text of one context.
class MarkingTranslator : public QTranslator
{
public:
    // A null QString tells Qt that this translator has no text, so texts of other contexts keep
    // their source form. "Open Web Page" in the context AboutWindow becomes "[Open Web Page]".
    QString translate(const char* ctx, const char* source, const char*, int) const override
    {
        return qstrcmp(ctx, "AboutWindow") == 0 ? QStringLiteral("[%1]").arg(QString::fromUtf8(source)) : QString();
    }
    // A QTranslator without a loaded file reports itself empty, and installTranslator() then sends
    // no LanguageChange event. Returning false is what makes windows retranslate.
    bool isEmpty() const override { return false; }
};


// Stands in for the desktop's browser: remembers what it was asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Holds the URLs in the order of the calls. Nothing here shortens the list except init().
    QList<QUrl> opened;

public Q_SLOTS:
    // Has to stay a slot with this name and one QUrl argument, because setUrlHandler() finds it by
    // the string "open".
    void open(const QUrl& url) { opened << url; }
};

// An invalid QVariant removes the key, while QVariant(QString()) is valid and stores an empty
// string. The rows "unset" and "empty" rely on this difference.
void setWebsite(const QVariant& value)
{
    QSettings settings(QStringLiteral("Holvane"), QStringLiteral("ZozOziDivodu"));
    if (value.isValid())
        settings.setValue(QStringLiteral("update/websiteUrl"), value);
    else
        settings.remove(QStringLiteral("update/websiteUrl"));
    // Writes the change out now instead of leaving it to a later pass of the event loop.
    settings.sync();
}

// Style sheets are compared as plain strings, so spaces and the closing semicolon count.
const QString white = QStringLiteral("color: rgb(255, 255, 255);");
const QString orange = QStringLiteral("color: rgb(255, 141, 0);");

} // namespace

// Qt Test calls the private slots by itself: initTestCase() and cleanupTestCase() once, init()
// before every test run, and a slot ending in _data to fill the table of its namesake.
class TestAboutWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsHome;
    UrlCatcher catcher;

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here keeps the test functions from running, so none of them works without the
        // temporary folder.
        QVERIFY(settingsHome.isValid());
        // Affects only QSettings objects made afterwards, so it has to come before the first
        // setWebsite() or AboutWindow.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsHome.path());
        // Schemes the window must refuse are caught too. A wrongly opened one then shows up in the
        // list instead of starting a desktop program.
        for (const char* scheme : {"http", "https", "file", "javascript", "ftp", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    }
    void cleanupTestCase()
    {
        // Must name the same schemes as initTestCase(), so that no handler is left pointing at the
        // catcher.
        for (const char* scheme : {"http", "https", "file", "javascript", "ftp", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    void init()
    {
        setWebsite(QVariant());
        catcher.opened.clear();
    }

    void versionLabelHoldsBuildVersionInTheUpdaterForm()
    {
        AboutWindow about;
        QCOMPARE(about.versionText(), QStringLiteral("version: v1.0.0-rv002"));
        // The literal above pins the number and this line ties it to the build macro. A new
        // version number needs the literals changed as well.
        QCOMPARE(about.versionText(), QStringLiteral("version: v%1-rv002").arg(QStringLiteral(ZOZ_VERSION_STRING)));
        // The update check's reading of it.
        const QStringList parts = about.versionText().split(QLatin1Char('-'));
        // Splitting gives "version: v1.0.0" and "rv002". A further hyphen in the version would
        // make three parts and break this reading.
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0).mid(QStringLiteral("version: ").size()), QStringLiteral("v1.0.0"));
        // Skips the two characters "rv" of "rv002".
        QCOMPARE(parts.at(1).mid(2), QStringLiteral("002"));

        auto* version = about.findChild<QLabel*>(QStringLiteral("label_2"));
        QVERIFY(version);
        QCOMPARE(version->geometry(), QRect(403, 0, 150, 31));
        QCOMPARE(version->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(version->styleSheet(), orange);
        QCOMPARE(about.windowTitle(), QStringLiteral("About Holvane ORBA"));
        QCOMPARE(about.size(), QSize(561, 325));
        QCOMPARE(about.objectName(), QStringLiteral("AboutWindow"));
    }

    // Geometries are relative to the parent named in the row: label_4 at (10, 20) inside groupBox
    // at (10, 140) lies at (20, 160) in the central widget.
    void formPlacesEveryWidget_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("sheet");
        const QString c = QStringLiteral("centralwidget");
        const QString g1 = QStringLiteral("groupBox");
        const QString g2 = QStringLiteral("groupBox_2");
        QTest::newRow("label_3") << "label_3" << c << QRect(10, 300, 111, 16) << white;
        QTest::newRow("label_5") << "label_5" << c << QRect(10, 280, 111, 16) << white;
        QTest::newRow("logo") << "logo" << c << QRect(10, 10, 101, 101) << QString();
        QTest::newRow("pushButton") << "pushButton" << c << QRect(430, 280, 121, 24) << white;
        QTest::newRow("groupBox") << "groupBox" << c << QRect(10, 140, 261, 131) << white;
        QTest::newRow("label_4") << "label_4" << g1 << QRect(10, 20, 151, 21) << white;
        QTest::newRow("label_6") << "label_6" << g1 << QRect(10, 40, 181, 16) << white;
        QTest::newRow("label_7") << "label_7" << g1 << QRect(10, 60, 181, 16) << white;
        QTest::newRow("label_8") << "label_8" << g1 << QRect(10, 80, 131, 16) << white;
        QTest::newRow("label_14") << "label_14" << g1 << QRect(10, 100, 231, 16) << white;
        QTest::newRow("groupBox_2") << "groupBox_2" << c << QRect(290, 140, 261, 131) << white;
        QTest::newRow("label_9") << "label_9" << g2 << QRect(10, 60, 181, 16) << white;
        QTest::newRow("label_10") << "label_10" << g2 << QRect(10, 80, 141, 16) << white;
        QTest::newRow("label_11") << "label_11" << g2 << QRect(10, 20, 211, 21) << white;
        QTest::newRow("label_12") << "label_12" << g2 << QRect(10, 40, 241, 20) << white;
        QTest::newRow("label_13") << "label_13" << g2 << QRect(10, 100, 231, 16) << white;
        QTest::newRow("label") << "label" << c << QRect(10, 120, 161, 21) << orange;
    }
    void formPlacesEveryWidget()
    {
        QFETCH(QString, name);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, sheet);
        AboutWindow about;
        auto* widget = about.findChild<QWidget*>(name);
        // Stops before a null pointer is used and prints the name of the missing widget.
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->parentWidget()->objectName(), parentName);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->styleSheet(), sheet);
        QCOMPARE(about.centralWidget()->objectName(), QStringLiteral("centralwidget"));
    }

    void logoAndFixedDarkSheet()
    {
        AboutWindow about;
        auto* logo = about.findChild<QLabel*>(QStringLiteral("logo"));
        QVERIFY(logo->hasScaledContents());
        QVERIFY(!logo->pixmap().isNull());
        // The icon resource decodes, so it is what the logo shows.
        QVERIFY(QIcon(QStringLiteral(":/icons/holvanelogo.ico")).availableSizes().contains(QSize(128, 128)));
        // The pixmap keeps its full size although the label measures 101 by 101, so the scaled
        // contents checked above make it fit.
        QCOMPARE(logo->pixmap().size(), QSize(128, 128));
        QCOMPARE(logo->text(), QString());
        QVERIFY(!about.windowIcon().isNull());
        // Only the start and the end of the sheet are pinned; the rules between them may change
        // freely.
        QVERIFY(about.styleSheet().startsWith(
            QStringLiteral("QWidget { background-color: rgb(40, 40, 40); color: rgb(255, 255, 255);  font-family: 'Segoe UI'; ")));
        QVERIFY(about.styleSheet().endsWith(
            QStringLiteral("QPushButton:hover { background-color: rgba(240, 130, 32, 100); }")));
    }

    void looksTheSameInEveryTheme()
    {
        const QString before = QorStyle::current().id;
        QImage reference;
        for (const QorStyle::Theme& theme : QorStyle::themes()) {
            QorStyle::setCurrentTheme(theme.id);
            QorStyle::apply(qApp);
            AboutWindow about;
            const QImage image = about.grab().toImage();
            // The first theme supplies the reference picture, and each later one must match it
            // pixel for pixel.
            if (reference.isNull())
                reference = image;
            else
                QVERIFY2(image == reference, qPrintable(theme.id));
            // This point lies right of the logo, left of the version label and above the group
            // boxes, so it shows bare background. Without it, pictures that are equally wrong
            // would pass.
            QCOMPARE(image.pixelColor(300, 60), QColor(40, 40, 40));
        }
        // The current theme outlives this test, so the earlier one is put back for those that
        // follow.
        QorStyle::setCurrentTheme(before);
        QorStyle::apply(qApp);
    }

    void languageChangesKeepVersionAndPlace()
    {
        AboutWindow about;
        MarkingTranslator marks;
        // Fetched once and used in all rounds, so retranslating must keep this label object rather
        // than create a new one.
        auto* version = about.findChild<QLabel*>(QStringLiteral("label_2"));
        // Repeating the switch reveals changes that add up, such as a label that moves a little
        // each time.
        for (int round = 0; round < 3; ++round) {
            switchLanguage(&marks, true);
            QCOMPARE(about.windowTitle(), QStringLiteral("[About Holvane ORBA]"));
            QCOMPARE(about.findChild<QPushButton*>(QStringLiteral("pushButton"))->text(),
                     QStringLiteral("[Open Web Page]"));
            // Stays without brackets while the translator is active, which shows that
            // retranslating does not put a marked form text over the version.
            QCOMPARE(about.versionText(), QStringLiteral("version: v1.0.0-rv002"));
            QCOMPARE(version->geometry(), QRect(403, 0, 150, 31));
            QCOMPARE(version->alignment(), Qt::AlignRight | Qt::AlignVCenter);
            switchLanguage(&marks, false);
            QCOMPARE(about.windowTitle(), QStringLiteral("About Holvane ORBA"));
            QCOMPARE(version->geometry(), QRect(403, 0, 150, 31));
        }
    }

    void webButtonOpensOnlyAConfiguredWebAddress_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QString>("opened"); // empty: the button is disabled and nothing opens
        QTest::addColumn<QString>("host");
        QTest::newRow("unset") << QVariant() << QString() << QString();
        QTest::newRow("empty") << QVariant(QString()) << QString() << QString();
        QTest::newRow("blanks") << QVariant(QStringLiteral("   ")) << QString() << QString();
        QTest::newRow("https") << QVariant(QStringLiteral("https://zoz.example/about"))
                               << QStringLiteral("https://zoz.example/about") << QStringLiteral("zoz.example");
        // The surrounding blanks are expected to be trimmed before the address is used.
        QTest::newRow("http, blanks around") << QVariant(QStringLiteral(" http://zoz.example ")) << QStringLiteral("http://zoz.example")
                                      << QStringLiteral("zoz.example");
        QTest::newRow("upper-case scheme") << QVariant(QStringLiteral("HTTPS://zoz.example/"))
                                           << QStringLiteral("https://zoz.example/") << QStringLiteral("zoz.example");
        // The blank is encoded as %20 in the opened URL, and the host label leaves out the port 9.
        QTest::newRow("blank in the path") << QVariant(QStringLiteral("http://127.0.0.1:9/orba page"))
                                           << QStringLiteral("http://127.0.0.1:9/orba%20page") << QStringLiteral("127.0.0.1");
        QTest::newRow("local file") << QVariant(QStringLiteral("file:///etc/passwd")) << QString() << QString();
        QTest::newRow("script") << QVariant(QStringLiteral("javascript:alert(1)")) << QString() << QString();
        QTest::newRow("ftp") << QVariant(QStringLiteral("ftp://zoz.example/")) << QString() << QString();
        QTest::newRow("mail") << QVariant(QStringLiteral("mailto:someone@zoz.example")) << QString() << QString();
        // Without a scheme this parses as a relative path, so there is no host either.
        QTest::newRow("no scheme") << QVariant(QStringLiteral("zoz.example")) << QString() << QString();
        QTest::newRow("no host") << QVariant(QStringLiteral("https:///path")) << QString() << QString();
        // A blank is not allowed in a host name, which makes the whole URL invalid.
        QTest::newRow("malformed") << QVariant(QStringLiteral("https://zoz example/")) << QString() << QString();
    }
    void webButtonOpensOnlyAConfiguredWebAddress()
    {
        QFETCH(QVariant, setting);
        QFETCH(QString, opened);
        QFETCH(QString, host);
        // Has to precede the window, whose button and labels are checked straight after
        // construction.
        setWebsite(setting);
        AboutWindow about;
        auto* button = about.findChild<QPushButton*>(QStringLiteral("pushButton"));
        QCOMPARE(button->isEnabled(), !opened.isEmpty());
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("label_5"))->text(), host);
        const QString addressLine = about.findChild<QLabel*>(QStringLiteral("label_11"))->text();
        // The label shows the display form, in which the %20 of "orba%20page" reads as a blank
        // again.
        if (opened.isEmpty())
            QCOMPARE(addressLine, QStringLiteral("No web address is set."));
        else
            QCOMPARE(addressLine, QUrl(opened).toDisplayString());

        about.show();
        // The simulated click needs a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::mouseClick(button, Qt::LeftButton);
        // Even a click that reaches the slot (the setting changed behind the
        // window's back) opens nothing unusable.
        QVERIFY(QMetaObject::invokeMethod(&about, "on_pushButton_clicked"));
        if (opened.isEmpty()) {
            QVERIFY2(catcher.opened.isEmpty(), qPrintable(catcher.opened.value(0).toString()));
        } else {
            // One entry comes from the mouse click and one from the direct call of the slot.
            QCOMPARE(catcher.opened.size(), 2);
            QCOMPARE(catcher.opened.at(0), QUrl(opened));
        }
    }

    void clickReadsTheSettingAgain()
    {
        // Built while no address is stored, so its button is disabled. The slot is therefore
        // called by name, since a mouse click would not reach it.
        AboutWindow about;
        setWebsite(QStringLiteral("https://zoz.example/late"));
        QVERIFY(QMetaObject::invokeMethod(&about, "on_pushButton_clicked"));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://zoz.example/late"))});
        setWebsite(QStringLiteral("file:///tmp/x"));
        QVERIFY(QMetaObject::invokeMethod(&about, "on_pushButton_clicked"));
        // Still one entry: the file address was refused, and the earlier https one remains in the
        // list.
        QCOMPARE(catcher.opened.size(), 1);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestAboutWindow)
#include "tst_about_window.moc"
