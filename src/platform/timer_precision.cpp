#include "platform/timer_precision.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#include <mmsystem.h>
#ifdef _MSC_VER
#pragma comment(lib, "winmm.lib")
#endif
#endif

namespace Platform {

bool beginTimerPeriod(unsigned milliseconds)
{
#ifdef Q_OS_WIN
    return timeBeginPeriod(milliseconds) == TIMERR_NOERROR;
#else
    // High-resolution timers serve every timed wait here; nothing to raise
    // and, so, nothing to give back.
    Q_UNUSED(milliseconds);
    return false;
#endif
}

void endTimerPeriod(unsigned milliseconds)
{
#ifdef Q_OS_WIN
    timeEndPeriod(milliseconds);
#else
    Q_UNUSED(milliseconds);
#endif
}

} // namespace Platform
