/*
 * Reduces each path to a comparable key, by text alone on Windows and through the file system
 * elsewhere, and compares files by their keys.
 */
#include "platform/file_paths.h"

#include <QDir>
#include <QFileInfo>

namespace Platform {

QString fileIdentityKey(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
#ifdef Q_OS_WIN
    return absolute.toLower();
#else
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? absolute : canonical;
#endif
}

bool isSameFile(const QString& a, const QString& b)
{
    // Two empty paths would otherwise match, as both keys are empty.
    if (a.isEmpty() || b.isEmpty())
        return false;
    return fileIdentityKey(a) == fileIdentityKey(b);
}

} // namespace Platform
