#include "updater/local_fetch.h"
#include "updater/update_install.h"
#include "updater/update_service.h"
#include "updater/updater.h"
#include "platform/elevation.h"

#include "fake_update_service.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {


const QByteArray Script = "#!/bin/sh\necho $$ > \"$ZOZ_UPDATER_PID_FILE\"\nexec sleep 20\n";

QSettings store()
{
    return QSettings(QStringLiteral("Holvane"), QStringLiteral("ZozOziDivodu"));
}

bool writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return true;
}

QStringList tree(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

class TestUpdateInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void serviceAddressPolicy_data();
    void serviceAddressPolicy();
    void downloadPathsJoinTheHost();
    void publishedDigestForm_data();
    void publishedDigestForm();
    void verificationNeedsAMatchingPublishedDigest_data();
    void verificationNeedsAMatchingPublishedDigest();

    void writableFolderProbeLeavesNothing();
    void copyReplacesFilesAndSkipsHiddenEntriesAndLinks();
    void copyOfMissingSourceFails();
    void copyNeverGoesThroughALink_data();
    void copyNeverGoesThroughALink();
    void cleanupRemovesOnlyTheUpdaterFolderAndTheNotes();
    void cleanupWithoutDataFolderSkips();

    void installStepRefusesEveryOtherPairOfFolders_data();
    void installStepRefusesEveryOtherPairOfFolders();
    void installStepStartsOnlyAVerifiedUpdater_data();
    void installStepStartsOnlyAVerifiedUpdater();
    void installStepTakesOnlyAPlainTemporaryFolder_data();
    void installStepTakesOnlyAPlainTemporaryFolder();
    void installStepProcessExitsAndTheUpdaterOutlivesIt_data();
    void installStepProcessExitsAndTheUpdaterOutlivesIt();
    void installStepSwitchNeedsTwoFollowingArguments_data();
    void installStepSwitchNeedsTwoFollowingArguments();
    void elevationNeedsPkexecAndTheInvokingUserComesFromIt();

private:
    FakeUpdateService* service = nullptr;
    QTemporaryDir* program = nullptr;
};

void TestUpdateInstall::init()
{
    service = new FakeUpdateService;
    program = new QTemporaryDir;
    Updater::setProgramFolderOverride(program->path());
    QSettings s(QStringLiteral("Holvane"), QStringLiteral("ZozOziDivodu"));
    s.clear();
    s.setValue(QLatin1String(Updater::DownloadBaseUrlKey), service->base());
    // Links that a test put in place of the Documents or the data folder go
    // as links: removing through them would reach what they point to.
    for (const QString& folder : {Updater::documentsFolder(), Updater::dataFolder()}) {
        if (QFileInfo(folder).isSymLink())
            QFile::remove(folder);
    }
    QDir(Updater::dataFolder()).removeRecursively();
}

void TestUpdateInstall::cleanup()
{
    delete service;
    delete program;
    Updater::setProgramFolderOverride(QString());
}

void TestUpdateInstall::serviceAddressPolicy_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << "https://updates.example.org/holvane.php" << true;
    QTest::newRow("https upper case") << "HTTPS://updates.example.org" << true;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/x" << true;
    QTest::newRow("http loopback 127/8") << "http://127.10.20.30/x" << true;
    QTest::newRow("http loopback v6") << "http://[::1]:81/x" << true;
    QTest::newRow("http localhost") << "http://localhost/x" << true;
    QTest::newRow("http elsewhere") << "http://updates.example.org/x" << false;
    QTest::newRow("http private net") << "http://192.168.1.2/x" << false;
    QTest::newRow("http lookalike") << "http://127.0.0.1.example.org/x" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("credentials") << "https://user:secret@updates.example.org/x" << false;
    QTest::newRow("relative") << "/holvane.php" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUpdateInstall::serviceAddressPolicy()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    QVERIFY2(Updater::isAcceptableServiceUrl(QUrl(address)) == accepted, qPrintable(address));
    QSettings s(QStringLiteral("Holvane"), QStringLiteral("ZozOziDivodu"));
    s.setValue(QLatin1String(Updater::CheckUrlKey), address);
    QCOMPARE(Updater::serviceUrl(Updater::CheckUrlKey).isValid(), accepted);
}

void TestUpdateInstall::downloadPathsJoinTheHost()
{
    QSettings s(QStringLiteral("Holvane"), QStringLiteral("ZozOziDivodu"));
    s.setValue(QLatin1String(Updater::DownloadBaseUrlKey), QStringLiteral("https://dl.example.org/mirror/?q=1"));
    QCOMPARE(Updater::downloadUrl(QString::fromLatin1(Updater::PackagePath)).toString(),
             QStringLiteral("https://dl.example.org/mirror/UpdateFiles/orba/last_versionFiles/HolvaneORBAUpdater/updater.zip"));
    s.setValue(QLatin1String(Updater::DownloadBaseUrlKey), QStringLiteral("http://dl.example.org"));
    QVERIFY(!Updater::downloadUrl(QString::fromLatin1(Updater::PackagePath)).isValid());
    s.remove(QLatin1String(Updater::DownloadBaseUrlKey));
    QVERIFY(!Updater::downloadUrl(QString::fromLatin1(Updater::PackagePath)).isValid());
}

void TestUpdateInstall::publishedDigestForm_data()
{
    const QByteArray hex = QCryptographicHash::hash("x", QCryptographicHash::Sha256).toHex();
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("bare") << hex << hex;
    QTest::newRow("line end") << hex + "\n" << hex;
    QTest::newRow("upper case") << hex.toUpper() << hex;
    QTest::newRow("sha256sum") << hex + "  update.exe\n" << hex;
    QTest::newRow("short") << hex.left(63) << QByteArray();
    QTest::newRow("long") << hex + "0" << QByteArray();
    QTest::newRow("not hex") << QByteArray(64, 'g') << QByteArray();
    QTest::newRow("html") << QByteArray("<html>404</html>") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestUpdateInstall::publishedDigestForm()
{
    QFETCH(QByteArray, published);
    QFETCH(QByteArray, digest);
    QCOMPARE(Updater::parseDigest(published), digest);
}

void TestUpdateInstall::verificationNeedsAMatchingPublishedDigest_data()
{
    const QByteArray right = QCryptographicHash::hash(Script, QCryptographicHash::Sha256).toHex();
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<bool>("verified");
    QTest::newRow("match") << 200 << right << true;
    QTest::newRow("mismatch") << 200 << QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex() << false;
    QTest::newRow("malformed") << 200 << QByteArray("abc") << false;
    QTest::newRow("not published") << 404 << right << false;
    QTest::newRow("oversized") << 200 << right + QByteArray(10000, ' ') << false;
}

void TestUpdateInstall::verificationNeedsAMatchingPublishedDigest()
{
    QFETCH(int, status);
    QFETCH(QByteArray, published);
    QFETCH(bool, verified);
    service->route(Updater::DigestPath, FakeRoute {status, published, true, false});
    const QString path = program->filePath(QStringLiteral("update.exe"));
    QVERIFY(writeFile(path, Script, true));
    QString reason;
    QCOMPARE(Updater::verifyUpdaterProgram(path, &reason), verified);
    QCOMPARE(reason.isEmpty(), verified);
    QCOMPARE(service->count(Updater::DigestPath), 1);

    // No host at all: nothing is asked and nothing is trusted.
    store().remove(QLatin1String(Updater::DownloadBaseUrlKey));
    QVERIFY(!Updater::verifyUpdaterProgram(path));
    QCOMPARE(service->count(Updater::DigestPath), 1);
}

void TestUpdateInstall::writableFolderProbeLeavesNothing()
{
    QVERIFY(canWriteToFolder(program->path()));
    QCOMPARE(tree(program->path()), QStringList());
    QVERIFY(!canWriteToFolder(program->filePath(QStringLiteral("missing"))));
}

void TestUpdateInstall::copyReplacesFilesAndSkipsHiddenEntriesAndLinks()
{
    QTemporaryDir from;
    QVERIFY(writeFile(from.filePath(QStringLiteral("a.txt")), "new a"));
    QVERIFY(writeFile(from.filePath(QStringLiteral("sub/deeper/b.txt")), "b", true));
    QVERIFY(writeFile(from.filePath(QStringLiteral(".hidden")), "h"));
    QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), from.filePath(QStringLiteral("link"))));
    const QString to = program->filePath(QStringLiteral("target/x"));
    QVERIFY(writeFile(to + QStringLiteral("/a.txt"), "old a"));

    QVERIFY(copyDirectoryRecursively(from.path(), to));
    QCOMPARE(tree(to), (QStringList {QStringLiteral("a.txt"), QStringLiteral("sub"), QStringLiteral("sub/deeper"),
                                     QStringLiteral("sub/deeper/b.txt")}));
    QFile a(to + QStringLiteral("/a.txt"));
    QVERIFY(a.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("new a"));
    QVERIFY(QFileInfo(to + QStringLiteral("/sub/deeper/b.txt")).isExecutable());
}

void TestUpdateInstall::copyOfMissingSourceFails()
{
    const QString to = program->filePath(QStringLiteral("t"));
    QVERIFY(!copyDirectoryRecursively(program->filePath(QStringLiteral("nope")), to));
    QVERIFY(!QFileInfo::exists(to));
}

void TestUpdateInstall::copyNeverGoesThroughALink_data()
{
    QTest::addColumn<int>("layout"); // 0 the source is a link, 1 a target folder is one, 2 a target file is one
    QTest::addColumn<bool>("copied");
    QTest::newRow("source is a link") << 0 << false;
    QTest::newRow("folder link in the target") << 1 << false;
    QTest::newRow("file link in the target") << 2 << true;
}

void TestUpdateInstall::copyNeverGoesThroughALink()
{
    QFETCH(int, layout);
    QFETCH(bool, copied);
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath(QStringLiteral("secret.txt")), "secret"));
    QTemporaryDir real;
    QVERIFY(writeFile(real.filePath(QStringLiteral("a.txt")), "new a"));
    QVERIFY(writeFile(real.filePath(QStringLiteral("sub/b.txt")), "b"));
    QString from = real.path();
    const QString to = program->filePath(QStringLiteral("target"));
    switch (layout) {
    case 0:
        from = program->filePath(QStringLiteral("linked-source"));
        QVERIFY(QFile::link(real.path(), from));
        break;
    case 1:
        QVERIFY(QDir().mkpath(to));
        QVERIFY(QFile::link(outside.path(), to + QStringLiteral("/sub")));
        break;
    default:
        QVERIFY(QDir().mkpath(to));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("secret.txt")), to + QStringLiteral("/a.txt")));
        break;
    }
    const QStringList outsideBefore = tree(outside.path());

    QCOMPARE(copyDirectoryRecursively(from, to), copied);
    QCOMPARE(tree(outside.path()), outsideBefore);
    QFile secret(outside.filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::ReadOnly));
    QCOMPARE(secret.readAll(), QByteArray("secret"));
    if (layout == 0)
        QVERIFY(!QFileInfo::exists(to));
    if (copied) {
        const QFileInfo a(to + QStringLiteral("/a.txt"));
        QVERIFY(!a.isSymLink());
        QFile f(a.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new a"));
    }
}

void TestUpdateInstall::cleanupRemovesOnlyTheUpdaterFolderAndTheNotes()
{
    const QString data = Updater::dataFolder();
    QVERIFY(writeFile(data + QStringLiteral("/updater/update.exe"), "x"));
    QVERIFY(writeFile(data + QStringLiteral("/releaseNotes.txt"), "notes"));
    QVERIFY(writeFile(data + QStringLiteral("/UpdateTemp/keep.txt"), "k"));
    LogCapture log;
    cleanDocumentsDataFolder();
    QCOMPARE(tree(data), (QStringList {QStringLiteral("UpdateTemp"), QStringLiteral("UpdateTemp/keep.txt")}));
    QVERIFY(log.has(QStringLiteral("Temizleme baslatildi: ") + QDir(data).absolutePath()));
    QVERIFY(log.has(QStringLiteral("Basarili: 'updater' klasoru silindi.")));
    QVERIFY(log.has(QStringLiteral("Basarili: 'releaseNotes.txt' dosyasi silindi.")));

    LogCapture again;
    cleanDocumentsDataFolder();
    QVERIFY(again.has(QStringLiteral("Bilgi: 'updater' klasoru bulunamadi, silme adimi atlandi.")));
    QVERIFY(again.has(QStringLiteral("Bilgi: 'releaseNotes.txt' dosyasi bulunamadi, silme adimi atlandi.")));
}

void TestUpdateInstall::cleanupWithoutDataFolderSkips()
{
    LogCapture log;
    cleanDocumentsDataFolder();
    QCOMPARE(LogCapture::lines(), QStringList {QStringLiteral("Bilgi: HolvaneORBA klasoru bulunamadi, temizleme adimi atlandi.")});
}

void TestUpdateInstall::installStepRefusesEveryOtherPairOfFolders_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    // @T@ the updater's temporary folder, @I@ the install folder, @P@ the program folder.
    QTest::newRow("other source") << "@P@/elsewhere" << "@I@";
    QTest::newRow("parent of the source") << "@T@/.." << "@I@";
    QTest::newRow("inside the source") << "@T@/updater" << "@I@";
    QTest::newRow("other target") << "@T@" << "@P@/other";
    QTest::newRow("program folder as target") << "@T@" << "@P@";
    QTest::newRow("inside the target") << "@T@" << "@I@/updater";
    QTest::newRow("swapped") << "@I@" << "@T@";
    QTest::newRow("relative source") << "UpdateTemp" << "@I@";
    QTest::newRow("root") << "/" << "@I@";
}

void TestUpdateInstall::installStepRefusesEveryOtherPairOfFolders()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    auto expand = [this](QString s) {
        return s.replace(QStringLiteral("@T@"), Updater::tempFolder())
            .replace(QStringLiteral("@I@"), Updater::installFolder())
            .replace(QStringLiteral("@P@"), program->path());
    };
    QVERIFY(writeFile(Updater::tempFolder() + QStringLiteral("/updater/update.exe"), Script, true));
    QVERIFY(writeFile(Updater::installFolder() + QStringLiteral("/old.txt"), "old"));
    QVERIFY(writeFile(program->filePath(QStringLiteral("other/keep.txt")), "keep"));
    const QStringList programBefore = tree(program->path());
    const QStringList tempBefore = tree(Updater::tempFolder());

    QVERIFY(!applyUpdate(expand(source), expand(target)));
    QCOMPARE(tree(program->path()), programBefore);
    QCOMPARE(tree(Updater::tempFolder()), tempBefore);
}

void TestUpdateInstall::installStepStartsOnlyAVerifiedUpdater_data()
{
    QTest::addColumn<int>("digestStatus");
    QTest::addColumn<QByteArray>("digest");
    QTest::addColumn<bool>("started");
    const QByteArray right = QCryptographicHash::hash(Script, QCryptographicHash::Sha256).toHex();
    QTest::newRow("verified") << 200 << right << true;
    QTest::newRow("wrong digest") << 200 << QByteArray(64, 'a') << false;
    QTest::newRow("no digest") << 404 << QByteArray() << false;
}

void TestUpdateInstall::installStepStartsOnlyAVerifiedUpdater()
{
    QFETCH(int, digestStatus);
    QFETCH(QByteArray, digest);
    QFETCH(bool, started);
    service->route(Updater::DigestPath, FakeRoute {digestStatus, digest, true, false});
    const QString pidFile = program->filePath(QStringLiteral("updater.pid"));
    qputenv("ZOZ_UPDATER_PID_FILE", QFile::encodeName(pidFile));
    QVERIFY(writeFile(Updater::tempFolder() + QStringLiteral("/updater/update.exe"), Script, true));
    QVERIFY(writeFile(Updater::tempFolder() + QStringLiteral("/updater/data.txt"), "d"));
    QVERIFY(writeFile(Updater::installFolder() + QStringLiteral("/stale.txt"), "old"));

    QCOMPARE(applyUpdate(Updater::tempFolder() + QStringLiteral("/"), Updater::installFolder()), started);
    // The install folder is replaced in every case that gets this far.
    QCOMPARE(tree(Updater::installFolder()),
             (QStringList {QStringLiteral("updater"), QStringLiteral("updater/data.txt"),
                           QStringLiteral("updater/update.exe")}));
    if (started) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 5000);
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 pid = f.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    } else {
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(pidFile));
    }
}

void TestUpdateInstall::installStepTakesOnlyAPlainTemporaryFolder_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("installed");
    QTest::newRow("plain") << 0 << true;
    QTest::newRow("documents folder is a link") << 1 << true;
    QTest::newRow("temporary folder is a link to an outside folder") << 2 << false;
    QTest::newRow("data folder is a link to an outside folder") << 3 << false;
    QTest::newRow("link to an outside file inside") << 4 << false;
    QTest::newRow("link to an outside folder inside") << 5 << false;
}

void TestUpdateInstall::installStepTakesOnlyAPlainTemporaryFolder()
{
    QFETCH(int, layout);
    QFETCH(bool, installed);
    // A verified updater waits at every place the install could be led to.
    service->route(Updater::DigestPath,
                   FakeRoute {200, QCryptographicHash::hash(Script, QCryptographicHash::Sha256).toHex(), true, false});
    const QString pidFile = program->filePath(QStringLiteral("updater.pid"));
    qputenv("ZOZ_UPDATER_PID_FILE", QFile::encodeName(pidFile));
    QTemporaryDir outside;
    auto fillUpdate = [](const QString& folder) {
        return writeFile(folder + QStringLiteral("/updater/update.exe"), Script, true)
               && writeFile(folder + QStringLiteral("/updater/data.txt"), "d");
    };
    QVERIFY(fillUpdate(outside.path()));
    QVERIFY(writeFile(outside.filePath(QStringLiteral("secret.txt")), "secret"));

    const QString documents = Updater::documentsFolder();
    const QString data = Updater::dataFolder();
    const QString temp = Updater::tempFolder();
    switch (layout) {
    case 1: {
        const QString moved = outside.filePath(QStringLiteral("documents"));
        QVERIFY(QDir(documents).removeRecursively());
        QVERIFY(QFile::link(moved, documents));
        QVERIFY(fillUpdate(moved + QStringLiteral("/HolvaneORBA/UpdateTemp")));
        break;
    }
    case 2:
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QFile::link(outside.path(), temp));
        break;
    case 3:
        QVERIFY(QDir().mkpath(documents));
        QVERIFY(fillUpdate(outside.filePath(QStringLiteral("UpdateTemp"))));
        QVERIFY(QFile::link(outside.path(), data));
        break;
    case 4:
        QVERIFY(fillUpdate(temp));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("secret.txt")), temp + QStringLiteral("/updater/secret.txt")));
        break;
    case 5:
        QVERIFY(fillUpdate(temp));
        QVERIFY(QFile::link(outside.path(), temp + QStringLiteral("/updater/more")));
        break;
    default:
        QVERIFY(fillUpdate(temp));
        break;
    }
    QVERIFY(writeFile(Updater::installFolder() + QStringLiteral("/old.txt"), "old"));
    const QStringList programBefore = tree(program->path());
    const QStringList outsideBefore = tree(outside.path());

    const bool result = applyUpdate(temp, Updater::installFolder());
    if (result) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 5000);
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        ::kill(static_cast<pid_t>(f.readAll().trimmed().toLongLong()), SIGTERM);
    }
    QCOMPARE(result, installed);
    QCOMPARE(tree(outside.path()), outsideBefore);
    if (installed) {
        QCOMPARE(tree(Updater::installFolder()),
                 (QStringList {QStringLiteral("updater"), QStringLiteral("updater/data.txt"),
                               QStringLiteral("updater/update.exe")}));
    } else {
        // Refused before anything was removed, and nothing was copied.
        QCOMPARE(tree(program->path()), programBefore);
    }
}

void TestUpdateInstall::installStepProcessExitsAndTheUpdaterOutlivesIt_data()
{
    QTest::addColumn<bool>("rightPair");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("right pair") << true << 0;
    QTest::newRow("wrong source") << false << 1;
}

void TestUpdateInstall::installStepProcessExitsAndTheUpdaterOutlivesIt()
{
    QFETCH(bool, rightPair);
    QFETCH(int, exitCode);
    service->route(Updater::DigestPath,
                   FakeRoute {200, QCryptographicHash::hash(Script, QCryptographicHash::Sha256).toHex(), true, false});
    store().sync();
    const QString pidFile = program->filePath(QStringLiteral("updater.pid"));
    QVERIFY(writeFile(Updater::tempFolder() + QStringLiteral("/updater/update.exe"), Script, true));

    // This test program stands in for the elevated instance: given the
    // switch, its main runs only the install step, as the program's does.
    QProcess instance;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZOZ_TEST_PROGRAM_FOLDER"), program->path());
    env.insert(QStringLiteral("ZOZ_UPDATER_PID_FILE"), pidFile);
    instance.setProcessEnvironment(env);
    const QString source = rightPair ? Updater::tempFolder() : program->path();
    instance.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--apply-update"), source, Updater::installFolder()});
    // The service answers on this thread while the instance runs.
    QTRY_VERIFY_WITH_TIMEOUT(instance.state() == QProcess::NotRunning, 20000);
    QCOMPARE(instance.exitStatus(), QProcess::NormalExit);
    QCOMPARE(instance.exitCode(), exitCode);

    if (rightPair) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 5000);
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 pid = f.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(static_cast<pid_t>(pid), 0), 0); // alive after the instance ended
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    } else {
        QVERIFY(!QFileInfo::exists(Updater::installFolder()));
        QVERIFY(!QFileInfo::exists(pidFile));
    }
}

void TestUpdateInstall::installStepSwitchNeedsTwoFollowingArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    const QString p = QStringLiteral("zoz");
    const QString s = QStringLiteral("--apply-update");
    QTest::newRow("none") << QStringList {p} << false << QString() << QString();
    QTest::newRow("last") << QStringList {p, s} << false << QString() << QString();
    QTest::newRow("next to last") << QStringList {p, s, "a"} << false << QString() << QString();
    QTest::newRow("two") << QStringList {p, s, "a", "b"} << true << "a" << "b";
    QTest::newRow("three") << QStringList {p, "-x", s, "a", "b", "c"} << true << "a" << "b";
    QTest::newRow("first match") << QStringList {p, s, "a", s, "b"} << true << "a" << s;
    QTest::newRow("other case") << QStringList {p, "--Apply-Update", "a", "b"} << false << QString() << QString();
}

void TestUpdateInstall::installStepSwitchNeedsTwoFollowingArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, found);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QString gotSource, gotTarget;
    QCOMPARE(Updater::installStepArguments(arguments, &gotSource, &gotTarget), found);
    QCOMPARE(gotSource, source);
    QCOMPARE(gotTarget, target);
}

void TestUpdateInstall::elevationNeedsPkexecAndTheInvokingUserComesFromIt()
{
    QStringList launched;
    Platform::setElevatedLauncherForTesting([&launched](const QString& program, const QStringList& arguments) {
        launched = QStringList {program} + arguments;
        return true;
    });
    QVERIFY(Platform::relaunchElevated({QStringLiteral("--apply-update"), QStringLiteral("a b"), QStringLiteral("c")}));
    QCOMPARE(launched, (QStringList {QCoreApplication::applicationFilePath(), QStringLiteral("--apply-update"),
                                     QStringLiteral("a b"), QStringLiteral("c")}));
    Platform::setElevatedLauncherForTesting({});
    if (QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty())
        QVERIFY(!Platform::relaunchElevated({QStringLiteral("--apply-update")}, Platform::ElevatedWindow::Hidden));

    qunsetenv("PKEXEC_UID");
    QCOMPARE(Platform::invokingUserHome(), QString());
    qputenv("PKEXEC_UID", QByteArray::number(uint(getuid())));
    // Only a process that holds the rights takes the variable's word.
    QCOMPARE(Platform::invokingUserHome().isEmpty(), geteuid() != 0);
    if (geteuid() == 0)
        QVERIFY(QFileInfo(Platform::invokingUserHome()).isAbsolute());
    qputenv("PKEXEC_UID", "not a number");
    QCOMPARE(Platform::invokingUserHome(), QString());
    qunsetenv("PKEXEC_UID");
}

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString source, target;
    if (Updater::installStepArguments(arguments, &source, &target)) {
        // The instance keeps the HOME of the test that started it.
        QApplication app(argc, argv);
        Updater::setProgramFolderOverride(qEnvironmentVariable("ZOZ_TEST_PROGRAM_FOLDER"));
        return Updater::runInstallStep(source, target) ? 0 : 1;
    }

    QTemporaryDir homeDir;
    qputenv("HOME", QFile::encodeName(homeDir.path()));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DOCUMENTS_DIR");
    QApplication app(argc, argv);
    TestUpdateInstall test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_update_install.moc"
