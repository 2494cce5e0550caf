#pragma once

// FileMan dates: (year - 1700) * 10000 + month * 100 + day, with an optional fraction .HHMMSS;
// dates of the 1700s have fewer than seven digits (101 is 1 January 1700).
// 0 is no date. A value that names no calendar date (month 13, 30 February) is no date either.

#include <QDateTime>
#include <QString>

using TFMDate = double;

// The calendar date and time, or an invalid QDateTime when fmDate is no date.
QDateTime FMDateToDate(TFMDate fmDate);
// 0 for an invalid date/time; the fraction only when the time is not midnight.
TFMDate DateToFMDate(const QDateTime& dt);
TFMDate DateToFMDate(const QDate& d);
// FileMan date text: "3261218", "3261218.1430" with trailing zeros dropped ("3261218.143").
QString DateToFMDateStr(const QDateTime& dt);
QString DateToFMDateStr(const QDate& d);
// From FileMan date text; invalid when the text is not one.
QDateTime FMDateStrToDate(const QString& text);
QString FMDateToFMDateStr(TFMDate fmDate);
// Reads FileMan date text strictly; false when it is not a valid FileMan date.
bool ParseFMDateStr(const QString& text, TFMDate* fmDate);
// The display form of a FileMan date: "Dec 18, 2026", "Dec 18, 2026@14:30"; empty for no date.
QString DefaultDateFormat(TFMDate fmDate);
// The Qt display format that DefaultDateFormat uses for the date part.
QString DefaultDateFormatPattern();
