/*
 * Builds a record of header, DMX bytes and trailer in a stack buffer and appends it to a file,
 * grouping the records into frames. open() resets the counters and looks up the kind already in
 * the file, setFormat() chooses the kind of the records to come, and writeRecord() ends the
 * running frame when a packet belongs to the next one. The trailer derives from `clock`, which
 * moves on in endFrame(), so the records of one frame share a value. After a write error the
 * writer stays closed until the next open().
 */
#include "sources/recording_writer.h"

#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int kMinFps = 1;
constexpr int kMaxFps = 240;
// Two packets further apart than this belong to different frames when no
// fixed records-per-frame figure is known.
constexpr qint64 kFrameGapNs = 7000000;

const char* kindName(RecordKind kind)
{
    return kind == RecordKind::Kyt ? "KYT" : "ArtDmx";
}

} // namespace

RecordingWriter::~RecordingWriter()
{
    close();
}

bool RecordingWriter::detectFileKind(const QString& filePath, RecordKind* out)
{
    QFile in(filePath);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = in.read(Hvx::kGpsBlockSize + Hvx::kKytHeaderSize + Hvx::kTrailerSize);
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    const qint64 size = in.size();
    for (const qint64 offset : {qint64(0), qint64(Hvx::kGpsBlockSize)}) {
        // Passes over an offset that leaves no room for the smallest record or lies beyond the
        // bytes read, so an empty file ends in false.
        if (offset + Hvx::kMinRecordSize > size || offset >= head.size())
            continue;
        const qint64 avail = std::min<qint64>(head.size(), size) - offset;
        const Hvx::HeaderInfo h = Hvx::parseHeader(bytes + offset, avail);
        if (h.headerSize > 0) {
            *out = h.kind;
            return true;
        }
    }
    return false;
}

bool RecordingWriter::open(const QString& filePath, int rate, int perFrame)
{
    close();
    path = filePath;
    file.setFileName(filePath);
    const QFileInfo info(filePath);
    // Size and kind are taken before the file is opened for appending, which would create a
    // missing one. If no record is recognised, the kind stays open until the first record is
    // written.
    const qint64 noted = info.exists() ? info.size() : 0;
    RecordKind existing = RecordKind::ArtDmx;
    const bool existingKnown = noted > 0 && detectFileKind(filePath, &existing);

    // Unbuffered, so that each record reaches the file system in one write
    // whose result is checked, and no failure hides in a buffer until close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        lastError = file.errorString();
        return false;
    }
    lastError.clear();
    records = 0;
    frames = 0;
    bytesWritten = 0;
    fileSize = noted;
    sizeAtOpen = noted;
    requestedUniversesPerFrame = std::max(perFrame, 0);
    universesPerFrame = requestedUniversesPerFrame;
    fps = std::clamp(rate, kMinFps, kMaxFps);
    recordsInFrame = 0;
    frameUniverses.clear();
    clock = 0;
    sinceLastRecord.invalidate();
    fileKindFixed = existingKnown;
    fileKind = existing;
    skippedRecords = 0;
    return true;
}

void RecordingWriter::setFormat(RecordKind recordKind, const QString& name)
{
    kind = recordKind;
    deviceName = name;
}

bool RecordingWriter::writeRecord(quint16 portAddress, const QByteArray& data)
{
    if (!file.isOpen() || data.isEmpty())
        return false;

    // Checked before the frame logic, so a skipped packet neither ends a frame nor restarts the
    // gap timer.
    if (fileKindFixed && kind != fileKind) {
        ++skippedRecords;
        lastError = QStringLiteral("A %1 record was not written: this file holds %2 records only.")
                        .arg(QLatin1String(kindName(kind)), QLatin1String(kindName(fileKind)));
        return false;
    }

    // Longer data is cut to the maximum, which is also what the buffer below has room for.
    const int n = int(std::min<qsizetype>(data.size(), Hvx::kMaxRecordData));

    // Must run before the trailer is built, because endFrame() changes `clock`. With two records
    // per frame, the third packet finds 2 and ends the frame; without a fixed number,
    // Port-Addresses 0, 1, 0 end it at the second 0.
    if (recordsInFrame > 0) {
        bool complete;
        if (universesPerFrame >= 1)
            complete = recordsInFrame >= universesPerFrame;
        else
            complete = frameUniverses.contains(portAddress)
                || (sinceLastRecord.isValid() && sinceLastRecord.nsecsElapsed() > kFrameGapNs);
        if (complete)
            endFrame();
    }

    uchar buffer[Hvx::kKytHeaderSize + Hvx::kMaxRecordData + Hvx::kTrailerSize];
    const int header = Hvx::headerSize(kind);
    if (kind == RecordKind::Kyt) {
        const QByteArray name = deviceName.toLatin1();
        Hvx::writeKytHeader(buffer, name.constData(), int(std::min<qsizetype>(name.size(), Hvx::kKytNameSize)),
                            portAddress, quint16(n));
    } else {
        Hvx::writeArtDmxHeader(buffer, portAddress, quint16(n));
    }
    std::memcpy(buffer + header, data.constData(), size_t(n));
    Hvx::writeLe16(buffer + header + n, Hvx::trailerForClock(clock));
    const qint64 total = header + n + Hvx::kTrailerSize;

    const qint64 accepted = file.write(reinterpret_cast<const char*>(buffer), total);
    // The bytes of a short write count towards the file size, although the record itself is not
    // counted.
    if (accepted > 0)
        bytesWritten += accepted;
    fileSize = sizeAtOpen + bytesWritten;
    if (accepted != total) {
        stopAfterWriteError(accepted < 0 ? file.errorString()
                                         : QStringLiteral("Only %1 of %2 bytes of a record were written: %3")
                                               .arg(accepted).arg(total).arg(file.errorString()));
        return false;
    }

    if (!fileKindFixed) {
        fileKindFixed = true;
        fileKind = kind;
    }
    ++records;
    ++recordsInFrame;
    frameUniverses.insert(portAddress);
    sinceLastRecord.start();
    return true;
}

// Counts a frame and advances the clock even if no record came since the last call. At 40 fps the
// clock runs 0, 40, 80.
void RecordingWriter::endFrame()
{
    ++frames;
    recordsInFrame = 0;
    frameUniverses.clear();
    clock += fps;
}

void RecordingWriter::close()
{
    if (!file.isOpen())
        return;
    // A frame still in progress is counted here; the clock can stay, since open() resets it.
    if (recordsInFrame > 0)
        ++frames;
    if (!file.flush() && lastError.isEmpty())
        lastError = file.errorString();
    file.close();
    fileSize = QFileInfo(path).size();
}

void RecordingWriter::stopAfterWriteError(const QString& reason)
{
    close();
    // After close, so that the write's reason is what the caller reads.
    lastError = reason.isEmpty() ? QStringLiteral("The recording could not be written.") : reason;
}
