/*
 * Shows the controls for one recording and turns clicks, typing and drags into signals, while the
 * setters bring back the state to display. The frame shown can change from two sides, so the
 * dragging flag decides which one counts: during a drag onSliderMoved() sets it and
 * setCurrentFrame() is ignored, otherwise it is the other way round. The figures for the labels
 * are kept in fields, from which updateFrameLabel() and updateStats() can rebuild the text at any
 * time, for instance after a change of language. Each load or unload has to go through
 * setLoaded(), which resets the slider range and the frame count together.
 */
#include "panels/playback_panel.h"

#include "panels/dialog_folders.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// The slider counts in int; a recording longer than that still opens, its
// tail just cannot be reached by dragging.
int sliderValue(qint64 frame)
{
    // The lower bound matters for an empty recording: setLoaded() then passes 0 - 1 = -1, which
    // becomes 0 and gives the slider the range 0 to 0.
    return int(std::clamp<qint64>(frame, 0, INT_MAX));
}

} // namespace

PlaybackPanel::PlaybackPanel(QWidget* parent)
    : QWidget(parent)
{
    pathEdit = new QLineEdit(this);
    pathEdit->setClearButtonEnabled(true);
    browseButton = new QToolButton(this);
    browseButton->setText(QStringLiteral("..."));
    loadButton = new QPushButton(this);
    loadButton->setMinimumWidth(72);
    status = new StatusLabel(this);
    status->setWordWrap(true);
    // Load errors name the file; a name must never be read as markup.
    status->setTextFormat(Qt::PlainText);
    playPauseButton = new QPushButton(this);
    rewindButton = new QPushButton(this);
    fpsSpin = new QSpinBox(this);
    fpsSpin->setRange(1, 240);
    fpsSpin->setValue(40);
    fpsSpin->setSuffix(QStringLiteral(" fps"));
    loopCheck = new QCheckBox(this);
    loopCheck->setChecked(false);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 0);
    frameLabel = new QLabel(this);
    QorStyle::setRole(frameLabel, QorStyle::Info);
    statsLabel = new QLabel(QStringLiteral("-"), this);
    QorStyle::setRole(statsLabel, QorStyle::Info);
    statsLabel->setWordWrap(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(6);
    fileRow->addWidget(pathEdit, 1);
    fileRow->addWidget(browseButton);
    fileRow->addWidget(loadButton);
    column->addLayout(fileRow);
    column->addWidget(status);
    auto* transportRow = new QHBoxLayout;
    transportRow->setSpacing(6);
    transportRow->addWidget(playPauseButton);
    transportRow->addWidget(rewindButton);
    transportRow->addStretch();
    transportRow->addWidget(fpsSpin);
    column->addLayout(transportRow);
    column->addWidget(loopCheck);
    column->addWidget(slider);
    column->addWidget(frameLabel);
    column->addWidget(statsLabel);

    // The message goes in as a function that calls tr(), not as finished text; retranslateUi()
    // leaves this label alone.
    status->setMessage([] { return tr("No recording loaded."); }, QorStyle::MsgInfo);

    // The connections come after the start values, so setting 40 fps and clearing the loop box
    // above emits no signal from the panel.
    connect(browseButton, &QToolButton::clicked, this, &PlaybackPanel::onBrowse);
    connect(loadButton, &QPushButton::clicked, this, &PlaybackPanel::requestLoad);
    connect(pathEdit, &QLineEdit::returnPressed, this, &PlaybackPanel::requestLoad);
    connect(playPauseButton, &QPushButton::clicked, this, &PlaybackPanel::playPauseRequested);
    connect(rewindButton, &QPushButton::clicked, this, &PlaybackPanel::stopRequested);
    connect(fpsSpin, &QSpinBox::valueChanged, this, &PlaybackPanel::fpsChanged);
    connect(loopCheck, &QCheckBox::toggled, this, &PlaybackPanel::loopChanged);
    connect(slider, &QSlider::sliderPressed, this, &PlaybackPanel::onSliderPressed);
    connect(slider, &QSlider::sliderReleased, this, &PlaybackPanel::onSliderReleased);
    connect(slider, &QSlider::valueChanged, this, &PlaybackPanel::onSliderMoved);

    // Needs all the widgets to exist, since it writes to them without a null check. The call after
    // it leaves the slider disabled at 0 and the statistics as a dash.
    retranslateUi();
    setLoaded(false, 0);
}

PlaybackPanel::~PlaybackPanel() = default;

void PlaybackPanel::setPath(const QString& path)
{
    pathEdit->setText(path);
}

QString PlaybackPanel::path() const
{
    return pathEdit->text().trimmed();
}

int PlaybackPanel::fps() const
{
    return fpsSpin->value();
}

void PlaybackPanel::setFps(int fps)
{
    // The spin box keeps its value within 1 to 240, so a call with 500 leaves 240; fps() returns
    // what was really set.
    const QSignalBlocker block(fpsSpin);
    fpsSpin->setValue(fps);
}

bool PlaybackPanel::loop() const
{
    return loopCheck->isChecked();
}

void PlaybackPanel::setLoop(bool on)
{
    loopCheck->setChecked(on);
}

void PlaybackPanel::setStatus(TextProvider provider, QorStyle::MsgLevel level)
{
    status->setMessage(std::move(provider), level);
}

void PlaybackPanel::setPlaying(bool on)
{
    // Kept in a field because retranslateUi() has to pick the caption again. A click on the button
    // does not change it, it just emits playPauseRequested.
    playing = on;
    playPauseButton->setText(playing ? tr("Pause") : tr("Play"));
}

void PlaybackPanel::setCurrentFrame(qint64 frame)
{
    if (dragging)
        return;
    {
        // Keeps a position set by the program from looking like a move by the user to anything
        // that listens to valueChanged. The field below takes the unclamped frame, so the label
        // stays right even beyond the slider's int range.
        const QSignalBlocker block(slider);
        slider->setValue(sliderValue(frame));
    }
    currentFrame = frame;
    updateFrameLabel();
}

void PlaybackPanel::setLoaded(bool loaded, qint64 count)
{
    currentFrame = 0;
    frameCount = loaded ? count : 0;
    slider->setEnabled(loaded);
    {
        // Both calls can change the value. If the handle were held during a load, onSliderMoved()
        // would take that for a drag and request a seek. The range comes first because setValue()
        // clamps to it.
        const QSignalBlocker block(slider);
        slider->setRange(0, sliderValue(count - 1));
        slider->setValue(0);
    }
    // Back to the fields' initial values: a rate of 0 makes updateStats() show the dash, and -1
    // marks the time per frame as not measured.
    if (!loaded) {
        measuredFps = 0.0;
        dropped = 0;
        msPerFrame = -1.0;
    }
    updateFrameLabel();
    updateStats();
}

void PlaybackPanel::setStats(double fpsNow, qint64 droppedNow, double msNow)
{
    measuredFps = fpsNow;
    dropped = droppedNow;
    msPerFrame = msNow;
    updateStats();
}

void PlaybackPanel::onBrowse()
{
    const QString chosen = QFileDialog::getOpenFileName(
        this, tr("Select Recording"), DialogFolders::startFolder(pathEdit->text()),
        tr("Holvane Recording (*.hvx);;All Files (*)"));
    // An empty name means the dialog was cancelled; the field then keeps its text and no load is
    // requested.
    if (chosen.isEmpty())
        return;
    pathEdit->setText(chosen);
    Q_EMIT loadRequested(chosen);
}

void PlaybackPanel::requestLoad()
{
    Q_EMIT loadRequested(path());
}

void PlaybackPanel::onSliderPressed()
{
    dragging = true;
}

void PlaybackPanel::onSliderReleased()
{
    // Cleared before the signal goes out, so that a setCurrentFrame() call made in direct response
    // is not ignored. The seek is sent even if the handle never moved, and repeats the last
    // position after a drag.
    dragging = false;
    Q_EMIT seekRequested(qint64(slider->value()));
}

void PlaybackPanel::onSliderMoved(int value)
{
    // Keys, the wheel and clicks on the groove also move the value; only a
    // drag of the handle is a request.
    if (!dragging)
        return;
    currentFrame = value;
    updateFrameLabel();
    Q_EMIT seekRequested(qint64(value));
}

void PlaybackPanel::updateFrameLabel()
{
    frameLabel->setText(tr("Frame %1 / %2").arg(currentFrame).arg(frameCount));
}

void PlaybackPanel::updateStats()
{
    // Without a measured rate the whole line is a dash, the dropped count included. The role is
    // set again because an earlier call may have left the label at warning level.
    if (measuredFps <= 0.0) {
        statsLabel->setText(QStringLiteral("-"));
        QorStyle::setRole(statsLabel, QorStyle::Info);
        return;
    }
    QStringList parts;
    parts << tr("Measured %1 fps").arg(QString::number(measuredFps, 'f', 1));
    parts << tr("%1 frame(s) dropped").arg(dropped);
    if (msPerFrame >= 0.0) {
        // The possible rate is the inverse of the time: 4 ms gives 1000 / 4 = 250 fps. At 0.01 ms
        // or less it is left out, which also avoids a division by zero.
        if (msPerFrame > 0.01)
            parts << tr("%1 ms/frame (max %2 fps)")
                         .arg(QString::number(msPerFrame, 'f', 2), QString::number(1000.0 / msPerFrame, 'f', 0));
        else
            parts << tr("%1 ms/frame").arg(QString::number(msPerFrame, 'f', 2));
    }
    statsLabel->setText(parts.join(QStringLiteral(" \u00B7 ")));
    // A shortfall of up to 8 percent is tolerated. With 40 fps requested the limit is 36.8, so 36
    // gives a warning and 37 does not.
    const bool slow = measuredFps < 0.92 * double(fpsSpin->value());
    QorStyle::setMsgLevel(statsLabel, slow ? QorStyle::MsgWarning : QorStyle::MsgInfo);
}

void PlaybackPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

// Sets the texts that do not depend on data, then rebuilds the two labels that mix translated
// words with numbers. The constructor uses it too, so a new caption needs to be added just here.
void PlaybackPanel::retranslateUi()
{
    pathEdit->setPlaceholderText(tr("Path to a .hvx recording"));
    browseButton->setToolTip(tr("Browse for a .hvx recording"));
    loadButton->setText(tr("Load"));
    playPauseButton->setText(playing ? tr("Pause") : tr("Play"));
    rewindButton->setText(tr("Rewind"));
    rewindButton->setToolTip(tr("Stop and return to the first frame"));
    fpsSpin->setToolTip(tr("Frames are presented at exactly this rate.\n"
                           "The timestamp stored in the file is ignored - its scale is not reliable."));
    loopCheck->setText(tr("Loop playback"));
    loopCheck->setToolTip(tr("Play the recording end to end, over and over.\n"
                             "This is how you check whether a period-based recording loops seamlessly."));
    updateFrameLabel();
    updateStats();
}
