/*
 * Opens the program's settings store for one operation; the caller owns the returned object, and
 * destroying it ends the access.
 */
#include "app/app_settings.h"

#include <QString>

namespace AppSettings {

std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromLatin1(Organization),
                                       QString::fromLatin1(Application));
}

} // namespace AppSettings
