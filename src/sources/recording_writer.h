#pragma once

#include "sources/hvx_format.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QString>

// Appends received DMX packets to a recording (.hvx) so that it plays back
// here and in QOR. It never truncates: several recordings can follow one
// another in one file. The stream is cut into frames by a fixed number of
// records per frame or, without one, by a repeated Port-Address or a gap of
// more than 7 ms, and every record carries the frame's timestamp trailer.
//
// A file holds records of one kind only (a reader stops at the first record
// of the other kind), so the kind is fixed by the file's first record: the
// existing one when appending, else the first one written here. A packet of
// the other kind is skipped and counted in `skippedRecords`.
//
// Every write is checked: a failed or short write closes the file (isOpen()
// turns false), keeps the reason in `lastError` and is not counted as a
// record. Bytes already on disk are never touched.
class RecordingWriter
{
public:
    RecordingWriter() = default;
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    bool open(const QString& path, int fps, int universesPerFrame);
    bool isOpen() const { return file.isOpen(); }
    void setFormat(RecordKind kind, const QString& deviceName);
    // True when the record is on disk.
    bool writeRecord(quint16 portAddress, const QByteArray& data);
    void endFrame();
    void close();

    QFile file;
    QString path;
    QString lastError;              // why the last open or write failed; empty after a good open
    qint64 records = 0;
    qint64 frames = 0;
    qint64 bytesWritten = 0;
    qint64 fileSize = 0;
    qint64 sizeAtOpen = 0;
    int requestedUniversesPerFrame = 0;
    int fps = 40;
    int universesPerFrame = 0;      // 0: frames told apart by repetition and time
    int recordsInFrame = 0;
    QSet<quint16> frameUniverses;
    QElapsedTimer sinceLastRecord;
    qint64 clock = 0;               // timestamp counter: + fps per completed frame
    RecordKind kind = RecordKind::ArtDmx;
    QString deviceName;

    bool fileKindFixed = false;     // the file's kind is known
    RecordKind fileKind = RecordKind::ArtDmx;
    qint64 skippedRecords = 0;      // packets of the other kind since open

    // The kind of the first record of an existing recording (at offset 0, or
    // 143 after a GPS-Sync block); false when the file holds none or cannot be read.
    static bool detectFileKind(const QString& path, RecordKind* kind);

private:
    void stopAfterWriteError(const QString& reason);
};
