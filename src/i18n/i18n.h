#pragma once

// Chief header of the look-and-language texts: deferred-translation messages
// and the translation system.
#include "i18n/message.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

namespace I18n {

// One interface language.
struct Language
{
    QString code;                      // "de", "zh_CN", ...; also the resource line prefix
    QString nativeName;                // the language's name in itself
    const char* englishName = nullptr; // English; translated when shown
};

// The nine interface languages in their fixed order, English first.
const QList<Language>& languages();
// "en".
QString defaultLanguage();
// The code of the interface language in force ("en" until a switch succeeds).
QString currentLanguage();

// Switches the application to the language of `code`: Qt's own translation
// of its standard texts and the program's dictionary. Returns true for one of
// the nine codes; any other code switches to English and returns false. Without
// an application object nothing changes and the result is false.
bool applyLanguage(const QString& code);

// Resolves the escapes of the translations file: backslash-n a line feed,
// backslash-t a tab, a backslash and any other character that character; a
// backslash that ends the text stays.
QString unescape(QStringView text);

// The translations of one language read from the text of a translations file,
// keyed by the English source text.
QHash<QString, QString> readTranslations(QStringView fileText, QStringView code);

// The resource that holds the program's translations.
inline constexpr char translationsResource[] = ":/i18n/translations.txt";

} // namespace I18n
