/*
 * Drains a socket's queue with one recvmmsg call on Linux and returns -1 elsewhere. Each slot of
 * the caller's buffer gets its own message header, iovec and sender address on the stack, and
 * afterwards the results are copied so that out[i] describes slot i.
 */
#include "platform/udp_batch_receive.h"

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#endif

namespace Platform {

int receiveIpv4Datagrams(qintptr descriptor, char* buffer, int slotSize, int count, ReceivedIpv4Datagram* out)
{
    if (descriptor < 0 || buffer == nullptr || out == nullptr || slotSize < 1 || count < 1)
        return -1;
#ifdef Q_OS_LINUX
    constexpr int kMaxBatch = 64;
    // A count of 100 takes at most 64, so a short result does not prove the queue empty.
    count = count > kMaxBatch ? kMaxBatch : count;
    mmsghdr messages[kMaxBatch];
    iovec vectors[kMaxBatch];
    sockaddr_in senders[kMaxBatch];
    std::memset(messages, 0, sizeof(mmsghdr) * size_t(count));
    for (int i = 0; i < count; ++i) {
        vectors[i].iov_base = buffer + qsizetype(i) * slotSize;
        vectors[i].iov_len = size_t(slotSize);
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
        // The kernel overwrites this length with the one it filled in, which the sender check
        // below relies on.
        messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    }
    int taken;
    // A signal can interrupt the call before anything is read, so it is simply repeated.
    do {
        taken = ::recvmmsg(int(descriptor), messages, unsigned(count), MSG_DONTWAIT, nullptr);
    } while (taken < 0 && errno == EINTR);
    if (taken < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    for (int i = 0; i < taken; ++i) {
        const msghdr& header = messages[i].msg_hdr;
        ReceivedIpv4Datagram& d = out[i];
        d.truncated = (header.msg_flags & MSG_TRUNC) != 0;
        // A 1500-byte datagram in a 1000-byte slot yields size 1000.
        d.size = d.truncated ? slotSize : int(messages[i].msg_len);
        if (header.msg_namelen >= sizeof(sockaddr_in) && senders[i].sin_family == AF_INET) {
            d.address = ntohl(senders[i].sin_addr.s_addr);
            d.port = ntohs(senders[i].sin_port);
        } else {
            d.address = 0;
            d.port = 0;
        }
    }
    return taken;
#else
    Q_UNUSED(slotSize);
    Q_UNUSED(count);
    return -1;
#endif
}

} // namespace Platform
