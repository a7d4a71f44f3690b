#pragma once

#include "style/qor_style.h"
#include "style/status_label.h"

#include <QWidget>

class QCheckBox;
class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

// The transport of one recording. It plays and reads nothing: every user
// action leaves as a signal, and the main window answers through the setters.
class PlaybackPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PlaybackPanel(QWidget* parent = nullptr);
    ~PlaybackPanel() override;

    // Puts the text into the field as given; emits nothing.
    void setPath(const QString& path);
    // The field's text without surrounding blanks.
    QString path() const;

    int fps() const;
    // Emits no fpsChanged.
    void setFps(int fps);
    bool loop() const;
    // Unlike the other setters this one lets the check box signal: a change of
    // state emits loopChanged as a click would, so the clock follows.
    void setLoop(bool on);

    void setStatus(TextProvider provider, QorStyle::MsgLevel level);
    // Only the main window's clock decides whether the panel reads "Pause".
    void setPlaying(bool on);
    // Ignored while the user holds the slider, so a running clock does not
    // pull the handle from under the hand.
    void setCurrentFrame(qint64 frame);
    void setLoaded(bool loaded, qint64 frameCount);
    void setStats(double measuredFps, qint64 dropped, double msPerFrame);

    QLineEdit* pathEdit = nullptr;
    QToolButton* browseButton = nullptr;
    QPushButton* loadButton = nullptr;
    StatusLabel* status = nullptr;
    QPushButton* playPauseButton = nullptr;
    QPushButton* rewindButton = nullptr;
    QSpinBox* fpsSpin = nullptr;
    QCheckBox* loopCheck = nullptr;
    QSlider* slider = nullptr;
    QLabel* frameLabel = nullptr;
    QLabel* statsLabel = nullptr;
    qint64 frameCount = 0;
    qint64 currentFrame = 0;
    bool dragging = false;
    bool playing = false;
    double measuredFps = 0.0;
    qint64 dropped = 0;
    double msPerFrame = -1.0;

public Q_SLOTS:
    // Also reached from the main window's "Open Recording..." action.
    void onBrowse();

Q_SIGNALS:
    // May carry an empty path: the main window answers that with an error.
    void loadRequested(QString path);
    void playPauseRequested();
    void stopRequested();
    void seekRequested(qint64 frame);
    void fpsChanged(int fps);
    void loopChanged(bool loop);

protected:
    void changeEvent(QEvent* event) override;

private:
    void requestLoad();
    void onSliderPressed();
    void onSliderReleased();
    void onSliderMoved(int value);
    void updateFrameLabel();
    void updateStats();
    void retranslateUi();
};
