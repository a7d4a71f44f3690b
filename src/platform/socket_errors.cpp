/*
 * Gives the caller one numbering for socket failures, whatever the system. On Windows the thread's
 * code is returned as it is; elsewhere errno is read and passed through a switch, which folds some
 * errno values into one code.
 */
#include "platform/socket_errors.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <cerrno>
#endif

namespace Platform {

int lastSocketError()
{
#ifdef Q_OS_WIN
    return WSAGetLastError();
#else
    const int code = errno; // first, before any other call can change it
    return wsaErrorFromErrno(code);
#endif
}

int wsaErrorFromErrno(int errnoValue)
{
#ifdef Q_OS_WIN
    return errnoValue;
#else
    switch (errnoValue) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    // Both permission failures share 10013, so the original errno cannot be recovered from the
    // result.
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
#if EAGAIN != EWOULDBLOCK
    // Where the two constants are equal, as on Linux, a second case label with the same value
    // would not compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    // A refused UDP send is the ICMP port-unreachable that Windows reports
    // as a reset connection.
    case ECONNREFUSED:
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // An unlisted value such as EPIPE, 32 on Linux, comes back as 32, well below the 10000 range.
    default: return errnoValue;
    }
#endif
}

} // namespace Platform
