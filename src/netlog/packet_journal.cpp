#include "netlog/packet_journal.h"

#include "netlog/packet_texts.h"
#include "platform/socket_errors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <new>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace PacketLog {

namespace {

constexpr quint64 RingMask = PacketJournal::RingSize - 1;
static_assert((PacketJournal::RingSize & RingMask) == 0, "ring size must be a power of two");
// Slot sequences are positions truncated to 32 bits; the truncation must map
// every lap onto the same slots.
static_assert((quint64(1) << 32) % PacketJournal::RingSize == 0, "ring size must divide 2^32");

quint32 ipv4Of(const QHostAddress& address)
{
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    return ok ? ip : 0;
}

void fillPayload(PacketRecord& r, const char* data, int size)
{
    r.length = quint16(std::clamp(size, 0, 65535));
    classifyArtNet(reinterpret_cast<const uchar*>(data), size, &r.opcode, &r.universe);
    const int kept = data == nullptr ? 0 : std::clamp(size, 0, PacketDataSize);
    r.capturedLength = quint16(kept);
    if (kept > 0)
        std::memcpy(r.data, data, size_t(kept));
}

} // namespace

// ---------------------------------------------------------------- journal

PacketJournal::PacketJournal(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<PacketLog::PacketRecord>("PacketLog::PacketRecord");
    qRegisterMetaType<QList<PacketLog::PacketRecord>>("QList<PacketLog::PacketRecord>");
    qRegisterMetaType<QList<PacketLog::PacketRecord>>("QVector<PacketLog::PacketRecord>");
}

PacketJournal::~PacketJournal()
{
    stop();
    if (!spool.isEmpty())
        QFile::remove(spool);
}

bool PacketJournal::start(QString* error)
{
    if (running.load(std::memory_order_acquire))
        return true;

    JournalSlot* slots = new (std::nothrow) JournalSlot[RingSize];
    if (slots == nullptr) {
        if (error != nullptr)
            *error = QCoreApplication::translate("PacketLog", "Packet journal buffer could not be allocated.");
        return false;
    }
    for (quint32 i = 0; i < RingSize; ++i)
        slots[i].sequence.store(i, std::memory_order_relaxed);
    ring = slots;

    writeIndex.store(0, std::memory_order_relaxed);
    readIndex = 0;
    droppedCount.store(0, std::memory_order_relaxed);

    if (spool.isEmpty()) {
        // A fresh name that nothing in the shared temporary folder holds yet;
        // the drain creates the file exclusively under it.
        do {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
            spool = QDir(QDir::tempPath()).filePath(QStringLiteral("holvane_netlog_%1.hlog").arg(id));
        } while (QFileInfo(spool).exists() || QFileInfo(spool).isSymLink());
    }

    drain = new JournalDrainThread(this, spool);
    // The ring's contents must be visible to producers that see `running`.
    running.store(true, std::memory_order_release);
    drain->start(QThread::InheritPriority);
    return true;
}

void PacketJournal::stop()
{
    if (!running.exchange(false, std::memory_order_acq_rel))
        return;
    if (drain != nullptr) {
        drain->requestStop();
        drain->wait();
        delete drain;
        drain = nullptr;
    }
    delete[] ring;
    ring = nullptr;
}

void PacketJournal::logSent(const QHostAddress& destination, quint16 port, const char* data, int size,
                            qint64 written)
{
    if (!running.load(std::memory_order_acquire))
        return;
    // Read before anything else can overwrite the thread's last error.
    const int sendError = written < 0 ? Platform::lastSocketError() : 0;

    PacketRecord r;
    r.timeMs = QDateTime::currentMSecsSinceEpoch();
    r.dstIp = ipv4Of(destination);
    r.dstPort = port;
    r.direction = DirectionOut;
    if (written < 0) {
        r.outcome = OutcomeFailed;
        r.errorCode = quint32(sendError);
    } else if (qint64(size) > written) {
        r.outcome = OutcomePartial;
    } else {
        r.outcome = OutcomeOk;
    }
    fillPayload(r, data, size);

    if (running.load(std::memory_order_acquire))
        push(r);
}

void PacketJournal::logReceived(const QHostAddress& sender, quint16 port, const char* data, int size)
{
    if (!running.load(std::memory_order_acquire))
        return;

    PacketRecord r;
    r.timeMs = QDateTime::currentMSecsSinceEpoch();
    r.srcIp = ipv4Of(sender);
    r.srcPort = port;
    r.direction = DirectionIn;
    r.outcome = OutcomeOk;
    fillPayload(r, data, size);

    if (running.load(std::memory_order_acquire))
        push(r);
}

void PacketJournal::pushCaptured(const PacketRecord& record)
{
    if (running.load(std::memory_order_acquire))
        push(record);
}

void PacketJournal::push(const PacketRecord& record)
{
    JournalSlot* const slots = ring;
    if (slots == nullptr)
        return;

    // Take a position only when its slot is free for it, so that a dropped
    // record leaves no gap that the reader would wait on.
    quint64 pos = writeIndex.load(std::memory_order_relaxed);
    JournalSlot* slot = nullptr;
    for (;;) {
        slot = &slots[pos & RingMask];
        const quint32 seq = slot->sequence.load(std::memory_order_acquire);
        const qint32 diff = qint32(seq - quint32(pos));
        if (diff == 0) {
            if (writeIndex.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        } else if (diff < 0) {
            // Still holds the unread record of the previous lap: the ring is full.
            droppedCount.fetch_add(1, std::memory_order_relaxed);
            return;
        } else {
            pos = writeIndex.load(std::memory_order_relaxed);
        }
    }

    slot->record = record;
    slot->sequence.store(quint32(pos + 1), std::memory_order_release);

    // Written only on a change, so that steady pushing keeps the line shared.
    if (!anyRecords.load(std::memory_order_relaxed))
        anyRecords.store(true, std::memory_order_relaxed);
    if (savedFlag.load(std::memory_order_relaxed))
        savedFlag.store(false, std::memory_order_relaxed);
}

int PacketJournal::takeRecords(QList<PacketRecord>* out, int max)
{
    JournalSlot* const slots = ring;
    if (slots == nullptr || out == nullptr || max < 1)
        return 0;
    int taken = 0;
    while (taken < max) {
        JournalSlot& slot = slots[readIndex & RingMask];
        if (slot.sequence.load(std::memory_order_acquire) != quint32(readIndex + 1))
            break; // empty, or its producer is still copying
        out->append(slot.record);
        slot.sequence.store(quint32(readIndex + RingSize), std::memory_order_release);
        ++readIndex;
        ++taken;
    }
    return taken;
}

// ----------------------------------------------------------- drain thread

JournalDrainThread::JournalDrainThread(PacketJournal* owner, const QString& spoolPath)
    : QThread(owner)
    , journal(owner)
    , path(spoolPath)
{
}

quint64 JournalDrainThread::streamKey(const PacketRecord& r)
{
    const quint64 peer = r.direction == DirectionIn ? r.srcIp : r.dstIp;
    return quint64(r.universe) | (quint64(r.direction) << 16) | (peer << 17);
}

quint32 JournalDrainThread::signature(const PacketRecord& r)
{
    return (quint32(r.outcome) << 24) ^ (quint32(r.reason) << 16) ^ (r.errorCode & 0xFFFFu);
}

bool JournalDrainThread::keepDmx(const PacketRecord& r)
{
    StreamState& state = streams[streamKey(r)];
    const quint32 sig = signature(r);
    if (sig != state.signature) {
        state.seen = true;
        state.signature = sig;
        state.lastKeptMs = r.timeMs;
        return true;
    }
    const bool wasSeen = state.seen;
    state.seen = true;
    // Wrapping difference: times from files or clocks can be anything.
    const qint64 elapsed = qint64(quint64(r.timeMs) - quint64(state.lastKeptMs));
    if (!wasSeen || elapsed > PacketJournal::DmxKeepIntervalMs - 1) {
        state.lastKeptMs = r.timeMs;
        return true;
    }
    return false;
}

void JournalDrainThread::filterBatch(const QList<PacketRecord>& batch, bool logEveryPacket,
                                     QList<PacketRecord>* kept)
{
    kept->clear();
    for (const PacketRecord& r : batch) {
        if (logEveryPacket || (r.opcode != OpArtDmx && r.opcode != OpKytDmx) || keepDmx(r))
            kept->append(r);
    }
}

namespace {

bool isOwnPlainFile(const QFileInfo& info)
{
    if (info.isSymLink() || !info.isFile())
        return false;
#ifdef Q_OS_UNIX
    return info.ownerId() == uint(::geteuid());
#else
    return true;
#endif
}

} // namespace

void JournalDrainThread::run()
{
    QFile file(path);
    // The spool may hold other hosts' traffic: readable by its owner only,
    // created exclusively the first time, and on later starts emptied only
    // while it is still the plain file of ours that the last run left.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileInfo info(path);
    bool open = false;
    if (!info.exists() && !info.isSymLink())
        open = file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly);
    else if (isOwnPlainFile(info))
        open = file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly);
    if (open && !file.setPermissions(ownerOnly)) {
        // A file someone else made at our path that we cannot restrict is not ours to fill.
        file.close();
        open = false;
    }

    QList<PacketRecord> batch;
    batch.reserve(PacketJournal::BatchSize);
    QList<PacketRecord> kept;
    kept.reserve(PacketJournal::BatchSize);

    while (!stopRequested.load(std::memory_order_relaxed)) {
        batch.clear();
        const int taken = journal->takeRecords(&batch, PacketJournal::BatchSize);
        if (taken == 0) {
            QThread::msleep(PacketJournal::IdleSleepMs);
            continue;
        }
        filterBatch(batch, journal->logEveryPacket(), &kept);
        if (!kept.isEmpty()) {
            if (open) {
                const qint64 bytes = qint64(kept.size()) * PacketRecordSize;
                if (file.write(reinterpret_cast<const char*>(kept.constData()), bytes) != bytes) {
                    // A full disk must not stop the live view: go on without the file.
                    file.close();
                    open = false;
                } else {
                    // A save while logging runs reads the spool as far as it has reached the disk.
                    file.flush();
                }
            }
            Q_EMIT journal->recordsReady(kept);
        }
        if (taken < PacketJournal::BatchSize)
            QThread::msleep(PacketJournal::IdleSleepMs);
    }

    if (open) {
        file.flush();
        file.close();
    }
}

} // namespace PacketLog
