#include "platform/save_file.h"

#include <QSaveFile>

namespace Platform {

bool commitSaveFile(QSaveFile& file, QString* error)
{
    // A write cut short (disk full, file-size limit) comes back without a
    // reason; the attempt at the rest gets the system's own.
    bool flushed = file.flush();
    if (!flushed)
        flushed = file.flush();
    if (!flushed) {
        if (error != nullptr)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error != nullptr)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace Platform
