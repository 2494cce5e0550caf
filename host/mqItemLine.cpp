/*
 * Reads delimited item lines: which pieces to show, the text they make, and the numeric ID in
 * piece 1.
 */
#include "mqItemLine.h"

#include "mqMString.h"

#include <QStringList>

QList<int> ParsePieces(const QString& pieces)
{
    // Order and repeats are kept, so "3,2" shows piece 3 first.
    QList<int> numbers;
    for (const QString& p : pieces.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = p.trimmed().toInt(&ok);
        if (ok && n > 0)
            numbers.append(n);
    }
    return numbers;
}

QString ItemDisplayText(const QString& line, const QString& delim, const QList<int>& pieces)
{
    if (pieces.isEmpty())
        return line;
    QStringList shown;
    for (int n : pieces)
        shown.append(Piece(line, delim, n));
    return shown.join(QLatin1Char(' '));
}

std::optional<qint64> ItemIEN(const QString& line, const QString& delim)
{
    bool ok = false;
    const qint64 n = Piece(line, delim, 1).toLongLong(&ok);
    // The optional keeps an ID of 0 apart from text that is not a number.
    return ok ? std::optional<qint64>(n) : std::nullopt;
}
