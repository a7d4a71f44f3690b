/*
 * Runs the update on a worker thread: empties the temporary folder, downloads and unpacks the
 * package there, copies it to the install folder and starts the updater once its digest matches.
 * Where the program folder is not writable, an elevated instance is asked to do the copy instead.
 * One fetch object, local to run(), serves both the package and the digest; activeFetch publishes
 * it under fetchMutex so that requestStop() can abort it from another thread. Results go out as
 * signals, console lines and progress values.
 */
#include "updater/update_updater_thread.h"

#include "platform/elevation.h"
#include "updater/local_fetch.h"
#include "updater/update_install.h"
#include "updater/update_service.h"
#include "updater/zip_extract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProgressBar>

updateUpdaterThread::updateUpdaterThread(QProgressBar* bar, QObject* parent)
    : QThread(parent), progressBar(bar)
{
}

updateUpdaterThread::~updateUpdaterThread() = default;

void updateUpdaterThread::requestStop()
{
    // The flag is set before the pointer is looked at, while run() publishes the pointer before it
    // reads the flag. Whichever side comes first, one of the two aborts the fetch.
    stopRequested.store(true);
    QMutexLocker lock(&fetchMutex);
    if (activeFetch)
        activeFetch->abort();
}

void updateUpdaterThread::setProgress(int value)
{
    // Queued because this is called from the worker, and a widget may only be touched on its own
    // thread.
    if (progressBar)
        QMetaObject::invokeMethod(progressBar, "setValue", Qt::QueuedConnection, Q_ARG(int, value));
}

void updateUpdaterThread::run()
{
    Updater::LocalFetch fetch;
    {
        QMutexLocker lock(&fetchMutex);
        activeFetch = &fetch;
    }
    if (stopRequested.load())
        fetch.abort();

    const QString temp = Updater::tempFolder();
    bool ready = !temp.isEmpty();
    if (ready) {
        QDir tempDir(temp);
        // The whole folder is later copied into the install folder, so leftovers of an earlier run
        // would be installed too. Whether the worker goes on depends on mkpath alone.
        if (tempDir.exists())
            tempDir.removeRecursively();
        ready = QDir().mkpath(temp);
    }
    setProgress(5);

    if (ready && downloadAndExtract(QUrl(Updater::downloadUrl(QString::fromLatin1(Updater::PackagePath))), temp)) {
        setProgress(75);
        if (!stopRequested.load())
            installUpdater();
    } else {
        Updater::writeErr(QStringLiteral("Updater indirme veya zip acma basarisiz oldu."));
    }

    // The pointer is cleared under the lock before the local fetch is destroyed at the end of this
    // function, so requestStop() never reaches a dead object.
    QMutexLocker lock(&fetchMutex);
    activeFetch = nullptr;
}

bool updateUpdaterThread::downloadAndExtract(const QUrl& url, const QString& folder)
{
    // The archive lies in the same folder it is unpacked into, so it has to be deleted after
    // unpacking or it would be installed with the files.
    const QString zipPath = folder + QStringLiteral("/updater.zip");
    if (!url.isValid()) {
        Updater::writeErr(QStringLiteral("Dosya indirme hatasi: ")
                          + QStringLiteral("no usable download address in the setting update/downloadBaseUrl"));
        return false;
    }

    Updater::LocalFetch* fetch = nullptr;
    {
        QMutexLocker lock(&fetchMutex);
        fetch = activeFetch;
    }

    // The package goes to its file as it arrives, so a large one never sits
    // in memory. Without a place to keep it nothing is requested at all.
    QFile zipFile(zipPath);
    if (!zipFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Updater::writeErr(QStringLiteral("Gecici zip dosyasi olusturulamadi."));
        return false;
    }

    QNetworkAccessManager network;
    Updater::LocalFetch::Options options;
    options.transferTimeoutMs = TransferTimeoutMs;
    options.maxBytes = MaxPackageBytes;
    options.sink = &zipFile;

    QProgressBar* bar = progressBar;
    // With this thread object as context, the lambda runs on the thread the object belongs to, not
    // on the worker that emits the signal. The download fills the range 5 to 75: 30 of 60 MB gives
    // 5 + 0.5 * 70 = 40.
    const auto progressConnection = connect(fetch, &Updater::LocalFetch::progress, this,
                                            [bar](qint64 got, qint64 total) {
        // Only a share of an announced length is a step of the download.
        if (bar && total > 0 && got >= 0 && got <= total)
            bar->setValue(5 + static_cast<int>(static_cast<double>(got) / static_cast<double>(total) * 70.0));
    });
    const Updater::FetchResult answer = fetch->get(network, QNetworkRequest(url), options);
    disconnect(progressConnection);

    if (!answer.ok()) {
        zipFile.close();
        zipFile.remove();
        Updater::writeErr(QStringLiteral("Dosya indirme hatasi: ") + answer.errorString);
        return false;
    }
    zipFile.close();
    // Closing writes out what is still buffered, so a full disk may show only now; the error is
    // therefore read after close().
    if (zipFile.error() != QFileDevice::NoError) {
        zipFile.remove();
        Updater::writeErr(QStringLiteral("Gecici zip dosyasi olusturulamadi."));
        return false;
    }

    const Updater::ExtractResult unpacked = Updater::extractArchive(zipPath, folder);
    if (!unpacked.opened) {
        Updater::writeErr(QStringLiteral("ZIP dosyasi acilamadi, hata kodu: ") + QString::number(unpacked.zipError));
        return false;
    }
    // Refused entries are only reported; the remaining files still count as a successful
    // extraction. Exceeding the size cap, by contrast, fails the whole update.
    for (const QString& name : unpacked.refused)
        Updater::writeErr(QStringLiteral("ZIP girdisi reddedildi (klasor disina cikiyor): ") + name);
    if (unpacked.capExceeded) {
        Updater::writeErr(QStringLiteral("ZIP icerigi izin verilen boyutu asiyor, acma durduruldu."));
        QFile::remove(zipPath);
        return false;
    }
    QFile::remove(zipPath);
    return true;
}

bool updateUpdaterThread::copyFolder(const QString& from, const QString& to)
{
    return Updater::copyTree(from, to, true);
}

void updateUpdaterThread::installUpdater()
{
    const QString temp = Updater::tempFolder();
    const QString install = Updater::installFolder();

    // The elevated instance reads the temporary folder after this one has asked to quit, so the
    // folder is left in place; cleanDocumentsDataFolder() does not touch it either.
    if (!canWriteToFolder(Updater::programFolder())) {
        const QStringList arguments {QStringLiteral("--apply-update"), QDir::toNativeSeparators(temp),
                                     QDir::toNativeSeparators(install)};
        if (Platform::relaunchElevated(arguments, Platform::ElevatedWindow::Hidden)) {
            cleanDocumentsDataFolder();
            setProgress(100);
            Updater::writeOut(QStringLiteral("Yukseltilmis guncelleme baslatildi."));
            Q_EMIT requestAppQuit();
        } else {
            Q_EMIT elevationFailed(tr("Update could not be applied: administrator confirmation was declined or "
                                      "the elevated relaunch failed."));
        }
        return;
    }

    QDir installDir(install);
    const QFileInfo installInfo(install);
    // Tested before exists(), which follows a link and would report on the folder behind it.
    if (installInfo.isSymLink() || installInfo.isJunction()) {
        // Removing through a link would empty the folder it points to: only
        // the link goes, and the copy makes a folder in its place.
        if (!QFile::remove(install))
            Updater::writeErr(QStringLiteral("Eski updater klasoru silinemedi: ") + install);
    } else if (installDir.exists()) {
        if (!installDir.removeRecursively())
            Updater::writeErr(QStringLiteral("Eski updater klasoru silinemedi: ") + install);
    } else {
        QDir().mkpath(install);
    }
    // A failed copy ends here, before the cleanup, so the stored release notes remain and no
    // updater is started.
    if (!copyFolder(temp, install)) {
        Updater::writeErr(QStringLiteral("Yeni updater dosyalari kopyalanamadi!"));
        return;
    }
    cleanDocumentsDataFolder();
    Updater::writeOut(QStringLiteral("Updater basariyla guncellendi."));
    setProgress(100);
    msleep(500);
    // A stop that arrives during the copy or the pause leaves the new files installed but does not
    // start them.
    if (!stopRequested.load())
        startVerifiedUpdater(Updater::updaterProgramIn(install));
}

void updateUpdaterThread::startVerifiedUpdater(const QString& program)
{
    const QFileInfo info(program);
    // Stays empty when the file is missing or not executable, because the digest check is then
    // skipped; only the general message is written in that case.
    QString reason;
    Updater::LocalFetch* fetch = nullptr;
    {
        QMutexLocker lock(&fetchMutex);
        // Passing the published fetch lets requestStop() cut the wait for the digest short, which
        // then counts as a failed check.
        fetch = activeFetch;
    }
    // The digest is checked on the file at its final place, right before the
    // start, so nothing can be swapped in between.
    if (!info.exists() || !info.isExecutable() || !Updater::verifyUpdaterProgram(program, &reason, fetch)) {
        if (!reason.isEmpty())
            Updater::writeErr(QStringLiteral("Updater dogrulanamadi: ") + reason);
        Updater::writeErr(QStringLiteral("updater.exe bulunamadi veya calistirilamaz durumda: ") + program);
        return;
    }

    // Detached, so that it keeps running when this program quits.
    QProcess process;
    process.setProgram(program);
    process.setArguments(QStringList());
    qint64 pid = 0;
    if (process.startDetached(&pid)) {
        Updater::writeOut(QStringLiteral("updater.exe başarıyla başlatıldı."));
        // Asked for only after a successful start; on failure this program stays open.
        Q_EMIT requestAppQuit();
    } else {
        Updater::writeErr(QStringLiteral("updater.exe başlatılamadı: ") + process.errorString());
    }
}
