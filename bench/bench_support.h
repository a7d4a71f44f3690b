#pragma once

// Small pieces several benchmarks share: the process's peak memory, a warm
// page cache, and running inside a private network namespace.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace BenchSupport {

// A field of /proc/self/status in KiB (VmRSS, VmHWM, ...), -1 when unknown.
inline qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Linux keeps the peak resident size per process; writing 5 to clear_refs
// resets it, so one operation's peak can be read back from VmHWM.
inline bool resetPeak()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Reads a file once so that the timed runs see a warm page cache.
inline void warmCache(const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray all = f.readAll();
        benchmark::DoNotOptimize(all.constData());
    }
}

// A native patch of `groups` groups sharing `devices` devices (devices /
// groups each, the rest left out), one bar of `ledsPerDevice` RGB LEDs per
// device on a row of its own. Device u sends universe u (Port-Address u) to
// 10.0.x.y, so the device keys ascend with u.
inline QByteArray barPatchJson(const char* project, int deviceType, int groups, int devices,
                               int ledsPerDevice)
{
    const QByteArray leds = QByteArray::number(ledsPerDevice);
    QByteArray out;
    out += "{\"fileFormatVersion\": \"2.4\", \"projectParams\": {\"projectName\": \"";
    out += project;
    out += "\", \"device\": " + QByteArray::number(deviceType)
        + ", \"protocol\": 0, \"selectedChLimit\": 512}, \"corePatchData\": [";
    const int perGroup = devices / groups;
    QByteArray items;
    for (int g = 0; g < groups; ++g) {
        if (g)
            out += ", ";
        out += "{\"groupName\": \"G" + QByteArray::number(g) + "\", \"groupColor\": \"#3080f0\", \"holvports\": [";
        for (int h = 0; h < perGroup; ++h) {
            const int u = g * perGroup + h;
            if (h)
                out += ", ";
            out += "{\"holvportName\": \"H" + QByteArray::number(u) + "\", \"universe\": " + QByteArray::number(u & 15)
                + ", \"subNet\": " + QByteArray::number((u >> 4) & 15) + ", \"Net\": " + QByteArray::number(u >> 8)
                + ", \"PortNo\": 1, \"targetIP\": [10, 0, " + QByteArray::number(u / 250) + ", "
                + QByteArray::number(u % 250 + 1)
                + "], \"fixtures\": [{\"fixtureName\": \"Bar\", \"maxChannelCount\": "
                + QByteArray::number(3 * ledsPerDevice) + ", \"shapeType\": 0, \"countX\": " + leds
                + ", \"countY\": 1, \"countZ\": 1, \"leds\": [";
            for (int l = 0; l < ledsPerDevice; ++l) {
                if (l)
                    out += ", ";
                out += "{\"posX\": " + QByteArray::number(l) + ", \"posY\": 0, \"posZ\": 0, \"address\": "
                    + QByteArray::number(3 * l) + ", \"channels\": [1, 2, 3]}";
            }
            out += "]}]}";
            if (!items.isEmpty())
                items += ", ";
            items += "{\"scenePosX\": 0, \"scenePosY\": " + QByteArray::number(12 * u)
                + ", \"rotationAngle\": 0, \"resizeFactor\": 1, \"dimX\": " + leds
                + ", \"dimY\": 1, \"dimZ\": 1, \"selectedZ\": -1, \"rect\": [0, 0, "
                + QByteArray::number(10 * ledsPerDevice) + ", 10], \"fixIndex\": 0, \"holvIndex\": "
                + QByteArray::number(h) + ", \"grpIndex\": " + QByteArray::number(g) + "}";
        }
        out += "]}";
    }
    out += "], \"sceneLayout\": {\"ledItems\": [" + items + "]}}";
    return out;
}

// Points the settings store at a home of the benchmark's own; call it before
// the application object exists.
inline void useOwnHome(const QString& home)
{
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

constexpr const char* kNetnsVariable = "ZOZ_BENCH_NETNS";

inline bool insideNamespace()
{
    const char* v = std::getenv(kNetnsVariable);
    return v != nullptr && v[0] == '1';
}

// Replaces this process with itself inside a fresh network namespace with
// only loopback up, so that nothing it broadcasts leaves this machine.
// Returns only when that is not possible here.
inline void reexecInNamespace(int argc, char** argv)
{
#ifdef __linux__
    if (std::system("unshare --net true >/dev/null 2>&1") != 0)
        return;
    ::setenv(kNetnsVariable, "1", 1);
    std::vector<char*> args;
    static char unshare[] = "unshare", net[] = "--net", sh[] = "sh", c[] = "-c";
    static char script[] = "ip link set lo up && exec \"$0\" \"$@\"";
    args.insert(args.end(), {unshare, net, sh, c, script});
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("unshare", args.data());
#else
    (void)argc;
    (void)argv;
#endif
}

// For main(): true when the benchmarks may run here; otherwise it has
// printed why the program `name` is skipped.
inline bool enterPrivateNetwork(int argc, char** argv, const char* name, const char* why)
{
    if (insideNamespace())
        return true;
    reexecInNamespace(argc, argv);
    std::printf("%s: skipped, no private network namespace can be made here "
                "(needs root and unshare); %s\n", name, why);
    return false;
}

} // namespace BenchSupport
