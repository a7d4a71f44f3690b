/*
 * Checks how HvxReader turns the bytes of a recording into records and frames, and that files made
 * by RecordingWriter read back unchanged. The helpers assemble Art-Net and KYT records, GPS blocks
 * and small runtimes; put() writes the bytes to a temporary file, and the tests load it and
 * compare records, frame size, frame count and warnings. Frames come from the patch order, the
 * count in the GPS block or the repeating universes, and the tables cover each of these ways with
 * its limits. The last test feeds cut and altered files to the reader and checks what must hold
 * after any load.
 */
#include "patch/patch_runtime.h"
#include "sources/hvx_reader.h"
#include "sources/recording_writer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using HPatch::HvxReader;

namespace {

// Takes ints and keeps the low eight bits of each, so callers can pass a shifted value directly.
QByteArray bytePair(int first, int second)
{
    QByteArray b(2, '\0');
    b[0] = char(first);
    b[1] = char(second);
    return b;
}
// For 0x1234 this gives 34 12, and be16 below gives 12 34. The records need both: low byte first
// for OpCode, Port-Address and trailer, high byte first for the length.
QByteArray le16(quint16 v) { return bytePair(v & 0xFF, v >> 8); }
QByteArray be16(quint16 v) { return bytePair(v >> 8, v & 0xFF); }

// An ArtDmx record: ID, OpCode 0x5000, ProtVer 0/14, Sequence, Physical,
// Port-Address low byte first, Length big-endian, data, trailer.
QByteArray art(quint16 port, const QByteArray& data, quint16 trailer = 0)
{
    // The explicit sizes keep the zero bytes of the literals. The record takes 20 bytes plus its
    // data, and its length field is always the true one, so cutting the result with left() yields
    // a record that promises more than is there.
    return QByteArray("Art-Net\0", 8) + le16(0x5000) + QByteArray("\x00\x0e\x00\x00", 4) + le16(port)
        + be16(quint16(data.size())) + data + le16(trailer);
}

// Fills the data with the low byte of the port. With the default length a record takes 24 bytes,
// the figure behind the offsets in the expected warnings.
QByteArray art(quint16 port, int length = 4) { return art(port, QByteArray(length, char(port))); }

// A KYT record: markers 1 0, the 10-byte name field, then an ArtDmx-shaped
// header with OpCode 0x5300.
QByteArray kyt(const QByteArray& name, quint16 port, const QByteArray& data, quint16 trailer = 0)
{
    // The name is padded with zeros or cut to exactly ten bytes, so the header is 2 + 10 + 18 = 30
    // bytes whatever name is given. A record with two data bytes thus takes 34.
    return QByteArray("\x01\x00", 2) + name.leftJustified(10, '\0', true) + QByteArray("Art-Net\0", 8)
        + le16(0x5300) + QByteArray("\x00\x0e\x00\x00", 4) + le16(port) + be16(quint16(data.size())) + data
        + le16(trailer);
}

// Sets nothing but the universe count at byte 12. Frame size, frame count and lengths stay zero,
// so a test that passes shows the reader does not need them to find the frames.
QByteArray gpsBlock(quint8 universeCount)
{
    QByteArray b(143, '\0');
    b[12] = char(universeCount);
    return b;
}

// Strings together one default record per port; six ports give 144 bytes.
QByteArray arts(std::initializer_list<quint16> ports)
{
    QByteArray out;
    for (quint16 p : ports)
        out += art(p);
    return out;
}

QStringList texts(const QList<Message>& messages)
{
    QStringList out;
    for (const Message& m : messages)
        out << m.toSourceString();
    return out;
}

// The places take the byte offset where reading stopped, the file size and the number of records
// before that offset, filled by chained arg calls in this order.
const QString kStopped = QStringLiteral(
    "Stopped parsing at byte %1 of %2 - the file is truncated or contains a record this reader does not "
    "understand. %3 record(s) were usable.");
const QString kGpsAlone = QStringLiteral(
    "GPS-Sync recording: this file holds one group's universes only. Records are mapped by universe number, so "
    "pixels outside that group stay dark. Use the GPS Quima tab to play a full set of group files together.");
// The first place is the number of devices in the patch, the second the frame size found in the
// file. The two can be equal when just the order is wrong.
const QString kMismatch = QStringLiteral(
    "This recording does not match the loaded patch: the patch expects %1 record(s) per frame in a fixed order, "
    "but the file repeats every %2. Playback will follow the file and map records by universe number, which "
    "cannot separate devices that share a universe.");
const QString kTrailing = QStringLiteral("%1 trailing record(s) do not form a complete frame and are ignored.");

// A runtime whose devices, in key order, carry the given Port-Addresses
// (0 stands for a device without pixels).
PatchRuntime runtimeWithDevices(const QList<quint16>& ports)
{
    // Keys start at 107 and rise by 7, so they are in ascending order like the given ports, and
    // none can pass for an index into a list.
    PatchRuntime rt;
    quint64 key = 100;
    for (quint16 port : ports) {
        key += 7;
        rt.deviceKeys.append(key);
        // The index operator creates the entry, so a device given as port 0 exists with an empty
        // pixel list instead of being absent.
        QList<int>& list = rt.pixelsByDevice[key];
        if (port == 0)
            continue;
        RuntimePixel px;
        px.portAddress = port;
        px.deviceKey = key;
        // The index is taken before the pixel is appended and is therefore the place it will have.
        // The other way round it would point one too far.
        list.append(int(rt.pixels.size()));
        rt.pixels.append(px);
    }
    return rt;
}

} // namespace

// The tests share one directory, and put() writes to the same name by default, so a test must load
// a file before it writes the next one.
class TestHvxReader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Writes a file and returns its path. The file object closes at the end of the function, so
    // the bytes are complete when the caller loads them. It stops the program on failure because
    // QVERIFY leaves with an empty return, which a function returning a value does not allow.
    QString put(const QByteArray& bytes, const QString& name = QStringLiteral("rec.hvx"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // Truncating matters because names are reused: the tail of a longer earlier file must not
        // remain behind a shorter one.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path;
    }

private Q_SLOTS:
    // Qt Test calls this before the other tests, which all depend on the directory.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Each row gives bytes and what the reader must make of them without a patch, so frames come
    // from the GPS count or from the repeating universes.
    void loadDecidesRecordsAndFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("perFrame");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QStringList>("warnings");

        const QByteArray two = arts({1, 2, 3, 1, 2, 3});
        // A record with no data is 20 bytes long and the smallest that loads; the failure table
        // below has the same record one byte shorter.
        QTest::newRow("one empty record") << art(9, 0) << 1 << 1 << qint64(1) << QStringList();
        QTest::newRow("period 3") << two << 6 << 3 << qint64(2) << QStringList();
        // Seven records are not a whole number of rounds of three, so no shorter period holds and
        // the file counts as a single frame of seven.
        QTest::newRow("partial frame is one frame") << arts({1, 2, 3, 1, 2, 3, 1}) << 7 << 7 << qint64(1)
                                                    << QStringList();
        // One or two bytes left over pass without a warning. Three draw it, here with the stop at
        // byte 144 of 147.
        QTest::newRow("one stray byte") << two + "x" << 6 << 3 << qint64(2) << QStringList();
        QTest::newRow("two stray bytes") << two + "xy" << 6 << 3 << qint64(2) << QStringList();
        QTest::newRow("three stray bytes")
            << two + "xyz" << 6 << 3 << qint64(2)
            << QStringList{kStopped.arg(two.size()).arg(two.size() + 3).arg(6)};
        // Four whole records end at byte 96. The 15 bytes after them are less than a header, so
        // reading stops there, at 96 of 111, and the four records remain usable.
        QTest::newRow("truncated last record")
            << arts({1, 2, 1, 2}) + art(1).left(15) << 4 << 2 << qint64(2)
            << QStringList{kStopped.arg(4 * 24).arg(4 * 24 + 15).arg(4)};
        const QByteArray mixed = arts({1, 2});
        // The first record settles the kind for the whole file, so the valid 34-byte KYT record is
        // treated as the point where reading stops.
        QTest::newRow("kyt after artdmx stops")
            << mixed + kyt("K", 1, "ab") << 2 << 2 << qint64(1)
            << QStringList{kStopped.arg(mixed.size()).arg(mixed.size() + 34).arg(2)};
        // The header is complete and asks for 100 data bytes, but the file ends after 42 of them.
        // Reading stops at byte 48 of 108.
        QTest::newRow("length past the end stops")
            << mixed + art(3, 100).left(60) << 2 << 2 << qint64(1)
            << QStringList{kStopped.arg(mixed.size()).arg(mixed.size() + 60).arg(2)};
        QTest::newRow("port above 0x7fff") << art(0xFEDC) << 1 << 1 << qint64(1) << QStringList();
        QTest::newRow("gps block, valid count")
            << gpsBlock(2) + arts({1, 2, 1, 2}) << 4 << 2 << qint64(2) << QStringList{kGpsAlone};
        // A count of 0, one above 64 or one above the number of records cannot be a frame size.
        // These three rows expect the period of 3 instead.
        QTest::newRow("gps count 0 uses period")
            << gpsBlock(0) + arts({1, 2, 3, 1, 2, 3}) << 6 << 3 << qint64(2) << QStringList{kGpsAlone};
        QTest::newRow("gps count above 64 uses period")
            << gpsBlock(65) + arts({1, 2, 3, 1, 2, 3}) << 6 << 3 << qint64(2) << QStringList{kGpsAlone};
        QTest::newRow("gps count above records uses period")
            << gpsBlock(7) + arts({1, 2, 3, 1, 2, 3}) << 6 << 3 << qint64(2) << QStringList{kGpsAlone};
        // A usable count of 4 is kept even though it does not divide the six records: one frame,
        // and two records reported as trailing.
        QTest::newRow("gps count leaves trailing records")
            << gpsBlock(4) + arts({1, 2, 3, 4, 1, 2}) << 6 << 4 << qint64(1)
            << QStringList{kGpsAlone, kTrailing.arg(2)};
        QByteArray absurd = gpsBlock(3);
        absurd.replace(0, 12, QByteArray(12, '\xff')); // frame byte size and frame count at their maximum
        // Fills all 64 lengths, bytes 13 to 140. The universe count at byte 12 is left at 3 and is
        // the one figure of the block that decides the frame here.
        absurd.replace(13, 128, QByteArray(128, '\xff'));
        QTest::newRow("gps absurd sizes are not used")
            << absurd + arts({1, 2, 3}) << 3 << 3 << qint64(1) << QStringList{kGpsAlone};
        QTest::newRow("kyt records") << kyt("ABC", 1, "ab") + kyt("ABC", 2, "cd") << 2 << 2 << qint64(1)
                                     << QStringList();
    }
    void loadDecidesRecordsAndFrames()
    {
        QFETCH(QByteArray, bytes);
        HvxReader reader;
        // With no runtime there is nothing to match, which is why matchesPatch must be false
        // below. The last argument false asks for the warning about a GPS file played alone.
        const RecordingReadResult r = reader.load(put(bytes), nullptr, false);
        QVERIFY2(r.ok, qPrintable(r.error.toSourceString() + " for " + bytes.toHex()));
        QVERIFY(r.error.isEmpty());
        // QTEST compares with the named column and needs the same type on both sides, hence the
        // cast to int.
        QTEST(int(reader.records.size()), "records");
        QTEST(reader.recordsPerFrame, "perFrame");
        QTEST(reader.frameCount, "frames");
        QTEST(texts(r.warnings), "warnings");
        QVERIFY(!reader.matchesPatch);
        QCOMPARE(reader.path, dir.filePath(QStringLiteral("rec.hvx")));
    }

    // Three reasons are told apart: too few bytes for any record, no record at a place where one
    // may start, and a recognised start without a single complete record.
    void loadFailsWithReasonAndStaysEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("19 bytes") << art(1, 0).left(19)
                                  << QStringLiteral("\"rec.hvx\" is too small to contain a single record.");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("\"rec.hvx\" is too small to contain a single record.");
        QTest::newRow("not a recording")
            << QByteArray(300, 'q')
            << QStringLiteral("\"rec.hvx\" does not start with an Art-Net or KYT DMX record. It is not a Holvane "
                              "recording, or it is damaged.");
        // A valid record, but at offset 5. It must not be searched for: records begin at byte 0 or
        // right behind the 143-byte block.
        QTest::newRow("record at offset 5")
            << QByteArray(5, '\0') + art(1)
            << QStringLiteral("\"rec.hvx\" does not start with an Art-Net or KYT DMX record. It is not a Holvane "
                              "recording, or it is damaged.");
        // The header is recognised, yet its 300 data bytes do not fit into the 100 bytes of the
        // file, so the message is about usable records and not about the format.
        QTest::newRow("first length past the end")
            << art(1, 300).left(100) << QStringLiteral("\"rec.hvx\" contains no usable DMX records.");
        QTest::newRow("gps block then a short record")
            << gpsBlock(1) + art(1, 300).left(40) << QStringLiteral("\"rec.hvx\" contains no usable DMX records.");
    }
    void loadFailsWithReasonAndStaysEmpty()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        HvxReader reader;
        // A good file is loaded first, so that the checks below prove a failed load clears the
        // former contents. On a fresh reader they would pass without any clearing.
        QVERIFY(reader.load(put(arts({1, 2})), nullptr, false).ok);
        const RecordingReadResult r = reader.load(put(bytes), nullptr, false);
        QVERIFY(!r.ok);
        QCOMPARE(r.error.toSourceString(), error);
        QVERIFY(r.warnings.isEmpty());
        QVERIFY(reader.path.isEmpty());
        QVERIFY(reader.data.isEmpty());
        QVERIFY(reader.records.isEmpty());
        QVERIFY(reader.universes.isEmpty());
        QCOMPARE(reader.frameCount, qint64(0));
        QCOMPARE(reader.recordsPerFrame, 0);
        QVERIFY(reader.frameRecords(0).isEmpty());
    }

    void missingFileCannotBeOpened()
    {
        HvxReader reader;
        const RecordingReadResult r = reader.load(dir.filePath(QStringLiteral("missing.hvx")), nullptr, false);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.toSourceString().startsWith(QStringLiteral("Could not open \"missing.hvx\": ")),
                 qPrintable(r.error.toSourceString()));
        QCOMPARE(r.error.context, "HPatch");

        // A directory exists but cannot be opened as a file, and it has to end in the same kind of
        // error.
        const RecordingReadResult folder = reader.load(dir.path(), nullptr, false);
        QVERIFY(!folder.ok);
        QVERIFY2(folder.error.toSourceString().startsWith(QStringLiteral("Could not open \"")),
                 qPrintable(folder.error.toSourceString()));
    }

    void recordFieldsAndFormatName_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("start");
        QTest::newRow("artdmx") << art(1) << QStringLiteral("Art-Net") << QString() << 0;
        QTest::newRow("artdmx gps") << gpsBlock(1) + art(1) << QStringLiteral("Art-Net GPS-Sync") << QString() << 143;
        QTest::newRow("kyt") << kyt("ABC", 1, "ab") << QStringLiteral("KYT (ABC)") << QStringLiteral("ABC") << 0;
        QTest::newRow("kyt gps") << gpsBlock(1) + kyt("ABC", 1, "ab") << QStringLiteral("KYT (ABC) GPS-Sync")
                                 << QStringLiteral("ABC") << 143;
        // A name of ten characters fills its field with no zero after it, so it must be ended by
        // the width of the field.
        QTest::newRow("kyt ten-byte name") << kyt("ABCDEFGHIJ", 1, "ab") << QStringLiteral("KYT (ABCDEFGHIJ)")
                                           << QStringLiteral("ABCDEFGHIJ") << 0;
        QTest::newRow("kyt no name") << kyt("", 1, "ab") << QStringLiteral("KYT") << QString() << 0;
    }
    void recordFieldsAndFormatName()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, start);
        HvxReader reader;
        const RecordingReadResult r = reader.load(put(bytes), nullptr, true);
        QVERIFY(r.ok);
        QVERIFY(r.warnings.isEmpty()); // quiet: no played-alone warning
        QTEST(reader.formatName(), "format");
        QTEST(reader.deviceName, "device");
        QCOMPARE(reader.dataStart, qint64(start));
        QCOMPARE(reader.hasGps, start == 143);
        QCOMPARE(reader.dataBytes, qint64(bytes.size() - start));
        const RecordRef rec = reader.recordAt(0, 0);
        // A KYT header is the 18 bytes of the other kind plus two markers and ten bytes of name.
        QCOMPARE(rec.headerSize, quint16(reader.kind == RecordKind::Kyt ? 30 : 18));
        // Offsets count from the start of the file, not of the data: behind a GPS block the data
        // of a KYT record begin at 143 + 30 = 173.
        QCOMPARE(rec.dataOffset, qint64(start + rec.headerSize));
        QCOMPARE(rec.portAddress, quint16(1));
        // Compares the structure in memory with the file byte by byte, which works only while it
        // is laid out like the file, without padding between its members.
        if (reader.hasGps)
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(&reader.gps), 143), bytes.left(143));
    }

    void gpsBlockFieldsAreLittleEndian()
    {
        QByteArray block(143, '\0');
        // Grouped as the block is: eight bytes of frame size, four of frame count and one universe
        // count. The size 13 on the next line leaves out the literal's closing zero.
        const char head[] = "\x01\x02\x03\x04\x05\x06\x07\x08" "\x10\x20\x30\x40" "\x03";
        block.replace(0, 13, QByteArray(head, 13));
        // The pair 34 12 has to be read as 0x1234.
        block[13] = '\x34';
        block[14] = '\x12';
        // The last of the 64 lengths sits at 13 + 126 = 139. Checking both ends of the table shows
        // that no entry is shifted; the two bytes after it are the reserved ones.
        block[13 + 2 * 63] = '\xff';
        block[14 + 2 * 63] = '\xee';
        block[141] = 'x';
        block[142] = 'y';
        const GpsMetadataBlock b = Hvx::readGpsBlock(reinterpret_cast<const uchar*>(block.constData()));
        QCOMPARE(b.frameByteSize, Q_UINT64_C(0x0807060504030201));
        QCOMPARE(b.frameCount, 0x40302010u);
        QCOMPARE(int(b.universeCount), 3);
        QCOMPARE(b.universeByteLength[0], quint16(0x1234));
        QCOMPARE(b.universeByteLength[63], quint16(0xeeff));
        QCOMPARE(b.reserved[1], quint8('y'));
    }

    void patchOrderDecidesFrames_data()
    {
        QTest::addColumn<QList<quint16>>("devicePorts");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<int>("perFrame");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QStringList>("warnings");
        const QList<quint16> fiveSix{5, 6};
        // The patch gives two records per frame, so five records make two frames and one left
        // over. By repetition alone, the same five would be one frame, since five is not a
        // multiple of two.
        QTest::newRow("follows with trailing record")
            << fiveSix << arts({5, 6, 5, 6, 5}) << true << 2 << qint64(2) << QStringList{kTrailing.arg(1)};
        // The count fits and the order does not. The frame size is then taken from the repetition,
        // which also gives 2.
        QTest::newRow("wrong order")
            << fiveSix << arts({6, 5, 6, 5}) << false << 2 << qint64(2) << QStringList{kMismatch.arg(2).arg(2)};
        QTest::newRow("fewer records than devices")
            << fiveSix << arts({5}) << false << 1 << qint64(1) << QStringList{kMismatch.arg(2).arg(1)};
        // Two devices share universe 5 and stay two records. The order of the devices tells them
        // apart, where the universe number could not.
        QTest::newRow("shared universe follows")
            << QList<quint16>{5, 5, 6} << arts({5, 5, 6, 5, 5, 6}) << true << 3 << qint64(2) << QStringList();
        // A device without pixels still takes up a record in each frame, expected with
        // Port-Address 0.
        QTest::newRow("device without pixels expects 0")
            << QList<quint16>{5, 0} << arts({5, 0, 5, 0}) << true << 2 << qint64(2) << QStringList();
        // A runtime without devices is treated as nothing to compare with, so there is no match
        // but no warning either.
        QTest::newRow("no devices uses period")
            << QList<quint16>{} << arts({5, 6, 5, 6}) << false << 2 << qint64(2) << QStringList();
        // A group file holds part of the patch, so its order is not held against the whole of it,
        // and the mismatch warning must not appear.
        QTest::newRow("gps block ignores the patch")
            << fiveSix << gpsBlock(0) + arts({6, 5, 6, 5}) << false << 2 << qint64(2) << QStringList{kGpsAlone};
    }
    void patchOrderDecidesFrames()
    {
        QFETCH(QList<quint16>, devicePorts);
        QFETCH(QByteArray, bytes);
        const PatchRuntime rt = runtimeWithDevices(devicePorts);
        HvxReader reader;
        const RecordingReadResult r = reader.load(put(bytes), &rt, false);
        QVERIFY(r.ok);
        QTEST(reader.matchesPatch, "matches");
        QTEST(reader.recordsPerFrame, "perFrame");
        QTEST(reader.frameCount, "frames");
        QTEST(texts(r.warnings), "warnings");
    }

    void framesAndRecordsOutsideTheRangeAreEmpty()
    {
        HvxReader reader;
        // Each record has its own data and trailer, so a wrong index shows up as a wrong value.
        // Frame 1 holds the last two records, with trailers 9 and 10.
        QVERIFY(reader.load(put(art(1, "a", 7) + art(2, "bb", 8) + art(1, "c", 9) + art(2, "dd", 10)), nullptr,
                            false)
                    .ok);
        QCOMPARE(reader.universes, (QList<quint16>{1, 2}));
        const QList<RecordRef> f1 = reader.frameRecords(1);
        QCOMPARE(f1.size(), 2);
        QCOMPARE(reader.data.mid(f1[1].dataOffset, f1[1].length), QByteArray("dd"));
        QCOMPARE(reader.timestampOf(f1[0]), 9);
        QVERIFY(reader.frameRecords(2).isEmpty());
        QVERIFY(reader.frameRecords(-1).isEmpty());
        QVERIFY(reader.recordAt(1, 2).isNull());
        QVERIFY(reader.recordAt(-1, 0).isNull());
        QVERIFY(reader.recordAt(0, -1).isNull());
        QCOMPARE(reader.recordAt(1, 1).portAddress, quint16(2));
        QCOMPARE(reader.timestampOf(RecordRef{}), 0);
        // With no data the trailer would start on the last byte of the file and end one past it,
        // so the answer has to be 0 and not half a value.
        QCOMPARE(reader.timestampOf(RecordRef{qint64(reader.data.size()) - 1, 0, 1, 18}), 0);
        // The cast comes before the shift because 1 << 40 does not fit a 32-bit int.
        QCOMPARE(reader.timestampOf(RecordRef{qint64(1) << 40, 4, 1, 18}), 0);
        // A copied record keeps its offset after the reader has let go of the data, and asking for
        // its timestamp must then give 0.
        const RecordRef kept = f1[0];
        reader.clear();
        QCOMPARE(reader.timestampOf(kept), 0);
        QCOMPARE(reader.frameCount, qint64(0));
        QVERIFY(reader.path.isEmpty());
    }

    void periodRule_data()
    {
        QTest::addColumn<QList<quint16>>("sequence");
        QTest::addColumn<int>("period");
        QTest::newRow("empty") << QList<quint16>{} << 0;
        QTest::newRow("one") << QList<quint16>{4} << 1;
        QTest::newRow("constant") << QList<quint16>{4, 4, 4} << 1;
        QTest::newRow("abab") << QList<quint16>{1, 2, 1, 2} << 2;
        // The last round is incomplete. A period must divide the length, so the answer is the
        // whole length of 5 and not 2.
        QTest::newRow("ababa") << QList<quint16>{1, 2, 1, 2, 1} << 5;
        // The first value comes back at once, but the sequence repeats only after three entries;
        // stopping at the first match would give 1.
        QTest::newRow("aabaab") << QList<quint16>{1, 1, 2, 1, 1, 2} << 3;
        QList<quint16> longPeriod;
        for (int rep = 0; rep < 2; ++rep)
            for (int i = 0; i < 4097; ++i)
                longPeriod.append(quint16(i));
        // The true period of 4097 is one above the limit of the search, so the 2 * 4097 = 8194
        // entries count as one period. The row after it shows that 4096 is still found.
        QTest::newRow("period above 4096 is the whole") << longPeriod << 8194;
        QList<quint16> bounded;
        for (int rep = 0; rep < 3; ++rep)
            for (int i = 0; i < 4096; ++i)
                bounded.append(quint16(i));
        QTest::newRow("period of 4096") << bounded << 4096;
    }
    void periodRule()
    {
        QFETCH(QList<quint16>, sequence);
        QTEST(HvxReader().detectPeriod(sequence), "period");
    }

    void writtenRecordingReadsBack_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("perFrame"); // given to the writer; 0 = find breaks itself
        QTest::addColumn<int>("universes");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("length");
        QTest::newRow("artdmx fixed 3x4 of 512") << 0 << 3 << 3 << 4 << 512;
        QTest::newRow("artdmx found 5x3 of 1") << 0 << 0 << 5 << 3 << 1;
        // Thirty frames of 40 ms pass the first full second at frame 25, so the timestamps checked
        // below are not all zero.
        QTest::newRow("artdmx fixed 1x30 of 170") << 0 << 1 << 1 << 30 << 170;
        QTest::newRow("kyt fixed 2x5 of 512") << 1 << 2 << 2 << 5 << 512;
        QTest::newRow("kyt found 4x2 of 3") << 1 << 0 << 4 << 2 << 3;
        QTest::newRow("artdmx over-long data") << 0 << 2 << 2 << 2 << 600;
    }
    void writtenRecordingReadsBack()
    {
        QFETCH(int, kind);
        QFETCH(int, perFrame);
        QFETCH(int, universes);
        QFETCH(int, frames);
        QFETCH(int, length);
        const QString path = dir.filePath(QStringLiteral("roundtrip.hvx"));
        // The writer adds to a file that exists, so the former row's file has to go first.
        QFile::remove(path);
        QList<QByteArray> sent;
        RecordingWriter w;
        QVERIFY(w.open(path, 40, perFrame));
        w.setFormat(RecordKind(kind), QStringLiteral("NODE-7"));
        for (int f = 0; f < frames; ++f)
            for (int u = 0; u < universes; ++u) {
                QByteArray data(length, '\0');
                // The value changes with frame, universe and position and wraps around within a
                // byte, so mixed-up records do not compare equal by chance of being all zero.
                for (int i = 0; i < length; ++i)
                    data[i] = char(f * 31 + u * 7 + i);
                // The writer keeps at most 512 data bytes per record. Shorter data pass through
                // left() unchanged, and the row with 600 expects the first 512.
                sent.append(data.left(512));
                // Ports such as 0x8000 and 0x8111 differ in both bytes and use the top bit, so a
                // swapped or masked Port-Address would be noticed.
                QVERIFY(w.writeRecord(quint16(0x8000 + u * 0x111), data));
            }
        // The file must be finished before it is loaded and before its size is compared with what
        // the reader counts.
        w.close();
        // Without a fixed figure a loaded machine may add breaks by time; the
        // reader finds the frames from the universe order either way.
        if (perFrame > 0)
            QCOMPARE(w.frames, qint64(frames));
        else
            QVERIFY(w.frames >= frames);

        HvxReader reader;
        const RecordingReadResult r = reader.load(path, nullptr, false);
        QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
        QCOMPARE(texts(r.warnings), QStringList());
        QCOMPARE(int(reader.kind), kind);
        QCOMPARE(reader.formatName(), kind == 1 ? QStringLiteral("KYT (NODE-7)") : QStringLiteral("Art-Net"));
        QCOMPARE(reader.records.size(), qsizetype(universes * frames));
        QCOMPARE(reader.recordsPerFrame, universes);
        QCOMPARE(reader.frameCount, qint64(frames));
        QCOMPARE(reader.dataBytes, w.fileSize);
        for (int f = 0; f < frames; ++f) {
            const QList<RecordRef> recs = reader.frameRecords(f);
            QCOMPARE(recs.size(), qsizetype(universes));
            for (int u = 0; u < universes; ++u) {
                QCOMPARE(recs[u].portAddress, quint16(0x8000 + u * 0x111));
                QCOMPARE(reader.data.mid(recs[u].dataOffset, recs[u].length), sent[f * universes + u]);
                // Whole seconds by integer division: frame 24 gives 960 / 1000 = 0 and frame 25
                // gives 1. This holds just for a fixed number of records per frame, where time
                // does not add breaks.
                if (perFrame > 0)
                    QCOMPARE(reader.timestampOf(recs[u]), f * 40 / 1000);
            }
        }
    }

    void appendedRecordingStaysReadable()
    {
        const QString path = dir.filePath(QStringLiteral("append.hvx"));
        QFile::remove(path);
        for (int session = 0; session < 2; ++session) {
            // A new writer for each session, leaving scope at the end of the round, so the second
            // one opens a file that already has content.
            RecordingWriter w;
            QVERIFY(w.open(path, 40, 2));
            // The second session's packets are KYT, which this file cannot take.
            w.setFormat(RecordKind(session), QStringLiteral("K"));
            for (int f = 0; f < 3; ++f) {
                w.writeRecord(1, "ab");
                w.writeRecord(2, "cd");
            }
            // Three frames of two records are refused in the second session. They are counted and
            // not written, so the file stays of one kind.
            QCOMPARE(w.skippedRecords, qint64(session == 0 ? 0 : 6));
            // Going back to the file's own kind makes records acceptable again within the same
            // session.
            w.setFormat(RecordKind::ArtDmx, QString());
            w.writeRecord(1, "ef");
            w.writeRecord(2, "gh");
        }
        HvxReader reader;
        const RecordingReadResult r = reader.load(path, nullptr, false);
        QVERIFY(r.ok);
        QVERIFY(r.warnings.isEmpty());
        // The first session leaves 6 + 2 records and the second just its last 2. These ten, in the
        // order 1, 2, make five frames.
        QCOMPARE(reader.records.size(), qsizetype(8 + 2));
        QCOMPARE(reader.frameCount, qint64(5));
    }

    void damagedFilesNeverCrash()
    {
        // Two frames with data of different lengths, so cuts and altered bytes fall on block,
        // headers, data and trailers at varying offsets.
        const QByteArray good = gpsBlock(2) + art(1, "abc") + art(2, "de") + art(1, "fgh") + art(2, "ij");
        HvxReader reader;
        // Tries each length from the empty file to the whole one. A load either fails and leaves
        // no records, or succeeds with at least one frame.
        for (int cut = 0; cut <= good.size(); ++cut) {
            const RecordingReadResult r = reader.load(put(good.left(cut)), nullptr, true);
            QVERIFY2(r.ok || reader.records.isEmpty(), qPrintable(QString::number(cut)));
            if (r.ok)
                QVERIFY(reader.frameCount >= 1 && reader.recordsPerFrame >= 1);
        }
        // The fixed seed gives the same sequence in each run, so a failing round can be repeated.
        QRandomGenerator rng(12345);
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes = good;
            for (int flips = 0; flips < 4; ++flips)
                bytes[rng.bounded(int(bytes.size()))] = char(rng.bounded(256));
            const RecordingReadResult r = reader.load(put(bytes), nullptr, false);
            if (!r.ok)
                continue;
            // The data and the two trailer bytes of each accepted record must lie inside the file,
            // whatever its length field says. as_const keeps the loop from detaching the shared
            // list.
            for (const RecordRef& rec : std::as_const(reader.records))
                QVERIFY2(rec.dataOffset + rec.length + 2 <= reader.data.size(), bytes.toHex().constData());
            // Incomplete frames are rounded away. The division relies on recordsPerFrame being at
            // least 1 after a successful load, which the cuts above check.
            QCOMPARE(reader.frameCount, qint64(reader.records.size() / reader.recordsPerFrame));
        }
    }
};

QTEST_GUILESS_MAIN(TestHvxReader)
#include "tst_hvx_reader.moc"
