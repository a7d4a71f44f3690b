/*
 * Builds small zip archives, unpacks them through Updater::extractArchive into temporary folders,
 * and checks both the returned result and the tree left on disk. The name rules are also checked
 * directly, through Updater::isSafeEntryName. A bad entry is expected to be listed as refused or
 * skipped while its neighbours still unpack and ok() stays true; passing the size cap or failing
 * to open the archive is reported as a failure. Each test that unpacks owns its QTemporaryDir, so
 * tests share no state and can run in any order.
 */
#include "updater/zip_extract.h"

#include "fake_update_service.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestZipExtract : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its _data slot by name and runs it once per row, so the two must
    // be renamed together.
    void entryNameSafety_data();
    void entryNameSafety();
    void refusedNamesWriteNothingOutsideTheDestination_data();
    void refusedNamesWriteNothingOutsideTheDestination();
    void linkEntryIsNeverCreated();
    void executeBitIsKeptButNeverSetuid();
    void fileEntryWithoutItsFolderIsSkipped();
    void corruptEntryLeavesNoPartialFile();
    void totalSizeCapStopsUnpacking();
    void bodyThatIsNotAZipReportsTheOpenError();

private:
    // Lists folders as well as files, relative to root. The sort is needed because QDirIterator
    // promises no order and callers compare whole lists.
    static QStringList filesUnder(const QString& root)
    {
        QStringList out;
        // Hidden and System keep a stray dotfile or broken link from escaping the comparison.
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root).relativeFilePath(it.next());
        out.sort();
        return out;
    }
};

void TestZipExtract::entryNameSafety_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "updater/update.exe" << true;
    QTest::newRow("folder") << "updater/" << true;
    QTest::newRow("dot component") << "./a/./b" << true;
    // Two dots count as a parent step only when they are the whole component.
    QTest::newRow("dots inside a name") << "a..b/c..d" << true;
    QTest::newRow("parent") << "../evil" << false;
    QTest::newRow("inner parent") << "a/../../evil" << false;
    // This path resolves to the destination itself, yet it is refused: the rule looks at
    // components, not at where the path ends up.
    QTest::newRow("parent at the end") << "a/.." << false;
    // A backslash is an ordinary file name character on POSIX, but it must count as a separator
    // here too.
    QTest::newRow("backslash parent") << "..\\evil" << false;
    QTest::newRow("mixed separators") << "a\\..\\../evil" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("root backslash") << "\\evil" << false;
    QTest::newRow("unc") << "\\\\server\\share\\evil" << false;
    QTest::newRow("drive") << "C:/evil" << false;
    // No slash follows the colon, so looking for "C:/" alone would miss this row.
    QTest::newRow("drive relative") << "C:evil" << false;
    QTest::newRow("stream") << "a/b:stream" << false;
    QTest::newRow("empty") << "" << false;
}

void TestZipExtract::entryNameSafety()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QVERIFY2(Updater::isSafeEntryName(name) == safe, qPrintable(name));
}

void TestZipExtract::refusedNamesWriteNothingOutsideTheDestination_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../evil.txt";
    QTest::newRow("two up") << "a/../../evil.txt";
    QTest::newRow("backslash") << "..\\evil.txt";
    QTest::newRow("backslash inner") << "a\\..\\..\\evil.txt";
    // The sandbox path does not exist yet when rows are built, so the test fills in the marker
    // later.
    QTest::newRow("absolute") << "@OUTSIDE@/evil.txt";
    QTest::newRow("drive") << "C:/evil.txt";
    QTest::newRow("drive relative") << "C:evil.txt";
    QTest::newRow("unc") << "\\\\server\\share\\evil.txt";
    QTest::newRow("colon") << "a:b/evil.txt";
}

void TestZipExtract::refusedNamesWriteNothingOutsideTheDestination()
{
    QFETCH(QString, name);
    QTemporaryDir sandbox;
    // Two levels deep, so an escape still lands where the test can see it: from in/dest,
    // "a/../../evil.txt" would end up as in/evil.txt inside the sandbox.
    const QString dest = sandbox.filePath(QStringLiteral("in/dest"));
    QVERIFY(QDir().mkpath(dest));
    name.replace(QStringLiteral("@OUTSIDE@"), sandbox.path());

    const QString zip = sandbox.filePath(QStringLiteral("p.zip"));
    QVERIFY(ZipBuilder().file(QStringLiteral("ok.txt"), "fine").file(name, "evil").write(zip));
    const Updater::ExtractResult r = Updater::extractArchive(zip, dest);

    QVERIFY(r.ok());
    // Refused names are reported exactly as stored in the archive, with separators unchanged.
    QCOMPARE(r.refused, QStringList {name});
    QCOMPARE(r.filesWritten, 1);
    // Lists the whole sandbox rather than dest, because an escaped file would appear beside or
    // above dest.
    QCOMPARE(filesUnder(sandbox.path()),
             (QStringList {QStringLiteral("in"), QStringLiteral("in/dest"), QStringLiteral("in/dest/ok.txt"),
                           QStringLiteral("p.zip")}));
}

void TestZipExtract::linkEntryIsNeverCreated()
{
    QTemporaryDir sandbox;
    const QString zip = sandbox.filePath(QStringLiteral("p.zip"));
    // The link comes first, so a.txt on disk shows that unpacking went on past it.
    QVERIFY(ZipBuilder().link(QStringLiteral("passwd"), "/etc/passwd").file(QStringLiteral("a.txt"), "a").write(zip));
    const QString dest = sandbox.filePath(QStringLiteral("d"));
    QDir().mkpath(dest);
    const Updater::ExtractResult r = Updater::extractArchive(zip, dest);
    QVERIFY(r.ok());
    // The name itself is harmless, so the entry counts as skipped for its type, not as refused.
    QCOMPARE(r.skipped, QStringList {QStringLiteral("passwd")});
    QCOMPARE(filesUnder(dest), QStringList {QStringLiteral("a.txt")});
}

void TestZipExtract::executeBitIsKeptButNeverSetuid()
{
    QTemporaryDir sandbox;
    const QString zip = sandbox.filePath(QStringLiteral("p.zip"));
    // 0106755 is a regular file (0100000) with setuid and setgid (06000) and 0755. The folder
    // entry has to precede the files, since a file whose folder is missing is skipped.
    QVERIFY(ZipBuilder()
                .folder(QStringLiteral("updater/"))
                .file(QStringLiteral("updater/update.exe"), "#!/bin/sh\n", 0106755)
                .file(QStringLiteral("updater/readme.txt"), "text", 0100644)
                .write(zip));
    const QString dest = sandbox.filePath(QStringLiteral("d"));
    QDir().mkpath(dest);
    QVERIFY(Updater::extractArchive(zip, dest).ok());

    struct stat program {};
    // Plain stat is used because QFile's permission flags have no setuid or setgid bits.
    QCOMPARE(::stat(QFile::encodeName(dest + QStringLiteral("/updater/update.exe")).constData(), &program), 0);
    QVERIFY(program.st_mode & S_IXUSR);
    QCOMPARE(program.st_mode & (S_ISUID | S_ISGID), 0u);
    QVERIFY(!QFileInfo(dest + QStringLiteral("/updater/readme.txt")).isExecutable());
}

void TestZipExtract::fileEntryWithoutItsFolderIsSkipped()
{
    QTemporaryDir sandbox;
    const QString zip = sandbox.filePath(QStringLiteral("p.zip"));
    QVERIFY(ZipBuilder().file(QStringLiteral("updater/update.exe"), "x").file(QStringLiteral("top.txt"), "t").write(zip));
    const QString dest = sandbox.filePath(QStringLiteral("d"));
    QDir().mkpath(dest);
    const Updater::ExtractResult r = Updater::extractArchive(zip, dest);
    QVERIFY(r.ok());
    // Parent folders are not created on demand: the file is skipped, and no "updater" folder
    // appears in the listing below.
    QCOMPARE(r.skipped, QStringList {QStringLiteral("updater/update.exe")});
    QCOMPARE(filesUnder(dest), QStringList {QStringLiteral("top.txt")});
}

void TestZipExtract::corruptEntryLeavesNoPartialFile()
{
    QTemporaryDir sandbox;
    const QString zip = sandbox.filePath(QStringLiteral("p.zip"));
    const QByteArray payload(200000, 'q');
    QByteArray bytes = ZipBuilder().file(QStringLiteral("big.bin"), payload).file(QStringLiteral("b.txt"), "b")
                           .bytes(zip, true);
    // Stored data starts after the 30-byte local header and the name; one
    // byte changed in the middle breaks the entry's CRC.
    const int at = bytes.indexOf(QByteArray(64, 'q'));
    // indexOf gives -1 when nothing matches, and the offset below would then hit an arbitrary
    // byte.
    QVERIFY(at > 0);
    // Overwriting in place keeps the length, so the offsets in the zip directory stay valid and
    // only this entry's checksum fails.
    bytes[at + 100000] = 'X';
    QFile f(zip);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing flushes the buffered bytes before the archive is read back.
    f.close();

    const QString dest = sandbox.filePath(QStringLiteral("d"));
    QDir().mkpath(dest);
    const Updater::ExtractResult r = Updater::extractArchive(zip, dest);
    QVERIFY(r.ok());
    QCOMPARE(r.skipped, QStringList {QStringLiteral("big.bin")});
    QCOMPARE(filesUnder(dest), QStringList {QStringLiteral("b.txt")});
}

void TestZipExtract::totalSizeCapStopsUnpacking()
{
    QTemporaryDir sandbox;
    const QString zip = sandbox.filePath(QStringLiteral("p.zip"));
    QVERIFY(ZipBuilder()
                .file(QStringLiteral("a.bin"), QByteArray(600, 'a'))
                .file(QStringLiteral("b.bin"), QByteArray(600, 'b'))
                .file(QStringLiteral("c.bin"), QByteArray(10, 'c'))
                .write(zip));
    const QString dest = sandbox.filePath(QStringLiteral("d"));
    QDir().mkpath(dest);
    // With a cap of 1000, a.bin brings the total to 600 and b.bin would make it 1200. c.bin would
    // still fit at 610, but unpacking stops at the first excess instead of trying later entries.
    const Updater::ExtractResult r = Updater::extractArchive(zip, dest, 1000);
    QVERIFY(r.capExceeded);
    QVERIFY(!r.ok());
    // Only a.bin is counted, and b.bin must not leave a partial file either.
    QCOMPARE(r.bytesWritten, quint64(600));
    QCOMPARE(filesUnder(dest), QStringList {QStringLiteral("a.bin")});
}

void TestZipExtract::bodyThatIsNotAZipReportsTheOpenError()
{
    QTemporaryDir sandbox;
    const QString zip = sandbox.filePath(QStringLiteral("p.zip"));
    QFile f(zip);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html>not found</html>");
    f.close();
    const Updater::ExtractResult r = Updater::extractArchive(zip, sandbox.path());
    QVERIFY(!r.opened);
    // libzip's own error code is passed through, so a caller can tell a non-zip body from other
    // open failures.
    QCOMPARE(r.zipError, int(ZIP_ER_NOZIP));
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestZipExtract)
#include "tst_zip_extract.moc"
