/*
 * Restarts the running executable with elevated rights and, on the other side, finds the home
 * folder of the user who asked for them. relaunchElevated hands the executable's path to a
 * launcher set for tests if there is one, otherwise to the platform's launchElevated. That goes
 * through ShellExecuteW on Windows and a detached pkexec elsewhere. The elevated instance can then
 * call invokingUserHome, which relies on the user id pkexec leaves in its environment. The test
 * launcher is shared state, read and replaced under launcherMutex.
 */
#include "platform/elevation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#else
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>
#endif

namespace Platform {

namespace {

QMutex launcherMutex;
ElevatedLauncher testLauncher;

#ifdef Q_OS_WIN
// One argument quoted so that CommandLineToArgvW gives it back unchanged:
// backslashes count only in front of a quote, where they are doubled.
QString quoteWindowsArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Doubles the pending backslashes and adds one to escape the quote itself: a\"b has
            // one backslash before the quote, so three are written.
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            quoted += c;
        } else {
            quoted += QString(backslashes, QLatin1Char('\\'));
            quoted += c;
        }
        backslashes = 0;
    }
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}

bool launchElevated(const QString& program, const QStringList& arguments, ElevatedWindow window)
{
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << quoteWindowsArgument(argument);
    const QString parameters = quoted.join(QLatin1Char(' '));
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"runas", reinterpret_cast<LPCWSTR>(program.utf16()),
        parameters.isEmpty() ? nullptr : reinterpret_cast<LPCWSTR>(parameters.utf16()), nullptr,
        window == ElevatedWindow::Hidden ? SW_HIDE : SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; a declined prompt gives a lower one.
    return result > 32;
}
#else
bool launchElevated(const QString& program, const QStringList& arguments, ElevatedWindow window)
{
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty())
        return false;

    QStringList pkexecArguments;
    if (window == ElevatedWindow::Shown) {
        // pkexec clears the environment; a window needs the display back.
        // env takes NAME=VALUE words, so no value can turn into an option.
        const QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
        // Without env the program is still started, just without these variables.
        if (!env.isEmpty()) {
            pkexecArguments << env;
            for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
                if (qEnvironmentVariableIsSet(name))
                    pkexecArguments << QString::fromLatin1(name) + QLatin1Char('=')
                                           + qEnvironmentVariable(name);
            }
        }
    }
    pkexecArguments << program << arguments;
    return QProcess::startDetached(pkexec, pkexecArguments);
}
#endif

} // namespace

bool relaunchElevated(const QStringList& arguments, ElevatedWindow window)
{
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    {
        // The test launcher runs with this mutex held, and QMutex is not recursive by default, so
        // it must not call relaunchElevated or setElevatedLauncherForTesting itself. The real
        // launcher runs after the block has released it.
        QMutexLocker lock(&launcherMutex);
        if (testLauncher)
            return testLauncher(program, arguments);
    }
    return launchElevated(program, arguments, window);
}

QString invokingUserHome()
{
#ifdef Q_OS_WIN
    return QString();
#else
    // Only an elevated process may take the word of this variable: anyone can
    // set it in their own environment.
    if (geteuid() != 0 || !qEnvironmentVariableIsSet("PKEXEC_UID"))
        return QString();
    bool ok = false;
    const uint uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    if (!ok)
        return QString();
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size.
    if (bufferSize <= 0)
        bufferSize = 16384;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    passwd entry {};
    passwd* found = nullptr;
    // An unknown uid is not an error for getpwuid_r: it returns 0 and leaves found null, so both
    // are checked.
    if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0
        || found == nullptr || found->pw_dir == nullptr)
        return QString();
    // pw_dir points into buffer, so it is decoded into a QString before buffer goes away.
    return QDir::cleanPath(QFile::decodeName(found->pw_dir));
#endif
}

void setElevatedLauncherForTesting(ElevatedLauncher launcher)
{
    QMutexLocker lock(&launcherMutex);
    testLauncher = std::move(launcher);
}

} // namespace Platform
