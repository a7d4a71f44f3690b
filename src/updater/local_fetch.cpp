/*
 * Runs one network request at a time as a blocking call: get() and post() prepare the request, and
 * run() spins a local event loop until the reply finishes, the timer fires or abort() steps in.
 * Signal handlers gather the answer meanwhile, and the outcome is copied into a FetchResult before
 * the reply is released. The members `reply` and `loop` are set just for that time, so that the
 * queued part of abort() can find them.
 */
#include "updater/local_fetch.h"

#include "updater/update_service.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

namespace Updater {

LocalFetch::LocalFetch(QObject* parent) : QObject(parent) {}

namespace {

// The total of a progress report, when it is the length that a successful
// answer announced; else -1. Qt's last report for an answer without a length
// gives the bytes received as the total, also when the transfer broke off,
// and an error page's length says nothing about the requested file.
qint64 announcedTotal(const QNetworkReply* reply, qint64 total)
{
    // Without an HTTP answer the attribute is empty and toInt() gives 0, which the range check
    // turns into -1.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        return -1;
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // With an announced length of 1000, a report of 400 of 1000 keeps 1000; a broken transfer
    // reported as 400 of 400 gives -1.
    return known && length > 0 && length == total ? total : -1;
}

} // namespace

void LocalFetch::guardRedirects(QNetworkRequest& request)
{
    // Under this policy Qt holds each redirect until redirectAllowed is emitted, so a reply
    // started this way also needs watchRedirects().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
}

void LocalFetch::watchRedirects(QNetworkReply* reply)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        const QUrl from = reply->url();
        // A redirect target may be relative, so it is resolved against the current address before
        // its scheme is compared.
        const QUrl to = from.resolved(target);
        const bool downgrade = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                               && to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        if (isAcceptableServiceUrl(to) && !downgrade)
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
}

FetchResult LocalFetch::get(QNetworkAccessManager& network, QNetworkRequest request, const Options& options)
{
    guardRedirects(request);
    if (options.transferTimeoutMs > 0)
        request.setTransferTimeout(options.transferTimeoutMs);
    if (aborted.load()) {
        FetchResult result;
        result.error = QNetworkReply::OperationCanceledError;
        result.errorString = QStringLiteral("Operation canceled");
        return result;
    }
    return run(network.get(request), options);
}

FetchResult LocalFetch::post(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& body,
                             const Options& options)
{
    guardRedirects(request);
    if (options.transferTimeoutMs > 0)
        request.setTransferTimeout(options.transferTimeoutMs);
    if (aborted.load()) {
        FetchResult result;
        result.error = QNetworkReply::OperationCanceledError;
        result.errorString = QStringLiteral("Operation canceled");
        return result;
    }
    return run(network.post(request, body), options);
}

void LocalFetch::abort()
{
    // The flag is set at once on the calling thread, while the pointers are touched in a queued
    // call on the object's own thread. If no request is running by then, both are null and nothing
    // more happens.
    aborted.store(true);
    QMetaObject::invokeMethod(this, [this] {
        if (reply)
            reply->abort();
        if (loop)
            loop->quit();
    }, Qt::QueuedConnection);
}

FetchResult LocalFetch::run(QNetworkReply* started, const Options& options)
{
    FetchResult result;
    QEventLoop localLoop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait 5 % early
    bool tooLarge = false;
    bool sinkFailed = false;

    reply = started;
    loop = &localLoop;
    watchRedirects(started);

    auto take = [&] {
        // Reads before testing the flags, so that unwanted data is also taken out of the reply's
        // buffer.
        const QByteArray chunk = started->readAll();
        if (chunk.isEmpty() || tooLarge || sinkFailed || options.discardBody)
            return;
        // Tested before the chunk is added: with a limit of 65536, 65000 bytes held and 1000
        // arriving, the chunk is dropped and `bytes` stays at 65000.
        if (options.maxBytes >= 0 && result.bytes + chunk.size() > options.maxBytes) {
            tooLarge = true;
            started->abort();
            return;
        }
        result.bytes += chunk.size();
        if (options.sink) {
            if (options.sink->write(chunk) != chunk.size()) {
                sinkFailed = true;
                started->abort();
            }
        } else {
            result.body += chunk;
        }
    };
    connect(started, &QIODevice::readyRead, this, take);
    connect(started, &QNetworkReply::downloadProgress, this, [this, started](qint64 received, qint64 total) {
        Q_EMIT progress(received, announcedTotal(started, total));
    });
    connect(started, &QNetworkReply::finished, &localLoop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &localLoop, &QEventLoop::quit);
    if (options.timeoutMs > 0)
        timer.start(options.timeoutMs);

    // A reply that has already finished will not emit finished again, so the loop would miss its
    // end. An abort that arrives after this test is still served, because its queued call runs
    // inside the loop.
    if (!started->isFinished() && !aborted.load())
        localLoop.exec();
    if (aborted.load() && !started->isFinished())
        started->abort();

    // A single-shot timer is inactive once it has fired. A reply that finished in the same moment
    // counts as finished, not as timed out.
    result.timedOut = options.timeoutMs > 0 && !timer.isActive() && !started->isFinished();
    if (started->isFinished())
        take();
    result.error = started->error();
    result.errorString = started->errorString();
    result.httpStatus = started->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (tooLarge) {
        result.error = QNetworkReply::UnknownContentError;
        result.errorString = QStringLiteral("The answer is larger than %1 bytes").arg(options.maxBytes);
    } else if (sinkFailed) {
        result.error = QNetworkReply::UnknownContentError;
        result.errorString = options.sink->errorString();
    } else if (result.timedOut && result.error == QNetworkReply::NoError) {
        result.errorString = QStringLiteral("No answer within %1 ms").arg(options.timeoutMs);
    }

    // Disconnected before the abort below, so that its signals reach neither `take` nor the local
    // loop; the result, already read, keeps its own error.
    disconnect(started, nullptr, this, nullptr);
    disconnect(started, nullptr, &localLoop, nullptr);
    if (result.timedOut && options.abortOnTimeout)
        started->abort();
    reply = nullptr;
    loop = nullptr;
    started->deleteLater();
    return result;
}

} // namespace Updater
