#include "sources/playback_clock.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Collects ticks on the GUI thread and acknowledges each one, as the main window does.
struct Receiver : QObject
{
    PlaybackClock& clock;
    QList<qint64> frames;
    bool acknowledge = true;
    int finished = 0;
    explicit Receiver(PlaybackClock& c) : clock(c)
    {
        connect(&clock, &PlaybackClock::tick, this, [this](qlonglong f) {
            frames.append(f);
            if (acknowledge)
                clock.acknowledgeTick();
        }, Qt::QueuedConnection);
        connect(&clock, &PlaybackClock::finished_, this, [this] { ++finished; }, Qt::QueuedConnection);
    }
};

// Acknowledges each tick on the clock's own thread as it is emitted, so that
// no tick is ever dropped, whatever keeps the GUI thread waiting; `emitted`,
// when given, counts the ticks.
void acknowledgeAtOnce(PlaybackClock& clock, std::atomic<int>* emitted = nullptr)
{
    QObject::connect(&clock, &PlaybackClock::tick, &clock, [&clock, emitted] {
        if (emitted)
            ++*emitted;
        clock.acknowledgeTick();
    }, Qt::DirectConnection);
}

QString listText(const QList<qint64>& list)
{
    QStringList parts;
    for (qint64 v : list)
        parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

} // namespace

class TestPlaybackClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstTickCarriesStartFrameAfterAboutOnePeriod()
    {
        PlaybackClock clock;
        Receiver r(clock);
        QElapsedTimer since;
        since.start();
        clock.startPlayback(10.0, 100, 42, false); // period 100 ms
        QTRY_VERIFY_WITH_TIMEOUT(!r.frames.isEmpty(), 5000);
        const qint64 ms = since.elapsed();
        QCOMPARE(r.frames.first(), qint64(42));
        QVERIFY2(ms >= 90, qPrintable(QString::number(ms)));
        clock.stop();
        QVERIFY(clock.wait(2000));
    }

    void startClampsFramesAndPosition_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("no frames plays one") << qint64(0) << qint64(0) << QList<qint64>{0};
        QTest::newRow("start past end") << qint64(3) << qint64(99) << QList<qint64>{2};
        QTest::newRow("negative start") << qint64(3) << qint64(-5) << QList<qint64>{0, 1, 2};
        QTest::newRow("three from zero") << qint64(3) << qint64(0) << QList<qint64>{0, 1, 2};
    }
    void startClampsFramesAndPosition()
    {
        QFETCH(qint64, frames);
        QFETCH(qint64, start);
        QFETCH(QList<qint64>, expected);
        PlaybackClock clock;
        Receiver r(clock);
        clock.startPlayback(50.0, frames, start, false);
        QTRY_COMPARE_WITH_TIMEOUT(r.finished, 1, 5000);
        QVERIFY(clock.wait(2000));
        // A tick is dropped only while one is in flight; with a prompt receiver
        // at 50 fps none should be, but a loaded machine may still drop one.
        QCOMPARE(r.frames.size() + clock.droppedTicks.load(), expected.size());
        for (qint64 f : r.frames)
            QVERIFY2(expected.contains(f), qPrintable(listText(r.frames)));
        QCOMPARE(clock.currentFrame, expected.last());
        QCOMPARE(clock.running.load(), 0);
    }

    void rateIsClamped_data()
    {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("stored");
        QTest::newRow("zero") << 0.0 << 0.1;
        QTest::newRow("negative") << -3.0 << 0.1;
        QTest::newRow("too fast") << 5000.0 << 1000.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.1;
        QTest::newRow("in range") << 25.0 << 25.0;
    }
    void rateIsClamped()
    {
        QFETCH(double, requested);
        QFETCH(double, stored);
        PlaybackClock clock;
        clock.startPlayback(requested, 10, 0, false);
        {
            QMutexLocker lock(&clock.mutex);
            QCOMPARE(clock.fps, stored);
        }
        clock.stop();
        QVERIFY(clock.wait(2000));
        clock.setFps(40.0);
        clock.setFps(requested);
        QMutexLocker lock(&clock.mutex);
        QCOMPARE(clock.fps, stored);
    }

    void setFpsWithinToleranceChangesNothing()
    {
        PlaybackClock clock;
        clock.setFps(40.0 * (1.0 + 1e-14));
        QCOMPARE(clock.fps, 40.0);
        QVERIFY(PlaybackClock::sameFps(40.0, 40.0 + 40e-13));
        QVERIFY(!PlaybackClock::sameFps(40.0, 40.0 + 1e-9));
        clock.setFps(40.5);
        QCOMPARE(clock.fps, 40.5);
    }

    void loopingRunWrapsToFrameZero()
    {
        PlaybackClock clock;
        Receiver r(clock);
        clock.startPlayback(100.0, 3, 0, true);
        QTRY_VERIFY_WITH_TIMEOUT(r.frames.size() >= 7, 10000);
        clock.stop();
        QVERIFY(clock.wait(2000));
        QCOMPARE(r.finished, 0);
        // Every tick is the previous one plus one plus what was dropped, modulo 3;
        // with no drops the sequence is 0,1,2,0,1,2,...
        if (clock.droppedTicks.load() == 0)
            for (int i = 0; i < r.frames.size(); ++i)
                QVERIFY2(r.frames[i] == i % 3, qPrintable(listText(r.frames)));
        for (qint64 f : r.frames)
            QVERIFY(f >= 0 && f < 3);
    }

    void unacknowledgedTickDropsTheRestButFinishes()
    {
        PlaybackClock clock;
        Receiver r(clock);
        r.acknowledge = false;
        clock.startPlayback(1000.0, 50, 0, false);
        QTRY_COMPARE_WITH_TIMEOUT(r.finished, 1, 10000);
        QVERIFY(clock.wait(2000));
        QCOMPARE(r.frames, QList<qint64>{0});
        QCOMPARE(clock.droppedTicks.load(), 49);
        QCOMPARE(clock.currentFrame, qint64(49));
    }

    void seekContinuesFromTheSoughtFrame()
    {
        PlaybackClock clock;
        Receiver r(clock);
        r.acknowledge = false;
        const int before = 3;
        // Seek from inside the receiver, as the main window does, and only then
        // acknowledge, so that the test knows exactly which ticks came before it.
        connect(&clock, &PlaybackClock::tick, &r, [&] {
            if (r.frames.size() == before)
                clock.seek(500);
            clock.acknowledgeTick();
        }, Qt::QueuedConnection);
        clock.startPlayback(50.0, 1000, 0, false);
        QTRY_VERIFY_WITH_TIMEOUT(r.frames.size() >= before + 6, 5000);
        clock.stop();
        QVERIFY(clock.wait(2000));
        // The tick already due when the seek came may still carry the old position.
        const int at = r.frames.indexOf(500);
        QVERIFY2(at >= before && at <= before + 1, qPrintable(listText(r.frames)));
        for (int i = 1; i < r.frames.size(); ++i)
            if (i != at)
                QVERIFY2(r.frames[i] > r.frames[i - 1], qPrintable(listText(r.frames)));
        QVERIFY(r.frames.last() > 500 && r.frames.last() < 600);
    }

    void seekPastTheEndIsClamped()
    {
        PlaybackClock clock;
        Receiver r(clock);
        // The run is far from its own end when the seek comes, and the tick of
        // the last frame is never dropped as one still in flight.
        r.acknowledge = false;
        acknowledgeAtOnce(clock);
        clock.startPlayback(50.0, 1000, 0, false);
        QTRY_VERIFY_WITH_TIMEOUT(!r.frames.isEmpty(), 5000);
        clock.seek(100000);
        QTRY_COMPARE_WITH_TIMEOUT(r.finished, 1, 5000);
        QCOMPARE(r.frames.last(), qint64(999));
        QVERIFY2(r.frames.size() < 500, qPrintable(listText(r.frames))); // it was the seek that ended it
    }

    void negativeSeekGoesToFrameZero()
    {
        PlaybackClock clock;
        Receiver r(clock);
        // Frame 0's tick must not be dropped as one still in flight.
        r.acknowledge = false;
        acknowledgeAtOnce(clock);
        clock.startPlayback(50.0, 1000, 500, false);
        QTRY_VERIFY_WITH_TIMEOUT(!r.frames.isEmpty(), 5000);
        clock.seek(-7);
        QTRY_VERIFY_WITH_TIMEOUT(r.frames.contains(0), 5000);
        clock.stop();
        QVERIFY(clock.wait(2000));
        const int at = r.frames.indexOf(0);
        QVERIFY2(at >= 1 && r.frames[at - 1] >= 500, qPrintable(listText(r.frames)));
    }

    void slowReceiverWarnsOnceAfterTwoSlowWindows()
    {
        PlaybackClock clock;
        QSignalSpy warnings(&clock, &PlaybackClock::performanceWarning);
        // Acknowledging each tick 25 ms late at 100 fps drops about two of
        // every three ticks, so every window measures well under 92 %.
        QObject receiver;
        connect(&clock, &PlaybackClock::tick, &receiver, [&clock] {
            QTimer::singleShot(25, &clock, [&clock] { clock.acknowledgeTick(); });
        }, Qt::QueuedConnection);
        QElapsedTimer since;
        since.start();
        clock.startPlayback(100.0, 100000, 0, true);
        QTRY_COMPARE_WITH_TIMEOUT(warnings.size(), 1, 15000);
        const qint64 ms = since.elapsed();
        // The first window never counts: the third closes after three seconds.
        QVERIFY2(ms >= 2900, qPrintable(QString::number(ms)));
        const double rate = warnings.first().first().toDouble();
        QVERIFY2(rate > 0 && rate < 92.0, qPrintable(QString::number(rate)));
        QVERIFY(clock.droppedTicks.load() > 0);
        QTest::qWait(1500);
        QCOMPARE(warnings.size(), 1);
        clock.stop();
        QVERIFY(clock.wait(2000));
        QVERIFY(clock.measuredFps() > 0);
    }

    void promptReceiverAtModestRateIsNotWarned()
    {
        PlaybackClock clock;
        // A GUI thread that a busy machine keeps waiting longer than a period
        // would be a slow receiver, and rightly warned about.
        std::atomic<int> delivered {0};
        acknowledgeAtOnce(clock, &delivered);
        QSignalSpy warnings(&clock, &PlaybackClock::performanceWarning);
        QElapsedTimer since;
        since.start();
        clock.startPlayback(40.0, 100000, 0, true);
        QTest::qWait(3300);
        clock.stop();
        const double expected = since.elapsed() * 40.0 / 1000.0;
        QVERIFY(clock.wait(2000));
        QCOMPARE(warnings.size(), 0);
        QCOMPARE(clock.droppedTicks.load(), 0);
        const double rate = clock.measuredFps();
        QVERIFY2(rate > 30.0 && rate < 50.0, qPrintable(QString::number(rate)));
        // Frames delivered plus dropped follow the set rate over the run.
        const qint64 total = delivered.load() + clock.droppedTicks.load();
        QVERIFY2(total >= expected * 0.8 && total <= expected * 1.05 + 1,
                 qPrintable(QStringLiteral("%1 ticks, %2 expected").arg(total).arg(expected)));
    }

    void restartAndDestructionEndTheThread()
    {
        auto* clock = new PlaybackClock;
        clock->startPlayback(0.1, 10, 0, false); // would tick in 10 s
        QTest::qWait(20);
        QElapsedTimer since;
        since.start();
        clock->startPlayback(0.1, 10, 3, false); // must not wait for the long sleep
        QVERIFY(since.elapsed() < 1500);
        QVERIFY(clock->isRunning());
        delete clock; // stops and joins without waiting for a tick
        QVERIFY(since.elapsed() < 1500);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackClock)
#include "tst_playback_clock.moc"
