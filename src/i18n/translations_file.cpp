/*
 * Parses the translations file in one pass. An "en: " line opens an entry, a line with the wanted
 * code's prefix supplies its translation, and a blank line closes it.
 */
#include "i18n/i18n.h"

namespace I18n {

QString unescape(QStringView text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text.toString();
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // Both characters are consumed together, so an escaped backslash followed by n gives a
        // backslash and an n, not a line feed.
        if (c == QLatin1Char('\\') && i + 1 < n) {
            const QChar next = text[++i];
            if (next == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (next == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else
                out += next;
        } else {
            out += c;
        }
    }
    return out;
}

QHash<QString, QString> readTranslations(QStringView fileText, QStringView code)
{
    static const QLatin1String entryStart("en: ");
    const QString prefix = code.toString() + QLatin1String(": ");

    QHash<QString, QString> dictionary;
    QString source;
    for (QStringView line : fileText.split(QLatin1Char('\n'), Qt::KeepEmptyParts, Qt::CaseSensitive)) {
        // With CRLF line ends a blank line would otherwise hold a carriage return and not close
        // its entry.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty()) {
            source.clear();
            continue;
        }
        if (line.front() == QLatin1Char('#'))
            continue;
        if (line.startsWith(entryStart)) {
            source = unescape(line.mid(entryStart.size()));
            continue;
        }
        if (source.isEmpty() || !line.startsWith(prefix, Qt::CaseSensitive))
            continue;
        const QString translation = unescape(line.mid(prefix.size()));
        // An empty translation is left out, so the lookup finds nothing and the source text is
        // shown. A repeated source text keeps its last translation.
        if (!translation.isEmpty())
            dictionary.insert(source, translation);
    }
    return dictionary;
}

} // namespace I18n
