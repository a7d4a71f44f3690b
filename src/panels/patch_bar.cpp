/*
 * Turns a typed or browsed path into the uploadRequested signal and shows the state of the load.
 * The Upload button, the Return key in the field and an accepted file dialog all end in onUpload,
 * which trims the text and refuses an empty path. The loading flag is shared by setLoading and
 * retranslateUi, so both choose the same button text.
 */
#include "panels/patch_bar.h"

#include "panels/dialog_folders.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

PatchBar::PatchBar(QWidget* parent)
    : QWidget(parent)
{
    title = new QLabel(this);
    QorStyle::setRole(title, QorStyle::Section);
    pathEdit = new QLineEdit(this);
    pathEdit->setClearButtonEnabled(true);
    browseButton = new QToolButton(this);
    browseButton->setText(QStringLiteral("..."));
    uploadButton = new QPushButton(this);
    uploadButton->setMinimumWidth(96);
    status = new StatusLabel(this);
    status->setWordWrap(true);
    // Load errors carry file names, which must never be read as markup.
    status->setTextFormat(Qt::PlainText);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(pathEdit, 1);
    row->addWidget(browseButton, 0);
    row->addWidget(uploadButton, 0);
    column->addLayout(row);
    column->addWidget(status);

    // The message is a function, so tr() runs when it is called, in the language of that moment.
    // retranslateUi does not touch the status label.
    status->setMessage([] { return tr("No patch loaded."); }, QorStyle::MsgInfo);

    connect(browseButton, &QToolButton::clicked, this, &PatchBar::onBrowse);
    connect(uploadButton, &QPushButton::clicked, this, &PatchBar::onUpload);
    connect(pathEdit, &QLineEdit::returnPressed, this, &PatchBar::onUpload);

    retranslateUi();
}

PatchBar::~PatchBar() = default;

void PatchBar::setPath(const QString& path)
{
    pathEdit->setText(path);
}

QString PatchBar::path() const
{
    return pathEdit->text().trimmed();
}

void PatchBar::setLoading(bool on)
{
    // Stored so that a language change during a load writes "Loading..." again instead of
    // "Upload".
    loading = on;
    pathEdit->setEnabled(!on);
    browseButton->setEnabled(!on);
    uploadButton->setEnabled(!on);
    uploadButton->setText(on ? tr("Loading...") : tr("Upload"));
}

void PatchBar::setStatus(TextProvider provider, QorStyle::MsgLevel level)
{
    status->setMessage(std::move(provider), level);
}

void PatchBar::onBrowse()
{
    const QString chosen = QFileDialog::getOpenFileName(
        this, tr("Select Patch File"), DialogFolders::startFolder(pathEdit->text()),
        tr("Patch Files (*.hpatch *.mpz *.elm);;Holvane QOR Patch (*.hpatch);;MADRIX 5 Patch (*.mpz);;"
           "ENTTEC ELM Project (*.elm);;All Files (*)"));
    // A cancelled dialog returns an empty string; the field then keeps its text and no upload
    // starts.
    if (chosen.isEmpty())
        return;
    // setText does not emit returnPressed, so the upload has to be started explicitly.
    pathEdit->setText(chosen);
    onUpload();
}

void PatchBar::onUpload()
{
    // The check uses the trimmed text: a field holding only blanks counts as empty, and " a.mpz "
    // is sent as "a.mpz".
    const QString p = path();
    if (p.isEmpty()) {
        status->setMessage([] { return tr("Enter a patch path or pick one with the ... button."); },
                           QorStyle::MsgError);
        return;
    }
    Q_EMIT uploadRequested(p);
}

void PatchBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void PatchBar::retranslateUi()
{
    title->setText(tr("Patch File"));
    pathEdit->setPlaceholderText(tr("Path to a patch file (.hpatch, .mpz, .elm)"));
    browseButton->setToolTip(tr("Browse for a patch file"));
    uploadButton->setToolTip(tr("Load the patch and build the monitor"));
    uploadButton->setText(loading ? tr("Loading...") : tr("Upload"));
}
