/*
 * Presents held packet records as a flat table in which rows exist only for records that pass the
 * display filter. Batches go into one list, and a second list holds the indexes of the matching
 * records, so a view row is resolved in two steps: row to held index, held index to record.
 * Trimming old records shifts every held index, so the row list and the Info text cache, both
 * keyed by it, are rebuilt or emptied in the same model reset. Nothing here takes a lock, so calls
 * belong on the thread that owns the model.
 */
#include "netlog/packet_log_model.h"

#include "netlog/packet_texts.h"
#include "style/qor_style.h"

#include <QDateTime>

namespace PacketLog {

namespace {

// A partial send counts as a problem too; the result drives the row's colour and bold font as well
// as the problem counter.
bool isProblem(const PacketRecord& record)
{
    return record.outcome == OutcomeFailed || record.outcome == OutcomeNotSent || record.outcome == OutcomePartial;
}

} // namespace

PacketLogModel::PacketLogModel(QObject* parent) : QAbstractTableModel(parent)
{
    boldFont.setWeight(QFont::Bold);
    // No rows exist yet, so this only sets the brushes and emits nothing.
    applyTheme();
}

int PacketLogModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent must report none.
    return parent.isValid() ? 0 : int(visibleRows.size());
}

int PacketLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PacketLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0: return tr("No.");
    case 1: return tr("Time");
    case 2: return tr("Source");
    case 3: return tr("Destination");
    case 4: return tr("Protocol");
    case 5: return tr("Length");
    case 6: return tr("Info");
    default: return QVariant();
    }
}

QVariant PacketLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= visibleRows.size())
        return QVariant();
    const int recordIndex = visibleRows.at(index.row());
    if (recordIndex < 0 || recordIndex >= records.size())
        return QVariant();
    const PacketRecord& r = records.at(recordIndex);

    switch (role) {
    case Qt::ForegroundRole:
        return isProblem(r) ? problemBrush : normalBrush;
    case Qt::FontRole:
        return isProblem(r) ? QVariant(boldFont) : QVariant();
    case Qt::ToolTipRole: {
        const QString info = cachedInfoText(recordIndex);
        // logSent stores a socket error code only with a failed outcome, so the other outcomes get
        // the plain Info text.
        if (r.outcome == OutcomeFailed) {
            const QString explanation = errorExplanation(int(r.errorCode));
            if (!explanation.isEmpty())
                return QString(info + QLatin1String("\n\n") + explanation);
        }
        return info;
    }
    case Qt::DisplayRole:
        break;
    default:
        return QVariant();
    }

    switch (index.column()) {
    case 0:
        // Numbers survive trimming: with firstNumber at 1, dropping 10 records makes it 11, and
        // the record now at index 0 still shows 11.
        return qlonglong(recordIndex + firstNumber);
    case 1:
        return QDateTime::fromMSecsSinceEpoch(r.timeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    case 2:
        // logSent records no source address, so the own endpoint's name stands in; logReceived
        // likewise leaves the destination to column 3.
        return r.direction == DirectionOut ? ownEndpointName() : ipv4Text(r.srcIp);
    case 3:
        return r.direction == DirectionIn ? ownEndpointName() : ipv4Text(r.dstIp);
    case 4:
        return protocolName(r);
    case 5:
        return int(r.length);
    case 6:
        return cachedInfoText(recordIndex);
    default:
        return QVariant();
    }
}

// The pointer leads into the record list, so use it at once: a later append, trim or clear can
// invalidate it.
const PacketRecord* PacketLogModel::recordAt(int row) const
{
    if (row < 0 || row >= visibleRows.size())
        return nullptr;
    const int recordIndex = visibleRows.at(row);
    if (recordIndex < 0 || recordIndex >= records.size())
        return nullptr;
    return &records.at(recordIndex);
}

void PacketLogModel::appendRecords(const QList<PacketRecord>& batch)
{
    if (batch.isEmpty())
        return;

    // Work out the whole trim first so that the view is reset once, however
    // many blocks have to go.
    const qint64 batchSize = batch.size();
    qint64 held = records.size();
    qint64 drop = 0;
    // With a limit of 100, blocks of 30, 95 held and a batch of 10, one block goes and 75 remain
    // after the append. A batch larger than the limit empties the list and is still added whole.
    while (held > 0 && held + batchSize > MaxRecords) {
        const qint64 n = qMin<qint64>(held, TrimBlock);
        drop += n;
        held -= n;
    }
    if (drop > 0) {
        beginResetModel();
        records.remove(0, drop);
        firstNumber += drop;
        infoCache.clear();
        rebuildVisibleRows();
        endResetModel();
    }

    const int base = int(records.size());
    QList<int> shown;
    for (int i = 0; i < batch.size(); ++i) {
        const PacketRecord& r = batch.at(i);
        // Counted whether or not the filter shows the record.
        if (isProblem(r))
            ++problems;
        if (passesFilter(r))
            shown.append(base + i);
    }
    records.append(batch);

    if (!shown.isEmpty()) {
        const int first = int(visibleRows.size());
        // Rows are announced only for matches, and before visibleRows grows, because rowCount
        // reads that list.
        beginInsertRows(QModelIndex(), first, first + int(shown.size()) - 1);
        visibleRows.append(shown);
        endInsertRows();
    }
}

void PacketLogModel::clear()
{
    beginResetModel();
    // Assigning empty lists gives the memory of up to 400,000 records back.
    records = QList<PacketRecord>();
    visibleRows = QList<int>();
    infoCache.clear();
    problems = 0;
    firstNumber = 1;
    endResetModel();
}

bool PacketLogModel::setFilterText(const QString& text, QString* error)
{
    beginResetModel();
    const bool ok = filter.compile(text);
    if (!ok && error)
        *error = filter.errorText();
    // Also needed after a failed compile: the filter then matches everything, so all held records
    // come back into view.
    rebuildVisibleRows();
    endResetModel();
    return ok;
}

void PacketLogModel::retranslate()
{
    infoCache.clear();
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!visibleRows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(visibleRows.size()) - 1, ColumnCount - 1));
}

void PacketLogModel::applyTheme()
{
    const QorStyle::Theme& theme = QorStyle::current();
    normalBrush = QBrush(theme.text);
    problemBrush = QBrush(theme.error);
    if (!visibleRows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(visibleRows.size()) - 1, ColumnCount - 1), {Qt::ForegroundRole});
}

bool PacketLogModel::passesFilter(const PacketRecord& record) const
{
    if (filter.matchAll())
        return true;
    // The cache is keyed by held index; a record being filtered may not have
    // one yet, so its Info text is built afresh.
    return filter.matches(record, filter.needsInfo() ? infoText(record) : QString());
}

void PacketLogModel::rebuildVisibleRows()
{
    visibleRows.clear();
    visibleRows.reserve(records.size());
    const int n = int(records.size());
    for (int i = 0; i < n; ++i) {
        if (passesFilter(records.at(i)))
            visibleRows.append(i);
    }
}

QString PacketLogModel::cachedInfoText(int recordIndex) const
{
    const auto it = infoCache.constFind(recordIndex);
    if (it != infoCache.constEnd())
        return it.value();
    // The whole cache is dropped at the limit; entries are rebuilt on demand, so this costs only
    // time.
    if (infoCache.size() >= InfoCacheLimit)
        infoCache.clear();
    const QString text = infoText(records.at(recordIndex));
    infoCache.insert(recordIndex, text);
    return text;
}

} // namespace PacketLog
