#pragma once

// What start-up needs of the updater, in one place.
//
//     // before anything else of the program:
//     QString source, target;
//     if (Updater::installStepArguments(app.arguments(), &source, &target))
//         return Updater::runInstallStep(source, target) ? 0 : 1;
//     ...
//     // after the main window and its About window exist:
//     QPointer<AboutWindow> about = mainWindow.aboutWindow();
//     auto updater = Updater::runStartupCheck(
//         [about] { return about ? about->versionText() : QString(); }, &mainWindow);
//     mainWindow.show();
//     const int code = app.exec();
//     updater.reset(); // before the main window goes
#include "updater/update_controller.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace Updater {

// True when `arguments` hold "--apply-update" (exactly so written) with two
// more arguments after its first occurrence; those are the source and the
// target folder. Arguments around them are ignored.
bool installStepArguments(const QStringList& arguments, QString* source, QString* target);

// The install step of an elevated instance; true means exit code 0.
bool runInstallStep(const QString& source, const QString& target);

// Creates the update controller with the main window as parent and runs the
// start-up check (at most 5 s of waiting, then the question when a newer
// release exists). The controller must be kept until the event loop has
// ended and destroyed before the main window: a started update and the
// release-notes download go on after this returns.
std::unique_ptr<UpdateController> runStartupCheck(VersionTextSource versionText, QWidget* mainWindow);

} // namespace Updater
