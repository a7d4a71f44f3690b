#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#ifndef Q_OS_WIN
#include <sys/time.h>
#endif

struct sockaddr;

// The packet-capture library (libpcap, or Npcap's wpcap.dll on Windows),
// loaded at run time because the program neither ships it nor needs it for
// anything but adapter capture. Only the few calls and structures the capture
// relies on are declared here, written from the library's published binary
// interface.
namespace Platform {

// Opaque capture handle of the library.
struct PcapHandle;

// The library's packet header. Its time stamp is the platform's own struct
// timeval: two 64-bit fields on Linux, two 32-bit ones in the Windows build.
struct PcapPacketHeader
{
#ifdef Q_OS_WIN
    struct
    {
        qint32 tv_sec;
        qint32 tv_usec;
    } ts;
#else
    struct timeval ts;
#endif
    quint32 caplen; // bytes present in the captured buffer
    quint32 len;    // bytes of the frame on the wire
};

// One address entry of a device; only `next` and `addr` are read.
struct PcapAddress
{
    PcapAddress* next;
    struct sockaddr* addr;
    struct sockaddr* netmask;
    struct sockaddr* broadaddr;
    struct sockaddr* dstaddr;
};

// One capture device of the library's device list; only `next`, `name` and
// `addresses` are read.
struct PcapDevice
{
    PcapDevice* next;
    char* name;
    char* description;
    PcapAddress* addresses;
    quint32 flags;
};

// Size of the error buffers the library writes into.
constexpr int PcapErrorBufferSize = 256;

using PcapFindAllDevsFn = int (*)(PcapDevice** list, char* errorBuffer);
using PcapFreeAllDevsFn = void (*)(PcapDevice* list);
using PcapOpenLiveFn = PcapHandle* (*)(const char* device, int snapLength, int promiscuous,
                                       int timeoutMs, char* errorBuffer);
using PcapCloseFn = void (*)(PcapHandle* handle);
using PcapNextExFn = int (*)(PcapHandle* handle, PcapPacketHeader** header, const uchar** data);
using PcapDatalinkFn = int (*)(PcapHandle* handle);
using PcapBreakloopFn = void (*)(PcapHandle* handle);

enum class PcapStatus : quint32 {
    Loaded = 0,
    LibraryNotFound = 1,
    FunctionsMissing = 2,
};

// The loaded library and its functions. A function the library does not
// export is null. `available` needs the first five; `pcap_datalink` and
// `pcap_breakloop` are used when present.
struct PcapApi
{
    bool available = false;
    PcapStatus status = PcapStatus::LibraryNotFound;
    void* library = nullptr; // platform handle of the loaded library, or null
    QString libraryName;     // the name that loaded, for diagnostics

    PcapFindAllDevsFn pcap_findalldevs = nullptr;
    PcapFreeAllDevsFn pcap_freealldevs = nullptr;
    PcapOpenLiveFn pcap_open_live = nullptr;
    PcapCloseFn pcap_close = nullptr;
    PcapNextExFn pcap_next_ex = nullptr;
    PcapDatalinkFn pcap_datalink = nullptr;
    PcapBreakloopFn pcap_breakloop = nullptr;
};

// The names the library is looked for under, in order, all resolved by the
// system's own library search (never the program's folder or the working
// directory): "libpcap.so.0.8", "libpcap.so.1", "libpcap.so" on Linux; the
// Npcap folder of the system directory and then the system directory itself
// on Windows.
QStringList defaultPcapLibraryNames();

// Loads the first of `names` that the system finds and looks the seven
// functions up in it. A name holding a path separator is refused on Linux, so
// that no relative path can slip in. The library stays loaded for the rest
// of the run (the program-wide table keeps pointers into it).
PcapApi loadPcapLibrary(const QStringList& names);

// The program-wide table: loaded with the default names on the first call
// (thread-safe), never filled again.
const PcapApi& pcapApi();

// Makes pcapApi() return `api` in place of the program-wide table, so that
// tests can play a missing or incomplete library; null restores the real
// table. Only while no capture runs.
void setPcapApiForTesting(const PcapApi* api);

} // namespace Platform
