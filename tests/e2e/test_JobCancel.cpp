// Report jobs that are cancelled from the menu, or still running when the window or the whole
// application closes, on a database big enough that a report takes a second or more.

#include "E2eFixture.h"
#include "mqFMDate.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <csignal>

namespace {

const QStringList kNotRequested = {"A request for report generation has not been made..."};
const QStringList kInProgress = {"Report Retrieval is in progress..."};

constexpr int kAgeGroupStatistics = 1; // a report of the procedures and communities panel
constexpr int kCaseManagerWorkload = 7;
constexpr int kProceduresByCommunity = 2; // the panel's other report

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
    void StartSlowReport(TViewer& viewer, int& line, int reportType = kAgeGroupStatistics)
    {
        const int jobsBefore = static_cast<int>(Server->JobProcesses().size());
        line = viewer.LineOf(reportType);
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
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Server->JobProcesses().size() > jobsBefore; }, 10000))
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
    // Nothing arrives for the cancelled job. The server sends nothing for a handle after its
    // cancel answer and answers a connection in order: once a later call's answer is in and
    // what was queued meanwhile is delivered, nothing more can come.
    ASSERT_NO_FATAL_FAILURE(DrainSession());
    EXPECT_EQ(viewer.Pane()->Lines(), kNotRequested);
    EXPECT_EQ(viewer.Control->Record(line)->Flags, rfIdle);
    // The criteria stay: the report can be asked for again and arrives.
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    ASSERT_TRUE(viewer.WaitForReport(line));
    EXPECT_TRUE(viewer.Pane()->Lines().value(0).contains(QStringLiteral("AGE GROUP")));
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// The status bar's Cancel acts on the selected running report or, when only one runs, on
// that one, named in its tooltip; with two running and another type selected it waits for a
// choice. The user's selection stays.
TEST_F(E2eJobsTest, TheStatusBarsCancelActsOnTheOnlyRunningReport)
{
    TViewer viewer(Broker);
    auto* cancel = viewer.Child<QToolButton>("btnCancelJob");
    int first = -1, second = -1;
    ASSERT_NO_FATAL_FAILURE(StartSlowReport(viewer, first));
    ASSERT_NO_FATAL_FAILURE(StartSlowReport(viewer, second, kProceduresByCommunity));
    const int idle = viewer.LineOf(kCaseManagerWorkload);
    viewer.Select(idle);
    EXPECT_FALSE(cancel->isEnabled()) << "two run, neither selected";
    viewer.Select(first);
    ASSERT_TRUE(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(viewer.Control->Record(first)->Flags, rfIdle);
    EXPECT_EQ(viewer.Control->Record(second)->Flags, rfPending);

    viewer.Select(idle);
    ASSERT_TRUE(cancel->isEnabled()) << "one runs";
    EXPECT_TRUE(cancel->toolTip().contains(QStringLiteral("Procedures by Community")))
        << cancel->toolTip().toStdString();
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(viewer.Control->Record(second)->Flags, rfIdle);
    EXPECT_EQ(viewer.List()->ItemIndex(), idle);
    EXPECT_EQ(Broker.RunningJobs(), 0);
    EXPECT_TRUE(Server->JobsGone());
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// Closing the window with reports running asks first: No keeps the window and the jobs, Yes
// ends the jobs; the session serves on.
TEST_F(E2eJobsTest, ClosingTheWindowWhileJobsRunAsksFirst)
{
    auto viewer = std::make_unique<TViewer>(Broker);
    int first = -1, second = -1;
    ASSERT_NO_FATAL_FAILURE(StartSlowReport(*viewer, first));
    ASSERT_NO_FATAL_FAILURE(StartSlowReport(*viewer, second, kProceduresByCommunity));
    const QString asked = QStringLiteral("2 reports are still running. Quit anyway?");
    Messages.QueueAnswer(false);
    viewer->Window->close();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::YesNo), QStringList{asked});
    EXPECT_TRUE(viewer->Window->isVisible());
    EXPECT_EQ(Broker.RunningJobs(), 2);
    EXPECT_EQ(viewer->Control->Record(first)->Flags, rfPending);

    Messages.QueueAnswer(true);
    viewer->Window->close();
    EXPECT_FALSE(viewer->Window->isVisible());
    EXPECT_EQ(Broker.RunningJobs(), 0) << "the jobs are cancelled at once";
    viewer.reset(); // destroys the window and the control in it
    EXPECT_TRUE(Server->JobsGone());
    // A late completion would reach a destroyed control; none comes after the cancels'
    // answers (see DrainSession).
    ASSERT_NO_FATAL_FAILURE(DrainSession());
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::YesNo), (QStringList{asked, asked}));
    EXPECT_TRUE(ErrorBoxes().isEmpty());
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

// A shared server that goes away while a job runs: the job's line says it was interrupted,
// every request meanwhile says what happened and offers Reconnect, the record is never left
// "in progress"; once the server is back, File > Reconnect signs on again and the report can
// be retrieved.
TEST_F(E2eJobsTest, ServerLostThenReconnected)
{
    TViewer viewer(Broker);
    int reconnects = 0;
    viewer.Window->SetReconnector(
        [&](QWidget*, QString* error) {
            ++reconnects;
            if (!Server->Local.Connect(Broker, error))
                return false;
            QString ignored;
            Broker.Login({}, {}, {}, &ignored);
            return true;
        },
        false);
    auto* reconnect = viewer.Child<QAction>("acReconnect");
    EXPECT_FALSE(reconnect->isEnabled());
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(StartSlowReport(viewer, line));
    Server->Local.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.Control->Record(line)->Flags == rfIdle; },
                                30000));
    EXPECT_EQ(viewer.Pane()->Lines(),
              QStringList{"Report retrieval was interrupted: the connection to the server was "
                          "lost. Retrieve the report again."});
    EXPECT_TRUE(viewer.Child<QLabel>("lblServer")->text().contains(QStringLiteral("lost")));
    EXPECT_TRUE(reconnect->isEnabled());
    EXPECT_TRUE(Server->JobsGone());
    // The loss itself was told, with Reconnect offered (declined here).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Messages.Boxes().empty(); }));

    for (int k = 0; k < 2; ++k) {
        QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
        EXPECT_EQ(viewer.Pane()->Lines(), QStringList{"The report could not be started. "
                                                      "Retrieve the report to try again."});
        EXPECT_EQ(viewer.Control->Record(line)->Flags, rfIdle);
    }
    const QStringList offers = Messages.TextsOf(FakeMessages::TKind::YesNo);
    ASSERT_EQ(offers.size(), 3) << offers.join(u'\n').toStdString();
    for (const QString& offer : offers) {
        EXPECT_TRUE(offer.contains(QStringLiteral("was lost"))) << offer.toStdString();
        EXPECT_TRUE(offer.contains(QStringLiteral("Reconnect"))) << offer.toStdString();
    }
    EXPECT_FALSE(CancelOffered(viewer));
    EXPECT_EQ(reconnects, 0);

    QString error;
    ASSERT_TRUE(Server->Start(&error)) << error.toStdString();
    reconnect->trigger();
    EXPECT_EQ(reconnects, 1);
    EXPECT_FALSE(reconnect->isEnabled());
    EXPECT_FALSE(viewer.Child<QLabel>("lblServer")->text().contains(QStringLiteral("lost")));
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    ASSERT_GT(viewer.Control->Record(line)->JobHandle, 0);
    ASSERT_TRUE(viewer.WaitForReport(line));
    EXPECT_TRUE(viewer.Pane()->Lines().value(0).contains(QStringLiteral("AGE GROUP")));
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// Eight jobs run on the connection, as many as there are report types; one of them is
// cancelled and started again at once (its old process may still be ending).
TEST_F(E2eJobsTest, EightJobsRunAndOneIsStartedAgainAtOnce)
{
    TViewer viewer(Broker);
    int line = -1;
    ASSERT_NO_FATAL_FAILURE(StartSlowReport(viewer, line));
    std::vector<int> others;
    for (int k = 0; k < 7; ++k)
        others.push_back(
            Broker.CallRPCAsync("ZEMOWH ECHO", {TParam::Chr('H'), TParam::Int(20)}, nullptr));
    EXPECT_TRUE(std::all_of(others.begin(), others.end(), [](int h) { return h > 0; }));
    EXPECT_EQ(Broker.RunningJobs(), 8);
    for (int k = 0; k < 3; ++k) {
        const int before = viewer.Control->Record(line)->JobHandle;
        Messages.QueueAnswer(true);
        QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
        EXPECT_GT(viewer.Control->Record(line)->JobHandle, before) << k;
        EXPECT_EQ(viewer.Control->Record(line)->Flags, rfPending) << k;
    }
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join(u'\n').toStdString();
    Broker.CancelAll();
}

// The whole application, quit from its menu while a job runs, asks first: No keeps it and the
// job, Yes quits leaving neither the job nor its private server behind.
TEST_F(E2eJobsTest, QuittingTheApplicationWhileAJobRuns)
{
    Broker.Disconnect();
    QStringList boxes;
    bool kept = false;
    const int code = RunApplication(
        *Server,
        [&](TfrmMain& window) {
            TViewer viewer(window);
            int line = -1;
            StartSlowReport(viewer, line);
            window.findChild<QAction*>(QStringLiteral("acQuit"))->trigger(); // answered No
            kept = line >= 0 && window.isVisible() &&
                   viewer.Control->Record(line)->JobHandle > 0 &&
                   !Server->JobProcesses().isEmpty();
        },
        &boxes, {false, true});
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(kept);
    const QString asked = QStringLiteral("1 report is still running. Quit anyway?");
    EXPECT_EQ(boxes, (QStringList{asked, asked}));
}

// The local default: the private server stopped under the viewer is started again by the
// viewer itself; the interrupted report can be retrieved again without any other step.
TEST_F(E2eJobsTest, LocalServerIsStartedAgainByItself)
{
    Broker.Disconnect();
    QStringList boxes;
    bool retrieved = false;
    const int code = RunApplication(
        *Server,
        [&](TfrmMain& window) {
            TViewer viewer(window);
            int line = -1;
            StartSlowReport(viewer, line);
            if (line < 0)
                return;
            // The application's server: the listener is our child.
            const QList<qint64> serving = Server->ServeProcesses();
            qint64 listener = 0;
            for (qint64 pid : serving) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                if (stat.open(QIODevice::ReadOnly) &&
                    stat.readAll().split(' ').value(3).toLongLong() ==
                        QCoreApplication::applicationPid())
                    listener = pid;
            }
            ASSERT_GT(listener, 0);
            ::kill(static_cast<pid_t>(listener), SIGTERM);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return viewer.Control->Record(line)->Flags == rfIdle; }, 30000));
            auto* server = viewer.Child<QLabel>("lblServer");
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !server->text().contains(QStringLiteral("lost")); }, 120000))
                << server->text().toStdString();
            EXPECT_FALSE(Server->ServeProcesses().contains(listener));
            QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
            retrieved = viewer.WaitForReport(line);
        },
        &boxes);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(retrieved);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
}
