#pragma once

#include "netlog/packet_record.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>

namespace Platform {
struct PcapApi;
struct PcapHandle;
struct PcapPacketHeader;
} // namespace Platform

namespace PacketLog {

class PacketJournal;

// One capture device of the capture library.
struct PcapAdapter
{
    QString name;      // the device name the library opens
    quint32 ipv4 = 0;  // host order; 0 when the device has no usable IPv4 address
};

// Link-layer type of Ethernet, the only one whose frames are decoded.
constexpr int PcapLinkEthernet = 1;

// Turns one captured frame into a record: false (and `out` unspecified) for
// frames that give none (too short, another link type, neither IPv4 nor
// ARP). `seconds` and `microseconds` are the capture time stamp; `localIp`
// (host order) tells outgoing frames from incoming ones. Pure, so that the
// decoding can be checked on byte fixtures.
bool recordFromFrame(const uchar* frame, quint32 capturedLength, quint32 wireLength,
                     qint64 seconds, qint64 microseconds, int linkType, quint32 localIp,
                     PacketRecord* out);

// The capture thread of one capture run: reads frames from an open handle
// and pushes one record per decodable frame into the journal.
class PcapThread : public QThread
{
    Q_OBJECT
public:
    PcapThread(PacketJournal* journal, const QString& device, quint32 localIp, QObject* parent);
    // Closes the handle when it is still open. Never called while the
    // thread runs.
    ~PcapThread() override;

    // Opens the device; on failure `error` holds the library's message and
    // `accessDenied` whether it was an access problem.
    bool open();

    QString errorText() const { return error; }
    bool isAccessDenied() const { return accessDenied; }
    int linkLayerType() const { return linkType; }

    // Asks the loop to end and cuts a pending read short.
    void requestStop();
    // True once the loop has left on a read error rather than on a stop.
    bool endedOnError() const { return failed.load(std::memory_order_acquire); }
    // Closes the handle; only once the thread has ended.
    void closeHandle();
    // Waits until no push of this thread is under way. After requestStop
    // no new push starts, so afterwards no frame reaches the journal.
    void waitForPushes() const;

Q_SIGNALS:
    // Emitted on the capture thread when the loop ends on a read error.
    void readFailed();

protected:
    void run() override;

private:
    void handlePacket(const Platform::PcapPacketHeader* header, const uchar* data);

    // The library table that opened the handle serves it to the end, even
    // when a test swaps the program-wide table meanwhile.
    const Platform::PcapApi* api;
    PacketJournal* journal;
    QString device;
    quint32 localIp;
    Platform::PcapHandle* handle = nullptr;
    int linkType = PcapLinkEthernet;
    QString error;
    bool accessDenied = false;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> failed{false};
    std::atomic<int> pushing{0};
};

// Capture of the IPv4 and ARP frames of one network adapter into the packet
// journal, beside the program's own socket. Runs on the GUI thread; the
// frames are read on a thread of its own.
class PcapCapture : public QObject
{
    Q_OBJECT
public:
    explicit PcapCapture(PacketJournal* journal, QObject* parent = nullptr);
    ~PcapCapture() override; // stops a running capture

    // Whether the capture library is loaded with its functions (loads it on
    // the first call).
    static bool isAvailable();
    // Why the capture library cannot be used; empty when it can.
    static QString unavailableReason();
    // The capture devices in the library's order; empty without the library
    // or when the library cannot list them.
    static QList<PcapAdapter> listAdapters();
    // The first device whose IPv4 address is `ipv4` (host order); false for a
    // null `adapter`, an address of 0, or no such device.
    static bool findAdapter(quint32 ipv4, PcapAdapter* adapter);

    // Starts capturing on `adapter`. True at once, keeping the adapter, when
    // a capture runs already. On failure `error` gets the reason and
    // `accessDenied` tells whether the driver refused for want of rights
    // (both may be null).
    bool start(const PcapAdapter& adapter, QString* error = nullptr, bool* accessDenied = nullptr);
    // Ends the capture: returns once no frame of it can reach the journal
    // any more, so the journal may be stopped afterwards. Also cleans up
    // after a capture whose thread ended on a read error.
    void stop();

    // True while the capture thread takes frames; false once it ended on a
    // read error, though stop() is still needed to clean up.
    bool isRunning() const { return running.load(std::memory_order_acquire); }
    // The device of the current capture run; empty when none was started.
    QString deviceName() const { return device; }

Q_SIGNALS:
    // The capture ended by itself on a read error (queued to the receiver's
    // thread); isRunning() is false from then on.
    void captureEnded();

private:
    PacketJournal* journal;
    PcapThread* thread = nullptr;
    QString device;
    std::atomic<bool> running{false};
};

} // namespace PacketLog
