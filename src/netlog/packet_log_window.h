#pragma once

#include "netlog/packet_record.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace PacketLog {

class PacketJournal;
class PacketLogModel;
class PcapCapture;

// "rgba(r,g,b,a)" for a colour that is not opaque, else "rgb(r,g,b)".
QString cssColor(const QColor& color);
// The style sheet of every message box of the network log built as an object.
QString messageBoxStyleSheet();
// The save path with a suffix added from the chosen save filter when the
// chosen name has none: ".pcapng", ".csv", ".txt", else ".hlog".
QString withSuffixForFilter(const QString& path, const QString& selectedFilter);

// Writes `records` as a headerless record file under a new name
// "holvane_export_<8 characters>.raw" in the temporary folder, created
// exclusively and readable by its owner only. The path, or empty with
// `error` set (when given).
QString writeTemporaryRecordFile(const QList<PacketRecord>& records, QString* error);

// The network log's window: starts and stops logging, shows the logged packets
// live in a filterable table with a field tree and a hex view, chooses the
// adapter whose frames are captured too, and saves and opens logs. Closing it
// only hides it; logging goes on. GUI thread only.
class PacketLogWindow : public QWidget
{
    Q_OBJECT

public:
    // `journal` is not owned and may be null (nothing that needs it happens).
    explicit PacketLogWindow(PacketJournal* journal, QWidget* parent = nullptr);
    ~PacketLogWindow() override;

    // Stops logging when it runs: the adapter capture first, then the journal.
    void stopIfRunning();
    // After a theme change.
    void applyTheme();
    // True when the caller may drop the current log: nothing unsaved, or the
    // user saved it or chose to discard it.
    bool confirmDiscardUnsaved();
    // Saves in the format the path's suffix names and shows the result.
    bool saveTo(const QString& path);

    PacketLogModel* logModel() const { return model; }
    PcapCapture* adapterCapture() const { return capture; }
    QString currentLogPath() const { return currentPath; }
    bool isViewingFile() const { return viewingFile; }

public Q_SLOTS:
    void onStartClicked();
    void onStopClicked();
    void onNewClicked();
    void onOpenClicked();
    void onSaveClicked();
    void onSaveAsClicked();
    void onFilterEdited();
    void onInfoClicked();
    void onPacketSelected();
    void onFieldSelected();
    void onRecordsReady(QList<PacketLog::PacketRecord> batch);
    void onAdapterChanged();
    void refreshStatus();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildUi();
    QPushButton* makeToolButton(const QString& iconPath);
    void retranslateUi();
    void applyStyleSheets();
    void populateAdapters();
    void startAdapterCapture();
    void offerElevatedRestart(const QString& error);
    void flushPending();
    void restartFilterTimer();
    void onFollowToggled(bool checked);
    void onScrollValueChanged(int value);
    void onLogEveryPacketToggled(bool checked);
    void scrollToBottomProgrammatically();
    void onModelReset();
    // Builds the error text of an invalid filter again (new language or
    // theme) and keeps the selected row.
    void recompileInvalidFilter();

    void showPacketDetails(const PacketRecord& record);
    void showHexDump(const QString& name, const QString& value, const PacketRecord* record, int offset,
                     int length);
    const PacketRecord* selectedRecord() const;

    QString saveSourceFile(QString* error);
    QList<PacketRecord> allModelRecords();
    bool spoolHoldsUnsavedRecords() const;

    PacketJournal* journal = nullptr;
    PacketLogModel* model = nullptr;
    PcapCapture* capture = nullptr;
    QPushButton* newButton = nullptr;
    QPushButton* openButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* saveAsButton = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* stopButton = nullptr;
    QCheckBox* logEveryPacketCheck = nullptr;
    QToolButton* infoButton = nullptr;
    QLineEdit* filterEdit = nullptr;
    QLabel* adapterLabel = nullptr;
    QComboBox* adapterCombo = nullptr;
    QCheckBox* followCheck = nullptr;
    bool programmaticScroll = false;
    QTableView* table = nullptr;
    QTreeWidget* detailTree = nullptr;
    QPlainTextEdit* hexView = nullptr;
    QLabel* statusLabel = nullptr;
    QTimer* statusTimer = nullptr;
    QTimer* filterTimer = nullptr;
    bool filterValid = true;
    QTimer* flushTimer = nullptr;
    QList<PacketRecord> pending;
    QString currentPath;
    bool viewingFile = false;
    QList<PacketRecord> loadedRecords;
    bool adapterMissing = false;
};

} // namespace PacketLog
