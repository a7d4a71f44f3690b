#pragma once

#include "netlog/packet_record.h"

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// The two panes below the packet table: a field tree that decodes one record
// and a hex dump of its kept bytes with the range of a field marked. Plain
// functions over a tree and a record, so that they can be checked without the
// window. Texts are translated in the window's context.
namespace PacketLog {

// A field row under `parent` (which must not be null) carrying the payload
// byte range it decodes: the offset under Qt::UserRole of column 0, the length
// under Qt::UserRole of column 1. Offset -1 with length 0 marks no bytes.
QTreeWidgetItem* addField(QTreeWidgetItem* parent, const QString& name, const QString& value, int offset,
                          int length);

// Replaces the tree's rows with the record's sections (Frame, Addresses,
// Art-Net when it has an OpCode, Result, Data when bytes were kept) and makes
// the first row current. Never reads past the 256 stored bytes.
void fillPacketDetails(QTreeWidget* tree, const PacketRecord& record);

// The byte range a tree row carries; {-1, 0} for a null row.
struct FieldRange
{
    int offset = -1;
    int length = 0;
};
FieldRange fieldRange(const QTreeWidgetItem* item);

// The hex view's text for a selected field: its name underlined, its value,
// then the dump of the record's kept bytes with the field's range marked.
// `record` may be null (only the heading then).
QString hexViewText(const QString& name, const QString& value, const PacketRecord* record, int offset,
                    int length);

// One line per 16 bytes: offset, 16 cells of a mark (">" inside the highlight
// range, else a space), two hex digits and a space, an extra space after the
// eighth cell, then the printable characters between bars. A negative
// offset marks nothing. "(no bytes captured)" for no bytes.
QString hexDump(const uchar* data, int size, int highlightOffset, int highlightLength);

} // namespace PacketLog
