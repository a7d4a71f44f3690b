#pragma once

#include <QtGlobal>

// Reading many UDP datagrams with one system call, where the system has one.
namespace Platform {

struct ReceivedIpv4Datagram
{
    int size = 0;          // bytes of the datagram (its slot holds them all up to the slot size)
    quint32 address = 0;   // sender, host byte order
    quint16 port = 0;      // sender
    bool truncated = false; // longer than its slot: only the slot's bytes were kept
};

// Takes up to `count` datagrams that are already pending on a non-blocking
// IPv4 UDP socket, without waiting: datagram i lands in buffer + i * slotSize.
// Returns how many were taken (0 when none was pending), or -1 when the
// system has no such call or the call failed; the caller then reads one
// datagram at a time as before.
int receiveIpv4Datagrams(qintptr descriptor, char* buffer, int slotSize, int count, ReceivedIpv4Datagram* out);

} // namespace Platform
