#pragma once

// The Art-Net messages the node understands, as plain functions over the bytes
// of one datagram: what a received datagram is, and the ArtPollReply the node
// sends. Nothing here touches a socket, so every rule is testable on bytes.

#include "sources/hvx_format.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

struct NodeIdentity;

namespace ArtNet {

constexpr quint16 kDefaultPort = 6454;
constexpr quint16 kOpPoll = 0x2000;
constexpr quint16 kOpPollReply = 0x2100;
constexpr int kPollReplySize = 239;
constexpr int kMinArtNetSize = 10; // the ID and an OpCode

enum class PacketType : quint8
{
    Ignored,
    ArtPoll,
    ArtPollReply,
    Dmx, // ArtDmx or KYT DMX with at least one data byte
};

// What a received datagram holds. For Dmx the data bytes are
// [dataOffset, dataOffset + dataLength) of the datagram, always inside it.
struct ReceivedPacket
{
    PacketType type = PacketType::Ignored;
    RecordKind kind = RecordKind::ArtDmx;
    quint16 portAddress = 0; // all 16 bits, as sent
    quint8 sequence = 0;     // 0: not sequenced
    int dataOffset = 0;
    int dataLength = 0;
};

// Recognises a datagram of `size` readable bytes at `data`. Short, foreign and
// unknown datagrams, and DMX packets without a data byte, come back Ignored.
ReceivedPacket recognize(const uchar* data, qint64 size);

// The device name of a KYT DMX datagram: Latin-1 up to the first zero byte, at
// most 10 bytes. Empty when the datagram is too short to hold the field.
QString kytDeviceName(const uchar* data, qint64 size);

// BindIndex of reply `index` of the reply set for the advertised
// Port-Addresses: the Port-Address + 1 while every advertised one fits in a
// byte, otherwise the reply's own number, 1 to 255.
int bindIndexFor(const QList<quint16>& universes, int index);

// Reply `index` of the reply set: 239 bytes. `ipv4` is the bound address in
// host order (0 when bound to no specific IPv4 address), `dmxPackets` the count
// shown in the node report.
QByteArray buildPollReply(const NodeIdentity& identity, quint32 ipv4, quint16 port, qint64 dmxPackets,
                          const QList<quint16>& universes, int index);

} // namespace ArtNet
