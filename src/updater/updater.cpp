/*
 * Thin start-up entry points: an instance started with the install arguments hands both folders to
 * applyUpdate, while a normal start builds the update controller and sets its check going.
 */
#include "updater/updater.h"

#include "updater/update_install.h"

namespace Updater {

bool installStepArguments(const QStringList& arguments, QString* source, QString* target)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--apply-update"));
    // With the flag at index 1, at least four arguments are needed. On false neither output is
    // written.
    if (at < 0 || at + 2 >= arguments.size())
        return false;
    if (source)
        *source = arguments.at(at + 1);
    if (target)
        *target = arguments.at(at + 2);
    return true;
}

bool runInstallStep(const QString& source, const QString& target)
{
    return applyUpdate(source, target);
}

std::unique_ptr<UpdateController> runStartupCheck(VersionTextSource versionText, QWidget* mainWindow)
{
    auto controller = std::make_unique<UpdateController>(std::move(versionText), mainWindow);
    controller->checkForUpdates();
    return controller;
}

} // namespace Updater
