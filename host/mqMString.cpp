#include "mqMString.h"

#include <QRegularExpression>

QString Piece(const QString& s, const QString& delim, int first)
{
    return Piece(s, delim, first, first);
}

QString Piece(const QString& s, const QString& delim, int first, int last)
{
    if (delim.isEmpty() || last < first || last < 1)
        return {};
    if (first < 1)
        first = 1;
    qsizetype start = 0;
    for (int n = 1; n < first; ++n) {
        const qsizetype at = s.indexOf(delim, start);
        if (at < 0)
            return {};
        start = at + delim.size();
    }
    qsizetype end = start;
    for (int n = first; n <= last; ++n) {
        const qsizetype at = s.indexOf(delim, end);
        if (at < 0)
            return s.mid(start);
        end = (n == last) ? at : at + delim.size();
    }
    return s.mid(start, end - start);
}

QString SetPiece(const QString& s, const QString& delim, int n, const QString& value)
{
    if (delim.isEmpty() || n < 1)
        return s;
    QString result = s;
    const int count = PieceCount(result, delim);
    for (int i = count; i < n; ++i)
        result += delim;
    qsizetype start = 0;
    for (int i = 1; i < n; ++i)
        start = result.indexOf(delim, start) + delim.size();
    qsizetype end = result.indexOf(delim, start);
    if (end < 0)
        end = result.size();
    return result.replace(start, end - start, value);
}

int PieceCount(const QString& s, const QString& delim)
{
    if (delim.isEmpty())
        return 0;
    // Delimiters are counted as $PIECE finds them, one after another: QString::count would
    // also count overlapping ones ("aaa" holds one "aa", not two).
    int pieces = 1;
    for (qsizetype at = s.indexOf(delim); at >= 0; at = s.indexOf(delim, at + delim.size()))
        ++pieces;
    return pieces;
}

QString Xlate(const QString& s, const QString& from, const QString& to)
{
    QString result;
    result.reserve(s.size());
    for (const QChar c : s) {
        const qsizetype at = from.indexOf(c);
        if (at < 0)
            result += c;
        else if (at < to.size())
            result += to.at(at);
    }
    return result;
}

bool IsCanonicNumber(const QString& s)
{
    static const QRegularExpression shape(
        QStringLiteral("^(?:0|-?(?:[1-9][0-9]*(?:\\.[0-9]*[1-9])?|\\.[0-9]*[1-9]))$"));
    return s.size() <= 18 && shape.match(s).hasMatch();
}

int MCollate(const QString& a, const QString& b)
{
    if (a == b)
        return 0;
    if (a.isEmpty())
        return -1;
    if (b.isEmpty())
        return 1;
    const bool na = IsCanonicNumber(a);
    const bool nb = IsCanonicNumber(b);
    if (na && nb) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (na != nb)
        return na ? -1 : 1;
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString BoolToStr(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

bool StrToBool(const QString& s)
{
    // The numeric interpretation of M: an optional sign, digits, an optional fraction.
    static const QRegularExpression number(QStringLiteral("^[+-]*(\\d*\\.?\\d*)"));
    const QString digits = number.match(s).captured(1);
    for (const QChar c : digits)
        if (c.isDigit() && c != u'0')
            return true;
    return false;
}
