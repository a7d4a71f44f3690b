#include "netlog/log_files.h"

namespace PacketLog {

ExportFormat exportFormatForPath(const QString&) { return ExportFormat::NetworkLog; }
QString saveFileFilters() { return QString(); }
bool writeRawRecords(const QString&, const QList<PacketRecord>&, QString*) { return false; }
bool readLogFile(const QString&, QList<PacketRecord>*, QString*) { return false; }
bool exportLog(const QString&, const QString&, ExportFormat, QString*) { return false; }
QByteArray buildIpv4UdpFrame(const PacketRecord&) { return QByteArray(); }
QByteArray buildPcapngFrame(const PacketRecord&) { return QByteArray(); }
QString pcapngComment(const PacketRecord&) { return QString(); }
QByteArray buildEnhancedPacketBlock(const PacketRecord&) { return QByteArray(); }
QByteArray pcapngHead() { return QByteArray(); }
QByteArray csvHeaderLine() { return QByteArray(); }
QByteArray csvLine(const PacketRecord&) { return QByteArray(); }
QByteArray textTitle() { return QByteArray(); }
QByteArray textLines(const PacketRecord&) { return QByteArray(); }
void appendU32Le(QByteArray&, quint32) {}

} // namespace PacketLog
