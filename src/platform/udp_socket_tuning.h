#pragma once

#include <QtGlobal>

// Socket settings of the Art-Net node that Qt does not offer on every system.
namespace Platform {

// Keeps a UDP socket readable after an earlier send was answered with ICMP
// port-unreachable. Windows would otherwise fail the next read with
// WSAECONNRESET; on Linux an unconnected UDP socket never reports such errors,
// so there is nothing to switch off. True when the socket is in that state.
bool disableUdpConnectionReset(qintptr descriptor);

// Asks for a receive buffer of `bytes` beyond the system's ordinary cap where
// the process may (Linux: SO_RCVBUFFORCE, which needs CAP_NET_ADMIN). False
// when the system has no such request or refused it; the caller reads back
// what it got either way.
bool forceReceiveBufferSize(qintptr descriptor, int bytes);

} // namespace Platform
