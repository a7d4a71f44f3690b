/*
 * Drives RecordingWriter against real files in a temporary folder and compares the bytes on disk
 * with records built here by hand. The helpers lay out the expected bytes themselves, so the
 * comparison does not depend on the writer's own code. A test opens a path, may choose a format,
 * writes records, and closes the writer before it reads the file back. Closing also ends a frame
 * in progress, so the frame counter can rise by one there. All tests share the folder and the
 * writer appends, so each test function uses file names of its own.
 */
#include "sources/recording_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// An unreadable file gives an empty array, so a failed read shows up as a mismatch in the caller's
// comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Builds 18 header bytes, the data and a 2-byte trailer, so n data bytes give n + 20. Byte orders
// differ: port and trailer go low byte first, the length high byte first. Port 0x8123 becomes 23
// 81, length 512 becomes 02 00.
QByteArray artDmxRecord(quint16 port, const QByteArray& data, quint16 trailer = 0)
{
    // The explicit lengths here and on the next line keep the zero bytes; a plain C string would
    // end at the first one.
    QByteArray r("Art-Net\0", 8);
    r += QByteArray("\x00\x50\x00\x0e\x00\x00", 6);
    r += char(port & 0xFF);
    r += char(port >> 8);
    r += char(data.size() >> 8);
    r += char(data.size() & 0xFF);
    r += data;
    r += char(trailer & 0xFF);
    r += char(trailer >> 8);
    return r;
}

// Puts 2 bytes and a name in front of the same 18-byte header, which makes this header 30 bytes
// long. The name is zero-padded or cut to exactly 10 bytes, so the offsets after it stay fixed.
QByteArray kytRecord(const QByteArray& name10, quint16 port, const QByteArray& data)
{
    QByteArray r("\x01\x00", 2);
    r += name10.leftJustified(10, '\0', true);
    r += artDmxRecord(port, data).mid(0, 18);
    // Byte 9 of the inner header, behind the 12 bytes of prefix, changes from 0x50 to 0x53.
    r[12 + 9] = 0x53;
    return r + data + QByteArray(2, '\0');
}

// Trailer of the record that starts at `offset` with header size `header`.
int trailerAt(const QByteArray& bytes, int offset, int header)
{
    // The uchar casts stop bytes from 0x80 up turning negative where char is signed. Nothing is
    // range-checked, so the caller must know that the record is complete.
    const int length = (uchar(bytes[offset + header - 2]) << 8) | uchar(bytes[offset + header - 1]);
    const int t = offset + header + length;
    return uchar(bytes[t]) | (uchar(bytes[t + 1]) << 8);
}

} // namespace

class TestRecordingWriter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void recordBytesFollowTheLayout_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("artdmx unmasked port") << 0 << QString() << 0x8123 << QByteArray("\x01\x02\x03", 3)
                                              << artDmxRecord(0x8123, QByteArray("\x01\x02\x03", 3));
        // The cut applies to the length field as well as the data, so the whole record is 532
        // bytes.
        QTest::newRow("artdmx cut to 512") << 0 << QString() << 7 << QByteArray(600, '\x11')
                                           << artDmxRecord(7, QByteArray(512, '\x11'));
        QTest::newRow("kyt short name") << 1 << QStringLiteral("ABC") << 0x0102 << QByteArray(1, '\xff')
                                        << kytRecord("ABC", 0x0102, QByteArray(1, '\xff'));
        QTest::newRow("kyt ten-byte name") << 1 << QStringLiteral("ABCDEFGHIJ") << 1 << QByteArray(2, '\x05')
                                           << kytRecord("ABCDEFGHIJ", 1, QByteArray(2, '\x05'));
        QTest::newRow("kyt long name cut") << 1 << QStringLiteral("ABCDEFGHIJKL") << 1 << QByteArray(2, '\x05')
                                           << kytRecord("ABCDEFGHIJ", 1, QByteArray(2, '\x05'));
        // Each accented letter must take one byte; in UTF-8 the name would fill 5 of the 10 bytes
        // instead of 3.
        QTest::newRow("kyt latin-1 name") << 1 << QString::fromLatin1("\xe9t\xe9") << 1 << QByteArray(1, '\0')
                                          << kytRecord("\xe9t\xe9", 1, QByteArray(1, '\0'));
    }
    void recordBytesFollowTheLayout()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(int, port);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);

        const QString path = file(QTest::currentDataTag());
        // The row's tag serves as the file name. An old file must go first, because open()
        // appends.
        QFile::remove(path);
        RecordingWriter w;
        QVERIFY(w.open(path, 40, 0));
        w.setFormat(RecordKind(kind), name);
        QVERIFY(w.writeRecord(quint16(port), data));
        QCOMPARE(w.bytesWritten, qint64(expected.size()));
        w.close();
        QCOMPARE(readAll(path).toHex(' '), expected.toHex(' '));
        QCOMPARE(w.fileSize, qint64(expected.size()));
        QCOMPARE(w.records, qint64(1));
        QCOMPARE(w.frames, qint64(1));
    }

    void appendingLeavesExistingBytesUntouched()
    {
        const QString path = file("existing.hvx");
        QByteArray garbage(1000, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char(i * 7);
        QVERIFY(writeFile(path, garbage));

        RecordingWriter w;
        QVERIFY(w.open(path, 40, 0));
        // Both sizes start at the existing length. fileSize then grows with the record: 4 data
        // bytes plus 20 make 24.
        QCOMPARE(w.sizeAtOpen, qint64(1000));
        QCOMPARE(w.fileSize, qint64(1000));
        QVERIFY(w.writeRecord(3, QByteArray(4, '\x22')));
        QCOMPARE(w.fileSize, qint64(1000 + 24));
        w.close();
        const QByteArray bytes = readAll(path);
        QCOMPARE(bytes.left(1000), garbage);
        QCOMPARE(bytes.mid(1000), artDmxRecord(3, QByteArray(4, '\x22')));
    }

    void emptyPacketWritesNothing()
    {
        const QString path = file("empty.hvx");
        RecordingWriter w;
        QVERIFY(w.open(path, 40, 0));
        QVERIFY(!w.writeRecord(1, QByteArray()));
        QCOMPARE(w.records, qint64(0));
        QCOMPARE(w.bytesWritten, qint64(0));
        w.close();
        QCOMPARE(w.frames, qint64(0));
        QCOMPARE(QFileInfo(path).size(), qint64(0));
    }

    // The frame counter rises when the next frame starts, not when the third record fills the
    // current one. Records 1 to 3 leave it at 0, record 4 makes it 1, and close() counts the frame
    // holding 4 and 5.
    void fixedRecordsPerFrameBreaksFrames()
    {
        RecordingWriter w;
        QVERIFY(w.open(file("fixed.hvx"), 40, 3));
        for (quint16 u = 1; u <= 3; ++u)
            QVERIFY(w.writeRecord(u, QByteArray(1, 'x')));
        QCOMPARE(w.frames, qint64(0));
        QVERIFY(w.writeRecord(4, QByteArray(1, 'x')));
        QCOMPARE(w.frames, qint64(1));
        QVERIFY(w.writeRecord(5, QByteArray(1, 'x')));
        QCOMPARE(w.frames, qint64(1));
        w.close();
        QCOMPARE(w.frames, qint64(2));
        // A second close() finds no started frame and must not count one again.
        w.close();
        QCOMPARE(w.frames, qint64(2));
    }

    void repeatedUniverseOrGapBreaksFrame()
    {
        RecordingWriter w;
        QVERIFY(w.open(file("repeat.hvx"), 40, 0));
        QVERIFY(w.writeRecord(1, QByteArray(1, 'x')));
        QVERIFY(w.writeRecord(2, QByteArray(1, 'x')));
        QVERIFY(w.writeRecord(1, QByteArray(1, 'x')));
        // A loaded machine may add a break by time as well; the repeat must break.
        QVERIFY(w.frames >= 1);
        // The repeated universe belongs to the new frame, as its first record.
        QCOMPARE(w.recordsInFrame, 1);

        // Opening another file on the same writer resets the counters of the previous one.
        QVERIFY(w.open(file("gap.hvx"), 40, 0));
        QCOMPARE(w.frames, qint64(0));
        QVERIFY(w.writeRecord(1, QByteArray(1, 'x')));
        // Universe 2 is no repeat and no fixed figure is set, so it is the pause alone that ends
        // the frame.
        QThread::msleep(30);
        QVERIFY(w.writeRecord(2, QByteArray(1, 'x')));
        QCOMPARE(w.frames, qint64(1));
    }

    void trailerCountsFramesTimesRate()
    {
        const QString path = file("trailer.hvx");
        QFile::remove(path);
        RecordingWriter w;
        // One record per frame makes record k the start of frame k. The expected trailer is k * 40
        // as milliseconds, in whole seconds: 24 * 40 = 960 gives 0, 25 * 40 = 1000 gives 1.
        QVERIFY(w.open(path, 40, 1));
        for (int k = 0; k < 27; ++k)
            QVERIFY(w.writeRecord(9, QByteArray(1, char(k))));
        w.close();
        const QByteArray bytes = readAll(path);
        // Checked before the loop, because trailerAt would read past the end of a shorter file; a
        // failed QCOMPARE leaves the function.
        QCOMPARE(bytes.size(), 27 * 21);
        for (int k = 0; k < 27; ++k)
            QVERIFY2(trailerAt(bytes, k * 21, 18) == (k < 25 ? 0 : 1), qPrintable(QString::number(k)));
        // The seconds are kept in 16 bits: 65536 wraps to 0 and the 999 ms are dropped, while
        // 65537 gives 1.
        QCOMPARE(Hvx::trailerForClock(qint64(65536) * 1000 + 999), quint16(0));
        QCOMPARE(Hvx::trailerForClock(qint64(65537) * 1000), quint16(1));
    }

    // The rate is held within 1 to 240. A negative frame figure becomes 0, the value with which
    // the other tests leave frame breaks to repeats and gaps.
    void openClampsRateAndFrameFigure_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("perFrame");
        QTest::addColumn<int>("storedFps");
        QTest::addColumn<int>("storedPerFrame");
        QTest::newRow("zero") << 0 << 0 << 1 << 0;
        QTest::newRow("negative") << -5 << -3 << 1 << 0;
        QTest::newRow("too fast") << 300 << 17 << 240 << 17;
        QTest::newRow("in range") << 25 << 2 << 25 << 2;
    }
    void openClampsRateAndFrameFigure()
    {
        QFETCH(int, fps);
        QFETCH(int, perFrame);
        RecordingWriter w;
        QCOMPARE(w.fps, 40);
        QVERIFY(w.open(file("clamp.hvx"), fps, perFrame));
        QTEST(w.fps, "storedFps");
        QTEST(w.universesPerFrame, "storedPerFrame");
        QTEST(w.requestedUniversesPerFrame, "storedPerFrame");
    }

    // open() closes the current file before it tries the new one. If the new one fails, the writer
    // stays closed but the first file's counters remain readable.
    void failedOpenKeepsCountersAndReason()
    {
        RecordingWriter w;
        QVERIFY(w.open(file("first.hvx"), 40, 0));
        QVERIFY(w.writeRecord(1, QByteArray(1, 'x')));
        QVERIFY(!w.open(file("no-such-folder/x.hvx"), 40, 0));
        QVERIFY(!w.isOpen());
        QVERIFY(!w.lastError.isEmpty());
        QCOMPARE(w.records, qint64(1));
        QCOMPARE(w.frames, qint64(1)); // the first file was closed with its started frame
    }

    void failedWriteStopsRecordingAndIsNotCounted()
    {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full on this system");
        RecordingWriter w;
        if (!w.open(QStringLiteral("/dev/full"), 40, 0))
            QSKIP("cannot open /dev/full for writing");
        // /dev/full accepts the open and fails writes for lack of space. The error must surface in
        // this very call, although QFile normally buffers small writes.
        QVERIFY(!w.writeRecord(1, QByteArray(16, 'x')));
        QVERIFY(!w.isOpen());
        QVERIFY(!w.lastError.isEmpty());
        QCOMPARE(w.records, qint64(0));
        // With the file closed by the failure, a further write is refused and still not counted.
        QVERIFY(!w.writeRecord(1, QByteArray(16, 'x')));
        QCOMPARE(w.records, qint64(0));
    }

    // The first record fixes the kind of a new file. A record of the other kind is skipped,
    // counted and explained in lastError, but recording goes on once the format matches again.
    void otherKindIsSkippedInNewFile()
    {
        const QString path = file("kinds.hvx");
        QFile::remove(path);
        RecordingWriter w;
        QVERIFY(w.open(path, 40, 0));
        w.setFormat(RecordKind::ArtDmx, QString());
        QVERIFY(w.writeRecord(1, QByteArray(2, 'a')));
        w.setFormat(RecordKind::Kyt, QStringLiteral("DEV"));
        QVERIFY(!w.writeRecord(2, QByteArray(2, 'b')));
        QCOMPARE(w.skippedRecords, qint64(1));
        QVERIFY(!w.lastError.isEmpty());
        QVERIFY(w.isOpen());
        w.setFormat(RecordKind::ArtDmx, QString());
        QVERIFY(w.writeRecord(3, QByteArray(2, 'c')));
        QCOMPARE(w.records, qint64(2));
        w.close();
        QCOMPARE(readAll(path), artDmxRecord(1, "aa") + artDmxRecord(3, "cc"));
    }

    // The kind must be recognised from the content, even behind 143 leading bytes. A Kyt record
    // also contains the "Art-Net" text, 12 bytes in, so finding that text does not settle the
    // kind.
    void appendingKeepsTheExistingFilesKind_data()
    {
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<int>("fileKind");
        QTest::newRow("kyt at 0") << kytRecord("DEV", 1, "xy") << 1;
        QTest::newRow("artdmx after gps block") << QByteArray(143, '\0') + artDmxRecord(1, "xy") << 0;
        QTest::newRow("kyt after gps block") << QByteArray(143, '\0') + kytRecord("D", 1, "xy") << 1;
    }
    void appendingKeepsTheExistingFilesKind()
    {
        QFETCH(QByteArray, existing);
        QFETCH(int, fileKind);
        const QString path = file("append-kind.hvx");
        QVERIFY(writeFile(path, existing));
        RecordingWriter w;
        QVERIFY(w.open(path, 40, 0));
        QVERIFY(w.fileKindFixed);
        QCOMPARE(int(w.fileKind), fileKind);
        // 1 - fileKind swaps 0 and 1, giving the kind that the file does not hold.
        w.setFormat(RecordKind(1 - fileKind), QStringLiteral("X"));
        QVERIFY(!w.writeRecord(5, "zz"));
        w.setFormat(RecordKind(fileKind), QStringLiteral("X"));
        QVERIFY(w.writeRecord(5, "zz"));
        w.close();
        QCOMPARE(w.skippedRecords, qint64(1));
        QCOMPARE(readAll(path).left(existing.size()), existing);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include must follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRecordingWriter)
#include "tst_recording_writer.moc"
