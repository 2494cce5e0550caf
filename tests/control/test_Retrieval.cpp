/*
 * Follows a report from its request to its end against a fake session. Starting a job stores its
 * handle in the record of the selected line; completions, tables and interruptions come back with
 * a handle, and the control finds the record by it. A record goes from idle to pending and, when
 * its report arrives, to having one, marked as not viewed if another line is selected. Tests call
 * Make() first, set the criteria answer before defining criteria, and queue a yes or no before the
 * action that asks for it.
 */
#include "ControlFixture.h"

#include "mqMessages.h"

#include <QFile>
#include <QTemporaryDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

const QStringList kNotRequested = {"A request for report generation has not been made..."};
const QStringList kInProgress = {"Report Retrieval is in progress..."};
const QStringList kNewCriteria = {"New criteria has been defined but report not yet retrieved."};
// The same question is asked whether the user retrieves again or defines new criteria while a job
// runs.
const QString kPending = "An active job is currently pending. Do you wish to cancel it?";

// Criteria are kept as a bracketed heading with its value below. The third piece of the heading
// names the entry sent with the request, here BWAGE with the value 15-29.
const QStringList kAgeCriteria = {"[edAge^C^BWAGE]", "15-29"};

} // namespace

class RetrievalTest : public ControlFixture
{
protected:
    // Answers the criteria dialog with OK and these lines, recording what it was given.
    void AcceptCriteria(const QStringList& lines, int answer = 1)
    {
        // The lines and the answer are captured by copy because the runner is called after this
        // method has returned. A later call replaces the runner, so a test can change the answer
        // midway.
        Control->SetCriteriaDialogRunner(
            [this, lines, answer](QStringList& criteria, int type, const QString& panel) {
                // Recorded before the criteria are overwritten, so DialogRuns holds what the
                // dialog started from and not what it gave back.
                DialogRuns.push_back({criteria, type, panel});
                // With an answer other than 1, the criteria are left as they were given, as when a
                // dialog is cancelled.
                if (answer == 1)
                    criteria = lines;
                return answer;
            });
    }

    int StartJob(int line)
    {
        // Retrieval works on the selected line, so the line is selected first. The handle returned
        // is 0 when no job was started. Lines that need criteria must have been given them before
        // this is called.
        Select(line);
        Control->acRetrieveReportExecute();
        return Control->Record(line)->JobHandle;
    }

    bool CancelOffered()
    {
        // The item is shown or hidden as the menu opens, so the popup handler has to run before
        // its visibility is read.
        Control->pmReportPopup();
        return Action("mnuCancelReport")->isVisible();
    }

    struct TRun
    {
        QStringList Lines;
        int Type;
        QString Panel;
    };
    std::vector<TRun> DialogRuns;
};

TEST_F(RetrievalTest, NoCriteriaReportStartsAtOnceWithAnEmptyList)
{
    Make();
    const int handle = StartJob(0);
    EXPECT_TRUE(Messages.Boxes().empty());
    EXPECT_EQ(Pane()->Lines(), kInProgress);
    EXPECT_EQ(Control->Record(0)->Flags, rfPending);
    ASSERT_EQ(Session.CountOf(kRpcGetrpt), 1);
    const FakeSession::TCall call = Session.CallsOf(kRpcGetrpt)[0];
    EXPECT_EQ(call.Kind, FakeSession::TCallKind::Async);
    // The record must keep the very handle the session gave out, since that is how the completion
    // finds it.
    EXPECT_EQ(handle, call.Handle);
    EXPECT_EQ(call.Params, GetReportParams(1, TMultList(), false));
    // The control is the receiver of its own job's completion.
    EXPECT_EQ(Session.Job(handle)->Sink, Control.get());
    EXPECT_TRUE(CancelOffered());
}

TEST_F(RetrievalTest, RequestCarriesIdCriteriaAndPageFlag)
{
    Make();
    AcceptCriteria(kAgeCriteria);
    Select(2);
    Control->acDefineRptCriteriaExecute();
    Child<QCheckBox>("ckbPageLength")->setChecked(true);
    Control->acRetrieveReportExecute();
    TMultList expected;
    // The heading's third piece is sent in quotes, as the subscript of a list entry.
    expected.Add("\"BWAGE\"", "15-29");
    ASSERT_EQ(Session.CountOf(kRpcGetrpt), 1);
    const TParamList params = Session.CallsOf(kRpcGetrpt)[0].Params;
    ASSERT_EQ(params.size(), 3u);
    // The id comes from the report's own line and is not its place in the list: the line at index
    // 2 has the id 3.
    EXPECT_EQ(params[0], TParam::Int64(3));
    EXPECT_EQ(params[1], TParam::List(expected));
    // The ticked page length box travels as the text "1".
    EXPECT_EQ(params[2], TParam::Txt("1"));
    EXPECT_EQ(Control->Params(), expected);
}

TEST_F(RetrievalTest, ReportForAnotherLineChangesOnlyItsStyle)
{
    Make();
    const int handle = StartJob(0);
    Select(2);
    EXPECT_EQ(Session.Complete(handle, {"REPORT", "line 2"}), THostStatus::Ok);
    EXPECT_EQ(Pane()->Lines(), kNotRequested);
    EXPECT_EQ(Control->Record(0)->Flags, rfHasReport | rfNotViewed);
    EXPECT_EQ(Control->Record(0)->JobHandle, 0);
    QFont f = PaintedFont(0);
    EXPECT_TRUE(f.bold() && f.italic());

    // Moves the pane off its first line, so that a top line of 0 below shows that selecting a
    // report starts it from the top.
    Pane()->ScrollToLine(1);
    Select(0);
    EXPECT_EQ(Pane()->Lines(), QStringList({"REPORT", "line 2"}));
    EXPECT_EQ(Pane()->TopLine(), 0);
    f = PaintedFont(0);
    EXPECT_TRUE(f.bold() && !f.italic());
    EXPECT_FALSE(CancelOffered());
}

TEST_F(RetrievalTest, ReportForTheSelectedLineIsShownAtOnce)
{
    Make();
    const int handle = StartJob(0);
    Session.Complete(handle, {"DONE"});
    EXPECT_EQ(Pane()->Lines(), QStringList({"DONE"}));
    // The line is selected, so its report counts as seen on arrival and is not marked as not
    // viewed.
    EXPECT_EQ(Control->Record(0)->Flags, rfHasReport);
}

// Retrieving again while the job runs asks first.
TEST_F(RetrievalTest, RetrieveWhilePending)
{
    for (const bool yes : {false, true}) {
        Make();
        const int first = StartJob(0);
        // The session is shared by both rounds, so new requests are counted from here and not from
        // zero.
        const int starts = Session.CountOf(kRpcGetrpt);
        Messages.Clear();
        Messages.QueueAnswer(yes);
        Control->acRetrieveReportExecute();
        EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::YesNo), QStringList({kPending}));
        EXPECT_EQ(Pane()->Lines(), kInProgress);
        EXPECT_EQ(Control->Record(0)->Flags, rfPending);
        // With no, the first job stays in the record and nothing is sent. With yes, the first is
        // cancelled and one new request replaces it under another handle. The record is pending
        // either way.
        EXPECT_EQ(Session.Cancelled().contains(first), yes);
        EXPECT_EQ(Session.CountOf(kRpcGetrpt), starts + (yes ? 1 : 0));
        EXPECT_EQ(Control->Record(0)->JobHandle == first, !yes);
        EXPECT_GT(Control->Record(0)->JobHandle, 0);
        // Destroying the control cancels the job still running, so the next round starts without
        // one.
        Control.reset();
    }
}

TEST_F(RetrievalTest, CancelFromTheMenu)
{
    Make();
    EXPECT_FALSE(CancelOffered()); // nothing selected
    EXPECT_FALSE(Action("mnuPrintReport")->isEnabled());
    EXPECT_FALSE(Action("mnuExportExcel")->isEnabled());
    Select(0);
    EXPECT_FALSE(CancelOffered()); // no job
    // Printing and exporting need only a selected line, not a report that has arrived.
    EXPECT_TRUE(Action("mnuPrintReport")->isEnabled());
    EXPECT_TRUE(Action("mnuExportExcel")->isEnabled());

    const int handle = StartJob(0);
    ASSERT_TRUE(CancelOffered());
    Action("mnuCancelReport")->trigger();
    EXPECT_EQ(Session.Cancelled(), QList<int>({handle}));
    EXPECT_EQ(Control->Record(0)->Flags, rfIdle);
    EXPECT_EQ(Control->Record(0)->JobHandle, 0);
    EXPECT_EQ(Pane()->Lines(), kNotRequested);
    EXPECT_FALSE(CancelOffered());

    // A completion that still names the cancelled job is ignored.
    EXPECT_EQ(Control->OnRPCComplete(handle, ReadCommaText("\"late\"")), THostStatus::Ok);
    // After the cancel the record's handle is 0, so the late answer matches no record and changes
    // nothing.
    EXPECT_EQ(Control->Record(0)->Flags, rfIdle);
    EXPECT_EQ(Pane()->Lines(), kNotRequested);
}

// Shift+F10 and the menu key open the pane's menu as a right click does.
TEST_F(RetrievalTest, MenuOpensFromTheKeyboard)
{
    Make();
    Select(0);
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)},
          std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()}}) {
        QTest::keyClick(Pane(), key, modifiers);
        EXPECT_TRUE(Control->ReportMenu()->isVisible()) << key;
        // Hidden again so that the second key has to open the menu itself.
        Control->ReportMenu()->hide();
    }
}

TEST_F(RetrievalTest, MenuOpensFromThePaneWithItsItemsInOrder)
{
    Make();
    StartJob(0);
    // The signal a right click would raise, sent directly. The menu may appear a little later,
    // hence the wait.
    emit Pane()->customContextMenuRequested(QPoint(5, 5));
    QMenu* menu = Control->ReportMenu();
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    EXPECT_TRUE(Action("mnuCancelReport")->isVisible()); // set as the menu opened
    menu->close();

    // The three commands first, the pane's own below them.
    QStringList texts;
    // actions() returns hidden items too, so the table and chart items are in the list although
    // neither is offered here.
    for (const QAction* item : Control->ReportMenu()->actions())
        texts << (item->isSeparator() ? QString("-") : item->text());
    EXPECT_EQ(texts, QStringList({"Cancel &Report Retrieval", "-", "Pr&int Report",
                                  "Export To &Excel", "Export &Table...", "C&hart View", "-",
                                  "&Copy", "Select &All", "&Find...", "Find &Next",
                                  "Find Pre&vious", "&Go to Page...", "Save as &PDF..."}));
    // A report without a table part offers neither its table nor its chart.
    EXPECT_FALSE(Action("acExportTable")->isVisible());
    EXPECT_FALSE(Action("acShowChart")->isVisible());
}

TEST_F(RetrievalTest, DefiningCriteria)
{
    Make();
    Select(0); // noCriteria: an information message, no dialog
    Control->acDefineRptCriteriaExecute();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Info),
              QStringList({"\"This report does not require any criteria to be specified.\""}));
    EXPECT_TRUE(DialogRuns.empty());

    Select(2);
    AcceptCriteria({}, 0); // cancelled: nothing stored, nothing asked
    Control->acDefineRptCriteriaExecute();
    ASSERT_EQ(DialogRuns.size(), 1u);
    // The type is the report's id and the panel is the sixth piece of its line.
    EXPECT_EQ(DialogRuns[0].Type, 3);
    EXPECT_EQ(DialogRuns[0].Panel, "frCriteria2");
    EXPECT_TRUE(DialogRuns[0].Lines.isEmpty());
    EXPECT_FALSE(Control->Record(2)->HasCriteria);
    EXPECT_FALSE(Retrieve()->isEnabled());

    AcceptCriteria(kAgeCriteria);
    Action("acDefineRptCriteria")->trigger(); // as the button does
    const TRRecord* r = Control->Record(2);
    EXPECT_TRUE(r->HasCriteria);
    // Defining criteria stores them and enables Retrieve but starts no job, so the record stays
    // idle.
    EXPECT_EQ(r->Flags, rfIdle);
    // Each line is stored with CR LF after it, the last one included.
    EXPECT_EQ(r->CriteriaText, "[edAge^C^BWAGE]\r\n15-29\r\n");
    EXPECT_EQ(Pane()->Lines(), kNewCriteria);
    EXPECT_TRUE(Retrieve()->isEnabled());

    Control->acDefineRptCriteriaExecute(); // the dialog starts from the stored criteria
    EXPECT_EQ(DialogRuns.back().Lines, kAgeCriteria);
    // No job is running, so replacing the criteria asks nothing.
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::YesNo), QStringList());
}

TEST_F(RetrievalTest, NewCriteriaWhileAJobRuns)
{
    Make();
    AcceptCriteria(kAgeCriteria);
    Select(2);
    Control->acDefineRptCriteriaExecute();
    const int handle = StartJob(2);
    const QStringList other = {"[edAge^C^BWAGE]", "30-39"};
    AcceptCriteria(other);

    // With no, everything stays: the old criteria, the handle and the running job.
    Messages.QueueAnswer(false);
    Control->acDefineRptCriteriaExecute();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::YesNo), QStringList({kPending}));
    EXPECT_EQ(Control->Record(2)->CriteriaText, "[edAge^C^BWAGE]\r\n15-29\r\n");
    EXPECT_EQ(Control->Record(2)->JobHandle, handle);
    EXPECT_EQ(Control->Record(2)->Flags, rfPending);
    EXPECT_TRUE(Session.Cancelled().isEmpty());

    // With yes, the running job is cancelled, since its report would answer the old criteria, and
    // the new ones are stored. No new job starts: the record is idle until the user retrieves
    // again.
    Messages.QueueAnswer(true);
    Control->acDefineRptCriteriaExecute();
    EXPECT_EQ(Session.Cancelled(), QList<int>({handle}));
    EXPECT_EQ(Control->Record(2)->CriteriaText, "[edAge^C^BWAGE]\r\n30-39\r\n");
    EXPECT_EQ(Control->Record(2)->Flags, rfIdle);
    EXPECT_EQ(Control->Record(2)->JobHandle, 0);
    EXPECT_EQ(Pane()->Lines(), kNewCriteria);
}

// Line 2 drops its criteria when its report arrives.
TEST_F(RetrievalTest, DiscardFlagDropsCriteriaOnArrival)
{
    Make();
    AcceptCriteria(kAgeCriteria);
    Select(1);
    Control->acDefineRptCriteriaExecute();
    ASSERT_TRUE(Retrieve()->isEnabled());
    const int handle = StartJob(1);
    Session.Complete(handle, {"R"});
    EXPECT_FALSE(Control->Record(1)->HasCriteria);
    EXPECT_TRUE(Control->Record(1)->CriteriaText.isEmpty());
    // Without criteria the report cannot be asked for again until they are defined anew, although
    // the one that arrived stays in the pane.
    EXPECT_FALSE(Retrieve()->isEnabled());
    EXPECT_EQ(Pane()->Lines(), QStringList({"R"}));

    Control->acDefineRptCriteriaExecute();
    // The dialog starts empty, so nothing of the dropped criteria is left over.
    EXPECT_TRUE(DialogRuns.back().Lines.isEmpty());

    // Line 3 keeps its criteria.
    Select(2);
    Control->acDefineRptCriteriaExecute();
    Session.Complete(StartJob(2), {"R3"});
    EXPECT_TRUE(Control->Record(2)->HasCriteria);
    EXPECT_TRUE(Retrieve()->isEnabled());
}

TEST_F(RetrievalTest, TwoJobsEachReceiveTheirOwnReport)
{
    Make();
    AcceptCriteria(kAgeCriteria);
    Select(2);
    Control->acDefineRptCriteriaExecute();
    const int first = StartJob(0);
    const int second = StartJob(2);
    ASSERT_NE(first, second);
    // The jobs end in the reverse of their starting order, so the reports find the right records
    // only if they are matched by handle.
    Session.Complete(second, {"third report"});
    Session.Complete(first, {"first report"});
    EXPECT_EQ(Control->Record(0)->StateText.Lines(), QStringList{"first report"});
    EXPECT_EQ(Control->Record(2)->StateText.Lines(), QStringList{"third report"});
    EXPECT_EQ(Control->Record(0)->Flags, rfHasReport | rfNotViewed);
    EXPECT_EQ(Control->Record(2)->Flags, rfHasReport); // selected, so seen
}

TEST_F(RetrievalTest, CompletionsNamingNoJobAreIgnored)
{
    Make();
    StartJob(0);
    // 0 matters most: idle records hold 0 as their handle, so a plain comparison would give the
    // stray text to the lines without a job.
    for (const int handle : {999, 0, -1}) {
        EXPECT_EQ(Control->OnRPCComplete(handle, ReadCommaText("\"stray\"")), THostStatus::Ok) << handle;
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(Control->Record(i)->Flags & rfHasReport) << handle << " " << i;
    }
    EXPECT_EQ(Pane()->Lines(), kInProgress);
}

// A start the session refused (it has said why) leaves no job that could end: the record is
// idle again and its report can be asked for at once.
TEST_F(RetrievalTest, StartThatGivesNoHandleLeavesTheRecordIdle)
{
    Make();
    // A handle of 0 is how the session says that no job was started.
    Session.SetNextHandle(0);
    EXPECT_EQ(StartJob(0), 0);
    EXPECT_EQ(Control->Record(0)->Flags, rfIdle);
    EXPECT_EQ(Pane()->Lines(),
              QStringList{"The report could not be started. Retrieve the report to try again."});
    EXPECT_FALSE(CancelOffered());
    EXPECT_FALSE(Control->SelectedReportRunning());
    EXPECT_TRUE(Messages.Boxes().empty()) << "the session says why, not the control";
    // A second attempt with a real handle must work without any cleaning up by the user.
    Session.SetNextHandle(4);
    EXPECT_EQ(StartJob(0), 4);
    EXPECT_EQ(Control->Record(0)->Flags, rfPending);
}

// A job that ended with the connection: the record says so and the report can be retrieved
// again; only the record of that job changes.
TEST_F(RetrievalTest, InterruptedJobLeavesItsRecordReadyToRetrieveAgain)
{
    Make();
    const int interrupted = StartJob(0);
    AcceptCriteria(kAgeCriteria);
    Select(2);
    Control->acDefineRptCriteriaExecute();
    // A second job on another line, which must come through the interruption untouched.
    const int other = StartJob(2);
    Select(0);
    EXPECT_EQ(Control->OnRPCInterrupted(interrupted), THostStatus::Ok);
    // As with completions, a handle of 0 must not be taken to match a record without a job.
    EXPECT_EQ(Control->OnRPCInterrupted(0), THostStatus::Ok);
    EXPECT_EQ(Control->Record(0)->Flags, rfIdle);
    EXPECT_EQ(Control->Record(0)->JobHandle, 0);
    EXPECT_EQ(Pane()->Lines(),
              QStringList{"Report retrieval was interrupted: the connection to the server was "
                          "lost. Retrieve the report again."});
    EXPECT_TRUE(Retrieve()->isEnabled());
    EXPECT_EQ(Control->Record(2)->JobHandle, other);
    EXPECT_EQ(Control->Record(2)->Flags, rfPending);
    EXPECT_TRUE(Control->Record(2)->HasCriteria);
}

// "Cancel Report Retrieval" chosen after the job has ended (its report arrived while the menu
// was open) keeps the report.
TEST_F(RetrievalTest, CancelOfAJobThatHasJustEndedDoesNothing)
{
    Make();
    const int handle = StartJob(0);
    ASSERT_TRUE(CancelOffered());
    Session.Complete(handle, {"the report"});
    // The completion has set the record's handle back to 0, so there is no job left to cancel and
    // the report is kept.
    Control->mnuCancelReportClick();
    EXPECT_TRUE(Session.Cancelled().isEmpty());
    EXPECT_EQ(Control->Record(0)->Flags, rfHasReport);
    EXPECT_EQ(Pane()->Lines(), QStringList{"the report"});
}

// A running line carries a mark beside its font style, and loses it when its job ends.
TEST_F(RetrievalTest, RunningLinesAreMarked)
{
    Make();
    // Set up before the job starts, so that the signal sent at the start is counted.
    QSignalSpy changed(Control.get(), &TmqWomensHealthMRX::ReportStatesChanged);
    const int handle = StartJob(0);
    // The mark is the item's icon, which leaves the font free to show the report styles.
    EXPECT_FALSE(List()->item(0)->icon().isNull());
    EXPECT_TRUE(List()->item(1)->icon().isNull());
    EXPECT_TRUE(Control->SelectedReportRunning());
    EXPECT_GT(changed.count(), 0);
    Session.Complete(handle, {"done"});
    EXPECT_TRUE(List()->item(0)->icon().isNull());
    EXPECT_FALSE(Control->SelectedReportRunning());
}

TEST_F(RetrievalTest, DestroyingTheControlCancelsRunningJobs)
{
    Make();
    AcceptCriteria(kAgeCriteria);
    Select(2);
    Control->acDefineRptCriteriaExecute();
    const int first = StartJob(0);
    const int done = StartJob(2);
    Session.Complete(done, {"x"});
    const int running = StartJob(2);
    Control.reset();
    // Just the two jobs still running, in the order of their lines; the finished one is not
    // cancelled.
    EXPECT_EQ(Session.Cancelled(), QList<int>({first, running}));
}

class LargeIdTest : public RetrievalTest
{
protected:
    // 9999999999 is above 2147483647, the largest signed 32-bit number.
    QStringList Lines() const override { return {"9999999999^Too large^x^y^0^frCriteria1"}; }
};

// The dialog takes a 32-bit report type: a larger one is refused, not cut short.
TEST_F(LargeIdTest, CriteriaDialogIsNotRunForAnIdOutOfRange)
{
    Make();
    // The runner would accept at once, so an empty DialogRuns shows that it was never called.
    AcceptCriteria(kAgeCriteria);
    Select(0);
    Control->acDefineRptCriteriaExecute();
    EXPECT_TRUE(DialogRuns.empty());
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error).size(), 1);
    EXPECT_FALSE(Control->Record(0)->HasCriteria);
}

// Every report type is listed whatever keys the user holds; Retrieve runs one only for a user
// holding the report key (or when the host knows no keys, as with an older server).
TEST_F(RetrievalTest, RetrieveNeedsTheReportKey)
{
    struct TCase
    {
        const char* Name;
        // An empty list means that the user is known to hold no keys, and retrieval is refused. No
        // value means that the keys are not known, and retrieval goes ahead.
        std::optional<QStringList> Keys;
        bool Runs;
    };
    const std::vector<TCase> cases{
        {"no keys", QStringList{}, false},
        {"another key", QStringList{"WH MANAGER", "WH ADMIN"}, false},
        {"the report key", QStringList{"WH REPORTS"}, true},
        {"keys unknown", std::nullopt, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        User.FKeys = c.Keys;
        // The session and the messages outlive each case, so the counts are cleared before the
        // next one.
        Session.ClearCalls();
        Messages.Clear();
        Make();
        EXPECT_EQ(List()->Count(), 3);
        StartJob(0);
        EXPECT_EQ(Session.CountOf(kRpcGetrpt), c.Runs ? 1 : 0);
        if (c.Runs) {
            EXPECT_TRUE(Messages.Boxes().empty());
            continue;
        }
        EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error),
                  QStringList{"You do not hold the key this needs: WH REPORTS."});
        EXPECT_EQ(Pane()->Lines(), kNotRequested);
        // The refusal comes before any state changes: no request, no pending flag and the pane as
        // it was.
        EXPECT_FALSE(Control->Record(0)->Flags & rfPending);
    }
}

// A completion with a table part: the record keeps it, the pane's menu offers its table and
// chart, and the chart view takes the pane's place from the keyboard and gives it back; the
// next completion without one (an older server) drops it, and its table is never offered.
TEST_F(RetrievalTest, ATablePartComesWithItsReportAndGoesWithIt)
{
    Make();
    Control->show();
    Control->activateWindow();
    // A shortcut reaches its action only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Control.get()));
    int handle = StartJob(0);
    const QByteArray table = R"({"columns":["Procedure","Total"],"rows":[["PAP",3],["MAMMOGRAM",1]]})";
    // The table comes ahead of the completion under the same handle, and the record has it once
    // the report has arrived.
    EXPECT_EQ(Control->OnRPCTable(handle, table), THostStatus::Ok);
    EXPECT_EQ(Session.Complete(handle, {"REPORT", "PAP  3"}), THostStatus::Ok);
    ASSERT_EQ(Control->Record(0)->Table.Rows.size(), 2);
    EXPECT_EQ(Control->ReportChart()->Table(), Control->Record(0)->Table);
    QAction* chart = Action("acShowChart");
    EXPECT_TRUE(Action("acExportTable")->isVisible());
    ASSERT_TRUE(chart->isEnabled());
    Pane()->setFocus();
    // The key is read from the action, so the test holds if the shortcut is changed.
    QTest::keySequence(Pane(), chart->shortcut());
    EXPECT_TRUE(chart->isChecked());
    EXPECT_TRUE(Control->ReportChart()->isVisible());
    EXPECT_FALSE(Pane()->isVisible());
    Control->findChild<QPushButton*>("btnShowText")->click();
    EXPECT_FALSE(chart->isChecked());
    EXPECT_TRUE(Pane()->isVisible());

    // Opens the chart again, so that the next retrieval has one to close.
    chart->setChecked(true);
    handle = StartJob(0);
    EXPECT_FALSE(chart->isChecked()) << "a report being made has no chart";
    // An unreadable table is still answered with Ok and does not spoil the job: the report arrives
    // as usual, only without a table.
    EXPECT_EQ(Control->OnRPCTable(handle, "{\"columns\":7}"), THostStatus::Ok); // unreadable
    EXPECT_EQ(Session.Complete(handle, {"REPORT AGAIN"}), THostStatus::Ok);
    EXPECT_TRUE(Control->Record(0)->Table.IsEmpty());
    EXPECT_EQ(Pane()->Lines(), QStringList({"REPORT AGAIN"}));
    EXPECT_FALSE(chart->isVisible());
    EXPECT_FALSE(Action("acExportTable")->isVisible());
    // Without a window (whmr report --chart, --export-table): the reason, and no file.
    QTemporaryDir dir;
    QString why;
    for (const auto what : {ImqWomensHealthMRXReports::TReportData::Table,
                            ImqWomensHealthMRXReports::TReportData::Chart}) {
        // The record at index 0 has a report but no table, so both kinds are refused with the
        // reason and no file is left behind.
        EXPECT_FALSE(Control->SaveReportData(0, what, dir.filePath("out.svg"), &why));
        EXPECT_TRUE(why.contains("without a table")) << why.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("out.svg")));
    }
}
