/*
 * Turns packet records into files and reads them back. Raw records go out as a bare memory image
 * with no header; exportLog() reads such a bare stream slice by slice and writes a log with a
 * header, a pcapng capture, CSV or plain text. readLogFile() takes the form with the header and
 * refuses one whose version or record size differs. In an export the format's head goes first,
 * then the records in source order through one output buffer, and the commit comes last. Both
 * directions copy PacketRecord as raw bytes, so its memory layout is the file format.
 */
#include "netlog/log_files.h"

#include "netlog/packet_texts.h"
#include "platform/save_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace PacketLog {

namespace {

// Free functions have no QObject::tr(), so the context is given by hand; the translation entries
// are looked up under this very name.
QString tr(const char* source)
{
    return QCoreApplication::translate("PacketLog", source);
}

QString productName()
{
    return QStringLiteral("Holvane ORBA");
}

// Records a file may hold before it is refused: far above what the window
// keeps, far below what would exhaust memory on an ordinary machine.
constexpr qint64 MaxRecordsRead = 10'000'000;
// Records converted between two reads of the source, and bytes gathered
// before one write of the destination.
constexpr int RecordsPerRead = 1024;
// A threshold, not a cap: it is tested after a whole slice has been added, so the buffer can grow
// past it by what one slice produces.
constexpr int WriteChunk = 1 << 20;

// Stands in for a port of 0 when a UDP header is built.
constexpr quint16 ArtNetPort = 6454;

// Low byte first, whatever the host's byte order: 0x1234 is written as 34 12.
void appendU16Le(QByteArray& out, quint16 v)
{
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    out.append(b, 2);
}

// High byte first, the order of the IPv4 and UDP header fields.
void putU16Be(uchar* p, quint16 v)
{
    p[0] = uchar(v >> 8);
    p[1] = uchar(v & 0xFF);
}

void putU32Be(uchar* p, quint32 v)
{
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

// Aligns the size of the whole buffer, not of the last piece added, so the buffer must have
// started on a multiple of 4. A buffer of 9 bytes becomes 12.
void padTo4(QByteArray& out)
{
    while (out.size() % 4 != 0)
        out.append('\0');
}

// A 20-byte IPv4 header without options; `payloadLength` follows it.
void writeIpv4Header(uchar* h, quint8 protocol, int payloadLength, quint32 src, quint32 dst)
{
    // Version 4 and a header length of five 32-bit words, 20 bytes.
    h[0] = 0x45;
    h[1] = 0;
    putU16Be(h + 2, quint16(20 + payloadLength));
    putU16Be(h + 4, 0);
    putU16Be(h + 6, 0);
    h[8] = 64;
    h[9] = protocol;
    // The checksum field is itself part of the sum below and must be zero while that is formed.
    putU16Be(h + 10, 0);
    putU32Be(h + 12, src);
    putU32Be(h + 16, dst);
    quint32 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += quint32(h[i] << 8 | h[i + 1]);
    // Adds the carries back in until 16 bits are left; one round may not do. 0x2FFFE gives 0xFFFE
    // + 2 = 0x10000, which a second round turns into 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    putU16Be(h + 10, quint16(~sum & 0xFFFF));
}

// Adds no CSV quoting, so it suits text known to hold no separator, such as the fixed words of
// outcomeColumn().
QByteArray asciiUtf8(const QString& s)
{
    return s.toUtf8();
}

// RFC 4180: a field with a separator, a quote or a line break is quoted.
QByteArray csvField(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r')) {
        // Inner quotes are doubled before the outer ones are added, or those would be doubled too:
        // a"b becomes "a""b".
        bytes.replace("\"", "\"\"");
        bytes.prepend('"');
        bytes.append('"');
    }
    return bytes;
}

bool isDmx(const PacketRecord& r)
{
    return r.opcode == OpArtDmx || r.opcode == OpKytDmx;
}

// The near end is shown by name and the far end by address. Any direction other than DirectionIn
// counts as outgoing, here and in destinationText().
QString sourceText(const PacketRecord& r)
{
    return r.direction == DirectionIn ? ipv4Text(r.srcIp) : ownEndpointName();
}

QString destinationText(const PacketRecord& r)
{
    return r.direction == DirectionIn ? ownEndpointName() : ipv4Text(r.dstIp);
}

// These words bypass tr(), so the column reads the same in every language. An unknown outcome
// leaves it empty.
QString outcomeColumn(quint8 outcome)
{
    switch (outcome) {
    case OutcomeOk: return QStringLiteral("OK");
    case OutcomeFailed: return QStringLiteral("FAILED");
    case OutcomeNotSent: return QStringLiteral("NOT SENT");
    case OutcomePartial: return QStringLiteral("PARTIAL");
    default: return QString();
    }
}

// Local time texts for many records: the zone offset only changes on whole
// seconds, so the date and time of one second are formatted once.
class LocalTimeFormatter
{
public:
    // `secondsFormat` must stop at the seconds: text() appends the point and the milliseconds
    // itself.
    explicit LocalTimeFormatter(const QString& secondsFormat)
        : format(secondsFormat)
    {
    }

    QString text(qint64 ms)
    {
        // Years 1 to 9999: beyond them the text has no meaning for a packet.
        constexpr qint64 minMs = -62135596800000LL;
        constexpr qint64 maxMs = 253402300799999LL;
        // A time out of range gives an empty text, and the record is still written with its other
        // columns.
        if (ms < minMs || ms > maxMs)
            return QString();
        qint64 sec = ms / 1000;
        qint64 milli = ms % 1000;
        // Division truncates towards zero, so times before 1970 need a step down: -1 ms gives
        // second 0 and -1 ms, corrected to second -1 and 999 ms.
        if (milli < 0) {
            milli += 1000;
            sec -= 1;
        }
        // The flag is needed because second 0 is a real time and cannot mark an empty cache. Going
        // back in time also reformats, so records need not be sorted.
        if (!cached || sec != cachedSecond) {
            cachedPrefix = QDateTime::fromMSecsSinceEpoch(sec * 1000).toString(format);
            cachedSecond = sec;
            cached = true;
        }
        if (cachedPrefix.isEmpty())
            return QString();
        // Padded to three digits: 7 ms is written as .007, not .7.
        return cachedPrefix + QLatin1Char('.') + QStringLiteral("%1").arg(milli, 3, 10, QLatin1Char('0'));
    }

private:
    QString format;
    // The text of `cachedSecond`, without milliseconds.
    QString cachedPrefix;
    qint64 cachedSecond = 0;
    bool cached = false;
};

// The order of fields must match csvHeaderLine(). A field that does not apply stays empty but
// keeps its comma, so each record has twelve columns.
QByteArray csvLineWith(const PacketRecord& r, LocalTimeFormatter& time)
{
    QByteArray line;
    line.reserve(160);
    line += csvField(time.text(r.timeMs));
    line += ',';
    line += r.direction == DirectionIn ? "IN" : "OUT";
    line += ',';
    line += csvField(sourceText(r));
    line += ',';
    line += csvField(destinationText(r));
    line += ',';
    line += csvField(protocolName(r));
    line += ',';
    if (isDmx(r))
        line += QByteArray::number(r.universe);
    line += ',';
    line += QByteArray::number(r.length);
    line += ',';
    line += asciiUtf8(outcomeColumn(r.outcome));
    line += ',';
    line += QByteArray::number(r.errorCode);
    line += ',';
    if (r.errorCode != 0)
        line += csvField(errorName(int(r.errorCode)));
    line += ',';
    if (r.outcome == OutcomeNotSent)
        line += csvField(reasonText(r.reason));
    // Info is quoted whatever it holds, so its quotes are doubled here; csvField() would add a
    // second pair around text that needs quoting.
    line += ",\"";
    QByteArray info = infoText(r).toUtf8();
    info.replace("\"", "\"\"");
    line += info;
    line += "\"\n";
    return line;
}

// One line per record, and for a failed send an indented second line where an explanation of the
// error code exists.
QByteArray textLinesWith(const PacketRecord& r, LocalTimeFormatter& time)
{
    QString line = time.text(r.timeMs);
    line += QStringLiteral("  ");
    // The leading space makes IN as wide as OUT and keeps the columns aligned.
    line += r.direction == DirectionIn ? QStringLiteral(" IN") : QStringLiteral("OUT");
    line += QStringLiteral("  ");
    line += sourceText(r);
    line += QStringLiteral(" -> ");
    line += destinationText(r);
    line += QStringLiteral("  ");
    line += infoText(r);
    line += QLatin1Char('\n');
    if (r.outcome == OutcomeFailed) {
        const QString explanation = errorExplanation(int(r.errorCode));
        if (!explanation.isEmpty())
            line += QStringLiteral("        -> ") + explanation + QLatin1Char('\n');
    }
    return line.toUtf8();
}

QString errorOrFallback(const QFileDevice& file)
{
    QString text = file.errorString();
    if (text.isEmpty())
        text = tr("Unknown error");
    return text;
}

// Callers may pass null when they do not want the text.
void setError(QString* error, const QString& text)
{
    if (error != nullptr)
        *error = text;
}

// Writes everything or reports why not.
bool writeAll(QFileDevice& file, const char* data, qint64 size)
{
    qint64 done = 0;
    // write() may take fewer bytes than offered, so the rest is offered again.
    while (done < size) {
        const qint64 n = file.write(data + done, size - done);
        // Zero counts as failure too; otherwise a device that accepts nothing would keep this loop
        // running forever.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool writeAll(QFileDevice& file, const QByteArray& bytes)
{
    return writeAll(file, bytes.constData(), bytes.size());
}

// Reads until `size` bytes are in or the source ends; -1 on a read error.
qint64 readUpTo(QFile& file, char* data, qint64 size)
{
    qint64 done = 0;
    // Short reads are joined up, so callers can take a total below `size` as the end of the
    // source.
    while (done < size) {
        const qint64 n = file.read(data + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

// Looks at what follows the last dot, in any case. Every other suffix, and none at all, means the
// network log format.
ExportFormat exportFormatForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pcapng"))
        return ExportFormat::Pcapng;
    if (suffix == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (suffix == QLatin1String("txt"))
        return ExportFormat::PlainText;
    return ExportFormat::NetworkLog;
}

// Double semicolons separate the entries of a Qt file dialog filter. The suffixes offered here
// must stay in step with exportFormatForPath().
QString saveFileFilters()
{
    return QStringList{tr("Holvane Network Log (*.hlog)"), tr("Wireshark capture (*.pcapng)"),
                       tr("Comma separated values (*.csv)"), tr("Plain text (*.txt)")}
        .join(QStringLiteral(";;"));
}

void appendU32Le(QByteArray& out, quint32 v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    out.append(b, 4);
}

// Dumps the list's memory as it lies, so a PacketRecord must occupy exactly PacketRecordSize
// bytes. Without a header the result suits exportLog() as a source, not readLogFile().
bool writeRawRecords(const QString& path, const QList<PacketRecord>& records, QString* error)
{
    // The raw file can hold other hosts' traffic and lives in the shared
    // temporary folder: readable by its owner only.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        setError(error, errorOrFallback(file));
        return false;
    }
    const qint64 bytes = qint64(records.size()) * PacketRecordSize;
    // The flush brings out errors, such as a full disk, that buffered writes have not met yet.
    bool ok = writeAll(file, reinterpret_cast<const char*>(records.constData()), bytes) && file.flush();
    QString reason;
    // Taken before close(), which clears the file's error when closing succeeds.
    if (!ok)
        reason = errorOrFallback(file);
    file.close();
    // Closing can fail on its own after every write went well.
    if (ok && file.error() != QFileDevice::NoError) {
        ok = false;
        reason = errorOrFallback(file);
    }
    if (!ok) {
        // Leave no half-written copy behind, but never unlink what is not a
        // plain file of ours (a device or a link given as the path).
        const QFileInfo info(path);
        if (info.isFile() && !info.isSymLink())
            QFile::remove(path);
        setError(error, reason);
    }
    return ok;
}

// `out` is touched only on success; on any failure the caller's list stays as it was.
bool readLogFile(const QString& path, QList<PacketRecord>* out, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, errorOrFallback(file));
        return false;
    }

    uchar header[LogFileHeaderSize];
    const qint64 got = readUpTo(file, reinterpret_cast<char*>(header), LogFileHeaderSize);
    if (got < 0) {
        setError(error, errorOrFallback(file));
        return false;
    }
    if (got < LogFileHeaderSize) {
        setError(error, tr("File is too short to be a Holvane network log."));
        return false;
    }
    // Checked before the version, so that a foreign file is not reported as a log of another
    // version.
    if (std::memcmp(header, LogFileMagic, 4) != 0) {
        setError(error, tr("This is not a Holvane network log file."));
        return false;
    }
    // Put together byte by byte, so the header reads as little-endian on any host.
    const quint32 version = quint32(header[4]) | quint32(header[5]) << 8 | quint32(header[6]) << 16
                            | quint32(header[7]) << 24;
    const quint32 recordSize = quint32(header[8]) | quint32(header[9]) << 8 | quint32(header[10]) << 16
                               | quint32(header[11]) << 24;
    // Records are copied without conversion, so a different record size would shift every record
    // after the first.
    if (version != LogFileVersion || recordSize != quint32(PacketRecordSize)) {
        setError(error, tr("This log was written by an incompatible version of Holvane QOR or ORBA "
                           "(file format %1, record size %2; this build expects %3 / %4).")
                            .arg(QString::number(version), QString::number(recordSize),
                                 QString::number(LogFileVersion), QString::number(PacketRecordSize)));
        return false;
    }

    const auto tooLarge = [&]() {
        setError(error, tr("This log holds more than %1 records and cannot be opened.")
                            .arg(QString::number(MaxRecordsRead)));
        return false;
    };

    QList<PacketRecord> records;
    // A pipe or the like has no size to ask for; there the list grows as data arrives.
    if (!file.isSequential()) {
        const qint64 expected = std::max<qint64>(0, file.size() - LogFileHeaderSize) / PacketRecordSize;
        // Refuses an oversized file before memory is reserved for it.
        if (expected > MaxRecordsRead)
            return tooLarge();
        records.reserve(expected);
    }
    // Read a cache-sized slice at a time and append its whole records, so
    // that the list's memory is written once; a short read ends the records.
    constexpr qint64 sliceRecords = 256;
    std::vector<PacketRecord> slice(sliceRecords);
    const qint64 sliceBytes = sliceRecords * PacketRecordSize;
    for (;;) {
        const qint64 n = readUpTo(file, reinterpret_cast<char*>(slice.data()), sliceBytes);
        if (n < 0) {
            setError(error, errorOrFallback(file));
            return false;
        }
        const qint64 whole = n / PacketRecordSize;
        // Checked again on what was really read: a sequential source had no earlier check, and a
        // file may have grown since.
        if (records.size() + whole > MaxRecordsRead)
            return tooLarge();
        for (qint64 i = 0; i < whole; ++i)
            records.append(slice[size_t(i)]);
        // If the records end exactly on a slice border, one more read returns 0 bytes and ends the
        // loop here.
        if (n < sliceBytes)
            break;
    }
    if (out != nullptr)
        *out = std::move(records);
    return true;
}

namespace {

// Appends the record's pcapng frame to `out`; returns its size (0: none).
int appendPcapngFrame(QByteArray& out, const PacketRecord& r, bool byProtocol)
{
    const int kept = r.keptLength();
    // With `byProtocol` false every record is wrapped as UDP. With it true, only captured records
    // of another protocol lose the UDP header.
    const bool udp = !byProtocol || r.fromCapture != 1 || r.protocol == ProtocolUdp;
    // ARP does not travel inside IPv4, so there is no header to put in front of it.
    if (!udp && r.protocol == ProtocolArp)
        return 0;
    // 20 bytes of IPv4 header, plus 8 of UDP header where there is one.
    const int headerSize = udp ? 28 : 20;
    const int size = headerSize + kept;
    const qsizetype at = out.size();
    out.resize(at + size);
    // Taken after the resize, which may move the buffer.
    uchar* p = reinterpret_cast<uchar*>(out.data() + at);
    if (udp) {
        writeIpv4Header(p, ProtocolUdp, 8 + kept, r.srcIp, r.dstIp);
        putU16Be(p + 20, r.srcPort != 0 ? r.srcPort : ArtNetPort);
        putU16Be(p + 22, r.dstPort != 0 ? r.dstPort : ArtNetPort);
        // The UDP length counts its own 8-byte header as well as the data.
        putU16Be(p + 24, quint16(8 + kept));
        // In UDP over IPv4 a zero checksum means that none was computed.
        putU16Be(p + 26, 0);
    } else {
        // A captured frame of another protocol keeps its transport header in
        // `data`: it goes right after the IPv4 header under its own number.
        writeIpv4Header(p, r.protocol, kept, r.srcIp, r.dstIp);
    }
    if (kept > 0)
        std::memcpy(p + headerSize, r.data, size_t(kept));
    return size;
}

// False when the record has no frame that a raw-IPv4 capture can carry.
bool appendEnhancedPacketBlock(QByteArray& out, const PacketRecord& r)
{
    const int kept = r.keptLength();
    // The lengths precede the frame in the block, so its size is worked out here first. This test
    // and the header sizes must match those of appendPcapngFrame(), or the lengths would not fit
    // the bytes that follow.
    const bool udp = r.fromCapture != 1 || r.protocol == ProtocolUdp;
    if (!udp && r.protocol == ProtocolArp)
        return false;
    const int frameSize = (udp ? 28 : 20) + kept;
    // Rounds up to a multiple of 4: a frame of 46 bytes takes 48, one of 48 stays.
    const int padded = (frameSize + 3) & ~3;

    QByteArray options;
    if (r.outcome == OutcomeFailed || r.outcome == OutcomeNotSent || r.outcome == OutcomePartial) {
        QByteArray text = pcapngComment(r).toUtf8();
        // The option length is 16 bits; cut at a character boundary.
        if (text.size() > 65532) {
            qsizetype cut = 65532;
            // UTF-8 continuation bytes have the form 10xxxxxx. Stepping back until the first
            // dropped byte is not one keeps the last character whole.
            while (cut > 0 && (uchar(text.at(cut)) & 0xC0) == 0x80)
                --cut;
            text.truncate(cut);
        }
        // Option 1 is a comment. Its length field gives the text without the padding that follows
        // it.
        appendU16Le(options, 1);
        appendU16Le(options, quint16(text.size()));
        options.append(text);
        padTo4(options);
        // The end-of-options mark: code 0 and length 0, written as one 32-bit zero.
        appendU32Le(options, 0);
    }

    // 28 bytes of fixed fields before the frame and 4 for the total repeated at the end. A 46-byte
    // frame without options gives 32 + 48 = 80.
    const quint32 total = quint32(32 + padded + options.size());
    // Unsigned: a crafted time stamp wraps instead of overflowing.
    const quint64 micros = quint64(r.timeMs) * 1000u;
    appendU32Le(out, 6);
    appendU32Le(out, total);
    appendU32Le(out, 0);
    // The format wants the high half of the time stamp first, in microseconds, since the interface
    // block names no other resolution.
    appendU32Le(out, quint32(micros >> 32));
    appendU32Le(out, quint32(micros & 0xFFFFFFFFu));
    appendU32Le(out, quint32(frameSize));
    // The original length may not be less than the captured one, so the frame size is its lower
    // bound.
    appendU32Le(out, std::max<quint32>(r.length, quint32(frameSize)));
    appendPcapngFrame(out, r, true);
    out.append(padded - frameSize, '\0');
    out.append(options);
    // The total stands at both ends of a block, which lets readers walk the file backwards.
    appendU32Le(out, total);
    return true;
}

} // namespace

// Wraps the data in UDP whatever the record's protocol is; buildPcapngFrame() goes by the protocol
// instead.
QByteArray buildIpv4UdpFrame(const PacketRecord& r)
{
    QByteArray frame;
    appendPcapngFrame(frame, r, false);
    return frame;
}

// Empty for a captured ARP record.
QByteArray buildPcapngFrame(const PacketRecord& r)
{
    QByteArray frame;
    appendPcapngFrame(frame, r, true);
    return frame;
}

// Empty for outcomes other than the three below. appendEnhancedPacketBlock() tests for the same
// three, so a new case here must be added there too.
QString pcapngComment(const PacketRecord& r)
{
    QString comment;
    switch (r.outcome) {
    case OutcomeNotSent:
        comment = tr("NOT TRANSMITTED - %1").arg(reasonText(r.reason));
        break;
    case OutcomePartial:
        comment = tr("PARTIAL WRITE");
        break;
    case OutcomeFailed:
        // Both values go into one arg() call, so a percent sign inside the first is not taken for
        // a place marker.
        comment = tr("SEND FAILED - %1. %2")
                      .arg(errorName(int(r.errorCode)), errorExplanation(int(r.errorCode)));
        break;
    default:
        return QString();
    }
    if (r.fromCapture == 0)
        comment += QLatin1Char(' ') + tr("[recorded by %1, not by a capture driver]").arg(productName());
    return comment;
}

QByteArray pcapngHead()
{
    QByteArray head;
    head.reserve(48);
    // Section header block.
    head.append("\x0A\x0D\x0D\x0A", 4);
    appendU32Le(head, 28);
    // The byte-order magic: written low byte first, it tells readers that the section is
    // little-endian.
    appendU32Le(head, 0x1A2B3C4D);
    appendU16Le(head, 1);
    appendU16Le(head, 0);
    // A section length of -1 means unspecified; the head is written before the size of the packets
    // is known.
    head.append(8, char(0xFF));
    appendU32Le(head, 28);
    // Interface description block: raw IPv4, no options.
    appendU32Le(head, 1);
    appendU32Le(head, 20);
    // Link type 101 is raw IP: each frame starts at its IP header, with no Ethernet header before
    // it.
    appendU16Le(head, 101);
    appendU16Le(head, 0);
    appendU32Le(head, 65535);
    appendU32Le(head, 20);
    return head;
}

QByteArray buildEnhancedPacketBlock(const PacketRecord& r)
{
    QByteArray block;
    appendEnhancedPacketBlock(block, r);
    return block;
}

QByteArray csvHeaderLine()
{
    return QByteArrayLiteral(
        "Time,Direction,Source,Destination,Protocol,Universe,Length,Outcome,ErrorCode,ErrorName,Reason,Info\n");
}

// Makes a formatter for each call and so gains nothing from its cache; exportLog() keeps one for
// all records.
QByteArray csvLine(const PacketRecord& r)
{
    LocalTimeFormatter time(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return csvLineWith(r, time);
}

QByteArray textTitle()
{
    const QString title = tr("%1 - network log").arg(productName());
    QString head = title + QLatin1Char('\n') + QString(title.size(), QLatin1Char('=')) + QStringLiteral("\n\n");
    return head.toUtf8();
}

QByteArray textLines(const PacketRecord& r)
{
    LocalTimeFormatter time(QStringLiteral("HH:mm:ss"));
    return textLinesWith(r, time);
}

// `sourcePath` is read as records from its first byte, with no header skipped. The destination is
// a QSaveFile, so what stood at `destPath` before is replaced only by the final commit.
bool exportLog(const QString& sourcePath, const QString& destPath, ExportFormat format, QString* error,
               qint64* leftOut)
{
    // Reset before the first return, so the count is valid even when the export fails.
    if (leftOut != nullptr)
        *leftOut = 0;
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        setError(error, errorOrFallback(source));
        return false;
    }
    QSaveFile dest(destPath);
    if (!dest.open(QIODevice::WriteOnly)) {
        setError(error, errorOrFallback(dest));
        return false;
    }

    // The error text is fetched before the writing is cancelled.
    const auto fail = [&](const QFileDevice& culprit) {
        setError(error, errorOrFallback(culprit));
        dest.cancelWriting();
        return false;
    };

    QByteArray out;
    out.reserve(WriteChunk + 4096);
    switch (format) {
    case ExportFormat::NetworkLog:
        // Magic, version and record size, in the order and byte order in which readLogFile()
        // checks them.
        out.append(LogFileMagic, 4);
        appendU32Le(out, LogFileVersion);
        appendU32Le(out, PacketRecordSize);
        break;
    case ExportFormat::Pcapng:
        out += pcapngHead();
        break;
    case ExportFormat::Csv:
        out += csvHeaderLine();
        break;
    case ExportFormat::PlainText:
        out += textTitle();
        break;
    }

    LocalTimeFormatter csvTime(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    LocalTimeFormatter textTime(QStringLiteral("HH:mm:ss"));

    QList<PacketRecord> slice(RecordsPerRead);
    for (;;) {
        const qint64 n = readUpTo(source, reinterpret_cast<char*>(slice.data()), qint64(RecordsPerRead) * PacketRecordSize);
        if (n < 0)
            return fail(source);
        // A partial record at the end (the drain may be writing it) is left out.
        const int whole = int(n / PacketRecordSize);
        if (format == ExportFormat::NetworkLog) {
            out.append(reinterpret_cast<const char*>(slice.constData()), qsizetype(whole) * PacketRecordSize);
        } else {
            for (int i = 0; i < whole; ++i) {
                const PacketRecord& r = slice.at(i);
                switch (format) {
                case ExportFormat::Pcapng:
                    // The append must stay the left operand: with the null check first, a caller
                    // that passes no `leftOut` would get a capture without packets.
                    if (!appendEnhancedPacketBlock(out, r) && leftOut != nullptr)
                        ++*leftOut;
                    break;
                case ExportFormat::Csv: out += csvLineWith(r, csvTime); break;
                case ExportFormat::PlainText: out += textLinesWith(r, textTime); break;
                case ExportFormat::NetworkLog: break;
                }
            }
        }
        if (out.size() >= WriteChunk) {
            if (!writeAll(dest, out))
                return fail(dest);
            out.resize(0); // keeps the buffer
        }
        // A slice that is not full means the source has ended; records added to it later are not
        // picked up.
        if (n < qint64(RecordsPerRead) * PacketRecordSize)
            break;
    }
    if (!out.isEmpty() && !writeAll(dest, out))
        return fail(dest);
    // The tail of the export, a small one whole, is still in the file's
    // write buffer here: only a checked flush tells whether it reached the disk.
    QString reason;
    if (!Platform::commitSaveFile(dest, &reason)) {
        setError(error, reason.isEmpty() ? tr("Unknown error") : reason);
        return false;
    }
    return true;
}

} // namespace PacketLog
