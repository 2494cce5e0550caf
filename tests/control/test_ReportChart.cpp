// The table part as the control reads it, writes it as cells and draws it.

#include "mqReportChart.h"
#include "mqReportTable.h"

#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFile>
#include <QLineSeries>
#include <QPrinter>
#include <QTemporaryDir>
#include <QApplication>
#include <QChartView>
#include <QTest>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QToolTip>

namespace {

// Row r is labelled "TYPE r" and holds r + 1, so Bars(3) has the values 1, 2 and 3 and its last
// label is "TYPE 2". No groups are set, so these tables can only be drawn as bars, which the
// callers ask for with group -1.
TReportTable Bars(int rows)
{
    TReportTable t;
    t.Columns = {QStringLiteral("Procedure"), QStringLiteral("Count")};
    for (int r = 0; r < rows; ++r)
        t.Rows.push_back({QStringLiteral("TYPE %1").arg(r), {double(r + 1)}});
    return t;
}

int Count(const QString& text, const QString& what)
{
    return static_cast<int>(text.count(what));
}

} // namespace

TEST(ReportTable, ReadsTablesAndRefusesOtherShapes)
{
    TReportTable t;
    QString why;
    // The first item of a row is its label and the others are its values, so the three columns
    // stand for one label and two numbers. The comma inside "NORTH, EAST" must not split the
    // label.
    ASSERT_TRUE(ParseReportTable(
        R"({"columns":["Community","Patients","Past Due"],"rows":[["NORTH, EAST",4,1]],
            "series":{"columns":["Snapshot","Patients","Past Due"],
                      "groups":[{"name":"All communities","rows":[["JAN 01, 2026",3,0]]}]}})",
        &t, &why))
        << why.toStdString();
    EXPECT_EQ(t.Columns.size(), 3);
    // ASSERT, not EXPECT, because the next line indexes the list and an empty one would end the
    // whole run instead of this test.
    ASSERT_EQ(t.Rows.size(), 1);
    EXPECT_EQ(t.Rows[0], (TReportTableRow{QStringLiteral("NORTH, EAST"), {4, 1}}));
    ASSERT_EQ(t.Groups.size(), 1);
    EXPECT_EQ(t.Groups[0].Rows[0].Values, (QList<double>{3, 0}));

    // Each text breaks one rule: no JSON, not an object, no columns, too few values for the
    // columns, too many, a number given as text, a label given as a number. The last has good rows
    // but a short row inside a group of its series.
    const char* bad[] = {
        "",
        "[1]",
        R"({"rows":[]})",
        R"({"columns":["a","n"],"rows":[["x"]]})",
        R"({"columns":["a","n"],"rows":[["x",1,2]]})",
        R"({"columns":["a","n"],"rows":[["x","1"]]})",
        R"({"columns":["a","n"],"rows":[[1,1]]})",
        R"({"columns":["a","n"],"rows":[],"series":{"columns":["s","n"],"groups":[{"name":"g","rows":[["p"]]}]}})",
    };
    // t still holds the good table when the first bad text is read, so IsEmpty also shows that a
    // refused text clears what was there before.
    for (const char* json : bad) {
        EXPECT_FALSE(ParseReportTable(json, &t, &why)) << json;
        EXPECT_TRUE(t.IsEmpty()) << json;
        EXPECT_FALSE(why.isEmpty()) << json;
    }
}

TEST(ReportTable, CellsAreQuotedOnlyWhereTheImportWouldSplitThem)
{
    TReportTable t;
    t.Columns = {QStringLiteral("Case Manager"), QStringLiteral("Patients")};
    t.Rows = {{QStringLiteral("ADAMS,KAREN"), {4}},
              {QStringLiteral("O\"NEIL\tMARY"), {0}},
              {QStringLiteral("PLAIN"), {2.5}}};
    // Title lines are trimmed and stand alone above the column names. Tabs part the cells and
    // every line ends in CR LF. A comma is enough to have a title or a label quoted; in O"NEIL the
    // quote is doubled and the tab stays inside the quotes. 4 is written without decimals and 2.5
    // keeps its own.
    EXPECT_EQ(ReportTableCells(t, {QStringLiteral("  CASE MANAGER WORKLOAD  "),
                                   QStringLiteral("Run date: DEC 31, 2026@21:58")}),
              QByteArray("CASE MANAGER WORKLOAD\r\n"
                         "\"Run date: DEC 31, 2026@21:58\"\r\n"
                         "Case Manager\tPatients\r\n"
                         "\"ADAMS,KAREN\"\t4\r\n"
                         "\"O\"\"NEIL\tMARY\"\t0\r\n"
                         "PLAIN\t2.5\r\n"));
}

TEST(ReportChart, BarsGroupedBarsAndTheTrendShowTheTablesNumbers)
{
    TReportTable t;
    t.Columns = {QStringLiteral("Procedure"), QStringLiteral("Total"), QStringLiteral("Normal"),
                 QStringLiteral("Abnorm")};
    // In both rows the first value is the sum of the other two: 5 = 4 + 1 and 2 = 2 + 0.
    t.Rows = {{QStringLiteral("PAP"), {5, 4, 1}}, {QStringLiteral("<b>A & B</b>"), {2, 2, 0}}};
    auto chart = TmqReportChart::BuildChart(t, QStringLiteral("R"), -1, QFont(), QPalette());
    ASSERT_EQ(chart->series().size(), 1);
    // The chart's texts are rich text: a name is shown as written, not read as markup.
    auto* axis = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->categories().value(1), QStringLiteral("&lt;b&gt;A &amp; B&lt;/b&gt;"));
    auto* bars = qobject_cast<QBarSeries*>(chart->series()[0]);
    ASSERT_NE(bars, nullptr);
    // The total beside the results would dwarf them: grouped bars of the results alone.
    ASSERT_EQ(bars->count(), 2);
    // There is one bar set for each column drawn and one value in it for each row. "Total" is left
    // out, so set 0 is "Normal", and set 1 holds the "Abnorm" values 1 and 0.
    EXPECT_EQ(bars->barSets()[0]->label(), QStringLiteral("Normal"));
    EXPECT_EQ(bars->barSets()[1]->at(0), 1);
    EXPECT_EQ(bars->barSets()[1]->at(1), 0);

    t.SeriesColumns = {QStringLiteral("Snapshot"), QStringLiteral("Patients"),
                       QStringLiteral("Pregnant")};
    t.Groups = {{QStringLiteral("All communities"),
                 {{QStringLiteral("JAN 01, 2026"), {10, 2}}, {QStringLiteral("APR 01, 2026"), {12, 3}}}},
                {QStringLiteral("NORTH"), {{QStringLiteral("JAN 01, 2026"), {1, 0}}}}};
    // Group 0 draws the trend of "All communities" although the table still has its rows. Snapshot
    // gives the points their labels and each other series column gets a line, so there are two
    // lines; the second has the points 2 and 3.
    chart = TmqReportChart::BuildChart(t, QStringLiteral("R"), 0, QFont(), QPalette());
    ASSERT_EQ(chart->series().size(), 2);
    auto* pregnant = qobject_cast<QLineSeries*>(chart->series()[1]);
    ASSERT_NE(pregnant, nullptr);
    EXPECT_EQ(pregnant->name(), QStringLiteral("Pregnant"));
    ASSERT_EQ(pregnant->count(), 2);
    EXPECT_EQ(pregnant->at(1).y(), 3);

    TmqReportChart view;
    view.SetTable(t, QStringLiteral("R"));
    EXPECT_EQ(view.Group(), 0) << "the register opens on its trend";
    // Another group means another chart, so Chart() is asked again below. NORTH has a single
    // snapshot, whose Patients value is 1.
    view.SetGroup(1);
    ASSERT_EQ(view.Chart()->series().size(), 2);
    EXPECT_EQ(qobject_cast<QLineSeries*>(view.Chart()->series()[0])->at(0).y(), 1);
}

// A saved SVG draws one bar per row: the file of a table with three rows more holds three
// rectangles more.
TEST(ReportChart, ASavedSvgHoldsABarPerRowAndOtherFilesAreMade)
{
    QTemporaryDir dir;
    QString why;
    QStringList svgs;
    for (const int rows : {4, 7}) {
        const QString file = dir.filePath(QStringLiteral("c%1.svg").arg(rows));
        ASSERT_TRUE(TmqReportChart::SaveChartFile(Bars(rows), QStringLiteral("Counts"), -1, file, &why))
            << why.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        svgs << QString::fromUtf8(f.readAll());
    }
    // Only the difference is compared, 7 - 4 = 3, because the chart may draw other rectangles,
    // such as a background, that both files share.
    EXPECT_EQ(Count(svgs[1], QStringLiteral("<rect")) - Count(svgs[0], QStringLiteral("<rect")), 3);
    // The last of seven rows, numbered from 0. Finding it also shows that labels are saved as text
    // and not as outlines.
    EXPECT_TRUE(svgs[1].contains(QStringLiteral("TYPE 6")));

    for (const char* suffix : {"png", "pdf"}) {
        const QString file = dir.filePath(QStringLiteral("c.") + QLatin1String(suffix));
        ASSERT_TRUE(TmqReportChart::SaveChartFile(Bars(3), QStringLiteral("Counts"), -1, file, &why))
            << why.toStdString();
        // A lower bound only: it shows that something was written, not what the picture looks
        // like.
        EXPECT_GT(QFile(file).size(), 1000) << suffix;
    }
    // The suffix picks the format. An unknown one is refused with a reason that names a usable
    // suffix, and an empty table is refused even when the suffix is good.
    EXPECT_FALSE(TmqReportChart::SaveChartFile(Bars(3), QStringLiteral("Counts"), -1,
                                               dir.filePath(QStringLiteral("c.bmp")), &why));
    EXPECT_TRUE(why.contains(QStringLiteral(".svg")));
    EXPECT_FALSE(TmqReportChart::SaveChartFile(TReportTable(), QStringLiteral("Counts"), -1,
                                               dir.filePath(QStringLiteral("e.svg")), &why));
}

// Hovering a point of the trend or a bar shows its label and value, as a tip and in the value
// line under the chart (a name that looks like markup shown as it is written).
TEST(ReportChart, HoveringAPointOrABarShowsItsLabelAndValue)
{
    TReportTable t = Bars(3);
    t.SeriesColumns = {QStringLiteral("Snapshot"), QStringLiteral("Patients")};
    t.Rows[2].Label = QStringLiteral("<b>TYPE</b> 2");
    t.Groups = {{QStringLiteral("All communities"),
                 {{QStringLiteral("JAN 01, 2026"), {10}},
                  {QStringLiteral("APR 01, 2026@09:00"), {40}},
                  {QStringLiteral("JUL 01, 2026"), {20}}}}};
    TmqReportChart view;
    view.resize(800, 500);
    view.show();
    // Positions can be mapped to the screen only once the window is shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    struct TCase
    {
        // Group is what SetGroup takes, with -1 for the bars. Index is the point or bar to hover,
        // and Said is the plain text expected in both places.
        int Group;
        int Index;
        const char* Said;
    };
    for (const TCase& c : {TCase{0, 1, "APR 01, 2026@09:00, Patients: 40"},
                           TCase{-1, 2, "<b>TYPE</b> 2, Count: 3"}}) {
        view.SetTable(t, QStringLiteral("R"));
        view.SetGroup(c.Group);
        // Lets pending layout work finish, so that the positions worked out below are the ones on
        // screen.
        QApplication::processEvents();
        QChart* chart = view.Chart();
        auto* chartView = view.findChild<QChartView*>();
        ASSERT_NE(chartView, nullptr);
        QAbstractSeries* series = chart->series()[0];
        // For the trend the target is the point itself. For a bar it is half its height: bar 2 has
        // the value 3, so the mouse goes to (2, 1.5), well inside the bar.
        const QPointF value =
            c.Group >= 0 ? qobject_cast<QLineSeries*>(series)->at(c.Index)
                         : QPointF(c.Index, qobject_cast<QBarSeries*>(series)->barSets()[0]->at(c.Index) / 2);
        const QPoint at =
            chartView->mapFromScene(chart->mapToScene(chart->mapToPosition(value, series)));
        // A tip left from the case before would satisfy the wait below at once.
        QToolTip::hideText();
        // The first move stops a little beside the target, so that the second is a real change of
        // position and is delivered as a move.
        QTest::mouseMove(chartView->viewport(), at + QPoint(5, 5));
        QTest::mouseMove(chartView->viewport(), at);
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 2000);
        // The tip is rich text, so it is turned back to plain text before comparing; the value
        // line is compared as it stands.
        EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(),
                  QString::fromUtf8(c.Said));
        const auto* line = view.findChild<QLabel*>(QStringLiteral("lblChartValue"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), QString::fromUtf8(c.Said));
    }
}

// Print Chart draws what is shown on the printer's page: here a PDF file, read back; with no
// chart, or a printer that cannot be opened, it says why.
TEST(ReportChart, PrintChartPrintsThePageOrSaysWhy)
{
    QTemporaryDir dir;
    TmqReportChart view;
    view.resize(800, 500);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("chart.pdf")));
    QString why;
    // No table has been set yet, so there is nothing to draw.
    EXPECT_FALSE(view.PrintChartOn(&printer, &why));
    EXPECT_EQ(why, QStringLiteral("This report has no chart."));

    view.SetTable(Bars(3), QStringLiteral("R"));
    ASSERT_TRUE(view.PrintChartOn(&printer, &why)) << why.toStdString();
    QFile pdf(dir.filePath(QStringLiteral("chart.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // Counts page objects by the character after "/Page", so that the "/Pages" node of the page
    // tree is not taken for a page.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
                  bytes.count("/Type /Page "),
              1)
        << "one page";

    // The same chart printed a moment ago, so the failure can only come from the missing folder.
    printer.setOutputFileName(dir.filePath(QStringLiteral("no-such-folder/chart.pdf")));
    EXPECT_FALSE(view.PrintChartOn(&printer, &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("The chart could not be printed"))) << why.toStdString();
}
