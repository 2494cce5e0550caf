/*
 * Limits the CPU time of the process with two timers and a deadline in an environment variable.
 * The constructor arms all of them or none, Spent compares the clock with the deadline, and the
 * destructor undoes it. Time spent waiting does not count, as the clock is the process's CPU
 * clock.
 */
#include "CpuBudget.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

bool MakeTimer(int signal, long long firstSec, long long everySec, timer_t* out)
{
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = signal;
    if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &ev, out) != 0)
        return false;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(firstSec);
    // An interval of 0 makes the timer fire once; 1 repeats the signal after each further CPU
    // second.
    when.it_interval.tv_sec = static_cast<time_t>(everySec);
    if (::timer_settime(*out, 0, &when, nullptr) != 0) {
        ::timer_delete(*out);
        return false;
    }
    return true;
}

} // namespace

long long ProcessCpuCentiseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // A centisecond is 10,000,000 ns: 2 s and 250,000,000 ns give 225.
    return static_cast<long long>(now.tv_sec) * 100 + now.tv_nsec / 10000000;
}

TCpuBudget::TCpuBudget(int limitSec)
{
    if (limitSec <= 0)
        return;
    // The timers count from now; the deadline, in GT.M's unit, from the same moment.
    FDeadlineCs = ProcessCpuCentiseconds() + static_cast<long long>(limitSec) * 100;
    ::setenv(kCpuDeadlineVariable, std::to_string(FDeadlineCs).c_str(), 1);
    if (!MakeTimer(SIGUSR1, limitSec, 1, &FInterrupt)) {
        ::unsetenv(kCpuDeadlineVariable);
        return;
    }
    // SIGTERM follows kCpuBudgetTermSec CPU seconds after the first SIGUSR1, for work that the
    // interrupts did not end.
    if (!MakeTimer(SIGTERM, limitSec + kCpuBudgetTermSec, 0, &FTerm)) {
        ::timer_delete(FInterrupt);
        ::unsetenv(kCpuDeadlineVariable);
        return;
    }
    FArmed = true;
}

TCpuBudget::~TCpuBudget()
{
    if (!FArmed)
        return;
    ::timer_delete(FTerm);
    ::timer_delete(FInterrupt);
    ::unsetenv(kCpuDeadlineVariable);
}

bool TCpuBudget::Spent() const
{
    return FArmed && ProcessCpuCentiseconds() >= FDeadlineCs;
}
