/*
 * Turns typed text into FileMan dates and back. Typed text is trimmed and put in capitals, tried
 * as FileMan date text first, then split at "@" into a date part and a time part, each matched
 * against fixed patterns. For display, the format is translated into Qt's notation and rendered in
 * the C locale, so month names are English whatever the system's language. The box stores no date,
 * just its text: each question about the date parses that text again, and leaving the box rewrites
 * a valid text in the display format.
 */
#include "mqDateBox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLocale>
#include <QRegularExpression>

namespace {

// The month named by at least its first three letters; 0 when none is.
int MonthOf(const QString& word)
{
    // Two letters can be ambiguous: "JU" fits June and July. Longer beginnings such as "SEPT"
    // match too, while a misspelt tail gives 0, which DateOf then refuses as a month.
    if (word.size() < 3)
        return 0;
    const QLocale c = QLocale::c();
    for (int m = 1; m <= 12; ++m)
        if (c.monthName(m, QLocale::LongFormat).startsWith(word, Qt::CaseInsensitive))
            return m;
    return 0;
}

// Two digits are first put in this century and then moved by 100 years if they fall outside the
// window. With 2026 as this year, 46 stays 2046, but 47 gives 2047, more than 20 years ahead, and
// becomes 1947. Late in a century it goes the other way: in 2085, 05 gives 2005 and becomes 2105.
int FullYear(const QString& digits, int thisYear)
{
    if (digits.isEmpty())
        return thisYear;
    const int y = digits.toInt();
    if (digits.size() != 2)
        return y;
    int year = (thisYear / 100) * 100 + y;
    if (year > thisYear + 20)
        year -= 100;
    else if (year <= thisYear - 80)
        year += 100;
    return year;
}

QDate DateOf(int year, int month, int day)
{
    // A FileMan date counts its years from 1700 in three digits, so 1700 to 2699 (000 to 999) is
    // all it can hold.
    if (year < 1700 || year > 2699 || !QDate::isValid(year, month, day))
        return {};
    return QDate(year, month, day);
}

// The calendar date of the date part, with the moment's time for NOW.
bool ParseDatePart(const QString& text, const QDateTime& now, QDate* date, QTime* nowTime)
{
    static const QRegularExpression relative(
        QStringLiteral("^(T|TODAY|N|NOW)(?:([+-])(\\d{1,5})([DWMY])?)?$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    // The \2 asks for the same separator again before the year: 12/18/26 matches, 12/18-26 does
    // not.
    static const QRegularExpression numeric(
        QStringLiteral("^(\\d{1,2})([/.-])(\\d{1,2})(?:\\2(\\d{2}|\\d{4}))?$"));
    static const QRegularExpression compact(QStringLiteral("^(\\d{2})(\\d{2})(\\d{2}|\\d{4})$"));
    // The year is caught by group 3 after a separator or by group 4 when it follows the month
    // directly, as in 18DEC2026. One of the two is empty, so joining them below gives the year, or
    // nothing for this year.
    static const QRegularExpression dayFirst(
        QStringLiteral("^(\\d{1,2})[ /-]?([A-Z]{3,9})\\.?(?:[ /,-]+(\\d{2}|\\d{4})|(\\d{4}))?$"));
    static const QRegularExpression monthFirst(
        QStringLiteral("^([A-Z]{3,9})\\.?[ /-]*(\\d{1,2})(?:(?:,\\s*|[ /-]+)(\\d{2}|\\d{4}))?$"));

    const int thisYear = now.date().year();
    QRegularExpressionMatch m;
    if ((m = relative.match(text)).hasMatch()) {
        QDate d = now.date();
        if (!m.captured(2).isEmpty()) {
            // Without a unit the offset counts days. Qt shortens the day where the target month
            // lacks it, so T-1M on March 31 gives the last day of February.
            const int n = (m.captured(2) == u'-' ? -1 : 1) * m.captured(3).toInt();
            const QString unit = m.captured(4);
            if (unit == u'W')
                d = d.addDays(7LL * n);
            else if (unit == u'M')
                d = d.addMonths(n);
            else if (unit == u'Y')
                d = d.addYears(n);
            else
                d = d.addDays(n);
        }
        // Just N and NOW set a time, cut to the minute. For T and TODAY nowTime stays invalid,
        // which the caller reads as a date without a time.
        if (m.captured(1).startsWith(u'N'))
            *nowTime = QTime(now.time().hour(), now.time().minute());
        *date = DateOf(d.year(), d.month(), d.day());
        return date->isValid();
    }
    if ((m = iso.match(text)).hasMatch())
        *date = DateOf(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    else if ((m = numeric.match(text)).hasMatch())
        *date =
            DateOf(FullYear(m.captured(4), thisYear), m.captured(1).toInt(), m.captured(3).toInt());
    else if ((m = compact.match(text)).hasMatch())
        *date =
            DateOf(FullYear(m.captured(3), thisYear), m.captured(1).toInt(), m.captured(2).toInt());
    else if ((m = dayFirst.match(text)).hasMatch())
        *date = DateOf(FullYear(m.captured(3) + m.captured(4), thisYear), MonthOf(m.captured(2)),
                       m.captured(1).toInt());
    else if ((m = monthFirst.match(text)).hasMatch())
        *date = DateOf(FullYear(m.captured(3), thisYear), MonthOf(m.captured(1)),
                       m.captured(2).toInt());
    else
        return false;
    return date->isValid();
}

bool ParseTimePart(const QString& text, QTime* time)
{
    // The colons are optional and the hour gives back a digit when it must: 1430 reads as 14 and
    // 30, 930 as 9 and 30. Minutes and seconds left out count as 0.
    static const QRegularExpression shape(
        QStringLiteral("^(\\d{1,2})(?::?(\\d{2}))?(?::?(\\d{2}))?\\s*(AM|PM|A|P)?$"));
    const auto m = shape.match(text);
    if (!m.hasMatch())
        return false;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const int second = m.captured(3).toInt();
    const QString half = m.captured(4);
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12)
            return false;
        // The remainder turns 12 into 0 before the afternoon's 12 is added: 12AM is hour 0, 12PM
        // hour 12, 2PM hour 14.
        hour = hour % 12 + (half.startsWith(u'P') ? 12 : 0);
    }
    if (!QTime::isValid(hour, minute, second))
        return false;
    *time = QTime(hour, minute, second);
    return true;
}

} // namespace

TUserDate ParseUserDate(const QString& text, bool allowTime, const QDateTime& now)
{
    TUserDate result;
    const QString typed = text.trimmed().toUpper();
    if (typed.isEmpty())
        return result;

    // Seven digits cannot be confused with the compact form, which has six or eight. A text of
    // this shape that fails to parse is refused without trying the other forms.
    static const QRegularExpression fmText(QStringLiteral("^\\d{7}(?:\\.\\d{1,6})?$"));
    if (fmText.match(typed).hasMatch()) {
        TFMDate d = 0;
        if (!ParseFMDateStr(typed, &d))
            return result;
        // The fraction of a FileMan date is its time: 3261218.143 has one, 3261218 has none.
        result.HasTime = d != static_cast<double>(static_cast<qint64>(d));
        if (result.HasTime && !allowTime)
            return result;
        result.FMDate = d;
        result.Valid = true;
        return result;
    }

    const qsizetype at = typed.indexOf(u'@');
    const QString datePart = (at < 0 ? typed : typed.left(at)).trimmed();
    QDate date;
    QTime time;
    if (!ParseDatePart(datePart, now, &date, &time))
        return result;
    if (at >= 0) {
        // A time after "@" replaces the one NOW supplied. Where times are not allowed the "@"
        // alone refuses the text, but NOW without it is still taken, as today's date.
        if (!allowTime || !ParseTimePart(typed.mid(at + 1).trimmed(), &time))
            return result;
    }
    result.HasTime = time.isValid() && allowTime;
    result.FMDate = result.HasTime ? DateToFMDate(QDateTime(date, time)) : DateToFMDate(date);
    result.Valid = result.FMDate > 0;
    return result;
}

// Works through the format run by run, a run being one letter repeated in either case. Date and
// time letters become Qt tokens; other characters gather in literal, which is written out in
// quotes before the next token so that Qt does not read them as format letters. "mmm dd, yyyy"
// becomes MMM' 'dd', 'yyyy.
QString FormatToQt(const QString& format)
{
    QString out;
    QString literal;
    bool afterHour = false;
    // Has to be known before the scan, since the hour usually stands ahead of the am/pm that
    // decides between h and H.
    bool twelveHour = format.contains(QStringLiteral("am/pm"), Qt::CaseInsensitive) ||
                      format.contains(QStringLiteral("a/p"), Qt::CaseInsensitive) ||
                      format.contains(QStringLiteral("ampm"), Qt::CaseInsensitive);
    const auto flush = [&]() {
        if (literal.isEmpty())
            return;
        // Inside Qt's quoted text a single quote is written twice.
        out += u'\'' + QString(literal).replace(u'\'', QStringLiteral("''")) + u'\'';
        literal.clear();
    };
    const auto token = [&](const QString& qt) {
        flush();
        out += qt;
    };

    qsizetype i = 0;
    while (i < format.size()) {
        const QChar ch = format.at(i);
        const QChar lower = ch.toLower();
        if (ch == u'"' || ch == u'\'') {
            const qsizetype close = format.indexOf(ch, i + 1);
            // A quote that is not closed takes the rest of the format as literal text.
            const qsizetype end = close < 0 ? format.size() : close;
            literal += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (format.mid(i, 5).compare(QStringLiteral("am/pm"), Qt::CaseInsensitive) == 0 ||
            format.mid(i, 4).compare(QStringLiteral("ampm"), Qt::CaseInsensitive) == 0) {
            token(QStringLiteral("AP"));
            i +=
                format.mid(i, 5).compare(QStringLiteral("am/pm"), Qt::CaseInsensitive) == 0 ? 5 : 4;
            continue;
        }
        if (format.mid(i, 3).compare(QStringLiteral("a/p"), Qt::CaseInsensitive) == 0) {
            token(QStringLiteral("AP"));
            i += 3;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run).toLower() == lower)
            ++run;
        if (lower == u'y') {
            token(run >= 3 ? QStringLiteral("yyyy") : QStringLiteral("yy"));
            // Tells minutes from months: in "hh:mm" the colon leaves afterHour set, so mm is the
            // minute, while in "mm/dd" it is the month. Three or more letters are a month even
            // after an hour.
            afterHour = false;
        } else if (lower == u'm' && afterHour && run <= 2) {
            token(run == 2 ? QStringLiteral("mm") : QStringLiteral("m"));
            afterHour = false;
        } else if (lower == u'm') {
            static const QString months[] = {QStringLiteral("M"), QStringLiteral("MM"),
                                             QStringLiteral("MMM"), QStringLiteral("MMMM")};
            // Runs longer than four use the longest form, which also keeps the index inside the
            // array.
            token(months[qMin<qsizetype>(run, 4) - 1]);
        } else if (lower == u'd') {
            static const QString days[] = {QStringLiteral("d"), QStringLiteral("dd"),
                                           QStringLiteral("ddd"), QStringLiteral("dddd")};
            token(days[qMin<qsizetype>(run, 4) - 1]);
        } else if (lower == u'h') {
            const bool two = run >= 2;
            token(twelveHour ? (two ? QStringLiteral("hh") : QStringLiteral("h"))
                             : (two ? QStringLiteral("HH") : QStringLiteral("H")));
            afterHour = true;
        } else if (lower == u'n') {
            token(run >= 2 ? QStringLiteral("mm") : QStringLiteral("m"));
            afterHour = false;
        } else if (lower == u's') {
            token(run >= 2 ? QStringLiteral("ss") : QStringLiteral("s"));
            afterHour = false;
        } else if (lower == u'z') {
            token(QStringLiteral("zzz"));
        } else {
            literal += format.mid(i, run);
            if (ch != u':' && ch != u' ')
                afterHour = false;
        }
        i += run;
    }
    flush();
    return out;
}

QString FormatFMDateTime(const QString& format, TFMDate fmDate)
{
    const QDateTime dt = FMDateToDate(fmDate);
    if (!dt.isValid())
        return {};
    return QLocale::c().toString(dt, FormatToQt(format));
}

// ---- TmqDateBox

TmqDateBox::TmqDateBox(QWidget* parent) : QLineEdit(parent) {}

TmqDateBox::~TmqDateBox() = default;

TUserDate TmqDateBox::Parse() const
{
    // The current moment is read at each call, so a text such as T or N moves with the clock until
    // focusOutEvent replaces it with a fixed date.
    return ParseUserDate(text(), !FDateOnly, QDateTime::currentDateTime());
}

TFMDate TmqDateBox::GetFMDate() const
{
    const TUserDate d = Parse();
    return d.Valid ? d.FMDate : 0;
}

bool TmqDateBox::IsValid() const
{
    const TUserDate d = Parse();
    // With FDateOnly set no text yields a time, so a box that is both date-only and time-requiring
    // accepts nothing.
    return d.Valid && (!FRequireTime || d.HasTime);
}

QString TmqDateBox::DisplayText(TFMDate fmDate) const
{
    const QDateTime dt = FMDateToDate(fmDate);
    if (!dt.isValid())
        return {};
    const bool hasTime = !FDateOnly && dt.time() != QTime(0, 0);
    return FormatFMDateTime(FDisplayFormat + (hasTime ? QStringLiteral("@hh:nn") : QString()),
                            fmDate);
}

void TmqDateBox::SetFMDate(TFMDate fmDate)
{
    setText(DisplayText(fmDate));
}

void TmqDateBox::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    switch (event->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        return;
    default:
        break;
    }
    // By now the application's focus widget is the one that took the focus.
    const QWidget* next = QApplication::focusWidget();
    // No focus widget, or one in another window, means that the user has left the window rather
    // than the box.
    if (!next || next == this || next->window() != window())
        return;
    // A date typed in any accepted form is shown again in the box's own.
    if (!text().isEmpty() && IsValid())
        setText(DisplayText(GetFMDate()));
    emit OnExit();
}
