#include "updater/update_install.h"

#include "platform/elevation.h"
#include "updater/local_fetch.h"
#include "updater/update_service.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSettings>

#include <cctype>

namespace {

// A digest is a line of text; anything longer is not one.
constexpr qint64 MaxDigestBytes = 4096;
constexpr int DigestTransferTimeoutMs = 30000;
constexpr int DigestWaitMs = 60000;

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

} // namespace

bool canWriteToFolder(const QString& folder)
{
    QFile probe(folder + QStringLiteral("/test_permission_file.tmp"));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    probe.close();
    probe.remove();
    return true;
}

bool copyDirectoryRecursively(const QString& from, const QString& to)
{
    return Updater::copyTree(from, to, false);
}

void cleanDocumentsDataFolder()
{
    const QString documents = Updater::documentsFolder();
    if (documents.isEmpty()) {
        qWarning().noquote() << "HATA: Belgeler klasoru bulunamadi. Temizleme islemi yapilamiyor.";
        return;
    }
    const QDir data(Updater::dataFolder());
    if (!data.exists()) {
        qInfo().noquote() << "Bilgi: HolvaneORBA klasoru bulunamadi, temizleme adimi atlandi.";
        return;
    }
    qInfo().noquote() << QStringLiteral("Temizleme baslatildi: ") + data.absolutePath();

    QDir updater(data.filePath(QStringLiteral("updater")));
    if (updater.exists()) {
        if (updater.removeRecursively())
            qInfo().noquote() << "Basarili: 'updater' klasoru silindi.";
        else
            qWarning().noquote() << "HATA: 'updater' klasoru silinemedi. Klasor kullaniliyor olabilir.";
    } else {
        qInfo().noquote() << "Bilgi: 'updater' klasoru bulunamadi, silme adimi atlandi.";
    }

    QFile notes(data.filePath(QStringLiteral("releaseNotes.txt")));
    if (notes.exists()) {
        if (notes.remove())
            qInfo().noquote() << "Basarili: 'releaseNotes.txt' dosyasi silindi.";
        else
            qWarning().noquote()
                << QStringLiteral("HATA: 'releaseNotes.txt' dosyasi silinemedi. Dosya kullaniliyor olabilir. Hata: ")
                       + notes.errorString();
    } else {
        qInfo().noquote() << "Bilgi: 'releaseNotes.txt' dosyasi bulunamadi, silme adimi atlandi.";
    }
}

bool applyUpdate(const QString& source, const QString& target)
{
    const QString from = cleanAbsolute(source);
    const QString to = cleanAbsolute(target);

    if (to != cleanAbsolute(Updater::installFolder()))
        return false;

    // The elevated instance may run as another user (pkexec runs as root):
    // the update then sits in the Documents folder of the user who asked.
    QStringList acceptedSources;
    if (!Updater::tempFolder().isEmpty())
        acceptedSources << cleanAbsolute(Updater::tempFolder());
    const QString invokingHome = Platform::invokingUserHome();
    if (!invokingHome.isEmpty())
        acceptedSources << cleanAbsolute(invokingHome + QStringLiteral("/Documents/HolvaneORBA/UpdateTemp"));
    if (!acceptedSources.contains(from) || !QFileInfo(from).isDir())
        return false;

    QDir targetDir(to);
    if (targetDir.exists() && !targetDir.removeRecursively())
        return false;
    if (!copyDirectoryRecursively(from, to))
        return false;

    QString storeFile;
    if (!invokingHome.isEmpty() && !Updater::serviceUrl(Updater::DownloadBaseUrlKey).isValid())
        storeFile = invokingHome + QStringLiteral("/.config/Holvane/ZozOziDivodu.conf");

    const QString program = Updater::updaterProgramIn(to);
    const QFileInfo info(program);
    if (!info.exists() || !info.isExecutable() || !Updater::verifyUpdaterProgram(program, nullptr, nullptr, storeFile))
        return false;
    return QProcess::startDetached(program, QStringList(), QString());
}

namespace Updater {

bool copyTree(const QString& from, const QString& to, bool report)
{
    const QDir source(from);
    if (!source.exists()) {
        if (report)
            writeErr(QStringLiteral("Kaynak klasor bulunamadi: ") + from);
        return false;
    }
    QDir target(to);
    if (!target.exists() && !QDir().mkpath(to)) {
        if (report)
            writeErr(QStringLiteral("Hedef klasor olusturulamadi: ") + to);
        return false;
    }

    // Links are left out: followed with rights, one could pull in any file.
    const QFileInfoList entries = source.entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString targetPath = target.filePath(entry.fileName());
        if (entry.isDir()) {
            if (!copyTree(entry.filePath(), targetPath, report))
                return false;
            continue;
        }
        if (QFileInfo::exists(targetPath) && !QFile::remove(targetPath)) {
            if (report)
                writeErr(QStringLiteral("Mevcut dosya silinemedi: ") + targetPath);
            return false;
        }
        if (!QFile::copy(entry.filePath(), targetPath)) {
            if (report)
                writeErr(QStringLiteral("Dosya kopyalanamadi: ") + entry.filePath());
            return false;
        }
    }
    return true;
}

QByteArray parseDigest(const QByteArray& published)
{
    const QByteArray trimmed = published.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && !std::isspace(static_cast<unsigned char>(trimmed.at(end))))
        ++end;
    const QByteArray digest = trimmed.left(end).toLower();
    if (digest.size() != 64)
        return QByteArray();
    for (const char c : digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QByteArray();
    }
    return digest;
}

bool verifyUpdaterProgram(const QString& program, QString* reason, LocalFetch* fetch, const QString& storeFile)
{
    auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };

    QUrl url;
    if (storeFile.isEmpty()) {
        url = downloadUrl(QString::fromLatin1(DigestPath));
    } else {
        const QSettings store(storeFile, QSettings::IniFormat);
        url = downloadUrl(store, QString::fromLatin1(DigestPath));
    }
    if (!url.isValid())
        return fail(QStringLiteral("no usable download address"));

    QNetworkAccessManager network;
    LocalFetch own;
    LocalFetch* fetcher = fetch ? fetch : &own;
    LocalFetch::Options options;
    options.timeoutMs = DigestWaitMs;
    options.transferTimeoutMs = DigestTransferTimeoutMs;
    options.maxBytes = MaxDigestBytes;
    const FetchResult answer = fetcher->get(network, QNetworkRequest(url), options);
    if (!answer.ok())
        return fail(QStringLiteral("digest not fetched: ") + answer.errorString);
    const QByteArray expected = parseDigest(answer.body);
    if (expected.isEmpty())
        return fail(QStringLiteral("the published digest is not a SHA-256 digest"));

    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + program + QStringLiteral(": ") + file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return fail(QStringLiteral("cannot read ") + program);
    if (hash.result().toHex() != expected)
        return fail(QStringLiteral("the digest of ") + program + QStringLiteral(" does not match"));
    return true;
}

} // namespace Updater
