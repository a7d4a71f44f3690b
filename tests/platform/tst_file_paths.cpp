/*
 * Checks when two paths count as one file, working on real files in temporary directories that are
 * removed after each test. Existing files are compared through extra path steps and a symbolic
 * link, missing ones through their path text alone. Each test builds its own files, so their order
 * does not matter.
 */
#include "platform/file_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestFilePaths : public QObject
{
    Q_OBJECT

private:
    // Leaves a one-byte file at the path and returns false if either the open or the write fails.
    // The file is closed when f goes out of scope, before any comparison.
    static bool touch(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x", 1) == 1;
    }

private Q_SLOTS:
    void pathsToOneFileAreTheSameFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("Show_A.hvx"));
        QVERIFY(touch(file));
        // The directory must exist, or the file system could not walk through sub/.. to reach the
        // file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QString viaDotDot = dir.path() + QStringLiteral("/sub/../Show_A.hvx");
        QVERIFY2(Platform::isSameFile(file, viaDotDot), qPrintable(viaDotDot));
        QVERIFY(Platform::isSameFile(file, dir.path() + QStringLiteral("/./Show_A.hvx")));
#ifndef Q_OS_WIN
        const QString link = dir.filePath(QStringLiteral("link.hvx"));
        QVERIFY(QFile::link(file, link));
        QVERIFY2(Platform::isSameFile(file, link), qPrintable(link));
#endif
    }

    void letterCaseFollowsTheFileSystem()
    {
        QTemporaryDir dir;
        const QString upper = dir.filePath(QStringLiteral("A.hvx"));
        const QString lower = dir.filePath(QStringLiteral("a.hvx"));
        QVERIFY(touch(upper));
#ifdef Q_OS_WIN
        QVERIFY(Platform::isSameFile(upper, lower));
#else
        // Two files here, and two files named by case alone are never one.
        QVERIFY(touch(lower));
        QVERIFY(!Platform::isSameFile(upper, lower));
        QVERIFY(Platform::fileIdentityKey(upper) != Platform::fileIdentityKey(lower));
#endif
    }

    void missingFilesCompareByTheirCleanedAbsolutePath()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("none/../x.hvx"));
        const QString b = dir.filePath(QStringLiteral("x.hvx"));
        QVERIFY(Platform::isSameFile(a, b));
        QVERIFY(!Platform::isSameFile(b, dir.filePath(QStringLiteral("y.hvx"))));
        // Two empty paths share the same empty key, yet they must not count as one file.
        QVERIFY(!Platform::isSameFile(QString(), QString()));
        QVERIFY(Platform::fileIdentityKey(QString()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFilePaths)
#include "tst_file_paths.moc"
