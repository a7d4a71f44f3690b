/*
 * Lets the user assign one recording to each group, load them as a set and control their common
 * playback. No recording is opened or played here: buttons, slider and path fields send signals
 * out, and the results come back through setters such as setFileInfos, setReport, setSetLoaded and
 * setCurrentFrame. The setters keep the values in fields and the update functions turn those into
 * text, so a language change can redraw everything from the same state. setGroups has to come
 * before setPaths and setFileInfos, because those two fill existing rows by index.
 */
#include "panels/gps_playback_panel.h"

#include "panels/dialog_folders.h"

#include <QBrush>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// QSlider works in int while frames are 64-bit, so frames beyond INT_MAX all land on the last
// position. The lower bound matters as well: for an empty set, setSetLoaded passes count - 1 = -1,
// which becomes 0 and keeps the range valid.
int sliderValue(qint64 frame)
{
    return int(std::clamp<qint64>(frame, 0, INT_MAX));
}

} // namespace

GpsPlaybackPanel::GpsPlaybackPanel(QWidget* parent)
    : QWidget(parent)
{
    intro = new QLabel(this);
    intro->setWordWrap(true);
    QorStyle::setRole(intro, QorStyle::Info);

    scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    rowsHost = new QWidget(scroll);
    rowsLayout = new QVBoxLayout(rowsHost);
    rowsLayout->setContentsMargins(0, 0, 4, 0);
    rowsLayout->setSpacing(5);
    noRowsHint = new QLabel(rowsHost);
    noRowsHint->setWordWrap(true);
    QorStyle::setMsgLevel(noRowsHint, QorStyle::MsgInfo);
    rowsLayout->addWidget(noRowsHint);
    // The stretch stays the last item of the layout and pushes the rows to the top; setGroups
    // inserts each new row just before it.
    rowsLayout->addStretch();
    scroll->setWidget(rowsHost);

    autoFillButton = new QPushButton(this);
    loadButton = new QPushButton(this);
    status = new StatusLabel(this);
    status->setWordWrap(true);
    // Verification errors name files; a name must never be read as markup.
    status->setTextFormat(Qt::PlainText);
    reportTitle = new QLabel(this);
    QorStyle::setRole(reportTitle, QorStyle::Section);
    reportTree = new QTreeWidget(this);
    reportTree->setColumnCount(1);
    reportTree->setHeaderHidden(true);
    reportTree->setRootIsDecorated(false);
    reportTree->setAlternatingRowColors(false);
    reportTree->setSelectionMode(QAbstractItemView::NoSelection);
    reportTree->setFocusPolicy(Qt::NoFocus);
    reportTree->setWordWrap(true);
    reportTree->setMinimumHeight(110);
    reportTree->setMaximumHeight(190);

    playPauseButton = new QPushButton(this);
    rewindButton = new QPushButton(this);
    fpsSpin = new QSpinBox(this);
    fpsSpin->setRange(1, 240);
    fpsSpin->setValue(40);
    fpsSpin->setSuffix(QStringLiteral(" fps"));
    loopCheck = new QCheckBox(this);
    loopCheck->setChecked(true);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 0);
    syncLabel = new QLabel(this);
    syncLabel->setWordWrap(true);
    QorStyle::setRole(syncLabel, QorStyle::Info);
    statsLabel = new QLabel(QStringLiteral("-"), this);
    statsLabel->setWordWrap(true);
    QorStyle::setRole(statsLabel, QorStyle::Info);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(intro);
    column->addWidget(scroll);
    fitRowsHeight();
    auto* loadRow = new QHBoxLayout;
    loadRow->setSpacing(6);
    loadRow->addWidget(autoFillButton, 1);
    loadRow->addWidget(loadButton);
    column->addLayout(loadRow);
    column->addWidget(status);
    column->addWidget(reportTitle);
    column->addWidget(reportTree);
    auto* transportRow = new QHBoxLayout;
    transportRow->setSpacing(6);
    transportRow->addWidget(playPauseButton);
    transportRow->addWidget(rewindButton);
    transportRow->addStretch();
    transportRow->addWidget(fpsSpin);
    column->addLayout(transportRow);
    column->addWidget(loopCheck);
    column->addWidget(slider);
    column->addWidget(syncLabel);
    column->addWidget(statsLabel);

    // Given as a function, not as a finished string, so that the label can ask for the text
    // itself. retranslateUi therefore does not touch the status line.
    status->setMessage([] { return tr("No set loaded."); }, QorStyle::MsgInfo);

    // Connected only after the default rate, loop state and slider range are in place, so that
    // setting these sends no fpsChanged or loopChanged.
    connect(autoFillButton, &QPushButton::clicked, this, &GpsPlaybackPanel::onAutoFill);
    connect(loadButton, &QPushButton::clicked, this, &GpsPlaybackPanel::loadAllRequested);
    connect(playPauseButton, &QPushButton::clicked, this, &GpsPlaybackPanel::playPauseRequested);
    // Rewind has no signal of its own; it asks for a stop, which is meant to include the return to
    // the first frame, as its tooltip tells the user.
    connect(rewindButton, &QPushButton::clicked, this, &GpsPlaybackPanel::stopRequested);
    connect(fpsSpin, &QSpinBox::valueChanged, this, &GpsPlaybackPanel::fpsChanged);
    connect(loopCheck, &QCheckBox::toggled, this, &GpsPlaybackPanel::loopChanged);
    connect(slider, &QSlider::sliderPressed, this, &GpsPlaybackPanel::onSliderPressed);
    connect(slider, &QSlider::sliderReleased, this, &GpsPlaybackPanel::onSliderReleased);
    connect(slider, &QSlider::valueChanged, this, &GpsPlaybackPanel::onSliderMoved);

    retranslateUi();
    setSetLoaded(false, 0, 0);
}

GpsPlaybackPanel::~GpsPlaybackPanel() = default;

// Replaces all rows by one per name, in the given order; the position becomes the group index used
// by setPaths, paths and setFileInfos. The other two lists may be shorter: a missing colour falls
// back to the theme's accent and a missing universe count to 0. New path fields start empty, and
// pathsChanged is not sent from here.
void GpsPlaybackPanel::setGroups(const QStringList& names, const QList<QColor>& colours,
                                 const QList<int>& expectedUniverses)
{
    clearRows();
    // clearRows has already shown the hint and set the small height, so an empty list needs
    // nothing more.
    if (names.isEmpty())
        return;
    noRowsHint->hide();
    const QColor accent = QorStyle::current().accent;
    rows.reserve(names.size());
    for (int i = 0; i < int(names.size()); ++i) {
        Row row;
        row.groupIndex = i;
        row.groupName = names.at(i);
        row.colour = i < int(colours.size()) ? colours.at(i) : accent;
        row.expectedUniverses = i < int(expectedUniverses.size()) ? expectedUniverses.at(i) : 0;

        row.frame = new QFrame(rowsHost);
        row.frame->setObjectName(QStringLiteral("gpsRow"));
        row.title = new QLabel(row.frame);
        row.title->setTextFormat(Qt::RichText);
        row.pathEdit = new QLineEdit(row.frame);
        row.pathEdit->setClearButtonEnabled(true);
        row.browseButton = new QToolButton(row.frame);
        row.browseButton->setText(QStringLiteral("..."));
        row.info = new QLabel(row.frame);
        row.info->setWordWrap(true);
        // Format names and load errors come from the files.
        row.info->setTextFormat(Qt::PlainText);
        row.info->hide();

        auto* box = new QVBoxLayout(row.frame);
        box->setContentsMargins(6, 5, 6, 5);
        box->setSpacing(4);
        box->addWidget(row.title);
        auto* pathRow = new QHBoxLayout;
        pathRow->setSpacing(6);
        pathRow->addWidget(row.pathEdit, 1);
        pathRow->addWidget(row.browseButton);
        box->addLayout(pathRow);
        box->addWidget(row.info);

        updateRowTitle(row);
        updateRowTexts(row);
        // The last layout item is the stretch, so count() - 1 puts the row below the earlier rows
        // and above the stretch.
        rowsLayout->insertWidget(rowsLayout->count() - 1, row.frame);
        // The list takes a copy of the row, but the copy points to the same widgets. Those belong
        // to their Qt parents, so dropping a Row does not delete them; clearRows has to do that.
        rows.append(row);

        // Captures the index, not a pointer to the row, since the elements of `rows` go away when
        // the groups are replaced. browseRow checks the index against the current list.
        connect(row.browseButton, &QToolButton::clicked, this, [this, i] { browseRow(i); });
        connect(row.pathEdit, &QLineEdit::textChanged, this, &GpsPlaybackPanel::pathsChanged);
    }
    fitRowsHeight();
}

void GpsPlaybackPanel::clearRows()
{
    // Deferred, because a row's own signal may be what leads here.
    for (const Row& row : std::as_const(rows)) {
        rowsLayout->removeWidget(row.frame);
        // The frame lives on until the event loop deletes it, so it is hidden now to keep old rows
        // from showing next to new ones.
        row.frame->hide();
        row.frame->deleteLater();
    }
    rows.clear();
    noRowsHint->show();
    fitRowsHeight();
    // The report and the loaded state describe the files of the removed rows, so they go with
    // them.
    clearReport();
    setSetLoaded(false, 0, 0);
}

// Rows beyond the end of `paths` are emptied: with three rows and two paths, the third field
// becomes blank. The fields are silenced while they change, so listeners get one pathsChanged
// after all rows are set, not one per row with a half-updated list. It is sent even if no text
// differed.
void GpsPlaybackPanel::setPaths(const QStringList& paths)
{
    for (int i = 0; i < int(rows.size()); ++i) {
        const QString text = i < int(paths.size()) ? paths.at(i) : QString();
        QLineEdit* edit = rows.at(i).pathEdit;
        if (edit->text() == text)
            continue;
        const QSignalBlocker block(edit);
        edit->setText(text);
    }
    Q_EMIT pathsChanged();
}

// Gives one entry per row, with an empty string for a blank field, so that entry i still belongs
// to group i.
QStringList GpsPlaybackPanel::paths() const
{
    QStringList out;
    out.reserve(rows.size());
    for (const Row& row : rows)
        out << row.pathEdit->text().trimmed();
    return out;
}

void GpsPlaybackPanel::setFileInfos(const GpsSet& set)
{
    // Only rows that have a slot are updated; if the set has fewer slots than there are rows, the
    // remaining rows keep what they showed.
    const int n = std::min(int(rows.size()), set.slotCount());
    for (int i = 0; i < n; ++i) {
        const GpsSlot& s = set.slot(i);
        Row& row = rows[i];
        row.loaded = s.loaded;
        row.loadError = s.error;
        row.formatName = s.formatName;
        row.frames = s.frameCount;
        row.recordsPerFrame = s.recordsPerFrame;
        row.frameBytes = s.frameBytes;
        row.hasGps = s.hasGps;
        row.expectedUniverses = s.expectedUniverses;
        // The title shows the expected count too, so it must not lag behind.
        updateRowTitle(row);
        updateRowInfo(row);
    }
    // Info lines may have appeared or vanished, and hidden ones take no room in the row's layout,
    // so the height has to be worked out again.
    fitRowsHeight();
}

void GpsPlaybackPanel::setReport(const QList<GpsReportItem>& items)
{
    // The items are kept, not just their text, so that refreshRows and retranslateUi can build the
    // tree again in the current colours and language.
    report = items;
    rebuildReport();
}

void GpsPlaybackPanel::clearReport()
{
    report.clear();
    reportTree->clear();
}

// Redraws rows and report from the stored fields, without new file data. Titles and report entries
// have theme colours written into them, which do not follow a change of QorStyle::current() by
// themselves.
void GpsPlaybackPanel::refreshRows()
{
    for (Row& row : rows) {
        updateRowTitle(row);
        updateRowInfo(row);
    }
    rebuildReport();
}

void GpsPlaybackPanel::setStatus(TextProvider provider, QorStyle::MsgLevel level)
{
    status->setMessage(std::move(provider), level);
}

void GpsPlaybackPanel::setStatus(const QString& text, QorStyle::MsgLevel level)
{
    status->setMessage(text, level);
}

void GpsPlaybackPanel::setPlaying(bool on)
{
    playing = on;
    playPauseButton->setText(playing ? tr("Pause") : tr("Play"));
}

void GpsPlaybackPanel::setCurrentFrame(qint64 frame, int spread)
{
    // During a drag the handle belongs to the user; playback updates would pull it away. The frame
    // and the sync line are still updated.
    if (!dragging) {
        const QSignalBlocker block(slider);
        slider->setValue(sliderValue(frame));
    }
    currentFrame = frame;
    spreadSeconds = spread;
    updateSyncLabel();
}

// Puts the transport back to frame 0 for a new set, or for none. `spreadSeconds` becomes -1,
// meaning not known, so updateSyncLabel says nothing about timestamps until setCurrentFrame brings
// a value.
void GpsPlaybackPanel::setSetLoaded(bool isLoaded, qint64 count, int files)
{
    fileCount = files;
    loaded = isLoaded;
    currentFrame = 0;
    frameCount = isLoaded ? count : 0;
    spreadSeconds = -1;
    slider->setEnabled(isLoaded);
    {
        // Both calls can change the slider's value, and neither is a move by the user. With 100
        // frames the range is 0 to 99, as positions are frame indexes.
        const QSignalBlocker block(slider);
        slider->setRange(0, sliderValue(count - 1));
        slider->setValue(0);
    }
    if (!isLoaded) {
        measuredFps = 0.0;
        dropped = 0;
        // A negative value means not measured; updateStats then leaves out the time per frame.
        msPerFrame = -1.0;
    }
    updateSyncLabel();
    updateStats();
}

void GpsPlaybackPanel::setStats(double fpsNow, qint64 droppedNow, double msNow)
{
    measuredFps = fpsNow;
    dropped = droppedNow;
    msPerFrame = msNow;
    updateStats();
}

int GpsPlaybackPanel::fps() const
{
    return fpsSpin->value();
}

void GpsPlaybackPanel::setFps(int fps)
{
    // Blocked so that setting the rate from code does not come back as fpsChanged. The spin box
    // limits the value to 1..240, so fps() may return something other than what was passed.
    const QSignalBlocker block(fpsSpin);
    fpsSpin->setValue(fps);
}

bool GpsPlaybackPanel::loop() const
{
    return loopCheck->isChecked();
}

void GpsPlaybackPanel::setLoop(bool on)
{
    const QSignalBlocker block(loopCheck);
    loopCheck->setChecked(on);
}

void GpsPlaybackPanel::autoFill()
{
    onAutoFill();
}

QString GpsPlaybackPanel::groupDisplayName(const Row& row) const
{
    if (!row.groupName.isEmpty())
        return row.groupName;
    return tr("Group %1").arg(row.groupIndex + 1);
}

void GpsPlaybackPanel::updateRowTitle(Row& row)
{
    const QString expects = row.expectedUniverses >= 1
                                ? tr("expects %1 universe(s)").arg(row.expectedUniverses)
                                : tr("no drawable pixels");
    QString html = QStringLiteral("<span style='color:%1;'>&#9679;</span> ").arg(row.colour.name(QColor::HexRgb));
    // The title is rich text, so the group name is escaped: a group called A<B must appear as
    // typed and not open a tag.
    html += QStringLiteral("<b>%1</b>").arg(groupDisplayName(row).toHtmlEscaped());
    html += QStringLiteral("  <span style='color:%1;'>%2</span>")
                .arg(QorStyle::current().textDim.name(QColor::HexRgb), expects.toHtmlEscaped());
    row.title->setText(html);
}

// Cases are tested in order of importance: a load error hides all else, a file not loaded shows no
// line, and a universe mismatch comes before the missing GPS block. The style is set anew in each
// visible case, because the label may still carry that of an earlier file.
void GpsPlaybackPanel::updateRowInfo(Row& row)
{
    if (!row.loadError.isEmpty()) {
        row.info->setText(row.loadError.toString());
        QorStyle::setMsgLevel(row.info, QorStyle::MsgError);
        row.info->show();
        return;
    }
    if (!row.loaded) {
        row.info->hide();
        return;
    }
    // All four values go into one arg() call, which replaces the markers in a single pass. Chained
    // calls would treat a "%2" inside the file's format name as a marker.
    QString text = tr("%1 - %2 frames - %3 universe(s)/frame - %4 B/frame")
                       .arg(row.formatName, QString::number(row.frames), QString::number(row.recordsPerFrame),
                            QString::number(row.frameBytes));
    // An expected count of 0 or less means there is nothing to compare with, so any file matches.
    // With 6 expected, a file with 4 records per frame gets the warning and the note "(patch
    // expects 6)".
    const bool matches = row.expectedUniverses <= 0 || row.recordsPerFrame == row.expectedUniverses;
    if (!matches) {
        text += QStringLiteral("  ") + tr("(patch expects %1)").arg(row.expectedUniverses);
        QorStyle::setMsgLevel(row.info, QorStyle::MsgWarning);
    } else if (row.hasGps) {
        QorStyle::setRole(row.info, QorStyle::Info);
    } else {
        // Plays, but the file lacks the GPS-Sync block the devices need.
        QorStyle::setMsgLevel(row.info, QorStyle::MsgWarning);
    }
    row.info->setText(text);
    row.info->show();
}

void GpsPlaybackPanel::updateRowTexts(Row& row)
{
    const QString name = groupDisplayName(row);
    row.pathEdit->setPlaceholderText(tr("Recording for \"%1\"").arg(name));
    row.browseButton->setToolTip(tr("Browse for the recording of \"%1\"").arg(name));
}

// Sizes the scroll area to show up to three rows; further ones are reached by scrolling. If the
// tallest row needs 70 pixels and the spacing is 5, two rows give (70 + 5) * 2 + 4 = 154, and
// three or more give 229.
void GpsPlaybackPanel::fitRowsHeight()
{
    if (rows.isEmpty()) {
        // Both limits are set because setFixedHeight below changes both; raising or lowering only
        // one would leave the height of the former rows in force.
        scroll->setMinimumHeight(36);
        scroll->setMaximumHeight(52);
        return;
    }
    int tallest = 0;
    for (const Row& row : std::as_const(rows)) {
        row.frame->adjustSize();
        tallest = std::max(tallest, row.frame->sizeHint().height());
    }
    const int shown = std::min(int(rows.size()), 3);
    scroll->setFixedHeight((tallest + rowsLayout->spacing()) * shown + 4);
}

QString GpsPlaybackPanel::suggestedFolder() const
{
    QStringList texts;
    texts.reserve(rows.size());
    for (const Row& row : rows)
        texts << row.pathEdit->text();
    return DialogFolders::suggestedFolder(texts);
}

void GpsPlaybackPanel::onAutoFill()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Folder holding the GPS-Sync recordings"),
                                                             suggestedFolder(), QFileDialog::ShowDirsOnly);
    // An empty result means the dialog was cancelled. Otherwise only the folder is passed on;
    // matching its files to groups is left to the receiver, and the fields change when setPaths is
    // called.
    if (folder.isEmpty())
        return;
    Q_EMIT autoFillRequested(folder);
}

void GpsPlaybackPanel::browseRow(int index)
{
    if (index < 0 || index >= int(rows.size()))
        return;
    QStringList texts;
    texts.reserve(rows.size());
    for (const Row& row : std::as_const(rows))
        texts << row.pathEdit->text();
    // Starts in the folder of this row's own path if it exists, or else in that of the first row
    // whose folder does, so the files of one session need little navigation.
    const QString start = DialogFolders::startFolderOr(rows.at(index).pathEdit->text(), texts);
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Recording for group"), start,
                                                        tr("Holvane Recording (*.hvx);;All Files (*)"));
    // The rows may have been replaced while the dialog was open.
    if (chosen.isEmpty() || index >= int(rows.size()))
        return;
    // Not blocked, unlike in setPaths: the field's textChanged is what sends pathsChanged for this
    // choice.
    rows.at(index).pathEdit->setText(chosen);
}

void GpsPlaybackPanel::rebuildReport()
{
    reportTree->clear();
    const QorStyle::Theme& theme = QorStyle::current();
    for (const GpsReportItem& item : std::as_const(report)) {
        QString word;
        QColor colour;
        switch (item.status) {
        case GpsStatus::Fail:
            word = tr("FAIL");
            colour = theme.error;
            break;
        case GpsStatus::Warn:
            word = tr("WARN");
            colour = QorStyle::msgColor(QorStyle::MsgWarning);
            break;
        // Any status other than Fail or Warn is listed as passed, so a new status value needs its
        // own case here.
        default:
            word = tr("PASS");
            colour = theme.ok;
            break;
        }
        const QString title = item.title.toString();
        const QString detail = item.detail.toString();
        auto* top = new QTreeWidgetItem(reportTree);
        top->setText(0, QStringLiteral("%1  %2").arg(word, title));
        top->setForeground(0, QBrush(colour));
        top->setToolTip(0, detail.isEmpty() ? title : detail);
        if (!detail.isEmpty()) {
            auto* child = new QTreeWidgetItem(top);
            child->setText(0, detail);
            child->setToolTip(0, detail);
            child->setForeground(0, QBrush(theme.textDim));
        }
    }
    // Root decoration is off, so there are no arrows to open an entry; without this call the
    // detail lines would stay folded away.
    reportTree->expandAll();
}

void GpsPlaybackPanel::updateSyncLabel()
{
    if (!loaded) {
        syncLabel->setText(tr("Frame %1 / %2").arg(0).arg(0));
        QorStyle::setRole(syncLabel, QorStyle::Info);
        return;
    }
    QStringList parts;
    parts << tr("Frame %1 / %2").arg(QString::number(currentFrame), QString::number(frameCount));
    parts << tr("%1 file(s) driven together").arg(fileCount);
    // A positive spread is an error and colours the whole line, 0 is reported as in step, and a
    // negative one adds nothing.
    if (spreadSeconds > 0)
        parts << tr("timestamps %1 s apart").arg(spreadSeconds);
    else if (spreadSeconds == 0)
        parts << tr("timestamps in step");
    syncLabel->setText(parts.join(QStringLiteral("  -  ")));
    if (spreadSeconds > 0)
        QorStyle::setMsgLevel(syncLabel, QorStyle::MsgError);
    else
        QorStyle::setRole(syncLabel, QorStyle::Info);
}

void GpsPlaybackPanel::updateStats()
{
    if (measuredFps <= 0.0) {
        statsLabel->setText(QStringLiteral("-"));
        QorStyle::setRole(statsLabel, QorStyle::Info);
        return;
    }
    QStringList parts;
    parts << tr("Measured %1 fps").arg(QString::number(measuredFps, 'f', 1));
    parts << tr("%1 frame(s) dropped").arg(dropped);
    if (msPerFrame >= 0.0) {
        // The highest possible rate is 1000 / msPerFrame, so 4 ms gives 250 fps. At 0.01 ms or
        // less the quotient would be huge or a division by zero, so only the time is shown.
        if (msPerFrame > 0.01)
            parts << tr("%1 ms/frame (max %2 fps)")
                         .arg(QString::number(msPerFrame, 'f', 2), QString::number(1000.0 / msPerFrame, 'f', 0));
        else
            parts << tr("%1 ms/frame").arg(QString::number(msPerFrame, 'f', 2));
    }
    statsLabel->setText(parts.join(QStringLiteral(" - ")));
    // Allows 8 percent below the chosen rate before warning: at 40 fps the limit is 36.8, so 36.5
    // warns and 37 does not.
    const bool slow = measuredFps < 0.92 * double(fpsSpin->value());
    QorStyle::setMsgLevel(statsLabel, slow ? QorStyle::MsgWarning : QorStyle::MsgInfo);
}

void GpsPlaybackPanel::onSliderPressed()
{
    dragging = true;
}

void GpsPlaybackPanel::onSliderReleased()
{
    // Cleared before the signal goes out, so that a setCurrentFrame called in response may move
    // the handle again. The final seek goes out even if the handle did not move.
    dragging = false;
    Q_EMIT seekRequested(qint64(slider->value()));
}

void GpsPlaybackPanel::onSliderMoved(int value)
{
    // The sync line follows through the main window's setCurrentFrame.
    if (dragging)
        Q_EMIT seekRequested(qint64(value));
}

void GpsPlaybackPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

// Called once by the constructor and again on each language change. It must work in any state, so
// it reads `playing`, the rows and the stored report and statistics, and does not reset them.
void GpsPlaybackPanel::retranslateUi()
{
    intro->setText(tr("One recording per group, all driven from one clock."));
    intro->setToolTip(tr("Holvane QOR writes a GPS-Sync recording as one file per group,\n"
                         "named <name>_<Group>.hvx.\n\n"
                         "In the field each device plays its own group's file and the GPS pulse\n"
                         "keeps them all on the same frame index. This tab does the same thing:\n"
                         "one clock drives frame n of every file at the same instant."));
    noRowsHint->setText(tr("Load a patch first - the group list comes from it."));
    autoFillButton->setText(tr("Auto-fill from folder..."));
    autoFillButton->setToolTip(tr("Pick the folder the recording was saved into.\n\n"
                                  "QOR names GPS-Sync files <name>_<Group>.hvx, so every group can be matched by "
                                  "name. When a folder holds several sessions, the one that covers the most groups "
                                  "is chosen."));
    loadButton->setText(tr("Load set"));
    loadButton->setToolTip(tr("Open every file, verify structure and sync, then arm playback."));
    reportTitle->setText(tr("Structure & sync report"));
    playPauseButton->setText(playing ? tr("Pause") : tr("Play"));
    rewindButton->setText(tr("Rewind"));
    rewindButton->setToolTip(tr("Stop and return every file to its first frame"));
    fpsSpin->setToolTip(tr("All files are presented at exactly this rate.\n"
                           "The timestamp stored in the files is used to verify sync, not to pace playback."));
    loopCheck->setText(tr("Loop the whole set (1 -> end -> 1)"));
    loopCheck->setToolTip(tr("Play the set end to end, over and over.\n"
                             "Every file wraps on the same frame, so a set that drifts shows it within a few passes."));
    for (Row& row : rows) {
        updateRowTitle(row);
        updateRowTexts(row);
        updateRowInfo(row);
    }
    rebuildReport();
    updateSyncLabel();
    updateStats();
}
