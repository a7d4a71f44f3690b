/*
 * Hands short file texts to I18n::readTranslations and single strings to I18n::unescape and
 * compares the results with the expected values. The rows of the two _data slots spell out the
 * format: an "en: " line opens an entry, language lines fill it, and a blank line closes it.
 * Nothing is installed or read from disk, so the rows do not depend on one another.
 */
#include "i18n/i18n.h"

#include <QtTest>

using Dict = QHash<QString, QString>;

class TestTranslationsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsOneLanguage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("code");
        QTest::addColumn<Dict>("expected");

        const QString save = QStringLiteral("en: Save\nde: Speichern\n\n");
        QTest::newRow("one entry") << save << "de" << Dict{{"Save", "Speichern"}};
        // A language without a line gives no entry at all, not the English text in its place.
        QTest::newRow("other language") << save << "fr" << Dict{};
        QTest::newRow("no blank after colon") << "en: Save\nde:Speichern\n" << "de" << Dict{};
        QTest::newRow("code in capitals") << "en: Save\nDE: Speichern\n" << "de" << Dict{};
        // One blank belongs to the prefix, the second to the text, so the key is " Save".
        QTest::newRow("two blanks make a leading blank")
            << "en:  Save\nde: Speichern\n" << "de" << Dict{{" Save", "Speichern"}};
        QTest::newRow("trailing blanks belong to the text")
            << "en: Save \nde: Speichern  \n" << "de" << Dict{{"Save ", "Speichern  "}};
        QTest::newRow("comment inside entry")
            << "en: Save\n# why\nde: Speichern\n" << "de" << Dict{{"Save", "Speichern"}};
        // No entry is open yet, so the German line is dropped and not kept for the Save that
        // follows.
        QTest::newRow("line before any entry") << "de: Speichern\nen: Save\n" << "de" << Dict{};
        QTest::newRow("line after the blank") << "en: Save\n\nde: Speichern\n" << "de" << Dict{};
        // Save is closed without a translation and does not appear in the result.
        QTest::newRow("second en starts new entry")
            << "en: Save\nen: Open\nde: Öffnen\n" << "de" << Dict{{"Open", QStringLiteral("Öffnen")}};
        QTest::newRow("later entry wins")
            << "en: Save\nde: Sichern\n\nen: Save\nde: Speichern\n" << "de" << Dict{{"Save", "Speichern"}};
        QTest::newRow("later line wins")
            << "en: Save\nde: Sichern\nde: Speichern\n" << "de" << Dict{{"Save", "Speichern"}};
        QTest::newRow("empty translation") << "en: Save\nde: \n" << "de" << Dict{};
        QTest::newRow("empty English") << "en: \nde: Speichern\n" << "de" << Dict{};
        QTest::newRow("CRLF like LF")
            << "en: Save\r\nde: Speichern\r\n\r\nen: Open\r\nde: Öffnen\r\n" << "de"
            << Dict{{"Save", "Speichern"}, {"Open", QStringLiteral("Öffnen")}};
        // Once its CR is dropped the line is blank and closes the entry, leaving the German line
        // without one.
        QTest::newRow("lone CR is blank") << "en: Save\n\r\nde: Speichern\n" << "de" << Dict{};
        // The doubled backslashes put a backslash and a letter into the file text; key and
        // translation both come back with a real line feed and tab.
        QTest::newRow("escapes in key and text")
            << "en: Line\\none\\t%1\nde: Zeile\\neins\\t%1\n" << "de" << Dict{{"Line\none\t%1", "Zeile\neins\t%1"}};
        // The whole code has to match: "zh: x" is passed over and does not stand in for zh_CN.
        QTest::newRow("zh_CN prefix")
            << "en: &File\nzh: x\nzh_CN: 文件(&F)\n" << "zh_CN" << Dict{{"&File", QStringLiteral("文件(&F)")}};
        QTest::newRow("no final line feed") << "en: Save\nde: Speichern" << "de" << Dict{{"Save", "Speichern"}};
        // Lines of no known kind are skipped without closing the entry.
        QTest::newRow("unknown line kinds") << "en: Save\nxx\n: y\nde: Speichern\n" << "de" << Dict{{"Save", "Speichern"}};
    }
    void readsOneLanguage()
    {
        QFETCH(QString, file);
        QFETCH(QString, code);
        // QFETCH is a macro, so the comma in QHash<QString, QString> would split its argument; the
        // alias Dict avoids that.
        QFETCH(Dict, expected);
        QCOMPARE(I18n::readTranslations(file, code), expected);
    }

    void unescape_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "abc" << "abc";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("line feed") << "a\\nb" << "a\nb";
        QTest::newRow("tab") << "a\\tb" << "a\tb";
        QTest::newRow("two backslashes") << "a\\\\b" << "a\\b";
        // An unknown escape loses its backslash and keeps the character.
        QTest::newRow("backslash q") << "\\q" << "q";
        // With nothing after it to escape, the backslash stays.
        QTest::newRow("backslash at end") << "ab\\" << "ab\\";
        // Needs one pass from left to right: the two backslashes become one and the n stays a
        // letter. Replacing backslash-n first would leave a backslash and a line feed.
        QTest::newRow("escaped backslash before n") << "\\\\n" << "\\n";
        QTest::newRow("only a backslash") << "\\" << "\\";
    }
    void unescape()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(I18n::unescape(in), out);
    }
};

QTEST_GUILESS_MAIN(TestTranslationsFile)
#include "tst_translations_file.moc"
