#pragma once

// The CPU budget of one request in a process that runs GT.M: while a TCpuBudget lives, a timer
// on this process's CPU time sends SIGUSR1, GT.M's own interrupt, once the budget is spent and
// every second after; the interrupt code (gtm_zinterrupt, set by GtmEnvironment) raises the
// error kCpuBudgetText when the deadline, which it reads from the environment, has passed, so
// the request ends through the dispatcher's error trap and the process goes on serving. When
// M does not take the interrupt (kCpuBudgetTermSec more CPU seconds), SIGTERM ends the process,
// which GT.M does cleanly. A stale interrupt after the request finds no deadline and does
// nothing.

#include <ctime>

// The answer to a request that ran out of its budget.
inline constexpr const char* kCpuBudgetText = "The request took too long.";
// The variable that holds the deadline for the interrupt code, in CPU hundredths of a second.
inline constexpr const char* kCpuDeadlineVariable = "WHMR_CPU_DEADLINE";
// CPU seconds after the deadline at which a request that ignored the interrupt gets SIGTERM.
inline constexpr int kCpuBudgetTermSec = 10;

class TCpuBudget final
{
public:
    // limitSec <= 0: no budget.
    explicit TCpuBudget(int limitSec);
    ~TCpuBudget();
    TCpuBudget(const TCpuBudget&) = delete;
    TCpuBudget& operator=(const TCpuBudget&) = delete;

    // Whether the request has used up its budget.
    bool Spent() const;

private:
    bool FArmed = false;
    timer_t FInterrupt{};
    timer_t FTerm{};
    long long FDeadlineCs = 0;
};

// The CPU time of this process in hundredths of a second.
long long ProcessCpuCentiseconds();
