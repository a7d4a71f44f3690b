#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace Updater {

// Largest total of bytes one archive may unpack to, so that a forged archive
// cannot fill the disk.
inline constexpr quint64 MaxUnpackedBytes = quint64(1) << 30;

struct ExtractResult
{
    bool opened = false;     // the archive could be opened
    int zipError = 0;        // libzip's error code when it could not
    bool capExceeded = false; // stopped: the entries unpack to more than the cap
    int filesWritten = 0;
    int foldersMade = 0;
    quint64 bytesWritten = 0;
    QStringList refused;     // names that would lead outside the destination
    QStringList skipped;     // entries left out for any other reason

    bool ok() const { return opened && !capExceeded; }
};

// Whether an archive entry name stays inside the folder it is unpacked into:
// no absolute or root- or drive-prefixed name, no ".." component and no ":"
// in any component, with "/" and "\" both taken as separators.
bool isSafeEntryName(const QString& name);

// Unpacks every entry of the ZIP archive at `zipPath` into `destination`, in
// index order. Refused names, symbolic links, entries whose folder does not
// exist yet and entries that fail to read are left out; no partial file is
// kept. Files are read in fixed chunks, so memory does not grow with an
// entry's size. Unix execute bits of an entry are kept (never setuid/setgid).
ExtractResult extractArchive(const QString& zipPath, const QString& destination,
                             quint64 maxTotalBytes = MaxUnpackedBytes);

} // namespace Updater
