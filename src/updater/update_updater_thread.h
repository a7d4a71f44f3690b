#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <QUrl>

#include <atomic>

class QProgressBar;

namespace Updater {
class LocalFetch;
}

// Downloads the updater package, unpacks it into the updater's temporary
// folder, installs it into the program folder (through an elevated instance
// when that folder is write-protected) and starts the verified updater
// program. Never touches a widget: progress reaches the bar as queued calls.
class updateUpdaterThread : public QThread
{
    Q_OBJECT

public:
    // Longest time the package download may go without data.
    static constexpr int TransferTimeoutMs = 30000;
    // Largest package taken.
    static constexpr qint64 MaxPackageBytes = qint64(1) << 30;

    updateUpdaterThread(QProgressBar* progressBar, QObject* parent = nullptr);
    ~updateUpdaterThread() override;

    // Asks a running worker to stop: ends its waits and cancels its download.
    // Safe from any thread; the thread still has to be waited for.
    void requestStop();

Q_SIGNALS:
    void requestAppQuit();
    void elevationFailed(QString reason);

protected:
    void run() override;

private:
    bool downloadAndExtract(const QUrl& url, const QString& folder);
    void installUpdater();
    bool copyFolder(const QString& from, const QString& to);
    void startVerifiedUpdater(const QString& program);
    void setProgress(int value);

    QProgressBar* progressBar;
    std::atomic<bool> stopRequested {false};
    QMutex fetchMutex;
    Updater::LocalFetch* activeFetch = nullptr; // lives on the worker thread
};
