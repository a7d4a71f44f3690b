#include "sources/artnet_node.h"

#include "netlog/packet_journal.h"
#include "platform/socket_errors.h"
#include "platform/udp_batch_receive.h"
#include "platform/udp_socket_tuning.h"
#include "sources/artnet_packets.h"

#include <QTimer>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <QVariant>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr qint64 kNsPerMs = 1000000;
constexpr qint64 kNsPerSecond = 1000000000;
// The largest UDP payload over IPv4 fits, so every datagram is read whole.
constexpr int kReadBufferSize = 65536;
// Senders whose poll budget is tracked at once; past that, polls from
// further senders go unanswered until the older windows have run out.
constexpr int kMaxTrackedSenders = 1024;
// Destinations whose failed sends are reported in the message log.
constexpr int kMaxWarnedDestinations = 64;

} // namespace

bool NodeIdentity::operator==(const NodeIdentity& o) const
{
    return shortName == o.shortName && longName == o.longName && estaMan == o.estaMan && oem == o.oem
        && net == o.net && subNet == o.subNet && std::memcmp(mac, o.mac, sizeof mac) == 0;
}

ArtNetNode::ArtNetNode(QObject* parent)
    : QObject(parent)
    , announceTimer(new QTimer(this))
    , readBuffer(kReadBufferSize, '\0')
{
    announceTimer->setInterval(AnnounceIntervalMs);
    announceTimer->setSingleShot(false);
    connect(announceTimer, &QTimer::timeout, this, &ArtNetNode::onAnnounceTimer);
}

ArtNetNode::~ArtNetNode()
{
    stop();
}

bool ArtNetNode::start(const QHostAddress& address, quint16 listenPort)
{
    stop();

    auto* s = new QUdpSocket(this);
    // Art-Net goes straight onto the network: no proxy applies to it, and
    // asking the system's proxy configuration at every bind can block or fail.
    s->setProxy(QNetworkProxy::NoProxy);
    if (!s->bind(address, listenPort, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        lastError = s->errorString();
        delete s;
        return false;
    }
    socket = s;
    // Qt hands socket options to the system only once a socket exists, so the
    // buffer is asked for right after the bind.
    applyReceiveBuffer();
    connect(s, &QUdpSocket::readyRead, this, &ArtNetNode::onReadyRead);
    disableUdpConnReset();

    bindAddress = address;
    // Port 0 asks the system for a free port; replies must name the real one.
    port = listenPort != 0 ? listenPort : s->localPort();
    lastError.clear();

    counters = NodeStats{};
    lastSequence.clear();
    seenPortAddresses.clear();
    lastKind = RecordKind::ArtDmx;
    sourceDeviceName.clear();
    packetsInWindow = 0;
    lastDmxNs = -1;
    lastPollNs = -1;
    pollBudgets.clear();
    warnedDestinations.clear();
    clock.start();
    windowStartNs = clock.nsecsElapsed();

    announceTimer->start();
    sendPollReplies(QHostAddress(QHostAddress::Broadcast), 0);
    Q_EMIT statusChanged();
    return true;
}

void ArtNetNode::stop()
{
    announceTimer->stop();
    if (socket == nullptr)
        return;
    QUdpSocket* s = socket;
    socket = nullptr;
    s->disconnect(this);
    s->close();
    // Deleting the socket inside its own readyRead emission would pull it
    // from under Qt's notification code.
    if (inReadLoop)
        s->deleteLater();
    else
        delete s;
    bindAddress = QHostAddress();
    Q_EMIT statusChanged();
}

void ArtNetNode::applyReceiveBuffer()
{
    const auto option = QAbstractSocket::ReceiveBufferSizeSocketOption;
    socket->setSocketOption(option, ReceiveBufferBytes);
    int granted = socket->socketOption(option).toInt();
    if (granted < ReceiveBufferBytes
        && Platform::forceReceiveBufferSize(socket->socketDescriptor(), ReceiveBufferBytes))
        granted = socket->socketOption(option).toInt();
    grantedReceiveBuffer = granted;

    static std::atomic<bool> reported{false};
    if (granted < ReceiveBufferBytes && !reported.exchange(true))
        qInfo("Art-Net node: asked for a %d-byte receive buffer, the system granted %d bytes",
              ReceiveBufferBytes, granted);
}

void ArtNetNode::disableUdpConnReset()
{
    if (socket == nullptr || socket->socketDescriptor() == -1)
        return;
    if (!Platform::disableUdpConnectionReset(socket->socketDescriptor()))
        qWarning("Art-Net node: could not keep the socket readable after port-unreachable answers");
}

void ArtNetNode::setIdentity(const NodeIdentity& identity)
{
    shortName = identity.shortName;
    longName = identity.longName;
    estaMan = identity.estaMan;
    oem = identity.oem;
    net = identity.net;
    subNet = identity.subNet;
    std::memcpy(mac, identity.mac, sizeof mac);
    if (socket != nullptr)
        sendPollReplies(QHostAddress(QHostAddress::Broadcast), 0);
}

NodeIdentity ArtNetNode::identity() const
{
    NodeIdentity id;
    id.shortName = shortName;
    id.longName = longName;
    id.estaMan = estaMan;
    id.oem = oem;
    id.net = net;
    id.subNet = subNet;
    std::memcpy(id.mac, mac, sizeof mac);
    return id;
}

void ArtNetNode::setUniverses(const QList<quint16>& portAddresses)
{
    universes = portAddresses;
    if (socket != nullptr)
        sendPollReplies(QHostAddress(QHostAddress::Broadcast), 0);
}

void ArtNetNode::announce()
{
    if (socket != nullptr)
        sendPollReplies(QHostAddress(QHostAddress::Broadcast), 0);
}

void ArtNetNode::onAnnounceTimer()
{
    announce();
}

NodeStats ArtNetNode::stats() const
{
    NodeStats s = counters;
    s.msSinceLastDmx = lastDmxNs >= 0 && clock.isValid() ? (clock.nsecsElapsed() - lastDmxNs) / kNsPerMs : -1;
    return s;
}

qint64 ArtNetNode::msSinceLastPoll() const
{
    return lastPollNs >= 0 && clock.isValid() ? (clock.nsecsElapsed() - lastPollNs) / kNsPerMs : -1;
}

void ArtNetNode::onReadyRead()
{
    QUdpSocket* const s = socket;
    if (s == nullptr)
        return;
    const bool outerLoop = inReadLoop;
    inReadLoop = true;
    uchar* const buffer = reinterpret_cast<uchar*>(readBuffer.data());
    // A handler of our signals may stop or restart the node; the loop ends
    // with the socket it started on.
    QHostAddress sender;
    quint16 senderPort = 0;
    bool batched = false;
    while (socket == s && s->hasPendingDatagrams()) {
        const qint64 size = s->readDatagram(readBuffer.data(), readBuffer.size(), &sender, &senderPort);
        if (size < 0)
            break;
        handleDatagram(buffer, size, sender, senderPort);
        // The first datagram goes through the socket, which re-arms its
        // notifier on every read; at a show's rate the rest are taken many
        // at a time, which saves two system calls per datagram. A nested
        // call (from a handler) stays on the plain road: the batch buffer
        // is the outer call's.
        if (!batched && !outerLoop && socket == s && bindAddress.protocol() == QAbstractSocket::IPv4Protocol) {
            batched = true;
            if (readBatch(s))
                break;
        }
    }
    inReadLoop = outerLoop;
    updateRateWindow();
}

bool ArtNetNode::readBatch(QUdpSocket* s)
{
    if (!batchBuffer)
        batchBuffer.reset(new char[size_t(kBatchSize) * kReadBufferSize]); // pages are touched only as used
    Platform::ReceivedIpv4Datagram taken[kBatchSize];
    QHostAddress sender;
    quint32 senderIp = 0;
    bool haveSender = false;
    while (socket == s) {
        const int n = Platform::receiveIpv4Datagrams(s->socketDescriptor(), batchBuffer.get(), kReadBufferSize,
                                                     kBatchSize, taken);
        if (n < 0)
            return false; // read one at a time, as the socket reports errors
        for (int i = 0; i < n && socket == s; ++i) {
            if (!haveSender || taken[i].address != senderIp) {
                senderIp = taken[i].address;
                sender.setAddress(senderIp);
                haveSender = true;
            }
            handleDatagram(reinterpret_cast<const uchar*>(batchBuffer.get()) + qsizetype(i) * kReadBufferSize,
                           taken[i].size, sender, taken[i].port);
        }
        if (n < kBatchSize)
            return true;
    }
    return true;
}

void ArtNetNode::handleDatagram(const uchar* data, qint64 size, const QHostAddress& sender, quint16 senderPort)
{
    if (journal != nullptr && journal->isRunning())
        journal->logReceived(sender, senderPort, reinterpret_cast<const char*>(data), int(size));

    const ArtNet::ReceivedPacket packet = ArtNet::recognize(data, size);
    switch (packet.type) {
    case ArtNet::PacketType::Ignored:
        ++counters.ignored;
        break;
    case ArtNet::PacketType::ArtPollReply:
        // Other nodes' replies and our own broadcasts coming back.
        break;
    case ArtNet::PacketType::ArtPoll: {
        const qint64 now = clock.nsecsElapsed();
        if (!takePollBudget(sender, now)) {
            ++counters.ignored;
            break;
        }
        lastPollNs = now;
        ++counters.pollsAnswered;
        sendPollReplies(sender, senderPort);
        Q_EMIT pollAnswered(sender);
        Q_EMIT statusChanged();
        break;
    }
    case ArtNet::PacketType::Dmx:
        handleDmx(data, size, sender, packet.sequence, packet.portAddress, packet.kind, packet.dataOffset,
                  packet.dataLength);
        break;
    }
}

void ArtNetNode::handleDmx(const uchar* data, qint64 size, const QHostAddress& sender, quint8 sequence,
                           quint16 portAddress, RecordKind kind, int dataOffset, int dataLength)
{
    if (sequence != 0) {
        const auto it = lastSequence.find(portAddress);
        if (it == lastSequence.end()) {
            lastSequence.insert(portAddress, sequence);
        } else {
            // Behind (or repeated) when q - 1 - last, as a signed byte, is negative.
            if (it.value() != 0 && qint8(quint8(sequence - 1 - it.value())) < 0)
                ++counters.sequenceErrors;
            it.value() = sequence;
        }
    }

    const auto pos = std::lower_bound(seenPortAddresses.begin(), seenPortAddresses.end(), portAddress);
    if (pos == seenPortAddresses.end() || *pos != portAddress) {
        seenPortAddresses.insert(pos, portAddress);
        QUdpSocket* const s = socket;
        Q_EMIT universesChanged();
        if (socket != s)
            return; // stopped or restarted from the handler: this packet belongs to no run
    }

    if (kind != lastKind || sourceDeviceName.isEmpty()) {
        lastKind = kind;
        sourceDeviceName = kind == RecordKind::Kyt ? ArtNet::kytDeviceName(data, size) : QString();
    }

    ++counters.dmxPackets;
    ++packetsInWindow;
    lastDmxNs = clock.nsecsElapsed();
    Q_EMIT dmxReceived(portAddress, QByteArray(reinterpret_cast<const char*>(data + dataOffset), dataLength),
                       sender);
}

bool ArtNetNode::takePollBudget(const QHostAddress& sender, qint64 nowNs)
{
    auto it = pollBudgets.find(sender);
    if (it == pollBudgets.end()) {
        if (pollBudgets.size() >= kMaxTrackedSenders) {
            pollBudgets.removeIf([nowNs](const QHash<QHostAddress, PollBudget>::iterator& e) {
                return nowNs - e.value().windowStartNs >= kNsPerSecond;
            });
            if (pollBudgets.size() >= kMaxTrackedSenders)
                return false;
        }
        it = pollBudgets.insert(sender, PollBudget{nowNs, 0});
    }
    PollBudget& budget = it.value();
    if (nowNs - budget.windowStartNs >= kNsPerSecond) {
        budget.windowStartNs = nowNs;
        budget.polls = 0;
    }
    if (budget.polls >= MaxPollsPerSenderPerSecond)
        return false;
    ++budget.polls;
    return true;
}

void ArtNetNode::updateRateWindow()
{
    if (!clock.isValid())
        return;
    const qint64 now = clock.nsecsElapsed();
    const qint64 elapsed = now - windowStartNs;
    if (elapsed < kNsPerSecond)
        return;
    counters.packetsPerSecond = double(packetsInWindow) / (double(elapsed) / double(kNsPerSecond));
    packetsInWindow = 0;
    windowStartNs = now;
    Q_EMIT statusChanged();
}

void ArtNetNode::sendDatagram(const char* data, int size, const QHostAddress& to, quint16 toPort)
{
    if (socket == nullptr)
        return;
    const qint64 written = socket->writeDatagram(data, size, to, toPort);
    // Read before the journal or the log can overwrite the thread's error.
    const int sendError = written < 0 ? Platform::lastSocketError() : 0;
    if (journal != nullptr && journal->isRunning())
        journal->logSent(to, toPort, data, size, written);
    // A refused send (a broadcast without a route, say) is not fatal: the
    // node keeps running and says so once per destination.
    if (written < 0 && warnedDestinations.size() < kMaxWarnedDestinations && !warnedDestinations.contains(to)) {
        warnedDestinations.insert(to);
        qWarning("Art-Net node: could not send to %s:%u: %s (socket error %d)", qPrintable(to.toString()),
                 unsigned(toPort), qPrintable(socket->errorString()), sendError);
    }
}

void ArtNetNode::sendPollReplies(const QHostAddress& to, quint16 toPort)
{
    if (socket == nullptr)
        return;
    const QHostAddress broadcast(QHostAddress::Broadcast);
    const bool toBroadcast = to == broadcast;
    const int count = std::max<qsizetype>(universes.size(), 1);
    for (int i = 0; i < count; ++i) {
        const QByteArray reply = buildPollReply(i);
        sendDatagram(reply.constData(), ArtNet::kPollReplySize, to, port);
        if (toPort != 0 && toPort != port)
            sendDatagram(reply.constData(), ArtNet::kPollReplySize, to, toPort);
        if (!toBroadcast)
            sendDatagram(reply.constData(), ArtNet::kPollReplySize, broadcast, port);
    }
}

QByteArray ArtNetNode::buildPollReply(int index) const
{
    bool isIpv4 = false;
    quint32 ipv4 = bindAddress.toIPv4Address(&isIpv4);
    if (!isIpv4)
        ipv4 = 0;
    return ArtNet::buildPollReply(identity(), ipv4, port, counters.dmxPackets, universes, index);
}

int ArtNetNode::bindIndexFor(int index) const
{
    return ArtNet::bindIndexFor(universes, index);
}
