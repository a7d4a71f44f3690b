// Adapter capture: the decoding of frames into records on byte fixtures, the
// capture object's life cycle against a scripted capture library (read
// errors, a library that hangs, refused opens, the missing-library texts),
// and live capture on loopback with the system's library. It runs as root in
// a network namespace of its own with only loopback up and sends only to
// 127.0.0.1.

#include "netlog/packet_journal.h"
#include "netlog/pcap_capture.h"
#include "platform/pcap_library.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <thread>

using PacketLog::PacketJournal;
using PacketLog::PacketRecord;
using PacketLog::PcapAdapter;
using PacketLog::PcapCapture;

namespace {

// Addresses are kept as plain numbers with the first octet on top, the form that PacketRecord and
// PcapAdapter use. be32 turns them into wire order when a frame is built.
constexpr quint32 hostA = 0x0A000005; // 10.0.0.5
constexpr quint32 hostB = 0x0A000009; // 10.0.0.9
constexpr quint32 loopback = 0x7F000001;

QByteArray be16(quint16 v)
{
    QByteArray b(2, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// Produces the 14-byte Ethernet header. The type goes last, so a VLAN tag or a payload can simply
// be appended to it.
QByteArray ethernet(quint16 type)
{
    // The length 12 is given because the addresses contain zero bytes; without it the QByteArray
    // would end at the first one.
    return QByteArray("\x02\x00\x00\x00\x00\x02" // destination MAC
                      "\x02\x00\x00\x00\x00\x01", // source MAC
                      12)
        + be16(type);
}

// Goes directly behind an ethernet() header of type 0x8100. Each tag moves what follows by 4
// bytes, so a tagged UDP payload starts at 46 instead of 42.
QByteArray vlanTag(quint16 innerType)
{
    return be16(0x0064) + be16(innerType); // TCI (VLAN 100), inner type
}

// headerWords is the header length in 32-bit words and must lie between 5 and 15, since it shares
// a byte with the version. 5 gives the plain 20-byte header and 0x45 as first byte; 6 gives 24
// bytes and 0x46.
QByteArray ipv4(quint8 protocol, quint32 src, quint32 dst, const QByteArray& body, int headerWords = 5)
{
    QByteArray h;
    h.append(char(0x40 | headerWords)); // version 4, header length
    h.append(char(0));                  // DSCP
    h.append(be16(quint16(headerWords * 4 + body.size())));
    h.append(be16(0x1234)).append(be16(0)); // id, flags
    h.append(char(64)).append(char(protocol));
    h.append(be16(0)); // checksum, not checked
    h.append(be32(src)).append(be32(dst));
    // Option byte 1 is the IPv4 no-operation, so padding of any length is a valid option list.
    // With 6 words this adds (6 - 5) * 4 = 4 bytes.
    h.append(QByteArray((headerWords - 5) * 4, '\x01')); // options
    return h + body;
}

// The length field counts the 8 header bytes as well as the payload. A checksum of 0 means in IPv4
// that none was computed.
QByteArray udp(quint16 srcPort, quint16 dstPort, const QByteArray& payload)
{
    return be16(srcPort) + be16(dstPort) + be16(quint16(8 + payload.size())) + be16(0) + payload;
}

// Gives a 20-byte header without options, in line with the data offset of 5 words.
QByteArray tcp(quint16 srcPort, quint16 dstPort, const QByteArray& payload)
{
    QByteArray h = be16(srcPort) + be16(dstPort) + be32(1000) + be32(0);
    h.append(char(0x50)).append(char(0x18)); // data offset 5, PSH|ACK
    h.append(be16(512)).append(be16(0)).append(be16(0));
    return h + payload;
}

// Builds an ARP request of 28 bytes: the sender's address lies at bytes 14 to 17, the target's at
// bytes 24 to 27. One byte less and the target is incomplete, which the cut ARP row uses.
QByteArray arp(quint32 sender, quint32 target)
{
    return be16(1) + be16(0x0800) + QByteArray("\x06\x04", 2) + be16(1)
        + QByteArray("\x02\x00\x00\x00\x00\x01", 6) + be32(sender)
        + QByteArray(6, '\0') + be32(target);
}

QByteArray artDmx(quint8 portLow, quint8 portHigh, int channels)
{
    QByteArray b("Art-Net", 8);
    b.append(char(0x00)).append(char(0x50));               // OpCode 0x5000, little-endian
    b.append(char(0)).append(char(14));                    // protocol version
    b.append(char(1)).append(char(0));                     // sequence, physical
    b.append(char(portLow)).append(char(portHigh));        // Port-Address
    b.append(be16(quint16(channels)));                     // length
    // Channel values count up, so data copied from a wrong offset does not compare equal as it
    // could with a constant fill.
    for (int i = 0; i < channels; ++i)
        b.append(char(i));
    return b;
}

// The inner Art-Net header starts at byte 12 and the Port-Address lies at bytes 26 and 27. 0x22
// and 0x83 give universe 0x322 once the top bit is dropped.
QByteArray kytDmx()
{
    QByteArray b("\x01\x00" "KYT-NAME\0\0", 12); // KYT prefix
    b.append(QByteArray("Art-Net", 8)).append(char(0x00)).append(char(0x53));
    b.append(char(0)).append(char(14)).append(char(0)).append(char(0));
    b.append(char(0x22)).append(char(0x83)); // Port-Address, top bit ignored
    b.append(be16(4)).append(QByteArray("\x10\x20\x30\x40", 4));
    return b;
}

// ---------------------------------------------------------------------------
// A scripted stand-in for the capture library, for the life-cycle tests.

namespace fake {

// Selects what nextEx does: hand out framesLeft frames and then time out, fail at once, or block
// until release is set.
enum Mode { Frames, ReadError, Hang };

// The capture thread reads these values inside nextEx while the test thread changes or checks
// them, hence the atomics. A test can switch the mode during a running capture.
std::atomic<int> mode{Frames};
std::atomic<int> framesLeft{0};
std::atomic<int> closes{0};
std::atomic<int> breaks{0};
std::atomic<bool> broken{false};
std::atomic<bool> inRead{false};
std::atomic<bool> release{false};
// Latches the one order the capture must never use: closing the handle while a read on it is still
// in progress.
std::atomic<bool> closedWhileReading{false};
int openSnap = 0, openPromisc = 0, openTimeout = 0;
// Shared with the capture thread without a lock. Set frame and header through reset() before a
// capture starts and leave them alone while one runs; nextEx hands out pointers straight into
// them.
QByteArray frame;
Platform::PcapPacketHeader header{};
// Only its address is used: it serves as a non-null handle that nothing looks into.
char handleStorage = 0;

// The device list lives in static storage because the caller walks it after findAllDevs has
// returned.
sockaddr_in zeroIpv4{}, realIpv4{};
sockaddr_in6 someIpv6{};
Platform::PcapAddress addresses[3]{};
Platform::PcapDevice devices[2]{};
char deviceName0[] = "eth-fake0";
char deviceName1[] = "nolink0";

int findAllDevs(Platform::PcapDevice** list, char*)
{
    someIpv6.sin6_family = AF_INET6;
    zeroIpv4.sin_family = AF_INET;
    realIpv4.sin_family = AF_INET;
    // s_addr holds network byte order, while the tests expect the plain number 0xC0A80132 back.
    realIpv4.sin_addr.s_addr = qToBigEndian<quint32>(0xC0A80132); // 192.168.1.50
    addresses[0] = {&addresses[1], reinterpret_cast<sockaddr*>(&someIpv6), nullptr, nullptr, nullptr};
    addresses[1] = {&addresses[2], reinterpret_cast<sockaddr*>(&zeroIpv4), nullptr, nullptr, nullptr};
    addresses[2] = {nullptr, reinterpret_cast<sockaddr*>(&realIpv4), nullptr, nullptr, nullptr};
    devices[0] = {&devices[1], deviceName0, nullptr, &addresses[0], 0};
    devices[1] = {nullptr, deviceName1, nullptr, nullptr, 0};
    *list = &devices[0];
    return 0;
}

// Nothing to free, as the list is static.
void freeAllDevs(Platform::PcapDevice*) {}

// Keeps its arguments for the test to check. Two device names are refused, each with its own kind
// of error text; any other name opens.
Platform::PcapHandle* openLive(const char* device, int snap, int promisc, int timeout, char* error)
{
    openSnap = snap;
    openPromisc = promisc;
    openTimeout = timeout;
    // The wording matters: the test expects this refusal to be reported as access denied, and the
    // one below not to be.
    if (std::strcmp(device, "denied0") == 0) {
        std::strcpy(error, "denied0: You don't have permission to capture on that device");
        return nullptr;
    }
    if (std::strcmp(device, "full0") == 0) {
        // Fills the error buffer to its last byte. The reader has to stop at the buffer size, as
        // there is no terminator to find.
        std::memset(error, 'x', Platform::PcapErrorBufferSize); // no terminating NUL
        return nullptr;
    }
    // A break belongs to the run that was stopped. Without this reset, a capture started after a
    // stop would read -2 at once and end.
    broken = false;
    return reinterpret_cast<Platform::PcapHandle*>(&handleStorage);
}

void closeHandle(Platform::PcapHandle*)
{
    // The check has to look at inRead at the moment of closing; the flag is cleared again as soon
    // as the read returns.
    if (inRead.load())
        closedWhileReading = true;
    ++closes;
}

// Follows the result codes of pcap_next_ex: 1 for a packet, 0 for a time-out, -1 for an error and
// -2 after a break. The order of the branches matters: Hang is tested before broken, so a break
// cannot end it.
int nextEx(Platform::PcapHandle*, Platform::PcapPacketHeader** h, const uchar** d)
{
    inRead = true;
    int result = 0;
    if (mode == Hang) {
        // Ignores the break, as a library stuck in a driver call would.
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Once released, the read delivers a frame although a break was requested in the meantime.
        // That is the late frame which must not reach the journal.
        result = 1;
    } else if (broken.load()) {
        result = -2;
    } else if (mode == ReadError) {
        result = -1;
    } else if (framesLeft.load() > 0) {
        --framesLeft;
        result = 1;
    } else {
        // Plays the read time-out with result 0. The short sleep keeps the capture thread from
        // spinning while there are no frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The out-pointers are written only along with a packet; after any other result they keep what
    // the caller had in them.
    if (result == 1) {
        *h = &header;
        *d = reinterpret_cast<const uchar*>(frame.constData());
    }
    inRead = false;
    return result;
}

// 1 is libpcap's link type for Ethernet, which matches the header that ethernet() builds.
int datalink(Platform::PcapHandle*)
{
    return 1;
}

// Wakes nobody: the flag takes effect at the next nextEx call, which is soon enough because a
// time-out read lasts about a millisecond.
void breakloop(Platform::PcapHandle*)
{
    ++breaks;
    broken = true;
}

// Fills the function table with the scripted functions and marks it loaded, so that PcapCapture
// takes it for a usable library.
Platform::PcapApi api()
{
    Platform::PcapApi a;
    a.available = true;
    a.status = Platform::PcapStatus::Loaded;
    a.pcap_findalldevs = findAllDevs;
    a.pcap_freealldevs = freeAllDevs;
    a.pcap_open_live = openLive;
    a.pcap_close = closeHandle;
    a.pcap_next_ex = nextEx;
    a.pcap_datalink = datalink;
    a.pcap_breakloop = breakloop;
    return a;
}

// Must run before the capture starts, as it rewrites the shared frame and header. Each frame is an
// ArtDmx packet for universe 1 from hostA to hostB: 14 + 20 + 8 + 34 = 76 bytes.
void reset(Mode m, int frames)
{
    mode = m;
    framesLeft = frames;
    closes = 0;
    breaks = 0;
    broken = false;
    inRead = false;
    release = false;
    closedWhileReading = false;
    frame = ethernet(0x0800) + ipv4(17, hostA, hostB, udp(6454, 6454, artDmx(1, 0, 16)));
    header = {};
    header.ts.tv_sec = 1700000000;
    // 5000 microseconds make 5 ms, so the records carry the time 1700000000005.
    header.ts.tv_usec = 5000;
    // Captured length and wire length are equal: these frames are not cut.
    header.caplen = quint32(frame.size());
    header.len = quint32(frame.size());
}

} // namespace fake

// Installs a capture library for one test and gives the real one back after.
class ApiScope
{
public:
    // The table must stay alive as long as the scope, so tests declare it first. They also declare
    // the scope before the PcapCapture, which is then destroyed while the scripted library is
    // still installed.
    explicit ApiScope(const Platform::PcapApi* api) { Platform::setPcapApiForTesting(api); }
    ~ApiScope() { Platform::setPcapApiForTesting(nullptr); }
};

// Expected word for word as the user sees it; changing the message in the program means changing
// it here.
const char* notInstalledText =
    "Npcap is not installed. Full adapter capture needs the Npcap driver (the same one Wireshark installs). "
    "Holvane ORBA's own packet log works without it.";
const char* incompleteText = "wpcap.dll was found but does not expose the expected functions.";

} // namespace

// Qt Test runs the private slots as tests. startLoopback is a plain private member, so it is not
// run as one.
class TestPcapCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void framesBecomeRecords_data();
    void framesBecomeRecords();

    void missingLibraryGivesItsReason_data();
    void missingLibraryGivesItsReason();
    void adaptersComeFromTheDeviceList();
    void framesOfTheLibraryReachTheJournal();
    void secondStartKeepsTheAdapter();
    void refusedOpenReportsTheLibraryMessage_data();
    void refusedOpenReportsTheLibraryMessage();
    void readErrorEndsTheCaptureAndStopCleansUp();
    void hungLibraryNeverPushesAfterStop();

    void loopbackIsListedWithItsAddress();
    void loopbackDatagramIsCaptured();
    void stopIsPromptAndEndsTheFrames();
    void unknownDeviceFailsToStart();

private:
    // Starts capture on loopback with the system's library, or skips.
    bool startLoopback(PcapCapture* capture);
};

// ---------------------------------------------------------------------------

void TestPcapCapture::framesBecomeRecords_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("capLen");   // -1: the whole frame
    QTest::addColumn<int>("wireLen");  // -1: the frame's size
    QTest::addColumn<int>("linkType");
    QTest::addColumn<quint32>("localIp");
    // When this is false the frame must be refused, and the columns after it are zeros that only
    // fill the row.
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<quint32>("srcIp");
    QTest::addColumn<quint32>("dstIp");
    QTest::addColumn<int>("srcPort");
    QTest::addColumn<int>("dstPort");
    // 0 is out and 1 is in. The result depends on whether the source address equals localIp.
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("opcode");
    QTest::addColumn<int>("universe");
    // Offset in the frame from which the record keeps its data. For plain UDP it is 14 + 20 + 8 =
    // 42, behind all headers; TCP and ICMP keep their own header and start at 34, ARP starts at
    // 14.
    QTest::addColumn<int>("payloadStart");

    // 18 + 512 bytes of Art-Net plus 8 of UDP, 20 of IPv4 and 14 of Ethernet make a frame of 572
    // bytes. The record can keep only the first 256 bytes of the payload.
    const QByteArray dmx = udp(6454, 6454, artDmx(0x05, 0x81, 512));
    const QByteArray dmxFrame = ethernet(0x0800) + ipv4(17, hostA, hostB, dmx);
    QTest::newRow("ArtDmx from another host is in")
        << dmxFrame << -1 << -1 << 1 << hostB << true << 17 << hostA << hostB << 6454 << 6454 << 1 << 0x5000 << 0x105
        << 42;
    QTest::newRow("ArtDmx from our own address is out")
        << dmxFrame << -1 << -1 << 1 << hostA << true << 17 << hostA << hostB << 6454 << 6454 << 0 << 0x5000 << 0x105
        << 42;
    QTest::newRow("one 802.1Q tag is unwrapped")
        << ethernet(0x8100) + vlanTag(0x0800) + ipv4(17, hostA, hostB, dmx) << -1 << -1 << 1 << hostB << true << 17
        << hostA << hostB << 6454 << 6454 << 1 << 0x5000 << 0x105 << 46;
    // Only one tag is unwrapped. The type behind it is 0x8100 again, which is neither IPv4 nor
    // ARP.
    QTest::newRow("two 802.1Q tags are ignored")
        << ethernet(0x8100) + vlanTag(0x8100) + vlanTag(0x0800) + ipv4(17, hostA, hostB, dmx) << -1 << -1 << 1
        << hostB << false << 0 << 0u << 0u << 0 << 0 << 0 << 0 << 0 << 0;
    // Header and tag need 18 bytes. With 17 captured the inner type lacks its second byte, even
    // though the wire length says the frame was longer.
    QTest::newRow("tagged frame cut inside the tag is ignored")
        << ethernet(0x8100) + vlanTag(0x0800) << 17 << 100 << 1 << hostB << false << 0 << 0u << 0u << 0 << 0 << 0 << 0
        << 0 << 0;
    // Six header words are 24 bytes, so the payload moves from 42 to 46. A decoder that assumed 20
    // bytes would look for the ports inside the options.
    QTest::newRow("IPv4 with options")
        << ethernet(0x0800) + ipv4(17, hostA, hostB, dmx, 6) << -1 << -1 << 1 << hostB << true << 17 << hostA << hostB
        << 6454 << 6454 << 1 << 0x5000 << 0x105 << 46;
    QTest::newRow("KYT DMX")
        << ethernet(0x0800) + ipv4(17, hostA, hostB, udp(6038, 6454, kytDmx())) << -1 << -1 << 1 << hostB << true << 17
        << hostA << hostB << 6038 << 6454 << 1 << 0x5300 << 0x322 << 42;
    QTest::newRow("plain UDP has no OpCode")
        << ethernet(0x0800) + ipv4(17, hostA, hostB, udp(5353, 5353, QByteArray(40, 'q'))) << -1 << -1 << 1 << hostB
        << true << 17 << hostA << hostB << 5353 << 5353 << 1 << 0 << 0 << 42;
    // 38 captured bytes leave 4 of the 8 UDP header bytes. Both ports are there, yet they are
    // reported as 0, because the header is taken whole or not at all, and those 4 bytes become the
    // data.
    QTest::newRow("UDP header cut short: no ports, payload from the header")
        << ethernet(0x0800) + ipv4(17, hostA, hostB, dmx) << 38 << -1 << 1 << hostB << true << 17 << hostA << hostB
        << 0 << 0 << 1 << 0 << 0 << 34;
    // Port 6454 and an Art-Net id are both present, but only UDP payloads are classified. The
    // source is our own address, so the direction is out.
    QTest::newRow("TCP keeps its header, Art-Net text not classified")
        << ethernet(0x0800) + ipv4(6, hostB, hostA, tcp(6454, 40000, artDmx(1, 0, 8))) << -1 << -1 << 1 << hostB
        << true << 6 << hostB << hostA << 6454 << 40000 << 0 << 0 << 0 << 34;
    // 50 - 34 leaves 16 of the 20 TCP header bytes, so the ports stay 0 and the 16 bytes are kept
    // as data.
    QTest::newRow("TCP header cut short: no ports")
        << ethernet(0x0800) + ipv4(6, hostA, hostB, tcp(80, 40000, "x")) << 50 << -1 << 1 << hostB << true << 6
        << hostA << hostB << 0 << 0 << 1 << 0 << 0 << 34;
    QTest::newRow("ICMP keeps its header")
        << ethernet(0x0800) + ipv4(1, hostA, hostB, QByteArray("\x08\x00\xf7\xff\x00\x01\x00\x01", 8)) << -1 << -1
        << 1 << hostB << true << 1 << hostA << hostB << 0 << 0 << 1 << 0 << 0 << 34;
    QTest::newRow("ARP: sender and target as addresses")
        << ethernet(0x0806) + arp(hostA, hostB) << -1 << -1 << 1 << hostB << true << 255 << hostA << hostB << 0 << 0
        << 1 << 0 << 0 << 14;
    QTest::newRow("ARP from us is out")
        << ethernet(0x0806) + arp(hostB, hostA) << -1 << -1 << 1 << hostB << true << 255 << hostB << hostA << 0 << 0
        << 0 << 0 << 0 << 14;
    // 27 of the 28 ARP bytes are captured, so both addresses stay 0. A source of 0 does not match
    // localIp, which makes the direction in.
    QTest::newRow("ARP cut before byte 28: no addresses, in")
        << ethernet(0x0806) + arp(hostA, hostB) << 14 + 27 << -1 << 1 << hostB << true << 255 << 0u << 0u << 0 << 0
        << 1 << 0 << 0 << 14;
    QTest::newRow("IPv6 is ignored")
        << ethernet(0x86DD) + QByteArray(60, '\0') << -1 << -1 << 1 << hostB << false << 0 << 0u << 0u << 0 << 0 << 0
        << 0 << 0 << 0;
    QTest::newRow("13 bytes are ignored")
        << ethernet(0x0800).left(13) << -1 << -1 << 1 << hostB << false << 0 << 0u << 0u << 0 << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("another link type is ignored")
        << dmxFrame << -1 << -1 << 113 << hostB << false << 0 << 0u << 0u << 0 << 0 << 0 << 0 << 0 << 0;
    // One byte short of the 20 that each IPv4 header has.
    QTest::newRow("IPv4 cut inside its fixed header is ignored")
        << dmxFrame << 14 + 19 << -1 << 1 << hostB << false << 0 << 0u << 0u << 0 << 0 << 0 << 0 << 0 << 0;
    // 0x44 claims 4 words, that is 16 bytes, which is less than the fixed part of the header.
    QTest::newRow("IPv4 header length under 20 is ignored")
        << ethernet(0x0800) + ipv4(17, hostA, hostB, dmx).replace(0, 1, QByteArray("\x44")) << -1 << -1 << 1 << hostB << false
        << 0 << 0u << 0u << 0 << 0 << 0 << 0 << 0 << 0;
    // 15 words announce a header of 60 bytes but only 40 were captured, so the start of the
    // payload lies beyond the data.
    QTest::newRow("IPv4 options not captured whole are ignored")
        << ethernet(0x0800) + ipv4(17, hostA, hostB, dmx, 15) << 14 + 40 << -1 << 1 << hostB << false << 0 << 0u << 0u
        << 0 << 0 << 0 << 0 << 0 << 0;
    // The record's length has 16 bits: 70000 must become 65535 and not wrap round to 4464. The
    // kept data depends on the captured length alone.
    QTest::newRow("wire length above 65535 is clamped")
        << dmxFrame << -1 << 70000 << 1 << hostB << true << 17 << hostA << hostB << 6454 << 6454 << 1 << 0x5000
        << 0x105 << 42;
}

void TestPcapCapture::framesBecomeRecords()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, capLen);
    QFETCH(int, wireLen);
    QFETCH(int, linkType);
    QFETCH(quint32, localIp);
    QFETCH(bool, recorded);
    QFETCH(int, payloadStart);

    // Captured and wire length are separate inputs: the first limits what may be read, the second
    // is only reported as the packet's size.
    const quint32 caplen = capLen < 0 ? quint32(frame.size()) : quint32(capLen);
    const quint32 wire = wireLen < 0 ? quint32(frame.size()) : quint32(wireLen);
    PacketRecord record;
    // 123999 microseconds is chosen to tell cutting from rounding: the record must show 123 ms,
    // not 124.
    const bool got = PacketLog::recordFromFrame(reinterpret_cast<const uchar*>(frame.constData()), caplen, wire,
                                                1700000000, 123999, linkType, localIp, &record);
    QVERIFY2(got == recorded, qPrintable(QStringLiteral("frame %1, caplen %2").arg(QString(frame.toHex())).arg(caplen)));
    if (!recorded)
        return;

    QFETCH(int, protocol);
    QFETCH(quint32, srcIp);
    QFETCH(quint32, dstIp);
    QFETCH(int, srcPort);
    QFETCH(int, dstPort);
    QFETCH(int, direction);
    QFETCH(int, opcode);
    QFETCH(int, universe);
    QCOMPARE(int(record.protocol), protocol);
    QCOMPARE(record.srcIp, srcIp);
    QCOMPARE(record.dstIp, dstIp);
    QCOMPARE(int(record.srcPort), srcPort);
    QCOMPARE(int(record.dstPort), dstPort);
    QCOMPARE(int(record.direction), direction);
    QCOMPARE(int(record.opcode), opcode);
    QCOMPARE(int(record.universe), universe);
    QCOMPARE(int(record.fromCapture), 1);
    QCOMPARE(record.timeMs, 1700000000123LL);
    QCOMPARE(int(record.length), int(qMin<quint32>(wire, 65535)));
    // Outcome, reason and error code describe our own sends, so a captured frame leaves them at 0.
    QCOMPARE(int(record.outcome), 0);
    QCOMPARE(int(record.reason), 0);
    QCOMPARE(record.errorCode, 0u);

    const int payloadLength = qMax(0, int(caplen) - payloadStart);
    // The data field holds 256 bytes. The 572-byte ArtDmx frame has 530 bytes of payload and keeps
    // 256; the cut UDP header keeps 4.
    const int kept = qMin(payloadLength, 256);
    QCOMPARE(int(record.capturedLength), kept);
    // The whole field is compared, not just the kept part: the bytes behind capturedLength and the
    // padding below must be zero, so that no leftover memory ends up in a record.
    const QByteArray data(reinterpret_cast<const char*>(record.data), 256);
    QCOMPARE(data.left(kept), frame.mid(payloadStart, kept));
    QCOMPARE(data.mid(kept), QByteArray(256 - kept, '\0'));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(record.padding), 3), QByteArray(3, '\0'));
}

// ---------------------------------------------------------------------------

void TestPcapCapture::missingLibraryGivesItsReason_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("library not found") << int(Platform::PcapStatus::LibraryNotFound) << QString(notInstalledText);
    QTest::newRow("functions missing") << int(Platform::PcapStatus::FunctionsMissing) << QString(incompleteText);
}

void TestPcapCapture::missingLibraryGivesItsReason()
{
    QFETCH(int, status);
    QFETCH(QString, reason);
    // Only the status is set; the flag available keeps its default, and isAvailable() must come
    // out false.
    Platform::PcapApi missing;
    missing.status = Platform::PcapStatus(status);
    ApiScope scope(&missing);

    QVERIFY(!PcapCapture::isAvailable());
    QCOMPARE(PcapCapture::unavailableReason(), reason);
    QVERIFY(PcapCapture::listAdapters().isEmpty());
    PcapAdapter found;
    QVERIFY(!PcapCapture::findAdapter(loopback, &found));

    PacketJournal journal;
    PcapCapture capture(&journal);
    QString error;
    // Starts as true so that the check below proves that start() wrote false: a missing library is
    // not a permission problem.
    bool denied = true;
    QVERIFY(!capture.start({QStringLiteral("lo"), loopback}, &error, &denied));
    QCOMPARE(error, reason);
    QVERIFY(!denied);
    QVERIFY(!capture.isRunning());
    QVERIFY(capture.start({QStringLiteral("lo"), loopback}) == false); // null out-pointers are fine
}

void TestPcapCapture::adaptersComeFromTheDeviceList()
{
    const Platform::PcapApi api = fake::api();
    ApiScope scope(&api);
    const QList<PcapAdapter> adapters = PcapCapture::listAdapters();
    QCOMPARE(adapters.size(), 2);
    QCOMPARE(adapters[0].name, QStringLiteral("eth-fake0"));
    QCOMPARE(adapters[0].ipv4, 0xC0A80132u); // past the IPv6 and the zero entry
    QCOMPARE(adapters[1].name, QStringLiteral("nolink0"));
    QCOMPARE(adapters[1].ipv4, 0u);

    PcapAdapter found;
    // Looks up by address, which is how an adapter is chosen for capture. The calls below fix the
    // refusals: address 0 finds nothing although nolink0 is listed with 0, and a null result
    // pointer gives false even for a known address.
    QVERIFY(PcapCapture::findAdapter(0xC0A80132, &found));
    QCOMPARE(found.name, QStringLiteral("eth-fake0"));
    QVERIFY(!PcapCapture::findAdapter(0, &found));
    QVERIFY(!PcapCapture::findAdapter(0xC0A80133, &found));
    QVERIFY(!PcapCapture::findAdapter(0xC0A80132, nullptr));
}

void TestPcapCapture::framesOfTheLibraryReachTheJournal()
{
    const Platform::PcapApi api = fake::api();
    ApiScope scope(&api);
    fake::reset(fake::Frames, 5);

    PacketJournal journal;
    journal.setLogEveryPacket(true);
    QList<PacketRecord> records;
    // Batches still queued when the test ends go with this local receiver,
    // never to a later test's lambda over a dead list.
    QObject sink;
    connect(&journal, &PacketJournal::recordsReady, &sink, [&](const QList<PacketRecord>& batch) { records += batch; });
    // The journal runs before the capture starts and is stopped after it, as the capture pushes
    // its records into it.
    QVERIFY(journal.start());
    PcapCapture capture(&journal);
    QString error;
    QVERIFY2(capture.start({QStringLiteral("eth-fake0"), hostB}, &error), qPrintable(error));
    // The whole frame is asked for, in promiscuous mode, with a read time-out of 100 ms.
    QCOMPARE(fake::openSnap, 65536);
    QCOMPARE(fake::openPromisc, 1);
    QCOMPARE(fake::openTimeout, 100);
    QVERIFY(capture.isRunning());
    QCOMPARE(capture.deviceName(), QStringLiteral("eth-fake0"));

    // Runs the event loop until all frames have arrived; they may come in more than one batch.
    QTRY_COMPARE(records.size(), 5);
    for (const PacketRecord& r : records) {
        QCOMPARE(int(r.fromCapture), 1);
        QCOMPARE(int(r.opcode), 0x5000);
        // The capture was started with hostB as its own address and the frames come from hostA, so
        // they count as received.
        QCOMPARE(int(r.direction), 1);
        QCOMPARE(r.timeMs, 1700000000005LL);
    }
    capture.stop();
    QVERIFY(!capture.isRunning());
    // At least one break, as the exact number is left open. The handle, in contrast, has to be
    // closed exactly once.
    QVERIFY(fake::breaks >= 1);
    QCOMPARE(fake::closes.load(), 1);
    QVERIFY(!fake::closedWhileReading);
    capture.stop(); // a stopped capture: nothing happens
    QCOMPARE(fake::closes.load(), 1);
    journal.stop();
}

void TestPcapCapture::secondStartKeepsTheAdapter()
{
    const Platform::PcapApi api = fake::api();
    ApiScope scope(&api);
    // No frames: each read times out, so the capture keeps running for the whole test.
    fake::reset(fake::Frames, 0);
    PacketJournal journal;
    QVERIFY(journal.start());
    {
        PcapCapture capture(&journal);
        QVERIFY(capture.start({QStringLiteral("eth-fake0"), hostB}));
        QString error = QStringLiteral("untouched");
        // Starting while running succeeds without doing anything: the new adapter is not opened
        // and the error text is not touched.
        QVERIFY(capture.start({QStringLiteral("nolink0"), 0}, &error));
        QCOMPARE(capture.deviceName(), QStringLiteral("eth-fake0"));
        QCOMPARE(error, QStringLiteral("untouched"));
        // The capture thread object is a child of the PcapCapture, so counting the children shows
        // that no second thread was made.
        QCOMPARE(capture.findChildren<PacketLog::PcapThread*>().size(), 1);
    } // the destructor stops the capture
    QCOMPARE(fake::closes.load(), 1);
    journal.stop();
}

void TestPcapCapture::refusedOpenReportsTheLibraryMessage_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("denied");
    QTest::newRow("permission")
        << "denied0" << "denied0: You don't have permission to capture on that device" << true;
    // The error buffer holds 256 bytes, and all of them make up the message.
    QTest::newRow("buffer without NUL") << "full0" << QString(256, QLatin1Char('x')) << false;
}

void TestPcapCapture::refusedOpenReportsTheLibraryMessage()
{
    QFETCH(QString, device);
    QFETCH(QString, error);
    QFETCH(bool, denied);
    const Platform::PcapApi api = fake::api();
    ApiScope scope(&api);
    fake::reset(fake::Frames, 0);
    PacketJournal journal;
    PcapCapture capture(&journal);
    QString text;
    // Starts as the opposite of the expected value, so the comparison fails if start() does not
    // write it.
    bool accessDenied = !denied;
    QVERIFY(!capture.start({device, hostB}, &text, &accessDenied));
    QCOMPARE(text, error);
    QCOMPARE(accessDenied, denied);
    QVERIFY(!capture.isRunning());
    // A refused open leaves nothing behind: no thread object, and no close of a handle that never
    // existed.
    QVERIFY(capture.findChildren<PacketLog::PcapThread*>().isEmpty());
    QCOMPARE(fake::closes.load(), 0);
}

void TestPcapCapture::readErrorEndsTheCaptureAndStopCleansUp()
{
    const Platform::PcapApi api = fake::api();
    ApiScope scope(&api);
    fake::reset(fake::ReadError, 0);
    PacketJournal journal;
    QVERIFY(journal.start());
    PcapCapture capture(&journal);
    QSignalSpy ended(&capture, &PcapCapture::captureEnded);
    QVERIFY(capture.start({QStringLiteral("eth-fake0"), hostB}));

    // The read error ends the run without a stop(): isRunning() turns false by itself and
    // captureEnded is emitted once.
    QTRY_VERIFY(!capture.isRunning());
    QTRY_COMPARE(ended.size(), 1);
    // The thread has ended, but its handle is left for stop() to close.
    QCOMPARE(fake::closes.load(), 0);
    QCOMPARE(capture.findChildren<PacketLog::PcapThread*>().size(), 1);

    // A new start cleans up the ended run first.
    fake::mode = fake::Frames;
    QVERIFY(capture.start({QStringLiteral("eth-fake0"), hostB}));
    // The one close belongs to the ended run; the handle of the new one is still open.
    QCOMPARE(fake::closes.load(), 1);
    QVERIFY(capture.isRunning());
    QCOMPARE(capture.findChildren<PacketLog::PcapThread*>().size(), 1);

    // Changes the mode under the running capture, and the next read fails. This time stop() does
    // the cleaning up, which brings the closes to 2.
    fake::mode = fake::ReadError;
    QTRY_VERIFY(!capture.isRunning());
    capture.stop();
    QCOMPARE(fake::closes.load(), 2);
    QVERIFY(capture.findChildren<PacketLog::PcapThread*>().isEmpty());
    journal.stop();
}

void TestPcapCapture::hungLibraryNeverPushesAfterStop()
{
    const Platform::PcapApi api = fake::api();
    ApiScope scope(&api);
    fake::reset(fake::Hang, 0);
    PacketJournal journal;
    journal.setLogEveryPacket(true);
    QList<PacketRecord> records;
    // Batches still queued when the test ends go with this local receiver,
    // never to a later test's lambda over a dead list.
    QObject sink;
    connect(&journal, &PacketJournal::recordsReady, &sink, [&](const QList<PacketRecord>& batch) { records += batch; });
    QVERIFY(journal.start());

    PcapCapture capture(&journal);
    QVERIFY(capture.start({QStringLiteral("eth-fake0"), hostB}));
    // stop() must meet a thread that is already stuck inside the library, otherwise the test could
    // pass without the hang.
    QTRY_VERIFY(fake::inRead.load());
    // A QPointer turns null when its object is deleted, which is how the test sees the thread
    // object go later on.
    QPointer<PacketLog::PcapThread> thread = capture.findChildren<PacketLog::PcapThread*>().value(0);
    QVERIFY(thread);

    QElapsedTimer timer;
    timer.start();
    capture.stop();
    // stop() gives up waiting for the stuck thread instead of blocking the caller for good.
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!capture.isRunning());
    QVERIFY(thread); // still alive: its thread runs
    // The handle has to stay open while the library still uses it. Closing it is left to the
    // thread's own end, checked below.
    QCOMPARE(fake::closes.load(), 0);

    // The library wakes up with a frame: it must not reach the journal.
    fake::release = true;
    QTRY_VERIFY(!thread); // deletes itself once its thread has ended
    QCOMPARE(fake::closes.load(), 1);
    QVERIFY(!fake::closedWhileReading);
    // Gives a wrongly pushed record time to arrive; without the wait an empty list would prove
    // nothing.
    QTest::qWait(100);
    QVERIFY(records.isEmpty());
    journal.stop();
}

// ---------------------------------------------------------------------------

bool TestPcapCapture::startLoopback(PcapCapture* capture)
{
    PcapAdapter lo;
    // Looks up the adapter by 127.0.0.1. A missing adapter and a refused open both return false,
    // and the callers then skip their test; a refusal also logs the library's reason.
    if (!PcapCapture::findAdapter(loopback, &lo))
        return false;
    QString error;
    bool denied = false;
    if (!capture->start(lo, &error, &denied)) {
        qWarning("loopback capture refused: %s", qPrintable(error));
        return false;
    }
    return true;
}

void TestPcapCapture::loopbackIsListedWithItsAddress()
{
    if (!PcapCapture::isAvailable())
        QSKIP("the system's capture library is not installed here");
    QVERIFY(PcapCapture::unavailableReason().isEmpty());
    const QList<PcapAdapter> adapters = PcapCapture::listAdapters();
    // Other adapters may be listed beside loopback, so one match is enough.
    bool listed = false;
    for (const PcapAdapter& a : adapters)
        listed = listed || (a.name == QStringLiteral("lo") && a.ipv4 == loopback);
    QVERIFY(listed);
    PcapAdapter found;
    QVERIFY(PcapCapture::findAdapter(loopback, &found));
    QCOMPARE(found.name, QStringLiteral("lo"));
}

void TestPcapCapture::loopbackDatagramIsCaptured()
{
    if (!PcapCapture::isAvailable())
        QSKIP("the system's capture library is not installed here");
    PacketJournal journal;
    journal.setLogEveryPacket(true);
    QList<PacketRecord> records;
    // Batches still queued when the test ends go with this local receiver,
    // never to a later test's lambda over a dead list.
    QObject sink;
    connect(&journal, &PacketJournal::recordsReady, &sink, [&](const QList<PacketRecord>& batch) { records += batch; });
    QVERIFY(journal.start());
    PcapCapture capture(&journal);
    if (!startLoopback(&capture))
        QSKIP("no capture on loopback here (needs root)");
    QCOMPARE(capture.deviceName(), QStringLiteral("lo"));

    QUdpSocket receiver;
    // A bound receiver gives the datagrams a listener, so the system does not answer them with
    // ICMP errors.
    QVERIFY(receiver.bind(QHostAddress::LocalHost, 6454));
    QUdpSocket sender;
    // Port 0 lets the system pick a free port. It then serves as the mark by which the test knows
    // its own frames.
    QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
    const QByteArray payload = artDmx(0x07, 0x02, 300);
    // The capture thread may need a read time-out to be under way; send
    // until the frame shows up.
    const PacketRecord* found = nullptr;
    // Up to 50 tries of 100 ms each. The search comes after the wait, and the loop ends with the
    // first hit, before the event loop can add more records.
    for (int attempt = 0; attempt < 50 && found == nullptr; ++attempt) {
        sender.writeDatagram(payload, QHostAddress::LocalHost, 6454);
        QTest::qWait(100);
        for (const PacketRecord& r : records) {
            if (r.fromCapture == 1 && r.protocol == 17 && r.dstPort == 6454 && r.srcPort == sender.localPort())
                found = &r;
        }
    }
    QVERIFY(found != nullptr);
    // Copied at once: found points into the list, and a later batch could move the list's storage.
    const PacketRecord r = *found;
    QCOMPARE(r.srcIp, loopback);
    QCOMPARE(r.dstIp, loopback);
    QCOMPARE(int(r.direction), 0); // sent from the adapter's own address
    QCOMPARE(int(r.opcode), 0x5000);
    // 0x07 is the low byte and 0x02 the high one.
    QCOMPARE(int(r.universe), 0x207);
    // 14 + 20 + 8 + 318 = 360 bytes. The length counts the whole frame, while the data below
    // starts at the UDP payload and stops at 256 bytes.
    QCOMPARE(int(r.length), 14 + 20 + 8 + payload.size());
    QCOMPARE(int(r.capturedLength), 256);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.data), 256), payload.left(256));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A wide margin: this checks that the time is in milliseconds since the epoch, not how exact
    // it is.
    QVERIFY2(qAbs(now - r.timeMs) < 60000, qPrintable(QString::number(r.timeMs)));

    capture.stop();
    journal.stop();
}

void TestPcapCapture::stopIsPromptAndEndsTheFrames()
{
    if (!PcapCapture::isAvailable())
        QSKIP("the system's capture library is not installed here");
    PacketJournal journal;
    journal.setLogEveryPacket(true);
    QList<PacketRecord> records;
    // Batches still queued when the test ends go with this local receiver,
    // never to a later test's lambda over a dead list.
    QObject sink;
    connect(&journal, &PacketJournal::recordsReady, &sink, [&](const QList<PacketRecord>& batch) { records += batch; });
    QVERIFY(journal.start());
    PcapCapture capture(&journal);
    if (!startLoopback(&capture))
        QSKIP("no capture on loopback here (needs root)");
    QVERIFY(capture.start({QStringLiteral("any"), 0})); // running: keeps loopback
    QCOMPARE(capture.deviceName(), QStringLiteral("lo"));

    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::LocalHost, 6454));
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
    // Counts captured frames that came from this sender and whose payload begins with the marker,
    // so datagrams from before and after the stop can be told apart by one letter.
    auto capturedWith = [&](char marker) {
        int n = 0;
        for (const PacketRecord& r : records)
            n += r.fromCapture == 1 && r.srcPort == sender.localPort() && r.capturedLength > 0 && r.data[0] == marker;
        return n;
    };
    // The comma expression sends another datagram at each poll, as one sent before the capture is
    // under way would be lost.
    QTRY_VERIFY_WITH_TIMEOUT((sender.writeDatagram("B-before", QHostAddress::LocalHost, 6454), capturedWith('B') > 0),
                             5000);

    // A read in progress is cut short rather than left to its time-out.
    QTest::qWait(30);
    QElapsedTimer timer;
    timer.start();
    capture.stop();
    // The limit is far above the 100 ms read time-out, so a slow machine does not fail the test.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!capture.isRunning());

    for (int i = 0; i < 20; ++i)
        sender.writeDatagram("A-after", QHostAddress::LocalHost, 6454);
    QTest::qWait(400); // the journal runs on and would deliver them
    // Only the A frames are counted; B frames read before the stop may still arrive late without
    // harm.
    QCOMPARE(capturedWith('A'), 0);
    journal.stop();
}

void TestPcapCapture::unknownDeviceFailsToStart()
{
    if (!PcapCapture::isAvailable())
        QSKIP("the system's capture library is not installed here");
    // The journal is never started: the open fails before there is a frame to push.
    PacketJournal journal;
    PcapCapture capture(&journal);
    QString error;
    bool denied = true;
    QVERIFY(!capture.start({QStringLiteral("zoz-nodev0"), 0}, &error, &denied));
    QVERIFY2(!error.isEmpty(), "the library's message is passed on");
    QVERIFY(!capture.isRunning());
    QVERIFY(capture.findChildren<PacketLog::PcapThread*>().isEmpty());
}

// Runs with a QCoreApplication, so no display is needed, while the event loop that delivers the
// journal's batches is still there.
QTEST_GUILESS_MAIN(TestPcapCapture)
#include "tst_pcap_capture_netns.moc"
