#include "platform/pcap_library.h"

#include <atomic>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace Platform {

namespace {

std::atomic<const PcapApi*> apiOverride{nullptr};

#ifdef Q_OS_WIN

// The Npcap folder and the system directory are the only places the library
// may come from; the default search would also try the program's folder and
// the working directory, where anyone could leave a wpcap.dll.
void* openLibrary(const QString& name)
{
    const std::wstring wide = name.toStdWString();
    const bool absolute = name.size() > 2 && name.at(1) == QLatin1Char(':');
    if (absolute)
        return reinterpret_cast<void*>(LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return nullptr; // a relative path
    return reinterpret_cast<void*>(LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

template <typename Fn>
Fn symbol(void* library, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)));
}

QString systemDirectory()
{
    wchar_t buffer[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return QString();
    return QString::fromWCharArray(buffer, int(n));
}

#else

// A bare name goes through the dynamic loader's system search; a name with a
// slash would be opened relative to the working directory, so it is refused.
void* openLibrary(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return nullptr;
    return dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
}

template <typename Fn>
Fn symbol(void* library, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(library, name));
}

#endif

} // namespace

QStringList defaultPcapLibraryNames()
{
#ifdef Q_OS_WIN
    QStringList names;
    const QString system = systemDirectory();
    if (!system.isEmpty())
        names << system + QStringLiteral("\\Npcap\\wpcap.dll");
    names << QStringLiteral("wpcap.dll");
    return names;
#else
    return {QStringLiteral("libpcap.so.0.8"), QStringLiteral("libpcap.so.1"), QStringLiteral("libpcap.so")};
#endif
}

PcapApi loadPcapLibrary(const QStringList& names)
{
    PcapApi api;
    for (const QString& name : names) {
        api.library = openLibrary(name);
        if (api.library != nullptr) {
            api.libraryName = name;
            break;
        }
    }
    if (api.library == nullptr) {
        api.status = PcapStatus::LibraryNotFound;
        return api;
    }

    api.pcap_findalldevs = symbol<PcapFindAllDevsFn>(api.library, "pcap_findalldevs");
    api.pcap_freealldevs = symbol<PcapFreeAllDevsFn>(api.library, "pcap_freealldevs");
    api.pcap_open_live = symbol<PcapOpenLiveFn>(api.library, "pcap_open_live");
    api.pcap_close = symbol<PcapCloseFn>(api.library, "pcap_close");
    api.pcap_next_ex = symbol<PcapNextExFn>(api.library, "pcap_next_ex");
    api.pcap_datalink = symbol<PcapDatalinkFn>(api.library, "pcap_datalink");
    api.pcap_breakloop = symbol<PcapBreakloopFn>(api.library, "pcap_breakloop");

    api.available = api.pcap_findalldevs != nullptr && api.pcap_freealldevs != nullptr
        && api.pcap_open_live != nullptr && api.pcap_close != nullptr && api.pcap_next_ex != nullptr;
    api.status = api.available ? PcapStatus::Loaded : PcapStatus::FunctionsMissing;
    return api;
}

const PcapApi& pcapApi()
{
    if (const PcapApi* replaced = apiOverride.load(std::memory_order_acquire))
        return *replaced;
    static const PcapApi api = loadPcapLibrary(defaultPcapLibraryNames());
    return api;
}

void setPcapApiForTesting(const PcapApi* api)
{
    apiOverride.store(api, std::memory_order_release);
}

} // namespace Platform
