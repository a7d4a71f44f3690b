#pragma once

#include "netlog/packet_record.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The network log's files: the headerless record file (spool and temporary
// raw file), the `.hlog` network log file, and the pcapng, CSV and plain-text
// exports. Operations that can fail return false and fill `error` when given.
namespace PacketLog {

enum class ExportFormat : int {
    NetworkLog = 0, // .hlog
    Pcapng = 1,
    Csv = 2,
    PlainText = 3,
};

constexpr char LogFileMagic[4] = {'G', 'L', 'N', 'H'};
constexpr quint32 LogFileVersion = 1;
constexpr int LogFileHeaderSize = 12;

// By the file name's suffix, case-blind: "pcapng", "csv", "txt"; anything
// else (also "hlog" and none) is the network log file.
ExportFormat exportFormatForPath(const QString& path);

// The save dialog's filter list, ";;"-joined, in ExportFormat order.
QString saveFileFilters();

// Writes a headerless record file (records back to back, 296 bytes each).
bool writeRawRecords(const QString& path, const QList<PacketRecord>& records, QString* error = nullptr);

// Reads a `.hlog` file; `out` is replaced only on success. Trailing bytes
// after the last whole record are ignored.
bool readLogFile(const QString& path, QList<PacketRecord>* out, QString* error = nullptr);

// Converts a headerless record file into one of the four formats, streaming
// one record at a time. An existing destination is replaced only when the
// whole export succeeded. `leftOut`, when given, receives the number of
// records the format could not hold (captured ARP frames in pcapng).
bool exportLog(const QString& sourcePath, const QString& destPath, ExportFormat format,
               QString* error = nullptr, qint64* leftOut = nullptr);

// IPv4 + UDP frame around the record's kept bytes, UDP whatever `protocol`.
QByteArray buildIpv4UdpFrame(const PacketRecord& record);

// The frame the pcapng export writes: the UDP frame for own-socket records
// and captured UDP; a captured frame of another IP protocol gets its own
// protocol number and its payload right after the IPv4 header. Empty for a
// captured ARP frame, which a raw-IP capture cannot carry.
QByteArray buildPcapngFrame(const PacketRecord& record);

// The pcapng comment of a record (empty when it gets none).
QString pcapngComment(const PacketRecord& record);

// One enhanced packet block of a record; empty when the record has no frame.
QByteArray buildEnhancedPacketBlock(const PacketRecord& record);

// The fixed head of a pcapng export: section header and interface blocks.
QByteArray pcapngHead();

// One CSV line and one plain-text entry (each with its line feeds).
QByteArray csvHeaderLine();
QByteArray csvLine(const PacketRecord& record);
QByteArray textTitle();
QByteArray textLines(const PacketRecord& record);

void appendU32Le(QByteArray& out, quint32 value);

} // namespace PacketLog
