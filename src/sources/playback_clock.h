#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Paces playback on a thread of its own: one `tick` per frame at a fixed
// rate on absolute deadlines, so that late wake-ups never add up. A tick that
// falls due while the previous one is still unacknowledged is dropped (and
// counted) instead of queued, so a slow receiver never builds a backlog.
//
// All public operations are called on the GUI thread; `running` and
// `droppedTicks` may be read there directly at any time.
class PlaybackClock : public QThread
{
    Q_OBJECT

public:
    explicit PlaybackClock(QObject* parent = nullptr);
    ~PlaybackClock() override;

    void startPlayback(double fps, qint64 frames, qint64 startFrame, bool loop);
    void stop();
    void setFps(double fps);
    void setLoop(bool loop);
    void seek(qint64 frame);
    void acknowledgeTick();
    double measuredFps();

    // Clamps a requested rate to 0.1..1000; a rate that is not a number is 0.1.
    static double clampFps(double fps);
    // Two rates are the same when they differ by no more than 1e-12 of the
    // smaller magnitude, so that a round trip through a spin box changes nothing.
    static bool sameFps(double a, double b);

    std::atomic<int> running {0};
    std::atomic<int> tickInFlight {0};
    std::atomic<int> droppedTicks {0};
    std::atomic<bool> loop {false};

    QMutex mutex;
    QWaitCondition wake;
    double fps = 40.0;
    qint64 frameCount = 0;
    qint64 currentFrame = 0;
    qint64 seekTarget = -1;

    QMutex statsMutex;
    qint64 ticksInWindow = 0;
    qint64 windowStartNs = 0;
    double measuredRate = 0.0; // ticks per second of the last closed window
    bool warned = false;
    int windows = 0;
    int slowWindows = 0;

Q_SIGNALS:
    void tick(qlonglong frameIndex);
    void finished_();
    void performanceWarning(double achievableFps);

protected:
    void run() override;
};
