#pragma once

// Helpers the main-window tests share.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <cstdlib>

namespace AppTest {

// Settings, data and runtime folders go to a home of the test's own, made
// before the application object exists (call it from a namespace-scope
// initialiser) and removed when the test program ends.
inline QString makeTestHome(const char* name)
{
    QByteArray base = (QDir::tempPath() + QLatin1Char('/') + QLatin1String(name)
                       + QStringLiteral("-XXXXXX")).toLocal8Bit();
    const char* made = mkdtemp(base.data());
    if (!made)
        qFatal("cannot make a temporary home for the test");
    static QString home;
    home = QString::fromLocal8Bit(made);
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    const QString runtime = home + QStringLiteral("/runtime");
    QDir(home).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    std::atexit([] { QDir(home).removeRecursively(); });
    return home;
}

// The message level a status label shows.
inline QString msgOf(const QWidget* w)
{
    return w->property("msg").toString();
}

} // namespace AppTest
