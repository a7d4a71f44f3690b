#include "panels/dialog_folders.h"

#include <QDir>
#include <QFileInfo>

namespace DialogFolders {

QString startFolder(const QString& text)
{
    // Separators are normalised first so that a typed Windows path splits the
    // same way as one picked in a dialog.
    const QString path = QDir::fromNativeSeparators(text.trimmed());
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    QString folder;
    if (cut < 0)
        folder = QDir::currentPath();
    else if (cut == 0 || path.at(cut - 1) == QLatin1Char(':'))
        folder = path.left(cut + 1); // keep the root: "C:" alone is drive-relative
    else
        folder = path.left(cut);
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir())
        return QString();
    return QDir::cleanPath(info.absoluteFilePath());
}

QString suggestedFolder(const QStringList& texts)
{
    for (const QString& text : texts) {
        if (text.trimmed().isEmpty())
            continue;
        const QString folder = startFolder(text);
        if (!folder.isEmpty())
            return folder;
    }
    return QString();
}

QString startFolderOr(const QString& text, const QStringList& fallbackTexts)
{
    if (!text.trimmed().isEmpty()) {
        const QString folder = startFolder(text);
        if (!folder.isEmpty())
            return folder;
    }
    return suggestedFolder(fallbackTexts);
}

} // namespace DialogFolders
