/*
 * Holds the table of interface languages and swaps the application's translators when the language
 * changes. applyLanguage removes what an earlier call installed, records the new code, then loads
 * Qt's own texts and the program's dictionary into two translators reused between calls. One
 * shared state keeps the translators, their installed flags and the current code. English runs
 * with neither translator, as the source texts are English already.
 */
#include "i18n/i18n.h"

#include "i18n/dictionary_translator.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace I18n {

namespace {

struct State
{
    QString current = QStringLiteral("en");
    // Children of the application object; QPointer so that a translator that
    // went with an earlier application object is made anew, never reused.
    QPointer<DictionaryTranslator> dictionary;
    QPointer<QTranslator> qtTranslator;
    bool dictionaryInstalled = false;
    bool qtInstalled = false;
};

State& state()
{
    static State s;
    return s;
}

bool isKnownCode(const QString& code)
{
    for (const Language& lang : languages())
        if (lang.code == code)
            return true;
    return false;
}

void loadQtTranslation(State& s, const QString& code)
{
    // For "de" this gives "qtbase_de"; QTranslator::load tries the .qm suffix itself.
    const QString fileName = QStringLiteral("qtbase_") + code;
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    // The first folder that yields a file wins; if neither does, qtInstalled stays false and Qt's
    // texts stay untranslated.
    for (const QString& folder : folders) {
        if (s.qtTranslator->load(fileName, folder)) {
            s.qtInstalled = QCoreApplication::installTranslator(s.qtTranslator);
            return;
        }
    }
}

void loadDictionary(State& s, const QString& code)
{
    // Cleared before the file is opened, so a failed read can't leave the previous language's
    // entries behind.
    s.dictionary->entries.clear();
    QFile file(QString::fromLatin1(translationsResource));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(file.readAll());
    s.dictionary->entries = readTranslations(text, code);
    // Installing sends a LanguageChange event, so the entries must be in place by then.
    if (!s.dictionary->entries.isEmpty())
        s.dictionaryInstalled = QCoreApplication::installTranslator(s.dictionary);
}

} // namespace

const QList<Language>& languages()
{
    // English must stay first, because defaultLanguage takes the first entry.
    static const QList<Language> table{
        {QStringLiteral("en"), QStringLiteral("English"), QT_TRANSLATE_NOOP("I18n", "English")},
        {QStringLiteral("de"), QStringLiteral("Deutsch"), QT_TRANSLATE_NOOP("I18n", "German")},
        {QStringLiteral("fr"), QStringLiteral("Fran\u00e7ais"), QT_TRANSLATE_NOOP("I18n", "French")},
        {QStringLiteral("es"), QStringLiteral("Espa\u00f1ol"), QT_TRANSLATE_NOOP("I18n", "Spanish")},
        {QStringLiteral("it"), QStringLiteral("Italiano"), QT_TRANSLATE_NOOP("I18n", "Italian")},
        {QStringLiteral("tr"), QStringLiteral("T\u00fcrk\u00e7e"), QT_TRANSLATE_NOOP("I18n", "Turkish")},
        {QStringLiteral("ru"), QStringLiteral("\u0420\u0443\u0441\u0441\u043a\u0438\u0439"),
         QT_TRANSLATE_NOOP("I18n", "Russian")},
        {QStringLiteral("zh_CN"), QStringLiteral("\u7b80\u4f53\u4e2d\u6587"),
         QT_TRANSLATE_NOOP("I18n", "Chinese (Simplified)")},
        {QStringLiteral("ja"), QStringLiteral("\u65e5\u672c\u8a9e"), QT_TRANSLATE_NOOP("I18n", "Japanese")},
    };
    return table;
}

QString defaultLanguage() { return languages().first().code; }

QString currentLanguage() { return state().current; }

bool applyLanguage(const QString& code)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return false;

    const bool known = isKnownCode(code);
    // For an unlisted code such as "pt", known is false and effective is "en": the switch to
    // English still runs, and the result is false.
    const QString effective = known ? code : defaultLanguage();

    State& s = state();
    // Both are children of the application and go with it. If either is gone, both are made anew;
    // deleting a null pointer does nothing, and the flags restart at false because the new objects
    // are not installed yet.
    if (s.dictionary.isNull() || s.qtTranslator.isNull()) {
        delete s.dictionary.data();
        delete s.qtTranslator.data();
        s.dictionary = new DictionaryTranslator(app);
        s.qtTranslator = new QTranslator(app);
        s.dictionaryInstalled = false;
        s.qtInstalled = false;
    }

    // Both go first, whatever the language, so that nothing of the previous
    // language stays in use.
    if (s.dictionaryInstalled) {
        QCoreApplication::removeTranslator(s.dictionary);
        s.dictionaryInstalled = false;
    }
    if (s.qtInstalled) {
        QCoreApplication::removeTranslator(s.qtTranslator);
        s.qtInstalled = false;
    }

    // Set before installing, so a handler of the resulting LanguageChange event already reads the
    // new code.
    s.current = effective;
    if (effective == defaultLanguage())
        return known;

    loadQtTranslation(s, effective);
    // Installed last, so it answers before Qt's own translation.
    loadDictionary(s, effective);
    return known;
}

} // namespace I18n
