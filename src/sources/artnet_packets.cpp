/*
 * Sorts a received datagram into one of a few packet types and builds the reply a node sends to a
 * poll, working only on bytes in memory. Recognition looks for a DMX header first and falls back
 * to the OpCode only when there is none; its result holds an offset and a length into the caller's
 * buffer, so that buffer must stay alive while the data is used. The reply starts as a block of
 * zero bytes into which the fields are written at fixed offsets, and the small helpers rely on
 * that zero fill. No state is kept between calls.
 */
#include "sources/artnet_packets.h"

#include "sources/artnet_node.h"

#include <algorithm>
#include <cstring>

namespace ArtNet {

namespace {

// Offsets of the ArtPollReply fields that are not zero.
constexpr int kReplyIp = 10;
constexpr int kReplyPort = 14;
constexpr int kReplyVersInfoL = 17;
constexpr int kReplyNetSwitch = 18;
constexpr int kReplySubSwitch = 19;
constexpr int kReplyOemHi = 20;
constexpr int kReplyOemLo = 21;
constexpr int kReplyStatus1 = 23;
constexpr int kReplyEstaManLo = 24;
constexpr int kReplyEstaManHi = 25;
constexpr int kReplyShortName = 26;
constexpr int kShortNameField = 18;
constexpr int kReplyLongName = 44;
constexpr int kLongNameField = 64;
constexpr int kReplyNodeReport = 108;
constexpr int kNodeReportField = 64;
constexpr int kReplyNumPortsLo = 173;
constexpr int kReplyPortTypes = 174;
constexpr int kReplyGoodOutputA = 182;
constexpr int kReplySwOut = 190;
constexpr int kReplyMac = 201;
constexpr int kReplyBindIp = 207;
constexpr int kReplyBindIndex = 211;

constexpr uchar kStatus1 = 0xD0;
constexpr uchar kPortOutputsArtNet = 0x80;
constexpr uchar kDataBeingOutput = 0x80;

// Latin-1, cut so that the field keeps its terminating zero byte.
void putText(uchar* field, int fieldSize, const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    // The byte after the copied text is not written here: it is zero because the caller filled the
    // whole reply with zeros. An 18-byte field takes at most 17 characters.
    const int n = std::min<qsizetype>(bytes.size(), fieldSize - 1);
    std::memcpy(field, bytes.constData(), size_t(n));
}

void putIpv4(uchar* out, quint32 ipv4)
{
    // Shifting puts the highest byte first whatever the host's byte order: 0x0A000001 becomes 10,
    // 0, 0, 1.
    out[0] = uchar(ipv4 >> 24);
    out[1] = uchar(ipv4 >> 16);
    out[2] = uchar(ipv4 >> 8);
    out[3] = uchar(ipv4);
}

ReceivedPacket dmxPacket(const uchar* data, qint64 size, const Hvx::HeaderInfo& header)
{
    ReceivedPacket p;
    // A Length beyond the datagram is cut to what arrived; bytes beyond Length are dropped.
    const qint64 available = size - header.headerSize;
    // With Length 512 and only 100 bytes behind the header, n is 100. A header with nothing behind
    // it gives n below 1 and the packet stays Ignored.
    const qint64 n = std::min<qint64>(available, header.length);
    if (n < 1)
        return p;
    const int prefix = header.kind == RecordKind::Kyt ? Hvx::kKytPrefixSize : 0;
    p.type = PacketType::Dmx;
    p.kind = header.kind;
    p.portAddress = header.portAddress;
    // The sequence offset counts from the start of the Art-Net header, which a KYT datagram
    // carries behind its prefix. headerSize counts from the start of the datagram, so dataOffset
    // needs no such shift.
    p.sequence = data[prefix + Hvx::kSequenceOffset];
    p.dataOffset = header.headerSize;
    p.dataLength = int(n);
    return p;
}

} // namespace

ReceivedPacket recognize(const uchar* data, qint64 size)
{
    // This length covers the ID and the OpCode, which are read further down without another size
    // check.
    if (data == nullptr || size < kMinArtNetSize)
        return {};
    // Hvx::parseHeader tries ArtDmx at offset 0 first, then the KYT header
    // whose ID sits at offset 12, whatever the datagram starts with.
    const Hvx::HeaderInfo header = Hvx::parseHeader(data, size);
    if (header.headerSize > 0)
        return dmxPacket(data, size, header);
    if (!Hvx::hasArtNetId(data))
        return {};
    ReceivedPacket p;
    // An OpCode other than the two below leaves the type Ignored, and so does a DMX packet whose
    // header was not accepted above.
    const quint16 op = Hvx::readLe16(data + Hvx::kOpCodeOffset);
    if (op == kOpPoll)
        p.type = PacketType::ArtPoll;
    else if (op == kOpPollReply)
        p.type = PacketType::ArtPollReply;
    return p;
}

QString kytDeviceName(const uchar* data, qint64 size)
{
    // The whole prefix must be present, because the name field lies inside it and its length is
    // found by reading the bytes.
    if (data == nullptr || size < Hvx::kKytPrefixSize)
        return {};
    return QString::fromLatin1(reinterpret_cast<const char*>(data + Hvx::kKytNameOffset),
                               Hvx::kytNameLength(data));
}

int bindIndexFor(const QList<quint16>& universes, int index)
{
    // The limit is 254, not 255, because 1 is added and the result must still fit in a byte.
    // Universes 0, 1, 2 give 1, 2, 3; a single 300 in the list switches all replies to their own
    // numbers.
    const bool allFitAByte = std::all_of(universes.cbegin(), universes.cend(),
                                         [](quint16 pa) { return pa <= 254; });
    if (!universes.isEmpty() && allFitAByte && index >= 0 && index < universes.size())
        return universes.at(index) + 1;
    // Counting from 1 keeps 0 out of the result. From index 254 on, the replies share the number
    // 255.
    return std::clamp(index + 1, 1, 255);
}

QByteArray buildPollReply(const NodeIdentity& identity, quint32 ipv4, quint16 port, qint64 dmxPackets,
                          const QList<quint16>& universes, int index)
{
    QByteArray reply(kPollReplySize, '\0');
    uchar* r = reinterpret_cast<uchar*>(reply.data());

    std::memcpy(r + Hvx::kIdOffset, Hvx::kArtNetId, sizeof Hvx::kArtNetId);
    Hvx::writeLe16(r + Hvx::kOpCodeOffset, kOpPollReply);
    putIpv4(r + kReplyIp, ipv4);
    Hvx::writeLe16(r + kReplyPort, port);
    r[kReplyVersInfoL] = Hvx::kProtVerLo;

    // The Port-Address is split over three fields: 0x1234 gives net 0x12, sub-net 3 and output 4.
    // The mask 0x7F drops the top bit, as the net has only seven.
    if (index >= 0 && index < universes.size()) {
        const quint16 pa = universes.at(index);
        r[kReplyNetSwitch] = uchar((pa >> 8) & 0x7F);
        r[kReplySubSwitch] = uchar((pa & 0xFF) >> 4);
        r[kReplySwOut] = uchar(pa & 0x0F);
    } else {
        // Without a universe for this index the configured net and sub-net are sent, and the
        // output field stays zero.
        r[kReplyNetSwitch] = identity.net;
        r[kReplySubSwitch] = identity.subNet;
    }

    // The two OEM bytes go out high byte first, whereas the ESTA code below is stored low byte
    // first.
    r[kReplyOemHi] = uchar(identity.oem >> 8);
    r[kReplyOemLo] = uchar(identity.oem & 0xFF);
    r[kReplyStatus1] = kStatus1;
    r[kReplyEstaManLo] = uchar(identity.estaMan & 0xFF);
    r[kReplyEstaManHi] = uchar(identity.estaMan >> 8);
    putText(r + kReplyShortName, kShortNameField, identity.shortName);
    putText(r + kReplyLongName, kLongNameField, identity.longName);
    putText(r + kReplyNodeReport, kNodeReportField,
            QStringLiteral("#0001 [%1] Holvane Zoz-Ozi Divodu").arg(dmxPackets));
    // One reply describes one universe, so only the first entry of each per-port field is filled;
    // further universes need further replies with their own index.
    r[kReplyNumPortsLo] = 1;
    r[kReplyPortTypes] = kPortOutputsArtNet;
    r[kReplyGoodOutputA] = kDataBeingOutput;
    std::memcpy(r + kReplyMac, identity.mac, sizeof identity.mac);
    putIpv4(r + kReplyBindIp, ipv4);
    // bindIndexFor returns 1 to 255, so the cast loses nothing.
    r[kReplyBindIndex] = uchar(bindIndexFor(universes, index));
    return reply;
}

} // namespace ArtNet
