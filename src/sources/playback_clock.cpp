/*
 * Paces frames on a separate thread: a loop waits for a deadline, emits a tick with a frame index,
 * then moves the index on, wraps it or ends. The other methods steer that loop through shared
 * fields: `fps` and `seekTarget` under `mutex`, the run, loop and in-flight flags as atomics. A
 * seek is taken up at the scheduling step, a new rate there or during the wait. The receiver has
 * to call acknowledgeTick() after a tick; until then further ticks are counted as dropped, though
 * the frame index still advances.
 */
#include "sources/playback_clock.h"

#include "platform/timer_precision.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinFps = 0.1;
constexpr double kMaxFps = 1000.0;
constexpr qint64 kNsPerSecond = 1000000000;
// The last stretch before a deadline is spun with yields: a timed wait may
// wake up to about a millisecond late, a yield loop does not.
constexpr qint64 kSpinNs = 1200000;
constexpr int kStopWaitMs = 2000;
constexpr double kSlowFraction = 0.92;

// Truncates to whole nanoseconds: 40 fps gives 25,000,000 and 30 fps gives 33,333,333. The divisor
// must not be zero, which clampFps() ensures with its lower bound of 0.1, a period of 10 seconds.
qint64 periodFor(double rate)
{
    return qint64(double(kNsPerSecond) / rate);
}

} // namespace

PlaybackClock::PlaybackClock(QObject* parent)
    : QThread(parent)
{
}

PlaybackClock::~PlaybackClock()
{
    stop();
    wait(kStopWaitMs);
}

double PlaybackClock::clampFps(double value)
{
    // std::clamp would hand a NaN back unchanged, because comparisons with it are false.
    if (std::isnan(value))
        return kMinFps;
    return std::clamp(value, kMinFps, kMaxFps);
}

bool PlaybackClock::sameFps(double a, double b)
{
    // Multiplying instead of dividing keeps zero rates harmless. 40 and 40.00000000001 differ by
    // 1e-11, which scales to 10, at most 40, so they are the same; 40.001 scales to 1e9 and is
    // not.
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

void PlaybackClock::startPlayback(double rate, qint64 frames, qint64 startFrame, bool loopFlag)
{
    if (isRunning()) {
        stop();
        wait(kStopWaitMs);
    }
    {
        QMutexLocker lock(&mutex);
        fps = clampFps(rate);
        seekTarget = -1;
        // At least one frame keeps the upper bound of the clamps, `frameCount - 1`, from falling
        // below 0.
        frameCount = std::max<qint64>(frames, 1);
        currentFrame = std::clamp<qint64>(startFrame, 0, frameCount - 1);
    }
    loop.store(loopFlag);
    tickInFlight.store(0);
    droppedTicks.store(0);
    // Must be set before start(), since run() returns at its first check when it reads 0.
    running.store(1);
    {
        QMutexLocker lock(&statsMutex);
        ticksInWindow = 0;
        windowStartNs = 0;
        measuredRate = 0.0;
        warned = false;
        windows = 0;
        slowWindows = 0;
    }
    start(QThread::TimeCriticalPriority);
}

void PlaybackClock::stop()
{
    running.store(0);
    QMutexLocker lock(&mutex);
    wake.wakeAll();
}

void PlaybackClock::setFps(double rate)
{
    const double clamped = clampFps(rate);
    QMutexLocker lock(&mutex);
    if (sameFps(clamped, fps))
        return;
    fps = clamped;
    // Wakes a loop in its timed wait so that it rebases now; at 0.1 fps the old deadline could be
    // almost 10 seconds away.
    wake.wakeAll();
}

void PlaybackClock::setLoop(bool loopFlag)
{
    loop.store(loopFlag);
}

void PlaybackClock::seek(qint64 frame)
{
    // Picked up at the next scheduling step; the tick already due keeps its frame.
    // -1 is "no seek pending", so a negative frame is taken as frame 0, where
    // the clamp in the scheduling step would put it anyway.
    QMutexLocker lock(&mutex);
    seekTarget = std::max<qint64>(frame, 0);
}

void PlaybackClock::acknowledgeTick()
{
    tickInFlight.store(0);
}

double PlaybackClock::measuredFps()
{
    QMutexLocker lock(&statsMutex);
    return measuredRate;
}

void PlaybackClock::run()
{
    const Platform::TimerPeriodRequest resolution(1);

    QElapsedTimer timer;
    timer.start();
    qint64 base = timer.nsecsElapsed();
    double rateInUse;
    {
        QMutexLocker lock(&mutex);
        rateInUse = fps;
    }
    qint64 period = periodFor(rateInUse);
    {
        QMutexLocker lock(&statsMutex);
        windowStartNs = base;
    }
    qint64 n = 0;

    // A changed rate keeps the previous tick as the reference point: the next
    // tick comes one new period after it, or at once when that has passed.
    auto rebase = [&](qint64& deadline, double newRate) {
        // Has to be computed with the old period. Say the last tick was at 100 ms and it is now
        // 110: a new period of 50 ms gives base 100 and deadline 150, while 5 ms gives base 105
        // and deadline 110, which is due at once.
        const qint64 last = deadline - period;
        period = periodFor(newRate);
        base = std::max(last, timer.nsecsElapsed() - period);
        n = 0;
        deadline = base + period;
        rateInUse = newRate;
    };

    for (;;) {
        // Scheduling step.
        if (running.load() == 0)
            return;
        qint64 target;
        double setRate;
        {
            QMutexLocker lock(&mutex);
            target = seekTarget;
            seekTarget = -1;
            setRate = fps;
        }
        qint64 deadline;
        if (target < 0) {
            // Counted from `base`, not from the last wake-up: with 25 ms periods the ticks stay
            // due at 25, 50 and 75 even if the first came at 26.
            deadline = base + (n + 1) * period;
        } else {
            {
                QMutexLocker lock(&mutex);
                currentFrame = std::clamp<qint64>(target, 0, frameCount - 1);
            }
            // A seek restarts the timing, so the target frame is due one full period from now.
            base = timer.nsecsElapsed();
            n = 0;
            deadline = base + period;
        }
        if (!sameFps(setRate, rateInUse))
            rebase(deadline, setRate);

        // Waiting.
        for (;;) {
            if (running.load() == 0)
                return;
            const qint64 remaining = deadline - timer.nsecsElapsed();
            if (remaining < 1)
                break;
            if (remaining <= kSpinNs) {
                QThread::yieldCurrentThread();
                if (running.load() == 0)
                    return;
                continue;
            }
            // stop() and setFps() wake the loop while holding this mutex. Checking both conditions
            // again under it means that no wake-up can fall between the check and the wait.
            QMutexLocker lock(&mutex);
            if (running.load() == 0)
                return;
            if (!sameFps(fps, rateInUse)) {
                rebase(deadline, fps);
                continue;
            }
            QDeadlineTimer until(Qt::PreciseTimer);
            until.setPreciseRemainingTime(0, remaining - kSpinNs, Qt::PreciseTimer);
            wake.wait(&mutex, until);
        }

        // Tick.
        ++n;
        qint64 frame;
        bool lastTick = false;
        {
            QMutexLocker lock(&mutex);
            frame = currentFrame;
            if (frame + 1 < frameCount)
                currentFrame = frame + 1;
            else if (loop.load())
                currentFrame = 0;
            else
                lastTick = true;
        }
        if (tickInFlight.load() == 0) {
            // Set before the emit, because a directly connected receiver may acknowledge inside
            // it, and a later store would undo that.
            tickInFlight.store(1);
            Q_EMIT tick(qlonglong(frame));
            QMutexLocker lock(&statsMutex);
            ++ticksInWindow;
        } else {
            droppedTicks.fetch_add(1);
        }

        bool warnNow = false;
        double warnRate = 0.0;
        {
            QMutexLocker lock(&statsMutex);
            const qint64 now = timer.nsecsElapsed();
            const qint64 elapsed = now - windowStartNs;
            if (elapsed > kNsPerSecond - 1) {
                measuredRate = elapsed > 0 ? double(ticksInWindow) * double(kNsPerSecond) / double(elapsed) : 0.0;
                // At 40 fps a window is slow below 36.8 ticks per second. The first window is not
                // judged, and two slow ones in a row are needed, so a warning comes with the third
                // window at the earliest and once per start.
                const bool slow = measuredRate > 0.0 && measuredRate < kSlowFraction * setRate;
                if (windows == 0) {
                    windows = 1;
                    slowWindows = 0;
                } else {
                    ++windows;
                    slowWindows = slow ? slowWindows + 1 : 0;
                    if (slowWindows >= 2 && !warned) {
                        warned = true;
                        warnNow = true;
                        warnRate = measuredRate;
                    }
                }
                ticksInWindow = 0;
                windowStartNs = now;
            }
        }
        // Emitted after `statsMutex` is released, so that a directly connected receiver can call
        // measuredFps() without a deadlock.
        if (warnNow)
            Q_EMIT performanceWarning(warnRate);

        if (lastTick) {
            running.store(0);
            Q_EMIT finished_();
            return;
        }
    }
}
