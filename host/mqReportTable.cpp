// The table part of a counting report: reading it and writing it as cells.
#include "mqReportTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Appends to rows as it goes, so rows read before a bad one stay there on failure;
// ParseReportTable clears them. numbers is the column count without the label column.
bool ParseRows(const QJsonValue& value, qsizetype numbers, QList<TReportTableRow>* rows,
               QString* why)
{
    if (!value.isArray()) {
        *why = QStringLiteral("\"rows\" must be an array");
        return false;
    }
    for (const QJsonValue& r : value.toArray()) {
        const QJsonArray cells = r.toArray();
        // A value that is not an array converts to an empty one, and the size test comes before
        // at(0), so the label is read only when it exists. With three columns, numbers is 2 and a
        // row must look like ["A", 1, 2].
        if (!r.isArray() || cells.size() != numbers + 1 || !cells.at(0).isString()) {
            *why = QStringLiteral("a row must be a label and %1 numbers").arg(numbers);
            return false;
        }
        TReportTableRow row{cells.at(0).toString(), {}};
        for (qsizetype i = 1; i < cells.size(); ++i) {
            if (!cells.at(i).isDouble()) {
                *why = QStringLiteral("the row \"%1\" holds a value that is not a number")
                           .arg(row.Label);
                return false;
            }
            row.Values.push_back(cells.at(i).toDouble());
        }
        rows->push_back(std::move(row));
    }
    return true;
}

bool ParseColumns(const QJsonValue& value, QStringList* columns, QString* why)
{
    // An empty array is refused too: callers pass the column count minus 1 to ParseRows, and that
    // must not fall below 0.
    if (!value.isArray() || value.toArray().isEmpty()) {
        *why = QStringLiteral("\"columns\" must be an array of names");
        return false;
    }
    for (const QJsonValue& c : value.toArray()) {
        if (!c.isString()) {
            *why = QStringLiteral("\"columns\" must be an array of names");
            return false;
        }
        columns->push_back(c.toString());
    }
    return true;
}

bool Parse(const QJsonObject& o, TReportTable* t, QString* why)
{
    // The columns must be read first, because their count sets the width ParseRows demands of the
    // rows.
    if (!ParseColumns(o.value(u"columns"), &t->Columns, why) ||
        !ParseRows(o.value(u"rows"), t->Columns.size() - 1, &t->Rows, why))
        return false;
    // Without "series" the table is complete and Groups stays empty. A "series" that is present
    // but not an object is refused, since it yields no "columns".
    const QJsonValue series = o.value(u"series");
    if (series.isUndefined())
        return true;
    const QJsonObject s = series.toObject();
    if (!ParseColumns(s.value(u"columns"), &t->SeriesColumns, why))
        return false;
    // Missing "groups" simply give no groups. A group without a name gets an empty one, but its
    // rows must be present and match the series columns.
    for (const QJsonValue& g : s.value(u"groups").toArray()) {
        TReportTableGroup group{g.toObject().value(u"name").toString(), {}};
        if (!ParseRows(g.toObject().value(u"rows"), t->SeriesColumns.size() - 1, &group.Rows,
                       why))
            return false;
        t->Groups.push_back(std::move(group));
    }
    return true;
}

// Text as one cell: quoted, with its quotes doubled, only where a separator or the delimiter
// would split it; line breaks become spaces (a cell of the import holds one line).
QByteArray Cell(QString text)
{
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // as well: a "b" becomes "a ""b""".
    if (text.contains(u'\t') || text.contains(u',') || text.contains(u'"'))
        text = u'"' + text.replace(u"\""_qs, u"\"\""_qs) + u'"';
    return text.toUtf8();
}

} // namespace

bool ParseReportTable(const QByteArray& json, TReportTable* table, QString* why)
{
    *table = {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (!doc.isObject()) {
        *why = error.error != QJsonParseError::NoError ? error.errorString()
                                                        : QStringLiteral("not an object");
        return false;
    }
    // Parse fills the table in place, so a failure halfway would leave columns or rows behind; the
    // table is emptied again before returning.
    if (!Parse(doc.object(), table, why)) {
        *table = {};
        return false;
    }
    return true;
}

QString ReportTableNumber(double value)
{
    // The bound keeps the cast within qint64. 12.0 gives "12", 2.5 goes on to the general format
    // and gives "2.5", and 1e15 becomes "1e+15".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

// Writes Columns and Rows; the series groups are not part of the cells.
QByteArray ReportTableCells(const TReportTable& table, const QStringList& titleLines)
{
    QByteArray out;
    for (const QString& line : titleLines)
        out += Cell(line.trimmed()) + "\r\n";
    QList<QByteArray> cells;
    for (const QString& c : table.Columns)
        cells.push_back(Cell(c));
    out += cells.join('\t') + "\r\n";
    for (const TReportTableRow& row : table.Rows) {
        // The assignment drops the cells of the previous line. Numbers need no quoting, because
        // QString::number ignores the locale and writes no comma.
        cells = {Cell(row.Label)};
        for (const double v : row.Values)
            cells.push_back(ReportTableNumber(v).toUtf8());
        out += cells.join('\t') + "\r\n";
    }
    return out;
}
