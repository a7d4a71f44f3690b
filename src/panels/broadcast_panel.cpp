/*
 * Builds a column of controls for an Art-Net node: the address to listen on, the identity it
 * shows, status lines and the recording options. The panel opens no socket and writes no
 * recording; it emits request signals, and its owner reads the fields through the getters. Results
 * come back through setters such as setListening, setRecording and setStats, the first two of
 * which also lock the fields in use. The last state and figures are kept in members, so that
 * retranslateUi can form the texts that depend on them again after a language change.
 */
#include "panels/broadcast_panel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The row order is also the item order of the profile box: applyPreset and retranslateUi use one
// index for both. Only the first column is translated, at run time through tr; the two names go
// into the edit fields as they stand, where anything beyond 17 or 63 characters would be cut. A
// new row needs a larger presetCount.
const BroadcastPanel::IdentityPreset BroadcastPanel::identityPresets[BroadcastPanel::presetCount] = {
    {QT_TRANSLATE_NOOP("BroadcastPanel", "Holvane Tester"), "HolvaneTester", "Holvane Zoz-Ozi Divodu"},
    {QT_TRANSLATE_NOOP("BroadcastPanel", "IRVA"), "IRVA", "Holvane IRVA"},
    {QT_TRANSLATE_NOOP("BroadcastPanel", "GRUNO"), "GRUNO", "Holvane GRUNO"},
    {QT_TRANSLATE_NOOP("BroadcastPanel", "KYT9R"), "KYT9R", "Holvane KYT9R"},
    {QT_TRANSLATE_NOOP("BroadcastPanel", "QUIMA"), "QUIMA", "Holvane QUIMA"},
    {QT_TRANSLATE_NOOP("BroadcastPanel", "Generic node"), "ArtNetNode", "Generic Art-Net Node"},
};

namespace {

// These two are stored as item data in the address box and later parsed by QHostAddress, so they
// must stay plain numeric addresses.
const QString loopbackAddress = QStringLiteral("127.0.0.1");
const QString anyAddress = QStringLiteral("0.0.0.0");

// Status lines grow downwards as their text wraps, never sideways.
void makeWrappingLine(QLabel* label)
{
    label->setWordWrap(true);
    // sizePolicy() returns a copy, so the changed policy has to be set back. Height-for-width lets
    // the layout ask how tall the wrapped text is at the present width, and MinimumExpanding keeps
    // it from squeezing the label below its size hint.
    QSizePolicy policy = label->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::MinimumExpanding);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
}

} // namespace

BroadcastPanel::BroadcastPanel(QWidget* parent)
    : QWidget(parent)
{
    addressCombo = new QComboBox(this);
    populateListenAddresses();
    portSpin = new QSpinBox(this);
    portSpin->setRange(1, 65535);
    portSpin->setValue(6454);
    profileCombo = new QComboBox(this);
    // Filled before currentIndexChanged is connected below: the first item added moves the index
    // from -1 to 0, which would otherwise run applyPreset and emit identityChanged in the middle
    // of construction.
    for (const IdentityPreset& preset : identityPresets)
        profileCombo->addItem(QString::fromUtf8(preset.label));
    // Both names repeat the first preset, because applyPreset does not run for the initial
    // selection.
    shortNameEdit = new QLineEdit(QStringLiteral("HolvaneTester"), this);
    // Art-Net's name fields hold 18 and 64 bytes including the closing null, which leaves 17 here
    // and 63 for the long name.
    shortNameEdit->setMaxLength(17);
    longNameEdit = new QLineEdit(QStringLiteral("Holvane Zoz-Ozi Divodu"), this);
    longNameEdit->setMaxLength(63);
    netSpin = new QSpinBox(this);
    // An Art-Net port address has 7 bits of Net and 4 bits of Sub above the 4 bits of universe.
    // Net 1 with Sub 2 thus covers 1 * 256 + 2 * 16 = 288 up to 303.
    netSpin->setRange(0, 127);
    netSpin->setValue(0);
    subSpin = new QSpinBox(this);
    subSpin->setRange(0, 15);
    subSpin->setValue(0);
    listenButton = new QPushButton(this);
    listenButton->setCheckable(true);
    listenOnLabel = new QLabel(this);
    portLabel = new QLabel(this);
    profileLabel = new QLabel(this);
    shortNameLabel = new QLabel(this);
    longNameLabel = new QLabel(this);
    addressLabel = new QLabel(this);
    netLabel = new QLabel(this);
    subLabel = new QLabel(this);
    recordTitle = new QLabel(this);
    QorStyle::setRole(recordTitle, QorStyle::Section);
    status = new StatusLabel(this);
    // Socket errors and file paths come from outside; never read as markup.
    status->setTextFormat(Qt::PlainText);
    makeWrappingLine(status);
    pollLine = new QLabel(QStringLiteral("-"), this);
    makeWrappingLine(pollLine);
    trafficLine = new QLabel(QStringLiteral("-"), this);
    QorStyle::setRole(trafficLine, QorStyle::Info);
    makeWrappingLine(trafficLine);
    patchHint = new QLabel(this);
    makeWrappingLine(patchHint);
    recordFolderEdit = new QLineEdit(this);
    recordNameEdit = new QLineEdit(QStringLiteral("artnet_capture"), this);
    recordFolderButton = new QToolButton(this);
    recordFolderButton->setText(QStringLiteral("..."));
    recordButton = new QPushButton(this);
    recordButton->setCheckable(true);
    recordFpsSpin = new QSpinBox(this);
    recordFpsSpin->setRange(1, 240);
    recordFpsSpin->setValue(40);
    recordFpsSpin->setSuffix(QStringLiteral(" fps"));
    recordStatus = new StatusLabel(this);
    recordStatus->setTextFormat(Qt::PlainText);
    makeWrappingLine(recordStatus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(6);
    form->setLabelAlignment(Qt::AlignLeft);
    auto* listenOn = new QWidget(this);
    auto* listenRow = new QHBoxLayout(listenOn);
    listenRow->setSpacing(6);
    listenRow->setContentsMargins(0, 0, 0, 0);
    listenRow->addWidget(addressCombo, 1);
    listenRow->addWidget(portLabel);
    listenRow->addWidget(portSpin);
    form->addRow(listenOnLabel, listenOn);
    form->addRow(profileLabel, profileCombo);
    form->addRow(shortNameLabel, shortNameEdit);
    form->addRow(longNameLabel, longNameEdit);
    auto* address = new QWidget(this);
    auto* addressRow = new QHBoxLayout(address);
    addressRow->setSpacing(6);
    addressRow->addWidget(netLabel);
    addressRow->addWidget(netSpin, 1);
    addressRow->addWidget(subLabel);
    addressRow->addWidget(subSpin, 1);
    form->addRow(addressLabel, address);
    column->addLayout(form);
    column->addWidget(listenButton);
    column->addWidget(status);
    column->addWidget(pollLine);
    column->addWidget(patchHint);
    column->addWidget(trafficLine);
    column->addWidget(recordTitle);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(6);
    folderRow->addWidget(recordFolderEdit, 1);
    folderRow->addWidget(recordFolderButton);
    column->addLayout(folderRow);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(recordNameEdit, 1);
    nameRow->addWidget(recordFpsSpin);
    column->addLayout(nameRow);
    column->addWidget(recordButton);
    column->addWidget(recordStatus);

    status->setMessage([] { return tr("Not listening."); }, QorStyle::MsgInfo);
    recordStatus->setMessage([] { return tr("Not recording."); }, QorStyle::MsgInfo);

    // clicked comes from the user and not from setChecked, so setListening can update the button
    // without sending a new request. The button has already toggled when the signal goes out;
    // after a failed start, setListening(false) is what releases it again.
    connect(listenButton, &QPushButton::clicked, this, [this](bool checked) {
        if (checked)
            Q_EMIT startRequested();
        else
            Q_EMIT stopRequested();
    });
    connect(profileCombo, &QComboBox::currentIndexChanged, this, &BroadcastPanel::applyPreset);
    // editingFinished waits for Return or the loss of focus, so a half-typed name is not
    // announced. It does not fire on setText either, which is why applyPreset emits
    // identityChanged itself.
    connect(shortNameEdit, &QLineEdit::editingFinished, this, &BroadcastPanel::identityChanged);
    connect(longNameEdit, &QLineEdit::editingFinished, this, &BroadcastPanel::identityChanged);
    // Unlike the name fields, the spin boxes also report values set from code, and each step of
    // the arrows counts as a change.
    connect(netSpin, &QSpinBox::valueChanged, this, [this] { Q_EMIT identityChanged(); });
    connect(subSpin, &QSpinBox::valueChanged, this, [this] { Q_EMIT identityChanged(); });
    connect(recordButton, &QPushButton::clicked, this, [this](bool checked) {
        if (checked)
            Q_EMIT recordStartRequested();
        else
            Q_EMIT recordStopRequested();
    });
    connect(recordFolderButton, &QToolButton::clicked, this, &BroadcastPanel::chooseRecordFolder);

    recordFolderEdit->setText(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));

    // Needs every widget above to exist, since it sets their texts and fills the address box
    // again.
    retranslateUi();
    // The -1 stands for no poll seen so far, and false keeps the poll and traffic lines hidden
    // until the owner asks for them.
    setStats(NodeStats{}, -1, false);
    setPatchLoaded(false);
}

BroadcastPanel::~BroadcastPanel() = default;

QHostAddress BroadcastPanel::listenAddress() const
{
    return QHostAddress(listenAddressText());
}

QString BroadcastPanel::listenAddressText() const
{
    return addressCombo->currentData(Qt::UserRole).toString();
}

int BroadcastPanel::port() const
{
    return portSpin->value();
}

QString BroadcastPanel::shortName() const
{
    return shortNameEdit->text();
}

QString BroadcastPanel::longName() const
{
    return longNameEdit->text();
}

NodeIdentity BroadcastPanel::identity() const
{
    NodeIdentity id;
    id.shortName = shortNameEdit->text();
    id.longName = longNameEdit->text();
    // The casts lose nothing, because the spin boxes are limited to 0..127 and 0..15.
    id.net = quint8(netSpin->value());
    id.subNet = quint8(subSpin->value());
    return id;
}

QString BroadcastPanel::recordFolder() const
{
    return recordFolderEdit->text().trimmed();
}

QString BroadcastPanel::recordFileName() const
{
    return recordNameEdit->text().trimmed();
}

int BroadcastPanel::recordFps() const
{
    return recordFpsSpin->value();
}

void BroadcastPanel::setListenAddress(const QString& address)
{
    if (address.isEmpty())
        return;
    // An address that is not in the list, such as one of an adapter that is gone, leaves the
    // selection as it was.
    const int index = addressCombo->findData(address, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        addressCombo->setCurrentIndex(index);
}

void BroadcastPanel::setShortName(const QString& name)
{
    // An empty name counts as not given and keeps the present one. A name set here is not
    // announced by identityChanged.
    if (!name.isEmpty())
        shortNameEdit->setText(name);
}

void BroadcastPanel::setLongName(const QString& name)
{
    if (!name.isEmpty())
        longNameEdit->setText(name);
}

void BroadcastPanel::setRecordFolder(const QString& folder)
{
    if (!folder.isEmpty())
        recordFolderEdit->setText(folder);
}

void BroadcastPanel::setRecordFileName(const QString& name)
{
    if (!name.isEmpty())
        recordNameEdit->setText(name);
}

void BroadcastPanel::setRecordFps(int fps)
{
    // Zero or less counts as not given. A rate above the range is clamped by the spin box, so 300
    // becomes 240.
    if (fps > 0)
        recordFpsSpin->setValue(fps);
}

void BroadcastPanel::setStatus(TextProvider provider, QorStyle::MsgLevel level)
{
    status->setMessage(std::move(provider), level);
}

void BroadcastPanel::setStatus(const QString& text, QorStyle::MsgLevel level)
{
    status->setMessage(text, level);
}

void BroadcastPanel::setRecordStatus(TextProvider provider, QorStyle::MsgLevel level)
{
    recordStatus->setMessage(std::move(provider), level);
}

void BroadcastPanel::setRecordStatus(const QString& text, QorStyle::MsgLevel level)
{
    recordStatus->setMessage(text, level);
}

void BroadcastPanel::setListening(bool on)
{
    // The flag also stops refreshListenAddresses from rebuilding the list while its selected
    // address is in use.
    listening = on;
    listenButton->setChecked(on);
    listenButton->setText(on ? tr("Stop listening") : tr("Start listening"));
    addressCombo->setEnabled(!on);
    portSpin->setEnabled(!on);
}

void BroadcastPanel::setRecording(bool on)
{
    recording = on;
    recordButton->setChecked(on);
    recordButton->setText(on ? tr("Stop recording") : tr("Record"));
    // Folder, name and rate stay as they were at the start of the recording until it ends.
    recordFolderEdit->setEnabled(!on);
    recordNameEdit->setEnabled(!on);
    recordFolderButton->setEnabled(!on);
    recordFpsSpin->setEnabled(!on);
}

void BroadcastPanel::setPatchLoaded(bool loaded)
{
    patchLoaded = loaded;
    if (loaded) {
        patchHint->clear();
        patchHint->hide();
        return;
    }
    patchHint->setText(tr("No patch loaded - recording works, but the monitor stays dark."));
    QorStyle::setMsgLevel(patchHint, QorStyle::MsgWarning);
    patchHint->show();
}

void BroadcastPanel::setStats(const NodeStats& figures, qint64 msSincePoll, bool showLines)
{
    // Kept so that a language change can form both lines again without new figures from the owner.
    stats = figures;
    msSinceLastPoll = msSincePoll;
    pollLine->setVisible(showLines);
    trafficLine->setVisible(showLines);
    updateStats();
}

void BroadcastPanel::refreshListenAddresses()
{
    if (listening)
        return;
    const QString chosen = listenAddressText();
    // Clearing and refilling moves the current index, though the user has chosen nothing; the
    // blocker keeps those changes from anyone connected to the box.
    const QSignalBlocker block(addressCombo);
    populateListenAddresses();
    // The search goes by the plain address, so it still finds the loopback and Any entries after
    // their wording has changed language. If the chosen address has gone, the first entry stays
    // selected.
    const int index = addressCombo->findData(chosen, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        addressCombo->setCurrentIndex(index);
}

void BroadcastPanel::applyPreset(int index)
{
    // The index is -1 when a combo box has no selection, and the upper bound keeps the table
    // access within its rows.
    if (index < 0 || index >= presetCount)
        return;
    shortNameEdit->setText(QString::fromUtf8(identityPresets[index].shortName));
    longNameEdit->setText(QString::fromUtf8(identityPresets[index].longName));
    Q_EMIT identityChanged();
}

void BroadcastPanel::populateListenAddresses()
{
    addressCombo->clear();
    const QList<QHostAddress> all = QNetworkInterface::allAddresses();
    for (const QHostAddress& address : all) {
        // Loopback is skipped here because it is added by hand below and would otherwise appear
        // twice. IPv6 addresses are left out altogether.
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
            continue;
        const QString text = address.toString();
        addressCombo->addItem(text, text);
    }
    // These two come last, so an adapter address is the default when there is one, and the box is
    // never empty even without a network.
    addressCombo->addItem(tr("%1  (loopback)").arg(loopbackAddress), loopbackAddress);
    addressCombo->addItem(tr("Any (0.0.0.0)"), anyAddress);
}

void BroadcastPanel::updateStats()
{
    // A negative age means no poll at all. Up to and including 10000 ms the controller counts as
    // present; 25400 ms gives "Last ArtPoll 25 s ago", as the division drops the rest.
    if (msSinceLastPoll < 0) {
        pollLine->setText(tr("No ArtPoll seen yet - no controller is looking for nodes."));
        QorStyle::setMsgLevel(pollLine, QorStyle::MsgWarning);
    } else if (msSinceLastPoll <= 10000) {
        pollLine->setText(tr("Answering ArtPoll (%1 replies sent).").arg(stats.pollsAnswered));
        QorStyle::setMsgLevel(pollLine, QorStyle::MsgInfo);
    } else {
        pollLine->setText(tr("Last ArtPoll %1 s ago - the controller may have stopped.").arg(msSinceLastPoll / 1000));
        QorStyle::setMsgLevel(pollLine, QorStyle::MsgWarning);
    }

    // The first three pieces are shown each time, for example "44.0 pkt/s", "120 packets" and
    // "last 12 ms ago"; the error and ignored counts join them only once they reach 1.
    QStringList pieces;
    pieces << tr("%1 pkt/s").arg(QString::number(stats.packetsPerSecond, 'f', 1));
    pieces << tr("%1 packets").arg(stats.dmxPackets);
    if (stats.msSinceLastDmx < 0)
        pieces << tr("no DMX yet");
    else
        pieces << tr("last %1 ms ago").arg(stats.msSinceLastDmx);
    if (stats.sequenceErrors >= 1)
        pieces << tr("%1 seq errors").arg(stats.sequenceErrors);
    if (stats.ignored >= 1)
        pieces << tr("%1 ignored").arg(stats.ignored);
    trafficLine->setText(pieces.join(QStringLiteral(" \u00B7 ")));
    // Both branches set the look, because the label keeps it between calls: a count back at zero
    // has to undo an earlier warning.
    if (stats.sequenceErrors > 0)
        QorStyle::setMsgLevel(trafficLine, QorStyle::MsgWarning);
    else
        QorStyle::setRole(trafficLine, QorStyle::Info);
}

void BroadcastPanel::chooseRecordFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Select Recording Folder"),
                                                             recordFolderEdit->text(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and the folder typed before then stays.
    if (!folder.isEmpty())
        recordFolderEdit->setText(folder);
}

void BroadcastPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void BroadcastPanel::retranslateUi()
{
    addressCombo->setToolTip(
        tr("The local address this node listens on.\n\n"
           "Running alongside Holvane QOR on the same machine? Pick a specific address, not Any: QOR binds to "
           "Any, and Windows delivers a unicast packet to the more specific socket."));
    portSpin->setToolTip(tr("Art-Net uses 6454. Change only if you know why."));
    profileCombo->setToolTip(tr("Preset identities. Pick one, then edit the fields below."));
    listenOnLabel->setText(tr("Listen on"));
    portLabel->setText(tr("Port"));
    profileLabel->setText(tr("Profile"));
    shortNameLabel->setText(tr("Short name"));
    longNameLabel->setText(tr("Long name"));
    addressLabel->setText(tr("Address"));
    netLabel->setText(tr("Net"));
    subLabel->setText(tr("Sub"));

    // Limited by both the box and the table, so neither is read past its end. Changing an item's
    // text leaves the selection alone, so applyPreset does not run and edited names survive a
    // language change.
    const int labelled = std::min(profileCombo->count(), int(presetCount));
    for (int i = 0; i < labelled; ++i)
        profileCombo->setItemText(i, tr(identityPresets[i].label));

    // The list is rebuilt only while not listening; the rebuild is what gives the loopback and Any
    // entries their new wording, and it keeps the chosen address.
    if (listening) {
        listenButton->setText(tr("Stop listening"));
    } else {
        refreshListenAddresses();
        listenButton->setText(listening ? tr("Stop listening") : tr("Start listening"));
    }

    recordTitle->setText(tr("Record incoming stream"));
    recordFolderEdit->setPlaceholderText(tr("Folder"));
    recordFolderButton->setToolTip(tr("Choose where the recording is written"));
    recordNameEdit->setPlaceholderText(tr("File name (.hvx is added)"));
    recordFpsSpin->setToolTip(tr("The frame rate of the source that is sending to us.\n"
                                 "It only scales the 2-byte timestamp written into each record - the DMX data "
                                 "itself is stored exactly as received."));
    recordButton->setToolTip(tr("Write every incoming Art-Net DMX packet to a .hvx file,\n"
                                "byte compatible with Holvane QOR recordings.\n\n"
                                "An existing file is appended to, not overwritten - that is how several "
                                "animations end up in one file."));
    recordButton->setText(recording ? tr("Stop recording") : tr("Record"));

    // Passing the stored flag back changes no state; it only forms the hint again. updateStats is
    // called rather than setStats, so the visibility of the two lines stays as the owner last set
    // it.
    setPatchLoaded(patchLoaded);
    updateStats();
}
