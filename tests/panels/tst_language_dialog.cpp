/*
 * Checks LanguageDialog: which rows its list holds, which row it opens on, how its texts follow a
 * language change and how it closes. Two kinds of translation are used: TableTranslator supplies a
 * few chosen words, and one test loads the program's own German through I18n::applyLanguage(). The
 * tests read the rows by number, relying on the list having the order of I18n::languages(), which
 * the first test checks. Since the language belongs to the whole program, each test that switches
 * it also switches back.
 */
#include "i18n/i18n.h"
#include "panels/language_dialog.h"
#include "panel_test_support.h"

#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

namespace {

using PanelTest::switchLanguage;

// Translates the texts of one table, in any context; everything else stays.
class TableTranslator : public QTranslator
{
public:
    explicit TableTranslator(QHash<QString, QString> table)
        : table(std::move(table))
    {
    }
    QString translate(const char*, const char* source, const char*, int) const override
    {
        // A text missing from the table gives a null string, and Qt then uses the source text, so
        // a table needs just the words a test looks at.
        return table.value(QString::fromUtf8(source));
    }
    // Without this Qt would take the translator for an empty one and send no LanguageChange event
    // when it is installed.
    bool isEmpty() const override { return false; }

private:
    QHash<QString, QString> table;
};


QStringList rowTexts(const LanguageDialog& dialog)
{
    QStringList texts;
    for (int i = 0; i < dialog.list->count(); ++i)
        texts << dialog.list->item(i)->text();
    return texts;
}

const QString blanks = QStringLiteral("   ");

using Table = QHash<QString, QString>;

} // namespace

class TestLanguageDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The name in brackets is dropped where it equals the language's own name, so English stands
    // alone. The brackets in the Chinese row are doubled because the English name itself contains
    // a pair.
    void englishInterfaceNamesEachLanguageInItselfAndInEnglish()
    {
        LanguageDialog dialog(QStringLiteral("en"), nullptr);
        const QStringList expected{
            QStringLiteral("English"),
            QStringLiteral("Deutsch   (German)"),
            QStringLiteral("Fran\u00e7ais   (French)"),
            QStringLiteral("Espa\u00f1ol   (Spanish)"),
            QStringLiteral("Italiano   (Italian)"),
            QStringLiteral("T\u00fcrk\u00e7e   (Turkish)"),
            QStringLiteral("\u0420\u0443\u0441\u0441\u043a\u0438\u0439   (Russian)"),
            QStringLiteral("\u7b80\u4f53\u4e2d\u6587   (Chinese (Simplified))"),
            QStringLiteral("\u65e5\u672c\u8a9e   (Japanese)"),
        };
        QCOMPARE(rowTexts(dialog), expected);
        const QList<I18n::Language>& languages = I18n::languages();
        for (int i = 0; i < dialog.list->count(); ++i) {
            const QListWidgetItem* item = dialog.list->item(i);
            // The code in UserRole links a row to its language. Comparing it by index also pins
            // the row order that the numbers 1, 5, 7 and 8 in other tests depend on.
            QCOMPARE(item->data(Qt::UserRole).toString(), languages.at(i).code);
            QCOMPARE(item->data(Qt::SizeHintRole).toSize(), QSize(0, 30));
            QVERIFY(item->icon().isNull());
        }
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Language"));
        QCOMPARE(dialog.title->text(), QStringLiteral("Interface language"));
        QCOMPARE(dialog.title->property("role").toString(), QStringLiteral("section"));
        QCOMPARE(dialog.note->text(),
                 QStringLiteral("The interface switches to the selected language as soon as you press Save."));
        QCOMPARE(dialog.note->property("role").toString(), QStringLiteral("info"));
        QVERIFY(dialog.note->wordWrap());
        QCOMPARE(dialog.saveButton->text(), QStringLiteral("Save"));
        QCOMPARE(dialog.cancelButton->text(), QStringLiteral("Cancel"));
        QVERIFY(dialog.saveButton->isDefault());
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.size(), QSize(380, 420));
    }

    // Codes are matched exactly, so zh_cn does not find zh_CN. Whatever is not found, an empty
    // code included, opens on row 0.
    void opensOnGivenCodeOrFirst_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("row");
        QTest::newRow("zh_CN is the eighth row") << QStringLiteral("zh_CN") << 7;
        QTest::newRow("de") << QStringLiteral("de") << 1;
        QTest::newRow("last") << QStringLiteral("ja") << 8;
        QTest::newRow("case differs") << QStringLiteral("zh_cn") << 0;
        QTest::newRow("unknown") << QStringLiteral("pt_BR") << 0;
        QTest::newRow("empty") << QString() << 0;
    }
    void opensOnGivenCodeOrFirst()
    {
        QFETCH(QString, code);
        QFETCH(int, row);
        LanguageDialog dialog(code, nullptr);
        QCOMPARE(dialog.list->currentRow(), row);
        QCOMPARE(dialog.selectedLanguage(), I18n::languages().at(row).code);
        // Row -1 leaves no current row; selectedLanguage() must then fall back to the program's
        // default language.
        dialog.list->setCurrentRow(-1);
        QCOMPARE(dialog.selectedLanguage(), I18n::defaultLanguage());
    }

    void nativeNameStandsAloneWhereTranslationEqualsIt_data()
    {
        QTest::addColumn<Table>("table");
        QTest::addColumn<QStringList>("firstFiveRows");
        // German is translated as Deutsch, equal to the native name, so row 1 has no brackets,
        // while English becomes Englisch and gains some. Spanish is not in this table and keeps
        // its English name.
        QTest::newRow("German interface")
            << Table{{QStringLiteral("English"), QStringLiteral("Englisch")},
                                       {QStringLiteral("German"), QStringLiteral("Deutsch")},
                                       {QStringLiteral("French"), QStringLiteral("Franz\u00f6sisch")}}
            << QStringList{QStringLiteral("English   (Englisch)"), QStringLiteral("Deutsch"),
                           QStringLiteral("Fran\u00e7ais   (Franz\u00f6sisch)"), QStringLiteral("Espa\u00f1ol   (Spanish)"),
                           QStringLiteral("Italiano   (Italian)")};
        // Two names match here: Spanish, and Italian, which is called Italiano in both languages.
        // The texts are compared and not the language codes, so row 4 drops its brackets although
        // the interface is not Italian.
        QTest::newRow("Spanish interface, Italian spelt alike")
            << Table{{QStringLiteral("English"), QStringLiteral("Ingl\u00e9s")},
                                       {QStringLiteral("Spanish"), QStringLiteral("Espa\u00f1ol")},
                                       {QStringLiteral("Italian"), QStringLiteral("Italiano")}}
            << QStringList{QStringLiteral("English   (Ingl\u00e9s)"), QStringLiteral("Deutsch   (German)"),
                           QStringLiteral("Fran\u00e7ais   (French)"), QStringLiteral("Espa\u00f1ol"),
                           QStringLiteral("Italiano")};
    }
    void nativeNameStandsAloneWhereTranslationEqualsIt()
    {
        // Table is an alias without a comma; QFETCH is a macro and would split QHash<QString,
        // QString> into two arguments.
        QFETCH(Table, table);
        QFETCH(QStringList, firstFiveRows);
        LanguageDialog dialog(QStringLiteral("en"), nullptr);
        TableTranslator translator(table);
        switchLanguage(&translator, true);
        const QStringList rows = rowTexts(dialog);
        switchLanguage(&translator, false);
        QCOMPARE(rows.mid(0, 5), firstFiveRows);
        QCOMPARE(rowTexts(dialog).at(0), QStringLiteral("English"));
    }

    // Opens on German, row 1, so that a relabelling which put the list back on its first row would
    // show up.
    void languageChangeRetranslatesEveryText()
    {
        LanguageDialog dialog(QStringLiteral("de"), nullptr);
        TableTranslator translator({{QStringLiteral("Language"), QStringLiteral("Sprache")},
                                    {QStringLiteral("Interface language"), QStringLiteral("Oberfl\u00e4chensprache")},
                                    {QStringLiteral("The interface switches to the selected language as soon as you "
                                                    "press Save."),
                                     QStringLiteral("Umschalten beim Speichern.")},
                                    {QStringLiteral("Save"), QStringLiteral("Speichern")},
                                    {QStringLiteral("Cancel"), QStringLiteral("Abbrechen")},
                                    {QStringLiteral("Japanese"), QStringLiteral("Japanisch")}});
        switchLanguage(&translator, true);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Sprache"));
        QCOMPARE(dialog.title->text(), QStringLiteral("Oberfl\u00e4chensprache"));
        QCOMPARE(dialog.note->text(), QStringLiteral("Umschalten beim Speichern."));
        QCOMPARE(dialog.saveButton->text(), QStringLiteral("Speichern"));
        QCOMPARE(dialog.cancelButton->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(dialog.list->item(8)->text(), QStringLiteral("\u65e5\u672c\u8a9e") + blanks + QStringLiteral("(Japanisch)"));
        QCOMPARE(dialog.list->currentRow(), 1); // a language change keeps the highlighted row
        switchLanguage(&translator, false);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Language"));
        QCOMPARE(dialog.list->item(8)->text(), QStringLiteral("\u65e5\u672c\u8a9e   (Japanese)"));
    }

    void programDictionaryShowsGermanRowAlone()
    {
        LanguageDialog dialog(QStringLiteral("en"), nullptr);
        QVERIFY(I18n::applyLanguage(QStringLiteral("de")));
        // QApplication posts LanguageChange to the top-level widgets, so the dialog's rows stay
        // old until the event loop has run.
        QCoreApplication::processEvents();
        // Copied here and compared after the return to English: a failed QCOMPARE leaves the
        // function at once and would leave German on for later tests.
        const QStringList rows = rowTexts(dialog);
        QVERIFY(I18n::applyLanguage(QStringLiteral("en")));
        QCoreApplication::processEvents();
        QCOMPARE(rows.at(1), QStringLiteral("Deutsch"));
        // Only the start is compared, so the test does not depend on how the dictionary words the
        // German name of English.
        QVERIFY2(rows.at(0).startsWith(QStringLiteral("English") + blanks + QLatin1Char('(')), qPrintable(rows.at(0)));
        QCOMPARE(rowTexts(dialog).at(1), QStringLiteral("Deutsch   (German)"));
    }

    void closingAcceptsOrRejects_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("double click") << QStringLiteral("double") << int(QDialog::Accepted);
        QTest::newRow("save") << QStringLiteral("save") << int(QDialog::Accepted);
        QTest::newRow("cancel") << QStringLiteral("cancel") << int(QDialog::Rejected);
        QTest::newRow("escape") << QStringLiteral("escape") << int(QDialog::Rejected);
    }
    // Row 5 is chosen in each case, and selectedLanguage() gives its code, tr, even after a
    // rejection, so a caller has to look at the result before using it.
    void closingAcceptsOrRejects()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        LanguageDialog dialog(QStringLiteral("en"), nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // visualItemRect() counts in the viewport's coordinates, so the clicks go to the viewport
        // and not to the list. The window must be up first for the rows to be laid out.
        const QPoint centre = dialog.list->visualItemRect(dialog.list->item(5)).center();
        QSignalSpy finished(&dialog, &QDialog::finished);
        if (how == QLatin1String("double")) {
            QTest::mouseClick(dialog.list->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(dialog.list->viewport(), Qt::LeftButton, {}, centre);
        } else {
            dialog.list->setCurrentRow(5);
            if (how == QLatin1String("save"))
                QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
            else if (how == QLatin1String("cancel"))
                QTest::mouseClick(dialog.cancelButton, Qt::LeftButton);
            else
                QTest::keyClick(&dialog, Qt::Key_Escape);
        }
        // A double click may close the dialog once only, though it reaches the list as several
        // mouse events.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.result(), result);
        QCOMPARE(dialog.selectedLanguage(), QStringLiteral("tr"));
        QCOMPARE(I18n::currentLanguage(), QStringLiteral("en")); // the dialog switches nothing itself
    }
};

QTEST_MAIN(TestLanguageDialog)
#include "tst_language_dialog.moc"
