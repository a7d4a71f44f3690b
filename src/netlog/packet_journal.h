#pragma once

#include "netlog/packet_record.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>

class QHostAddress;

namespace PacketLog {

// One ring slot. `sequence` tells the slot's state for the position that maps
// onto it: equal to the position when the slot is free for it, position + 1
// once the record of that position is complete. A producer whose slot still
// holds the unread record of an earlier lap drops its own record without
// taking the position, so the reader never waits for a position nobody fills.
struct JournalSlot
{
    std::atomic<quint32> sequence{0};
    PacketRecord record;
};

struct StreamState
{
    bool seen = false;
    quint32 signature = 0;
    qint64 lastKeptMs = 0;
};

class PacketJournal;

// Empties the ring, thins repeated DMX records of one stream, appends the kept
// records to the spool file and hands them to the GUI thread in batches.
class JournalDrainThread : public QThread
{
    Q_OBJECT
public:
    JournalDrainThread(PacketJournal* journal, const QString& path);

    void requestStop() { stopRequested.store(true, std::memory_order_relaxed); }

    // The stream test of one batch, in order; `kept` is emptied first.
    // Leaves the stream table untouched when every packet is to be kept.
    void filterBatch(const QList<PacketRecord>& batch, bool logEveryPacket, QList<PacketRecord>* kept);

    static quint64 streamKey(const PacketRecord& record);
    static quint32 signature(const PacketRecord& record);

protected:
    void run() override;

private:
    bool keepDmx(const PacketRecord& record);

    PacketJournal* journal;
    QString path;
    std::atomic<bool> stopRequested{false};
    QHash<quint64, StreamState> streams;
};

// The collecting end of the network log: producers on any thread push one
// packet at a time without blocking; a drain thread of its own takes them.
class PacketJournal : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 RingSize = 32768;
    static constexpr int BatchSize = 2048;
    static constexpr int IdleSleepMs = 15;
    static constexpr qint64 DmxKeepIntervalMs = 250;

    explicit PacketJournal(QObject* parent = nullptr);
    ~PacketJournal() override;

    // Starts logging; false with "Packet journal buffer could not be
    // allocated." when the ring cannot be had. True at once when running.
    bool start(QString* error = nullptr);
    // Ends logging, waits for the drain thread and frees the ring.
    void stop();

    bool isRunning() const { return running.load(std::memory_order_acquire); }

    // Own-socket producers (the Art-Net node, on the GUI thread).
    void logSent(const QHostAddress& destination, quint16 port, const char* data, int size, qint64 written);
    void logReceived(const QHostAddress& sender, quint16 port, const char* data, int size);
    // Adapter capture producer: pushes the finished record unchanged.
    void pushCaptured(const PacketRecord& record);

    // Drain side only: appends up to `max` records in position order.
    int takeRecords(QList<PacketRecord>* out, int max);

    bool logEveryPacket() const { return everyPacket.load(std::memory_order_relaxed); }
    void setLogEveryPacket(bool on) { everyPacket.store(on, std::memory_order_relaxed); }

    quint64 dropped() const { return droppedCount.load(std::memory_order_relaxed); }

    // Empty until the first start, then the same for the journal's life.
    QString spoolPath() const { return spool; }

    // Unsaved-log state: any accepted record sets hasRecords and clears saved;
    // a save or a discard sets saved again.
    bool hasRecords() const { return anyRecords.load(std::memory_order_relaxed); }
    bool isSaved() const { return savedFlag.load(std::memory_order_relaxed); }
    void setSaved(bool value) { savedFlag.store(value, std::memory_order_relaxed); }

Q_SIGNALS:
    // Emitted on the drain thread with every non-empty batch of kept records.
    void recordsReady(QList<PacketLog::PacketRecord> batch);

private:
    friend class JournalDrainThread;

    // The one writing path into the ring; any number of producer threads.
    void push(const PacketRecord& record);

    // Producers read this line on every push; nothing the drain writes per
    // record may share it.
    alignas(64) JournalSlot* ring = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> everyPacket{false};
    std::atomic<bool> anyRecords{false};
    std::atomic<bool> savedFlag{true};
    JournalDrainThread* drain = nullptr;
    QString spool;
    alignas(64) std::atomic<quint64> writeIndex{0};
    std::atomic<quint64> droppedCount{0};
    alignas(64) quint64 readIndex = 0; // drain thread only
};

} // namespace PacketLog
