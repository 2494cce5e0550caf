#pragma once

// The export file: the report as plain UTF-8 text, each line ending in CR LF, for the
// spreadsheet to open as tab- and comma-delimited text with the double quote as text
// qualifier.
//
// A cell (the text between tabs and commas) is written as it is, so that commas and tabs
// split cells and a properly quoted cell ("a,b") stays one, with two exceptions that would
// otherwise make the spreadsheet change rows: a cell holding CR or LF, and a cell that begins
// with a double quote it does not close (a closing quote is one not doubled and followed by a
// separator or the end of the line). Those are written quoted, their inner quotes doubled, so
// each stays one cell and the rows after it keep their places.

#include "mqCommaText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Appends line as written in the export file, without its CR LF.
void AppendExportLine(QByteArray& out, QByteArrayView line);

// Writes the report to fileName in pieces straight from its line buffer. The file is replaced
// only once everything is written: on failure an existing file is left as it was. False with
// the reason in error.
bool WriteReportExport(const TReportText& report, const QString& fileName, QString* error);
