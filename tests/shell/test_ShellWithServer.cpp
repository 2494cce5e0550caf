// The session and the main window against a real whmr-server on a small temporary database.

#include "BrokerSession.h"
#include "HostFixture.h"
#include "LocalServer.h"
#include "ScriptServer.h"
#include "ShellHostObjects.h"
#include "frmLogin.h"
#include "frmMain.h"
#include "mqCommaText.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include "mqListBox.h"
#include "mqReportView.h"
#include "mqWHealthMR1.h"

namespace {

// Exercises the broker session, the main window and the sign-on dialog end to end. The fixture
// starts a server on a database of its own for each test, connects one session to it and makes
// that the host's session, while the sink records what becomes of asynchronous jobs, by handle.
// Callbacks reach a sink only while the event loop runs, so tests wait with qWaitFor rather than
// look straight after a call. Failures of calls appear as error boxes, which the tests count. The
// last test uses no fixture: it runs the server program itself and connects over TCP.
class TSink final : public IHostSessionEvents
{
public:
    THostStatus OnRPCComplete(int handle, const TReportText& result) noexcept override
    {
        Done.push_back({handle, result.Lines()});
        return THostStatus::Ok;
    }
    THostStatus OnRPCInterrupted(int handle) noexcept override
    {
        Interrupted.push_back(handle);
        return THostStatus::Ok;
    }
    std::vector<std::pair<int, QStringList>> Done;
    std::vector<int> Interrupted;
};

class ShellWithServerTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        UseServerLeakSuppressions();
        QString error;
        // The order matters: the database must exist before the server opens it, and the server
        // must run before the session connects. A failed ASSERT here leaves SetUp, and GoogleTest
        // then skips the test body.
        ASSERT_TRUE(Local.EnsureDatabase(Temp.filePath("db"), 20, &error)) << error.toStdString();
        ASSERT_TRUE(Local.Start(Temp.filePath("db"), &error)) << error.toStdString();
        ASSERT_TRUE(Local.Connect(Broker, &error)) << error.toStdString();
        mqHost().Session = &Broker;
    }

    QStringList ErrorBoxes() const { return Messages.TextsOf(FakeMessages::TKind::Error); }
    // A job of the diagnostic procedure that waits up to seconds, stopping when cancelled.
    int StartWaiting(int seconds, IHostSessionEvents* sink)
    {
        return Broker.CallRPCAsync("ZEMOWH ECHO", {TParam::Chr('W'), TParam::Int(seconds)}, sink);
    }

    // Members are destroyed in reverse order, so the session goes first, then the server, and the
    // folder holding the database last. Keep this order when adding members.
    QTemporaryDir Temp;
    TLocalServer Local;
    TBrokerSession Broker;
};

} // namespace

TEST_F(ShellWithServerTest, SynchronousCallsPassEveryParameterKind)
{
    TMultList pairs;
    pairs.Add("\"BWCC\",\"12\"", "");
    pairs.Add(".02", "x^y");
    // The text parameter carries a double quote and a two-byte UTF-8 letter, so both quoting and
    // encoding must survive the round trip.
    const QStringList lines = Broker.CallRPCList(
        "ZEMOWH ECHO", {TParam::Int(5), TParam::Int64(9002086), TParam::Chr('P'),
                        TParam::Txt(QString::fromUtf8("a\"b \xC3\xA9")), TParam::List(pairs)});
    // Seven lines: one for the user number, four for the single parameters and two for the list
    // entries.
    ASSERT_EQ(lines.size(), 7) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("duz^"));
    // The list comes back in M's order, not the order of adding: numeric subscripts sort before
    // strings, so .02 precedes "BWCC". The subscript "12" is a canonical number and returns
    // without quotes, and the empty value leaves a bare trailing ^.
    EXPECT_EQ(lines.mid(1), QStringList({"int^5", "int64^9002086", "chr^P",
                                         QString::fromUtf8("txt^a\"b \xC3\xA9"), "list^.02^x^y",
                                         "list^\"BWCC\",12^"}));
    EXPECT_FALSE(Broker.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty());
    EXPECT_TRUE(ErrorBoxes().isEmpty());

    // Both failures return an empty list, just as a procedure with no output would, so only the
    // error boxes tell them apart.
    EXPECT_TRUE(Broker.CallRPCList("NO SUCH PROCEDURE", {}).isEmpty());
    EXPECT_EQ(Broker.CallRPCList("ZEMOWH ECHO", {TParam::Chr('!')}), QStringList());
    EXPECT_EQ(ErrorBoxes().size(), 2) << "unknown procedure and M error, each shown";
    EXPECT_FALSE(Broker.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty()) << "the session goes on";
}

TEST_F(ShellWithServerTest, ReportJobsCompleteThroughTheEventLoop)
{
    // A sink must outlive its job. These locals are gone before the fixture's Broker, hence the
    // wait for both completions below.
    TSink first, second;
    const int a = Broker.CallRPCAsync(
        "ZEMOWHRP GETRPT", {TParam::Int64(7), TParam::List({}), TParam::Txt("0")}, &first);
    const int b =
        Broker.CallRPCAsync("ZEMOWH ECHO", {TParam::Chr('R'), TParam::Int(20000)}, &second);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    // Adds up both sinks because the jobs may finish in either order.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return first.Done.size() + second.Done.size() == 2; }, 60000));
    ASSERT_EQ(first.Done.size(), 1u);
    EXPECT_EQ(first.Done[0].first, a);
    EXPECT_TRUE(first.Done[0].second.join('\n').contains("CASE MANAGER WORKLOAD"));
    ASSERT_EQ(second.Done.size(), 1u);
    // Two megabytes of report, more than one call-in string, come back whole.
    const QStringList& big = second.Done[0].second;
    // The echo's user number line and its two parameter lines come before the 20000 rows, which
    // makes 20003.
    ASSERT_EQ(big.size(), 20000 + 3);
    // The last row is 95 letters and a five-digit number, 100 characters; 20000 rows of that
    // length give the two megabytes.
    EXPECT_EQ(big.last(), QString(95, 'x') + "20000");
}

TEST_F(ShellWithServerTest, CompletionArrivingDuringASynchronousCallIsDeliveredAfterIt)
{
    TSink sink;
    ASSERT_GT(Broker.CallRPCAsync("ZEMOWH ECHO", {TParam::Txt("quick")}, &sink), 0);
    // Give the job time to end while nothing reads the socket. Nothing tells the client that
    // the completion is on its way short of reading it, so this wait stays a time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(Broker.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty());
    // The synchronous call had to read past the waiting completion, yet must not run the callback
    // from inside itself; the sink hears of it once the event loop runs.
    EXPECT_TRUE(sink.Done.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.Done.empty(); }, 30000));
    EXPECT_TRUE(sink.Done[0].second.contains("txt^quick"));
}

TEST_F(ShellWithServerTest, CancelledJobNeverCompletes)
{
    TSink sink;
    const int handle = StartWaiting(30, &sink);
    ASSERT_GT(handle, 0);
    Broker.CancelRPCAsync(handle);
    // The server sends nothing for a handle after its cancel answer and answers a connection
    // in order: once a later call's answer is in and what was queued meanwhile is delivered,
    // nothing more can come.
    EXPECT_FALSE(Broker.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty());
    // Runs the event loop, since without it a wrongly queued completion would stay undelivered and
    // the check below would pass regardless.
    QTest::qWait(50);
    EXPECT_TRUE(sink.Done.empty());
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// A server stopped under a running job: the job is interrupted, each call says the connection
// is lost; the server started again serves the same session once it connects again.
TEST_F(ShellWithServerTest, LostServerInterruptsJobsUntilTheSessionConnectsAgain)
{
    TSink sink;
    const int before = StartWaiting(30, &sink);
    ASSERT_GT(before, 0);
    Local.Stop();
    // No call is made first: the session must notice the closed connection from the event loop
    // alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.Interrupted.empty(); }, 30000));
    EXPECT_EQ(sink.Interrupted, std::vector<int>{before});
    EXPECT_TRUE(sink.Done.empty());
    EXPECT_TRUE(Broker.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty());
    EXPECT_EQ(Broker.CallRPCStr("ZEMOWHRP VALAGERG", {}), "");
    // Exactly two boxes, one for each failed call, so the interruption itself shows none. ASSERT
    // guards the index on the next line.
    ASSERT_EQ(ErrorBoxes().size(), 2);
    EXPECT_TRUE(ErrorBoxes()[1].contains("lost")) << ErrorBoxes()[1].toStdString();

    QString error;
    ASSERT_TRUE(Local.Start(Temp.filePath("db"), &error)) << error.toStdString();
    ASSERT_TRUE(Local.Connect(Broker, &error)) << error.toStdString();
    EXPECT_FALSE(Broker.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty());
    const int after = StartWaiting(0, &sink);
    // Handles keep rising across connections, so a job of the new connection cannot be mistaken
    // for the interrupted one.
    EXPECT_GT(after, before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.Done.empty(); }, 30000));
    EXPECT_EQ(sink.Done[0].first, after);
    EXPECT_EQ(ErrorBoxes().size(), 2);
}

TEST_F(ShellWithServerTest, MainWindowListsTheSeededReportTypes)
{
    const QStringList types = Broker.CallRPCList("ZEMOWHRP LISTRPTS", {});
    ASSERT_FALSE(types.isEmpty());
    TfrmMain window(Broker);
    window.show();
    ASSERT_NE(window.Control(), nullptr);
    auto* control = qobject_cast<TmqWomensHealthMRX*>(window.Control());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->ReportTypes(), types);
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

TEST_F(ShellWithServerTest, MainWindowRetrievesAReportFromTheServer)
{
    TfrmMain window(Broker);
    window.show();
    auto* control = qobject_cast<TmqWomensHealthMRX*>(window.Control());
    ASSERT_NE(control, nullptr);
    const QStringList& types = control->ReportTypes();
    // Fields are separated by ^ and counted from zero, so section 5 is the sixth. A type marked
    // this way is picked because the test enters no criteria before retrieving.
    const auto line = std::find_if(types.begin(), types.end(), [](const QString& t) {
        return t.section('^', 5, 5) == "noCriteria";
    });
    ASSERT_NE(line, types.end());
    auto* list = control->findChild<TmqListBox*>("lbReportTypes");
    auto* pane = control->findChild<TmqReportView*>("rptText");
    ASSERT_TRUE(list && pane);
    // Relies on the list box showing the types in the order ReportTypes gives them.
    list->SetItemIndex(static_cast<int>(line - types.begin()));
    control->lbReportTypesClick();
    control->acRetrieveReportExecute();
    // Holds without a race, because the completion cannot replace this text until qWaitFor runs
    // the event loop.
    EXPECT_TRUE(pane->Text().contains("in progress")) << pane->Text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->Text().contains("in progress"); }, 60000));
    EXPECT_TRUE(pane->Text().contains(line->section('^', 1, 1), Qt::CaseInsensitive))
        << pane->Text().left(400).toStdString();
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

TEST(ShellWithSharedServer, SignOnDialogLogsInWithTheRightCodesOnly)
{
    UseServerLeakSuppressions();
    QTemporaryDir temp;
    const QString db = temp.filePath("db");
    const QString program = TLocalServer::DefaultProgram();
    ASSERT_EQ(QProcess::execute(program, {"init", db}), 0);
    QProcess adduser;
    adduser.start(program, {"adduser", db, "NURSE,ANN", "--key", "WH REPORTS"});
    // The codes go in through standard input, one on each line, and closing the channel marks the
    // end of input.
    adduser.write("access1\nverify1\n");
    adduser.closeWriteChannel();
    ASSERT_TRUE(adduser.waitForFinished(60000));
    ASSERT_EQ(adduser.exitCode(), 0) << adduser.readAll().toStdString();

    QProcess serve;
    // Port 0 lets the system choose a free one, so the real number has to be read from the
    // server's output.
    serve.start(program, {"serve", db, "--socket", temp.filePath("s.sock"), "--tcp", "0",
                           "--insecure"});
    quint16 port = 0;
    // Output may arrive in pieces, so only whole lines are parsed; one ending in :40123 gives port
    // 40123. The loop gives up when 30 seconds pass with no output or the server exits, leaving
    // port 0.
    while (port == 0 && serve.waitForReadyRead(30000)) {
        while (serve.canReadLine()) {
            const QString line = QString::fromUtf8(serve.readLine()).trimmed();
            if (line.startsWith("listening on tcp:"))
                port = static_cast<quint16>(line.section(':', -1).toUInt());
        }
    }
    ASSERT_NE(port, 0);

    TBrokerSession broker;
    QString error;
    broker.SetTransportSecurity({true, {}}); // a plain test server
    ASSERT_TRUE(broker.ConnectTcp("127.0.0.1", port, &error)) << error.toStdString();
    {
        TfrmLogin dialog(broker);
        dialog.findChild<QLineEdit*>("edUser")->setText("NURSE,ANN");
        dialog.findChild<QLineEdit*>("edAccess")->setText("access1");
        dialog.findChild<QLineEdit*>("edVerify")->setText("wrong");
        dialog.bbButtonsAccepted();
        // A dialog that has not finished also reports Rejected, so the error checks below are what
        // show that the sign-on was tried and refused.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.LastError().isEmpty());
        // Asks isHidden, not isVisible: the dialog is never shown, so isVisible would be false for
        // its children in either case.
        EXPECT_FALSE(dialog.findChild<QLabel*>("lblError")->isHidden());
        EXPECT_TRUE(dialog.findChild<QLineEdit*>("edVerify")->text().isEmpty())
            << "codes are not kept";

        // Only the codes are entered again; the user name must still be in its field from the
        // first try.
        dialog.findChild<QLineEdit*>("edAccess")->setText("access1");
        dialog.findChild<QLineEdit*>("edVerify")->setText("verify1");
        dialog.bbButtonsAccepted();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // The dialog is gone by now, so the sign-on must live in the session.
    EXPECT_GT(broker.UserNumber(), 0);
    EXPECT_EQ(broker.UserName(), "NURSE,ANN");
    // The control learns the user's keys from the sign-on reply.
    EXPECT_EQ(TShellUser(broker).Keys(), QStringList{"WH REPORTS"});
    EXPECT_FALSE(broker.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty());

    broker.Disconnect();
    serve.terminate();
    // Waits for the server to end before the temporary folder under its database is removed.
    EXPECT_TRUE(serve.waitForFinished(30000));
}
