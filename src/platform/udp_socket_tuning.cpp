/*
 * Applies two settings to a raw socket descriptor through system-specific calls, returning false
 * at once for a negative descriptor.
 */
#include "platform/udp_socket_tuning.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <mswsock.h>
#ifdef _MSC_VER
#pragma comment(lib, "ws2_32.lib")
#endif
#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif
#else
#include <sys/socket.h>
#endif

namespace Platform {

bool disableUdpConnectionReset(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
#ifdef Q_OS_WIN
    // FALSE switches the reset reports off; the call takes the flag by address.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    return WSAIoctl(SOCKET(descriptor), SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0,
                    &returned, nullptr, nullptr)
        == 0;
#else
    return true;
#endif
}

bool forceReceiveBufferSize(qintptr descriptor, int bytes)
{
    if (descriptor < 0 || bytes <= 0)
        return false;
#if defined(Q_OS_LINUX) && defined(SO_RCVBUFFORCE)
    // A refusal leaves the buffer at its earlier size, so false costs the caller nothing already
    // granted.
    return ::setsockopt(int(descriptor), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0;
#else
    return false;
#endif
}

} // namespace Platform
