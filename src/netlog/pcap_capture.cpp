#include "netlog/pcap_capture.h"

#include "netlog/packet_journal.h"
#include "netlog/packet_texts.h"
#include "platform/pcap_library.h"

#include <QCoreApplication>
#include <QtEndian>

#include <cstring>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace PacketLog {

namespace {

constexpr int SnapLength = 65536;
constexpr int Promiscuous = 1;
constexpr int ReadTimeoutMs = 100;
constexpr unsigned long StopWaitMs = 3000;

constexpr quint16 EtherTypeIpv4 = 0x0800;
constexpr quint16 EtherTypeArp = 0x0806;
constexpr quint16 EtherTypeVlan = 0x8100;

quint16 be16(const uchar* p)
{
    return quint16((p[0] << 8) | p[1]);
}

quint32 be32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// The first non-zero IPv4 address of a device's address list, host order.
quint32 firstIpv4(const Platform::PcapAddress* address)
{
    for (; address != nullptr; address = address->next) {
        if (address->addr == nullptr || address->addr->sa_family != AF_INET)
            continue;
        sockaddr_in in;
        std::memcpy(&in, address->addr, sizeof in);
        const quint32 ip = qFromBigEndian<quint32>(&in.sin_addr);
        if (ip != 0)
            return ip;
    }
    return 0;
}

} // namespace

bool recordFromFrame(const uchar* frame, quint32 capturedLength, quint32 wireLength,
                     qint64 seconds, qint64 microseconds, int linkType, quint32 localIp,
                     PacketRecord* out)
{
    if (frame == nullptr || out == nullptr || linkType != PcapLinkEthernet || capturedLength <= 13)
        return false;
    // Offsets below are compared in 64 bits, so no captured length can wrap them.
    const quint64 caplen = capturedLength;

    quint16 etherType = be16(frame + 12);
    quint64 n = 14;
    if (etherType == EtherTypeVlan) {
        if (caplen <= 17)
            return false;
        etherType = be16(frame + 16);
        n = 18;
    }
    if (etherType != EtherTypeIpv4 && etherType != EtherTypeArp)
        return false;

    PacketRecord record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.fromCapture = 1;
    record.timeMs = seconds * 1000 + microseconds / 1000;
    record.length = quint16(qMin<quint32>(wireLength, 65535));

    quint64 payload = n;
    if (etherType == EtherTypeIpv4) {
        if (caplen < n + 20)
            return false;
        const quint64 headerLength = quint64(frame[n] & 0x0F) * 4;
        if (headerLength < 20 || caplen < n + headerLength)
            return false;
        record.srcIp = be32(frame + n + 12);
        record.dstIp = be32(frame + n + 16);
        record.protocol = frame[n + 9];
        const quint64 t = n + headerLength;
        payload = t;
        if (record.protocol == ProtocolUdp && caplen >= t + 8) {
            record.srcPort = be16(frame + t);
            record.dstPort = be16(frame + t + 2);
            payload = t + 8;
        } else if (record.protocol == ProtocolTcp && caplen >= t + 20) {
            // The TCP header stays in the payload: its flags and sequence
            // numbers are what a reader of TCP traffic looks at.
            record.srcPort = be16(frame + t);
            record.dstPort = be16(frame + t + 2);
        }
    } else {
        record.protocol = ProtocolArp;
        if (caplen >= n + 28) {
            record.srcIp = be32(frame + n + 14);
            record.dstIp = be32(frame + n + 24);
        }
    }

    // An address of 0 is no address, so it never makes a frame our own.
    record.direction = (record.srcIp != 0 && record.srcIp == localIp) ? DirectionOut : DirectionIn;

    const quint64 payloadLength = payload < caplen ? caplen - payload : 0;
    const int kept = int(qMin<quint64>(payloadLength, PacketDataSize));
    record.capturedLength = quint16(kept);
    if (kept > 0)
        std::memcpy(record.data, frame + payload, size_t(kept));

    if (record.protocol == ProtocolUdp && payloadLength >= 12) {
        const int size = int(qMin<quint64>(payloadLength, 0x7fffffff));
        classifyArtNet(frame + payload, size, &record.opcode, &record.universe);
    }

    *out = record;
    return true;
}

// ---------------------------------------------------------------------------

PcapThread::PcapThread(PacketJournal* journal, const QString& device, quint32 localIp, QObject* parent)
    : QThread(parent), api(&Platform::pcapApi()), journal(journal), device(device), localIp(localIp)
{
}

PcapThread::~PcapThread()
{
    closeHandle();
}

bool PcapThread::open()
{
    if (handle != nullptr)
        return true;
    if (!api->available) {
        error = PcapCapture::unavailableReason();
        return false;
    }
    char buffer[Platform::PcapErrorBufferSize + 1];
    std::memset(buffer, 0, sizeof buffer);
    const QByteArray name = device.toLocal8Bit();
    handle = api->pcap_open_live(name.constData(), SnapLength, Promiscuous, ReadTimeoutMs, buffer);
    if (handle == nullptr) {
        // The extra byte stays zero, so the text ends within the buffer even
        // when the library filled all of it.
        error = QString::fromLocal8Bit(buffer, qsizetype(std::strlen(buffer)));
        const QString lower = error.toLower();
        accessDenied = lower.contains(QLatin1String("access")) || lower.contains(QLatin1String("denied"))
            || lower.contains(QLatin1String("permission"));
        return false;
    }
    if (api->pcap_datalink != nullptr)
        linkType = api->pcap_datalink(handle);
    return true;
}

void PcapThread::requestStop()
{
    stopRequested.store(true, std::memory_order_seq_cst);
    // The handle stays open until the thread has ended, so the break never
    // meets a closed handle.
    if (handle != nullptr && api->pcap_breakloop != nullptr)
        api->pcap_breakloop(handle);
}

void PcapThread::closeHandle()
{
    if (handle == nullptr)
        return;
    api->pcap_close(handle);
    handle = nullptr;
}

void PcapThread::waitForPushes() const
{
    while (pushing.load(std::memory_order_acquire) != 0)
        QThread::yieldCurrentThread();
}

void PcapThread::run()
{
    if (handle == nullptr)
        return;
    while (!stopRequested.load(std::memory_order_acquire)) {
        Platform::PcapPacketHeader* header = nullptr;
        const uchar* data = nullptr;
        const int result = api->pcap_next_ex(handle, &header, &data);
        if (result == 0)
            continue; // read time-out without a frame
        if (result < 0) {
            if (!stopRequested.load(std::memory_order_acquire)) {
                failed.store(true, std::memory_order_release);
                Q_EMIT readFailed();
            }
            break;
        }
        if (header != nullptr && data != nullptr)
            handlePacket(header, data);
    }
}

void PcapThread::handlePacket(const Platform::PcapPacketHeader* header, const uchar* data)
{
    if (journal == nullptr || !journal->isRunning())
        return;
    PacketRecord record;
    if (!recordFromFrame(data, header->caplen, header->len, qint64(header->ts.tv_sec),
                         qint64(header->ts.tv_usec), linkType, localIp, &record))
        return;
    // Announce the push before looking at the stop flag; stop() sets the
    // flag before it looks at the count, so one of the two always sees the
    // other and no push can begin unseen after a stop.
    pushing.fetch_add(1, std::memory_order_seq_cst);
    if (!stopRequested.load(std::memory_order_seq_cst))
        journal->pushCaptured(record);
    pushing.fetch_sub(1, std::memory_order_release);
}

// ---------------------------------------------------------------------------

PcapCapture::PcapCapture(PacketJournal* journal, QObject* parent)
    : QObject(parent), journal(journal)
{
}

PcapCapture::~PcapCapture()
{
    stop();
}

bool PcapCapture::isAvailable()
{
    return Platform::pcapApi().available;
}

QString PcapCapture::unavailableReason()
{
    const Platform::PcapApi& api = Platform::pcapApi();
    if (api.available)
        return QString();
    if (api.status == Platform::PcapStatus::FunctionsMissing)
        return QCoreApplication::translate("PacketLog",
                                           "wpcap.dll was found but does not expose the expected functions.");
    return QCoreApplication::translate("PacketLog",
                                       "Npcap is not installed. Full adapter capture needs the Npcap driver "
                                       "(the same one Wireshark installs). %1's own packet log works without it.")
        .arg(QStringLiteral("Holvane ORBA"));
}

QList<PcapAdapter> PcapCapture::listAdapters()
{
    QList<PcapAdapter> adapters;
    const Platform::PcapApi& api = Platform::pcapApi();
    if (!api.available)
        return adapters;
    Platform::PcapDevice* list = nullptr;
    char buffer[Platform::PcapErrorBufferSize + 1];
    std::memset(buffer, 0, sizeof buffer);
    if (api.pcap_findalldevs(&list, buffer) != 0)
        return adapters;
    for (const Platform::PcapDevice* device = list; device != nullptr; device = device->next) {
        PcapAdapter adapter;
        if (device->name != nullptr)
            adapter.name = QString::fromLocal8Bit(device->name);
        adapter.ipv4 = firstIpv4(device->addresses);
        adapters.append(adapter);
    }
    if (list != nullptr)
        api.pcap_freealldevs(list);
    return adapters;
}

bool PcapCapture::findAdapter(quint32 ipv4, PcapAdapter* adapter)
{
    if (adapter == nullptr || ipv4 == 0)
        return false;
    const QList<PcapAdapter> adapters = listAdapters();
    for (const PcapAdapter& candidate : adapters) {
        if (candidate.ipv4 == ipv4) {
            *adapter = candidate;
            return true;
        }
    }
    return false;
}

bool PcapCapture::start(const PcapAdapter& adapter, QString* error, bool* accessDenied)
{
    if (accessDenied != nullptr)
        *accessDenied = false;
    if (!isAvailable()) {
        if (error != nullptr)
            *error = unavailableReason();
        return false;
    }
    if (running.load(std::memory_order_acquire))
        return true;
    // A run whose thread ended on a read error still holds its thread and
    // handle until stopped.
    stop();

    auto* next = new PcapThread(journal, adapter.name, adapter.ipv4, this);
    if (!next->open()) {
        if (error != nullptr)
            *error = next->errorText();
        if (accessDenied != nullptr)
            *accessDenied = next->isAccessDenied();
        delete next; // its thread never ran
        return false;
    }
    // Runs on the capture thread, so the flag drops as soon as the reads fail.
    connect(next, &PcapThread::readFailed, this, [this] {
        running.store(false, std::memory_order_release);
        Q_EMIT captureEnded();
    }, Qt::DirectConnection);
    thread = next;
    device = adapter.name;
    running.store(true, std::memory_order_release);
    next->start(QThread::InheritPriority);
    return true;
}

void PcapCapture::stop()
{
    running.store(false, std::memory_order_release);
    if (thread == nullptr)
        return;
    PcapThread* ending = thread;
    thread = nullptr;
    ending->requestStop();
    if (ending->wait(StopWaitMs)) {
        ending->closeHandle();
        delete ending;
        return;
    }

    // Every read returns within its time-out, so this is a library that hangs.
    // No frame may reach the journal after stop() returns, and the thread
    // object must outlive its thread: wait out a push under way, then leave
    // the object to clean up after itself once its thread ends.
    ending->waitForPushes();
    disconnect(ending, nullptr, this, nullptr);
    ending->setParent(nullptr);
    auto cleanUp = [ending] {
        ending->wait();
        ending->closeHandle();
        ending->deleteLater();
    };
    connect(ending, &QThread::finished, ending, cleanUp, Qt::QueuedConnection);
    if (ending->isFinished())
        cleanUp();
}

} // namespace PacketLog
