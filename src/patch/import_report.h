#pragma once

#include "i18n/message.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// What writing an import report came to.
struct ImportReportOutcome
{
    bool ok = false;           // a new report was written
    bool alreadySaved = false; // a report with the same fingerprint exists; nothing written
    QString folder;            // the new report folder, or the existing one
    QString error;             // why nothing was written; empty otherwise
};

namespace HPatch {

// The report's file name in every report folder.
extern const QString reportFileName;
// The start of the report's second line.
extern const QString fingerprintPrefix;

// The logs folder: "logs" beside the program when that folder can be created
// and written, otherwise "logs" in the per-user application data folder.
QString diagnosticsFolder();
// The same rule for a given program folder and per-user data folder.
QString diagnosticsFolderFor(const QString& programFolder, const QString& userDataFolder);

// The message block of a report: the error and the numbered warnings, in
// English or in the interface language.
QString formatImportMessages(const Message& error, const QList<Message>& warnings, bool english);

// SHA-256 of the source bytes followed by the UTF-8 English message block, as
// 64 lower-case hexadecimal digits.
QString importFingerprint(const QByteArray& sourceBytes, const QString& englishBlock);

// Writes a report and a copy of the source into a new dated folder of the logs
// folder, unless a report with the same fingerprint is already there.
ImportReportOutcome writeImportReport(const QString& sourcePath, const QString& formatName,
                                      const Message& error, const QList<Message>& warnings);
// The same into a given logs folder at a given local time.
ImportReportOutcome writeImportReportTo(const QString& logsFolder, const QDateTime& now,
                                        const QString& sourcePath, const QString& formatName,
                                        const Message& error, const QList<Message>& warnings);

} // namespace HPatch
