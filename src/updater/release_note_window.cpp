#include "updater/release_note_window.h"

#include "updater/ui_release_note_window.h"
#include "updater/update_service.h"

#include <QFile>
#include <QTextBrowser>

namespace {

// The notes come from the network: what they point at is not loaded from
// this computer's files.
class NotesBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

} // namespace

ReleaseNoteWindow::ReleaseNoteWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui_ReleaseNoteWindow)
{
    ui->setupUi(this);
    ui->label->setText(QStringLiteral("Release Notes: v%1-rv%2").arg(Updater::buildVersion(), Updater::buildRevision()));

    // Not laid out: the heading and the notes keep their places when the
    // window is resized.
    browser = new NotesBrowser(this);
    browser->setGeometry(10, 51, 631, 300);
    browser->setStyleSheet(QStringLiteral("background-color: rgb(0, 31, 64); color:rgb(255,255,255);"));
    browser->setOpenLinks(false);
}

ReleaseNoteWindow::~ReleaseNoteWindow()
{
    delete ui;
}

void ReleaseNoteWindow::showNotes()
{
    show();
    raise();
    activateWindow();

    QFile file(Updater::notesFile());
    if (!file.open(QIODevice::ReadOnly)) {
        file.close();
        file.open(QIODevice::ReadOnly);
    }
    if (file.isOpen()) {
        browser->setText(QString::fromUtf8(file.readAll()));
        file.close();
    } else {
        browser->setText(tr("Release notes are not available on this computer yet.\n\n"
                            "They are downloaded automatically after an update."));
    }
}
