#pragma once

#include <QList>
#include <QMetaType>
#include <QtGlobal>

#include <cstddef>
#include <type_traits>

namespace PacketLog {

// Which end of a logged packet is the program's own.
enum PacketDirection : quint8 {
    DirectionOut = 0, // sent by the program; its own end is the source
    DirectionIn = 1,  // received; its own end is the destination
};

enum PacketOutcome : quint8 {
    OutcomeOk = 0,
    OutcomeFailed = 1,  // the send call reported an error
    OutcomeNotSent = 2, // never handed to the socket (only in files written elsewhere)
    OutcomePartial = 3, // fewer bytes written than asked
};

// Why a packet was not sent; meaningful only with OutcomeNotSent.
enum NotSentReason : quint8 {
    ReasonNone = 0,
    ReasonOffline = 1,
    ReasonTransferClosed = 2,
    ReasonTestMode = 3,
    ReasonNoSocket = 4,
    ReasonInvalidTarget = 5,
};

constexpr quint16 OpArtPoll = 0x2000;
constexpr quint16 OpArtPollReply = 0x2100;
constexpr quint16 OpArtDmx = 0x5000;
constexpr quint16 OpArtNzs = 0x5100;
constexpr quint16 OpKytDmx = 0x5300;
constexpr quint16 OpArtAddress = 0x6000;
constexpr quint16 OpArtInput = 0x7000;

constexpr quint8 ProtocolIcmp = 1;
constexpr quint8 ProtocolTcp = 6;
constexpr quint8 ProtocolUdp = 17;
constexpr quint8 ProtocolArp = 255;

constexpr int PacketDataSize = 256;
constexpr int PacketRecordSize = 296;

// One logged packet. Its in-memory image is the record of the spool file and
// of the network log files, so every field sits at a fixed offset and the
// struct is copied byte for byte (the program runs on little-endian hosts
// only). A default record is all zero bytes except `protocol` = 17.
struct PacketRecord
{
    qint64 timeMs = 0;          // ms since the Unix epoch (UTC)
    quint32 srcIp = 0;          // host-order IPv4; 0 = none
    quint32 dstIp = 0;
    quint16 srcPort = 0;
    quint16 dstPort = 0;
    quint16 opcode = 0;         // Art-Net OpCode; 0 = not Art-Net
    quint16 universe = 0;       // Port-Address of ArtDmx / KYT DMX, else 0
    quint16 length = 0;         // datagram or frame size, clamped to 65535
    quint16 capturedLength = 0; // bytes kept in `data`; trust keptLength() for reads
    quint32 errorCode = 0;      // Windows Sockets code of a failed send
    quint8 protocol = ProtocolUdp; // IP protocol number; 255 = ARP
    quint8 fromCapture = 0;     // 1 = adapter capture, 0 = own socket
    quint8 direction = DirectionOut;
    quint8 outcome = OutcomeOk;
    quint8 reason = ReasonNone;
    uchar data[PacketDataSize] = {};
    uchar padding[3] = {};

    // Records read from files are outside input: never read past `data`,
    // whatever `capturedLength` claims.
    int keptLength() const
    {
        return capturedLength > PacketDataSize ? PacketDataSize : int(capturedLength);
    }
};

static_assert(sizeof(PacketRecord) == PacketRecordSize, "PacketRecord is a 296-byte file record");
static_assert(std::is_trivially_copyable<PacketRecord>::value, "PacketRecord is copied as raw bytes");
static_assert(std::is_standard_layout<PacketRecord>::value, "PacketRecord offsets are a file format");
static_assert(offsetof(PacketRecord, srcIp) == 8 && offsetof(PacketRecord, dstIp) == 12
                  && offsetof(PacketRecord, srcPort) == 16 && offsetof(PacketRecord, dstPort) == 18
                  && offsetof(PacketRecord, opcode) == 20 && offsetof(PacketRecord, universe) == 22
                  && offsetof(PacketRecord, length) == 24 && offsetof(PacketRecord, capturedLength) == 26
                  && offsetof(PacketRecord, errorCode) == 28 && offsetof(PacketRecord, protocol) == 32
                  && offsetof(PacketRecord, fromCapture) == 33 && offsetof(PacketRecord, direction) == 34
                  && offsetof(PacketRecord, outcome) == 35 && offsetof(PacketRecord, reason) == 36
                  && offsetof(PacketRecord, data) == 37 && offsetof(PacketRecord, padding) == 293,
              "PacketRecord field offsets are a file format");
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "PacketRecord is stored in host order, which must be little-endian");

} // namespace PacketLog

Q_DECLARE_METATYPE(PacketLog::PacketRecord)
