// Guards the translations resource against the sources: every text that the
// code hands to translation needs an entry with all eight languages, and every
// translation keeps the English text's place markers.
//
// Texts are found by these forms, with one or more adjacent string literals:
//   tr("..."), QT_TR_NOOP("..."), translate(<context>, "..."),
//   QT_TRANSLATE_NOOP(<context>, "..."), Message{<context>, "..."} (also
//   "Message name{...}" and "Message name = {...}"), and calls of a helper
//   defined as "Message name(const char* ...)" or as "QString name(const char*
//   ...)" whose body translates.
// A failure lists each missing text as a ready "en: " line with where it is used.

#include "i18n/i18n.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// The codes as they stand before the colon in the translations file. English is left out because
// it is the key of an entry, not one of its translations.
const QStringList otherLanguages{"de", "fr", "es", "it", "tr", "ru", "zh_CN", "ja"};

struct Use
{
    // Relative to the scanned root, as it appears in the failure report.
    QString file;
    // Counted from 1, at the start of the call or of the Message, which may lie above the literal
    // itself.
    int line = 0;
};

// Decodes the C++ string literals that start at `pos` (adjacent literals are
// joined); returns false when no literal starts there.
bool readLiterals(const QString& src, qsizetype pos, QString* out)
{
    // Collected as UTF-8 bytes and decoded at the end, because one \x escape yields one byte and a
    // character may need several: \xC3\x9F becomes a single ß.
    QByteArray bytes;
    bool any = false;
    const qsizetype n = src.size();
    while (true) {
        // Also skips line breaks, so a text split into literals over several lines is read as one.
        while (pos < n && src[pos].isSpace())
            ++pos;
        // Steps over the u8 but leaves the quote for the check below.
        if (src.mid(pos, 3) == QLatin1String("u8\""))
            pos += 2;
        if (pos >= n || src[pos] != QLatin1Char('"'))
            break;
        // Set even if the literal turns out to hold no characters, so that an empty literal
        // differs from no literal at all.
        any = true;
        ++pos;
        while (pos < n && src[pos] != QLatin1Char('"')) {
            QChar c = src[pos];
            if (c != QLatin1Char('\\')) {
                bytes += QString(c).toUtf8();
                ++pos;
                continue;
            }
            // A backslash as the last character means the literal is cut off; out is left
            // untouched.
            if (pos + 1 >= n)
                return false;
            const QChar e = src[pos + 1];
            // Passes the backslash and the character after it together, so an escaped quote does
            // not end the literal.
            pos += 2;
            switch (e.unicode()) {
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case 'r': bytes += '\r'; break;
            case '0': bytes += '\0'; break;
            case 'x': {
                qsizetype start = pos;
                while (pos < n && pos - start < 2 && QStringLiteral("0123456789abcdefABCDEF").contains(src[pos]))
                    ++pos;
                bytes += char(src.mid(start, pos - start).toInt(nullptr, 16));
                break;
            }
            // Covers the escaped quote, apostrophe and backslash, which stand for themselves.
            default: bytes += QString(e).toUtf8(); break;
            }
        }
        ++pos; // closing quote
    }
    if (any)
        *out = QString::fromUtf8(bytes);
    return any;
}

// Skips one argument (a literal, nullptr or an expression up to the comma).
qsizetype skipArgument(const QString& src, qsizetype pos)
{
    // Counts brackets opened since pos, which lies just behind the call's own opening bracket. In
    // translate(f(a, b), "x") the comma inside f is at depth 1 and is passed over; the one after
    // f(a, b) is at depth 0 and ends the argument.
    int depth = 0;
    bool inString = false;
    for (; pos < src.size(); ++pos) {
        const QChar c = src[pos];
        if (inString) {
            // Skips the escaped character, so an escaped quote does not end the string. Brackets
            // and commas inside a string are not counted.
            if (c == QLatin1Char('\\'))
                ++pos;
            else if (c == QLatin1Char('"'))
                inString = false;
            continue;
        }
        if (c == QLatin1Char('"'))
            inString = true;
        else if (c == QLatin1Char('(') || c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char(')') || c == QLatin1Char('}')) {
            // At depth 0 the bracket closes the call itself: there is no second argument, and -1
            // says so. Running out of text gives -1 as well.
            if (depth-- == 0)
                return -1;
        } else if (c == QLatin1Char(',') && depth == 0)
            return pos + 1;
    }
    return -1;
}

QString escapeForFile(const QString& text)
{
    QString out = text;
    // Backslashes have to be doubled first. Done last, this would also double the backslash just
    // written for a line feed, and I18n::unescape would read it back as a backslash and an n.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    out.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return out;
}

QStringList markersOf(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("%(\\d{1,2})"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured(0);
    // Sorting lets a translation reorder its markers: "%2 / %1" equals "%1 of %2". Repeats are
    // kept, so "%1-%1" does not equal "%1".
    found.sort();
    return found;
}

struct Entry
{
    QMap<QString, QString> translations; // language -> text (escapes resolved)
    // Line of the "en: " text in the translations file, counted from 1, for the failure report.
    int line = 0;
};

// Every entry of the file by English text; a later entry for the same text
// replaces the earlier one, as it does when the file is read for a language.
QMap<QString, Entry> readEntries(const QString& text)
{
    QMap<QString, Entry> entries;
    // The entry that language lines belong to; empty while no entry is open.
    QString source;
    int lineNo = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        ++lineNo;
        // Without this, the blank lines of a file with CRLF endings would still hold a CR and
        // would not close an entry.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty()) {
            source.clear();
            continue;
        }
        // Skips the line but keeps source, so a comment may stand between the lines of an entry.
        if (line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("en: "))) {
            source = I18n::unescape(line.mid(4));
            // Assigns a fresh entry instead of adding to the old one: if an earlier entry had de
            // and fr and this one has only de, fr counts as lacking.
            entries[source] = Entry{{}, lineNo};
            continue;
        }
        if (source.isEmpty())
            continue;
        for (const QString& code : otherLanguages) {
            // The blank after the colon is part of the prefix, so "de:Text" does not match, and
            // neither does "zh: " for zh_CN. Lines that match no code are passed over.
            const QString prefix = code + QLatin1String(": ");
            if (line.startsWith(prefix)) {
                const QString t = I18n::unescape(line.mid(prefix.size()));
                // An empty translation is not stored and is therefore reported as lacking.
                if (!t.isEmpty())
                    entries[source].translations[code] = t;
            }
        }
    }
    return entries;
}

// Every translated text of the sources, with where it is used.
QMap<QString, QList<Use>> scanSources(const QString& root)
{
    QMap<QString, QList<Use>> texts;
    // All files are read before any is searched, since a helper may be defined in one file and
    // called in another. The map is sorted by path, and so are the places listed for a text.
    QMap<QString, QString> sources;
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            sources.insert(QDir(root).relativeFilePath(path), QString::fromUtf8(f.readAll()));
    }

    // Helpers that take the English text as their one argument.
    QSet<QString> oneArg{"tr", "QT_TR_NOOP"};
    // Matches up to the opening brace, so definitions count and plain declarations do not.
    static const QRegularExpression messageHelper(
        QStringLiteral("\\bMessage\\s+(\\w+)\\s*\\(\\s*const\\s+char\\s*\\*\\s*\\w*\\s*\\)\\s*\\{"));
    static const QRegularExpression stringHelper(
        QStringLiteral("\\bQString\\s+(\\w+)\\s*\\(\\s*const\\s+char\\s*\\*\\s*\\w*\\s*\\)\\s*\\{"));
    for (const QString& src : sources) {
        for (auto m = messageHelper.globalMatch(src); m.hasNext();)
            oneArg.insert(m.next().captured(1));
        for (auto m = stringHelper.globalMatch(src); m.hasNext();) {
            const auto match = m.next();
            // Many functions take a const char* without translating it. This one counts as a
            // helper only if "translate(" follows within 400 characters of its opening brace;
            // otherwise its arguments would be demanded as texts.
            if (src.mid(match.capturedEnd(), 400).contains(QLatin1String("translate(")))
                oneArg.insert(match.captured(1));
        }
    }

    QString oneArgAlternatives;
    // Builds a choice such as "tr|QT_TR_NOOP|hpatchText". The names need no escaping, as they hold
    // word characters only, and their order in the set does not matter.
    for (const QString& name : oneArg)
        oneArgAlternatives += (oneArgAlternatives.isEmpty() ? QString() : QStringLiteral("|")) + name;
    // The look-behind keeps a name from matching as the end of a longer one: "tr(" is not found
    // inside "str(".
    const QRegularExpression oneArgCall(QStringLiteral("(?<![\\w])(?:%1)\\s*\\(").arg(oneArgAlternatives));
    // Both patterns end on the opening bracket, so capturedEnd is where the first argument begins.
    static const QRegularExpression twoArgCall(
        QStringLiteral("(?<![\\w])(?:translate|QT_TRANSLATE_NOOP)\\s*\\(|\\bMessage(?:\\s+\\w+)?\\s*(?:=\\s*)?\\{"));

    for (auto s = sources.cbegin(); s != sources.cend(); ++s) {
        const QString& src = s.value();
        const auto record = [&](qsizetype at, const QString& text) {
            // The line number is the count of line feeds before the match plus one.
            texts[text].append(Use{s.key(), int(src.left(at).count(QLatin1Char('\n'))) + 1});
        };
        for (auto m = oneArgCall.globalMatch(src); m.hasNext();) {
            const auto match = m.next();
            QString text;
            // Drops matches without a literal, such as tr(variable) or the helper's own
            // definition, where "const char*" follows the bracket.
            if (readLiterals(src, match.capturedEnd(), &text))
                record(match.capturedStart(), text);
        }
        for (auto m = twoArgCall.globalMatch(src); m.hasNext();) {
            const auto match = m.next();
            const qsizetype second = skipArgument(src, match.capturedEnd());
            QString text;
            // A result of -1 means there is no second argument. In painter->translate(x, y) there
            // is one, but y is no literal, so nothing is recorded.
            if (second > 0 && readLiterals(src, second, &text))
                record(match.capturedStart(), text);
        }
    }
    texts.remove(QString()); // an empty source text is never translated
    return texts;
}

// Gives a null string when the resource cannot be opened; everyTextHasACompleteEntry reports that
// as a missing resource.
QString resourceText()
{
    QFile f(QString::fromLatin1(I18n::translationsResource));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestTranslationsCoverage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scannerFindsEveryForm()
    {
        const QMap<QString, QList<Use>> texts = scanSources(QStringLiteral(ZOZ_TEST_DATA_DIR "/scanner_fixture"));
        const QStringList want{"Save", "Two\nlines joined", "%1 warning(s).", "Quote \" and back\\slash",
                               QStringLiteral("Größe"), "From a helper.", "Dark & Blue"};
        QStringList got = texts.keys();
        QStringList expected = want;
        got.sort();
        expected.sort();
        // Compares the full sets, so a text found too many fails as well: the fixture's
        // tr(variable) and painter->translate(x, y) must yield nothing.
        QCOMPARE(got, expected);
        QCOMPARE(texts.value(QStringLiteral("Save")).first().line, 6);
    }

    void everyTextHasACompleteEntry()
    {
        const QString fileText = resourceText();
        QVERIFY2(!fileText.isEmpty(), "translations resource missing");
        QVERIFY2(!fileText.startsWith(QChar(0xFEFF)), "the translations file must not start with a byte-order mark");
        const QMap<QString, Entry> entries = readEntries(fileText);
        const QMap<QString, QList<Use>> texts = scanSources(QStringLiteral(ZOZ_TEST_DATA_DIR "/../../src"));
        // Guards against a wrong source path: a scan that finds next to nothing would otherwise
        // pass with no text missing.
        QVERIFY(texts.size() > 5);

        QStringList missing;
        QStringList incomplete;
        for (auto t = texts.cbegin(); t != texts.cend(); ++t) {
            QStringList where;
            for (const Use& u : t.value())
                where << QStringLiteral("%1:%2").arg(u.file).arg(u.line);
            const auto e = entries.constFind(t.key());
            if (e == entries.cend()) {
                // Both values go into one arg call, which fills the markers in a single pass;
                // chained calls would replace a %1 or %2 inside the quoted text itself.
                missing << QStringLiteral("en: %1\n    # used at %2").arg(escapeForFile(t.key()), where.join(", "));
                continue;
            }
            QStringList lacking;
            for (const QString& code : otherLanguages)
                if (!e->translations.contains(code))
                    lacking << code;
            if (!lacking.isEmpty())
                incomplete << QStringLiteral("line %1: en: %2\n    # lacks %3")
                                  .arg(e->line)
                                  .arg(escapeForFile(t.key()), lacking.join(' '));
        }
        // Both lists are printed before the one check at the end, so a single run shows all gaps.
        // With noquote the backslashes stay as they are and the lines can be copied into the file.
        if (!missing.isEmpty())
            qWarning().noquote() << QStringLiteral("\n%1 text(s) without an entry:\n\n").arg(missing.size())
                                        + missing.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
        if (!incomplete.isEmpty())
            qWarning().noquote() << QStringLiteral("\n%1 entr(y/ies) lacking a language:\n\n").arg(incomplete.size())
                                        + incomplete.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
        QVERIFY2(missing.isEmpty() && incomplete.isEmpty(),
                 qPrintable(QStringLiteral("%1 text(s) without an entry, %2 entr(y/ies) lacking a language (listed above)")
                                .arg(missing.size())
                                .arg(incomplete.size())));
    }

    void everyEntryIsCompleteAndKeepsItsMarkers()
    {
        const QMap<QString, Entry> entries = readEntries(resourceText());
        QStringList faults;
        // Goes through the entries and not the sources, so an entry that no source text uses is
        // held to the same rules.
        for (auto e = entries.cbegin(); e != entries.cend(); ++e) {
            const QStringList markers = markersOf(e.key());
            for (const QString& code : otherLanguages) {
                if (!e->translations.contains(code)) {
                    faults << QStringLiteral("line %1 (%2): no %3 translation").arg(e->line).arg(escapeForFile(e.key()), code);
                    continue;
                }
                const QString& t = e->translations.value(code);
                if (markersOf(t) != markers)
                    faults << QStringLiteral("line %1 (%2): %3 has markers %4, English %5")
                                  .arg(e->line)
                                  .arg(escapeForFile(e.key()), code, markersOf(t).join(' '), markers.join(' '));
                // Compares only whether there is a line break at all; a translation may break its
                // lines more or less often than the English text.
                if (e.key().contains(QLatin1Char('\n')) != t.contains(QLatin1Char('\n')))
                    faults << QStringLiteral("line %1 (%2): %3 differs in line breaks").arg(e->line).arg(escapeForFile(e.key()), code);
            }
        }
        if (!faults.isEmpty())
            qWarning().noquote() << QLatin1Char('\n') + faults.join(QLatin1Char('\n'));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 fault(s), listed above").arg(faults.size())));
    }
};

QTEST_GUILESS_MAIN(TestTranslationsCoverage)
#include "tst_translations_coverage.moc"
