#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starting this program again with administrator rights. On Windows that is
// the shell's "runas" verb, which shows the system's consent prompt before it
// returns. On Linux it is pkexec, given an argument list (never a command line
// for a shell), which asks for the rights in a process of its own.
namespace Platform {

enum class ElevatedWindow {
    Hidden, // a helper run without a window of its own (the install step)
    Shown   // the program's ordinary window
};

// Starts this program's own executable with administrator rights and the
// given arguments. True when the elevated instance was started: on Windows
// only after the user agreed; on Linux as soon as pkexec runs, since pkexec
// asks for the password itself. False when the rights cannot be asked for
// here (no pkexec installed) or the start failed or was declined.
bool relaunchElevated(const QStringList& arguments,
                      ElevatedWindow window = ElevatedWindow::Shown);

// The home folder of the user who asked for the rights this process runs
// with (pkexec's PKEXEC_UID), so that an elevated instance can find that
// user's files. Empty when this process was not started that way.
QString invokingUserHome();

// Replaces the real launcher, so that tests can play an agreed or a declined
// consent without asking anyone for a password. The launcher receives this
// program's path and the arguments; an empty function restores the real one.
using ElevatedLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;
void setElevatedLauncherForTesting(ElevatedLauncher launcher);

} // namespace Platform
