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
    if (n < 1)
        return s;
    // With no delimiter the whole text is piece 1, and any later piece lies past its end.
    if (delim.isEmpty())
        return n == 1 ? value : s + value;
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype at = s.indexOf(delim, start);
        // Past the last piece: delimiters are appended to the text as it is, never searched
        // for again in the padded text (a delimiter may overlap itself).
        if (at < 0)
            return s + delim.repeated(n - i) + value;
        start = at + delim.size();
    }
    qsizetype end = s.indexOf(delim, start);
    if (end < 0)
        end = s.size();
    QString result = s;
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

namespace {

// The characters of s: a surrogate pair is one character; a lone surrogate stays one of its own.
QList<QStringView> Characters(const QString& s)
{
    QList<QStringView> chars;
    chars.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype n =
            s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate() ? 2 : 1;
        chars.append(QStringView(s).mid(i, n));
        i += n;
    }
    return chars;
}

} // namespace

QString Xlate(const QString& s, const QString& from, const QString& to)
{
    const QList<QStringView> fromChars = Characters(from);
    const QList<QStringView> toChars = Characters(to);
    QString result;
    result.reserve(s.size());
    for (const QStringView c : Characters(s)) {
        const qsizetype at = fromChars.indexOf(c);
        if (at < 0)
            result += c;
        else if (at < toChars.size())
            result += toChars.at(at);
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
