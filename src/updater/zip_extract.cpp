/*
 * Unpacks a ZIP archive through libzip, deciding entry by entry whether to refuse it, skip it,
 * make a folder or write a file. An entry's name is checked first as text and as a cleaned path,
 * then its type, then its parent folder with links resolved; a target is opened for writing only
 * after that. A bad entry is noted in the result and the loop goes on, but passing the byte cap
 * ends the run.
 */
#include "updater/zip_extract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>
#include <vector>

namespace Updater {

namespace {

constexpr qint64 ChunkBytes = 64 * 1024;

// Unix mode bits as ZIP archives carry them, whatever this system calls them.
constexpr quint32 ModeTypeMask = 0170000;
constexpr quint32 ModeSymLink = 0120000;
constexpr quint32 ModeOwnerExecute = 0100;

struct ArchiveCloser
{
    void operator()(zip_t* archive) const { zip_close(archive); }
};
// Each entry handle lives inside one loop pass, so it is closed before the archive it was opened
// from.
struct EntryCloser
{
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// Compares text only, so both paths must already be cleaned. The added slash keeps siblings out:
// for "/tmp/a", "/tmp/a/x" passes but "/tmp/ab/x" fails. The folder itself does not count as
// inside.
bool isInside(const QString& path, const QString& folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

// Unix mode bits of an entry written on a Unix system, else 0.
quint32 unixMode(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0
        || system != ZIP_OPSYS_UNIX)
        return 0;
    // The mode sits in the upper 16 bits: 0x81ED0000 gives 0x81ED, octal 0100755.
    return attributes >> 16;
}

} // namespace

bool isSafeEntryName(const QString& name)
{
    QString unified = name;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (unified.isEmpty() || unified.startsWith(QLatin1Char('/')))
        return false;
    const QStringList components = unified.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString& component : components) {
        // Whole components are compared, so "a..b" passes while "a/../b" fails. The colon test
        // catches drive prefixes such as "C:".
        if (component == QLatin1String("..") || component.contains(QLatin1Char(':')))
            return false;
    }
    return true;
}

ExtractResult extractArchive(const QString& zipPath, const QString& destination, quint64 maxTotalBytes)
{
    ExtractResult result;
    int errorCode = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &errorCode));
    if (!archive) {
        result.zipError = errorCode;
        return result;
    }
    result.opened = true;

    const QString root = QDir::cleanPath(QDir(destination).absolutePath());
    // Empty when the destination does not exist, and taken only once, so the folder must be there
    // before the call or each file entry is skipped.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    std::vector<char> buffer(static_cast<size_t>(ChunkBytes));

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            result.skipped << QStringLiteral("#%1").arg(i);
            continue;
        }
        const QString name = QString::fromUtf8(stat.name);
        const QString target = QDir::cleanPath(QDir(root).filePath(name));
        // The path test also catches a name like ".", which passes the name check but cleans to
        // the root itself.
        if (!isSafeEntryName(name) || !isInside(target, root)) {
            result.refused << name;
            continue;
        }

        const quint32 mode = unixMode(archive.get(), index);
        if ((mode & ModeTypeMask) == ModeSymLink) {
            result.skipped << name; // a link could point anywhere: never made
            continue;
        }
        if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) {
            if (QDir().mkpath(target))
                ++result.foldersMade;
            else
                result.skipped << name;
            continue;
        }

        // File entries do not create folders; an existing folder must still
        // lie inside the destination once links are resolved.
        const QFileInfo targetInfo(target);
        const QString parent = targetInfo.absolutePath();
        const QString canonicalParent = QFileInfo(parent).canonicalFilePath();
        // The root is compared separately because isInside leaves it out. An existing link at the
        // target is skipped, since opening it would write through to wherever it points. The size
        // must be known for the check after reading.
        if (canonicalParent.isEmpty() || canonicalRoot.isEmpty()
            || (canonicalParent != canonicalRoot && !isInside(canonicalParent, canonicalRoot))
            || targetInfo.isSymLink() || !(stat.valid & ZIP_STAT_SIZE)) {
            result.skipped << name;
            continue;
        }

        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), index, 0));
        if (!entry) {
            result.skipped << name;
            continue;
        }
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            result.skipped << name;
            continue;
        }

        quint64 entryBytes = 0;
        bool failed = false;
        for (;;) {
            const zip_int64_t got = zip_fread(entry.get(), buffer.data(), static_cast<zip_uint64_t>(ChunkBytes));
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0)
                break;
            entryBytes += static_cast<quint64>(got);
            // Counts the bytes really unpacked, not the declared size, and tests before writing.
            // With a cap of 100 and 90 bytes done, an entry may reach 10 but stops at 11.
            if (result.bytesWritten + entryBytes > maxTotalBytes) {
                result.capExceeded = true;
                failed = true;
                break;
            }
            if (out.write(buffer.data(), got) != got) {
                failed = true;
                break;
            }
        }
        // A stream that ends early without a read error still shows here as a size mismatch.
        if (!failed && entryBytes != stat.size)
            failed = true;
        out.close();
        // Written data may sit in a buffer until close() flushes it, so a full disk may show only
        // now.
        if (failed || out.error() != QFileDevice::NoError) {
            QFile::remove(target);
            result.skipped << name;
            // Files finished before the cap was hit stay on disk; ok() turns false.
            if (result.capExceeded)
                break;
            continue;
        }
        result.bytesWritten += entryBytes;
        ++result.filesWritten;
#ifndef Q_OS_WIN
        if (mode & ModeOwnerExecute) {
            // Only the 0755 bits: setuid, setgid and sticky never come along.
            const quint32 kept = (mode & 0755) | 0600;
            // The forced 0600 keeps the file readable and writable for its owner: 0511 becomes
            // 0711, and 0775 loses group write to become 0755.
            QFileDevice::Permissions permissions;
            if (kept & 0400) permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
            if (kept & 0200) permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
            if (kept & 0100) permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
            if (kept & 0040) permissions |= QFileDevice::ReadGroup;
            if (kept & 0010) permissions |= QFileDevice::ExeGroup;
            if (kept & 0004) permissions |= QFileDevice::ReadOther;
            if (kept & 0001) permissions |= QFileDevice::ExeOther;
            QFile::setPermissions(target, permissions);
        }
#endif
    }
    return result;
}

} // namespace Updater
