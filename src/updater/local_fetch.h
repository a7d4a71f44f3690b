#pragma once

#include <QByteArray>
#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <atomic>

class QEventLoop;
class QIODevice;
class QNetworkAccessManager;

namespace Updater {

// What one request came to.
struct FetchResult
{
    bool timedOut = false; // the wait ended before the reply finished
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    int httpStatus = 0;    // 0 when there was no HTTP answer
    QByteArray body;       // the answer, unless it went to a sink
    qint64 bytes = 0;      // bytes of the answer received

    bool ok() const { return !timedOut && error == QNetworkReply::NoError; }
};

// One request run to its end in a local event loop of the calling thread.
// Redirects are followed only to addresses the service may use and never
// from https to http; an answer above its byte limit is cut off as an error.
// The object belongs to the thread that runs the requests; abort() may be
// called from any thread.
class LocalFetch : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        int timeoutMs = 0;         // whole wait; 0 waits for the reply to finish
        int transferTimeoutMs = 0; // longest time without data; 0 for none
        qint64 maxBytes = -1;      // largest answer taken; -1 for no limit
        QIODevice* sink = nullptr; // receives the answer in place of `body`
        bool abortOnTimeout = true;
        bool discardBody = false;  // only whether the request succeeds counts
    };

    explicit LocalFetch(QObject* parent = nullptr);

    // GET of `request`.
    FetchResult get(QNetworkAccessManager& network, QNetworkRequest request, const Options& options);
    // POST of `body` with `request`.
    FetchResult post(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& body,
                     const Options& options);

    // Ends the running request (and every later one) as cancelled.
    void abort();
    bool isAborted() const { return aborted.load(); }

    // Makes `request` follow only the redirects that the service may use.
    static void guardRedirects(QNetworkRequest& request);
    // Connects the check of guardRedirects to `reply`.
    static void watchRedirects(QNetworkReply* reply);

Q_SIGNALS:
    // Emitted on the thread that runs the request. `total` is the length a
    // successful answer announced, -1 when it announced none (or the answer
    // is an error), so a report never claims more of the file than it gives.
    void progress(qint64 received, qint64 total);

private:
    FetchResult run(QNetworkReply* reply, const Options& options);

    std::atomic<bool> aborted {false};
    QEventLoop* loop = nullptr;   // touched only on this object's thread
    QNetworkReply* reply = nullptr;
};

} // namespace Updater
