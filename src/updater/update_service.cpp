/*
 * Derives the updater's folders, decides which stored addresses may be contacted, and parses the
 * version label. Each folder function builds on the one before it, and an empty Documents path
 * stays empty down the chain. Each address is read from settings on every call and passes through
 * isAcceptableServiceUrl, so callers only test isValid(). The program folder override is the one
 * piece of shared state, guarded by a mutex.
 */
#include "updater/update_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>

namespace Updater {

namespace {

QMutex overrideMutex;
QString programFolderOverride;

} // namespace

QString buildVersion()
{
    return QStringLiteral(ZOZ_VERSION_STRING);
}

QString buildRevision()
{
    return QStringLiteral("002");
}

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString dataFolder()
{
    const QString documents = documentsFolder();
    // The empty check keeps a missing Documents folder from turning into "/HolvaneORBA" at the
    // file system root.
    return documents.isEmpty() ? QString() : documents + QStringLiteral("/HolvaneORBA");
}

QString tempFolder()
{
    const QString data = dataFolder();
    return data.isEmpty() ? QString() : data + QStringLiteral("/UpdateTemp");
}

QString notesFile()
{
    const QString data = dataFolder();
    return data.isEmpty() ? QString() : data + QStringLiteral("/releaseNotes.txt");
}

QString programFolder()
{
    {
        // The lock covers only the override, since installFolder() is also called from the worker
        // thread.
        QMutexLocker lock(&overrideMutex);
        if (!programFolderOverride.isEmpty())
            return programFolderOverride;
    }
    return QCoreApplication::applicationDirPath();
}

QString installFolder()
{
    return programFolder() + QStringLiteral("/HolvaneOrbaUpdater");
}

QString updaterProgramIn(const QString& folder)
{
    return folder + QStringLiteral("/updater/update.exe");
}

void setProgramFolderOverride(const QString& folder)
{
    QMutexLocker lock(&overrideMutex);
    programFolderOverride = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

bool isAcceptableServiceUrl(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl serviceUrl(const QSettings& store, const char* key)
{
    const QString text = store.value(QLatin1String(key)).toString().trimmed();
    if (text.isEmpty())
        return QUrl();
    const QUrl url(text, QUrl::StrictMode);
    return isAcceptableServiceUrl(url) ? url : QUrl();
}

QUrl serviceUrl(const char* key)
{
    const QSettings store(QStringLiteral("Holvane"), QStringLiteral("ZozOziDivodu"));
    return serviceUrl(store, key);
}

bool serviceConfigured()
{
    return serviceUrl(CheckUrlKey).isValid();
}

QUrl downloadUrl(const QSettings& store, const QString& path)
{
    QUrl url = serviceUrl(store, DownloadBaseUrlKey);
    if (!url.isValid())
        return QUrl();
    QString base = url.path(QUrl::FullyEncoded);
    // Paths to append start with a slash, so trailing ones go first: "/files//" plus "/a.zip"
    // gives "/files/a.zip".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The base was taken fully encoded; tolerant mode keeps its escapes, so "%20" does not become
    // "%2520".
    url.setPath(base + path, QUrl::TolerantMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return isAcceptableServiceUrl(url) ? url : QUrl();
}

QUrl downloadUrl(const QString& path)
{
    const QSettings store(QStringLiteral("Holvane"), QStringLiteral("ZozOziDivodu"));
    return downloadUrl(store, path);
}

LabelVersion parseVersionLabel(const QString& label)
{
    LabelVersion result;
    const QStringList parts = label.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return result;
    // Parts after the second are ignored: "version: v1.0.0-rv002-x" gives "v1.0.0" and "002".
    // Without a hyphen the result stays invalid with both texts empty.
    result.valid = true;
    result.version = QString(parts.at(0)).remove(QStringLiteral("version: "), Qt::CaseInsensitive).trimmed();
    result.revision = QString(parts.at(1)).remove(QStringLiteral("rv"), Qt::CaseInsensitive).trimmed();
    return result;
}

void writeOut(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void writeErr(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace Updater
