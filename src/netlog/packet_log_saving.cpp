// Saving, opening and starting anew in the network log window, and the
// question that guards an unsaved log.
#include "netlog/packet_log_window.h"

#include "i18n/message.h"
#include "netlog/log_files.h"
#include "netlog/packet_journal.h"
#include "netlog/packet_log_model.h"
#include "style/qor_style.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QUuid>

namespace PacketLog {

namespace {

QString ownName()
{
    return QStringLiteral("Holvane ORBA");
}

// Compares canonical paths, so links and relative parts are resolved before the comparison. The
// canonical path of a file that does not exist is empty, so a destination still to be created
// matches nothing; without the emptiness test two missing files would count as the same one.
bool sameFile(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

// Made anew and exclusively, readable by its owner only: it holds other
// hosts' traffic in the shared temporary folder, and a name that someone
// placed there beforehand (a link, a file of theirs) must never be written.
QString writeTemporaryRecordFile(const QList<PacketRecord>& records, QString* error)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Each round tries a fresh name. A taken name leads to the next round, while any other failure
    // to open ends the search at once, because a different name would not cure it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("holvane_export_%1.raw").arg(id));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly)) {
            // exists() follows a link and reports false when its target is missing, so a dangling
            // link needs the second test to count as a taken name.
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                continue; // taken: another name
            if (error != nullptr)
                *error = file.errorString();
            return QString();
        }
        // The list's memory is written as it lies, one record directly after another. This needs
        // PacketRecordSize to equal the size of a record in memory: three records give 3 *
        // PacketRecordSize bytes.
        const char* bytes = reinterpret_cast<const char*>(records.constData());
        const qint64 total = qint64(records.size()) * PacketRecordSize;
        qint64 done = 0;
        // A write may accept fewer bytes than offered, so the loop goes on from where the last one
        // ended. A result of zero or less leaves `done` short of `total`, which is treated as
        // failure below.
        while (done < total) {
            const qint64 n = file.write(bytes + done, total - done);
            if (n <= 0)
                break;
            done += n;
        }
        // Flushing hands Qt's buffered bytes to the system, so a full disk shows up here instead
        // of going unnoticed at close.
        const bool ok = done == total && file.flush();
        // Read before close(), which resets the error text.
        const QString reason = file.errorString();
        file.close();
        if (!ok) {
            // A half-written file is of no use to the caller, which gets an empty path and so
            // could not delete it.
            QFile::remove(path);
            if (error != nullptr)
                *error = reason;
            return QString();
        }
        return path;
    }
    if (error != nullptr)
        *error = QCoreApplication::translate("PacketLog::PacketLogWindow",
                                             "No unused name for a temporary file was found.");
    return QString();
}

// Adds the suffix that belongs to the chosen dialog filter, because the export format is later
// taken from the path. Whatever suffix the name already has is kept, so "show.csv" stays a CSV
// file even under another filter.
QString withSuffixForFilter(const QString& path, const QString& selectedFilter)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    if (selectedFilter.contains(QLatin1String("pcapng")))
        return path + QLatin1String(".pcapng");
    if (selectedFilter.contains(QLatin1String("csv")))
        return path + QLatin1String(".csv");
    if (selectedFilter.contains(QLatin1String("txt")))
        return path + QLatin1String(".txt");
    // The fallback for the log's own format, reached also when the dialog reported no filter.
    return path + QLatin1String(".hlog");
}

// Returns copies of the held records in arrival order, whatever the display filter hides. The rows
// are reached through recordAt(), which sees shown rows only; hence the detour over the filter.
QList<PacketRecord> PacketLogWindow::allModelRecords()
{
    QList<PacketRecord> records;
    records.reserve(model->recordCount());
    const auto collectShown = [&] {
        const int n = model->visibleCount();
        for (int row = 0; row < n; ++row)
            if (const PacketRecord* r = model->recordAt(row))
                records.append(*r);
    };
    // Equal counts mean that nothing is hidden, and the rows need not be rebuilt twice. With 1,000
    // records held and 40 shown, the filter has to be lifted first.
    if (model->visibleCount() == model->recordCount()) {
        collectShown();
        return records;
    }
    // The model shows only what the filter lets through; a save takes every
    // record, so the filter is lifted for the copy and put back afterwards.
    const QString filterText = model->displayFilter().text();
    model->setFilterText(QString(), nullptr);
    collectShown();
    model->setFilterText(filterText, nullptr);
    return records;
}

// Gives saveTo() a file of raw records to export: the opened file's records, else the journal's
// spool, else what the model holds. An empty result means failure, with the reason in `error`. A
// result other than the spool is a temporary copy that the caller must delete.
QString PacketLogWindow::saveSourceFile(QString* error)
{
    const auto nothing = [&] {
        if (error != nullptr)
            *error = tr("There is nothing to save.");
        return QString();
    };
    // While a file is viewed its records come from the list kept by onOpenClicked(), not from the
    // model, to which later live batches can be added.
    if (viewingFile) {
        if (loadedRecords.isEmpty())
            return nothing();
        return writeTemporaryRecordFile(loadedRecords, error);
    }
    // The spool is used in place, without a copy. The model drops its oldest records at its bound,
    // so it serves only when there is no spool file.
    if (journal != nullptr) {
        const QString spool = journal->spoolPath();
        if (!spool.isEmpty() && QFileInfo(spool).isFile())
            return spool;
    }
    const QList<PacketRecord> records = allModelRecords();
    if (records.isEmpty())
        return nothing();
    return writeTemporaryRecordFile(records, error);
}

// Fetches a source file, exports it in the format the path calls for, removes the temporary copy
// and reports the outcome. Returns true only once the log has been written; each failure has then
// already been shown to the user.
bool PacketLogWindow::saveTo(const QString& path)
{
    QString error;
    const QString source = saveSourceFile(&error);
    if (source.isEmpty()) {
        QMessageBox::warning(this, tr("Save Network Log"), error, QMessageBox::Ok);
        return false;
    }
    const QString spool = journal != nullptr ? journal->spoolPath() : QString();
    // Tells the journal's live file from a temporary copy. Both the check against overwriting it
    // and the removal further down depend on this.
    const bool fromSpool = !spool.isEmpty() && source == spool;

    bool ok = false;
    qint64 leftOut = 0;
    if (fromSpool && sameFile(path, spool)) {
        // Writing the spool onto itself would replace what is being read.
        error = tr("The destination is the log's own temporary file.");
    } else {
        ok = exportLog(source, path, exportFormatForPath(path), &error, &leftOut);
    }
    // The temporary copy goes whether or not the export worked; the spool belongs to the journal
    // and stays.
    if (!fromSpool)
        QFile::remove(source);

    if (!ok) {
        QMessageBox::warning(this, tr("Save Network Log"), tr("The log could not be saved:\n%1").arg(error),
                             QMessageBox::Ok);
        return false;
    }

    // Set after success only, so a failed save leaves the Save button pointing at the previous
    // file.
    currentPath = path;
    if (journal != nullptr)
        journal->setSaved(true);
    refreshStatus();

    const QorStyle::Theme& t = QorStyle::current();
    const QFileInfo info(path);
    QString leftOutNote;
    if (leftOut > 0) {
        // A raw-IPv4 capture file has no place for a frame that is not IPv4.
        Message note{"PacketLog::PacketLogWindow",
                     "%1 ARP record(s) left out: this pcapng file holds IPv4 packets only. The .hlog, CSV and "
                     "text formats keep them."};
        note.arg(leftOut);
        leftOutNote = QStringLiteral("<p style='font-family:Consolas,monospace; font-size:9pt; color:%1; "
                                     "margin:8px 0 0 0;'>%2</p>")
                          .arg(t.warning.name(), note.toString().toHtmlEscaped());
    }
    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setTextFormat(Qt::RichText);
    box.setWindowTitle(tr("Log Saved"));
    box.setStyleSheet(messageBoxStyleSheet());
    box.setText(QStringLiteral("<p style='font-size:12pt; font-weight:bold; color:%1; margin:0 0 8px 0;'>%2</p>")
                    .arg(t.ok.name(), tr("The network log was saved.").toHtmlEscaped()));
    // The texts go through one arg() call, which fills all places in a single pass: a file name
    // containing "%1" is not filled in again. Escaping keeps characters such as & and < in names
    // from being read as markup.
    box.setInformativeText(
        QStringLiteral("<table cellspacing='0' cellpadding='3' style=\"font-family:Consolas,monospace; "
                       "font-size:9pt;\"><tr><td style='color:%1;'>%3&nbsp;&nbsp;</td><td style='color:%2; "
                       "font-weight:bold;'>%4</td></tr><tr><td style='color:%1;'>%5&nbsp;&nbsp;</td><td "
                       "style='color:%2;'>%6</td></tr></table>")
            .arg(t.textDim.name(), t.text.name(), tr("File").toHtmlEscaped(), info.fileName().toHtmlEscaped(),
                 tr("Folder").toHtmlEscaped(), QDir::toNativeSeparators(info.absolutePath()).toHtmlEscaped())
        + leftOutNote);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return true;
}

void PacketLogWindow::onSaveAsClicked()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString proposed = QDir(documents).filePath(
        QStringLiteral("holvane_netlog_%1.hlog")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    QString selectedFilter;
    const QString chosen =
        QFileDialog::getSaveFileName(this, tr("Save Network Log As"), proposed, saveFileFilters(), &selectedFilter);
    if (chosen.isEmpty())
        return;
    saveTo(withSuffixForFilter(chosen, selectedFilter));
}

// The current path is set by a successful save or by opening a file, so Save then writes back to
// that file, in the format of its suffix. After New the path is empty and the user is asked.
void PacketLogWindow::onSaveClicked()
{
    if (currentPath.isEmpty())
        onSaveAsClicked();
    else
        saveTo(currentPath);
}

// Returns true when the caller may go ahead: nothing unsaved, the log saved just now, or the user
// gave it up. Callers must ask before they clear, replace or restart anything.
bool PacketLogWindow::confirmDiscardUnsaved()
{
    if (journal == nullptr || !journal->hasRecords() || journal->isSaved())
        return true;

    QMessageBox box(this);
    box.setIcon(QMessageBox::Question);
    box.setStyleSheet(messageBoxStyleSheet());
    box.setWindowTitle(tr("Unsaved Network Log"));
    box.setText(tr("The captured network log has not been saved."));
    box.setInformativeText(
        tr("The temporary copy is deleted when %1 closes, so the log will be lost unless you save it now.")
            .arg(ownName()));
    QPushButton* save = box.addButton(tr("Save..."), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(save);
    // Escape and the window's close button count as Cancel, which ends in the final `return
    // false`.
    box.setEscapeButton(cancel);
    box.exec();

    if (box.clickedButton() == discard) {
        // Marks the records as dealt with, so that the next guarded step does not ask about them
        // again.
        journal->setSaved(true);
        return true;
    }
    if (box.clickedButton() == save) {
        onSaveAsClicked();
        // The journal's state answers for the whole save: a cancelled file dialog and a failed
        // export both leave it unsaved and hold the caller back.
        return journal->isSaved();
    }
    return false;
}

void PacketLogWindow::onNewClicked()
{
    if (!confirmDiscardUnsaved())
        return;
    model->clear();
    // Batches still waiting for the flush timer belong to the old log; left here, they would
    // appear in the emptied table at the next tick.
    pending.clear();
    loadedRecords.clear();
    viewingFile = false;
    currentPath.clear();
    detailTree->clear();
    hexView->clear();
    refreshStatus();
}

// Reads the whole file before touching the window, so a cancelled dialog or an unreadable file
// leaves the present log as it was.
void PacketLogWindow::onOpenClicked()
{
    if (!confirmDiscardUnsaved())
        return;
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Network Log"), QString(),
                                                      tr("Holvane Network Log (*.hlog)"));
    if (path.isEmpty())
        return;
    QList<PacketRecord> records;
    QString error;
    if (!readLogFile(path, &records, &error)) {
        QMessageBox::warning(this, tr("Open Network Log"), error, QMessageBox::Ok);
        return;
    }
    model->clear();
    // Live records not yet flushed must not turn up among the rows of the opened file.
    pending.clear();
    model->appendRecords(records);
    // Kept beside the model as the source for a later save; see saveSourceFile().
    loadedRecords = records;
    viewingFile = true;
    currentPath = path;
    refreshStatus();
}

} // namespace PacketLog
