#pragma once

#include "sources/hvx_format.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QTimer;
class QUdpSocket;

namespace PacketLog {
class PacketJournal;
}

// What the node announces in its ArtPollReply. The broadcast panel fills the
// names, Net and Sub-Net; the codes and the MAC keep these defaults.
struct NodeIdentity
{
    QString shortName = QStringLiteral("HolvaneTester");
    QString longName = QStringLiteral("Holvane Zoz-Ozi Divodu");
    quint16 estaMan = 0x6876; // "hv", high byte first
    quint16 oem = 0;
    quint8 net = 0;
    quint8 subNet = 0;
    quint8 mac[6] = {0x02, 0x48, 0x56, 0x00, 0x00, 0x01};

    bool operator==(const NodeIdentity& o) const;
    bool operator!=(const NodeIdentity& o) const { return !(*this == o); }
};

// What the node has counted since its last start.
struct NodeStats
{
    qint64 dmxPackets = 0;
    qint64 pollsAnswered = 0;
    qint64 ignored = 0;
    qint64 sequenceErrors = 0;
    double packetsPerSecond = 0.0; // of the last completed one-second window
    qint64 msSinceLastDmx = -1;    // -1: no DMX packet since start
};

// The live Art-Net node: one UDP socket that announces itself, answers
// ArtPoll, and passes on the DMX bytes of every ArtDmx and KYT DMX packet.
// GUI thread only.
class ArtNetNode : public QObject
{
    Q_OBJECT
public:
    // Polls answered per sender address and second; the rest are counted as
    // ignored, so that a forged sender cannot turn the node into a reflector.
    static constexpr int MaxPollsPerSenderPerSecond = 10;
    static constexpr int ReceiveBufferBytes = 1 << 20;
    static constexpr int AnnounceIntervalMs = 2000;

    explicit ArtNetNode(QObject* parent = nullptr);
    ~ArtNetNode() override;

    // Binds a new socket (shared address, reuse hint) and starts announcing.
    // False with the socket's error text in `lastError` when the bind fails.
    bool start(const QHostAddress& address, quint16 port);
    void stop();

    void setIdentity(const NodeIdentity& identity);
    NodeIdentity identity() const;
    void setUniverses(const QList<quint16>& portAddresses);
    QList<quint16> advertisedUniverses() const { return universes; }
    void announce();

    NodeStats stats() const;
    qint64 msSinceLastPoll() const;
    QList<quint16> seenUniverses() const { return seenPortAddresses; }

    bool isRunning() const { return socket != nullptr; }
    QHostAddress boundAddress() const { return bindAddress; }
    quint16 boundPort() const { return port; }
    // Receive buffer the system granted at the last start, as it reports it
    // (Linux reports twice the payload it reserves); 0 while never started.
    int receiveBufferSize() const { return grantedReceiveBuffer; }

    // Read (and `journal` written) by the main window directly.
    QUdpSocket* socket = nullptr;
    PacketLog::PacketJournal* journal = nullptr;
    QString lastError;
    RecordKind lastKind = RecordKind::ArtDmx;
    QString sourceDeviceName;

Q_SIGNALS:
    // `data` holds exactly the bytes that arrived, up to the packet's Length
    // (up to 65,535 bytes, not a fixed 512).
    void dmxReceived(ushort portAddress, QByteArray data, QHostAddress sender);
    void pollAnswered(QHostAddress asker);
    void statusChanged();
    void universesChanged();

public Q_SLOTS:
    void onReadyRead();
    void onAnnounceTimer();

private:
    struct PollBudget
    {
        qint64 windowStartNs = 0;
        int polls = 0;
    };

    void handleDatagram(const uchar* data, qint64 size, const QHostAddress& sender, quint16 senderPort);
    void handleDmx(const uchar* data, qint64 size, const QHostAddress& sender, quint8 sequence,
                   quint16 portAddress, RecordKind kind, int dataOffset, int dataLength);
    bool takePollBudget(const QHostAddress& sender, qint64 nowNs);
    void updateRateWindow();
    // Reads what is pending in batches; false when the system cannot, and
    // the caller goes on one datagram at a time.
    bool readBatch(QUdpSocket* s);
    void applyReceiveBuffer();
    void sendDatagram(const char* data, int size, const QHostAddress& to, quint16 toPort);
    void sendPollReplies(const QHostAddress& to, quint16 toPort);
    QByteArray buildPollReply(int index) const;
    int bindIndexFor(int index) const;
    void disableUdpConnReset();

    QTimer* announceTimer = nullptr;
    QHostAddress bindAddress;
    quint16 port = 6454;
    QString shortName = QStringLiteral("HolvaneTester");
    QString longName = QStringLiteral("Holvane Zoz-Ozi Divodu");
    quint16 estaMan = 0x6876;
    quint16 oem = 0;
    quint8 net = 0;
    quint8 subNet = 0;
    quint8 mac[6] = {0x02, 0x48, 0x56, 0x00, 0x00, 0x01};
    QList<quint16> universes;
    NodeStats counters;
    QElapsedTimer clock;
    qint64 lastDmxNs = -1;
    qint64 lastPollNs = -1;
    qint64 windowStartNs = 0;
    qint64 packetsInWindow = 0;
    QHash<quint16, quint8> lastSequence;
    QList<quint16> seenPortAddresses;

    QHash<QHostAddress, PollBudget> pollBudgets;
    QSet<QHostAddress> warnedDestinations; // failed sends already in the message log
    QByteArray readBuffer;
    static constexpr int kBatchSize = 32;
    std::unique_ptr<char[]> batchBuffer; // kBatchSize datagrams of the read buffer's size
    int grantedReceiveBuffer = 0;
    bool inReadLoop = false;
};
