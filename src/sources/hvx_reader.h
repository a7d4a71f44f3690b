#pragma once

#include "i18n/message.h"
#include "sources/hvx_format.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct PatchRuntime;

// One parsed record: a reference into the reader's loaded bytes. All fields
// zero stand for the absence of a record.
struct RecordRef
{
    qint64 dataOffset = 0;   // file offset of the first DMX byte
    quint16 length = 0;      // DMX bytes
    quint16 portAddress = 0; // as stored, all 16 bits
    quint16 headerSize = 0;  // 18 ArtDmx, 30 KYT

    bool isNull() const { return dataOffset == 0 && length == 0 && portAddress == 0 && headerSize == 0; }
};

struct RecordingReadResult
{
    bool ok = false;
    Message error;            // the one reason when !ok
    QList<Message> warnings;  // in the order they arose; only on success
};

namespace HPatch {

// A recording loaded whole into memory, its records parsed once, and the
// number of records per frame decided, so that a frame is fetched by index
// arithmetic without searching. A plain value: copies share the bytes.
struct HvxReader
{
    QString path;
    QByteArray data;
    QList<RecordRef> records;
    QList<quint16> universes;   // distinct Port-Addresses, ascending
    int recordsPerFrame = 0;
    bool matchesPatch = false;  // records of a frame follow the patch's device order
    qint64 frameCount = 0;
    RecordKind kind = RecordKind::ArtDmx;
    bool hasGps = false;
    QString deviceName;         // first record's device name of a KYT file
    GpsMetadataBlock gps;
    int detectedPeriod = 0;
    qint64 dataStart = 0;       // 0, or 143 after a GPS-Sync block
    qint64 dataBytes = 0;       // first record to end of the last parsed one

    // `patch` may be null. `quietGps` suppresses the warning that a GPS-Sync
    // group file is played on its own.
    RecordingReadResult load(const QString& path, const PatchRuntime* patch, bool quietGps);
    void clear();

    QList<RecordRef> frameRecords(qint64 frame) const;
    RecordRef recordAt(qint64 frame, int index) const;
    // The raw 16-bit trailer after the record's DMX bytes; 0 for the null
    // reference or one whose trailer lies outside the loaded bytes.
    int timestampOf(const RecordRef& record) const;
    QString formatName() const;
    // Shortest period p (1..4096, dividing the length) with which the
    // sequence repeats; the length itself when there is none.
    int detectPeriod(const QList<quint16>& sequence) const;
};

} // namespace HPatch
