/*
 * Converts criteria between lines and stored capture text, and turns the lines into parameters for
 * the server. A header line in square brackets carries a type code and variable names, and the
 * lines after it hold the values. CriteriaToParams() steps from header to header with
 * FindCriteriaHeader() and lets the code decide how the values are read.
 */
#include "mqCriteriaText.h"

#include "mqMString.h"
#include "mqWHealthMRUtil.h"

namespace {

const QString kCaret = QStringLiteral("^");

// A subscript as the server parses it: in double quotes, inner quotes doubled.
QString Quoted(const QString& s)
{
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The value line of the header at index h; empty when the header is the last line.
QString ValueLine(const QStringList& lines, int h)
{
    return h + 1 < lines.size() ? lines.at(h + 1) : QString();
}

} // namespace

QString LinesToCaptureText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

// Takes CR LF, a lone CR or a lone LF as a line end. Empty lines are kept, but an end at the very
// end adds none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
QStringList CaptureTextToLines(const QString& text)
{
    QStringList lines;
    qsizetype begin = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(begin, i - begin));
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        begin = i + 1;
    }
    if (begin < n)
        lines.append(text.mid(begin));
    return lines;
}

int FindCriteriaHeader(const QStringList& lines, int start, const QString& target)
{
    for (int i = qMax(start, 0); i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (target.isEmpty()) {
            // At least one character must stand between the brackets, so "[]" is no header.
            if (line.startsWith(QLatin1Char('[')) && line.indexOf(QLatin1Char(']')) >= 2)
                return i;
        } else if (line == target) {
            return i;
        }
    }
    return -1;
}

TMultList& CriteriaToParams(const QStringList& lines)
{
    // The result is the list mqResultParams() hands out, not a new one, and what it held before is
    // cleared.
    TMultList& params = mqResultParams();
    params.Clear();
    if (lines.isEmpty())
        return params;

    for (int h = FindCriteriaHeader(lines, 0); h != -1; h = FindCriteriaHeader(lines, h + 1)) {
        const QString inner =
            Piece(Piece(lines.at(h), QStringLiteral("["), 2), QStringLiteral("]"), 1);
        const QString code = Piece(inner, kCaret, 2);
        const QString variables = Piece(inner, kCaret, 3);
        // indexOf() finds an empty string at 0, so without the test a header with no code would
        // pass for the first type.
        const qsizetype position = code.isEmpty() ? -1 : kCriteriaTypeCodes.indexOf(code);
        if (position < 0)
            continue;

        switch (kCriteriaTypeCodes.at(position).toLatin1()) {
        // Two variables share one value line: "FROM:TO" over "1^2" sets "FROM" to 1 and "TO" to 2.
        case 'T': {
            const QString value = ValueLine(lines, h);
            params.Add(Quoted(Piece(variables, QStringLiteral(":"), 1)), Piece(value, kCaret, 1));
            params.Add(Quoted(Piece(variables, QStringLiteral(":"), 2)), Piece(value, kCaret, 2));
            break;
        }
        // A list runs to the first empty line or the end. Its items become second subscripts with
        // an empty value, as in "VAR","item".
        case 'L':
            for (int i = h + 1; i < lines.size() && !lines.at(i).isEmpty(); ++i)
                params.Add(Quoted(variables) + QLatin1Char(',') +
                               Quoted(Piece(lines.at(i), kCaret, 1)),
                           QString());
            break;
        default:
            params.Add(Quoted(variables), Piece(ValueLine(lines, h), kCaret, 1));
            break;
        }
    }
    return params;
}
