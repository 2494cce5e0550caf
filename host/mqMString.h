#pragma once

// M string functions with M's semantics, M's collation of subscripts, and Boolean text as the
// server reads it.

#include <QString>

// $PIECE(s, delim, first, last): pieces counted from 1; a missing piece is empty; an empty
// delimiter gives empty text.
QString Piece(const QString& s, const QString& delim, int first = 1);
QString Piece(const QString& s, const QString& delim, int first, int last);
// SET $PIECE(s, delim, n) = value, padding with delimiters as M does; with an empty delimiter
// piece 1 is the whole text and a later piece is appended.
QString SetPiece(const QString& s, const QString& delim, int n, const QString& value);
// $LENGTH(s, delim): the number of pieces; 0 for an empty delimiter.
int PieceCount(const QString& s, const QString& delim);
// $TRANSLATE(s, from, to): characters of from become the character at the same place in to,
// or are removed when to is shorter. Characters are code points, as in UTF-8 mode: a
// character beyond U+FFFF is one character, not two halves.
QString Xlate(const QString& s, const QString& from, const QString& to = QString());

// Canonical M numbers: no leading or trailing zeros, no "+", no "-0"; at most 18 characters.
bool IsCanonicNumber(const QString& s);
// -1, 0 or 1 as M orders the two subscripts: the empty text first, then canonical numbers by
// value, then text by character code.
int MCollate(const QString& a, const QString& b);

// "1" and "0", as the server writes them.
QString BoolToStr(bool b);
// M truth: the text's leading number is not zero ("1" true; "", "0", "abc" false).
bool StrToBool(const QString& s);
