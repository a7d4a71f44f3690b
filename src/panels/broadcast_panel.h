#pragma once

#include "sources/artnet_node.h"
#include "style/qor_style.h"
#include "style/status_label.h"

#include <QHostAddress>
#include <QWidget>

class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

// The live mode's side panel: where the node listens, what it announces, its
// status and statistics, and the recording of the incoming stream. The panel
// opens no socket and no file; the main window does, on its signals, and sets
// the state back through the setters.
class BroadcastPanel : public QWidget
{
    Q_OBJECT

public:
    // A preset identity: only the two names; Net, Sub-Net and the fixed
    // codes are left as they are.
    struct IdentityPreset
    {
        const char* label; // English, shown translated in this class's context
        const char* shortName;
        const char* longName;
    };
    static constexpr int presetCount = 6;
    static const IdentityPreset identityPresets[presetCount];

    explicit BroadcastPanel(QWidget* parent = nullptr);
    ~BroadcastPanel() override;

    QHostAddress listenAddress() const;
    // The current item's address as text, as the settings keep it.
    QString listenAddressText() const;
    int port() const;
    QString shortName() const;
    QString longName() const;
    NodeIdentity identity() const;
    QString recordFolder() const;
    QString recordFileName() const;
    int recordFps() const;

    // Selects the item of exactly this address; an empty or unknown one
    // changes nothing.
    void setListenAddress(const QString& address);
    // Empty texts are ignored, so a missing setting keeps the default. None
    // of these emits identityChanged.
    void setShortName(const QString& name);
    void setLongName(const QString& name);
    void setRecordFolder(const QString& folder);
    void setRecordFileName(const QString& name);
    // Values of 0 or less are ignored; others are clamped to 1..240.
    void setRecordFps(int fps);

    void setStatus(TextProvider provider, QorStyle::MsgLevel level);
    void setStatus(const QString& text, QorStyle::MsgLevel level);
    void setRecordStatus(TextProvider provider, QorStyle::MsgLevel level);
    void setRecordStatus(const QString& text, QorStyle::MsgLevel level);

    // These set the button without a request going out.
    void setListening(bool on);
    void setRecording(bool on);
    void setPatchLoaded(bool loaded);
    // `showLines` only shows or hides the two lines; the member `listening`
    // is left to setListening.
    void setStats(const NodeStats& stats, qint64 msSinceLastPoll, bool showLines);
    // Rebuilds the address list, keeping the chosen address; refused while
    // listening, since the node is bound to it.
    void refreshListenAddresses();

    QComboBox* addressCombo = nullptr;
    QSpinBox* portSpin = nullptr;
    QComboBox* profileCombo = nullptr;
    QLineEdit* shortNameEdit = nullptr;
    QLineEdit* longNameEdit = nullptr;
    QSpinBox* netSpin = nullptr;
    QSpinBox* subSpin = nullptr;
    QPushButton* listenButton = nullptr;
    QLabel* listenOnLabel = nullptr;
    QLabel* portLabel = nullptr;
    QLabel* profileLabel = nullptr;
    QLabel* shortNameLabel = nullptr;
    QLabel* longNameLabel = nullptr;
    QLabel* addressLabel = nullptr;
    QLabel* netLabel = nullptr;
    QLabel* subLabel = nullptr;
    QLabel* recordTitle = nullptr;
    StatusLabel* status = nullptr;
    QLabel* pollLine = nullptr;
    QLabel* trafficLine = nullptr;
    QLabel* patchHint = nullptr;
    QLineEdit* recordFolderEdit = nullptr;
    QLineEdit* recordNameEdit = nullptr;
    QToolButton* recordFolderButton = nullptr;
    QPushButton* recordButton = nullptr;
    QSpinBox* recordFpsSpin = nullptr;
    StatusLabel* recordStatus = nullptr;
    bool listening = false;
    bool recording = false;
    bool patchLoaded = false;
    NodeStats stats;
    qint64 msSinceLastPoll = -1;

Q_SIGNALS:
    void startRequested();
    void stopRequested();
    void identityChanged();
    void recordStartRequested();
    void recordStopRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyPreset(int index);
    void populateListenAddresses();
    void updateStats();
    void retranslateUi();
    void chooseRecordFolder();
};
