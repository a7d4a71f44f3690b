#pragma once

#include <QJsonValue>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "updater/release_note_window.h"

#include <functional>

class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class updateUpdaterThread;

// Where the controller reads the running version: the text of the About
// window's version label ("version: v1.0.0-rv002"). An empty function stands
// for a missing About window.
using VersionTextSource = std::function<QString()>;

// Asks the update service at start-up whether a newer release exists, offers
// it, and runs the download-and-install worker with a small progress window
// (this window). Then fetches the release notes of the running version when
// they are missing. Start-up uses it as:
//
//     UpdateController updater([about] { return about->versionText(); }, &mainWindow);
//     updater.checkForUpdates();
class UpdateController : public QMainWindow
{
    Q_OBJECT

public:
    // Longest waits of the start-up check, in milliseconds.
    static constexpr int VersionRequestTimeoutMs = 5000;
    static constexpr int ProbeTimeoutMs = 3000;

    UpdateController(VersionTextSource versionText, QWidget* parent = nullptr);
    // Stops a running worker and waits for it before anything is destroyed.
    ~UpdateController() override;

    // The whole start-up check: returns once the question and what it leads
    // to on this thread are done; the worker and the notes may still run.
    // Without a configured update service it only says so and returns.
    void checkForUpdates();

    // True when no newer release is known, also after every failure.
    bool isUpToDate();

    // One version request with `hwVersion` as "hw_version"; the answer's
    // body, or "0,0,0,0" when there is none.
    QString postRequest(const QJsonValue& hwVersion);

    void startUpdateIfOnline();
    void startUpdate();

    // True when the notes of the running version are stored.
    bool releaseNotesUpToDate() const;
    // Starts the download of the release notes and returns at once.
    void downloadReleaseNotes();

    ReleaseNoteWindow* notesWindow() const { return notes; }
    updateUpdaterThread* updateWorker() const { return worker; }
    QProgressBar* progress() const { return progressBar; }
    QLabel* status() const { return statusLabel; }

private:
    QString versionLabelText() const;

    VersionTextSource about;
    QPointer<ReleaseNoteWindow> notes;
    updateUpdaterThread* worker = nullptr;
    QNetworkAccessManager* network = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* statusLabel = nullptr;
};

// The connectivity probe: a GET of the page of the setting "update/probeUrl"
// that finished without error within 3000 ms.
bool hasInternetConnection();

// Shows `text` in a modal message box that stays on top of other windows.
void showMessage(const QString& text);
