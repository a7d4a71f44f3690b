#pragma once

#include <QString>

namespace Updater {
class LocalFetch;
}

// Whether a folder can be written (by creating and removing a probe file).
bool canWriteToFolder(const QString& folder);

// Copies the folders and files of `from` into `to` (created when missing),
// replacing files that are there; hidden entries and symbolic links are not
// copied, and no link is followed on either side (a link at `from` itself
// counts as no source). Stops at the first failure, leaving what was copied
// so far.
bool copyDirectoryRecursively(const QString& from, const QString& to);

// Removes the updater's "updater" folder and the stored release notes from
// its data folder after an install, so that the notes of the new version are
// fetched at the next start. Reports to the message log.
void cleanDocumentsDataFolder();

// The install step of the elevated instance ("--apply-update <source>
// <target>"): only the updater's temporary folder into the program's install
// folder, both compared as resolved paths, then the verified updater program
// is started. A source that is a link, lies elsewhere once resolved or holds
// a link is refused before anything is removed. True on success.
bool applyUpdate(const QString& source, const QString& target);

namespace Updater {

// The copy of copyDirectoryRecursively; with `report` every failure is
// written to the standard error stream.
bool copyTree(const QString& from, const QString& to, bool report);

// Whether `program` is the updater that the service publishes: the SHA-256
// digest fetched from the download host must match the file. Any failure
// (no usable host, no digest, a digest of the wrong form, an unreadable
// file) counts as a mismatch. `fetch` may be given so that the wait can be
// aborted; `storeFile` names a settings file to take the download host from
// (empty: the program's own store). `reason` receives why the check failed.
bool verifyUpdaterProgram(const QString& program, QString* reason = nullptr,
                          LocalFetch* fetch = nullptr, const QString& storeFile = QString());

// Parses a published digest: 64 hexadecimal digits, optionally followed by
// blanks and a file name as sha256sum writes it. Empty when malformed.
QByteArray parseDigest(const QByteArray& published);

} // namespace Updater
