#pragma once

#include <QString>
#include <QUrl>

class QSettings;

// Where the updater keeps its files and how it reaches the update service.
// The service's addresses are settings of the program's store; there is no
// built-in host, so a fresh install sends nothing until a service is set.
namespace Updater {

// Setting keys of the service addresses.
inline constexpr const char* CheckUrlKey = "update/checkUrl";               // the version-check endpoint
inline constexpr const char* DownloadBaseUrlKey = "update/downloadBaseUrl"; // the download host
inline constexpr const char* ProbeUrlKey = "update/probeUrl";               // the connectivity probe
inline constexpr const char* ReleaseNotesVersionKey = "update/releaseNotesVersion";

// Paths on the download host.
inline constexpr const char* PackagePath = "/UpdateFiles/orba/last_versionFiles/HolvaneORBAUpdater/updater.zip";
inline constexpr const char* DigestPath = "/UpdateFiles/orba/last_versionFiles/HolvaneORBAUpdater/update.exe.sha256";

// The release this build is.
QString buildVersion();  // "1.0.0"
QString buildRevision(); // "002"

// The user's Documents folder as the platform reports it (empty when none).
QString documentsFolder();
QString dataFolder();      // Documents + "/HolvaneORBA"
QString tempFolder();      // data folder + "/UpdateTemp"
QString notesFile();       // data folder + "/releaseNotes.txt"
QString programFolder();   // the running program's folder
QString installFolder();   // program folder + "/HolvaneOrbaUpdater"
QString updaterProgramIn(const QString& installFolder); // + "/updater/update.exe"

// Puts the program folder elsewhere (tests; an empty text restores the
// running program's folder).
void setProgramFolderOverride(const QString& folder);

// Only https is accepted, and plain http to a loopback host; no user
// information in the address, so no password ever sits in the store.
bool isAcceptableServiceUrl(const QUrl& url);

// The address stored under `key` in `store`, or an invalid address when it is
// empty or not acceptable.
QUrl serviceUrl(const QSettings& store, const char* key);
// The same from the program's own store.
QUrl serviceUrl(const char* key);

// Whether an update service is set: a usable version-check address. Without
// one the start-up check asks nothing of any server, the release notes
// included.
bool serviceConfigured();

// The download host of `store` with `path` appended (its query dropped), or
// an invalid address when the host is not usable.
QUrl downloadUrl(const QSettings& store, const QString& path);
QUrl downloadUrl(const QString& path);

// The running version and revision as the About window's version label
// ("version: v1.0.0-rv002") gives them.
struct LabelVersion
{
    bool valid = false; // the label holds a "-"
    QString version;    // "v1.0.0"
    QString revision;   // "002"
};
LabelVersion parseVersionLabel(const QString& label);

// Console lines of the updater (UTF-8, one line each, flushed at once).
void writeOut(const QString& line);
void writeErr(const QString& line);

} // namespace Updater
