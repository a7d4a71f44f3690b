/*
 * Drives the update controller and its worker thread against a local HTTP service and checks what
 * was requested, stored, shown, logged and started. main() moves the home folder before Qt starts,
 * and init() gives each run its own service, folders and settings that point at that service. A
 * test then sets its routes, arms the box answers and captures, and only afterwards calls the
 * controller, because a check can block on a network wait or a modal box. Downloads and
 * installation finish later, so their results are awaited with the event loop running.
 */
#include "platform/elevation.h"
#include "updater/release_note_window.h"
#include "updater/update_controller.h"
#include "updater/update_service.h"
#include "updater/update_updater_thread.h"

#include "../file_size_limit.h"
#include "fake_update_service.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

const QString Label = QStringLiteral("version: v1.0.0-rv002");
// Follows from Label: v1.0.0 names the folder and the three revision characters 002 become r0.0.2.
const QByteArray NotesPath = "/UpdateFiles/orba/versions/v1.0.0/r0.0.2/releaseNotes.txt";
// Plays the installed updater. It writes its process id to the file named in the environment, and
// exec keeps that id for the sleeping process, so the tests can find it and end it.
const QByteArray Script = "#!/bin/sh\necho $$ > \"$ZOZ_UPDATER_PID_FILE\"\nexec sleep 20\n";

// QSettings cannot be copied, so this must go on returning a freshly constructed temporary.
QSettings store()
{
    return QSettings(QStringLiteral("Holvane"), QStringLiteral("ZozOziDivodu"));
}

// A missing or unreadable file gives an empty array, which lets QTRY_COMPARE poll for a file that
// has yet to appear.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders too, so a test can plant a file in a folder the updater has not made
// yet.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// The process name in /proc/<pid>/stat may contain spaces and brackets, so parsing starts behind
// the last ')'. "812 (sleep) S 1 812" leaves "S 1 812", whose field 1 is the parent, 1. An
// unreadable entry gives 0.
qint64 parentOf(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(1).toLongLong();
}

} // namespace

Q_DECLARE_METATYPE(QList<int>)

class TestUpdateController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void versionRequestIsByteExact();
    void answerDecidesUpToDate_data();
    void answerDecidesUpToDate();
    void silentServiceDelaysTheStartByFiveSecondsAndNoMore();
    void unusableCheckAddressSendsNothing_data();
    void unusableCheckAddressSendsNothing();
    void startWithoutAServiceAsksNothingAndSaysSoOnce_data();
    void startWithoutAServiceAsksNothingAndSaysSoOnce();

    void answeringNoStillFetchesAndShowsTheReleaseNotes();
    void releaseNotesAreFetchedOnlyWhenMissingOrOfAnotherVersion_data();
    void releaseNotesAreFetchedOnlyWhenMissingOrOfAnotherVersion();
    void releaseNotesPathTakesThreeRevisionCharacters_data();
    void releaseNotesPathTakesThreeRevisionCharacters();
    void failedNotesDownloadLeavesFileAndSettingAlone();
    void notesCutShortOnDiskAreNotTakenAsStored();
    void releaseNoteWindowTexts();
    void redirectsAreFollowedOnlyToUsableAddresses_data();
    void redirectsAreFollowedOnlyToUsableAddresses();

    void installOverTheService_data();
    void installOverTheService();
    void secondRunEmptiesTheTemporaryFolder();
    void linkedInstallFolderIsReplacedWithoutEmptyingWhatItPointsTo();
    void yesAnswerWithTheServiceOnlineRunsTheUpdate();
    void failedProbeShowsTheConnectionMessage();
    void protectedFolderCancelStartsNothing();
    void protectedFolderGoesThroughTheElevatedInstance_data();
    void protectedFolderGoesThroughTheElevatedInstance();
    void destroyingTheControllerStopsAStalledDownload();

private:
    // The controller has no parent here, so the caller owns it; the tests put it in a unique_ptr.
    UpdateController* makeController(const QString& label = Label)
    {
        return new UpdateController([label] { return label; });
    }
    // Builds a package with a folder entry, an executable script as update.exe and version.txt,
    // whose presence later shows that an installation took place. Each flag leaves one entry out,
    // to make packages that unpack but cannot be started.
    QByteArray package(bool withUpdater = true, bool withFolder = true)
    {
        ZipBuilder zip;
        if (withFolder)
            zip.folder(QStringLiteral("updater/"));
        if (withUpdater)
            zip.file(QStringLiteral("updater/update.exe"), Script, 0100755);
        zip.file(QStringLiteral("version.txt"), "1.0.1");
        return zip.bytes(scratch->filePath(QStringLiteral("built.zip")));
    }
    void routeService(const QByteArray& packageBytes, bool withLength, int digestStatus, const QByteArray& digest)
    {
        service->route(Updater::PackagePath, FakeRoute {200, packageBytes, withLength, false});
        service->route(Updater::DigestPath, FakeRoute {digestStatus, digest, true, false});
    }
    // The digest covers the updater program inside the package, not the ZIP file around it.
    static QByteArray rightDigest() { return QCryptographicHash::hash(Script, QCryptographicHash::Sha256).toHex(); }
    // The check for a positive id matters: a missing file reads as 0, and kill(0) would signal the
    // test's own process group.
    static void killStarted(const QString& pidFile)
    {
        const qint64 pid = readAll(pidFile).trimmed().toLongLong();
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
    }

    FakeUpdateService* service = nullptr;
    QTemporaryDir* program = nullptr;
    QTemporaryDir* scratch = nullptr;
    QString pidFile;
};

// Qt Test calls this before each function and again before each data row, so rows do not share
// files, settings or recorded requests.
void TestUpdateController::init()
{
    service = new FakeUpdateService;
    program = new QTemporaryDir;
    scratch = new QTemporaryDir;
    pidFile = scratch->filePath(QStringLiteral("updater.pid"));
    // Set before any updater can start, because the script inherits the variable from this
    // process.
    qputenv("ZOZ_UPDATER_PID_FILE", QFile::encodeName(pidFile));
    Updater::setProgramFolderOverride(program->path());
    // The data folder lies outside the temporary folders made above, so leftovers of the previous
    // run have to be removed here.
    QDir(Updater::dataFolder()).removeRecursively();
    QSettings s = store();
    s.clear();
    s.setValue(QLatin1String(Updater::CheckUrlKey), service->base() + QStringLiteral("/holvane.php"));
    s.setValue(QLatin1String(Updater::DownloadBaseUrlKey), service->base());
    s.setValue(QLatin1String(Updater::ProbeUrlKey), service->base() + QStringLiteral("/probe"));
    // Probing succeeds unless a test replaces this route. The version address gets no route here
    // and so answers 404 until a test sets one.
    service->route("/probe", FakeRoute {200, "<html>up</html>", true, false});
}

void TestUpdateController::cleanup()
{
    // The launcher a test installs captures one of its local variables by reference, so it must
    // not stay installed after the function.
    Platform::setElevatedLauncherForTesting({});
    // Must come before `scratch` is deleted, since the file with the process id lies in that
    // folder.
    killStarted(pidFile);
    delete service;
    delete program;
    delete scratch;
    Updater::setProgramFolderOverride(QString());
}

// Pins the whole request, including the spaces and line breaks of the JSON body, so a change of
// formatting fails as well.
void TestUpdateController::versionRequestIsByteExact()
{
    service->route("/holvane.php", FakeRoute {200, R"({"version":"v1.0.0","revision":"r0.0.2"})", true, false});
    std::unique_ptr<UpdateController> controller(makeController());
    QVERIFY(controller->isUpToDate());
    QCOMPARE(service->seen.size(), 1);
    const SeenRequest& r = service->seen.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray("/holvane.php"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(r.header("User-Agent"), QByteArray("HolvaneOrba/1.0"));
    QCOMPARE(r.body, QByteArray("{\n    \"hw_version\": \"check_latest\",\n    \"project\": \"orba\"\n}\n"));
    // 2 bytes for the opening line, 34 for hw_version, 22 for project and 2 for the closing line.
    QCOMPARE(r.body.size(), 60);
}

// The running label stands for version v1.0.0 and revision 002. The rows expect a lowercase r and
// the dots to be dropped from the revision, so r0.0.2 equals 002, while the version must match as
// it is, with its v. Any difference counts as an update, even an older version.
void TestUpdateController::answerDecidesUpToDate_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("upToDate");
    QTest::addColumn<QString>("warning");
    const QString unreachable = QStringLiteral("[Orba Update] Sunucuya ulaşılamadı, versiyon kontrolü atlanıyor.");
    const QString invalid = QStringLiteral("[Orba Update] Sunucudan geçersiz JSON formatı geldi.");
    QTest::newRow("equal") << 200 << QByteArray(R"({"version":"v1.0.0","revision":"r0.0.2","x":1})") << true << QString();
    QTest::newRow("revision without r") << 200 << QByteArray(R"({"version":"v1.0.0","revision":"0.0.2"})") << true << QString();
    QTest::newRow("revision plain") << 200 << QByteArray(R"({"version":"v1.0.0","revision":"002"})") << true << QString();
    QTest::newRow("version without v") << 200 << QByteArray(R"({"version":"1.0.0","revision":"r0.0.2"})") << false << QString();
    QTest::newRow("other version") << 200 << QByteArray(R"({"version":"v1.0.1","revision":"r0.0.2"})") << false << QString();
    QTest::newRow("older version") << 200 << QByteArray(R"({"version":"v0.9.0","revision":"r0.0.2"})") << false << QString();
    QTest::newRow("other revision") << 200 << QByteArray(R"({"version":"v1.0.0","revision":"r0.0.3"})") << false << QString();
    // Only the lowercase r is dropped, so this one does not reduce to 002.
    QTest::newRow("capital R stays") << 200 << QByteArray(R"({"version":"v1.0.0","revision":"R0.0.2"})") << false << QString();
    QTest::newRow("revision a number") << 200 << QByteArray(R"({"version":"v1.0.0","revision":2})") << false << QString();
    QTest::newRow("members missing") << 200 << QByteArray("{}") << false << QString();
    // From here on there is no usable answer. The program then counts as up to date, so that a
    // broken service does not lead to an update prompt.
    QTest::newRow("empty") << 200 << QByteArray() << true << unreachable;
    // The same text postRequest() returns when it cannot reach the service, so it is taken as a
    // failure even with status 200.
    QTest::newRow("literal none") << 200 << QByteArray("0,0,0,0") << true << unreachable;
    QTest::newRow("array") << 200 << QByteArray(R"([{"version":"v9"}])") << true << invalid;
    QTest::newRow("not json") << 200 << QByteArray("<html>hello</html>") << true << invalid;
    // The body names a newer version, but the error status decides and the body is ignored.
    QTest::newRow("http error") << 500 << QByteArray(R"({"version":"v2.0.0","revision":"r0.0.1"})") << true << unreachable;
    QTest::newRow("not found") << 404 << QByteArray() << true << unreachable;
}

void TestUpdateController::answerDecidesUpToDate()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, upToDate);
    QFETCH(QString, warning);
    service->route("/holvane.php", FakeRoute {status, answer, true, false});
    std::unique_ptr<UpdateController> controller(makeController());
    LogCapture log;
    QVERIFY2(controller->isUpToDate() == upToDate, answer.constData());
    if (!warning.isEmpty())
        QVERIFY2(log.has(warning), qPrintable(log.snapshot().join(QLatin1Char('\n'))));
    // An error status is logged with its number, next to a separate line for the network error.
    if (status != 200) {
        QVERIFY(log.has(QStringLiteral("[Orba Update] HTTP Kodu: %1").arg(status)));
        QVERIFY(log.hasPrefix(QStringLiteral("[Orba Update] Ağ Hatası:")));
    }
}

void TestUpdateController::silentServiceDelaysTheStartByFiveSecondsAndNoMore()
{
    // The fourth value makes the route silent: the request is accepted and no reply follows.
    service->route("/holvane.php", FakeRoute {200, QByteArray(), true, true});
    std::unique_ptr<UpdateController> controller(makeController());
    LogCapture log;
    // With no answers listed, an unexpected box would be closed with Ok and recorded, so the test
    // fails at the check below instead of hanging.
    BoxAnswerer boxes({});
    QElapsedTimer clock;
    clock.start();
    controller->checkForUpdates();
    const qint64 elapsed = clock.elapsed();
    // The lower bound leaves 10 ms for timer inaccuracy, the upper one 1.5 seconds for a slow
    // machine.
    QVERIFY2(elapsed >= 4990 && elapsed < 6500, qPrintable(QString::number(elapsed)));
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(log.has(QStringLiteral("[Orba Update] Zaman Aşımı (Timeout) gerçekleşti.")));
    // No response arrived, so there is no status to report and the code is 0.
    QVERIFY(log.has(QStringLiteral("[Orba Update] HTTP Kodu: 0")));
    QVERIFY(log.has(QStringLiteral("[Orba Update] Sunucuya ulaşılamadı, versiyon kontrolü atlanıyor.")));
}

void TestUpdateController::unusableCheckAddressSendsNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("unset") << QString();
    QTest::newRow("plain http elsewhere") << QStringLiteral("http://updates.example.org/holvane.php");
    QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/holvane.php");
    QTest::newRow("garbage") << QStringLiteral("::not a url::");
}

void TestUpdateController::unusableCheckAddressSendsNothing()
{
    QFETCH(QString, address);
    store().setValue(QLatin1String(Updater::CheckUrlKey), address);
    std::unique_ptr<UpdateController> controller(makeController());
    LogCapture log;
    QVERIFY(controller->isUpToDate());
    // Called directly to see the failure text itself, which isUpToDate() turns into "up to date".
    QCOMPARE(controller->postRequest(QJsonValue(QStringLiteral("check_latest"))), QStringLiteral("0,0,0,0"));
    QCOMPARE(service->count("/holvane.php"), 0);
    QVERIFY(log.has(QStringLiteral("[Orba Update] Sunucuya ulaşılamadı, versiyon kontrolü atlanıyor.")));
}

void TestUpdateController::startWithoutAServiceAsksNothingAndSaysSoOnce_data()
{
    QTest::addColumn<QString>("checkAddress"); // null: the key is not stored
    QTest::addColumn<bool>("downloadHost");
    QTest::newRow("no update settings") << QString() << false;
    QTest::newRow("only a download host") << QString() << true;
    // Empty but not null, so the key is written with an empty value, unlike the two rows above.
    QTest::newRow("empty check address") << QStringLiteral("") << true;
    QTest::newRow("unusable check address") << QStringLiteral("http://updates.example.org/holvane.php") << true;
}

void TestUpdateController::startWithoutAServiceAsksNothingAndSaysSoOnce()
{
    QFETCH(QString, checkAddress);
    QFETCH(bool, downloadHost);
    QSettings s = store();
    // Removes the group with everything below it, so each row starts without the addresses init()
    // stored.
    s.remove(QStringLiteral("update"));
    if (!checkAddress.isNull())
        s.setValue(QLatin1String(Updater::CheckUrlKey), checkAddress);
    if (downloadHost)
        s.setValue(QLatin1String(Updater::DownloadBaseUrlKey), service->base());
    // The notes would be available, so a download started by mistake would show up in `seen` and
    // on disk.
    service->route(NotesPath, FakeRoute {200, "notes", true, false});

    QWidget mainWindow;
    // The window is the parent, so it deletes the controller if a failed check returns before the
    // delete below.
    auto* controller = new UpdateController([] { return Label; }, &mainWindow);
    LogCapture log;
    BoxAnswerer boxes({});
    controller->checkForUpdates();

    // The notes download, the one request that would outlive the check,
    // brings a network manager of its own.
    QCOMPARE(controller->findChildren<QNetworkAccessManager*>().size(), 1);
    // There is no event to wait for when nothing should happen, so late requests get 100 ms to
    // arrive.
    QTest::qWait(100);
    QVERIFY(service->seen.isEmpty());
    QVERIFY(boxes.seen.isEmpty());
    QStringList updaterLines;
    // Lines from Qt or the platform may be in the log as well; only the updater's own prefixes
    // count towards the single expected line.
    for (const QString& line : log.snapshot()) {
        if (line.startsWith(QLatin1String("[Orba Update]")) || line.startsWith(QLatin1String("Dosya indirilemedi")))
            updaterLines << line;
    }
    QCOMPARE(updaterLines,
             QStringList {QStringLiteral("[Orba Update] Güncelleme servisi ayarlanmamış, versiyon kontrolü atlanıyor.")});
    QVERIFY(!QFileInfo::exists(Updater::notesFile()));
    delete controller;
}

void TestUpdateController::answeringNoStillFetchesAndShowsTheReleaseNotes()
{
    // Carriage returns and multi-byte characters are included because the stored file is compared
    // byte for byte with what was served.
    const QByteArray notes = "Line one\r\n\xc3\x9c\xc3\xa7 \x00 byte\n";
    service->route("/holvane.php", FakeRoute {200, R"({"version":"v1.0.1","revision":"r0.0.1"})", true, false});
    service->route(NotesPath, FakeRoute {200, notes, true, false});
    QWidget mainWindow;
    auto* controller = new UpdateController([] { return Label; }, &mainWindow);
    // Has to be armed before checkForUpdates(), which does not return until the question is
    // answered.
    BoxAnswerer boxes({QMessageBox::No});
    controller->checkForUpdates();

    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().title, QStringLiteral("Holvane ORBA Update"));
    QCOMPARE(boxes.seen.first().text, QStringLiteral("There is a new available version! Do you want to update?"));
    QCOMPARE(boxes.seen.first().defaultButton, QMessageBox::No);
    // No means no worker was created and the progress window stayed hidden, although the notes are
    // still fetched.
    QCOMPARE(controller->updateWorker(), nullptr);
    QVERIFY(!controller->isVisible());

    ReleaseNoteWindow* window = controller->notesWindow();
    QVERIFY(window);
    QCOMPARE(window->parentWidget(), &mainWindow);
    // The download goes on after checkForUpdates() has returned. Once the window is visible, the
    // request count, the file and the setting can be checked without waiting.
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(service->count(NotesPath), 1);
    QCOMPARE(readAll(Updater::notesFile()), notes);
    // The label stored is that of the running program, not of the v1.0.1 on offer, because the
    // notes describe the running version.
    QCOMPARE(store().value(QLatin1String(Updater::ReleaseNotesVersionKey)).toString(), Label);
    QVERIFY(window->notesBrowser()->toPlainText().startsWith(QStringLiteral("Line one")));
    delete controller;
}

// The download is skipped only if both hold: the notes file exists and the stored version equals
// the running label. Each of the other rows breaks one of them.
void TestUpdateController::releaseNotesAreFetchedOnlyWhenMissingOrOfAnotherVersion_data()
{
    QTest::addColumn<bool>("fileStored");
    QTest::addColumn<QString>("storedVersion");
    QTest::addColumn<bool>("requested");
    QTest::newRow("stored for this version") << true << Label << false;
    QTest::newRow("file missing") << false << Label << true;
    QTest::newRow("stored for another version") << true << QStringLiteral("version: v0.9.0-rv001") << true;
    QTest::newRow("never stored") << true << QString() << true;
}

void TestUpdateController::releaseNotesAreFetchedOnlyWhenMissingOrOfAnotherVersion()
{
    QFETCH(bool, fileStored);
    QFETCH(QString, storedVersion);
    QFETCH(bool, requested);
    // The service reports the running version, so no update question interferes with the notes
    // check.
    service->route("/holvane.php", FakeRoute {200, R"({"version":"v1.0.0","revision":"r0.0.2"})", true, false});
    service->route(NotesPath, FakeRoute {200, "new notes", true, false});
    if (fileStored)
        QVERIFY(writeFile(Updater::notesFile(), "old notes"));
    // A null version leaves the key out of the settings, which is the "never stored" row.
    if (!storedVersion.isNull())
        store().setValue(QLatin1String(Updater::ReleaseNotesVersionKey), storedVersion);

    QWidget mainWindow;
    auto* controller = new UpdateController([] { return Label; }, &mainWindow);
    // Asked before the check, because a successful download changes the answer.
    QCOMPARE(controller->releaseNotesUpToDate(), !requested);
    controller->checkForUpdates();
    if (requested) {
        QTRY_COMPARE(readAll(Updater::notesFile()), QByteArray("new notes"));
        QVERIFY(controller->notesWindow()->isVisible());
    } else {
        // Gives an unwanted download time to show itself before the old contents are compared.
        QTest::qWait(200);
        QVERIFY(!controller->notesWindow()->isVisible());
        QCOMPARE(readAll(Updater::notesFile()), QByteArray("old notes"));
    }
    QCOMPARE(service->count(NotesPath), requested ? 1 : 0);
    delete controller;
}

// An empty path means that the label is too short or malformed and no request may be sent.
void TestUpdateController::releaseNotesPathTakesThreeRevisionCharacters_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("this release") << Label << NotesPath;
    // Only the first three characters after "rv" count: 0345 gives r0.3.4 and the 5 is dropped.
    QTest::newRow("long revision") << QStringLiteral("version: v2.1.0-rv0345")
                                   << QByteArray("/UpdateFiles/orba/versions/v2.1.0/r0.3.4/releaseNotes.txt");
    QTest::newRow("short version") << QStringLiteral("version: v1-rv002") << QByteArray();
    // Two revision characters are not padded to three; the label is rejected.
    QTest::newRow("short revision") << QStringLiteral("version: v1.0.0-rv02") << QByteArray();
    QTest::newRow("no dash") << QStringLiteral("version: v1.0.0") << QByteArray();
}

void TestUpdateController::releaseNotesPathTakesThreeRevisionCharacters()
{
    QFETCH(QString, label);
    QFETCH(QByteArray, path);
    std::unique_ptr<UpdateController> controller(makeController(label));
    controller->downloadReleaseNotes();
    if (path.isEmpty()) {
        QTest::qWait(200);
        QVERIFY(service->seen.isEmpty());
    } else {
        QTRY_COMPARE(service->seen.size(), 1);
        QCOMPARE(service->seen.first().method, QByteArray("GET"));
        QCOMPARE(service->seen.first().path, path);
    }
}

// The version may be recorded only together with a stored file. Otherwise the notes would pass as
// up to date and would not be fetched at the next start.
void TestUpdateController::failedNotesDownloadLeavesFileAndSettingAlone()
{
    service->route(NotesPath, FakeRoute {404, "missing", true, false});
    std::unique_ptr<UpdateController> controller(makeController());
    LogCapture log;
    controller->downloadReleaseNotes();
    QTRY_VERIFY(log.hasPrefix(QStringLiteral("Dosya indirilemedi:")));
    QVERIFY(!QFileInfo::exists(Updater::notesFile()));
    QVERIFY(!store().contains(QLatin1String(Updater::ReleaseNotesVersionKey)));
    QVERIFY(!controller->releaseNotesUpToDate());

    // An empty answer is notes too: stored as an empty file.
    service->route(NotesPath, FakeRoute {200, QByteArray(), true, false});
    // The same controller tries again after the failure, now against the route that replaced the
    // 404.
    controller->downloadReleaseNotes();
    QTRY_VERIFY(QFileInfo::exists(Updater::notesFile()));
    QCOMPARE(QFileInfo(Updater::notesFile()).size(), 0);
    // Waits again, since the file can exist a moment before the version is recorded.
    QTRY_VERIFY(controller->releaseNotesUpToDate());
}

void TestUpdateController::notesCutShortOnDiskAreNotTakenAsStored()
{
    service->route(NotesPath, FakeRoute {200, QByteArray(4096, 'n'), true, false});
    std::unique_ptr<UpdateController> controller(makeController());
    LogCapture log;
    {
        // The service sends 4096 bytes, so writing the file fails at 100. The inner scope confines
        // the limit to the download and its wait.
        const FileSizeLimit limit(100);
        QVERIFY(limit.isActive());
        controller->downloadReleaseNotes();
        QTRY_VERIFY(log.hasPrefix(QStringLiteral("Dosya yazma işlemi başarısız:")));
    }
    QVERIFY(!QFileInfo::exists(Updater::notesFile()));
    QVERIFY(!store().contains(QLatin1String(Updater::ReleaseNotesVersionKey)));
    QVERIFY(!controller->releaseNotesUpToDate());
    // Either no window was made or it was made and kept hidden; both are accepted.
    QVERIFY(!controller->notesWindow() || !controller->notesWindow()->isVisible());
}

// Uses the window without a controller and calls showNotes() three times, which shows that the
// file is read anew each time: first missing, then HTML, then plain text.
void TestUpdateController::releaseNoteWindowTexts()
{
    ReleaseNoteWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Release Notes"));
    QCOMPARE(window.size(), QSize(652, 366));
    auto* label = window.findChild<QLabel*>(QStringLiteral("label"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Release Notes: v1.0.0-rv002"));
    QCOMPARE(window.notesBrowser()->geometry(), QRect(10, 51, 631, 300));

    // init() has removed the data folder, so no notes file exists at this point.
    window.showNotes();
    QVERIFY(window.isVisible());
    QCOMPARE(window.notesBrowser()->toPlainText(),
             QStringLiteral("Release notes are not available on this computer yet.\n\n"
                            "They are downloaded automatically after an update."));

    QVERIFY(writeFile(Updater::notesFile(), "<html><body><p><b>Bold</b> news</p></body></html>"));
    window.showNotes();
    QCOMPARE(window.notesBrowser()->toPlainText(), QStringLiteral("Bold news"));

    // Contains '<' without being markup. Shown as HTML it would lose text, so it has to appear
    // unchanged, line break and spaces included.
    QVERIFY(writeFile(Updater::notesFile(), "if a < b then\n  <not a tag"));
    window.showNotes();
    QCOMPARE(window.notesBrowser()->toPlainText(), QStringLiteral("if a < b then\n  <not a tag"));
}

// Qt Test runs this function before init(), so the service's port is not known yet. The rows carry
// the markers @BASE@ and @CRED@, which the test replaces.
void TestUpdateController::redirectsAreFollowedOnlyToUsableAddresses_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("followed");
    QTest::newRow("same host") << QStringLiteral("@BASE@/moved") << true;
    QTest::newRow("relative") << QStringLiteral("/moved") << true;
    QTest::newRow("credentials") << QStringLiteral("@CRED@/moved") << false;
    QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/moved") << false;
}

void TestUpdateController::redirectsAreFollowedOnlyToUsableAddresses()
{
    QFETCH(QString, location);
    QFETCH(bool, followed);
    location.replace(QStringLiteral("@BASE@"), service->base());
    // Same host and port as the accepted row, with a user name and password added, so the
    // credentials alone are the reason for refusal.
    location.replace(QStringLiteral("@CRED@"), QString(service->base()).replace(QStringLiteral("http://"),
                                                                               QStringLiteral("http://u:p@")));
    // The fifth value is the Location header sent with the 302.
    FakeRoute redirect {302, QByteArray(), true, false, location.toUtf8()};
    service->route(NotesPath, redirect);
    service->route("/moved", FakeRoute {200, "moved notes", true, false});
    std::unique_ptr<UpdateController> controller(makeController());
    LogCapture log;
    controller->downloadReleaseNotes();
    if (followed) {
        QTRY_COMPARE(readAll(Updater::notesFile()), QByteArray("moved notes"));
    } else {
        QTRY_VERIFY(log.hasPrefix(QStringLiteral("Dosya indirilemedi:")));
        QVERIFY(!QFileInfo::exists(Updater::notesFile()));
    }
    // Counts at the target itself: a refused redirect must not send a request there, not merely
    // discard the answer.
    QCOMPARE(service->count("/moved"), followed ? 1 : 0);
}

// Each row combines a package with a digest answer. The updater starts only when the package
// unpacks, holds both updater entries and matches the digest. `errors` lists texts that must
// appear on the standard error stream.
void TestUpdateController::installOverTheService_data()
{
    // 0 updater, 1 no updater entry, 2 no folder entry, 3 not a zip, 4 missing, 5 transfer broken off
    QTest::addColumn<int>("packageKind");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<int>("digestStatus");
    QTest::addColumn<bool>("digestRight");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QStringList>("errors");

    const QString notRunnable = QStringLiteral("updater.exe bulunamadi veya calistirilamaz durumda: @EXE@");
    const QString failed = QStringLiteral("Updater indirme veya zip acma basarisiz oldu.");
    QTest::newRow("verified") << 0 << true << 200 << true << true << QStringList();
    QTest::newRow("verified without length") << 0 << false << 200 << true << true << QStringList();
    // The package is still installed in this row and the ones down to "updater without folder
    // entry"; only the start is refused.
    QTest::newRow("wrong digest") << 0 << true << 200 << false << false << QStringList {notRunnable};
    // The body holds the right digest, but it comes with status 404 and must not be used.
    QTest::newRow("no digest") << 0 << true << 404 << true << false << QStringList {notRunnable};
    QTest::newRow("no updater entry") << 1 << true << 200 << true << false << QStringList {notRunnable};
    QTest::newRow("updater without folder entry") << 2 << true << 200 << true << false << QStringList {notRunnable};
    QTest::newRow("not a zip") << 3 << true << 200 << true << false
                               << QStringList {QStringLiteral("ZIP dosyasi acilamadi, hata kodu: 19"), failed};
    // The text ends after the colon because the network error that follows is not fixed; the test
    // looks for it as a part of the output.
    QTest::newRow("package missing") << 4 << true << 200 << true << false
                                     << QStringList {QStringLiteral("Dosya indirme hatasi: "), failed};
    QTest::newRow("package missing without length") << 4 << false << 200 << true << false
                                                    << QStringList {QStringLiteral("Dosya indirme hatasi: "), failed};
    QTest::newRow("transfer broken off") << 5 << false << 200 << true << false
                                         << QStringList {QStringLiteral("Dosya indirme hatasi: "), failed};
}

void TestUpdateController::installOverTheService()
{
    QFETCH(int, packageKind);
    QFETCH(bool, withLength);
    QFETCH(int, digestStatus);
    QFETCH(bool, digestRight);
    QFETCH(bool, started);
    QFETCH(QStringList, errors);

    QByteArray bytes;
    switch (packageKind) {
    case 0: bytes = package(); break;
    case 1: bytes = package(false); break;
    case 2: bytes = package(true, false); break;
    case 3: bytes = "<html>Service temporarily unavailable</html>"; break;
    default: break;
    }
    // The wrong digest has the 64 characters of a real one, so it fails by its value and not by
    // its length.
    routeService(bytes, withLength, digestStatus, digestRight ? rightDigest() : QByteArray(64, '0'));
    // Replaces the package route that routeService() has just set.
    if (packageKind == 4)
        service->route(Updater::PackagePath, FakeRoute {404, "<html>gone</html>", withLength, false});
    if (packageKind == 5) {
        // The first 100 bytes of a good package arrive as one complete chunk, then the connection
        // ends without the closing chunk.
        FakeRoute broken {200, package().left(100), false, false};
        broken.cutShort = true;
        service->route(Updater::PackagePath, broken);
    }
    // An older updater and old notes are planted so that their presence afterwards tells whether
    // the installation ran.
    QVERIFY(writeFile(Updater::dataFolder() + QStringLiteral("/updater/old.bin"), "old"));
    QVERIFY(writeFile(Updater::notesFile(), "old notes"));

    std::unique_ptr<UpdateController> controller(makeController());
    // Connected before the start, because the first value, 5, is among those checked.
    QSignalSpy values(controller->progress(), &QProgressBar::valueChanged);
    StderrCapture err(scratch->filePath(QStringLiteral("stderr.txt")));
    controller->startUpdate();
    QVERIFY(controller->isVisible());
    updateUpdaterThread* worker = controller->updateWorker();
    QVERIFY(worker);
    // The worker exists only once startUpdate() has run, so its signal cannot be watched earlier.
    QSignalSpy quit(worker, &updateUpdaterThread::requestAppQuit);
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20000);
    QTest::qWait(50); // the last queued progress calls
    // Restores the stream before the checks, so that their own messages do not end up in the file.
    const QString stderrText = err.stop();

    QList<int> seen;
    for (const QList<QVariant>& v : values)
        seen << v.first().toInt();
    QVERIFY2(!seen.isEmpty() && seen.first() == 5, qPrintable(stderrText));
    // Kinds 0 to 2 are valid archives and get installed, even where the updater in them cannot be
    // started.
    const bool unpacked = packageKind < 3;
    if (unpacked) {
        QVERIFY(seen.contains(75));
        QCOMPARE(seen.last(), 100);
        // Takes the values between the first 5 and the 75. For 5, 20, 60, 75, 100 the 75 is at
        // index 3, so mid(1, 2) gives 20 and 60.
        for (int v : seen.mid(1, seen.indexOf(75) - 1))
            QVERIFY(v >= 5 && v <= 75);
        // Without a total size no percentage can be worked out, so the download reports nothing
        // between 5 and 75.
        if (!withLength)
            QCOMPARE(seen, (QList<int> {5, 75, 100}));
        // Installed: the data folder's old updater and notes are gone.
        QVERIFY(!QFileInfo::exists(Updater::notesFile()));
        QVERIFY(!QFileInfo::exists(Updater::dataFolder() + QStringLiteral("/updater")));
        QVERIFY(QFileInfo::exists(Updater::installFolder() + QStringLiteral("/version.txt")));
    } else {
        // Only the download's own reports follow the 5; nothing is installed.
        QVERIFY2(!seen.contains(100), qPrintable(stderrText));
        // A download that failed reached no step of the package: neither an
        // error page nor the part of a broken transfer counts as progress.
        if (packageKind >= 4)
            QCOMPARE(seen, QList<int> {5});
        QVERIFY(!QFileInfo::exists(Updater::installFolder()));
        QVERIFY(QFileInfo::exists(Updater::notesFile()));
    }
    // The downloaded file stays only when it arrived complete but could not be opened as an
    // archive, which is kind 3.
    QCOMPARE(QFileInfo::exists(Updater::tempFolder() + QStringLiteral("/updater.zip")), packageKind == 3);

    // A copy on purpose: the marker @EXE@ is replaced with the path of this run.
    for (QString e : errors) {
        e.replace(QStringLiteral("@EXE@"), Updater::installFolder() + QStringLiteral("/updater/update.exe"));
        QVERIFY2(stderrText.contains(e), qPrintable(stderrText));
    }

    QCOMPARE(quit.count(), started ? 1 : 0);
    if (started) {
        // Waits for content rather than existence, since the shell creates the file before echo
        // writes the id.
        QTRY_VERIFY(QFileInfo(pidFile).size() > 0);
        const qint64 pid = readAll(pidFile).trimmed().toLongLong();
        // Detached: not a child of this program, and alive once it is gone.
        QVERIFY(parentOf(pid) != QCoreApplication::applicationPid());
        controller.reset();
        // Signal 0 delivers nothing and only asks whether the process exists; 0 means it is still
        // running without the controller.
        QCOMPARE(::kill(static_cast<pid_t>(pid), 0), 0);
    } else {
        QVERIFY(!QFileInfo::exists(pidFile));
    }
}

void TestUpdateController::secondRunEmptiesTheTemporaryFolder()
{
    // With the digest missing no updater is started, which leaves the temporary folder as the only
    // subject.
    routeService(package(), true, 404, QByteArray());
    QVERIFY(writeFile(Updater::tempFolder() + QStringLiteral("/left/over.txt"), "stale"));
    std::unique_ptr<UpdateController> controller(makeController());
    controller->startUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(controller->updateWorker()->isFinished(), 20000);
    QVERIFY(!QFileInfo::exists(Updater::tempFolder() + QStringLiteral("/left")));
    // The unpacked package remains in the temporary folder after the run, so it is the next run
    // that has to clear it.
    QVERIFY(QFileInfo::exists(Updater::tempFolder() + QStringLiteral("/updater/update.exe")));
}

// The install folder is a link to a folder outside. Replacing it must remove the link itself;
// following it would delete keep.txt.
void TestUpdateController::linkedInstallFolderIsReplacedWithoutEmptyingWhatItPointsTo()
{
    routeService(package(), true, 404, QByteArray());
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath(QStringLiteral("keep.txt")), "keep"));
    QVERIFY(QFile::link(outside.path(), Updater::installFolder()));
    std::unique_ptr<UpdateController> controller(makeController());
    controller->startUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(controller->updateWorker()->isFinished(), 20000);
    // The exact list also shows that no package file was written through the link.
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("keep.txt")});
    const QFileInfo install(Updater::installFolder());
    QVERIFY(!install.isSymLink());
    QVERIFY(QFileInfo::exists(Updater::installFolder() + QStringLiteral("/version.txt")));
}

// Covers the whole path from the version answer through the question and the probe to the worker,
// which already exists when checkForUpdates() returns.
void TestUpdateController::yesAnswerWithTheServiceOnlineRunsTheUpdate()
{
    service->route("/holvane.php", FakeRoute {200, R"({"version":"v1.0.1","revision":"r0.0.1"})", true, false});
    // Both package and digest are valid, so the run ends with a started updater and a request to
    // quit the program.
    routeService(package(), true, 200, rightDigest());
    std::unique_ptr<UpdateController> controller(makeController());
    BoxAnswerer boxes({QMessageBox::Yes});
    controller->checkForUpdates();
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(service->count("/probe"), 1);
    QVERIFY(controller->updateWorker());
    QSignalSpy quit(controller->updateWorker(), &updateUpdaterThread::requestAppQuit);
    QTRY_VERIFY_WITH_TIMEOUT(controller->updateWorker()->isFinished(), 20000);
    QCOMPARE(quit.count(), 1);
    QTRY_VERIFY(QFileInfo(pidFile).size() > 0);
}

void TestUpdateController::failedProbeShowsTheConnectionMessage()
{
    service->route("/probe", FakeRoute {503, "down", true, false});
    std::unique_ptr<UpdateController> controller(makeController());
    BoxAnswerer boxes({QMessageBox::Ok});
    // Skips the version check and its question, so the connection message is the only box.
    controller->startUpdateIfOnline();
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().title, QStringLiteral("Message"));
    QCOMPARE(boxes.seen.first().text,
             QStringLiteral("Internet connection could not be established! Please check your connection and try again."));
    QVERIFY(boxes.seen.first().staysOnTop);
    QCOMPARE(controller->updateWorker(), nullptr);
    QVERIFY(!controller->isVisible());
}

void TestUpdateController::protectedFolderCancelStartsNothing()
{
    // The parent of this folder does not exist, so the updater cannot write there and treats it as
    // protected. No permissions have to be changed for that.
    Updater::setProgramFolderOverride(program->filePath(QStringLiteral("missing/folder")));
    std::unique_ptr<UpdateController> controller(makeController());
    BoxAnswerer boxes({QMessageBox::Cancel});
    controller->startUpdate();
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().title, QStringLiteral("Administrator confirmation required"));
    QCOMPARE(boxes.seen.first().text, QStringLiteral("Holvane ORBA is installed in a protected folder."));
    QVERIFY(boxes.seen.first().informative.endsWith(QStringLiteral("otherwise.\n\nContinue?")));
    QCOMPARE(controller->updateWorker(), nullptr);
    QVERIFY(!controller->isVisible());
    // The confirmation comes before the download: after Cancel not even the package is requested.
    QCOMPARE(service->count(Updater::PackagePath), 0);
}

void TestUpdateController::protectedFolderGoesThroughTheElevatedInstance_data()
{
    QTest::addColumn<bool>("agreed");
    QTest::newRow("declined") << false;
    QTest::newRow("agreed") << true;
}

void TestUpdateController::protectedFolderGoesThroughTheElevatedInstance()
{
    QFETCH(bool, agreed);
    const QString protectedFolder = program->filePath(QStringLiteral("missing/folder"));
    Updater::setProgramFolderOverride(protectedFolder);
    routeService(package(), true, 200, rightDigest());
    QVERIFY(writeFile(Updater::notesFile(), "old notes"));
    QStringList launched;
    // Records the command line instead of starting a process, and returns the user's decision as
    // the row gives it.
    Platform::setElevatedLauncherForTesting([&launched, agreed](const QString& program, const QStringList& arguments) {
        launched = QStringList {program} + arguments;
        return agreed;
    });

    std::unique_ptr<UpdateController> controller(makeController());
    // The first Ok confirms the protected folder; the second closes the failure message, which
    // appears only in the declined row.
    BoxAnswerer boxes({QMessageBox::Ok, QMessageBox::Ok});
    controller->startUpdate();
    QVERIFY(controller->updateWorker());
    QSignalSpy quit(controller->updateWorker(), &updateUpdaterThread::requestAppQuit);
    QTRY_VERIFY_WITH_TIMEOUT(controller->updateWorker()->isFinished(), 20000);
    QTest::qWait(100);

    // The program starts itself again with the unpacked folder as source and the install folder as
    // target.
    QCOMPARE(launched, (QStringList {QCoreApplication::applicationFilePath(), QStringLiteral("--apply-update"),
                                     Updater::tempFolder(), protectedFolder + QStringLiteral("/HolvaneOrbaUpdater")}));
    QCOMPARE(quit.count(), agreed ? 1 : 0);
    // The old notes are removed only once the elevated step was agreed to; after a refusal nothing
    // has been installed and they still apply.
    QCOMPARE(QFileInfo::exists(Updater::notesFile()), !agreed);
    if (agreed) {
        QTRY_COMPARE(controller->progress()->value(), 100);
        QCOMPARE(boxes.seen.size(), 1);
    } else {
        QTRY_COMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen.at(1).title, QStringLiteral("Message"));
        QVERIFY(boxes.seen.at(1).staysOnTop);
        QCOMPARE(boxes.seen.at(1).text,
                 QStringLiteral("Update could not be applied: administrator confirmation was declined or the "
                                "elevated relaunch failed."));
        // The download and unpacking were finished, so progress stays at 75 and does not reach the
        // final 100.
        QCOMPARE(controller->progress()->value(), 75);
    }
    // This instance does not start the updater itself, and the recorded launch ran nothing, so no
    // process id was written.
    QVERIFY(!QFileInfo::exists(pidFile));
}

void TestUpdateController::destroyingTheControllerStopsAStalledDownload()
{
    service->route(Updater::PackagePath, FakeRoute {200, QByteArray(), true, true});
    std::unique_ptr<UpdateController> controller(makeController());
    controller->startUpdate();
    // Makes sure that the worker is in the middle of the download before the controller goes away.
    QTRY_COMPARE(service->count(Updater::PackagePath), 1);
    // Becomes null when the worker is deleted, which shows that the controller's destructor does
    // not leave the thread object behind.
    QPointer<updateUpdaterThread> worker = controller->updateWorker();
    QElapsedTimer clock;
    clock.start();
    controller.reset();
    // The service stays silent, so finishing within 3 seconds means that the download was
    // interrupted, not waited out.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(worker.isNull());
}

// Written out instead of using QTEST_MAIN because the home folder must be changed before
// QApplication exists. The settings and data of the user running the tests stay untouched that
// way.
int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    // If set, this variable would take precedence over HOME when Qt chooses the folder for
    // settings.
    qunsetenv("XDG_CONFIG_HOME");
    QApplication app(argc, argv);
    TestUpdateController test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_update_controller.moc"
