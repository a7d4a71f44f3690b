/*
 * Checks how packet records get to disk and back: bare record files, the .hlog log with its
 * header, and the pcapng, CSV and text exports. Tests build records with inDmx or outRecord, add
 * payload through setData, write them as a raw file and let exportLog convert it, then compare
 * bytes or lines with expected ones. The pcapng tests also call the frame and block builders
 * directly. Files go to one shared temporary folder, and the time zone is set to UTC before the
 * first test. The last tests send extreme, cut-off and random records down the same path.
 */
#include "netlog/log_files.h"
#include "netlog/packet_texts.h"

#include "../file_size_limit.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>

#include <cstring>
#include <ctime>

using namespace PacketLog;

namespace {

constexpr qint64 T0 = 1700000000123LL; // 2023-11-14 22:13:20.123 UTC

// Copies the record as it lies in memory, 296 bytes with padding, so comparing two such arrays
// compares every byte and not only the fields a test has set.
QByteArray bytesOf(const PacketRecord& r)
{
    return QByteArray(reinterpret_cast<const char*>(&r), PacketRecordSize);
}

QByteArray rawOf(const QList<PacketRecord>& records)
{
    QByteArray b;
    for (const PacketRecord& r : records)
        b += bytesOf(r);
    return b;
}

// True only if the write call took all the bytes. The file is closed, and so flushed, when f goes
// out of scope, and can then be read back at once.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty array as an empty file, so only non-empty
// expected content proves that the file is there.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds the 12 header bytes: four of magic, then version and record size as little-endian 32-bit
// values, so 296 (0x128) is written 28 01 00 00. The defaults form a valid header; tests override
// them to get a refusal. The magic must have at least four characters.
QByteArray hlogHeader(quint32 version = 1, quint32 recordSize = 296, const char* magic = "GLNH")
{
    QByteArray h(magic, 4);
    appendU32Le(h, version);
    appendU32Le(h, recordSize);
    return h;
}

// Keeps at most PacketDataSize bytes, 256, and sets capturedLength to match. length is left alone,
// since it holds the size of the whole datagram: 530 with 256 kept bytes is a cut record.
void setData(PacketRecord& r, const QByteArray& payload)
{
    const int n = qMin(int(payload.size()), PacketDataSize);
    std::memcpy(r.data, payload.constData(), size_t(n));
    r.capturedLength = quint16(n);
}

// The header is 18 bytes, so 512 channels make 530, the length given to many records here. The
// OpCode goes low byte first, but the channel count high byte first: 512 becomes 02 00. A universe
// such as 0x0105 is passed as subUni 0x05 and net 0x01.
QByteArray artDmx(uchar subUni, uchar net, int channels)
{
    QByteArray b("Art-Net", 8);
    b.append(char(0x00)).append(char(0x50)); // OpCode ArtDmx
    b.append(char(0)).append(char(14));      // protocol version
    b.append(char(1)).append(char(0));       // sequence, physical
    b.append(char(subUni)).append(char(net));
    b.append(char(channels >> 8)).append(char(channels & 0xFF));
    b.append(QByteArray(channels, char(0x40)));
    return b;
}

PacketRecord inDmx(quint32 from, quint16 universe, quint16 length)
{
    PacketRecord r;
    r.timeMs = T0;
    r.direction = DirectionIn;
    r.srcIp = from;
    r.srcPort = 6454;
    r.opcode = OpArtDmx;
    r.universe = universe;
    r.length = length;
    return r;
}

// One second later than inDmx, which the exports show as 22:13:21.123. Only ArtDmx gets a
// universe, and the test itself sets the errorCode or reason that goes with the outcome.
PacketRecord outRecord(quint32 to, quint16 opcode, quint16 length, quint8 outcome = OutcomeOk)
{
    PacketRecord r;
    r.timeMs = T0 + 1000;
    r.direction = DirectionOut;
    r.dstIp = to;
    r.dstPort = 6454;
    r.opcode = opcode;
    r.universe = opcode == OpArtDmx ? 1 : 0;
    r.length = length;
    r.outcome = outcome;
    return r;
}

// Makes "Other" contain a comma and a quote, to show the CSV quoting.
class AwkwardTranslator : public QTranslator
{
public:
    // A null string tells Qt that this translator has no translation, so other texts fall back to
    // their source.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "PacketLog") == 0 && qstrcmp(source, "Other") == 0)
            return QStringLiteral("Oth\"er, x");
        return QString();
    }
    // With no file loaded the base class would report itself empty, and installTranslator would
    // then return false, which the test using this class checks.
    bool isEmpty() const override { return false; }
};

} // namespace

class TestLogFiles : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests and removed with this object. A test that reuses a name overwrites the
    // earlier file, and source.raw is rewritten by each exportRecords call.
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Goes through a raw file because exportLog reads its records from disk. If the raw write
    // fails, the export is not tried, so error belongs to the step that failed.
    bool exportRecords(const QList<PacketRecord>& records, const QString& dest, ExportFormat format,
                       QString* error = nullptr)
    {
        const QString raw = path("source.raw");
        return writeRawRecords(raw, records, error) && exportLog(raw, dest, format, error);
    }

private Q_SLOTS:
    // QtTest runs initTestCase before the other slots and skips them if it fails. A slot ending in
    // _data fills a table for the slot of the same name, which then runs once per row.
    void initTestCase();
    void formatFollowsTheSuffix_data();
    void formatFollowsTheSuffix();
    void saveFiltersListEveryFormat();
    void rawRecordsAreBareRecordsOwnerOnly();
    void rawRecordsReportAnUnwritablePath();
    void hlogExportIsByteExact();
    void hlogReadBackEqualsWhatWasWritten();
    void readLogFileChecksTheHeader_data();
    void readLogFileChecksTheHeader();
    void readLogFileLeavesOutputOnFailure();
    void exportReportsUnopenableFiles();
    void failedExportKeepsTheExistingFile();
    void exportCutShortByTheFileSystemFails_data();
    void exportCutShortByTheFileSystemFails();
    void pcapngHeadIsByteExact();
    void pcapngBlockOfTheWorkedExample();
    void pcapngLongDatagramKeepsItsOriginalLength();
    void pcapngCommentsFollowTheOutcome_data();
    void pcapngCommentsFollowTheOutcome();
    void pcapngCommentOptionIsPadded();
    void pcapngWritesCapturedFramesByProtocol();
    void craftedCapturedLengthIsClamped();
    void pcapngReadsBackWithTshark();
    void csvExportIsLineExact();
    void csvQuotesTextFieldsWithSeparators();
    void textExportIsLineExact();
    void exportsCopeWithAnyRecordValue();
    void truncatedAndRandomLogFilesNeverCrash();
};

void TestLogFiles::initTestCase()
{
    QVERIFY(dir.isValid());
    // Exports write local times; the expected lines are in UTC.
    qputenv("TZ", "UTC");
    // Setting the variable alone is not enough: tzset makes the C library read TZ again.
    tzset();
}

void TestLogFiles::formatFollowsTheSuffix_data()
{
    // The numbers are ExportFormat values. 0 is the .hlog format and also the answer for an
    // unknown or absent suffix. Upper and lower case count the same, and a dot in a folder name
    // does not count.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("format");
    QTest::newRow("pcapng upper") << "x.PCAPNG" << 1;
    QTest::newRow("pcapng") << "/a/b.c/x.pcapng" << 1;
    QTest::newRow("csv") << "x.csv" << 2;
    QTest::newRow("txt") << "x.Txt" << 3;
    QTest::newRow("log") << "x.log" << 0;
    QTest::newRow("no suffix") << "x" << 0;
    QTest::newRow("hlog") << "x.hlog" << 0;
    QTest::newRow("folder with dot") << "/a/b.csv/x" << 0;
}

void TestLogFiles::formatFollowsTheSuffix()
{
    QFETCH(QString, file);
    QFETCH(int, format);
    QCOMPARE(int(exportFormatForPath(file)), format);
}

void TestLogFiles::saveFiltersListEveryFormat()
{
    QCOMPARE(saveFileFilters(), QStringLiteral("Holvane Network Log (*.hlog);;Wireshark capture (*.pcapng);;"
                                               "Comma separated values (*.csv);;Plain text (*.txt)"));
}

// A raw file has no header and no separators: two records are exactly 592 bytes, in list order.
void TestLogFiles::rawRecordsAreBareRecordsOwnerOnly()
{
    QList<PacketRecord> records{inDmx(0x0A000002, 7, 530), outRecord(0x0A0000FF, OpArtPoll, 14)};
    setData(records[0], artDmx(7, 0, 20));
    const QString raw = path("bare.raw");
    QString error;
    QVERIFY2(writeRawRecords(raw, records, &error), qPrintable(error));
    QCOMPARE(readFile(raw), rawOf(records));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    QCOMPARE(QFileInfo(raw).permissions() & others, QFileDevice::Permissions());
    // An empty list has to cut the existing file to nothing; the two records written before must
    // not stay.
    QVERIFY(writeRawRecords(raw, {}, &error));
    QCOMPARE(QFileInfo(raw).size(), qint64(0));
}

void TestLogFiles::rawRecordsReportAnUnwritablePath()
{
    QString error;
    QVERIFY(!writeRawRecords(path("missing/dir/x.raw"), {PacketRecord()}, &error));
    QVERIFY(!error.isEmpty());
    // On Linux, /dev/full can be opened but refuses data with a no-space error, so this reaches a
    // failure after the open, whereas the missing folder above already fails at the open.
    QVERIFY(!writeRawRecords(QStringLiteral("/dev/full"), {PacketRecord()}, &error));
    QVERIFY2(!error.isEmpty(), "a short write must say why");
}

void TestLogFiles::hlogExportIsByteExact()
{
    // Values with unequal bytes make a swapped byte order or a shifted field show:
    // 0x0102030405060708 must come out as 08 07 06 05 04 03 02 01.
    PacketRecord r = inDmx(0xC0A80132, 0x0105, 530);
    r.timeMs = 0x0102030405060708LL;
    r.dstPort = 0x1122;
    r.errorCode = 0xA1B2C3D4;
    r.fromCapture = 1;
    r.outcome = OutcomePartial;
    r.reason = ReasonNoSocket;
    setData(r, QByteArray("\x01\x02\x03", 3));
    const QString dest = path("exact.hlog");
    QString error;
    QVERIFY2(exportRecords({r}, dest, ExportFormat::NetworkLog, &error), qPrintable(error));
    const QByteArray file = readFile(dest);
    QCOMPARE(file.size(), 12 + 296);

    struct Expect { int offset; QByteArray bytes; const char* field; };
    // Offsets are written as 12 header bytes plus the offset in the record. data starts at 37 and
    // takes 256 bytes up to 293, then three bytes of padding fill the record to 296; the last row,
    // from 290, therefore covers some of both.
    const Expect table[] = {
        {0, QByteArray("GLNH\x01\0\0\0\x28\x01\0\0", 12), "header"},
        {12 + 0, QByteArray("\x08\x07\x06\x05\x04\x03\x02\x01", 8), "timeMs"},
        {12 + 8, QByteArray("\x32\x01\xA8\xC0", 4), "srcIp"},
        {12 + 12, QByteArray(4, '\0'), "dstIp"},
        {12 + 16, QByteArray("\x36\x19", 2), "srcPort"},
        {12 + 18, QByteArray("\x22\x11", 2), "dstPort"},
        {12 + 20, QByteArray("\x00\x50", 2), "opcode"},
        {12 + 22, QByteArray("\x05\x01", 2), "universe"},
        {12 + 24, QByteArray("\x12\x02", 2), "length"},
        {12 + 26, QByteArray("\x03\x00", 2), "capturedLength"},
        {12 + 28, QByteArray("\xD4\xC3\xB2\xA1", 4), "errorCode"},
        {12 + 32, QByteArray("\x11\x01\x01\x03\x04", 5), "protocol..reason"},
        {12 + 37, QByteArray("\x01\x02\x03\0", 4), "data"},
        {12 + 290, QByteArray(6, '\0'), "data tail and padding"},
    };
    for (const Expect& e : table)
        QVERIFY2(file.mid(e.offset, e.bytes.size()) == e.bytes,
                 qPrintable(QStringLiteral("%1 at %2: %3").arg(QLatin1String(e.field)).arg(e.offset)
                                .arg(QLatin1String(file.mid(e.offset, e.bytes.size()).toHex(' ')))));
}

void TestLogFiles::hlogReadBackEqualsWhatWasWritten()
{
    QList<PacketRecord> records;
    for (int i = 0; i < 5; ++i) {
        PacketRecord r = inDmx(0x0A000000u + quint32(i), quint16(i), quint16(100 + i));
        r.timeMs = T0 + i;
        setData(r, artDmx(uchar(i), 0, i * 10));
        records.append(r);
    }
    // A spool (headerless) exported to .hlog opens with the same records.
    const QString spool = path("spool.hlog");
    QVERIFY(writeRawRecords(spool, records));
    QList<PacketRecord> back;
    QString error;
    // The suffix does not make it a log: the file begins with record bytes where the magic should
    // be.
    QVERIFY(!readLogFile(spool, &back, &error));
    QCOMPARE(error, QStringLiteral("This is not a Holvane network log file."));

    const QString log = path("roundtrip.hlog");
    QVERIFY2(exportLog(spool, log, ExportFormat::NetworkLog, &error), qPrintable(error));
    QVERIFY2(readLogFile(log, &back, &error), qPrintable(error));
    QCOMPARE(rawOf(back), rawOf(records));
}

void TestLogFiles::readLogFileChecksTheHeader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("error");

    // The expected messages fix the order of the checks: length, then magic, then version and
    // record size. Eleven bytes of a valid header are reported as too short, and a spool file,
    // with neither magic nor version in place, is reported for its magic.
    PacketRecord r = inDmx(1, 2, 3);
    QTest::newRow("empty file") << QByteArray() << false << 0 << "File is too short to be a Holvane network log.";
    QTest::newRow("11 bytes") << hlogHeader().left(11) << false << 0 << "File is too short to be a Holvane network log.";
    QTest::newRow("header only") << hlogHeader() << true << 0 << QString();
    // The 100 bytes after the second record are less than a whole record and are dropped without
    // an error: (592 + 100) / 296 gives 2.
    QTest::newRow("two records and a tail") << hlogHeader() + bytesOf(r) + bytesOf(r) + QByteArray(100, 'x') << true
                                            << 2 << QString();
    QTest::newRow("wrong magic") << hlogHeader(1, 296, "HLNG") + bytesOf(r) << false << 0
                                 << "This is not a Holvane network log file.";
    QTest::newRow("spool file") << bytesOf(r) << false << 0 << "This is not a Holvane network log file.";
    QTest::newRow("version 2") << hlogHeader(2) << false << 0
                               << "This log was written by an incompatible version of Holvane QOR or ORBA (file format "
                                  "2, record size 296; this build expects 1 / 296).";
    QTest::newRow("record size 300") << hlogHeader(1, 300) << false << 0
                                     << "This log was written by an incompatible version of Holvane QOR or ORBA (file "
                                        "format 1, record size 300; this build expects 1 / 296).";
    // Both values at their maximum must be printed unsigned, as 4294967295 and not as -1.
    QTest::newRow("huge version") << hlogHeader(0xFFFFFFFFu, 0xFFFFFFFFu) << false << 0
                                  << "This log was written by an incompatible version of Holvane QOR or ORBA (file "
                                     "format 4294967295, record size 4294967295; this build expects 1 / 296).";
}

void TestLogFiles::readLogFileChecksTheHeader()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(int, records);
    QFETCH(QString, error);
    const QString file = path("header.hlog");
    QVERIFY(writeFile(file, content));
    QList<PacketRecord> out;
    QString text;
    QCOMPARE(readLogFile(file, &out, &text), ok);
    // On success the message has to stay empty, as the rows with ok true expect an empty text.
    QCOMPARE(text, error);
    QCOMPARE(int(out.size()), records);
}

void TestLogFiles::readLogFileLeavesOutputOnFailure()
{
    // The list starts with one record, so both an emptied and an extended list would show. The
    // first failure is in opening the file, the second in its header; srcIp 9 then proves that the
    // record is still the same one.
    QList<PacketRecord> out{inDmx(9, 9, 9)};
    QString error;
    QVERIFY(!readLogFile(path("does-not-exist.hlog"), &out, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(out.size(), 1);
    QVERIFY(writeFile(path("short.hlog"), "GLN"));
    QVERIFY(!readLogFile(path("short.hlog"), &out, &error));
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.first().srcIp, 9u);
}

void TestLogFiles::exportReportsUnopenableFiles()
{
    QString error;
    QVERIFY(!exportLog(path("no-source.raw"), path("never.csv"), ExportFormat::Csv, &error));
    QVERIFY(!error.isEmpty());
    // A source that cannot be opened must not leave a new, empty destination behind.
    QVERIFY(!QFile::exists(path("never.csv")));

    QVERIFY(writeRawRecords(path("one.raw"), {inDmx(1, 1, 1)}));
    // Cleared so that the message checked below can come only from the second export.
    error.clear();
    QVERIFY(!exportLog(path("one.raw"), path("no/such/dir/x.txt"), ExportFormat::PlainText, &error));
    QVERIFY(!error.isEmpty());
}

void TestLogFiles::failedExportKeepsTheExistingFile()
{
    const QString dest = path("precious.csv");
    QVERIFY(writeFile(dest, "keep me\n"));
    // A source that opens but fails on reading.
    QFile probe(QStringLiteral("/proc/self/mem"));
    char byte;
    // Reading /proc/self/mem from the start fails on Linux because address 0 is not mapped,
    // although the open succeeds. The probe skips the test where that does not hold, such as on a
    // system without /proc.
    if (!probe.open(QIODevice::ReadOnly) || probe.read(&byte, 1) >= 0)
        QSKIP("no source here that fails on reading");
    probe.close();
    QString error;
    QVERIFY(!exportLog(QStringLiteral("/proc/self/mem"), dest, ExportFormat::Csv, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readFile(dest), QByteArray("keep me\n"));
}

void TestLogFiles::exportCutShortByTheFileSystemFails_data()
{
    // Gives eight rows, each of the four formats with 20 and with 5000 records. The format travels
    // as an int and is cast back in the test.
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("count");
    const struct { const char* name; ExportFormat format; } formats[] = {
        {"hlog", ExportFormat::NetworkLog}, {"pcapng", ExportFormat::Pcapng},
        {"csv", ExportFormat::Csv}, {"txt", ExportFormat::PlainText}};
    // A few records stay below the file's write buffer until the very end;
    // many go out in writes of their own while the export runs.
    for (const auto& f : formats)
        for (int count : {20, 5000})
            QTest::addRow("%s, %d records", f.name, count) << int(f.format) << count;
}

void TestLogFiles::exportCutShortByTheFileSystemFails()
{
    QFETCH(int, format);
    QFETCH(int, count);
    const auto fmt = ExportFormat(format);
    constexpr qint64 limitBytes = 1024;

    QList<PacketRecord> records;
    for (int i = 0; i < count; ++i) {
        // Each fourth record is a failed send with error 10055, so the exports have error texts
        // and comments to write as well.
        PacketRecord r = i % 4 == 3 ? outRecord(0x0A000009, OpArtDmx, 530, OutcomeFailed)
                                    : inDmx(0x0A000002, quint16(i % 8), 530);
        r.errorCode = r.outcome == OutcomeFailed ? 10055 : 0;
        r.timeMs += i;
        setData(r, artDmx(uchar(i % 8), 0, 64));
        records.append(r);
    }
    const QString raw = path("limited.raw");
    QVERIFY(writeRawRecords(raw, records));
    QString error;
    // Without a limit the same export succeeds and is larger than 1024 bytes, so the failure
    // further down can be put down to the limit. As .hlog, 20 records already take 12 + 20 * 296 =
    // 5932 bytes.
    QVERIFY2(exportLog(raw, path("unlimited.out"), fmt, &error), qPrintable(error));
    QVERIFY2(QFileInfo(path("unlimited.out")).size() > limitBytes, "the export must not fit under the limit");

    // A folder of its own, so that the listing at the end shows any temporary file the export has
    // left.
    QTemporaryDir target(dir.filePath(QStringLiteral("limited-XXXXXX")));
    QVERIFY(target.isValid());
    const QString dest = target.filePath(QStringLiteral("earlier.export"));
    // 100 lines of 31 bytes make 3100, more than the limit, so this content could not be restored
    // by writing it again while the limit holds.
    const QByteArray before = QByteArray("an earlier export of this name\n").repeated(100);
    QVERIFY(writeFile(dest, before));

    bool ok = true;
    error.clear();
    {
        // The limit object lives for this block only, while ok and error outlive it, so the
        // results are checked after its destructor has run.
        FileSizeLimit limit(limitBytes);
        QVERIFY(limit.isActive());
        ok = exportLog(raw, dest, fmt, &error);
    }
    QVERIFY2(!ok, "a cut-off export must not count as written");
    // The reason is the file system's own, not the text for a failure without one.
    QVERIFY2(!error.isEmpty() && error != QLatin1String("Unknown error"), qPrintable(error));
    QCOMPARE(readFile(dest), before);
    // QDir::Hidden matters: without it entryList would pass over a leftover whose name starts with
    // a dot.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"earlier.export"});
}

// With no records the export is just its head, 48 bytes. Later tests rely on that size when they
// skip it with mid(48) or add it to an expected file size.
void TestLogFiles::pcapngHeadIsByteExact()
{
    const QString dest = path("empty.pcapng");
    QVERIFY(exportRecords({}, dest, ExportFormat::Pcapng));
    const QByteArray expected = QByteArray::fromHex("0a0d0d0a 1c000000 4d3c2b1a 0100 0000 ffffffffffffffff 1c000000"
                                                    "01000000 14000000 6500 0000 ffff0000 14000000");
    QCOMPARE(readFile(dest).toHex(' '), expected.toHex(' '));
}

void TestLogFiles::pcapngBlockOfTheWorkedExample()
{
    // A received record of 10 kept bytes: 38-byte frame padded to 40, 72-byte block.
    PacketRecord r;
    r.timeMs = T0;
    r.direction = DirectionIn;
    r.srcIp = 0x0A000002;
    r.srcPort = 6454;
    r.length = 10;
    setData(r, QByteArray::fromHex("00010203040506070809"));
    // The block is 28 bytes before the frame, the padded frame, and 4 bytes of closing length: 28
    // + 40 + 4 = 72, or 0x48. Comparing as hex text keeps a mismatch readable.
    const QByteArray expected = QByteArray::fromHex(
        "06000000 48000000 00000000"
        "240a0600 78202018"               // 1700000000123000 us, high then low word
        "26000000 26000000"               // captured 38, original max(10, 38)
        "45000026 00000000 401170c6"      // IPv4: length 38, TTL 64, UDP, checksum
        "0a000002 00000000"               // 10.0.0.2 -> 0.0.0.0
        "19361936 00120000"               // 6454 -> 6454 (0 stands for it), length 18, no checksum
        "00010203040506070809 0000"       // payload and padding
        "48000000");
    QCOMPARE(buildEnhancedPacketBlock(r).toHex(' '), expected.toHex(' '));
    QCOMPARE(buildIpv4UdpFrame(r).size(), 38);

    const QString dest = path("one.pcapng");
    QVERIFY(exportRecords({r}, dest, ExportFormat::Pcapng));
    // After the head the file must hold this block and nothing more.
    QCOMPARE(readFile(dest).mid(48).toHex(' '), expected.toHex(' '));
}

// 256 of 530 bytes are kept, so the frame is 20 + 8 + 256 = 284 bytes, a multiple of four that
// needs no padding. The original length stays 530, while the IPv4 and UDP lengths, 284 and 264,
// describe the kept bytes, so the frame agrees with itself.
void TestLogFiles::pcapngLongDatagramKeepsItsOriginalLength()
{
    PacketRecord r = inDmx(0x0A000002, 7, 530);
    setData(r, artDmx(7, 0, 512)); // first 256 bytes kept
    const QByteArray block = buildEnhancedPacketBlock(r);
    QCOMPARE(block.size(), 32 + 284);
    const auto u32At = [&](int at) { return qFromLittleEndian<quint32>(block.constData() + at); };
    QCOMPARE(u32At(20), 284u);
    QCOMPARE(u32At(24), 530u);
    // The frame starts at 28 in the block. The total length is at 2 in the IPv4 header, and the
    // UDP length at 4 in the UDP header, so at 20 + 4 in the frame.
    QCOMPARE(qFromBigEndian<quint16>(block.constData() + 28 + 2), quint16(284)); // IPv4 total length
    QCOMPARE(qFromBigEndian<quint16>(block.constData() + 28 + 24), quint16(264)); // UDP length
}

void TestLogFiles::pcapngCommentsFollowTheOutcome_data()
{
    QTest::addColumn<int>("outcome");
    // An error code for a failed send, but a reason for a record that was not sent; the test puts
    // it in the matching field. Outcomes 0 and 4 give no comment at all, not even the note.
    QTest::addColumn<int>("detail");
    QTest::addColumn<int>("fromCapture");
    QTest::addColumn<QString>("comment");

    // The note starts with a space of its own, so a failed send without explanation has two spaces
    // before the bracket.
    const QString note = QStringLiteral(" [recorded by Holvane ORBA, not by a capture driver]");
    QTest::newRow("ok") << 0 << 0 << 0 << QString();
    QTest::newRow("failed 10055") << 1 << 10055 << 0
                                  << "SEND FAILED - WSAENOBUFS (10055). " + errorExplanation(10055) + note;
    QTest::newRow("failed without explanation") << 1 << 10060 << 0 << "SEND FAILED - WSAETIMEDOUT (10060). " + note;
    QTest::newRow("not sent") << 2 << 5 << 0 << "NOT TRANSMITTED - target address could not be resolved" + note;
    QTest::newRow("partial") << 3 << 0 << 0 << "PARTIAL WRITE" + note;
    QTest::newRow("captured gets no note") << 3 << 0 << 1 << "PARTIAL WRITE";
    QTest::newRow("outcome above 3") << 4 << 0 << 0 << QString();
}

void TestLogFiles::pcapngCommentsFollowTheOutcome()
{
    QFETCH(int, outcome);
    QFETCH(int, detail);
    QFETCH(int, fromCapture);
    QFETCH(QString, comment);
    PacketRecord r = outRecord(0x0A000009, OpArtDmx, 530, quint8(outcome));
    r.fromCapture = quint8(fromCapture);
    if (outcome == OutcomeNotSent)
        r.reason = quint8(detail);
    else
        r.errorCode = quint32(detail);
    QCOMPARE(pcapngComment(r), comment);

    const QByteArray block = buildEnhancedPacketBlock(r);
    const QByteArray utf8 = comment.toUtf8();
    // The comment takes 4 bytes of code and length, the text padded to a multiple of four, and 4
    // bytes that end the options. For PARTIAL WRITE, 13 bytes, that is 4 + 16 + 4 = 24. The size
    // is counted in UTF-8 bytes, not in characters.
    const int optionBytes = comment.isEmpty() ? 0 : 4 + int((utf8.size() + 3) & ~3) + 4;
    QCOMPARE(block.size(), 32 + 28 + 0 + optionBytes); // no payload kept in this record
    QCOMPARE(qFromLittleEndian<quint32>(block.constData() + block.size() - 4), quint32(block.size()));
    if (!comment.isEmpty()) {
        // 28 bytes of block header and a 28-byte frame put the option at 56. Its length field
        // holds the text size before padding.
        QCOMPARE(qFromLittleEndian<quint16>(block.constData() + 56), quint16(1));
        QCOMPARE(qFromLittleEndian<quint16>(block.constData() + 58), quint16(utf8.size()));
        QCOMPARE(block.mid(60, utf8.size()), utf8);
    }
}

void TestLogFiles::pcapngCommentOptionIsPadded()
{
    PacketRecord r = outRecord(0x0A000009, OpArtDmx, 30, OutcomePartial);
    r.fromCapture = 1; // "PARTIAL WRITE": 13 bytes, padded to 16
    setData(r, QByteArray(2, 'a'));
    const QByteArray block = buildEnhancedPacketBlock(r);
    // Two payload bytes make a 30-byte frame, padded to 32, so the options start at 60. The last 4
    // bytes taken off are the closing length.
    const QByteArray options = block.mid(28 + 32, block.size() - 28 - 32 - 4);
    QCOMPARE(options.toHex(' '), QByteArray::fromHex("0100 0d00 5041525449414c205752495445 000000 00000000").toHex(' '));
}

void TestLogFiles::pcapngWritesCapturedFramesByProtocol()
{
    PacketRecord tcp;
    tcp.fromCapture = 1;
    tcp.protocol = ProtocolTcp;
    tcp.srcIp = 0x0A000005;
    tcp.dstIp = 0x0A000006;
    tcp.srcPort = 443;
    tcp.dstPort = 50000;
    tcp.length = 74;
    setData(tcp, QByteArray::fromHex("01bbc350000000010000000050020000ffff0000"));
    // For captured TCP the stored data already begins with the TCP header, so only an IPv4 header
    // goes in front of it: 20 + 20 = 40 bytes. Byte 9 of that header is the protocol, 6 for TCP
    // and 17 for UDP.
    const QByteArray frame = buildPcapngFrame(tcp);
    QCOMPARE(frame.size(), 20 + 20);
    QCOMPARE(uchar(frame[9]), uchar(6));
    QCOMPARE(qFromBigEndian<quint16>(frame.constData() + 2), quint16(40));
    QCOMPARE(frame.mid(20), QByteArray(reinterpret_cast<const char*>(tcp.data), 20));
    // The Part's UDP frame for the same record stays as it is.
    QCOMPARE(uchar(buildIpv4UdpFrame(tcp)[9]), uchar(17));

    PacketRecord capturedUdp = inDmx(0x0A000002, 1, 60);
    capturedUdp.fromCapture = 1;
    setData(capturedUdp, artDmx(1, 0, 4));
    // Captured UDP keeps the payload alone, so its UDP header is built in the same way as for
    // own-socket records.
    QCOMPARE(buildPcapngFrame(capturedUdp), buildIpv4UdpFrame(capturedUdp));

    PacketRecord arp;
    arp.fromCapture = 1;
    arp.protocol = ProtocolArp;
    setData(arp, QByteArray(28, '\x01'));
    QVERIFY(buildPcapngFrame(arp).isEmpty());
    // No frame has to mean no block either, or ARP records would add empty packets to the file.
    QVERIFY(buildEnhancedPacketBlock(arp).isEmpty());

    // Own-socket records are UDP whatever their protocol byte says.
    PacketRecord own = outRecord(1, OpArtPoll, 14);
    own.protocol = ProtocolTcp;
    QCOMPARE(uchar(buildPcapngFrame(own)[9]), uchar(17));

    // ARP is left out of pcapng only, and counted there.
    const QString dest = path("arp.pcapng");
    QVERIFY(writeRawRecords(path("arp.raw"), {arp, tcp, arp}));
    // Starts at -1 so that a count that is never written would show. The 0 expected after the CSV
    // export shows in turn that the earlier 2 is overwritten.
    qint64 leftOut = -1;
    QVERIFY(exportLog(path("arp.raw"), dest, ExportFormat::Pcapng, nullptr, &leftOut));
    // The head, 32 bytes of block and the 40-byte TCP frame; neither ARP record adds anything. The
    // CSV file has four lines, its heading and all three records.
    QCOMPARE(readFile(dest).size(), 48 + 32 + 40);
    QCOMPARE(leftOut, qint64(2));
    QVERIFY(exportLog(path("arp.raw"), path("arp.csv"), ExportFormat::Csv, nullptr, &leftOut));
    QCOMPARE(readFile(path("arp.csv")).count('\n'), 4);
    QCOMPARE(leftOut, qint64(0));
}

// capturedLength comes from the record and here claims 65535 bytes where data holds 256. The
// builders have to cap it, or they would read past the array; the frame is then 28 + 256 bytes,
// whatever length says.
void TestLogFiles::craftedCapturedLengthIsClamped()
{
    PacketRecord r = inDmx(1, 1, 9000);
    std::memset(r.data, 0x55, sizeof r.data);
    r.capturedLength = 0xFFFF;
    QCOMPARE(buildIpv4UdpFrame(r).size(), 28 + 256);
    QCOMPARE(buildEnhancedPacketBlock(r).size(), 32 + 284);
    r.fromCapture = 1;
    // A captured protocol that is neither TCP, UDP nor ARP gets the IPv4 header alone, hence 20 +
    // 256 and not 28 + 256.
    r.protocol = 47;
    QCOMPARE(buildPcapngFrame(r).size(), 20 + 256);
}

// Lets an independent decoder read the export. Six records go in and five lines must come out, in
// the same order but without the ARP one.
void TestLogFiles::pcapngReadsBackWithTshark()
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        QSKIP("tshark is not installed");

    PacketRecord dmxIn = inDmx(0x0A000002, 0x105, 20);
    setData(dmxIn, artDmx(0x05, 0x01, 2));
    PacketRecord poll = outRecord(0x0A0000FF, OpArtPoll, 14);
    setData(poll, QByteArray("Art-Net\0\x00\x20\x00\x0e\x00\x00", 14));
    PacketRecord failed = outRecord(0x0A000009, OpArtDmx, 20, OutcomeFailed);
    failed.errorCode = 10055;
    setData(failed, artDmx(0x01, 0, 2));
    PacketRecord tcp;
    tcp.timeMs = T0 + 2000;
    tcp.fromCapture = 1;
    tcp.protocol = ProtocolTcp;
    tcp.srcIp = 0x0A000005;
    tcp.dstIp = 0x0A000006;
    tcp.srcPort = 443;
    tcp.dstPort = 50000;
    tcp.length = 74;
    setData(tcp, QByteArray::fromHex("01bbc350000000010000000050020000ffff0000"));
    PacketRecord arp;
    arp.fromCapture = 1;
    arp.protocol = ProtocolArp;
    arp.length = 60;
    setData(arp, QByteArray(28, '\x01'));
    PacketRecord longDmx = inDmx(0x0A000003, 7, 530);
    setData(longDmx, artDmx(7, 0, 512));

    const QString dest = path("tshark.pcapng");
    QString error;
    QVERIFY2(exportRecords({dmxIn, poll, failed, tcp, arp, longDmx}, dest, ExportFormat::Pcapng, &error),
             qPrintable(error));

    QProcess p;
    // -n keeps tshark from resolving names, and the -o option has it verify the IPv4 checksum.
    // Fields come out in the order of the -e arguments with | between them, so frame.comment is
    // field 9, counted from 0.
    p.start(tshark, {QStringLiteral("-r"), dest, QStringLiteral("-n"), QStringLiteral("-o"),
                     QStringLiteral("ip.check_checksum:TRUE"), QStringLiteral("-T"), QStringLiteral("fields"),
                     QStringLiteral("-E"), QStringLiteral("separator=|"),
                     QStringLiteral("-e"), QStringLiteral("ip.src"), QStringLiteral("-e"), QStringLiteral("ip.dst"),
                     QStringLiteral("-e"), QStringLiteral("ip.proto"), QStringLiteral("-e"), QStringLiteral("udp.srcport"),
                     QStringLiteral("-e"), QStringLiteral("udp.dstport"), QStringLiteral("-e"),
                     QStringLiteral("ip.checksum.status"), QStringLiteral("-e"), QStringLiteral("artnet.header.opcode"),
                     QStringLiteral("-e"), QStringLiteral("artnet.output.universe"), QStringLiteral("-e"),
                     QStringLiteral("frame.len"), QStringLiteral("-e"), QStringLiteral("frame.comment")});
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(p.exitCode() == 0, qPrintable(QString::fromUtf8(p.readAllStandardError())));
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 5, qPrintable(out)); // the ARP record is not in the capture

    // Address, ports, checksum good (1), Art-Net OpCode and universe as decoded.
    QCOMPARE(lines[0].section(QLatin1Char('|'), 0, 8), QStringLiteral("10.0.0.2|0.0.0.0|17|6454|6454|1|0x5000|261|48"));
    QCOMPARE(lines[1].section(QLatin1Char('|'), 0, 8), QStringLiteral("0.0.0.0|10.0.0.255|17|6454|6454|1|0x2000||42"));
    QCOMPARE(lines[2].section(QLatin1Char('|'), 0, 8), QStringLiteral("0.0.0.0|10.0.0.9|17|6454|6454|1|0x5000|1|48"));
    QVERIFY2(lines[2].section(QLatin1Char('|'), 9).startsWith(QStringLiteral("SEND FAILED - WSAENOBUFS (10055). No buffer")),
             qPrintable(lines[2]));
    QCOMPARE(lines[3].section(QLatin1Char('|'), 0, 5), QStringLiteral("10.0.0.5|10.0.0.6|6|||1"));
    // 530 is the recorded length, although the file holds only 284 bytes of this frame.
    QCOMPARE(lines[4].section(QLatin1Char('|'), 0, 8), QStringLiteral("10.0.0.3|0.0.0.0|17|6454|6454|1|0x5000|7|530"));
}

void TestLogFiles::csvExportIsLineExact()
{
    PacketRecord in = inDmx(0xC0A80132, 7, 530);
    PacketRecord failed = outRecord(0x0A000009, OpArtDmx, 18, OutcomeFailed);
    failed.errorCode = 10055;
    PacketRecord notSent = outRecord(0x02FFFFFF, OpArtPoll, 14, OutcomeNotSent);
    notSent.reason = ReasonOffline;
    notSent.timeMs = -1; // one millisecond before the epoch
    // Outcome 7 and reason 9 have no text and leave their columns empty, as does a time too far
    // off to be written as a date. The remote address 0 becomes a dash.
    PacketRecord odd = outRecord(0, 0, 5, 7);
    odd.reason = 9;
    odd.direction = 5; // not "in": shown as out
    odd.timeMs = std::numeric_limits<qint64>::max();

    const QString dest = path("table.csv");
    QString error;
    QVERIFY2(exportRecords({in, failed, notSent, odd}, dest, ExportFormat::Csv, &error), qPrintable(error));
    const QStringList lines = QString::fromUtf8(readFile(dest)).split(QLatin1Char('\n'));
    // The file ends in a newline, so split gives a last, empty element, and this list ends with
    // one too. Info is quoted in each record's row, even where its text has no comma or quote.
    const QStringList expected{
        "Time,Direction,Source,Destination,Protocol,Universe,Length,Outcome,ErrorCode,ErrorName,Reason,Info",
        "2023-11-14 22:13:20.123,IN,192.168.1.50,ORBA,ArtDmx,7,530,OK,0,,,\"ArtDmx  Universe 7  (530 bytes)\"",
        "2023-11-14 22:13:21.123,OUT,ORBA,10.0.0.9,ArtDmx,1,18,FAILED,10055,WSAENOBUFS (10055),,"
        "\"ArtDmx  Universe 1  (18 bytes)  -  SEND FAILED: WSAENOBUFS (10055)\"",
        "1969-12-31 23:59:59.999,OUT,ORBA,2.255.255.255,ArtPoll,,14,NOT SENT,0,,"
        "device offline (no ArtPollReply within the liveness window),"
        "\"ArtPoll  (14 bytes)  -  NOT SENT: device offline (no ArtPollReply within the liveness window)\"",
        ",OUT,ORBA,-,UDP,,5,,0,,,\"UDP  (5 bytes)\"",
        "",
    };
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i], expected[i]);
}

void TestLogFiles::csvQuotesTextFieldsWithSeparators()
{
    AwkwardTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Opcode 0 with protocol 47 has no name of its own and is shown as Other, the text that the
    // translator replaces.
    PacketRecord gre = inDmx(0x0A000002, 0, 5);
    gre.opcode = 0;
    gre.protocol = 47;
    const QByteArray line = csvLine(gre);
    // Removed before the QCOMPARE, which returns from the test on a mismatch.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(QString::fromUtf8(line), QStringLiteral("2023-11-14 22:13:20.123,IN,10.0.0.2,ORBA,\"Oth\"\"er, x\",,5,OK,0,,,"
                                                     "\"Oth\"\"er, x  (5 bytes)\"\n"));
}

void TestLogFiles::textExportIsLineExact()
{
    PacketRecord in = inDmx(0xC0A80132, 7, 530);
    PacketRecord failed = outRecord(0x0A000009, OpArtDmx, 18, OutcomeFailed);
    failed.errorCode = 10051;
    // 10060 has a name but no explanation, so no indented line follows it, unlike 10051.
    PacketRecord noExplanation = outRecord(0x0A000009, OpArtPoll, 14, OutcomeFailed);
    noExplanation.errorCode = 10060;
    PacketRecord percent = outRecord(0x0A000009, 0, 3);
    percent.protocol = 99;
    percent.fromCapture = 1;

    const QString dest = path("table.txt");
    QVERIFY(exportRecords({in, failed, noExplanation, percent}, dest, ExportFormat::PlainText));
    const QString expected = QStringLiteral(
        "Holvane ORBA - network log\n"
        "==========================\n"
        "\n"
        "22:13:20.123   IN  192.168.1.50 -> ORBA  ArtDmx  Universe 7  (530 bytes)\n"
        "22:13:21.123  OUT  ORBA -> 10.0.0.9  ArtDmx  Universe 1  (18 bytes)  -  SEND FAILED: WSAENETUNREACH (10051)\n"
        "        -> The network is unreachable. There is no route from the selected adapter to this destination.\n"
        "22:13:21.123  OUT  ORBA -> 10.0.0.9  ArtPoll  (14 bytes)  -  SEND FAILED: WSAETIMEDOUT (10060)\n"
        "22:13:21.123  OUT  ORBA -> 10.0.0.9  Other  (3 bytes)\n");
    QCOMPARE(QString::fromUtf8(readFile(dest)), expected);
}

void TestLogFiles::exportsCopeWithAnyRecordValue()
{
    // Records from files are outside input: every field at its extreme.
    PacketRecord r;
    // All bits set gives each 16-bit field 65535, so capturedLength again claims more than data
    // holds, and values such as outcome and direction match no known one.
    std::memset(static_cast<void*>(&r), 0xFF, sizeof r);
    QList<PacketRecord> records{r};
    // The record above has a time of only -1 ms, just before the epoch, so the smallest possible
    // time needs a record of its own.
    r.timeMs = std::numeric_limits<qint64>::min();
    records.append(r);
    const ExportFormat formats[] = {ExportFormat::NetworkLog, ExportFormat::Pcapng, ExportFormat::Csv,
                                    ExportFormat::PlainText};
    for (ExportFormat f : formats) {
        QString error;
        QVERIFY2(exportRecords(records, path("extreme.out"), f, &error), qPrintable(error));
        QVERIFY(QFileInfo(path("extreme.out")).size() > 0);
    }
}

void TestLogFiles::truncatedAndRandomLogFilesNeverCrash()
{
    // The fixed seed lets a failing round be repeated.
    QRandomGenerator rng(20261219);
    const ExportFormat formats[] = {ExportFormat::NetworkLog, ExportFormat::Pcapng, ExportFormat::Csv,
                                    ExportFormat::PlainText};

    // Every truncation of a valid two-record file.
    PacketRecord r = inDmx(0x0A000002, 7, 530);
    setData(r, artDmx(7, 0, 512));
    const QByteArray whole = hlogHeader() + bytesOf(r) + bytesOf(r);
    const QString file = path("fuzz.hlog");
    // Lengths go up by one as far as 40, which covers each cut within the 12 header bytes, and
    // then by 17. From 12 bytes on the file is valid and only whole records count: 312 bytes give
    // (312 - 12) / 296 = 1 record.
    for (int n = 0; n <= whole.size(); n += (n < 40 ? 1 : 17)) {
        QVERIFY(writeFile(file, whole.left(n)));
        QList<PacketRecord> out;
        QString error;
        const bool ok = readLogFile(file, &out, &error);
        QVERIFY2(ok == (n >= 12), qPrintable(QStringLiteral("%1 bytes: %2").arg(n).arg(error)));
        if (ok)
            QCOMPARE(int(out.size()), (n - 12) / 296);
    }

    // Random records after a valid header, read and exported in every format;
    // random unaligned bytes as an export's source.
    for (int round = 0; round < 60; ++round) {
        QByteArray noise(int(rng.bounded(2000)), '\0');
        for (char& c : noise)
            c = char(rng.bounded(256));
        // Each third round leaves out the header, so the noise itself has to pass for one. If it
        // is refused, there must be a message, and the noise then serves as the raw source, with a
        // length that need not be a multiple of 296.
        QVERIFY(writeFile(file, (round % 3 == 0 ? QByteArray() : hlogHeader()) + noise));
        QList<PacketRecord> out;
        QString error;
        if (readLogFile(file, &out, &error)) {
            QVERIFY(writeRawRecords(path("fuzz.raw"), out, &error));
        } else {
            QVERIFY(!error.isEmpty());
            QVERIFY(writeFile(path("fuzz.raw"), noise));
        }
        // The exports have to succeed from each of these sources, even from one that is empty or
        // ends in part of a record.
        for (ExportFormat f : formats)
            QVERIFY2(exportLog(path("fuzz.raw"), path("fuzz.out"), f, &error),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(error)));
    }
}

// Runs with a QCoreApplication, so no display is needed; the translator test depends on that
// object.
QTEST_GUILESS_MAIN(TestLogFiles)
#include "tst_log_files.moc"
