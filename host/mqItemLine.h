#pragma once

// Item lines of the framework lists and combo boxes: delimited text whose piece 1 is the
// entry's ID; a Pieces setting ("2", "2,3") names the pieces shown.

#include <QList>
#include <QString>

#include <optional>

// The piece numbers of a Pieces setting; entries that are not whole numbers above 0 are skipped.
QList<int> ParsePieces(const QString& pieces);
// The pieces shown, joined by one blank; the whole line when no piece is named.
QString ItemDisplayText(const QString& line, const QString& delim, const QList<int>& pieces);
// Piece 1 as a 64-bit integer, or nothing when it is not one.
std::optional<qint64> ItemIEN(const QString& line, const QString& delim);
