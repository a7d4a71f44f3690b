/*
 * Loads a whole recording into memory, indexes its records by byte offset and works out how many
 * of them make one frame. The load runs in a fixed order: raw bytes, first record and kind, record
 * list, then frame size, each step relying on the one before. The frame size starts as the
 * shortest repeat in the universe sequence, which a GPS-Sync block or a matching patch can
 * override. Lookups by frame afterwards are arithmetic on that index, and the file is not read
 * again. A load that fails leaves the reader cleared.
 */
#include "sources/hvx_reader.h"

#include "patch/patch_runtime.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace HPatch {

namespace {

// Longest repeat searched for. A longer sequence with no repeat up to this length counts as one
// single frame.
constexpr int kMaxPeriod = 4096;
// Equals the number of entries in the GPS-Sync block's length table, so a larger count in the
// block cannot be valid.
constexpr int kMaxGpsUniverses = 64;
// Bytes read per call: a huge file is read in slices so that one failed or
// short read cannot be mistaken for the end of the file.
constexpr qint64 kReadSlice = qint64(64) << 20;

// A text of this reader, translated when shown.
Message hpatchText(const char* source)
{
    Message m;
    m.context = "HPatch";
    m.source = source;
    return m;
}

// Reads the whole file into `out` with one allocation of its final size.
// On failure `reason` says why, in the file system's words where it has some.
bool readWhole(QFile& file, QByteArray& out, QString& reason)
{
    const qint64 size = file.size();
    if (size < 0 || size > qint64(std::numeric_limits<qsizetype>::max()) - 1) {
        reason = file.errorString();
        return false;
    }
    // An allocation failure becomes an ordinary load error here instead of an exception that
    // leaves the reader.
    try {
        out.resize(qsizetype(size));
    } catch (const std::bad_alloc&) {
        out = QByteArray();
        reason = QStringLiteral("Not enough memory to load %1 bytes.").arg(size);
        return false;
    }
    qint64 done = 0;
    char* dst = out.data();
    while (done < size) {
        const qint64 got = file.read(dst + done, std::min(kReadSlice, size - done));
        if (got < 0) {
            out = QByteArray();
            reason = file.errorString();
            return false;
        }
        // Zero bytes means the end came earlier than the size promised, and without this exit the
        // loop would never finish.
        if (got == 0)
            break;
        done += got;
    }
    // A file that shrank while it was read keeps what was there.
    if (done < size)
        out.truncate(qsizetype(done));
    return true;
}

} // namespace

// Assigning a fresh object resets every member at once, so a field added later is covered too.
void HvxReader::clear()
{
    *this = HvxReader();
}

// Replaces whatever was loaded before, even when the new load fails. A null or empty `patch` skips
// the patch comparison, and `quietGps` suppresses only the GPS-Sync warning. Problems that still
// leave usable records become warnings, and `ok` is set only at the very end.
RecordingReadResult HvxReader::load(const QString& filePath, const PatchRuntime* patch, bool quietGps)
{
    RecordingReadResult result;
    clear();
    const QString name = QFileInfo(filePath).fileName();

    {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = hpatchText("Could not open \"%1\": %2");
            result.error.arg(name).arg(file.errorString());
            return result;
        }
        QString reason;
        if (!readWhole(file, data, reason)) {
            result.error = hpatchText("Could not open \"%1\": %2");
            result.error.arg(name).arg(reason);
            clear();
            return result;
        }
    }
    const qint64 size = data.size();
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());

    if (size < Hvx::kMinRecordSize) {
        result.error = hpatchText("\"%1\" is too small to contain a single record.");
        result.error.arg(name);
        clear();
        return result;
    }

    // First record: at 0, or after a GPS-Sync block at 143.
    qint64 o = -1;
    // Offset 0 is tried first, so a file with a valid header there is never taken for GPS-Sync.
    // The second candidate needs at least 143 + 20 = 163 bytes.
    for (const qint64 candidate : {qint64(0), qint64(Hvx::kGpsBlockSize)}) {
        if (candidate + Hvx::kMinRecordSize > size)
            continue;
        const Hvx::HeaderInfo h = Hvx::parseHeader(bytes + candidate, size - candidate);
        if (h.headerSize == 0)
            continue;
        o = candidate;
        kind = h.kind;
        hasGps = candidate == Hvx::kGpsBlockSize;
        dataStart = candidate;
        if (kind == RecordKind::Kyt)
            deviceName = QString::fromLatin1(reinterpret_cast<const char*>(bytes + candidate + Hvx::kKytNameOffset),
                                             Hvx::kytNameLength(bytes + candidate));
        break;
    }
    if (o < 0) {
        result.error = hpatchText("\"%1\" does not start with an Art-Net or KYT DMX record. It is not a "
                                  "Holvane recording, or it is damaged.");
        result.error.arg(name);
        clear();
        return result;
    }

    // Records. A uniform file is sized by its first record, so the list is
    // allocated once instead of growing by doubling over a huge file.
    {
        const Hvx::HeaderInfo first = Hvx::parseHeader(bytes + o, size - o);
        // At least 20 even for a zero-length record, so the division below is safe from zero. With
        // 512 channels of ArtDmx it is 18 + 512 + 2 = 532.
        const qint64 firstSize = qint64(first.headerSize) + first.length + Hvx::kTrailerSize;
        records.reserve(qsizetype((size - o) / firstSize + 1));
    }
    // One bit for each possible 16-bit port address. Address 321, for example, is bit 1 of word 5,
    // because 321 = 5 * 64 + 1.
    std::vector<quint64> seen(65536 / 64, 0);
    qint64 p = o;
    bool complete = false;
    for (;;) {
        const qint64 remaining = size - p;
        if (remaining < Hvx::kArtDmxHeaderSize)
            break;
        const Hvx::HeaderInfo h = Hvx::parseHeader(bytes + p, remaining);
        // Records of the other kind end the parse as well, since one file holds a single kind.
        if (h.headerSize == 0 || h.kind != kind)
            break;
        const qint64 next = p + h.headerSize + h.length + Hvx::kTrailerSize;
        if (next > size)
            break;
        // The offset is absolute within `data`, so it is meaningful only while that buffer stays
        // as loaded.
        records.append(RecordRef{p + h.headerSize, h.length, h.portAddress, quint16(h.headerSize)});
        quint64& word = seen[h.portAddress >> 6];
        const quint64 bit = quint64(1) << (h.portAddress & 63);
        if (!(word & bit)) {
            word |= bit;
            universes.append(h.portAddress);
        }
        // Up to two leftover bytes still count as a clean end. With the last record ending at 532,
        // a size of 534 is complete, while 535 goes round again and ends in the truncation
        // warning.
        if (next + Hvx::kTrailerSize >= size) {
            dataBytes = next - o;
            complete = true;
            break;
        }
        p = next;
    }
    if (!complete) {
        // `p` still points at the start of the record that did not parse, so only whole records
        // are counted.
        dataBytes = p - o;
        if (records.isEmpty()) {
            result.error = hpatchText("\"%1\" contains no usable DMX records.");
            result.error.arg(name);
            clear();
            return result;
        }
        Message w = hpatchText("Stopped parsing at byte %1 of %2 - the file is truncated or contains a record "
                               "this reader does not understand. %3 record(s) were usable.");
        w.arg(p).arg(size).arg(qint64(records.size()));
        result.warnings.append(w);
    }
    // Give back a reservation that a non-uniform file left far too large.
    if (records.capacity() - records.size() > records.size() / 4)
        records.squeeze();

    std::sort(universes.begin(), universes.end());

    QList<quint16> sequence;
    sequence.reserve(records.size());
    for (const RecordRef& r : std::as_const(records))
        sequence.append(r.portAddress);
    detectedPeriod = detectPeriod(sequence);
    const int period = detectedPeriod;
    const qint64 count = records.size();

    int perFrame = period;
    if (hasGps) {
        gps = Hvx::readGpsBlock(bytes);
        // An unusable count in the block leaves the detected period in force.
        if (gps.universeCount >= 1 && gps.universeCount <= kMaxGpsUniverses && gps.universeCount <= count)
            perFrame = gps.universeCount;
        if (!quietGps)
            result.warnings.append(hpatchText(
                "GPS-Sync recording: this file holds one group's universes only. Records are mapped by universe "
                "number, so pixels outside that group stay dark. Use the GPS Quima tab to play a full set of "
                "group files together."));
        matchesPatch = false;
    } else if (patch && !patch->deviceKeys.isEmpty()) {
        const qsizetype devices = patch->deviceKeys.size();
        QList<quint16> expected;
        expected.reserve(devices);
        for (const quint64 key : patch->deviceKeys) {
            const auto it = patch->pixelsByDevice.constFind(key);
            // A device without a valid first pixel keeps port 0, so that `expected` stays aligned
            // with the device order.
            quint16 port = 0;
            if (it != patch->pixelsByDevice.constEnd() && !it->isEmpty()) {
                const int first = it->first();
                if (first >= 0 && first < patch->pixels.size())
                    port = patch->pixels.at(first).portAddress;
            }
            expected.append(port);
        }
        // The whole file is compared, including a partial last frame: with 3 devices and 7
        // records, the seventh must match the first device.
        bool follows = count >= devices;
        for (qsizetype i = 0; follows && i < count; ++i)
            follows = sequence.at(i) == expected.at(i % devices);
        if (follows && devices <= INT_MAX) {
            // The patch can tell apart what the period cannot: two devices both on universe 5 give
            // 5 5 5 5, whose period is 1, yet a frame has 2 records.
            perFrame = int(devices);
            matchesPatch = true;
        } else {
            Message w = hpatchText(
                "This recording does not match the loaded patch: the patch expects %1 record(s) per frame in a "
                "fixed order, but the file repeats every %2. Playback will follow the file and map records by "
                "universe number, which cannot separate devices that share a universe.");
            w.arg(qint64(devices)).arg(period);
            result.warnings.append(w);
            matchesPatch = false;
        }
    }

    recordsPerFrame = perFrame;
    if (perFrame > 1) {
        frameCount = count / perFrame;
        // A detected period always divides the count, so a remainder arises only when the GPS-Sync
        // block or the patch set the frame size.
        const qint64 rest = count % perFrame;
        if (rest > 0) {
            Message w = hpatchText("%1 trailing record(s) do not form a complete frame and are ignored.");
            w.arg(rest);
            result.warnings.append(w);
        }
    } else {
        frameCount = count;
    }

    path = filePath;
    result.ok = true;
    return result;
}

// Returns the records of one frame in file order, or an empty list when the frame is out of range.
// With 4 records per frame, frame 3 is records 12 to 15.
QList<RecordRef> HvxReader::frameRecords(qint64 frame) const
{
    if (frame < 0 || frame >= frameCount || recordsPerFrame < 1)
        return {};
    const qint64 first = frame * recordsPerFrame;
    if (first + recordsPerFrame > records.size())
        return {};
    return records.mid(qsizetype(first), recordsPerFrame);
}

// Gives a default RecordRef when either index is out of range.
RecordRef HvxReader::recordAt(qint64 frame, int index) const
{
    if (frame < 0 || frame >= frameCount || index < 0 || index >= recordsPerFrame)
        return {};
    const qint64 i = frame * recordsPerFrame + index;
    if (i >= records.size())
        return {};
    return records.at(qsizetype(i));
}

// Reads the two trailer bytes right after the DMX data: offset 18 and length 512 put them at 530.
// The result 0 is ambiguous, as it also stands for a null record or one outside the buffer, and
// stored values wrap at 65536.
int HvxReader::timestampOf(const RecordRef& record) const
{
    if (record.isNull() || record.dataOffset < 0)
        return 0;
    const qint64 at = record.dataOffset + record.length;
    if (at + Hvx::kTrailerSize > data.size())
        return 0;
    return Hvx::readLe16(reinterpret_cast<const uchar*>(data.constData()) + at);
}

QString HvxReader::formatName() const
{
    QString text;
    if (kind == RecordKind::Kyt)
        text = deviceName.isEmpty() ? QStringLiteral("KYT") : QStringLiteral("KYT (%1)").arg(deviceName);
    else
        text = QStringLiteral("Art-Net");
    if (hasGps)
        text += QStringLiteral(" GPS-Sync");
    return text;
}

// Finds the smallest repeat length by trying the divisors of the count in ascending order. For 1 2
// 3 1 2 3, lengths 1 and 2 fail, and 3 succeeds because the first three entries equal the last
// three. Without a repeat it returns the full count, which is 0 for an empty list.
int HvxReader::detectPeriod(const QList<quint16>& sequence) const
{
    const qsizetype n = sequence.size();
    const int whole = int(std::min<qsizetype>(n, INT_MAX));
    if (n < 2)
        return whole;
    const quint16* s = sequence.constData();
    const qsizetype limit = std::min<qsizetype>(n, kMaxPeriod);
    for (qsizetype p = 1; p <= limit; ++p) {
        if (n % p != 0)
            continue;
        // The sequence repeats with period p exactly when it equals itself shifted by p.
        if (p == n || std::memcmp(s, s + p, size_t(n - p) * sizeof(quint16)) == 0)
            return int(p);
    }
    return whole;
}

} // namespace HPatch
