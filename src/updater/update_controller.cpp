/*
 * Drives the update from the version check to the start of the worker thread, and keeps the stored
 * release notes in step with the version label. checkForUpdates() first asks the service and, if
 * the user agrees, probes the connection and starts the worker; then it fetches the notes if the
 * stored ones belong to another label. The version check and the probe block in a local event
 * loop, while the notes download runs on its own and reports through signals. The controller's
 * window shows the worker's progress.
 */
#include "updater/update_controller.h"

#include "updater/local_fetch.h"
#include "updater/release_note_window.h"
#include "updater/update_install.h"
#include "updater/update_service.h"
#include "updater/update_updater_thread.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QSettings>

namespace {

// A version answer is a few members; release notes a page of text. Larger
// answers are cut off as errors rather than kept in memory.
constexpr qint64 MaxVersionAnswerBytes = 64 * 1024;
constexpr qint64 MaxReleaseNotesBytes = 16 * 1024 * 1024;

// Stands for "no usable answer" between postRequest() and isUpToDate(), whatever the cause.
const char* const Unreachable = "0,0,0,0";

QSettings programStore()
{
    // QSettings cannot be copied; returning the temporary directly works through the guaranteed
    // elision of C++17. Each call opens the store afresh, and the destructor writes pending
    // changes.
    return QSettings(QStringLiteral("Holvane"), QStringLiteral("ZozOziDivodu"));
}

} // namespace

UpdateController::UpdateController(VersionTextSource versionText, QWidget* parent)
    : QMainWindow(parent), about(std::move(versionText))
{
    setWindowTitle(tr("Holvane ORBA Update"));
    // Fits the fixed geometry below: the bar ends at x = 10 + 391 = 401 and y = 30 + 16 = 46,
    // which leaves a margin of 10 on both sides.
    setFixedSize(411, 56);
    setStyleSheet(QStringLiteral("QMainWindow { background-color: rgb(40, 40, 40); }"));
    auto* central = new QWidget(this);
    setCentralWidget(central);

    statusLabel = new QLabel(tr("Preparing for update..."), central);
    statusLabel->setGeometry(10, 10, 321, 16);
    QFont font(QStringLiteral("Microsoft Tai Le"));
    font.setWeight(QFont::Bold);
    statusLabel->setFont(font);
    statusLabel->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255); background: transparent;"));

    progressBar = new QProgressBar(central);
    progressBar->setGeometry(10, 30, 391, 16);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar {    background-color: rgb(0, 26, 30);    color: rgb(255, 255, 255);    border: 1px solid "
        "rgb(100, 100, 100);    border-radius: 4px;    text-align: center;}QProgressBar::chunk {    "
        "background-color: rgb(240, 130, 32);    border-radius: 4px;}"));

    network = new QNetworkAccessManager(this);

    const QString data = Updater::dataFolder();
    // mkdir() makes just the last folder of the path and its failure is not reported here;
    // downloadReleaseNotes() tries again with mkpath(), which also makes missing parents.
    if (!data.isEmpty() && !QDir(data).exists())
        QDir().mkdir(data);
}

UpdateController::~UpdateController()
{
    // A QThread destroyed while it runs takes the program down; the worker is
    // stopped and waited for, and left alone if it cannot end in time.
    if (worker && worker->isRunning()) {
        worker->requestStop();
        if (!worker->wait(updateUpdaterThread::TransferTimeoutMs + 5000))
            worker->setParent(nullptr);
    }
}

QString UpdateController::versionLabelText() const
{
    // Asked anew on each call. The same text is parsed for the version check and stored as the
    // mark of the downloaded notes, so a changed label makes the notes count as outdated.
    return about ? about() : QString();
}

void UpdateController::checkForUpdates()
{
    // Nothing is tried without a service, so nothing is reported as failed:
    // one line says why the check and the notes download are left out.
    if (!Updater::serviceConfigured()) {
        qInfo().noquote() << "[Orba Update] Güncelleme servisi ayarlanmamış, versiyon kontrolü atlanıyor.";
        return;
    }

    if (!isUpToDate()) {
        QMessageBox box;
        box.setWindowTitle(tr("Holvane ORBA Update"));
        box.setText(tr("There is a new available version! Do you want to update?"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Pressing Enter without choosing therefore declines the update.
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() == QMessageBox::Yes)
            startUpdateIfOnline();
    }

    // Created before the download starts, because the finished handler shows the notes through
    // this pointer. Later checks reuse the same window.
    if (!notes)
        notes = new ReleaseNoteWindow(parentWidget());
    if (!releaseNotesUpToDate())
        downloadReleaseNotes();
}

// Returns true also when the question cannot be settled: an unreadable label, no answer or an
// answer that is not a JSON object. The user is then not asked to update.
bool UpdateController::isUpToDate()
{
    const Updater::LabelVersion local = Updater::parseVersionLabel(versionLabelText());
    if (!local.valid)
        return true;

    const QString answer = postRequest(QJsonValue(QStringLiteral("check_latest")));
    if (answer == QLatin1String(Unreachable) || answer.isEmpty()) {
        qWarning().noquote() << "[Orba Update] Sunucuya ulaşılamadı, versiyon kontrolü atlanıyor.";
        return true;
    }

    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    if (document.isNull() || !document.isObject()) {
        qWarning().noquote() << "[Orba Update] Sunucudan geçersiz JSON formatı geldi.";
        return true;
    }
    const QJsonObject object = document.object();
    const QString serverVersion = object.value(QLatin1String("version")).toString();
    QString serverRevision = object.value(QLatin1String("revision")).toString();
    // Brings the server's spelling to the digits-only form that is compared: "r1.0.2" becomes
    // "102".
    serverRevision.remove(QLatin1Char('r')).remove(QLatin1Char('.'));
    // Tests for equality and not for order, so a difference in either part counts as not up to
    // date.
    return serverVersion == local.version && serverRevision == local.revision;
}

// Blocks until the answer is complete or VersionRequestTimeoutMs has passed, with events still
// handled meanwhile. Gives the answer's text, or `Unreachable` for a missing address, a network or
// HTTP error, an oversized answer or a timeout.
QString UpdateController::postRequest(const QJsonValue& hwVersion)
{
    const QUrl url = Updater::serviceUrl(Updater::CheckUrlKey);
    if (!url.isValid()) {
        qDebug().noquote() << "[Orba Update] Ağ Hatası:"
                           << QStringLiteral("no usable address in the setting %1").arg(QLatin1String(Updater::CheckUrlKey));
        qDebug().noquote() << "[Orba Update] HTTP Kodu:" << 0;
        return QString::fromLatin1(Unreachable);
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("HolvaneOrba/1.0"));
    QJsonObject body;
    body.insert(QStringLiteral("project"), QStringLiteral("orba"));
    body.insert(QStringLiteral("hw_version"), hwVersion);

    Updater::LocalFetch fetch;
    Updater::LocalFetch::Options options;
    options.timeoutMs = VersionRequestTimeoutMs;
    options.maxBytes = MaxVersionAnswerBytes;
    options.abortOnTimeout = false; // the reply ends when it is released
    const Updater::FetchResult answer =
        fetch.post(*network, request, QJsonDocument(body).toJson(QJsonDocument::Indented), options);
    if (answer.ok())
        return QString::fromUtf8(answer.body);

    qDebug().noquote() << "[Orba Update] Ağ Hatası:" << answer.errorString;
    qDebug().noquote() << "[Orba Update] HTTP Kodu:" << answer.httpStatus;
    if (answer.timedOut)
        qDebug().noquote() << "[Orba Update] Zaman Aşımı (Timeout) gerçekleşti.";
    return QString::fromLatin1(Unreachable);
}

// Blocks for at most about ProbeTimeoutMs. A reply that ends without an error is enough, as its
// content is dropped; without a usable probe address the result is false and nothing is sent.
bool hasInternetConnection()
{
    const QUrl url = Updater::serviceUrl(Updater::ProbeUrlKey);
    if (!url.isValid())
        return false;
    QNetworkAccessManager network;
    Updater::LocalFetch fetch;
    Updater::LocalFetch::Options options;
    options.timeoutMs = UpdateController::ProbeTimeoutMs;
    options.discardBody = true;
    return fetch.get(network, QNetworkRequest(url), options).ok();
}

void UpdateController::startUpdateIfOnline()
{
    if (hasInternetConnection())
        startUpdate();
    else
        showMessage(tr("Internet connection could not be established! Please check your connection and try again."));
}

void UpdateController::startUpdate()
{
    // The pointer is set once and not cleared here, so a second call returns even after the worker
    // has ended. Cancelling the question below leaves it null, and the update can be started
    // again.
    if (worker)
        return; // one update per run
    if (!canWriteToFolder(Updater::programFolder())) {
        QMessageBox box(this);
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(tr("Administrator confirmation required"));
        box.setText(tr("Holvane ORBA is installed in a protected folder."));
        box.setInformativeText(tr("Installing this update will ask Windows for a one-time administrator "
                                  "confirmation. Holvane ORBA itself does not need to run as administrator "
                                  "otherwise.\n\nContinue?"));
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Ok)
            return;
    }

    show();
    raise();
    activateWindow();

    // The worker is a child of this window and is given its progress bar, so the destructor has to
    // stop it before either goes away.
    worker = new updateUpdaterThread(progressBar, this);
    // Both connections are queued, so their handlers run from the receiver's event loop and not
    // inside the worker's emit; the message box needs the GUI thread. They are made before
    // start(), so that no early signal is lost.
    connect(worker, &updateUpdaterThread::requestAppQuit, QCoreApplication::instance(), &QCoreApplication::quit,
            Qt::QueuedConnection);
    connect(worker, &updateUpdaterThread::elevationFailed, this,
            [](const QString& reason) { showMessage(reason); }, Qt::QueuedConnection);
    worker->start(QThread::InheritPriority);
}

void showMessage(const QString& text)
{
    QMessageBox box;
    // The box has no parent window to stay in front of, so the flag keeps it above other windows.
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.setText(text);
    box.setWindowTitle(QStringLiteral("Message"));
    box.setIcon(QMessageBox::NoIcon);
    box.setDefaultButton(box.addButton(QMessageBox::Ok));
    box.exec();
}

bool UpdateController::releaseNotesUpToDate() const
{
    // The setting can outlive the file, so a matching label alone does not prove that there are
    // notes to show.
    if (!QFile::exists(Updater::notesFile()))
        return false;
    return programStore().value(QLatin1String(Updater::ReleaseNotesVersionKey)).toString() == versionLabelText();
}

void UpdateController::downloadReleaseNotes()
{
    const Updater::LabelVersion local = Updater::parseVersionLabel(versionLabelText());
    // The path below takes three single characters from the revision, so shorter ones are turned
    // away first.
    if (!local.valid || local.version.size() < 3 || local.revision.size() < 3)
        return;

    auto segment = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    // Version "1.0.0" with revision "001" gives
    // "/UpdateFiles/orba/versions/1.0.0/r0.0.1/releaseNotes.txt". Each part is percent-encoded, so
    // a slash in the label cannot add a path level.
    const QString path = QStringLiteral("/UpdateFiles/orba/versions/") + segment(local.version) + QStringLiteral("/r")
                         + segment(local.revision.mid(0, 1)) + QLatin1Char('.') + segment(local.revision.mid(1, 1))
                         + QLatin1Char('.') + segment(local.revision.mid(2, 1)) + QStringLiteral("/releaseNotes.txt");

    const QString data = Updater::dataFolder();
    if (data.isEmpty() || (!QDir(data).exists() && !QDir().mkpath(data))) {
        qWarning().noquote() << "HolvaneORBA klasörü oluşturulamadı.";
        return;
    }

    const QUrl url = Updater::downloadUrl(path);
    if (!url.isValid()) {
        qWarning().noquote() << "Dosya indirilemedi:"
                             << QStringLiteral("no usable address in the setting %1")
                                    .arg(QLatin1String(Updater::DownloadBaseUrlKey));
        return;
    }

    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    Updater::LocalFetch::guardRedirects(request);
    QNetworkReply* reply = manager->get(request);
    // Connected before control returns to the event loop, which delivers the redirects. Without
    // this a redirected reply would wait for a permission that nobody gives.
    Updater::LocalFetch::watchRedirects(reply);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Beyond 16 * 1024 * 1024 = 16777216 bytes the abort makes the reply finish with an error,
        // so the handler below logs it and writes nothing.
        if (received > MaxReleaseNotesBytes)
            reply->abort();
    });

    const QString file = Updater::notesFile();
    connect(reply, &QNetworkReply::finished, reply, [this, reply, file, manager] {
        if (reply->error() != QNetworkReply::NoError) {
            qWarning().noquote() << "Dosya indirilemedi:" << reply->errorString();
        } else {
            QFile out(file);
            // Opened after the reply has ended without an error, so a failed download leaves the
            // earlier notes untouched; opening empties the old file.
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                qWarning().noquote() << "Dosya yazma işlemi başarısız:" << out.errorString();
            } else {
                const QByteArray body = reply->readAll();
                // A short write or a failed flush (a full disk) must not pass
                // for stored notes: the cut-off file goes, the setting stays,
                // and the next start fetches them again.
                const bool written = out.write(body) == body.size() && out.flush();
                // Read before close(), which may reset the error text. The file is closed before
                // it is removed, since Windows normally refuses to delete an open file.
                const QString reason = out.errorString();
                out.close();
                if (!written) {
                    QFile::remove(file);
                    qWarning().noquote() << "Dosya yazma işlemi başarısız:" << reason;
                } else {
                    // Stored after the complete write, so that the label in the settings vouches
                    // for the file; releaseNotesUpToDate() relies on this.
                    programStore().setValue(QLatin1String(Updater::ReleaseNotesVersionKey), versionLabelText());
                    if (notes)
                        notes->showNotes();
                }
            }
        }
        // This code runs inside a signal of the reply, so both objects are left for the event loop
        // to delete.
        reply->deleteLater();
        manager->deleteLater();
    });
}
