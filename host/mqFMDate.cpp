/*
 * Converts FileMan dates, held as numbers or as text, to Qt dates and display text and back.
 * Reading rests on SplitFMText: a number is first turned into text, so both forms pass the same
 * checks. Writing goes the other way, with the text built first and the number read from it.
 * Failure is reported as "0", 0, false, an invalid QDateTime or an empty text, depending on the
 * result type.
 */
#include "mqFMDate.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

struct TFMParts
{
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    bool HasTime = false;
};

// Splits FileMan date text "YYYMMDD[.HHMMSS]"; false when it is not of that shape or names
// no real date and time.
bool SplitFMText(const QString& text, TFMParts* parts)
{
    // Years 1700 to 1799 have fewer than seven digits as numbers (0991231 is 991231, and
    // 1 January 1700 is 101).
    static const QRegularExpression shape(QStringLiteral("^(\\d{3,7})(?:\\.(\\d{1,6}))?$"));
    const auto m = shape.match(text);
    if (!m.hasMatch())
        return false;
    // The zeros put back in front fix the column positions: 3261218 splits into 326, 12 and 18,
    // which is 18 December 2026.
    const QString date = m.captured(1).rightJustified(7, u'0');
    parts->Year = 1700 + date.left(3).toInt();
    parts->Month = date.mid(3, 2).toInt();
    parts->Day = date.mid(5, 2).toInt();
    if (!QDate::isValid(parts->Year, parts->Month, parts->Day))
        return false;
    // Trailing zeros are dropped in FileMan times, so they are restored on the right: .143 becomes
    // 143000, which is 14:30:00.
    const QString fraction = m.captured(2).leftJustified(6, u'0');
    parts->Hour = fraction.left(2).toInt();
    parts->Minute = fraction.mid(2, 2).toInt();
    parts->Second = fraction.mid(4, 2).toInt();
    parts->HasTime = !m.captured(2).isEmpty() && fraction != QLatin1String("000000");
    // The parts may already be filled when this fails, so callers use them only after a true
    // result.
    return QTime::isValid(parts->Hour, parts->Minute, parts->Second);
}

QDateTime PartsToDate(const TFMParts& p)
{
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second));
}

} // namespace

QString FMDateToFMDateStr(TFMDate fmDate)
{
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // gives "0".
    if (!(fmDate > 0) || !std::isfinite(fmDate))
        return QStringLiteral("0");
    QString text = QString::number(fmDate, 'f', 6);
    // Stops at the decimal point, so zeros of the day survive: 3261210.000000 becomes "3261210".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

bool ParseFMDateStr(const QString& text, TFMDate* fmDate)
{
    TFMParts parts;
    if (!SplitFMText(text.trimmed(), &parts))
        return false;
    // The number is read only after the text has passed the check; a null fmDate asks for the
    // check alone.
    if (fmDate)
        *fmDate = text.trimmed().toDouble();
    return true;
}

QDateTime FMDateToDate(TFMDate fmDate)
{
    TFMParts parts;
    // The "0" of no date has too few digits for the expected shape, so it fails here without a
    // test of its own.
    if (!SplitFMText(FMDateToFMDateStr(fmDate), &parts))
        return {};
    return PartsToDate(parts);
}

QDateTime FMDateStrToDate(const QString& text)
{
    TFMParts parts;
    if (!SplitFMText(text.trimmed(), &parts))
        return {};
    return PartsToDate(parts);
}

QString DateToFMDateStr(const QDate& d)
{
    // Outside these years the offset from 1700 would be negative or need more than three digits.
    if (!d.isValid() || d.year() < 1700 || d.year() > 2699)
        return QStringLiteral("0");
    return QString::number((d.year() - 1700) * 10000 + d.month() * 100 + d.day());
}

QString DateToFMDateStr(const QDateTime& dt)
{
    if (!dt.isValid())
        return QStringLiteral("0");
    QString text = DateToFMDateStr(dt.date());
    if (text == QLatin1String("0"))
        return text;
    const QTime t = dt.time();
    // Milliseconds are ignored, so a time within the first second of the day is written as a date
    // alone.
    if (t.hour() || t.minute() || t.second()) {
        QString fraction = QStringLiteral("%1%2%3")
                               .arg(t.hour(), 2, 10, QChar(u'0'))
                               .arg(t.minute(), 2, 10, QChar(u'0'))
                               .arg(t.second(), 2, 10, QChar(u'0'));
        // At least one digit is not 0 here, so the loop leaves something: 10:00:00 ends as "1".
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        text += u'.' + fraction;
    }
    return text;
}

TFMDate DateToFMDate(const QDateTime& dt)
{
    return DateToFMDateStr(dt).toDouble();
}
TFMDate DateToFMDate(const QDate& d)
{
    return DateToFMDateStr(d).toDouble();
}

QString DefaultDateFormatPattern()
{
    return QStringLiteral("MMM dd, yyyy");
}

QString DefaultDateFormat(TFMDate fmDate)
{
    TFMParts parts;
    if (!SplitFMText(FMDateToFMDateStr(fmDate), &parts))
        return {};
    const QDateTime dt = PartsToDate(parts);
    // The C locale keeps the month names English whatever the user's settings.
    const QLocale c = QLocale::c();
    QString text = c.toString(dt.date(), DefaultDateFormatPattern());
    if (parts.HasTime)
        text += u'@' + c.toString(dt.time(), parts.Second ? QStringLiteral("HH:mm:ss")
                                                          : QStringLiteral("HH:mm"));
    return text;
}
