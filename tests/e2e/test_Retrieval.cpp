// Report types and reports of the main window against a real server on a small database.

#include "E2eFixture.h"

namespace {

const QStringList kNotRequested = {"A request for report generation has not been made..."};
const QStringList kInProgress = {"Report Retrieval is in progress..."};

// Report types that need no criteria, as the server seeds them.
constexpr int kCaseManagerWorkload = 7;
constexpr int kProcedureTypeSummary = 8;

class E2eReportsTest : public E2eSuite<300>
{
protected:
    // The report the server makes for a report type that needs no criteria.
    QStringList ServerReport(int reportType) const
    {
        return Server->Call(QStringLiteral("ZEMOWHRP GETRPT"),
                            {QStringLiteral("int64:%1").arg(reportType), QStringLiteral("list:"),
                             QStringLiteral("txt:0")});
    }
};

} // namespace

TEST_F(E2eReportsTest, ListsTheSeededReportTypesWithNothingSelected)
{
    const QStringList seeded = Server->Call(QStringLiteral("ZEMOWHRP LISTRPTS"), {});
    ASSERT_GE(seeded.size(), 2);
    TViewer viewer(Broker);
    ASSERT_NE(viewer.Control, nullptr);
    EXPECT_EQ(viewer.Control->ReportTypes(), seeded);
    TmqListBox* list = viewer.List();
    ASSERT_EQ(list->Count(), seeded.size());
    for (int i = 0; i < list->Count(); ++i)
        EXPECT_EQ(list->item(i)->text(), seeded[i].section(u'^', 1, 1));
    EXPECT_EQ(list->ItemIndex(), -1);
    EXPECT_FALSE(viewer.Button("btnRetrieve")->isEnabled());
    EXPECT_FALSE(viewer.Button("btnDCriteria")->isEnabled());
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// Retrieve shows the in-progress text at once and the server's report when the job ends.
TEST_F(E2eReportsTest, NoCriteriaReportArrivesInThePane)
{
    TViewer viewer(Broker);
    const int line = viewer.LineOf(kCaseManagerWorkload);
    ASSERT_GE(line, 0);
    viewer.Select(line);
    EXPECT_EQ(viewer.Pane()->Lines(), kNotRequested);
    QPushButton* retrieve = viewer.Button("btnRetrieve");
    ASSERT_TRUE(retrieve->isEnabled());
    EXPECT_FALSE(viewer.Button("btnDCriteria")->isEnabled());

    QTest::mouseClick(retrieve, Qt::LeftButton);
    EXPECT_EQ(viewer.Pane()->Lines(), kInProgress);
    EXPECT_EQ(viewer.Control->Record(line)->Flags, rfPending);
    EXPECT_GT(viewer.Control->Record(line)->JobHandle, 0);

    ASSERT_TRUE(viewer.WaitForReport(line));
    const QStringList shown = viewer.Pane()->Lines();
    EXPECT_EQ(WithoutRunDate(shown), WithoutRunDate(ServerReport(kCaseManagerWorkload)));
    EXPECT_TRUE(shown.value(0).contains(QStringLiteral("CASE MANAGER WORKLOAD")));
    EXPECT_EQ(viewer.Pane()->TopLine(), 0);
    // Shown while selected, so it counts as viewed.
    EXPECT_EQ(viewer.Control->Record(line)->Flags, rfHasReport);
    EXPECT_EQ(viewer.PaintedStyles(line), kBold);
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// A report that arrives while another line is selected leaves the pane alone and turns its
// line bold italic; selecting it shows it from its first line and the line turns bold.
TEST_F(E2eReportsTest, ReportForAnotherLineIsMarkedUntilViewed)
{
    TViewer viewer(Broker);
    const int first = viewer.LineOf(kProcedureTypeSummary);
    const int other = viewer.LineOf(kCaseManagerWorkload);
    ASSERT_GE(first, 0);
    ASSERT_GE(other, 0);
    viewer.Select(first);
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    // No event is handled in between, so the report cannot arrive before the other click.
    viewer.Select(other);
    EXPECT_EQ(viewer.List()->ItemIndex(), other);
    EXPECT_EQ(viewer.Pane()->Lines(), kNotRequested);

    ASSERT_TRUE(viewer.WaitForReport(first));
    EXPECT_EQ(viewer.Control->Record(first)->Flags, rfHasReport | rfNotViewed);
    EXPECT_EQ(viewer.Pane()->Lines(), kNotRequested);
    EXPECT_EQ(viewer.Control->ReportItemStyle(viewer.List(), first), kBoldItalic);
    EXPECT_EQ(viewer.PaintedStyles(first), kBoldItalic);
    EXPECT_EQ(viewer.PaintedStyles(other), 0);

    viewer.Select(first);
    const QStringList shown = viewer.Pane()->Lines();
    EXPECT_EQ(WithoutRunDate(shown), WithoutRunDate(ServerReport(kProcedureTypeSummary)));
    EXPECT_EQ(viewer.Pane()->TopLine(), 0);
    EXPECT_EQ(viewer.Control->Record(first)->Flags, rfHasReport);
    EXPECT_EQ(viewer.PaintedStyles(first), kBold);

    // Another type's report keeps the first one's as it was.
    viewer.Select(other);
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    ASSERT_TRUE(viewer.WaitForReport(other));
    EXPECT_TRUE(viewer.Pane()->Lines().value(0).contains(QStringLiteral("CASE MANAGER")));
    viewer.Select(first);
    EXPECT_EQ(viewer.Pane()->Lines(), shown);
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

TEST_F(E2eReportsTest, TwoReportTypesRetrievingAtOnceEachGetTheirOwn)
{
    TViewer viewer(Broker);
    const int first = viewer.LineOf(kProcedureTypeSummary);
    const int second = viewer.LineOf(kCaseManagerWorkload);
    viewer.Select(first);
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    viewer.Select(second);
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    EXPECT_NE(viewer.Control->Record(first)->JobHandle, viewer.Control->Record(second)->JobHandle);
    ASSERT_TRUE(viewer.WaitForReport(first));
    ASSERT_TRUE(viewer.WaitForReport(second));
    EXPECT_EQ(viewer.Control->Record(first)->Flags, rfHasReport | rfNotViewed);
    EXPECT_EQ(viewer.Control->Record(second)->Flags, rfHasReport);
    EXPECT_TRUE(viewer.Pane()->Lines().value(0).contains(QStringLiteral("CASE MANAGER")));
    viewer.Select(first);
    EXPECT_EQ(WithoutRunDate(viewer.Pane()->Lines()),
              WithoutRunDate(ServerReport(kProcedureTypeSummary)));
}
