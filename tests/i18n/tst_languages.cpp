/*
 * Switches the application's language through I18n::applyLanguage and checks what
 * QCoreApplication::translate and Message then return. The language is shared by the whole
 * process, so cleanup puts English back after every test function and data row, and the tests
 * count on that starting point. The switching tests take their codes from the matching _data
 * slots. The dictionary test stands apart: it calls a local DictionaryTranslator directly and
 * installs nothing.
 */
#include "i18n/dictionary_translator.h"
#include "i18n/i18n.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QtTest>

namespace {

// Looks the text up anew on each call, so the result follows the language set at that moment; with
// no matching translator Qt hands back the source text, "&File".
QString fileMenu() { return QCoreApplication::translate("MainWindow", "&File"); }

// Counts the language changes the application receives.
class LanguageChangeCounter : public QObject
{
public:
    // Qt sends LanguageChange synchronously when a translator is installed or removed, so the
    // count is right as soon as applyLanguage returns, without running an event loop.
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::LanguageChange)
            ++count;
        // False lets the event go on to its receiver; the counter only watches.
        return false;
    }
};

// Looks for Qt's own catalogue by file name: "de" asks for qtbase_de.qm in Qt's translations
// directory. It tells whether the file exists, not whether it loads.
bool qtTranslationInstalled(const QString& code)
{
    const QDir dir(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return dir.exists(QStringLiteral("qtbase_%1.qm").arg(code));
}

} // namespace

class TestLanguages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after a failed test too, so a check that returns early while German is set does not
    // leave German to the next test.
    void cleanup() { I18n::applyLanguage(QStringLiteral("en")); }

    void tableOfNineLanguages()
    {
        const QList<I18n::Language>& list = I18n::languages();
        // Must come before the loop: QCOMPARE returns on a mismatch, so a longer list cannot make
        // the loop index past the nine expected values.
        QCOMPARE(list.size(), 9);
        const QStringList codes{"en", "de", "fr", "es", "it", "tr", "ru", "zh_CN", "ja"};
        const QStringList natives{"English", "Deutsch", QStringLiteral("Français"), QStringLiteral("Español"),
                                  "Italiano", QStringLiteral("Türkçe"), QStringLiteral("Русский"),
                                  QStringLiteral("简体中文"), QStringLiteral("日本語")};
        const QStringList english{"English", "German", "French", "Spanish", "Italian",
                                  "Turkish", "Russian", "Chinese (Simplified)", "Japanese"};
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(list.at(i).code, codes.at(i));
            QCOMPARE(list.at(i).nativeName, natives.at(i));
            QCOMPARE(QString::fromUtf8(list.at(i).englishName), english.at(i));
        }
        // This slot is declared first and applies no language itself, so these two lines see the
        // state the program starts with.
        QCOMPARE(I18n::defaultLanguage(), QStringLiteral("en"));
        QCOMPARE(I18n::currentLanguage(), QStringLiteral("en"));
    }

    void switchTranslatesAndBack_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("file");
        QTest::newRow("de") << "de" << "&Datei";
        QTest::newRow("tr") << "tr" << "&Dosya";
        QTest::newRow("zh_CN") << "zh_CN" << QStringLiteral("文件(&F)");
        QTest::newRow("ja") << "ja" << QStringLiteral("ファイル(&F)");
    }
    void switchTranslatesAndBack()
    {
        QFETCH(QString, code);
        QFETCH(QString, file);
        QVERIFY(I18n::applyLanguage(code));
        QCOMPARE(I18n::currentLanguage(), code);
        QCOMPARE(fileMenu(), file);
        // Built once and rendered under both languages: the translation is looked up when toString
        // runs, so the same object gives translated text here and English after the switch back.
        Message m{"HPatch", "%1 of %2 file(s) could not be read.", {}, {}, {}};
        m.arg(3).arg(5);
        QVERIFY(m.toString() != m.toSourceString());
        // Checks for the two numbers alone, because a translation may word or order the sentence
        // differently.
        QVERIFY(m.toString().indexOf(QLatin1Char('3')) >= 0 && m.toString().indexOf(QLatin1Char('5')) >= 0);

        QVERIFY(I18n::applyLanguage(QStringLiteral("en")));
        QCOMPARE(I18n::currentLanguage(), QStringLiteral("en"));
        QCOMPARE(fileMenu(), QStringLiteral("&File"));
        QCOMPARE(m.toString(), QStringLiteral("3 of 5 file(s) could not be read."));
    }

    void escapedLineBreakReadsBackAsTwoLines()
    {
        QVERIFY(I18n::applyLanguage(QStringLiteral("de")));
        const QString t = QCoreApplication::translate(
            "PlaybackPanel",
            "Frames are presented at exactly this rate.\nThe timestamp stored in the file is ignored - its scale is not reliable.");
        // The English source holds one line feed as well, so this count would also pass on an
        // untranslated text; the check for the German opening words is what proves that the entry
        // was found.
        QCOMPARE(t.count(QLatin1Char('\n')), 1);
        QVERIFY(t.startsWith(QStringLiteral("Die Frames")));
    }

    void unknownCodeSwitchesToEnglish_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("xx") << "xx";
        // Codes are matched with their case: "De" and "DE" are as unknown as "xx", although "de"
        // exists.
        QTest::newRow("De") << "De";
        QTest::newRow("DE") << "DE";
        QTest::newRow("empty") << "";
    }
    void unknownCodeSwitchesToEnglish()
    {
        QFETCH(QString, code);
        // German goes in first, so that ending up in English is a real change and not just the
        // starting state.
        QVERIFY(I18n::applyLanguage(QStringLiteral("de")));
        QCOMPARE(fileMenu(), QStringLiteral("&Datei"));
        // False reports the unknown code, yet the call still has an effect: German is gone
        // afterwards.
        QVERIFY(!I18n::applyLanguage(code));
        QCOMPARE(I18n::currentLanguage(), QStringLiteral("en"));
        QCOMPARE(fileMenu(), QStringLiteral("&File"));
    }

    void sameCodeTwiceReinstalls()
    {
        LanguageChangeCounter counter;
        qApp->installEventFilter(&counter);
        QVERIFY(I18n::applyLanguage(QStringLiteral("fr")));
        const int afterFirst = counter.count;
        QVERIFY(afterFirst >= 1);
        // With one translator the count goes from 1 to 3: one more event for the removal and one
        // for the new install. With two it goes from 2 to 6. The factor holds only if the first
        // call had nothing to remove, which is why the test has to start in English.
        QVERIFY(I18n::applyLanguage(QStringLiteral("fr")));
        // Removed and installed again: twice as many changes as the first call.
        QCOMPARE(counter.count, afterFirst * 3);
        QCOMPARE(fileMenu(), QStringLiteral("&Fichier"));
        qApp->removeEventFilter(&counter);
    }

    void qtOwnTextsFollowWhereInstalled()
    {
        if (!qtTranslationInstalled(QStringLiteral("de")))
            QSKIP("Qt's own German translation is not installed");
        // A Qt text the dictionary does not hold falls through to Qt's translation.
        const QString english = QCoreApplication::translate("QFileDialog", "Look in:");
        QVERIFY(I18n::applyLanguage(QStringLiteral("de")));
        QVERIFY(QCoreApplication::translate("QFileDialog", "Look in:") != english);
        // Going back must take out Qt's translation along with the dictionary, or the Qt text
        // would stay German.
        QVERIFY(I18n::applyLanguage(QStringLiteral("en")));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), english);
    }

    void dictionaryIgnoresContextAndEmptySource()
    {
        I18n::DictionaryTranslator dict;
        QVERIFY(dict.isEmpty());
        // Null, not merely empty, is the answer for an unknown text: Qt goes on to the next
        // translator, and at last to the source text, only when the result is null.
        QVERIFY(dict.translate("Any", "Save").isNull());
        dict.entries.insert(QStringLiteral("Save"), QStringLiteral("Speichern"));
        QVERIFY(!dict.isEmpty());
        QCOMPARE(dict.translate("NeverSeen", "Save"), QStringLiteral("Speichern"));
        // Context, disambiguation and plural count play no part in the lookup; even a null context
        // finds the entry.
        QCOMPARE(dict.translate(nullptr, "Save", "disambiguation", 3), QStringLiteral("Speichern"));
        QVERIFY(dict.translate("Any", "").isNull());
        QVERIFY(dict.translate("Any", nullptr).isNull());
        QVERIFY(dict.translate("Any", "Open").isNull());
    }
};

QTEST_GUILESS_MAIN(TestLanguages)
#include "tst_languages.moc"
