#pragma once

#include "mqMString.h"

#include <QString>
#include <QStringList>

#include <algorithm>

// A sorted server file served a page at a time, as the long-list procedures do. Entry i has
// the ID 500000+i (unrelated to its place) and a name shared by `Share` neighbours.
struct TFakeFile
{
    int Size = 1000;
    int Share = 1;             // entries per name
    bool Inclusive = false;    // pages start at the start text itself, not after it
    bool NearestFirst = false; // backward pages come nearest entry first
    int Page = 30;
    bool Numeric = false; // names are canonical numbers, which M orders before all text

    QString Name(int i) const
    {
        return Numeric ? QString::number(100 + i / Share)
                       : QStringLiteral("E%1").arg(i / Share, 7, 10, QChar(u'0'));
    }
    QString Id(int i) const { return QString::number(500000 + i); }
    QString LineOf(int i) const { return Id(i) + u'^' + Name(i); }
    int IndexOfId(const QString& id) const { return id.toInt() - 500000; }

    // The first entry whose name is not below (or, strict, above) text.
    int LowerBound(const QString& text, bool strict) const
    {
        int lo = 0, hi = Size;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            const int c = MCollate(Name(mid), text);
            if (c < 0 || (strict && c == 0))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    QStringList Lines(const QString& start, int direction) const
    {
        QStringList out;
        if (direction > 0) {
            const int from = start.isEmpty() ? 0 : LowerBound(start, !Inclusive);
            for (int i = from; i < Size && out.size() < Page; ++i)
                out.append(LineOf(i));
        } else {
            // Entries before (or, inclusive, up to) the start text.
            const int to = start.isEmpty() ? Size : LowerBound(start, Inclusive);
            for (int i = to - 1; i >= 0 && out.size() < Page; --i)
                out.append(LineOf(i));
            if (!NearestFirst)
                std::reverse(out.begin(), out.end());
        }
        return out;
    }
};
