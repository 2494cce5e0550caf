/*
 * Keeps the first and the latest progress of a run and derives the percentage, the time left and
 * the display texts from them. Update feeds the samples; Percent and Left read them, and
 * ProgressText and ProgressBarLine build on both. Callers pass the current time in, on the same
 * clock for Update and Left.
 */
#include "JobProgress.h"

#include <QLocale>
#include <QObject>

#include <algorithm>

namespace {

constexpr int kSteadySamples = 3;
constexpr auto kSteadyAfter = std::chrono::seconds(2);

} // namespace

void TJobProgress::Update(qint64 done, qint64 total, TClock::time_point now)
{
    // A total that changes starts the rate again: the job moved on to another walk.
    if (FSamples == 0 || total != FTotal || done < FDone) {
        // The sample that restarts the run is counted just below, so it becomes the first of the
        // new one and the time left is unknown again until the rate is steady.
        FSamples = 0;
        FFirstDone = done;
        FFirstAt = now;
    }
    ++FSamples;
    FDone = done;
    FTotal = total;
    FLastAt = now;
}

int TJobProgress::Percent() const
{
    if (FSamples == 0 || FTotal <= 0)
        return -1;
    // Rounds down, so 2 of 3 gives 66 and 100 shows only when done reaches the total; the clamp
    // holds a done beyond its total at 100.
    return static_cast<int>(std::clamp<qint64>(FDone * 100 / FTotal, 0, 100));
}

std::optional<std::chrono::seconds> TJobProgress::Left(TClock::time_point now) const
{
    // The last condition also keeps the rate above zero for the division below.
    if (FTotal <= 0 || FSamples < kSteadySamples || FLastAt - FFirstAt < kSteadyAfter ||
        FDone <= FFirstDone)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(FLastAt - FFirstAt).count();
    const double rate = static_cast<double>(FDone - FFirstDone) / seconds;
    const double sinceLast = std::chrono::duration<double>(now - FLastAt).count();
    // From 100 to 400 units in 6 s the rate is 50 a second; with a total of 1000, 600 units take
    // 12 s, and asked 2 s after the last progress the answer is 10 s. Between progresses it thus
    // counts down, to 0 at the lowest.
    const double left = static_cast<double>(FTotal - FDone) / rate - sinceLast;
    return std::chrono::seconds(static_cast<long long>(std::max(0.0, left) + 0.5));
}

QString DurationText(std::chrono::seconds s)
{
    const long long t = std::max<long long>(0, s.count());
    const QLatin1Char zero('0');
    if (t >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(t / 3600)
            .arg(t / 60 % 60, 2, 10, zero)
            .arg(t % 60, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(t / 60).arg(t % 60, 2, 10, zero);
}

QString ProgressText(const TJobProgress& progress, TJobProgress::TClock::time_point now)
{
    if (!progress.Known())
        return {};
    const int percent = progress.Percent();
    if (percent < 0)
    {
        // The C locale's digits with its thousands separator: "12,500".
        QLocale c = QLocale::c();
        // QLocale::c() omits group separators unless its options are reset.
        c.setNumberOptions(QLocale::DefaultNumberOptions);
        return QObject::tr("%1 done").arg(c.toString(progress.Done()));
    }
    const auto left = progress.Left(now);
    return left ? QObject::tr("%1%, %2 left").arg(percent).arg(DurationText(*left))
                : QStringLiteral("%1%").arg(percent);
}

QString ProgressBarLine(const TJobProgress& progress, TJobProgress::TClock::time_point now,
                        int width)
{
    const int percent = progress.Percent();
    if (percent < 0)
        return ProgressText(progress, now).left(width);
    const auto left = progress.Left(now);
    const QString tail = QStringLiteral(" %1%").arg(percent, 3) +
                         (left ? QObject::tr("  %1 left").arg(DurationText(*left)) : QString());
    // The 2 is for the brackets. At width 60 with 45% and 0:42 left, the tail takes 16 characters,
    // 42 remain, the bar is capped at 40 and 18 of it are filled. On a narrow terminal the bar
    // shrinks to nothing and the final cut shortens the tail.
    const int bar = std::clamp(width - static_cast<int>(tail.size()) - 2, 0, 40);
    const int filled = bar * percent / 100;
    const QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                         QString(bar - filled, QLatin1Char('.')) + QLatin1Char(']') + tail;
    return line.left(width);
}
