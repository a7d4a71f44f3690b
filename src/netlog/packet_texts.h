#pragma once

#include "netlog/packet_record.h"

#include <QString>
#include <QtGlobal>

// Texts of the network log shared by the table, the detail tree, the status
// line and the exports. Translated texts use the context "PacketLog" and are
// looked up on every call; protocol, OpCode and socket error names are not
// translated. Every function is pure and may run on any thread.
namespace PacketLog {

// OpCode and Port-Address of a datagram (0 and 0 when it is not Art-Net).
// Recognises an Art-Net header at byte 0 and the KYT form whose header starts
// 12 bytes in. Either out-pointer may be null.
void classifyArtNet(const uchar* data, int size, quint16* opcode, quint16* universe);

// "ORBA": the program's own end of a packet.
QString ownEndpointName();
// "-" for 0, else the dotted quad of a host-order address.
QString ipv4Text(quint32 hostOrderIp);
QString opcodeName(quint16 opcode);
QString protocolName(const PacketRecord& record);
QString errorName(int wsaError);
// Long explanation of a Windows Sockets error; empty when there is none.
QString errorExplanation(int wsaError);
QString reasonText(quint8 reason);
// The one-line summary of the Info column.
QString infoText(const PacketRecord& record);

} // namespace PacketLog
