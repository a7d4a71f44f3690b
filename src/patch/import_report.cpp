/*
 * Saves the outcome of a patch import as a text report in its own dated folder, next to a copy of
 * the source. The source is read, the messages are rendered in English, and both are hashed into a
 * fingerprint. That fingerprint is searched for in the reports already on disk, so a repeat of the
 * same import writes nothing new. Otherwise a free folder is made, the copy is saved, and the
 * report follows last because it states how the copy went. Nothing is remembered in memory between
 * calls: the folders on disk are the record that later calls search.
 */
#include "patch/import_report.h"

#include "i18n/i18n.h"
#include "platform/save_file.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace HPatch {

const QString reportFileName = QStringLiteral("report.txt");
// Both the writer and findReport use this text, so changing it makes earlier reports
// unrecognisable.
const QString fingerprintPrefix = QStringLiteral("Fingerprint: ");

namespace {

// Lines of an existing report that are searched for its fingerprint.
constexpr int fingerprintSearchLines = 4;
// Far more reports than one second can hold; only stops a runaway search.
constexpr int maxFolderSuffix = 10000;

// Finds out by trying: makes the folder with its missing parents, then a temporary file in it. The
// folder stays even if the file cannot be made.
bool canWriteIn(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    QTemporaryFile probe(folder + QStringLiteral("/probe-XXXXXX"));
    return probe.open(); // removed again when it goes out of scope
}

// The folder of an earlier report with this fingerprint, or an empty text.
QString findReport(const QString& logsFolder, const QString& fingerprint)
{
    // Sorted by name, so the dated folders come roughly oldest first. A missing logs folder gives
    // an empty list and thus no match.
    const QFileInfoList dirs =
        QDir(logsFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& dir : dirs) {
        QFile report(dir.absoluteFilePath() + QLatin1Char('/') + reportFileName);
        if (!report.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (int i = 0; i < fingerprintSearchLines && !report.atEnd(); ++i) {
            const QString line = QString::fromUtf8(report.readLine()).trimmed();
            if (line.startsWith(fingerprintPrefix)) {
                if (line.mid(fingerprintPrefix.size()) == fingerprint)
                    return dir.absoluteFilePath();
                // A report has one fingerprint line, so a different value rules out this folder.
                break;
            }
        }
    }
    return QString();
}

// A name for the report folder that nothing in the logs folder has yet.
QString freeFolderName(const QString& logsFolder, const QString& stamp)
{
    const QDir logs(logsFolder);
    if (!logs.exists(stamp))
        return stamp;
    // A taken stamp S gives S_2, then S_3 and so on. This only looks for a name; the caller
    // creates the folder.
    for (int n = 2; n <= maxFolderSuffix; ++n) {
        const QString name = QStringLiteral("%1_%2").arg(stamp).arg(n);
        if (!logs.exists(name))
            return name;
    }
    return QString();
}

// The copy must not take the report's own name in the same folder.
QString copyNameFor(const QString& sourcePath)
{
    const QString name = QFileInfo(sourcePath).fileName();
    if (name.isEmpty())
        return QStringLiteral("source");
    // Case is ignored because some file systems treat Report.TXT and report.txt as one file; such
    // a source is saved as source-Report.TXT.
    if (name.compare(reportFileName, Qt::CaseInsensitive) == 0)
        return QStringLiteral("source-") + name;
    return name;
}

// The copy line's text.
QString saveCopy(const QString& folder, const QString& sourcePath, const QByteArray& bytes)
{
    // A failure comes back as text instead of ending the report, so the caller can print either
    // result on the copy line.
    const QString name = copyNameFor(sourcePath);
    // QSaveFile writes to a temporary file until it is committed, so a failed write leaves no half
    // copy under the final name.
    QSaveFile copy(folder + QLatin1Char('/') + name);
    if (!copy.open(QIODevice::WriteOnly))
        return QStringLiteral("not saved - %1").arg(copy.errorString());
    if (copy.write(bytes) != bytes.size()) {
        const QString reason = copy.errorString();
        copy.cancelWriting();
        return QStringLiteral("not saved - %1").arg(reason);
    }
    QString reason;
    if (!Platform::commitSaveFile(copy, &reason))
        return QStringLiteral("not saved - %1").arg(reason);
    return name;
}

} // namespace

QString diagnosticsFolderFor(const QString& programFolder, const QString& userDataFolder)
{
    const QString beside = programFolder + QStringLiteral("/logs");
    if (canWriteIn(beside))
        return beside;
    const QString perUser = userDataFolder + QStringLiteral("/logs");
    // The result is not checked here; if the folder cannot be made, creating the dated folder in
    // it fails later and sets the outcome's error.
    QDir().mkpath(perUser);
    return perUser;
}

QString diagnosticsFolder()
{
    return diagnosticsFolderFor(QCoreApplication::applicationDirPath(),
                                QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

// Error E with warnings A and B gives an "Error:" section, a blank line, then "1. A" and "2. B".
// The English form feeds the fingerprint, so a change of layout stops older reports from matching.
QString formatImportMessages(const Message& error, const QList<Message>& warnings, bool english)
{
    const auto render = [english](const Message& m) { return english ? m.toSourceString() : m.toString(); };
    QString block;
    if (!error.isEmpty()) {
        block += QStringLiteral("Error:\n  %1\n").arg(render(error));
        if (!warnings.isEmpty())
            block += QLatin1Char('\n');
    }
    if (!warnings.isEmpty()) {
        block += QStringLiteral("Warnings:\n");
        // Passing both texts to one arg call keeps a "%1" inside a message from being replaced.
        for (qsizetype i = 0; i < warnings.size(); ++i)
            block += QStringLiteral("  %1. %2\n").arg(QString::number(i + 1), render(warnings.at(i)));
    }
    return block;
}

// Path, time and format name are left out, so the same bytes with the same messages match from
// another location too. English text keeps the interface language from mattering.
QString importFingerprint(const QByteArray& sourceBytes, const QString& englishBlock)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(sourceBytes);
    hash.addData(englishBlock.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

ImportReportOutcome writeImportReport(const QString& sourcePath, const QString& formatName,
                                      const Message& error, const QList<Message>& warnings)
{
    return writeImportReportTo(diagnosticsFolder(), QDateTime::currentDateTime(), sourcePath, formatName,
                               error, warnings);
}

ImportReportOutcome writeImportReportTo(const QString& logsFolder, const QDateTime& now,
                                        const QString& sourcePath, const QString& formatName,
                                        const Message& error, const QList<Message>& warnings)
{
    ImportReportOutcome outcome;

    QByteArray bytes;
    QString readError;
    // Kept apart from the bytes, because an empty file is readable and also gives zero bytes.
    bool readable = false;
    {
        QFile source(sourcePath);
        if (source.open(QIODevice::ReadOnly)) {
            bytes = source.readAll();
            if (source.error() == QFileDevice::NoError) {
                readable = true;
            } else {
                // A read that fails midway can leave partial data, which must not reach the
                // fingerprint or the size.
                bytes.clear();
                readError = source.errorString();
            }
        } else {
            readError = source.errorString();
        }
    }

    const QString englishBlock = formatImportMessages(error, warnings, true);
    const QString fingerprint = importFingerprint(bytes, englishBlock);

    // Searched before anything is created, so a repeat leaves no empty dated folder.
    const QString existing = findReport(logsFolder, fingerprint);
    if (!existing.isEmpty()) {
        outcome.alreadySaved = true;
        outcome.folder = existing;
        return outcome;
    }

    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString name = freeFolderName(logsFolder, stamp);
    const QString folder = logsFolder + QLatin1Char('/') + (name.isEmpty() ? stamp : name);
    // The name is tested first because mkpath also succeeds for a folder that exists, and the
    // stamp's folder is taken when the name is empty.
    if (name.isEmpty() || !QDir().mkpath(folder)) {
        outcome.error = QStringLiteral("could not create %1").arg(QDir::toNativeSeparators(folder));
        return outcome;
    }

    const QString copyText = readable
                                 ? saveCopy(folder, sourcePath, bytes)
                                 : QStringLiteral("not saved - the source could not be read: %1").arg(readError);
    const QString sha = readable
                            ? QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())
                            : QStringLiteral("-");
    const QString result = error.isEmpty()
                               ? QStringLiteral("loaded with %1 warning(s)").arg(warnings.size())
                               : QStringLiteral("not loaded");
    const QString language = I18n::currentLanguage();

    QString text;
    text += QStringLiteral("%1 %2 - patch import report\n")
                .arg(QStringLiteral("Holvane ORBA"), QStringLiteral(ZOZ_VERSION_STRING));
    // Must stay within the first fingerprintSearchLines lines, or findReport no longer sees it.
    text += fingerprintPrefix + fingerprint + QLatin1Char('\n');
    text += QLatin1Char('\n');
    text += QStringLiteral("Time:      %1\n").arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    text += QStringLiteral("Source:    %1\n").arg(QDir::toNativeSeparators(sourcePath));
    text += QStringLiteral("Format:    %1\n").arg(formatName);
    text += QStringLiteral("Size:      %1 bytes\n").arg(bytes.size());
    text += QStringLiteral("SHA-256:   %1\n").arg(sha);
    text += QStringLiteral("Copy:      %1\n").arg(copyText);
    text += QStringLiteral("Result:    %1\n").arg(result);
    text += QStringLiteral("Language:  %1\n").arg(language);
    text += QLatin1Char('\n');
    text += englishBlock;
    const QString localBlock = formatImportMessages(error, warnings, false);
    // Compares the texts, not the language, so messages without a differing translation are not
    // printed twice.
    if (localBlock != englishBlock) {
        text += QStringLiteral("\n--- In the interface language (%1) ---\n\n").arg(language);
        text += localBlock;
    }

    QSaveFile report(folder + QLatin1Char('/') + reportFileName);
    if (!report.open(QIODevice::WriteOnly | QIODevice::Text)) {
        outcome.error = report.errorString();
        return outcome;
    }
    // Starts with the UTF-8 byte order mark. It sits on the first line, clear of the fingerprint
    // on the second.
    const QByteArray utf8 = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    if (report.write(utf8) != utf8.size()) {
        outcome.error = report.errorString();
        report.cancelWriting();
        return outcome;
    }
    if (!Platform::commitSaveFile(report, &outcome.error))
        return outcome;
    // Set after the commit, so ok means that the report is in place under its final name.
    outcome.ok = true;
    outcome.folder = folder;
    return outcome;
}

} // namespace HPatch
