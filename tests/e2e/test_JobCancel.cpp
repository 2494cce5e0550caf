// Report jobs that are cancelled from the menu, or still running when the window or the whole
// application closes, on a database big enough that a report takes a second or more.

#include "E2eFixture.h"
#include "mqFMDate.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace {

const QStringList kNotRequested = {"A request for report generation has not been made..."};
const QStringList kInProgress = {"Report Retrieval is in progress..."};

constexpr int kAgeGroupStatistics = 1; // a report of the procedures and communities panel
constexpr int kCaseManagerWorkload = 7;

// Every procedure on file: the slowest request of the report type.
QStringList WholeHistory()
{
    return Criteria1Lines(QStringLiteral("2000101"), DateToFMDateStr(QDate::currentDate()));
}

class E2eJobsTest : public E2eSuite<40000>
{
protected:
    void SetUp() override
    {
        E2eSuite::SetUp();
        mqHost().Session = &Counting;
    }

    // Criteria for the slow report type, accepted through the control's criteria step, then
    // its retrieval; returns once the job runs on the server.
    void StartSlowReport(TViewer& viewer, int& line)
    {
        line = viewer.LineOf(kAgeGroupStatistics);
        ASSERT_GE(line, 0);
        viewer.Control->SetCriteriaDialogRunner([](QStringList& lines, int, const QString&) {
            lines = WholeHistory();
            return 1;
        });
        viewer.Select(line);
        QTest::mouseClick(viewer.Button("btnDCriteria"), Qt::LeftButton);
        ASSERT_TRUE(viewer.Button("btnRetrieve")->isEnabled());
        QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
        EXPECT_EQ(viewer.Pane()->Lines(), kInProgress);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !Server->JobProcesses().isEmpty(); }, 10000))
            << "no job process on the server";
    }

    // Opens the report pane's menu as a right click does; whether it offers the cancel.
    static bool CancelOffered(TViewer& viewer)
    {
        emit viewer.Pane()->customContextMenuRequested(QPoint(10, 10));
        QMenu* menu = viewer.Control->ReportMenu();
        const bool offered =
            menu->isVisible() && viewer.Child<QAction>("mnuCancelReport")->isVisible();
        menu->hide();
        return offered;
    }

    TCountingSession Counting{Broker};
};

} // namespace

// "Cancel Report Retrieval" is offered only while the selected type's job runs; choosing it
// returns the pane to its first state and ends the job on the server.
TEST_F(E2eJobsTest, CancelFromTheMenuEndsTheJob)
{
    TViewer viewer(Broker);
    int line = -1;
    viewer.Select(viewer.LineOf(kAgeGroupStatistics));
    EXPECT_FALSE(CancelOffered(viewer)) << "no job yet";
    ASSERT_NO_FATAL_FAILURE(StartSlowReport(viewer, line));
    const int handle = viewer.Control->Record(line)->JobHandle;
    ASSERT_GT(handle, 0);
    EXPECT_TRUE(CancelOffered(viewer));
    viewer.Select(viewer.LineOf(kCaseManagerWorkload));
    EXPECT_FALSE(CancelOffered(viewer)) << "the selected type has no job";
    viewer.Select(line);
    EXPECT_EQ(viewer.Pane()->Lines(), kInProgress);

    emit viewer.Pane()->customContextMenuRequested(QPoint(10, 10));
    viewer.Control->ReportMenu()->hide();
    viewer.Child<QAction>("mnuCancelReport")->trigger();
    EXPECT_EQ(viewer.Pane()->Lines(), kNotRequested);
    EXPECT_EQ(viewer.Control->Record(line)->Flags, rfIdle);
    EXPECT_EQ(viewer.Control->Record(line)->JobHandle, 0);
    EXPECT_EQ(Counting.Cancelled, std::vector<int>{handle});
    EXPECT_EQ(Broker.RunningJobs(), 0);
    EXPECT_FALSE(CancelOffered(viewer));

    EXPECT_TRUE(Server->JobsGone()) << "the job still runs, or its data is left";
    // Nothing arrives for the cancelled job, even after it would have finished.
    QTest::qWait(2500);
    EXPECT_EQ(viewer.Pane()->Lines(), kNotRequested);
    EXPECT_EQ(viewer.Control->Record(line)->Flags, rfIdle);
    // The criteria stay: the report can be asked for again and arrives.
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    ASSERT_TRUE(viewer.WaitForReport(line));
    EXPECT_TRUE(viewer.Pane()->Lines().value(0).contains(QStringLiteral("AGE GROUP")));
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// Closing the window with a job running ends the job and shows nothing; the session serves on.
TEST_F(E2eJobsTest, ClosingTheWindowWhileAJobRuns)
{
    auto viewer = std::make_unique<TViewer>(Broker);
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(StartSlowReport(*viewer, line));
    viewer->Window->close();
    viewer.reset(); // destroys the window and the control in it
    EXPECT_EQ(Broker.RunningJobs(), 0);
    EXPECT_EQ(Counting.Cancelled.size(), 1u);
    EXPECT_TRUE(Server->JobsGone());
    QTest::qWait(2500); // a late completion would reach a destroyed control
    EXPECT_TRUE(Messages.Boxes().empty());
    EXPECT_FALSE(Broker.CallRPCList(RPC_LISTRPTS, {}).isEmpty());
}

// Retrieving again while the job runs asks first: No leaves the job running, Yes ends it on
// the server and starts a new one, whose report arrives.
TEST_F(E2eJobsTest, RetrievingAgainWhileTheJobRuns)
{
    TViewer viewer(Broker);
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(StartSlowReport(viewer, line));
    const int first = viewer.Control->Record(line)->JobHandle;
    const QList<qint64> running = Server->JobProcesses();

    Messages.QueueAnswer(false);
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::YesNo),
              QStringList{"An active job is currently pending. Do you wish to cancel it?"});
    EXPECT_EQ(viewer.Control->Record(line)->JobHandle, first);
    EXPECT_TRUE(Counting.Cancelled.empty());
    EXPECT_EQ(Server->JobProcesses(), running);

    Messages.QueueAnswer(true);
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    const int second = viewer.Control->Record(line)->JobHandle;
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(Counting.Cancelled, std::vector<int>{first});
    EXPECT_EQ(viewer.Pane()->Lines(), kInProgress);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<qint64> now = Server->JobProcesses();
            return std::none_of(running.begin(), running.end(),
                                [&](qint64 pid) { return now.contains(pid); });
        },
        20000))
        << "the first job still runs";
    ASSERT_TRUE(viewer.WaitForReport(line));
    EXPECT_TRUE(viewer.Pane()->Lines().value(0).contains(QStringLiteral("AGE GROUP")));
    EXPECT_EQ(Broker.RunningJobs(), 0);
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// A server that goes away while a job runs: the job's line gets the loss as its text rather
// than waiting for ever, the status bar says so, and the next request shows it once.
TEST_F(E2eJobsTest, ServerLostWhileAJobRuns)
{
    TViewer viewer(Broker);
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(StartSlowReport(viewer, line));
    Server->Local.Stop();
    ASSERT_TRUE(viewer.WaitForReport(line, 30000));
    const QStringList shown = viewer.Pane()->Lines();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.value(0).contains(QStringLiteral("lost"))) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(viewer.Child<QLabel>("lblServer")->text().contains(QStringLiteral("lost")));
    EXPECT_TRUE(Server->JobsGone());

    for (int k = 0; k < 2; ++k) {
        QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
        EXPECT_EQ(viewer.Pane()->Lines(), kInProgress);
        EXPECT_EQ(viewer.Control->Record(line)->JobHandle, 0);
    }
    EXPECT_EQ(ErrorBoxes().size(), 1);
    EXPECT_TRUE(CancelOffered(viewer)) << "a request that could not start can be cancelled";
    QString error;
    EXPECT_TRUE(Server->Start(&error)) << error.toStdString();
}

// The whole application, quit from its menu while a job runs, leaves neither the job nor its
// private server behind.
TEST_F(E2eJobsTest, QuittingTheApplicationWhileAJobRuns)
{
    Broker.Disconnect();
    QStringList boxes;
    bool drove = false;
    const int code = RunApplication(
        *Server,
        [&](TfrmMain& window) {
            TViewer viewer(window);
            int line = -1;
            StartSlowReport(viewer, line);
            drove = line >= 0 && viewer.Control->Record(line)->JobHandle > 0;
        },
        &boxes);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(drove);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
}
