#pragma once

// Criteria capture text: the lines a criteria panel writes, read and written as one text, walked
// by header, and converted into the parameter list of a report request.
//
// A header line is "[" inner "]", the inner text caret-delimited: control name ^ type code ^
// variables (two joined by ":" for a date range) ^ an optional note.

#include "mqHostSession.h"

#include <QString>
#include <QStringList>

// The type codes; a code's meaning is its position in this text.
inline const QString kCriteriaTypeCodes = QStringLiteral("DTCMELRZKBG");

// Every line followed by CR LF, the last one too.
QString LinesToCaptureText(const QStringList& lines);

// A line ends at CR LF, a lone CR or a lone LF. Text after the last line end is a line of its
// own only when it is not empty, so LinesToCaptureText and this are inverses: ["a", ""] is
// written "a\r\n\r\n" and read back as ["a", ""], while "a\r\n" reads as ["a"].
QStringList CaptureTextToLines(const QString& text);

// The index of the first line at or after start that is a header (empty target: first
// character "[" and the first "]" at the third character or later) or that equals target
// exactly; -1 when there is none. A negative start searches from the first line.
int FindCriteriaHeader(const QStringList& lines, int start, const QString& target = QString());

// Converts capture text into the criteria parameter list, delivered in mqResultParams() (which
// it empties first) and returned. A header without a value line after it reads as one whose
// value line is empty.
TMultList& CriteriaToParams(const QStringList& lines);
