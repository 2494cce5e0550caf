#pragma once

// The table part of a counting report: the numbers of the report's table as data, sent by the
// server beside the report's lines (which do not depend on it). Columns[0] heads the row
// labels, Columns[1..] the numbers; each row has a label and one number per number column.
// The register reports add a series: the same figures for every saved snapshot, in date order,
// as groups (the whole register first, then one per community) of points.
// ParseReportTable reads the JSON the session hands over; ReportTableCells writes the table as
// tab-separated cells for the spreadsheet's import (tab and comma separators, the double quote
// as text delimiter): the given title lines first, each in one cell, then the headings and the
// rows; numbers plain, text quoted only where the import would split it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TReportTableRow
{
    QString Label;
    QList<double> Values;
    bool operator==(const TReportTableRow&) const = default;
};

struct TReportTableGroup
{
    QString Name;
    QList<TReportTableRow> Rows;
    bool operator==(const TReportTableGroup&) const = default;
};

struct TReportTable
{
    QStringList Columns;
    QList<TReportTableRow> Rows;
    QStringList SeriesColumns;       // [0] heads the points' labels
    QList<TReportTableGroup> Groups; // empty: no series
    bool IsEmpty() const { return Columns.isEmpty(); }
    bool operator==(const TReportTable&) const = default;
};

// False with why when json is not a table of that shape (a row with too many or too few
// numbers, a value that is not a number); table is then empty.
bool ParseReportTable(const QByteArray& json, TReportTable* table, QString* why);

// The table's cells as UTF-8 text, lines ending in "\r\n".
QByteArray ReportTableCells(const TReportTable& table, const QStringList& titleLines);

// A number as the table shows it: whole numbers without a fraction.
QString ReportTableNumber(double value);
