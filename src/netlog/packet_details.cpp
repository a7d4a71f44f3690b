/*
 * Turns one packet record into tree rows and into hex text, tied together by a byte range.
 * fillPacketDetails stores the offset and length of a decoded field in its row, fieldRange reads
 * them back, and hexViewText hands such a range to hexDump, which puts a mark before each byte
 * inside it. Offsets count from the first kept byte of the record. Nothing is held between calls:
 * the range lives in the row itself.
 */
#include "netlog/packet_details.h"

#include "netlog/packet_texts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace PacketLog {

namespace {

// These free functions have no QObject class to supply a translation context, so it is given by
// hand. Under a context without the entry, translate hands back the source text.
QString tr(const char* source)
{
    return QCoreApplication::translate("PacketLog::PacketLogWindow", source);
}

QString ownName()
{
    return QStringLiteral("Holvane ORBA");
}

// Passing the tree as parent appends the row at the top level and makes the tree its owner, so the
// order of calls is the order on screen.
QTreeWidgetItem* addSection(QTreeWidget* tree, const QString& name, const QString& value)
{
    auto* item = new QTreeWidgetItem(tree, QStringList{name, value});
    return item;
}

// Only a successful outcome depends on the direction. An outcome outside the four cases gives an
// empty text, which leaves the Result row blank.
QString outcomeText(const PacketRecord& r)
{
    switch (r.outcome) {
    case OutcomeOk: return r.direction == DirectionOut ? tr("Sent") : tr("Received");
    case OutcomeFailed: return tr("SEND FAILED");
    case OutcomeNotSent: return tr("NOT SENT");
    case OutcomePartial: return tr("PARTIAL WRITE");
    default: return QString();
    }
}

// The mask keeps the low four bits, so callers may pass a shifted value with higher bits still
// set: 0x1A gives "a".
QChar hexDigit(int v)
{
    return QLatin1Char("0123456789abcdef"[v & 0xF]);
}

} // namespace

QTreeWidgetItem* addField(QTreeWidgetItem* parent, const QString& name, const QString& value, int offset,
                          int length)
{
    auto* item = new QTreeWidgetItem(parent, QStringList{name, value});
    item->setData(0, Qt::UserRole, offset);
    item->setData(1, Qt::UserRole, length);
    return item;
}

FieldRange fieldRange(const QTreeWidgetItem* item)
{
    if (item == nullptr)
        return {};
    // Section rows carry no data and read as 0, 0: no range either.
    return {item->data(0, Qt::UserRole).toInt(), item->data(1, Qt::UserRole).toInt()};
}

void fillPacketDetails(QTreeWidget* tree, const PacketRecord& r)
{
    if (tree == nullptr)
        return;
    // Deletes the old rows, so a row pointer kept from an earlier call is invalid from here on.
    tree->clear();
    const bool out = r.direction == DirectionOut;
    const int kept = r.keptLength();

    QTreeWidgetItem* frame = addSection(tree, tr("Frame"), QString());
    addField(frame, tr("Time"),
             QDateTime::fromMSecsSinceEpoch(r.timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), -1, 0);
    addField(frame, tr("Direction"), out ? tr("Outgoing") : tr("Incoming"), -1, 0);
    addField(frame, tr("Recorded by"),
             r.fromCapture == 0 ? tr("%1 (own socket)").arg(ownName()) : tr("Npcap capture"), -1, 0);
    addField(frame, tr("Wire length"), QString::number(r.length), -1, 0);
    addField(frame, tr("Captured bytes"), QString::number(kept), -1, 0);

    QTreeWidgetItem* addresses = addSection(tree, tr("Addresses"), QString());
    addField(addresses, tr("Source"), out ? ownName() : ipv4Text(r.srcIp), -1, 0);
    addField(addresses, tr("Destination"), out ? ipv4Text(r.dstIp) : ownName(), -1, 0);
    // The destination port is shown unless it is 0; then the source port stands in.
    addField(addresses, tr("UDP port"), QString::number(r.dstPort != 0 ? r.dstPort : r.srcPort), -1, 0);

    QTreeWidgetItem* artnet = nullptr;
    if (r.opcode != 0) {
        artnet = addSection(tree, QStringLiteral("Art-Net"), opcodeName(r.opcode));
        // For OpKytDmx all field offsets move by 12 bytes: the opcode is marked at 20 instead of
        // 8, the sequence at 24 instead of 12 and the universe at 26 instead of 14.
        const int base = r.opcode == OpKytDmx ? 12 : 0;
        addField(artnet, tr("Opcode"),
                 QStringLiteral("0x%1  (%2)").arg(r.opcode, 4, 16, QLatin1Char('0')).arg(opcodeName(r.opcode)),
                 base + 8, 2);
        if (r.opcode == OpArtDmx || r.opcode == OpKytDmx) {
            addField(artnet, tr("Port address (universe)"), QString::number(r.universe), base + 14, 2);
            // Guards both reads below, since base + 13 is the highest index used: 14 kept bytes
            // are needed with base 0, 26 with base 12. The universe comes from the record's own
            // field and needs no such check.
            if (kept > base + 13) {
                addField(artnet, tr("Sequence"), QString::number(r.data[base + 12]), base + 12, 1);
                addField(artnet, tr("Physical"), QString::number(r.data[base + 13]), base + 13, 1);
            }
        }
    }

    const QString outcome = outcomeText(r);
    QTreeWidgetItem* result = addSection(tree, tr("Result"), outcome);
    addField(result, tr("Outcome"), outcome, -1, 0);
    if (r.outcome == OutcomeFailed) {
        addField(result, tr("Error code"), errorName(int(r.errorCode)), -1, 0);
        const QString meaning = errorExplanation(int(r.errorCode));
        if (!meaning.isEmpty())
            addField(result, tr("Meaning"), meaning, -1, 0);
    } else if (r.outcome == OutcomeNotSent) {
        addField(result, tr("Reason"), reasonText(r.reason), -1, 0);
        addField(result, tr("Note"),
                 tr("This packet never reached the IP stack, so it cannot appear in Wireshark or any other "
                    "capture tool."),
                 -1, 0);
    }

    if (kept != 0) {
        QTreeWidgetItem* data = addSection(tree, tr("Data"), tr("%1 bytes captured").arg(kept));
        // Unlike the other section rows this one carries a range, covering all kept bytes.
        data->setData(0, Qt::UserRole, 0);
        data->setData(1, Qt::UserRole, kept);
    }

    // Expanding needs the rows to be in the tree already.
    frame->setExpanded(true);
    addresses->setExpanded(true);
    if (artnet != nullptr)
        artnet->setExpanded(true);
    result->setExpanded(true);
    // Done last, so that a slot run by this change of current row finds the complete tree.
    tree->setCurrentItem(frame);
}

QString hexViewText(const QString& name, const QString& value, const PacketRecord* record, int offset, int length)
{
    QString text = name;
    text += QLatin1Char('\n');
    text += QString(name.size(), QLatin1Char('='));
    text += QLatin1String("\n\n");
    if (!value.isEmpty()) {
        text += value;
        text += QLatin1String("\n\n");
    }
    if (record == nullptr)
        return text;
    const int kept = record->keptLength();
    // Both {-1, 0} of a field without bytes and {0, 0} of a section row fail this test and lead to
    // the unmarked dump.
    if (offset >= 0 && length > 0 && kept > 0) {
        text += tr("Offset %1, %2 byte(s)").arg(offset).arg(length);
        text += QLatin1String("\n\n");
        text += hexDump(record->data, kept, offset, length);
    } else if (kept > 0) {
        text += hexDump(record->data, kept, -1, 0);
    } else if (record->outcome == OutcomeNotSent) {
        text += tr("No bytes were captured: the packet was abandoned before it was built.");
        text += QLatin1Char('\n');
    }
    return text;
}

QString hexDump(const uchar* data, int size, int highlightOffset, int highlightLength)
{
    if (data == nullptr || size <= 0)
        return tr("(no bytes captured)");

    // 64-bit bounds: offset + length from a caller must not wrap.
    const qint64 markFrom = highlightOffset;
    // The end is exclusive: offset 12 with length 1 marks byte 12 alone. A negative offset gives
    // an empty range, so no byte is marked.
    const qint64 markTo = highlightOffset < 0 ? markFrom : markFrom + qMax(0, highlightLength);
    // Offset, gap, 16 cells of 4 plus the middle space, a space, the 16 characters with their two
    // bars, and the line feed: 91 in all. It only sizes the reservation, so the longer offsets
    // past 0xFFFF do no harm.
    constexpr int LineChars = 4 + 2 + 65 + 1 + 18 + 1;

    QString text;
    text.reserve(qsizetype((size + 15) / 16) * LineChars);
    for (qint64 o = 0; o < size; o += 16) {
        if (o > 0xFFFF)
            text += QString::number(o, 16);
        else
            for (int shift = 12; shift >= 0; shift -= 4)
                text += hexDigit(int(o >> shift));
        text += QLatin1String("  ");
        QString chars;
        chars.reserve(16);
        for (int c = 0; c < 16; ++c) {
            const qint64 i = o + c;
            if (i < size) {
                const uchar b = data[i];
                text += (i >= markFrom && i < markTo) ? QLatin1Char('>') : QLatin1Char(' ');
                text += hexDigit(b >> 4);
                text += hexDigit(b);
                text += QLatin1Char(' ');
                chars += (b >= 0x20 && b <= 0x7E) ? QLatin1Char(char(b)) : QLatin1Char('.');
            } else {
                // Fills the missing cells of a short last line, so that its bars stay in the same
                // columns as above.
                text += QLatin1String("    ");
                chars += QLatin1Char(' ');
            }
            if (c == 7)
                text += QLatin1Char(' ');
        }
        text += QLatin1String(" |");
        text += chars;
        text += QLatin1String("|\n");
    }
    return text;
}

} // namespace PacketLog
