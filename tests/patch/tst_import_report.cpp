#include "patch/import_report.h"

#include "i18n/i18n.h"

#include "../file_size_limit.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

// German for the few texts these tests use, whatever the context.
class GermanTranslator : public QTranslator
{
public:
    QString translate(const char*, const char* source, const char*, int) const override
    {
        static const QHash<QString, QString> table{
            {QStringLiteral("The file is damaged."), QStringLiteral("Die Datei ist beschädigt.")},
            {QStringLiteral("%1 fixture(s) skipped."), QStringLiteral("%1 Fixture(s) übersprungen.")},
        };
        return table.value(QString::fromUtf8(source));
    }
    bool isEmpty() const override { return false; }
};

Message damaged() { return Message{"HPatch", "The file is damaged.", {}, {}, {}}; }
Message skipped(int n)
{
    Message m{"HPatch", "%1 fixture(s) skipped.", {}, {}, {}};
    m.arg(n);
    return m;
}

QString readReport(const QString& folder)
{
    QFile f(folder + QStringLiteral("/report.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = f.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("<no byte-order mark>");
    return QString::fromUtf8(bytes.mid(3));
}

QStringList subFolders(const QString& logs)
{
    return QDir(logs).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

const QDateTime noon(QDate(2026, 3, 14), QTime(12, 30, 5));

} // namespace

class TestImportReport : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString logs;
    QString source;

private Q_SLOTS:
    void init()
    {
        QVERIFY(work.isValid());
        logs = work.filePath(QStringLiteral("logs-%1").arg(QTest::currentTestFunction()));
        source = work.filePath(QStringLiteral("show.mpz"));
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<MadrixPatch>broken");
    }
    void cleanup() { I18n::applyLanguage(QStringLiteral("en")); }

    void messageBlock_data()
    {
        QTest::addColumn<bool>("withError");
        QTest::addColumn<int>("warningCount");
        QTest::addColumn<QString>("block");
        QTest::newRow("neither") << false << 0 << "";
        QTest::newRow("error only") << true << 0 << "Error:\n  The file is damaged.\n";
        QTest::newRow("warnings only") << false << 2
            << "Warnings:\n  1. 1 fixture(s) skipped.\n  2. 2 fixture(s) skipped.\n";
        QTest::newRow("error and two warnings") << true << 2
            << "Error:\n  The file is damaged.\n\nWarnings:\n  1. 1 fixture(s) skipped.\n  2. 2 fixture(s) skipped.\n";
    }
    void messageBlock()
    {
        QFETCH(bool, withError);
        QFETCH(int, warningCount);
        QFETCH(QString, block);
        QList<Message> warnings;
        for (int i = 1; i <= warningCount; ++i)
            warnings << skipped(i);
        QCOMPARE(HPatch::formatImportMessages(withError ? damaged() : Message(), warnings, true), block);
        // A literal error counts as an error too.
        if (withError)
            QVERIFY(HPatch::formatImportMessages(Message::fromLiteral(QStringLiteral("x")), {}, true)
                        .startsWith(QStringLiteral("Error:\n  x\n")));
    }

    void reportLinesFingerprintAndCopy()
    {
        const QList<Message> warnings{skipped(3), skipped(4)};
        const ImportReportOutcome out =
            HPatch::writeImportReportTo(logs, noon, source, QStringLiteral("MADRIX 5"), Message(), warnings);
        QVERIFY2(out.ok, qPrintable(out.error));
        QVERIFY(!out.alreadySaved);
        QVERIFY(out.error.isEmpty());
        QCOMPARE(out.folder, logs + QStringLiteral("/2026-03-14_12-30-05"));

        const QByteArray bytes("<MadrixPatch>broken");
        const QString block = QStringLiteral("Warnings:\n  1. 3 fixture(s) skipped.\n  2. 4 fixture(s) skipped.\n");
        const QString fingerprint = QString::fromLatin1(
            QCryptographicHash::hash(bytes + block.toUtf8(), QCryptographicHash::Sha256).toHex());
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        QCOMPARE(HPatch::importFingerprint(bytes, block), fingerprint);

        const QString expected = QStringLiteral("Holvane ORBA 1.0.0 - patch import report\n"
                                                "Fingerprint: %1\n"
                                                "\n"
                                                "Time:      2026-03-14 12:30:05\n"
                                                "Source:    %2\n"
                                                "Format:    MADRIX 5\n"
                                                "Size:      19 bytes\n"
                                                "SHA-256:   %3\n"
                                                "Copy:      show.mpz\n"
                                                "Result:    loaded with 2 warning(s)\n"
                                                "Language:  en\n"
                                                "\n")
                                     .arg(fingerprint, QDir::toNativeSeparators(source), sha)
                                 + block;
        QCOMPARE(readReport(out.folder), expected);

        QFile copy(out.folder + QStringLiteral("/show.mpz"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), bytes);
        QCOMPARE(QDir(out.folder).entryList(QDir::Files).size(), 2); // no temporary file left
    }

    void sameProblemIsReportedOnce()
    {
        const ImportReportOutcome first =
            HPatch::writeImportReportTo(logs, noon, source, QStringLiteral("MADRIX 5"), damaged(), {});
        QVERIFY(first.ok);
        const ImportReportOutcome second = HPatch::writeImportReportTo(
            logs, noon.addSecs(60), source, QStringLiteral("MADRIX 5"), damaged(), {});
        QVERIFY(!second.ok);
        QVERIFY(second.alreadySaved);
        QCOMPARE(second.folder, first.folder);
        QCOMPARE(subFolders(logs).size(), 1);
        QVERIFY(readReport(first.folder).contains(QStringLiteral("Result:    not loaded\n")));
    }

    void differentWarningsInTheSameSecondGetNumberedFolders()
    {
        for (int i = 1; i <= 3; ++i) {
            const ImportReportOutcome out = HPatch::writeImportReportTo(
                logs, noon, source, QStringLiteral("ENTTEC ELM"), Message(), {skipped(i)});
            QVERIFY2(out.ok, qPrintable(out.error));
        }
        QCOMPARE(subFolders(logs), (QStringList{"2026-03-14_12-30-05", "2026-03-14_12-30-05_2",
                                                "2026-03-14_12-30-05_3"}));
    }

    void changedSourceBytesGiveANewReport()
    {
        QVERIFY(HPatch::writeImportReportTo(logs, noon, source, QStringLiteral("MADRIX 5"), damaged(), {}).ok);
        QFile f(source);
        QVERIFY(f.open(QIODevice::Append));
        f.write("!");
        f.close();
        QVERIFY(HPatch::writeImportReportTo(logs, noon, source, QStringLiteral("MADRIX 5"), damaged(), {}).ok);
        QCOMPARE(subFolders(logs).size(), 2);
    }

    void foreignFoldersAndReportsArePassedOver()
    {
        QVERIFY(QDir().mkpath(logs + QStringLiteral("/a-empty")));
        QVERIFY(QDir().mkpath(logs + QStringLiteral("/b-other")));
        QFile other(logs + QStringLiteral("/b-other/report.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("Some report\nFingerprint: 0000\n");
        other.close();
        const ImportReportOutcome out =
            HPatch::writeImportReportTo(logs, noon, source, QStringLiteral("MADRIX 5"), damaged(), {});
        QVERIFY(out.ok);
        QVERIFY(!out.alreadySaved);
    }

    void interfaceLanguageBlockFollowsEnglish()
    {
        QVERIFY(I18n::applyLanguage(QStringLiteral("de")));
        GermanTranslator german;
        QCoreApplication::installTranslator(&german);
        const QList<Message> warnings{skipped(1), skipped(2)};
        const ImportReportOutcome out =
            HPatch::writeImportReportTo(logs, noon, source, QStringLiteral("MADRIX 5"), damaged(), warnings);
        QCoreApplication::removeTranslator(&german);
        QVERIFY(out.ok);
        const QString report = readReport(out.folder);
        QVERIFY(report.contains(QStringLiteral("Language:  de\n")));
        QVERIFY2(report.endsWith(QStringLiteral("\nError:\n  The file is damaged.\n\nWarnings:\n"
                                                "  1. 1 fixture(s) skipped.\n  2. 2 fixture(s) skipped.\n"
                                                "\n--- In the interface language (de) ---\n\n"
                                                "Error:\n  Die Datei ist beschädigt.\n\nWarnings:\n"
                                                "  1. 1 Fixture(s) übersprungen.\n  2. 2 Fixture(s) übersprungen.\n")),
                 qPrintable(report));

        // The fingerprint comes from the English texts: the same problem in
        // English is already saved.
        QVERIFY(I18n::applyLanguage(QStringLiteral("en")));
        const ImportReportOutcome again =
            HPatch::writeImportReportTo(logs, noon, source, QStringLiteral("MADRIX 5"), damaged(), warnings);
        QVERIFY(again.alreadySaved);
    }

    void englishInterfaceHasOneBlock()
    {
        const ImportReportOutcome out =
            HPatch::writeImportReportTo(logs, noon, source, QStringLiteral("MADRIX 5"), damaged(), {});
        QVERIFY(out.ok);
        QVERIFY(!readReport(out.folder).contains(QStringLiteral("--- In the interface language")));
    }

    void unreadableSourceStillGetsAReport()
    {
        const QString missing = work.filePath(QStringLiteral("gone.elm"));
        const ImportReportOutcome out =
            HPatch::writeImportReportTo(logs, noon, missing, QStringLiteral("ENTTEC ELM"), damaged(), {});
        QVERIFY2(out.ok, qPrintable(out.error));
        const QString report = readReport(out.folder);
        QVERIFY(report.contains(QStringLiteral("Size:      0 bytes\n")));
        QVERIFY(report.contains(QStringLiteral("SHA-256:   -\n")));
        QVERIFY2(report.contains(QStringLiteral("Copy:      not saved - the source could not be read: ")), qPrintable(report));
        const QString block = HPatch::formatImportMessages(damaged(), {}, true);
        QVERIFY(report.contains(HPatch::fingerprintPrefix + HPatch::importFingerprint(QByteArray(), block)));
        QCOMPARE(QDir(out.folder).entryList(QDir::Files), QStringList{"report.txt"});
    }

    // A disk that fills up (here a file-size limit) while the copy or the
    // report is written: neither may be left cut off under its real name.
    void filesCutShortByTheFileSystemAreNotKept_data()
    {
        QTest::addColumn<int>("sourceBytes");
        QTest::addColumn<int>("warningCount");
        QTest::addColumn<bool>("reportWritten");
        // Smaller than the save file's write buffer: nothing reaches the
        // disk before the commit. Larger: the write itself fails.
        QTest::newRow("small copy") << 4000 << 0 << true;
        QTest::newRow("large copy") << 100000 << 0 << true;
        QTest::newRow("small report") << 19 << 200 << false;
    }
    void filesCutShortByTheFileSystemAreNotKept()
    {
        QFETCH(int, sourceBytes);
        QFETCH(int, warningCount);
        QFETCH(bool, reportWritten);
        constexpr int limitBytes = 1024;
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.write(QByteArray(sourceBytes, 'x')) == sourceBytes);
        f.close();
        QList<Message> warnings;
        for (int i = 0; i < warningCount; ++i)
            warnings << skipped(i);

        const QString rowLogs =
            logs + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        ImportReportOutcome out;
        {
            FileSizeLimit limit(limitBytes);
            QVERIFY(limit.isActive());
            out = HPatch::writeImportReportTo(rowLogs, noon, source, QStringLiteral("MADRIX 5"), Message(), warnings);
        }
        const QStringList folders = subFolders(rowLogs);
        QCOMPARE(folders.size(), 1);
        const QString folder = rowLogs + QLatin1Char('/') + folders.first();
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (reportWritten) {
            QVERIFY2(out.ok, qPrintable(out.error));
            const QString report = readReport(folder);
            const QRegularExpression copyLine(QStringLiteral("\nCopy:      not saved - \\S.*\n"));
            QVERIFY2(report.contains(copyLine), qPrintable(report));
            QCOMPARE(files, QStringList{"report.txt"});
        } else {
            QVERIFY(!out.ok);
            QVERIFY(!out.error.isEmpty());
            QCOMPARE(files, QStringList{"show.mpz"});
        }
    }

    // A source called report.txt would be overwritten by the report itself.
    void sourceNamedLikeTheReportIsCopiedUnderAnotherName()
    {
        const QString named = work.filePath(QStringLiteral("report.txt"));
        QFile f(named);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("source bytes");
        f.close();
        const ImportReportOutcome out =
            HPatch::writeImportReportTo(logs, noon, named, QStringLiteral("MADRIX 5"), damaged(), {});
        QVERIFY(out.ok);
        QVERIFY(readReport(out.folder).contains(QStringLiteral("Copy:      source-report.txt\n")));
        QFile copy(out.folder + QStringLiteral("/source-report.txt"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("source bytes"));
    }

    void uncreatableFolderIsAnError()
    {
        const QString blocker = work.filePath(QStringLiteral("a-file"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const ImportReportOutcome out =
            HPatch::writeImportReportTo(blocker, noon, source, QStringLiteral("MADRIX 5"), damaged(), {});
        QVERIFY(!out.ok);
        QVERIFY(!out.alreadySaved);
        QCOMPARE(out.error, QStringLiteral("could not create %1")
                                .arg(QDir::toNativeSeparators(blocker + QStringLiteral("/2026-03-14_12-30-05"))));
    }

    void logsFolderBesideProgramElsePerUser()
    {
        const QString program = work.filePath(QStringLiteral("program"));
        const QString user = work.filePath(QStringLiteral("user"));
        QVERIFY(QDir().mkpath(program));
        QCOMPARE(HPatch::diagnosticsFolderFor(program, user), program + QStringLiteral("/logs"));
        QVERIFY(QDir(program + QStringLiteral("/logs")).entryList(QDir::Files).isEmpty()); // probe removed

        // A program folder in which "logs" cannot be made (a file stands in the way).
        const QString blocked = work.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(blocked));
        QFile f(blocked + QStringLiteral("/logs"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(HPatch::diagnosticsFolderFor(blocked, user), user + QStringLiteral("/logs"));
        QVERIFY(QFileInfo(user + QStringLiteral("/logs")).isDir());
    }
};

QTEST_GUILESS_MAIN(TestImportReport)
#include "tst_import_report.moc"
