#pragma once

// How far a report job is and how long it has left, from the progress its server tells
// (done units and, when known, their total), and the texts that show it: the status bar's and
// the progress line of reports run without a window. Plain values; nothing here reads a clock.

#include <QString>

#include <chrono>
#include <optional>

class TJobProgress final
{
public:
    using TClock = std::chrono::steady_clock;

    // A progress told at now; total -1 when not known.
    void Update(qint64 done, qint64 total, TClock::time_point now);
    bool Known() const { return FSamples > 0; }
    qint64 Done() const { return FDone; }
    qint64 Total() const { return FTotal; }
    // 0..100, or -1 without a total.
    int Percent() const;
    // The time left at now, once the rate is steady (a few progresses over two seconds or
    // more); nothing before, nor without a total.
    std::optional<std::chrono::seconds> Left(TClock::time_point now) const;

private:
    qint64 FDone = 0;
    qint64 FTotal = -1;
    int FSamples = 0;
    qint64 FFirstDone = 0; // the first progress: the rate is measured from it
    TClock::time_point FFirstAt;
    TClock::time_point FLastAt;
};

// "0:42", "12:05", "1:02:03".
QString DurationText(std::chrono::seconds s);
// "45%, 0:42 left", "45%" before the estimate, "12,500 done" without a total; empty when
// nothing was told.
QString ProgressText(const TJobProgress& progress, TJobProgress::TClock::time_point now);
// A terminal's progress line of width characters at most: a bar, the percent and the time
// left ("[#########.........]  45%  0:42 left"), or the units done without a total.
QString ProgressBarLine(const TJobProgress& progress, TJobProgress::TClock::time_point now,
                        int width);
