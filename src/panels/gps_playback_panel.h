#pragma once

#include "i18n/message.h"
#include "sources/gps_set.h"
#include "style/qor_style.h"
#include "style/status_label.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;

// The page of a GPS-Sync set: one recording per patch group, driven by one
// clock. The panel reads no file: the main window loads and verifies the set
// on its signals and answers through the setters.
class GpsPlaybackPanel : public QWidget
{
    Q_OBJECT

public:
    // One group's row. Its widgets belong to `frame`, a child of the panel.
    struct Row
    {
        QFrame* frame = nullptr;
        QLabel* title = nullptr;
        QLineEdit* pathEdit = nullptr;
        QToolButton* browseButton = nullptr;
        QLabel* info = nullptr;
        int groupIndex = 0;
        QString groupName;
        QColor colour;
        int expectedUniverses = 0;
        bool loaded = false;
        Message loadError;
        QString formatName;
        qint64 frames = 0;
        int recordsPerFrame = 0;
        qint64 frameBytes = 0;
        bool hasGps = false;
    };

    explicit GpsPlaybackPanel(QWidget* parent = nullptr);
    ~GpsPlaybackPanel() override;

    // One row per name; a missing colour gives the theme's accent, a missing
    // count 0. The path fields start empty and the set is unloaded.
    void setGroups(const QStringList& names, const QList<QColor>& colours, const QList<int>& expectedUniverses);
    // Removes every row and unloads the set.
    void clearRows();
    // Fills the path fields without a signal per row, then emits pathsChanged
    // once, also when nothing changed.
    void setPaths(const QStringList& paths);
    // One trimmed entry per row, empty ones kept in place.
    QStringList paths() const;
    void setFileInfos(const GpsSet& set);
    void setReport(const QList<GpsReportItem>& items);
    void clearReport();
    // Renders the rows and the report again in the current theme's colours.
    void refreshRows();

    void setStatus(TextProvider provider, QorStyle::MsgLevel level);
    void setStatus(const QString& text, QorStyle::MsgLevel level);
    void setPlaying(bool on);
    // The frame and the spread are kept even while the user drags; only the
    // handle stays where the hand holds it.
    void setCurrentFrame(qint64 frame, int spreadSeconds);
    void setSetLoaded(bool loaded, qint64 frameCount, int fileCount);
    void setStats(double measuredFps, qint64 dropped, double msPerFrame);

    int fps() const;
    // Emits no fpsChanged.
    void setFps(int fps);
    bool loop() const;
    // Emits no loopChanged.
    void setLoop(bool on);

    // The auto-fill button's folder dialog; also the "Open GPS-Sync Set
    // Folder..." action.
    void autoFill();

    QList<Row> rows;
    QScrollArea* scroll = nullptr;
    QWidget* rowsHost = nullptr;
    QVBoxLayout* rowsLayout = nullptr;
    QLabel* intro = nullptr;
    QLabel* noRowsHint = nullptr;
    QPushButton* autoFillButton = nullptr;
    QPushButton* loadButton = nullptr;
    StatusLabel* status = nullptr;
    QLabel* reportTitle = nullptr;
    QTreeWidget* reportTree = nullptr;
    QList<GpsReportItem> report;
    QPushButton* playPauseButton = nullptr;
    QPushButton* rewindButton = nullptr;
    QSpinBox* fpsSpin = nullptr;
    QCheckBox* loopCheck = nullptr;
    QSlider* slider = nullptr;
    QLabel* syncLabel = nullptr;
    QLabel* statsLabel = nullptr;
    bool loaded = false;
    qint64 frameCount = 0;
    int fileCount = 0;
    qint64 currentFrame = 0;
    int spreadSeconds = -1;
    bool dragging = false;
    bool playing = false;
    double measuredFps = 0.0;
    qint64 dropped = 0;
    double msPerFrame = -1.0;

Q_SIGNALS:
    // Never carries an empty folder.
    void autoFillRequested(QString directory);
    void loadAllRequested();
    void pathsChanged();
    void playPauseRequested();
    void stopRequested();
    void seekRequested(qint64 frame);
    void fpsChanged(int fps);
    void loopChanged(bool loop);

protected:
    void changeEvent(QEvent* event) override;

private:
    QString groupDisplayName(const Row& row) const;
    void updateRowTitle(Row& row);
    void updateRowInfo(Row& row);
    void updateRowTexts(Row& row);
    void fitRowsHeight();
    QString suggestedFolder() const;
    void onAutoFill();
    void browseRow(int index);
    void rebuildReport();
    void updateSyncLabel();
    void updateStats();
    void retranslateUi();
    void onSliderPressed();
    void onSliderReleased();
    void onSliderMoved(int value);
};
