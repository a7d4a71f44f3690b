#pragma once

// Helpers the main-window tests share.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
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

// Two RGB LEDs side by side, channels 0-2 and 3-5 of their universe.
inline constexpr const char* twoRgbLeds =
    "{\"posX\": 0, \"posY\": 0, \"posZ\": 0, \"address\": 0, \"channels\": [1, 2, 3]}, "
    "{\"posX\": 1, \"posY\": 0, \"posZ\": 0, \"address\": 3, \"channels\": [1, 2, 3]}";

// One group of a test patch: a single two-LED fixture on its own port.
struct PatchGroup
{
    QString name;
    int universe = 0;
    int targetHost = 1; // last byte of the port's 10.0.0.x target
    int maxChannelCount = 6;
    const char* leds = twoRgbLeds;
};

// A native patch of `groups`, group g on port "H<g>" and drawn at x = 100 g.
inline QByteArray patchJson(const QString& projectName, const QList<PatchGroup>& groups)
{
    QStringList groupTexts;
    QStringList items;
    for (int g = 0; g < groups.size(); ++g) {
        const PatchGroup& group = groups.at(g);
        groupTexts << QStringLiteral(
                          "{\"groupName\": \"%1\", \"groupColor\": \"#3080f0\", \"holvports\": [{\"holvportName\": "
                          "\"H%2\", \"universe\": %3, \"subNet\": 0, \"Net\": 0, \"PortNo\": 1, \"targetIP\": [10, 0, "
                          "0, %4], \"fixtures\": [{\"fixtureName\": \"Bar\", \"maxChannelCount\": %5, \"shapeType\": 0, "
                          "\"countX\": 2, \"countY\": 1, \"countZ\": 1, \"leds\": [%6]}]}]}")
                          .arg(group.name)
                          .arg(g)
                          .arg(group.universe)
                          .arg(group.targetHost)
                          .arg(group.maxChannelCount)
                          .arg(QLatin1String(group.leds));
        items << QStringLiteral(
                     "{\"scenePosX\": %1, \"scenePosY\": 0, \"rotationAngle\": 0, \"resizeFactor\": 1, \"dimX\": 2, "
                     "\"dimY\": 1, \"dimZ\": 1, \"selectedZ\": -1, \"rect\": [0, 0, 60, 30], \"fixIndex\": 0, "
                     "\"holvIndex\": 0, \"grpIndex\": %2}")
                     .arg(100 * g)
                     .arg(g);
    }
    return QStringLiteral("{\"fileFormatVersion\": \"2.4\", \"projectParams\": {\"projectName\": \"%1\", "
                          "\"device\": 1, \"protocol\": 0, \"selectedChLimit\": 512}, \"corePatchData\": [%2], "
                          "\"sceneLayout\": {\"ledItems\": [%3]}}")
        .arg(projectName, groupTexts.join(QStringLiteral(", ")), items.join(QStringLiteral(", ")))
        .toUtf8();
}

} // namespace AppTest
