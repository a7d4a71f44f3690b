#include "patch/madrix_reader.h"
#include "patch/xml_element.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include <climits>
#include <cstring>

using namespace HPatch;

namespace {

QByteArray gzip(const QByteArray& data)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// A channel of one pixel: number, colour code, cell and optional extras.
QByteArray channel(int number, int code, int x = 0, int y = 0, int z = 0, const QByteArray& extra = {})
{
    return "<channel number=\"" + QByteArray::number(number) + "\" color_channel=\"" + QByteArray::number(code)
           + "\" x=\"" + QByteArray::number(x) + "\" y=\"" + QByteArray::number(y) + "\" z=\""
           + QByteArray::number(z) + "\"" + (extra.isEmpty() ? QByteArray() : " " + extra) + "/>";
}

QByteArray rgb(int base, int x = 0, int y = 0, int z = 0)
{
    return channel(base, 0, x, y, z) + channel(base + 1, 1, x, y, z) + channel(base + 2, 2, x, y, z);
}

QByteArray fixture(const QByteArray& spec, const QByteArray& settings)
{
    return "<fixture><fixture_specification>" + spec + "</fixture_specification><fixture_settings>" + settings
           + "</fixture_settings></fixture>";
}

QByteArray universeAt(int universe, int channel0 = 0)
{
    return "<dmx_universe value=\"" + QByteArray::number(universe) + "\"/><dmx_channel value=\""
           + QByteArray::number(channel0) + "\"/>";
}

QByteArray document(const QByteArray& fixtures, const QByteArray& rootAttrs = " version=\"0x05000000\"",
                    const QByteArray& product = "<product>MADRIX 5.6 - Professional</product>",
                    const QByteArray& patchExtra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<madrix_patch" + rootAttrs + ">" + product + "<patch>"
           + patchExtra + "<fixture_list>" + fixtures + "</fixture_list></patch></madrix_patch>\n";
}

QStringList sourceTexts(const QList<Message>& messages)
{
    QStringList out;
    for (const Message& m : messages)
        out.append(m.toSourceString());
    return out;
}

const Holvport& onlyPort(const ImportResult& r)
{
    return r.patch.groups.at(0).holvports.at(0);
}

const PatchFixture& onlyFixture(const ImportResult& r)
{
    return onlyPort(r).fixtures.at(0);
}

QString roles(const PatchLed& led)
{
    QStringList parts;
    for (quint8 role : led.channelRoles)
        parts.append(QString::number(role));
    return parts.join(QLatin1Char(' '));
}

// A gzip stream of prefix followed by `zeros` zero bytes, deflated a slice
// at a time: a document past the ceiling stays small when packed.
QByteArray gzipWithZeros(const QByteArray& prefix, qint64 zeros)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    const QByteArray slice(1 << 20, '\0');
    QByteArray packed;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    auto feed = [&](const QByteArray& in, int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        zs.avail_in = uInt(in.size());
        do {
            zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
            zs.avail_out = uInt(chunk.size());
            deflate(&zs, flush);
            packed.append(chunk.constData(), chunk.size() - int(zs.avail_out));
        } while (zs.avail_out == 0);
    };
    feed(prefix, Z_NO_FLUSH);
    for (qint64 left = zeros; left > 0; left -= slice.size())
        feed(left >= slice.size() ? slice : slice.left(qsizetype(left)), Z_NO_FLUSH);
    feed(QByteArray(), Z_FINISH);
    deflateEnd(&zs);
    return packed;
}

// A document spanning many of the slices in which the XML reader takes its
// input (8 KiB), with a two-byte character in every fixture name.
QByteArray manySlices()
{
    QByteArray fixtures;
    for (int i = 0; i < 300; ++i)
        fixtures += fixture(rgb(0), universeAt(1 + i % 4) + "<display_name_user value=\"Caf\xc3\xa9 "
                                        + QByteArray::number(i) + "\"/>");
    return document(fixtures);
}

} // namespace

class TestMadrixReader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_serial = 0;

    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("show.mpz"))
    {
        const QString path = m_dir.filePath(QString::number(++m_serial) + QLatin1Char('-') + name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    ImportResult import(const QByteArray& bytes, const QString& name = QStringLiteral("show.mpz"))
    {
        return importMadrix(write(bytes, name));
    }

private Q_SLOTS:
    void sniffsByNameGzipMagicOrRootText_data();
    void sniffsByNameGzipMagicOrRootText();
    void unreadableFileFailsWithItsReason_data();
    void unreadableFileFailsWithItsReason();
    void packedAndPlainGiveTheSamePatch();
    void inflateBufferStartsFromPackedSizeWithinCeiling();
    void unpackedDataAboveCeilingIsRefused();
    void headerFieldsAndFrameWarnings_data();
    void headerFieldsAndFrameWarnings();
    void pixelChannelsBecomeOneLed_data();
    void pixelChannelsBecomeOneLed();
    void rotationMovesCellsWithinGrid_data();
    void rotationMovesCellsWithinGrid();
    void skippedFixturesAreCountedOncePerKind();
    void universesMapToPortAddressesAndShareHolvports();
    void fixturePlacementFollowsAbsolutePixels();
    void absurdNumbersNeverBreakTheImport();
    void everyCutOfAPackedFileFailsCleanly();
    void streamedDocumentFailsLikeTheWholeDocument_data();
    void streamedDocumentFailsLikeTheWholeDocument();
    void packedStreamIsCheckedPastTheRootEndTag_data();
    void packedStreamIsCheckedPastTheRootEndTag();
};

void TestMadrixReader::sniffsByNameGzipMagicOrRootText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("madrix");

    QTest::newRow("upper-case suffix, no file") << QByteArray() << "ghost.MPZ" << false << true;
    QTest::newRow("no file, other suffix") << QByteArray() << "ghost.xml" << false << false;
    QTest::newRow("gzip under any name") << gzip("{}") << "patch.elm" << true << true;
    QTest::newRow("one byte of magic") << QByteArray("\x1f") << "one.bin" << true << false;
    QTest::newRow("root text early") << document({}) << "patch.xml" << true << true;
    QTest::newRow("root text past 512 bytes")
        << QByteArray(520, ' ') + document({}) << "late.xml" << true << false;
    QTest::newRow("json") << QByteArray("{\"groups\":[]}") << "patch.hpatch" << true << false;
}

void TestMadrixReader::sniffsByNameGzipMagicOrRootText()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(bool, write);
    QFETCH(bool, madrix);
    const QString path = write ? this->write(content, name) : m_dir.filePath(name);
    QCOMPARE(isMadrixPatch(path), madrix);
}

void TestMadrixReader::unreadableFileFailsWithItsReason_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("warnings");

    const QByteArray good = document(fixture(rgb(0), universeAt(1)));
    const QByteArray packed = gzip(good);
    const QString prefix = QStringLiteral("\"%1\" is not a readable MADRIX patch: ");

    QTest::newRow("truncated gzip") << packed.left(packed.size() / 2) << prefix + "the file is truncated"
                                    << QStringList();
    QTest::newRow("gzip header only") << packed.left(10) << prefix + "the file is truncated" << QStringList();
    QTest::newRow("gzip magic then junk") << QByteArray("\x1f\x8b\x01\x02junkjunkjunk")
                                          << prefix + "unknown compression method" << QStringList();
    QTest::newRow("corrupt deflate data") << packed.left(10) + QByteArray(40, '\xff') + packed.mid(50)
                                          << prefix + "invalid block type" << QStringList();
    QTest::newRow("empty") << QByteArray() << prefix + "Premature end of document. (line 1)" << QStringList();
    QTest::newRow("malformed xml") << QByteArray("<madrix_patch>\n<patch></fixture_list>")
                                   << prefix + "Opening and ending tag mismatch. (line 2)" << QStringList();
    QTest::newRow("wrong root") << QByteArray("<console appVersion=\"1\"/>")
                                << prefix + "the <madrix_patch> root element is missing" << QStringList();
    QTest::newRow("no patch") << QByteArray("<madrix_patch><fixture_list/></madrix_patch>")
                              << prefix + "the <fixture_list> element is missing" << QStringList();
    QTest::newRow("no fixture list") << QByteArray("<madrix_patch><patch/></madrix_patch>")
                                     << prefix + "the <fixture_list> element is missing" << QStringList();
    QTest::newRow("only DVI fixtures")
        << document(fixture("<protocol_type value=\"1\"/>" + rgb(0), universeAt(1)))
        << "\"%1\" contains no DMX fixtures that can be shown."
        << QStringList {"1 DVI fixture(s) were skipped: they have no DMX address, so nothing of theirs reaches "
                        "Art-Net."};
    QTest::newRow("nothing left")
        << document(fixture(channel(0, 4, 0, 0, 0, "name=\"Amber\""), universeAt(1))
                    + "<fixture><fixture_specification/></fixture>")
        << "\"%1\" contains no DMX fixtures that can be shown."
        << QStringList {"Color channels the tester cannot show yet were ignored: Amber (4) x1",
                        "1 fixture(s) have no color channel the tester can show and were skipped.",
                        "1 fixture(s) are incomplete in the file and were skipped."};
}

void TestMadrixReader::unreadableFileFailsWithItsReason()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(QStringList, warnings);
    const QString path = write(content);
    const ImportResult r = importMadrix(path);
    QVERIFY(!r.ok);
    QCOMPARE(r.error.toSourceString(), error.arg(QFileInfo(path).fileName()));
    QCOMPARE(sourceTexts(r.warnings), warnings);
    QCOMPARE(r.formatName, QStringLiteral("MADRIX 5 patch (.mpz)"));
    QVERIFY(r.foreignFormat);
    QVERIFY(r.patch.groups.empty());
}

void TestMadrixReader::packedAndPlainGiveTheSamePatch()
{
    const QByteArray plain = document(fixture(rgb(0) + rgb(3, 1), universeAt(2, 10)));
    const ImportResult a = import(plain, QStringLiteral("plain.mpz"));
    // Only the first gzip member counts: whatever follows it is ignored.
    const ImportResult b = import(gzip(plain) + "trailing bytes that are no gzip", QStringLiteral("packed.bin"));
    QVERIFY2(a.ok, qPrintable(a.error.toSourceString()));
    QVERIFY2(b.ok, qPrintable(b.error.toSourceString()));
    QCOMPARE(sourceTexts(b.warnings), sourceTexts(a.warnings));
    QCOMPARE(onlyFixture(b).leds.size(), size_t(2));
    QCOMPARE(onlyFixture(b).leds[1].address, quint16(13));
    QCOMPARE(onlyFixture(b).leds[1].posX, quint16(1));
    QCOMPARE(onlyPort(b).name, QStringLiteral("U002"));

    // Lost open: the plain open error, not the reader's sentence.
    const ImportResult missing = importMadrix(m_dir.filePath(QStringLiteral("missing.mpz")));
    QVERIFY(!missing.ok);
    QVERIFY2(missing.error.toSourceString().startsWith(QLatin1String("Could not open \"missing.mpz\": ")),
             qPrintable(missing.error.toSourceString()));
    QCOMPARE(missing.formatName, QStringLiteral("MADRIX 5 patch (.mpz)"));
    QVERIFY(missing.foreignFormat);
}

void TestMadrixReader::inflateBufferStartsFromPackedSizeWithinCeiling()
{
    QCOMPARE(madrixInflateStartSize(10 * 1024), qint64(80 * 1024));
    QCOMPARE(madrixInflateStartSize(2 * 1024), qint64(64 * 1024));
    QCOMPARE(madrixInflateStartSize(0), qint64(64 * 1024));
    QCOMPARE(madrixInflateStartSize(MadrixInflateCeiling / 8 - 1), MadrixInflateCeiling - 8);
    QCOMPARE(madrixInflateStartSize(qint64(3) << 30), MadrixInflateCeiling);
    QCOMPARE(madrixInflateStartSize(LLONG_MAX), MadrixInflateCeiling);
}

void TestMadrixReader::unpackedDataAboveCeilingIsRefused()
{
    // A stream of zeros one slice past the ceiling: packed it is tiny.
    const qint64 slices = (MadrixInflateCeiling >> 20) + 1;
    QByteArray packed = gzipWithZeros(QByteArray(), slices << 20);
    QVERIFY(!packed.isEmpty());

    QBuffer in(&packed);
    in.open(QIODevice::ReadOnly);
    QByteArray out;
    QString reason;
    QVERIFY(!inflateGzip(&in, packed.size(), &out, &reason));
    QCOMPARE(reason, QStringLiteral("the unpacked data is too large"));
    QVERIFY(out.isEmpty());
}

void TestMadrixReader::headerFieldsAndFrameWarnings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("importedFrom");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("warnings");

    const QByteArray one = fixture(rgb(0), universeAt(1));
    const QString saved = QStringLiteral("\"f.mpz\" was saved by %1 (file version %2), which this importer has not "
                                         "been checked against. Verify the result on the monitor.");

    QTest::newRow("checked version") << document(one) << "MADRIX 5.6" << "0x05000000" << QStringList();
    QTest::newRow("one digit off") << document(one, " version=\"0x05000001\"") << "MADRIX 5.6" << "0x05000001"
                                   << QStringList {saved.arg("MADRIX 5.6 - Professional", "0x05000001")};
    QTest::newRow("empty version") << document(one, " version=\"\"") << "MADRIX 5.6" << ""
                                   << QStringList {saved.arg("MADRIX 5.6 - Professional", "")};
    QTest::newRow("no version, no product") << document(one, "", "") << "MADRIX" << ""
                                            << QStringList {saved.arg("MADRIX", "")};
    QTest::newRow("product without dash") << document(one, " version=\"0x05000000\"", "<product> Tool </product>")
                                          << "Tool" << "0x05000000" << QStringList();
    QTest::newRow("blank product") << document(one, " version=\"2\"", "<product>  </product>") << "MADRIX" << "2"
                                   << QStringList {saved.arg("MADRIX", "2")};
    QTest::newRow("dash kept inside a part") << document(one, " version=\"0x05000000\"", "<product>A-B - C - D</product>")
                                             << "A-B" << "0x05000000" << QStringList();
    QTest::newRow("unknown names under root, patch and fixture list")
        << document(one + "<note/><note/>", " version=\"0x05000000\"",
                    "<product>MADRIX 5.6 - Professional</product><extra/>", "<is_patched/><odd/>")
        << "MADRIX 5.6" << "0x05000000"
        << QStringList {"Some MADRIX fields are not supported yet and were ignored: fixture_list/note x2, "
                        "madrix_patch/extra x1, patch/odd x1"};
    QTest::newRow("three fixture groups")
        << document(one, " version=\"0x05000000\"", "<product>MADRIX 5.6 - Professional</product>",
                    "<fixture_group_list><g/><g/><other/></fixture_group_list>")
        << "MADRIX 5.6" << "0x05000000"
        << QStringList {"3 MADRIX fixture group(s) were found, but groups are not imported yet; all fixtures "
                        "were placed in one group."};
    QTest::newRow("empty fixture group list")
        << document(one, " version=\"0x05000000\"", "<product>MADRIX 5.6 - Professional</product>",
                    "<fixture_group_list> </fixture_group_list>")
        << "MADRIX 5.6" << "0x05000000" << QStringList();
}

void TestMadrixReader::headerFieldsAndFrameWarnings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, importedFrom);
    QFETCH(QString, version);
    QFETCH(QStringList, warnings);
    const QString dir = m_dir.filePath(QString::number(++m_serial));
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/f.mpz");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();

    const ImportResult r = importMadrix(path);
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    QCOMPARE(sourceTexts(r.warnings), warnings);
    QCOMPARE(r.patch.importedFrom, importedFrom);
    QCOMPARE(r.patch.fileFormatVersion, version);
    QCOMPARE(r.patch.projectName, QStringLiteral("f"));
    QCOMPARE(r.patch.sourcePath, path);
    QCOMPARE(r.patch.selectedChLimit, 512);
    QCOMPARE(r.patch.groups.size(), size_t(1));
    QCOMPARE(r.patch.groups[0].name, QStringLiteral("MADRIX"));
    QCOMPARE(r.patch.groups[0].color, QColor(240, 130, 32));
    QVERIFY(!r.patch.groups[0].id.isNull());
}

void TestMadrixReader::pixelChannelsBecomeOneLed_data()
{
    QTest::addColumn<QByteArray>("spec");
    QTest::addColumn<int>("startChannel");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("roles");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("rgb") << rgb(0) << 7 << 7 << "1 2 3 0 0 0" << QStringList();
    QTest::newRow("white and named whites")
        << channel(0, 3) + channel(1, 4, 0, 0, 0, "name=\"Warm White\"") + channel(2, 5, 0, 0, 0, "name=\"Cold White\"")
               + channel(3, 5, 0, 0, 0, "name=\"COOL\"") + channel(4, -2, 0, 0, 0, "name=\"cool warm\"")
        << 0 << 0 << "4 6 5 5 6 0" << QStringList();
    QTest::newRow("amber ignored, gap keeps role 0")
        << channel(0, 0) + channel(1, 4, 0, 0, 0, "name=\"Amber\"") + channel(2, 2) << 0 << 0 << "1 0 3 0 0 0"
        << QStringList {"Color channels the tester cannot show yet were ignored: Amber (4) x1"};
    QTest::newRow("fixed value channel skipped")
        << channel(0, 0) + channel(1, 1, 0, 0, 0, "fixed_value=\"255\"") << 0 << 0 << "1 0 0 0 0 0" << QStringList();
    QTest::newRow("span over six from number 4")
        << channel(4, 0) + channel(5, 1) + channel(6, 2) + channel(7, 3) + channel(8, 0) + channel(9, 1)
               + channel(10, 2) + channel(11, 3)
        << 20 << 24 << "1 2 3 4 1 2"
        << QStringList {"1 fixture(s) have pixels whose color channels span more than 6 DMX channels; only the "
                        "first 6 are shown."};
    QTest::newRow("past channel 512") << rgb(0) << 510 << 510 << "1 2 3 0 0 0"
                                      << QStringList {"1 fixture(s) run past DMX channel 512 of their universe; "
                                                      "channels beyond 512 are not shown."};
    QTest::newRow("ends on channel 512") << channel(0, 0) + channel(1, 1) << 510 << 510 << "1 2 0 0 0 0"
                                         << QStringList();
    QTest::newRow("later channel replaces same number") << channel(0, 0) + channel(0, 2) << 0 << 0
                                                        << "3 0 0 0 0 0" << QStringList();
    QTest::newRow("unknown channel attribute")
        << channel(0, 0, 0, 0, 0, "version=\"1\" default_value=\"0\" weight=\"2\"") << 0 << 0 << "1 0 0 0 0 0"
        << QStringList {"Some MADRIX fields are not supported yet and were ignored: channel@weight x1"};
}

void TestMadrixReader::pixelChannelsBecomeOneLed()
{
    QFETCH(QByteArray, spec);
    QFETCH(int, startChannel);
    QFETCH(int, address);
    QFETCH(QString, roles);
    QFETCH(QStringList, warnings);
    const ImportResult r = import(document(fixture(spec, universeAt(1, startChannel))));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    QCOMPARE(sourceTexts(r.warnings), warnings);
    const PatchFixture& f = onlyFixture(r);
    QCOMPARE(f.leds.size(), size_t(1));
    QCOMPARE(int(f.leds[0].address), address);
    QCOMPARE(::roles(f.leds[0]), roles);
}

void TestMadrixReader::rotationMovesCellsWithinGrid_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<QStringList>("warnings");

    const QString multi = QStringLiteral("1 rotated multi-pixel fixture(s): the pixel layout after rotation has not "
                                         "been verified against MADRIX yet. Check them on the monitor.");
    const QString field = QStringLiteral("Some MADRIX fields are not supported yet and were ignored: %1");
    QTest::newRow("0") << 0 << QPoint(0, 0) << QStringList();
    QTest::newRow("1") << 1 << QPoint(1, 0) << QStringList {multi};
    QTest::newRow("2") << 2 << QPoint(2, 1) << QStringList {multi};
    QTest::newRow("3") << 3 << QPoint(0, 2) << QStringList {multi};
    QTest::newRow("5 acts as 1") << 5 << QPoint(1, 0)
                                 << QStringList {field.arg("fixture_settings/rotation=5 x1"), multi};
    QTest::newRow("-1 acts as 3") << -1 << QPoint(0, 2)
                                  << QStringList {field.arg("fixture_settings/rotation=-1 x1"), multi};
}

void TestMadrixReader::rotationMovesCellsWithinGrid()
{
    QFETCH(int, rotation);
    QFETCH(QPoint, cell);
    QFETCH(QStringList, warnings);
    // A 3 x 2 grid with its first cell red and its last cell blue; the
    // fixture sits at (10, 20) so that the cells read as absolute pixels.
    const QByteArray spec = "<pixel_count x=\"3\" y=\"2\"/>" + channel(0, 0, 0, 0) + channel(1, 2, 2, 1);
    const QByteArray settings = "<position x=\"10\" y=\"20\" z=\"0\"/><rotation value=\""
                                + QByteArray::number(rotation) + "\"/>" + universeAt(1);
    const ImportResult r = import(document(fixture(spec, settings)));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    QCOMPARE(sourceTexts(r.warnings), warnings);
    const PatchFixture& f = onlyFixture(r);
    QCOMPARE(f.leds.size(), size_t(2));
    QCOMPARE(f.leds[0].channelRoles[0], quint8(RoleRed));
    const QPoint red(int(f.scenePosX / 10.0) + f.leds[0].posX, int(f.scenePosY / 10.0) + f.leds[0].posY);
    QCOMPARE(red, QPoint(10, 20) + cell);
    QCOMPARE(f.rotationAngle, 0.0);
}

void TestMadrixReader::skippedFixturesAreCountedOncePerKind()
{
    const QByteArray fixtures = "<fixture><fixture_specification>" + rgb(0) + "</fixture_specification></fixture>"
                                + fixture("<protocol_type value=\"1\"/>", universeAt(1))
                                + fixture("<protocol_type value=\"1\"/>", universeAt(1))
                                + fixture("<pixel_count x=\"2\" y=\"1\"/>", universeAt(1))
                                + fixture(rgb(0), universeAt(0)) + fixture(rgb(0), universeAt(32769))
                                + fixture(rgb(0), "<fixture_name value=\"missing universe\"/>")
                                + fixture(rgb(0), universeAt(32768)) + "<odd/>";
    const ImportResult r = import(document(fixtures));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    QCOMPARE(sourceTexts(r.warnings),
             (QStringList {
                 "Some MADRIX fields are not supported yet and were ignored: fixture_list/odd x1, "
                 "fixture_settings/fixture_name x1",
                 "2 DVI fixture(s) were skipped: they have no DMX address, so nothing of theirs reaches Art-Net.",
                 "1 fixture(s) have no color channel the tester can show and were skipped.",
                 "2 fixture(s) use a universe that does not fit an Art-Net Port-Address and were skipped.",
                 "1 fixture(s) are incomplete in the file and were skipped.",
             }));
    const auto& ports = r.patch.groups[0].holvports;
    QCOMPARE(ports.size(), size_t(2));
    QCOMPARE(ports[0].name, QStringLiteral("U001")); // a missing universe means 1
    QCOMPARE(ports[0].portAddress(), quint16(0));
    QCOMPARE(ports[1].name, QStringLiteral("U32768"));
    QCOMPARE(ports[1].portAddress(), quint16(0x7FFF));
}

void TestMadrixReader::universesMapToPortAddressesAndShareHolvports()
{
    const auto named = [](const char* name, int universe) {
        return fixture(rgb(0), "<display_name_user value=\"" + QByteArray(name) + "\"/>" + universeAt(universe));
    };
    const ImportResult r = import(document(named("five", 5) + named("one", 1) + named("three-a", 300)
                                           + named("three-b", 300) + named("thousand", 1000)));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    const auto& ports = r.patch.groups[0].holvports;
    QCOMPARE(ports.size(), size_t(4));
    QCOMPARE(ports[0].name, QStringLiteral("U001"));
    QCOMPARE(ports[1].name, QStringLiteral("U005"));
    QCOMPARE(ports[2].name, QStringLiteral("U300"));
    QCOMPARE(ports[3].name, QStringLiteral("U1000"));
    // 300 is Port-Address 299 = 0x12B: net 1, Sub-Net 2, universe 11.
    QCOMPARE(int(ports[2].net), 1);
    QCOMPARE(int(ports[2].subNet), 2);
    QCOMPARE(int(ports[2].universe), 11);
    QCOMPARE(ports[2].portAddress(), quint16(0x12B));
    QCOMPARE(ports[2].targetIP, (QList<qint32> {255, 255, 255, 255}));
    QCOMPARE(ports[2].fixtures.size(), size_t(2));
    QCOMPARE(ports[2].fixtures[0].name, QStringLiteral("three-a"));
    QCOMPARE(ports[2].fixtures[1].name, QStringLiteral("three-b"));
}

void TestMadrixReader::fixturePlacementFollowsAbsolutePixels()
{
    // Name falls back from the user's to the display to the fixture name.
    const QByteArray spec = "<display_name value=\"\"/><fixture_name value=\"Bar\"/><pixel_count x=\"4\" y=\"1\"/>"
                            + channel(0, 0, 0, 0, 1);
    const ImportResult r = import(document(fixture(spec, "<position x=\"5\" y=\"2\" z=\"3\"/>" + universeAt(1))
                                           + fixture("<pixel_count x=\"4\" y=\"1\"/>" + channel(0, 0, 7, 0)
                                                         + channel(1, 1, 0, 0),
                                                     "<rotation value=\"2\"/>" + universeAt(1))));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    const PatchFixture& f = onlyPort(r).fixtures.at(0);
    QCOMPARE(f.name, QStringLiteral("Bar"));
    QCOMPARE(f.maxChannelCount, quint16(1));
    QCOMPARE(f.scenePosX, 50.0);
    QCOMPARE(f.scenePosY, 20.0);
    QCOMPARE(f.rect, QRectF(0, 0, 10, 10));
    QCOMPARE(f.dimX, 1);
    QCOMPARE(f.dimY, 1);
    QCOMPARE(f.dimZ, 1);
    QCOMPARE(f.leds.size(), size_t(1));
    QCOMPARE(f.leds[0].posX, quint16(0));
    QCOMPARE(f.leds[0].posZ, quint16(4)); // absolute layer, not relative to the box
    QVERIFY(f.hasLayout);
    QVERIFY(!f.placedLeds);
    QCOMPARE(f.ledSize, 10.0);

    // A channel at x = 7 widens the 4 x 1 grid to 8 before the half turn:
    // cell 7 lands on column 0 and cell 0 on column 7.
    const PatchFixture& g = onlyPort(r).fixtures.at(1);
    QCOMPARE(g.maxChannelCount, quint16(2));
    QCOMPARE(g.leds.size(), size_t(2));
    QCOMPARE(g.leds[0].channelRoles[0], quint8(RoleGreen)); // cell (0, 0) comes first in map order
    QCOMPARE(g.leds[0].posX, quint16(7));
    QCOMPARE(g.leds[1].posX, quint16(0));
    QCOMPARE(g.dimX, 8);
    QCOMPARE(g.rect, QRectF(0, 0, 80, 10));
}

void TestMadrixReader::absurdNumbersNeverBreakTheImport()
{
    const QByteArray big = QByteArray::number(INT_MAX);
    const QByteArray small = QByteArray::number(INT_MIN);
    const QByteArray spec = "<pixel_count x=\"" + big + "\" y=\"" + big + "\"/>"
                            + channel(INT_MAX, 0, INT_MAX, INT_MAX, INT_MAX) + channel(INT_MIN, 1, INT_MAX, INT_MAX, INT_MAX)
                            + channel(0, INT_MIN, 0, 0, 0, "name=\"warm\"") + channel(3, 0, -5, -5, -5)
                            + "<channel number=\"99999999999\" color_channel=\"x\" x=\"1e9\"/>";
    const QByteArray settings = "<position x=\"" + big + "\" y=\"" + small + "\" z=\"" + big + "\"/><rotation value=\""
                                + small + "\"/><dmx_universe value=\"32768\"/><dmx_channel value=\"" + big + "\"/>";
    const ImportResult r = import(document(fixture(spec, settings) + fixture(rgb(0), universeAt(INT_MIN))));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    const PatchFixture& f = onlyFixture(r);
    QCOMPARE(f.leds.size(), size_t(2));
    QCOMPARE(f.leds[0].address, quint16(65535)); // start channel plus number 0, clamped
    QCOMPARE(f.leds[1].address, quint16(0));     // INT_MAX + INT_MIN, clamped
    QVERIFY(f.dimX >= 1 && f.dimY >= 1 && f.dimZ >= 1);
}

void TestMadrixReader::everyCutOfAPackedFileFailsCleanly()
{
    const QByteArray plain = document(fixture(rgb(0) + rgb(3, 1, 1), universeAt(3)) + fixture(rgb(0), universeAt(9)));
    const QByteArray packed = gzip(plain);
    QVERIFY(import(packed).ok);
    for (qsizetype cut = 2; cut < packed.size(); ++cut) {
        const ImportResult r = import(packed.left(cut));
        QVERIFY2(!r.ok, qPrintable(QString::number(cut)));
        // The stream ends early, or its trailer (checksum, length) is cut.
        QVERIFY2(r.error.toSourceString().endsWith(QLatin1String(": the file is truncated")),
                 qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(r.error.toSourceString())));
    }
    // A plain document fails for every cut before its root's end tag is whole.
    const qsizetype whole = plain.lastIndexOf("</madrix_patch>") + qsizetype(sizeof "</madrix_patch>") - 1;
    for (qsizetype cut = 0; cut < whole; cut += 7) {
        const ImportResult r = import(plain.left(cut));
        QVERIFY2(!r.ok && !r.error.isEmpty(), plain.left(cut).constData());
    }
}

void TestMadrixReader::streamedDocumentFailsLikeTheWholeDocument_data()
{
    QTest::addColumn<QByteArray>("plain");

    constexpr qsizetype kSlice = 8192;
    const QByteArray good = manySlices();
    const qsizetype declEnd = good.indexOf('\n') + 1;
    auto withByte = [&](qsizetype at, char byte) {
        QByteArray out = good;
        out[at] = byte;
        return out;
    };
    // A comment in front of the fixtures moves the first two-byte character
    // so that it straddles the end of the first slice.
    const qsizetype list = good.indexOf("<fixture_list>") + qsizetype(sizeof "<fixture_list>") - 1;
    const qsizetype firstWide = good.indexOf("\xc3\xa9", list);
    const qsizetype pad = kSlice - 1 - firstWide - 7;
    const QByteArray straddling = good.left(list) + "<!--" + QByteArray(pad, ' ') + "-->" + good.mid(list);
    const qsizetype late = good.indexOf("<fixture>", 3 * kSlice);
    QByteArray deep;
    for (int i = 0; i < MaxXmlDepth; ++i)
        deep += "<e>";

    QTest::newRow("whole") << good;
    QTest::newRow("two-byte character across slices") << straddling;
    QTest::newRow("bad byte in a later slice") << withByte(2 * kSlice + 100, '\xff');
    QTest::newRow("bad byte in a later slice, no declaration") << withByte(2 * kSlice + 100, '\xff').mid(declEnd);
    QTest::newRow("bad byte after the root") << good + "\xff\n";
    QTest::newRow("lone lead byte at a slice end") << withByte(kSlice - 1, '\xc3');
    QTest::newRow("tag mismatch three slices in") << good.left(late) + "</oops>" + good.mid(late);
    QTest::newRow("cut inside a slice") << good.left(2 * kSlice + 77);
    QTest::newRow("cut at a slice end") << good.left(2 * kSlice);
    QTest::newRow("cut inside a two-byte character") << straddling.left(kSlice);
    QTest::newRow("too deep in a skipped element")
        << document(fixture(rgb(0), universeAt(1)), " version=\"0x05000000\"",
                    "<product>MADRIX 5.6 - Professional</product>", "<odd>" + deep + "</odd>");
    QTest::newRow("too deep in a fixture") << document(fixture(rgb(0), universeAt(1) + deep));
    QTest::newRow("too deep in the fixture groups")
        << document(fixture(rgb(0), universeAt(1)), " version=\"0x05000000\"",
                    "<product>MADRIX 5.6 - Professional</product>", "<fixture_group_list>" + deep);
}

void TestMadrixReader::streamedDocumentFailsLikeTheWholeDocument()
{
    // The reader takes the document slice by slice as it unpacks; the
    // outcome is the one of reading the whole document in one piece.
    QFETCH(QByteArray, plain);
    XmlElement root;
    QString reason;
    const bool whole = parseXmlDocument(plain, &root, &reason);
    for (const bool packed : {false, true}) {
        const QString path = write(packed ? gzip(plain) : plain);
        const ImportResult r = importMadrix(path);
        const QString label = QStringLiteral("%1: %2").arg(packed ? "packed" : "plain", r.error.toSourceString());
        if (whole) {
            QVERIFY2(r.ok, qPrintable(label));
            size_t fixtures = 0;
            for (const Holvport& port : r.patch.groups.at(0).holvports)
                fixtures += port.fixtures.size();
            QCOMPARE(fixtures, size_t(300));
            QCOMPARE(onlyFixture(r).name, QString::fromUtf8("Caf\xc3\xa9 0"));
        } else {
            QVERIFY2(!r.ok, qPrintable(label));
            QCOMPARE(r.error.toSourceString(),
                     QStringLiteral("\"%1\" is not a readable MADRIX patch: %2").arg(QFileInfo(path).fileName(), reason));
            QVERIFY(r.warnings.isEmpty());
        }
    }
}

void TestMadrixReader::packedStreamIsCheckedPastTheRootEndTag_data()
{
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<QString>("reason");

    // Whatever follows the root element is not read as XML, but the packed
    // stream around it must still be whole, intact and within the ceiling.
    const QByteArray good = document(fixture(rgb(0), universeAt(1)));
    QByteArray badCheck = gzip(good + QByteArray(20000, ' '));
    badCheck[badCheck.size() - 8] = char(badCheck[badCheck.size() - 8] ^ 0x55);
    const QByteArray tail = gzip(good + QByteArray(300000, 'x'));

    QTest::newRow("checksum broken") << badCheck << "incorrect data check";
    QTest::newRow("cut long after the root") << tail.left(tail.size() - 40) << "the file is truncated";
    QTest::newRow("past the ceiling after the root")
        << gzipWithZeros(good, MadrixInflateCeiling) << "the unpacked data is too large";
}

void TestMadrixReader::packedStreamIsCheckedPastTheRootEndTag()
{
    QFETCH(QByteArray, packed);
    QFETCH(QString, reason);
    const QString path = write(packed);
    const ImportResult r = importMadrix(path);
    QVERIFY(!r.ok);
    QCOMPARE(r.error.toSourceString(),
             QStringLiteral("\"%1\" is not a readable MADRIX patch: %2").arg(QFileInfo(path).fileName(), reason));
    QVERIFY(r.warnings.isEmpty());
}

QTEST_GUILESS_MAIN(TestMadrixReader)
#include "tst_madrix_reader.moc"
