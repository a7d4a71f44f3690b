#include "updater/update_install.h"

#include "platform/elevation.h"
#include "platform/folder_tree.h"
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
    // Runs with rights that the owner of the source does not have, so every
    // path is compared resolved and nothing is removed before both folders
    // have passed.
    const QString to = Platform::resolvedParentPath(target);
    if (to.isEmpty() || to != Platform::resolvedParentPath(Updater::installFolder()))
        return false;
    // Removing through a link would empty the folder it points to.
    const QFileInfo toInfo(to);
    if (toInfo.isSymLink() || toInfo.isJunction() || (toInfo.exists() && !toInfo.isDir()))
        return false;

    // The source is the updater's temporary folder in the resolved Documents
    // folder of this user or of the one who asked for the rights (pkexec
    // runs as root). This program makes the data folder and the temporary
    // folder as plain folders, and its unpacker makes no links: a link at
    // either folder or anywhere inside means the tree was tampered with, and
    // nothing of it is installed (a tree left out in part would be no better).
    const QString invokingHome = Platform::invokingUserHome();
    QStringList documentsFolders {Updater::documentsFolder()};
    if (!invokingHome.isEmpty())
        documentsFolders << invokingHome + QStringLiteral("/Documents");
    QStringList acceptedSources;
    for (const QString& documents : documentsFolders) {
        const QString resolved = documents.isEmpty() ? QString() : QFileInfo(documents).canonicalFilePath();
        if (!resolved.isEmpty())
            acceptedSources << QDir::cleanPath(resolved + QStringLiteral("/HolvaneORBA/UpdateTemp"));
    }
    const QString from = Platform::resolvedParentPath(source);
    if (from.isEmpty() || !acceptedSources.contains(from) || !Platform::inspectTree(from).plain())
        return false;

    if (toInfo.exists() && !QDir(to).removeRecursively())
        return false;
    // The copy takes every step of both paths again without a link, so a
    // link put in place after the look above is met, never followed.
    if (!Platform::copyTreeWithoutLinks(from, to, Platform::LinkPolicy::Refuse).ok())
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
    const QString source = Platform::resolvedParentPath(from);
    const QString target = Platform::resolvedParentPath(to);
    const Platform::TreeCopyResult copied = Platform::copyTreeWithoutLinks(source, target);
    if (copied.ok() || !report)
        return copied.ok();

    // The top folders are named as the caller wrote them.
    QString path = copied.path;
    if (path == source)
        path = from;
    else if (path == target)
        path = to;
    switch (copied.failure) {
    case Platform::TreeCopyFailure::SourceMissing:
        writeErr(QStringLiteral("Kaynak klasor bulunamadi: ") + path);
        break;
    case Platform::TreeCopyFailure::TargetNotCreated:
        writeErr(QStringLiteral("Hedef klasor olusturulamadi: ") + path);
        break;
    case Platform::TreeCopyFailure::TargetNotRemoved:
        writeErr(QStringLiteral("Mevcut dosya silinemedi: ") + path);
        break;
    case Platform::TreeCopyFailure::FileNotCopied:
    case Platform::TreeCopyFailure::IrregularSource:
    case Platform::TreeCopyFailure::None:
        writeErr(QStringLiteral("Dosya kopyalanamadi: ") + path);
        break;
    }
    return false;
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
