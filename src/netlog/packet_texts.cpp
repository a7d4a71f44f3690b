/*
 * Turns raw packet bytes into an Art-Net opcode and universe, and turns the fields of a logged
 * record into display text. The two halves meet in the record's opcode, where 0 means not Art-Net
 * and decides whether a packet is named by its opcode or its IP protocol. The one-line summary
 * sits on top: it takes the packet name, adds universe and size, then appends the reason or socket
 * error if sending went wrong. Nothing is kept between calls, so they need no order.
 */
#include "netlog/packet_texts.h"

#include <QCoreApplication>

#include <cstring>

namespace PacketLog {

namespace {

// Callers fill %1, %2 and so on after the lookup, so a translation must keep those markers.
QString tr(const char* source)
{
    return QCoreApplication::translate("PacketLog", source);
}

// Reads eight bytes unchecked, so the caller must have tested the size. The eighth is the
// terminating zero, which memcmp compares as part of the ID.
bool hasArtNetId(const uchar* p)
{
    return std::memcmp(p, "Art-Net\0", 8) == 0;
}

// Low byte first: the bytes 00 50 give 0x5000, which is OpArtDmx.
quint16 u16le(const uchar* p)
{
    return quint16(p[0] | (p[1] << 8));
}

// The top bit of the high byte is dropped, so the result stays within 0 to 32767. Low 0x34 with
// high 0x92 gives 0x1234.
quint16 portAddress(uchar low, uchar high)
{
    return quint16(low | ((high & 0x7F) << 8));
}

} // namespace

void classifyArtNet(const uchar* data, int size, quint16* opcode, quint16* universe)
{
    quint16 op = 0;
    quint16 uni = 0;
    // Twelve bytes cover the ID and the opcode at bytes 8 and 9; anything shorter stays 0 and 0.
    if (data != nullptr && size >= 12) {
        if (hasArtNetId(data)) {
            op = u16le(data + 8);
            // The universe ends at byte 15, so a truncated ArtDmx keeps its opcode but reports
            // universe 0.
            if (size > 15 && op == OpArtDmx)
                uni = portAddress(data[14], data[15]);
        } else if (size > 27 && hasArtNetId(data + 12) && u16le(data + 20) == OpKytDmx) {
            // With the header 12 bytes in, the opcode sits at 20 and the universe at 26 and 27,
            // hence the minimum of 28 bytes. Unlike a header at byte 0, only this one opcode is
            // accepted here.
            op = OpKytDmx;
            uni = portAddress(data[26], data[27]);
        }
    }
    // Written on every path, null data included, so the caller's old values never survive.
    if (opcode != nullptr)
        *opcode = op;
    if (universe != nullptr)
        *universe = uni;
}

QString ownEndpointName()
{
    return QStringLiteral("ORBA");
}

QString ipv4Text(quint32 ip)
{
    // 0 marks a missing address, so it is not shown as 0.0.0.0. Otherwise the highest byte comes
    // first: 0xC0A80001 gives 192.168.0.1.
    if (ip == 0)
        return QStringLiteral("-");
    return QStringLiteral("%1.%2.%3.%4")
        .arg((ip >> 24) & 0xFF)
        .arg((ip >> 16) & 0xFF)
        .arg((ip >> 8) & 0xFF)
        .arg(ip & 0xFF);
}

QString opcodeName(quint16 opcode)
{
    switch (opcode) {
    case 0: return QStringLiteral("UDP");
    case OpArtPoll: return QStringLiteral("ArtPoll");
    case OpArtPollReply: return QStringLiteral("ArtPollReply");
    case OpArtDmx: return QStringLiteral("ArtDmx");
    case OpArtNzs: return QStringLiteral("ArtNzs");
    case OpKytDmx: return QStringLiteral("ArtDmx (KYT)");
    case OpArtAddress: return QStringLiteral("ArtAddress");
    case OpArtInput: return QStringLiteral("ArtInput");
    default:
        return QStringLiteral("Art-Net 0x%1").arg(opcode, 4, 16, QLatin1Char('0')).toUpper();
    }
}

QString protocolName(const PacketRecord& record)
{
    // A known opcode wins over the IP protocol, so an ArtDmx record reads "ArtDmx" rather than
    // "UDP".
    if (record.opcode != 0)
        return opcodeName(record.opcode);
    switch (record.protocol) {
    case ProtocolIcmp: return QStringLiteral("ICMP");
    case ProtocolTcp: return QStringLiteral("TCP");
    case ProtocolUdp: return QStringLiteral("UDP");
    case ProtocolArp: return QStringLiteral("ARP");
    default: return tr("Other");
    }
}

QString errorName(int code)
{
    switch (code) {
    case 0: return tr("none");
    case 10013: return QStringLiteral("WSAEACCES (10013)");
    case 10040: return QStringLiteral("WSAEMSGSIZE (10040)");
    case 10047: return QStringLiteral("WSAEAFNOSUPPORT (10047)");
    case 10049: return QStringLiteral("WSAEADDRNOTAVAIL (10049)");
    case 10050: return QStringLiteral("WSAENETDOWN (10050)");
    case 10051: return QStringLiteral("WSAENETUNREACH (10051)");
    case 10054: return QStringLiteral("WSAECONNRESET (10054)");
    case 10055: return QStringLiteral("WSAENOBUFS (10055)");
    case 10060: return QStringLiteral("WSAETIMEDOUT (10060)");
    case 10064: return QStringLiteral("WSAEHOSTDOWN (10064)");
    case 10065: return QStringLiteral("WSAEHOSTUNREACH (10065)");
    // Unlisted codes still show their number, for example "error 10061".
    default: return tr("error %1").arg(code);
    }
}

QString errorExplanation(int code)
{
    switch (code) {
    case 10013:
        return tr("Access denied. A broadcast address was used on a socket that does not have "
                  "SO_BROADCAST enabled.");
    case 10040:
        return tr("The datagram is larger than the maximum the transport supports. Check the "
                  "channel count and the interface MTU.");
    case 10049:
        return tr("The requested address is not valid in this context. The adapter may have lost "
                  "its IP address.");
    case 10050:
        return tr("The network is down. The adapter is disconnected or disabled.");
    case 10051:
        return tr("The network is unreachable. There is no route from the selected adapter to "
                  "this destination.");
    case 10054:
        return tr("The remote host reset the connection. An earlier packet triggered an ICMP "
                  "port-unreachable reply, which means nothing is listening on the destination "
                  "port.");
    case 10055:
        return tr("No buffer space available. The send queue is full: the interface cannot drain "
                  "packets as fast as they are being produced, or the destination MAC has not "
                  "been resolved and datagrams are piling up waiting for ARP. Lowering the frame "
                  "rate or checking the link usually resolves it.");
    case 10064:
        return tr("The destination host is down.");
    case 10065:
        return tr("No route to host. ARP could not resolve the destination MAC address, so the "
                  "frame was never built. This is the usual cause when nothing appears on the "
                  "wire at all.");
    // Also reached by 10047 and 10060, which have a name but no explanation.
    default:
        return QString();
    }
}

QString reasonText(quint8 reason)
{
    switch (reason) {
    case ReasonOffline: return tr("device offline (no ArtPollReply within the liveness window)");
    case ReasonTransferClosed: return tr("output is closed (udpTransferOpen = false)");
    case ReasonTestMode: return tr("Device Manager test broadcast is active");
    case ReasonNoSocket: return tr("socket unavailable (adapter is being switched)");
    case ReasonInvalidTarget: return tr("target address could not be resolved");
    // Covers ReasonNone and values outside the enum, which a record read from a file can hold.
    default: return tr("unknown");
    }
}

QString infoText(const PacketRecord& r)
{
    const QString name = protocolName(r);
    QString base;
    if (r.opcode == OpArtDmx || r.opcode == OpKytDmx) {
        base = tr("%1  Universe %2  (%3 bytes)").arg(name, QString::number(r.universe), QString::number(r.length));
    } else if (r.opcode != 0) {
        base = tr("%1  (%2 bytes)").arg(name, QString::number(r.length));
    } else if (r.fromCapture == 1) {
        // Captured ARP, ICMP and other non-Art-Net frames return here without an outcome suffix.
        // Captured Art-Net frames took an earlier branch and still reach the outcome switch.
        if (r.protocol == ProtocolArp)
            return tr("ARP  -  address resolution (%1 bytes)").arg(r.length);
        if (r.protocol == ProtocolIcmp)
            return tr("ICMP  -  control message (%1 bytes)").arg(r.length);
        return tr("%1  (%2 bytes)").arg(name, QString::number(r.length));
    } else {
        base = tr("%1  (%2 bytes)").arg(name, QString::number(r.length));
    }

    // The suffix wraps the finished base, for example "ArtDmx  Universe 1  (530 bytes)  -  SEND
    // FAILED: WSAENOBUFS (10055)". OutcomeOk and unknown values leave the base unchanged.
    switch (r.outcome) {
    case OutcomeNotSent: return tr("%1  -  NOT SENT: %2").arg(base, reasonText(r.reason));
    case OutcomeFailed: return tr("%1  -  SEND FAILED: %2").arg(base, errorName(int(r.errorCode)));
    case OutcomePartial: return tr("%1  -  PARTIAL WRITE").arg(base);
    default: return base;
    }
}

} // namespace PacketLog
