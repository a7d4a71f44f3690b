#pragma once

// A file-size limit for the scope of one test case: every write beyond
// `bytes` from the start of a file fails with EFBIG, as on a full disk or a
// quota, and SIGXFSZ is ignored so that the failure comes back as an error
// instead of ending the process. The previous limit and handler come back
// when the guard goes out of scope, also when a QVERIFY returns early.
//
// The limit is process-wide: use it only where no other thread is writing.

#include <algorithm>
#include <csignal>

#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
            return;
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = saved.rlim_max == RLIM_INFINITY ? bytes : std::min<rlim_t>(bytes, saved.rlim_max);
        active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        if (!active)
            std::signal(SIGXFSZ, previousHandler);
    }

    ~FileSizeLimit()
    {
        if (!active)
            return;
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return active; }

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
    bool active = false;
};
