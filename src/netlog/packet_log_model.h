#pragma once

#include "netlog/packet_filter.h"
#include "netlog/packet_record.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>

namespace PacketLog {

// The rows of the network-log table: every held record that passes the
// display filter, in arrival order. Memory is bounded: at most about 400,000
// records (the oldest dropped in blocks of 50,000) and 8,192 cached Info
// texts. GUI thread only.
class PacketLogModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int MaxRecords = 400000;
    static constexpr int TrimBlock = 50000;
    static constexpr int InfoCacheLimit = 8192;
    static constexpr int ColumnCount = 7;

    explicit PacketLogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The record of a shown row; null outside the rows.
    const PacketRecord* recordAt(int row) const;

    // Adds a live batch or a whole opened file. A batch that would take the
    // held records above MaxRecords first drops the oldest records, block by
    // block, until it fits or nothing older is left; an opened file larger
    // than the bound is therefore kept whole.
    void appendRecords(const QList<PacketRecord>& batch);
    void clear();
    // Compiles the display filter and rebuilds the rows; an invalid text shows
    // every record and fills `error` (when given) with the reason.
    bool setFilterText(const QString& text, QString* error);

    // After a language change: headers and Info texts are renewed.
    void retranslate();
    // After a theme change: only the colours are renewed.
    void applyTheme();

    int recordCount() const { return int(records.size()); }
    int visibleCount() const { return int(visibleRows.size()); }
    // Problem records (failed, not sent, partial) since the last clear;
    // trimming does not lower it. 64-bit because a long run can pass 2^31.
    qint64 problemCount() const { return problems; }
    // The number the No. column shows for the first held record.
    qint64 firstRowNumber() const { return firstNumber; }
    const PacketFilter& displayFilter() const { return filter; }

private:
    bool passesFilter(const PacketRecord& record) const;
    void rebuildVisibleRows();
    QString cachedInfoText(int recordIndex) const;

    mutable QHash<int, QString> infoCache;
    QBrush normalBrush;
    QBrush problemBrush;
    QFont boldFont;
    QList<PacketRecord> records;
    QList<int> visibleRows;
    PacketFilter filter;
    qint64 problems = 0;
    qint64 firstNumber = 1;
};

} // namespace PacketLog
