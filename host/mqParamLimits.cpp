/*
 * Reads the server's limit lines into two hashes, one giving the maximum for a procedure and
 * parameter, the other recording which procedures are named. Lookups then need no further parsing.
 */
#include "mqParamLimits.h"

#include <algorithm>

TParamLimits TParamLimits::FromLines(const QStringList& lines)
{
    TParamLimits limits;
    for (const QString& line : lines) {
        const QStringList pieces = line.split(u'^');
        if (pieces.size() < 4 || pieces.at(0).isEmpty())
            continue;
        bool numberOk = false;
        bool maxOk = false;
        const int param = pieces.at(1).toInt(&numberOk);
        const int max = pieces.at(3).toInt(&maxOk);
        if (!numberOk || !maxOk || param < 1 || max < 0)
            continue;
        // A later line for the same pair replaces the earlier maximum. "ABC^2^T^80" stores 80
        // under {ABC, 2}; pieces after the fourth are not read.
        limits.FMax.insert({pieces.at(0), param}, max);
        limits.FProcedures.insert(pieces.at(0), true);
    }
    return limits;
}

std::optional<int> TParamLimits::MaxBytes(const QString& rpc, int param) const
{
    const auto found = FMax.constFind({rpc, param});
    if (found == FMax.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<int> SmallestLimit(const TParamLimits* limits,
                                 std::initializer_list<std::pair<QString, int>> params)
{
    std::optional<int> smallest;
    if (!limits)
        return smallest;
    // Pairs without a limit leave the result as it was: 80, none and 50 give 50.
    for (const auto& [rpc, param] : params)
        if (const std::optional<int> max = limits->MaxBytes(rpc, param))
            smallest = smallest ? std::min(*smallest, *max) : *max;
    return smallest;
}
