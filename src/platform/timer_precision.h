#pragma once

// Asks the system for a fine timer resolution for as long as a pacing thread
// runs. On Windows the default scheduler tick (about 15.6 ms) would make every
// timed wait late by up to a tick; there the request raises it to 1 ms. Linux
// waits on high-resolution timers already, so there is nothing to request:
// callers wait on a nanosecond deadline with Qt::PreciseTimer instead.
namespace Platform {

// Requests a timer resolution of `milliseconds`. True when the request was
// granted; only then must endTimerPeriod be called with the same value.
bool beginTimerPeriod(unsigned milliseconds);

// Ends a request that beginTimerPeriod granted.
void endTimerPeriod(unsigned milliseconds);

// Holds a granted request for the lifetime of a scope, so that every exit of a
// loop gives the resolution back exactly once.
class TimerPeriodRequest
{
public:
    explicit TimerPeriodRequest(unsigned milliseconds)
        : ms(milliseconds), granted(beginTimerPeriod(milliseconds)) {}
    ~TimerPeriodRequest()
    {
        if (granted)
            endTimerPeriod(ms);
    }
    TimerPeriodRequest(const TimerPeriodRequest&) = delete;
    TimerPeriodRequest& operator=(const TimerPeriodRequest&) = delete;

    bool isGranted() const { return granted; }

private:
    unsigned ms;
    bool granted;
};

} // namespace Platform
