/*
 * Checks which patch format importPatch picks for a file, and whether the import then succeeds. A
 * data table pairs a file name and content with the expected format name and result. For each row
 * the test writes the content into a shared temporary directory, imports it and compares the
 * returned fields. Rows with null content write nothing, so they exercise the failure to open a
 * file.
 */
#include "patch/patch_import.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include <cstring>

using namespace HPatch;

namespace {

// Compared exactly with ImportResult::formatName, so a change of wording there must be repeated
// here.
const QString kNative = QStringLiteral("Holvane QOR patch (.hpatch)");
const QString kMadrix = QStringLiteral("MADRIX 5 patch (.mpz)");
const QString kElm = QStringLiteral("ENTTEC ELM project (.elm)");

QByteArray gzip(const QByteArray& data)
{
    // Zeroed allocator fields make zlib use its default allocation functions.
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // Window bits of 31 are 15 for the largest window plus 16 for a gzip wrapper instead of a zlib
    // one.
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete
    // without a loop.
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

const QByteArray kMadrixDoc =
    "<madrix_patch version=\"0x05000000\"><patch><fixture_list><fixture><fixture_specification>"
    "<channel number=\"0\" color_channel=\"0\"/></fixture_specification><fixture_settings/></fixture>"
    "</fixture_list></patch></madrix_patch>";
const QByteArray kElmDoc =
    "<console appVersion=\"2\" version=\"1\"><model><stages><stage name=\"S\"><fixtures>"
    "<fixture dmxProtocol=\"ArtNet\" ledType=\"RGB\"><geometry type=\"line\" nbLeds=\"1\"><points>"
    "<point x=\"1\" y=\"2\"/></points></geometry></fixture></fixtures></stage></stages></model></console>";

} // namespace

class TestPatchImport : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void readerIsChosenByNameThenFirstBytes_data();
    void readerIsChosenByNameThenFirstBytes();
};

void TestPatchImport::readerIsChosenByNameThenFirstBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: the file does not exist
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("ok");

    const QByteArray json = "{\"fileFormatVersion\":\"1\",\"groups\":[]}";
    // The .mpz name outranks the JSON content, so the import is expected to fail as MADRIX.
    QTest::newRow("native json named .mpz") << "a.mpz" << json << kMadrix << false;
    QTest::newRow("native json") << "a.hpatch" << json << kNative << false;
    // Here the gzip content outranks the .elm name.
    QTest::newRow("gzip named .elm") << "b.elm" << gzip(kMadrixDoc) << kMadrix << true;
    QTest::newRow("gzip of an ELM project, any name") << "b.dat" << gzip(kElmDoc) << kMadrix << false;
    QTest::newRow("both markers early")
        << "c.xml" << QByteArray("<!-- <console appVersion -->") + kMadrixDoc << kMadrix << true;
    QTest::newRow("ELM by content") << "d.xml" << kElmDoc << kElm << true;
    QTest::newRow("ELM by name") << "d.ELMBACKUP" << kElmDoc << kElm << true;
    // The 600 spaces push the console tag out of the first 512 bytes, so the native format is
    // expected as the fallback.
    QTest::newRow("console past 512 bytes")
        << "e.xml" << QByteArray(600, ' ') + kElmDoc << kNative << false;
    QTest::newRow("missing .MPZ") << "gone.MPZ" << QByteArray() << kMadrix << false;
    QTest::newRow("missing .hpatch") << "gone.hpatch" << QByteArray() << kNative << false;
    QTest::newRow("missing .elm") << "gone.elm" << QByteArray() << kElm << false;
}

void TestPatchImport::readerIsChosenByNameThenFirstBytes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, format);
    QFETCH(bool, ok);

    // The row's tag keeps files apart in the shared directory, e.g. "native_json-a.hpatch"; the
    // name stays last to preserve its suffix.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + '-' + name);
    if (!content.isNull()) {
        // The inner scope closes the file, flushing its data before importPatch reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const ImportResult r = importPatch(path);
    QCOMPARE(r.formatName, format);
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.foreignFormat, format != kNative);
    if (content.isNull()) {
        const QString fileName = QFileInfo(path).fileName();
        // Only the prefix is compared; whatever reason follows the colon is left open.
        QVERIFY2(r.error.toSourceString().startsWith("Could not open \"" + fileName + "\": "),
                 qPrintable(r.error.toSourceString()));
    }
    if (ok)
        QCOMPARE(r.patch.sourcePath, path);
}

QTEST_GUILESS_MAIN(TestPatchImport)
#include "tst_patch_import.moc"
