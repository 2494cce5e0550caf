// The table part of the counting reports against a real server: its numbers are the report's
// (the text's rows), the chart drawn from it shows them, and Export Table's file opens in the
// spreadsheet as those cells.

#include "E2eFixture.h"
#include "mqReportChart.h"
#include "mqReportCommands.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineSeries>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Runs the counting reports in the application's window and checks that one set of numbers
// survives every form it takes. For each report type the table in the job's record is compared
// with the numbers parsed back out of the report's text, then with the series of the chart on
// screen, then written to a file. Those files are converted in one batch by LibreOffice at the end
// and read back through a small CSV parser, so the tables are kept by name until then. A second
// test gets the text, table and chart from the command line program with no display set.
const QString kCriteria1 =
    QStringLiteral("[mqDateRangeDlg^T^BWBEGDT:BWENDDT]\r\n3250101^3261218\r\n"
                   "\r\n[edAgeRange^E^BWAGRG]\r\n\r\n"
                   "[lbProcedures^L^BWARR]\r\nALL^All Procedures\r\n\r\n"
                   "[lbCommunities^L^BWCC]\r\nALL^All Communities\r\n\r\n");
const QString kCriteria3 = QStringLiteral("[cbSaveSnapShot^C^BWA]\r\n0\r\n\r\n");
const QString kCriteria4 = QStringLiteral("[cbFMSnapShots^B^BWDT]\r\n1\r\n[Empty^Z^PFLAG]\r\n1\r\n\r\n");

// The numbers at the end of line.
QList<double> TrailingNumbers(const QString& line)
{
    // The number must follow white space and end the line, so digits joined to a label by a hyphen
    // are not taken: "20-29" yields nothing.
    static const QRegularExpression number(QStringLiteral("\\s+(-?\\d+(\\.\\d+)?)$"));
    QList<double> numbers;
    QString rest = line;
    // Peels numbers off the right end, cutting the line before each one, and stops at the first
    // word that is not a number. "Ages 20-29  12  3.5" gives 3.5, then 12, then stops; prepending
    // restores the reading order 12, 3.5.
    for (QRegularExpressionMatch m = number.match(rest); m.hasMatch(); m = number.match(rest)) {
        numbers.prepend(m.captured(1).toDouble());
        rest.truncate(m.capturedStart());
    }
    return numbers;
}

// The numbers the text shows for row label: on the line that begins with it (after the
// indent), or for a community of the community report on its "Community total" line.
QList<double> TextNumbers(const QStringList& lines, const QString& label, int type)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The community's name stands alone on its line and its figures come later, so the match
        // is exact and the scan goes on downwards from there.
        if (type == 2 && lines[i] == label) {
            for (qsizetype j = i + 1; j < lines.size(); ++j) {
                if (lines[j].startsWith(u"  Community total"))
                    return TrailingNumbers(lines[j]);
                // A community without procedures has no total line to read; its table row is
                // expected to hold five zeros.
                if (lines[j] == u"  (no procedures)")
                    return QList<double>(5, 0);
            }
        }
        // The text cuts long names to their column.
        if (type != 2 && lines[i].trimmed().startsWith(label.left(18)) &&
            !TrailingNumbers(lines[i]).isEmpty())
            return TrailingNumbers(lines[i]);
    }
    // A label found nowhere gives an empty list, which makes the caller's comparison fail for a
    // row that has values.
    return {};
}

// Rows of comma-separated values with double-quoted cells, as LibreOffice writes them.
QList<QStringList> ParseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // The character before c, needed to tell a doubled quote from an opening one; null at the
    // start of the text.
    QChar last;
    for (const QChar c : text) {
        if (quoted && c == u'"')
            quoted = false;
        else if (quoted)
            cell += c;
        else if (c == u'"') {
            // The first quote of a doubled pair has already closed the cell, so the second one
            // adds a quote and opens it again: "a""b" is read as a"b.
            if (last == u'"')
                cell += c; // a doubled quote inside a quoted cell
            quoted = true;
        }
        else if (c == u',')
            row << std::exchange(cell, {});
        else if (c == u'\n') {
            row << std::exchange(cell, {});
            // Title lines are shorter than the table and come padded with empty cells; dropping
            // these lets a row's size be its real cell count. A blank line stays as an empty row,
            // so row positions hold.
            while (!row.isEmpty() && row.last().isEmpty())
                row.removeLast();
            rows << std::exchange(row, {});
        } else if (c != u'\r')
            cell += c;
        last = c;
    }
    return rows;
}

class E2eReportChartsTest : public E2eSuite<300>
{
protected:
    QTemporaryDir Temp;
};

} // namespace

TEST_F(E2eReportChartsTest, EachCountingReportsTableChartAndCellsAreItsNumbers)
{
    const struct
    {
        int Type;
        QString Criteria;
        // Whether the table must also carry groups, which the chart draws as lines over the
        // snapshots.
        bool Series;
    } cases[] = {
        {1, kCriteria1, false}, {2, kCriteria1, false}, {3, kCriteria3, true},
        {4, kCriteria4, true},  {7, {}, false},         {8, {}, false},
    };
    TViewer viewer(Broker);
    auto* reports = qobject_cast<ImqWomensHealthMRXReports*>(viewer.Control);
    ASSERT_NE(reports, nullptr);
    QStringList exported;
    // Copies, keyed by the exported file's base name, because the comparison with the spreadsheet
    // runs after the loop over the reports has ended.
    std::map<QString, TReportTable> tables;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Type);
        const int line = viewer.LineOf(c.Type);
        ASSERT_GE(line, 0);
        QString error;
        if (!c.Criteria.isEmpty())
            ASSERT_TRUE(reports->SetCriteriaText(line, c.Criteria, &error)) << error.toStdString();
        viewer.Select(line);
        QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
        ASSERT_TRUE(viewer.WaitForReport(line));
        const TRRecord* record = viewer.Control->Record(line);
        const TReportTable& table = record->Table;
        ASSERT_FALSE(table.IsEmpty());
        ASSERT_FALSE(table.Rows.isEmpty());
        EXPECT_EQ(!table.Groups.isEmpty(), c.Series);
        const QStringList lines = record->StateText.Lines();
        for (const TReportTableRow& row : table.Rows)
            EXPECT_EQ(row.Values, TextNumbers(lines, row.Label, c.Type)) << row.Label.toStdString();

        // The chart the pane shows: its bars (or, for the register, its counts view) are the
        // table's numbers; the trend has a point per snapshot for each figure.
        TmqReportChart* chart = viewer.Control->ReportChart();
        ASSERT_EQ(chart->Table(), table);
        if (c.Series) {
            const auto lineSeries = chart->Chart()->series();
            // The first series column heads the points themselves, so there is one line fewer than
            // there are columns.
            ASSERT_EQ(lineSeries.size(), table.SeriesColumns.size() - 1);
            auto* first = qobject_cast<QLineSeries*>(lineSeries[0]);
            ASSERT_NE(first, nullptr);
            ASSERT_EQ(first->count(), table.Groups[0].Rows.size());
            for (int i = 0; i < first->count(); ++i)
                EXPECT_EQ(first->at(i).y(), table.Groups[0].Rows[i].Values[0]);
            // Switches from the trend to the bars, so the series must be read again afterwards;
            // the checks below then serve both kinds of report.
            chart->SetGroup(-1);
        }
        const auto barSeries = chart->Chart()->series();
        ASSERT_EQ(barSeries.size(), 1);
        auto* bars = qobject_cast<QBarSeries*>(barSeries[0]);
        ASSERT_NE(bars, nullptr);
        for (QBarSet* set : bars->barSets()) {
            const int column = static_cast<int>(table.Columns.indexOf(set->label()));
            // Rules out both a label that is no column (-1) and column 0, which is the row label.
            // Values leaves the label out, hence column - 1 below: column 1 is Values[0].
            ASSERT_GT(column, 0) << set->label().toStdString();
            ASSERT_EQ(set->count(), table.Rows.size());
            for (int r = 0; r < set->count(); ++r)
                EXPECT_EQ(set->at(r), table.Rows[r].Values[column - 1]);
        }

        const QString file = Temp.filePath(QStringLiteral("table%1.txt").arg(c.Type));
        ASSERT_TRUE(reports->SaveReportData(line, ImqWomensHealthMRXReports::TReportData::Table,
                                            file, &error))
            << error.toStdString();
        exported << file;
        tables[QStringLiteral("table%1").arg(c.Type)] = table;
        const QString svg = Temp.filePath(QStringLiteral("chart%1.svg").arg(c.Type));
        ASSERT_TRUE(reports->SaveReportData(line, ImqWomensHealthMRXReports::TReportData::Chart,
                                            svg, &error))
            << error.toStdString();
    }

    // The spreadsheet reads each file as the report's title lines, then the table's cells.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Skips only the spreadsheet part; the text, chart and export checks have already run by now.
    if (soffice.isEmpty())
        GTEST_SKIP() << "no soffice";
    QProcess convert;
    // A profile of its own keeps the conversion apart from any LibreOffice the user has running.
    // The input filter splits at tab and comma (codes 9 and 44), so an unquoted comma in a title
    // line would break it into cells.
    convert.start(soffice, QStringList{"-env:UserInstallation=file://" + Temp.filePath("profile"),
                                       "--headless",
                                       "--infilter=Text - txt - csv (StarCalc):9/44,34,76,1",
                                       "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
                                       "--outdir", Temp.filePath("out")} +
                               exported);
    ASSERT_TRUE(convert.waitForFinished(240000));
    for (const auto& [name, table] : tables) {
        SCOPED_TRACE(name.toStdString());
        QFile csv(Temp.filePath("out/" + name + ".csv"));
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        const QList<QStringList> rows = ParseCsv(QString::fromUtf8(csv.readAll()));
        // Counted from the bottom, as the number of title lines is not fixed: 9 rows read with 5
        // table rows put the column heads at index 3 and the data at 4 to 8.
        const qsizetype head = rows.size() - table.Rows.size() - 1;
        // At least two title lines must come before the heads, which also makes rows[1] and
        // rows[head] valid below.
        ASSERT_GE(head, 2);
        EXPECT_TRUE(rows[1].value(0).startsWith(u"Run date: ")) << rows[1].join('|').toStdString();
        EXPECT_EQ(rows[1].size(), 1) << "the run date stays one cell";
        EXPECT_EQ(rows[head], table.Columns);
        for (qsizetype r = 0; r < table.Rows.size(); ++r) {
            QStringList expected{table.Rows[r].Label};
            for (const double v : table.Rows[r].Values)
                expected << ReportTableNumber(v);
            EXPECT_EQ(rows[head + 1 + r], expected);
        }
    }
}

// whmr report makes the table and the chart without a window.
TEST_F(E2eReportChartsTest, TheCommandLineWritesTheTableAndTheChart)
{
    const QString whmr = QCoreApplication::applicationDirPath() + QStringLiteral("/whmr");
    // Returns the exit code, or -1 for a timeout or a crash; after a timeout err is left as it
    // was.
    const auto run = [&](const QStringList& arguments, QString* err) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these two variables the program cannot lean on the display or platform plugin of
        // the test's own session.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(whmr, QStringList{QStringLiteral("report")} + arguments +
                          QStringList{QStringLiteral("--data"), Server->Dir()});
        if (!p.waitForFinished(180000))
            return -1;
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QString err;
    const QString text = Temp.filePath("r.txt"), cells = Temp.filePath("t.txt");
    ASSERT_EQ(run({"8", "--text", text, "--export-table", cells, "--chart=" + Temp.filePath("c.svg")},
                  &err),
              0)
        << err.toStdString();
    QFile table(cells);
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // Splitting at CR LF means the heads below must match a whole line, tabs included.
    const QStringList rows = QString::fromUtf8(table.readAll()).split(QStringLiteral("\r\n"));
    EXPECT_EQ(rows.value(0), QStringLiteral("PROCEDURE TYPE SUMMARY"));
    EXPECT_TRUE(rows.contains(QStringLiteral("Procedure\tTotal\tNormal\tAbnorm\tUnsat\tPending\tOpen Tx")));
    QFile svg(Temp.filePath("c.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<rect"));
}
