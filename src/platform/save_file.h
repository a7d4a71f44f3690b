#pragma once

#include <QString>

class QSaveFile;

namespace Platform {

// Finishes an atomic save: writes out what the file still buffers, then
// commits. On failure the temporary file is discarded, an existing file at
// the destination stays as it was, and `error` (when given) receives the
// file system's reason, which can be empty when the system gave none.
//
// QSaveFile::commit() alone is not enough: it flushes the write buffer (a
// whole small file can still be in it) but, in Qt 6.4, does not report a
// flush that fails, and renames the cut-off file over the destination.
bool commitSaveFile(QSaveFile& file, QString* error = nullptr);

} // namespace Platform
