/*
 * Tests the client session against a scripted server running on a thread of the same process. A
 * test starts jobs with recording sinks, lets the server send completions, progress or a hang-up,
 * and then runs the event loop until the sinks have been called, because results are delivered
 * from the loop and not inside a synchronous call. Handlers run on the server's thread, so what
 * they share with a test is atomic or captured by value. The last tests also bound the size of a
 * line and the memory it takes, and read completions straight from a buffer.
 */
#include "BrokerSession.h"
#include "HostFixture.h"
#include "ScriptServer.h"
#include "mqCommaText.h"

#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/prctl.h>

using wire::json;

namespace {

// Keeps what the session tells it, in order of arrival, for the test to compare. The session is
// handed its plain address, so it has to live as long as its jobs may still report.
class TRecordingSink final : public IHostSessionEvents
{
public:
    THostStatus OnRPCComplete(int handle, const TReportText& result) noexcept override
    {
        // A depth of 2 means that a delivery began while During of an earlier one was still
        // running, as from a nested event loop.
        if (++FDepth > 1)
            Reentered = true;
        // Stored before During runs, so During can tell by the size of Done which delivery it is
        // in: 1 in the first.
        Done.push_back({handle, result.Lines()});
        Raw.push_back(result);
        if (During)
            During();
        --FDepth;
        return THostStatus::Ok;
    }
    THostStatus OnRPCInterrupted(int handle) noexcept override
    {
        Interrupted.push_back(handle);
        return THostStatus::Ok;
    }

    THostStatus OnRPCProgress(int handle, qint64 done, qint64 total) noexcept override
    {
        Progress.push_back({handle, done, total});
        return THostStatus::Ok;
    }

    std::vector<std::pair<int, QStringList>> Done;
    std::vector<int> Interrupted;
    // Handle, done and total; a total of -1 stands for one the server did not give.
    std::vector<std::array<qint64, 3>> Progress;
    std::vector<TReportText> Raw;
    // Called from a noexcept method: an exception that leaves it ends the process.
    std::function<void()> During;
    bool Reentered = false;

private:
    int FDepth = 0;
};

// Empty when the parameters do not decode as a call, so a handler that compares the name leaves
// such messages to Standard.
std::string Rpc(const wire::TMessage& m)
{
    wire::TCallParams call;
    std::string why;
    return wire::DecodeCall(m.Params, call, &why) ? call.Rpc : std::string();
}

// Answers a small set of procedures; anything else is left to the test's own handler.
void Standard(TScriptServer& s, const wire::TMessage& m)
{
    const std::string rpc = Rpc(m);
    if (m.Method == wire::kLogin) {
        s.Reply(m.Id, wire::EncodeLoginResult({1, "USER,TEST"}));
    } else if (m.Method == wire::kCall && rpc == "TEXT") {
        s.Reply(m.Id, json{{"text", "1^ok \xC3\xA9"}});
    } else if (m.Method == wire::kCall && rpc == "LINES") {
        s.Reply(m.Id, json{{"lines", {"one", "two"}}});
    } else if (m.Method == wire::kCall && rpc == "ECHO") {
        // One line per parameter: its wire form.
        json lines = json::array();
        for (const json& p : m.Params["params"])
            lines.push_back(p.dump());
        s.Reply(m.Id, json{{"lines", lines}});
    } else if (m.Method == wire::kStart) {
        // The test chooses the handle by the first parameter: Start(11, sink) sends {"int":11} and
        // is answered 11. Without parameters the handle is 1.
        s.Reply(m.Id, wire::EncodeHandle(m.Params["params"].empty()
                                             ? 1
                                             : m.Params["params"][0]["int"].get<int>()));
    } else if (m.Method == wire::kCancel) {
        // Cancel gets a reply like any request, which the session has to keep apart from the reply
        // of the next call.
        s.Reply(m.Id, json::object());
    }
}

class BrokerSessionTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // Set before connecting, so that the first message already finds these answers.
        Server.SetHandler(Standard);
        QString error;
        ASSERT_TRUE(Broker.ConnectLocal(Server.SocketPath(), &error)) << error.toStdString();
    }

    // The test's handler first, then the standard answers.
    void Handle(std::function<bool(TScriptServer&, const wire::TMessage&)> special)
    {
        // The handler holds its own copy of special, as it stays installed after the caller's
        // function object is gone. True from special means that the message is dealt with, even
        // when it was left without an answer on purpose.
        Server.SetHandler([special](TScriptServer& s, const wire::TMessage& m) {
            if (!special(s, m))
                Standard(s, m);
        });
    }

    // Returns the handle the sink will see. It equals the one asked for on the first connection
    // and is shifted after a reconnect.
    int Start(int handle, TRecordingSink& sink)
    {
        return Broker.CallRPCAsync("ZEMOWHRP GETRPT", {TParam::Int(handle)}, &sink);
    }

    QStringList ErrorBoxes() const { return Messages.TextsOf(FakeMessages::TKind::Error); }

    // Declared before Broker and so destroyed after it: the session goes while its server still
    // runs.
    TScriptServer Server;
    TBrokerSession Broker;
};

} // namespace

TEST_F(BrokerSessionTest, SynchronousCallsCarryEveryParameterKindAndReturnTheReply)
{
    TMultList pairs;
    pairs.Add("\"BWCC\",\"12\"", "");
    pairs.Add(".02", "a^b \xC3\xA9");
    // ECHO gives back one line for each parameter, the JSON it had on the wire, so this compares
    // the encoding itself: an int64 goes as a string and a list as pairs.
    const QStringList echoed = Broker.CallRPCList(
        "ECHO", {TParam::Int(5), TParam::Int64(9002086), TParam::Chr('P'),
                 TParam::Txt(QString::fromUtf8("x\"y\n\xC3\xA9")), TParam::List(pairs)});
    EXPECT_EQ(echoed,
              QStringList({R"({"int":5})", R"({"int64":"9002086"})", R"({"chr":"P"})",
                           QString::fromUtf8(R"({"txt":"x\"y\n)"
                                             "\xC3\xA9"
                                             R"("})"),
                           QString::fromUtf8(R"({"list":[["\"BWCC\",\"12\"",""],[".02","a^b )"
                                             "\xC3\xA9"
                                             R"("]]})")}));

    EXPECT_EQ(Broker.CallRPCStr("TEXT", {}), QString::fromUtf8("1^ok \xC3\xA9"));
    EXPECT_EQ(Broker.CallRPCStr("LINES", {}), "one") << "a lines reply gives its first line";

    // The reply replaces what the list held, and the reference returned is the caller's own list.
    QStringList dest = {"old", "lines", "here"};
    QStringList& back = Broker.CallRPCList("LINES", {}, &dest);
    EXPECT_EQ(&back, &dest);
    EXPECT_EQ(dest, QStringList({"one", "two"}));
    // The other way round, a text reply to a list call becomes a list of one line.
    EXPECT_EQ(Broker.CallRPCList("TEXT", {}), QStringList({QString::fromUtf8("1^ok \xC3\xA9")}));
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

TEST_F(BrokerSessionTest, CallRPCBoolReadsTheBooleanText)
{
    // An empty text is false and not an error.
    const std::pair<const char*, bool> cases[] = {{"1", true}, {"0", false}, {"", false}};
    for (const auto& [text, expected] : cases) {
        Handle([text](TScriptServer& s, const wire::TMessage& m) {
            if (Rpc(m) != "BOOL")
                return false;
            s.Reply(m.Id, json{{"text", text}});
            return true;
        });
        EXPECT_EQ(Broker.CallRPCBool("BOOL", {}), expected) << text;
    }
}

TEST_F(BrokerSessionTest, FailedCallShowsTheServerMessageAndReturnsNothing)
{
    // Everything except a login fails, the start of a job included.
    Handle([](TScriptServer& s, const wire::TMessage& m) {
        if (m.Method == wire::kLogin)
            return false;
        s.ReplyError(m.Id, -32002, "<UNDEF>LIST+3^ZEMOWHRP,%GTM-E-UNDEF");
        return true;
    });
    EXPECT_EQ(Broker.CallRPCStr("X", {}), "");
    EXPECT_FALSE(Broker.CallRPCBool("X", {}));
    QStringList dest = {"stale"};
    // A failed call empties the caller's list, so old lines cannot pass for the reply.
    EXPECT_TRUE(Broker.CallRPCList("X", {}, &dest).isEmpty());
    TRecordingSink sink;
    EXPECT_EQ(Broker.CallRPCAsync("X", {}, &sink), 0);
    // One box for each of the four calls above: text, boolean, list and start.
    EXPECT_EQ(ErrorBoxes(), QStringList(4, "<UNDEF>LIST+3^ZEMOWHRP,%GTM-E-UNDEF"));
    EXPECT_EQ(Broker.RunningJobs(), 0);
}

TEST_F(BrokerSessionTest, StartAnswerWithoutAValidHandleFailsTheStart)
{
    // Zero is no job; 4294967296 is 2^32, which would turn into 0 if cut to 32 bits; the last has
    // no handle at all.
    for (const json& bad : {json{{"handle", 0}}, json{{"handle", 4294967296LL}}, json{{"x", 1}}}) {
        Handle([bad](TScriptServer& s, const wire::TMessage& m) {
            if (m.Method != wire::kStart)
                return false;
            s.Reply(m.Id, bad);
            return true;
        });
        TRecordingSink sink;
        EXPECT_EQ(Broker.CallRPCAsync("ZEMOWHRP GETRPT", {}, &sink), 0) << bad.dump();
    }
    EXPECT_EQ(ErrorBoxes().size(), 3);
}

TEST_F(BrokerSessionTest, CompletionsReachTheirOwnSinksAsTheirLines)
{
    TRecordingSink first, second;
    ASSERT_EQ(Start(11, first), 11);
    ASSERT_EQ(Start(12, second), 12);
    // Quotes, an empty line, leading spaces, commas and non-ASCII text must all arrive as sent,
    // with nothing trimmed or split.
    const std::vector<std::string> lines = {"Report \"A\", page 1", "", "  indented  ",
                                            "caf\xC3\xA9 ^ 1,2", "**PAGE BREAK**"};
    // Completed in the reverse order of their start, so that only the handle can lead each result
    // to its sink.
    Server.Complete(12, {"only"});
    Server.Complete(11, lines);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Done.size() + second.Done.size() == 2; }));
    ASSERT_EQ(first.Done.size(), 1u);
    EXPECT_EQ(first.Done[0].first, 11);
    QStringList expected;
    for (const std::string& l : lines)
        expected << QString::fromStdString(l);
    EXPECT_EQ(first.Done[0].second, expected);
    EXPECT_EQ(first.Raw[0].LineUtf8(3), "caf\xC3\xA9 ^ 1,2") << "UTF-8, not UTF-16";
    ASSERT_EQ(second.Done.size(), 1u);
    EXPECT_EQ(second.Done[0], (std::pair<int, QStringList>{12, {"only"}}));
    EXPECT_EQ(Broker.RunningJobs(), 0);

    // A second completion for a finished job goes nowhere.
    Server.Complete(11, {"again"});
    // That nothing comes can only be seen by running the loop for a while.
    QTest::qWait(50);
    EXPECT_EQ(first.Done.size(), 1u);
}

TEST_F(BrokerSessionTest, JobEndingBeforeItsStartIsAnsweredStillReachesItsSink)
{
    Handle([](TScriptServer& s, const wire::TMessage& m) {
        if (m.Method != wire::kStart)
            return false;
        // The completion goes out ahead of the reply that names the job, so the session reads a
        // result for a handle it does not know yet and has to keep it until the start is answered.
        s.Complete(21, {"quick"});
        s.Reply(m.Id, wire::EncodeHandle(21));
        return true;
    });
    TRecordingSink sink;
    ASSERT_EQ(Broker.CallRPCAsync("ZEMOWHRP GETRPT", {}, &sink), 21);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.Done.empty(); }));
    EXPECT_EQ(sink.Done[0], (std::pair<int, QStringList>{21, {"quick"}}));
}

TEST_F(BrokerSessionTest, FailedJobCompletesWithTheErrorAsItsOneLine)
{
    TRecordingSink sink;
    ASSERT_EQ(Start(3, sink), 3);
    Server.Fail(3, "The report job failed: <DIVZERO>");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.Done.empty(); }));
    // A failed job ends as a completion and not as an interruption, and without a box.
    EXPECT_EQ(sink.Done[0].second, QStringList({"The report job failed: <DIVZERO>"}));
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

TEST_F(BrokerSessionTest, MalformedCompletionTellsItsSinkRatherThanDroppingLines)
{
    TRecordingSink sink;
    ASSERT_EQ(Start(13, sink), 13);
    // The number between two strings spoils the array. Leaving it out would pass a short report
    // off as a whole one, so the sink gets one line that says so.
    Server.Send(
        wire::MakeNotification(wire::kComplete, json{{"handle", 13}, {"lines", {"a", 5, "b"}}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.Done.empty(); }));
    ASSERT_EQ(sink.Done[0].second.size(), 1);
    EXPECT_TRUE(sink.Done[0].second[0].contains("could not be read"));
}

TEST_F(BrokerSessionTest, CompletionArrivingDuringASynchronousCallIsDeliveredAfterIt)
{
    TRecordingSink sink;
    ASSERT_EQ(Start(7, sink), 7);
    Handle([](TScriptServer& s, const wire::TMessage& m) {
        if (Rpc(m) != "SLOW")
            return false;
        // Both messages use one stream, so the session has to read past this completion to reach
        // the reply it waits for.
        s.Complete(7, {"done"});
        // Leaves time for the completion to be read by itself, while the call is still waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        s.Reply(m.Id, json{{"text", "slow"}});
        return true;
    });
    bool timerRan = false;
    // A timer of 0 ms is due at once, so it would fire if the call ran the event loop even
    // briefly.
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_EQ(Broker.CallRPCStr("SLOW", {}), "slow");
    EXPECT_FALSE(timerRan) << "a synchronous call must not run the event loop";
    EXPECT_TRUE(sink.Done.empty()) << "nothing is delivered inside a synchronous call";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.Done.empty(); }));
    EXPECT_EQ(sink.Done[0], (std::pair<int, QStringList>{7, {"done"}}));
}

TEST_F(BrokerSessionTest, CompletionArrivingDuringADeliveryWaitsForItsEnd)
{
    TRecordingSink sink;
    ASSERT_EQ(Start(1, sink), 1);
    ASSERT_EQ(Start(2, sink), 2);
    Handle([](TScriptServer& s, const wire::TMessage& m) {
        if (Rpc(m) != "SLOW")
            return false;
        s.Complete(2, {"second"});
        s.Reply(m.Id, json{{"text", "x"}});
        return true;
    });
    // The first delivery makes a synchronous call, during which the second job completes; a
    // nested event loop in the handler must not deliver it either.
    sink.During = [&] {
        // During runs in the second delivery too, where the size is 2; without this check the call
        // would be made again there.
        if (sink.Done.size() == 1) {
            Broker.CallRPCStr("SLOW", {});
            // This nested loop is where the second completion, already read by the call above,
            // could wrongly come in.
            QTest::qWait(30);
        }
    };
    Server.Complete(1, {"first"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.Done.size() == 2; }));
    EXPECT_FALSE(sink.Reentered);
    EXPECT_EQ(sink.Done[0].second, QStringList({"first"}));
    EXPECT_EQ(sink.Done[1].second, QStringList({"second"}));
}

// A modal dialog's event loop delivers; an open pop-up menu holds, and what it held is
// delivered as it closes, before the command chosen from it runs.
TEST_F(BrokerSessionTest, CompletionsReachSinksInsideDialogsButWaitForAnOpenMenu)
{
    TRecordingSink sink;
    ASSERT_EQ(Start(15, sink), 15);
    QDialog dialog;
    bool deliveredDuringDialog = false;
    // Both timers fire once exec has started the dialog's own loop: the first sends, the second
    // waits for the delivery.
    QTimer::singleShot(0, [&] { Server.Complete(15, {"in the dialog"}); });
    QTimer::singleShot(0, [&] {
        // The wait is bounded and the dialog accepted in either case, so a completion that does
        // not come fails the test instead of hanging it.
        deliveredDuringDialog = QTest::qWaitFor([&] { return !sink.Done.empty(); }, 5000);
        dialog.accept();
    });
    dialog.exec();
    EXPECT_TRUE(deliveredDuringDialog);

    ASSERT_EQ(Start(16, sink), 16);
    QMenu menu;
    QAction* command = menu.addAction(QStringLiteral("Cancel"));
    std::size_t seenByCommand = 0;
    QObject::connect(command, &QAction::triggered, [&] { seenByCommand = sink.Done.size(); });
    // Starts as true, so the test also fails if the timer below does not run.
    bool deliveredDuringMenu = true;
    QTimer::singleShot(0, [&] { Server.Complete(16, {"behind the menu"}); });
    // The 300 ms give the completion time to arrive while the menu is open.
    QTimer::singleShot(300, [&] {
        deliveredDuringMenu = sink.Done.size() > 1;
        // As a click on the command does: the menu hides, then the command runs.
        menu.hide();
        command->trigger();
    });
    menu.exec(QPoint(10, 10));
    EXPECT_FALSE(deliveredDuringMenu);
    // The one from the dialog and the one held behind the menu: the held delivery came before the
    // command ran.
    EXPECT_EQ(seenByCommand, 2u);
    ASSERT_EQ(sink.Done.size(), 2u);
    EXPECT_EQ(sink.Done[1].second, QStringList({"behind the menu"}));
}

TEST_F(BrokerSessionTest, CancelSendsCancelAndDropsAnyLaterCompletion)
{
    TRecordingSink sink;
    ASSERT_EQ(Start(5, sink), 5);
    Broker.CancelRPCAsync(5);
    // The request is taken in on the server's thread, so it may not be recorded yet when
    // CancelRPCAsync returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Server.ReceivedMethod(wire::kCancel).empty(); }));
    std::int64_t handle = 0;
    std::string why;
    ASSERT_TRUE(wire::DecodeHandle(Server.ReceivedMethod(wire::kCancel)[0].Params, handle, &why));
    EXPECT_EQ(handle, 5);
    Server.Complete(5, {"late"});

    // A completion already read but not yet delivered is dropped too.
    ASSERT_EQ(Start(6, sink), 6);
    Handle([](TScriptServer& s, const wire::TMessage& m) {
        if (Rpc(m) != "PING")
            return false;
        // Sent ahead of the reply, so when the call returns the session has read this completion,
        // but no event loop has run to deliver it; the cancel that follows finds it waiting.
        s.Complete(6, {"queued"});
        s.Reply(m.Id, json{{"text", "pong"}});
        return true;
    });
    EXPECT_EQ(Broker.CallRPCStr("PING", {}), "pong");
    Broker.CancelRPCAsync(6);

    QTest::qWait(50);
    EXPECT_TRUE(sink.Done.empty());
    EXPECT_EQ(Broker.CallRPCStr("TEXT", {}), QString::fromUtf8("1^ok \xC3\xA9"))
        << "the answers to cancel are not taken for a call's reply";
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

TEST_F(BrokerSessionTest, ForgottenSinkGetsNothing)
{
    TRecordingSink gone, kept;
    ASSERT_EQ(Start(8, gone), 8);
    ASSERT_EQ(Start(9, kept), 9);
    Broker.ForgetSink(&gone);
    Server.Complete(8, {"x"});
    Server.Complete(9, {"y"});
    // Job 8's completion went out first on the same connection, so once this one is delivered the
    // other has been read as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !kept.Done.empty(); }));
    QTest::qWait(20);
    EXPECT_TRUE(gone.Done.empty());
}

// A lost connection ends the running jobs as interrupted, after the completions read before
// it; every call that fails afterwards says so, through the host's reporter when it has one.
TEST_F(BrokerSessionTest, LostConnectionInterruptsJobsAndEveryLaterCallSaysSo)
{
    // The signal is counted through the whole test: calls that fail after the loss must not raise
    // it again.
    QSignalSpy lost(&Broker, &TBrokerSession::ConnectionLost);
    TRecordingSink sink;
    ASSERT_EQ(Start(4, sink), 4);
    ASSERT_EQ(Start(5, sink), 5);
    EXPECT_EQ(Broker.RunningJobs(), 2);
    // Bytes sent before the shutdown still reach the client, so job 5 completes and job 4 alone is
    // interrupted.
    Server.Complete(5, {"arrived first"});
    Server.CloseClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.Interrupted.empty(); }));
    EXPECT_EQ(sink.Interrupted, std::vector<int>{4});
    ASSERT_EQ(sink.Done.size(), 1u);
    EXPECT_EQ(sink.Done[0], (std::pair<int, QStringList>{5, {"arrived first"}}));
    EXPECT_EQ(Broker.RunningJobs(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lost.count() == 1; }));
    EXPECT_TRUE(Broker.IsLost());

    EXPECT_EQ(Broker.CallRPCStr("TEXT", {}), "");
    EXPECT_FALSE(Broker.CallRPCBool("TEXT", {}));
    EXPECT_TRUE(Broker.CallRPCList("LINES", {}).isEmpty());
    EXPECT_EQ(Broker.CallRPCAsync("X", {}, &sink), 0);
    // Adds no box: the job has already ended, so the count below stays at the four failed calls.
    Broker.CancelRPCAsync(4);
    ASSERT_EQ(ErrorBoxes().size(), 4);
    for (const QString& box : ErrorBoxes())
        EXPECT_TRUE(box.contains("lost")) << box.toStdString();
    QStringList reported;
    Broker.SetLossReporter([&](const QString& text) { reported << text; });
    EXPECT_EQ(Broker.CallRPCStr("TEXT", {}), "");
    EXPECT_EQ(reported.size(), 1);
    // The reporter took the place of the box, so the number of boxes has not grown.
    EXPECT_EQ(ErrorBoxes().size(), 4);
    EXPECT_EQ(lost.count(), 1);
}

// Connecting again after a loss: the new connection's handles (the server counts from 1 again)
// are new to the sinks, so nothing of the old connection is taken for a new job.
TEST_F(BrokerSessionTest, HandlesAfterAReconnectAreNewToTheSinks)
{
    TRecordingSink old, fresh;
    const int first = Start(3, old);
    ASSERT_EQ(first, 3);
    Server.CloseClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !old.Interrupted.empty(); }));
    QString error;
    ASSERT_TRUE(Broker.ConnectLocal(Server.SocketPath(), &error)) << error.toStdString();
    EXPECT_FALSE(Broker.IsLost());
    // The server answers 3 again. Handles are mapped above the highest of the old connection, as
    // in TBrokerJobs, so with 3 used there the sink sees 3 + 3 = 6.
    const int second = Start(3, fresh);
    EXPECT_GT(second, first);
    Server.Complete(3, {"new"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fresh.Done.empty(); }));
    EXPECT_EQ(fresh.Done[0], (std::pair<int, QStringList>{second, {"new"}}));
    EXPECT_TRUE(old.Done.empty());
    Broker.CancelRPCAsync(first); // an old job: nothing is sent for it
    // The shift stays the same within a connection: 9 becomes 12, which is 6 above the 6 before
    // it.
    ASSERT_EQ(Start(9, fresh), second + 6);
    Broker.CancelRPCAsync(second + 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Server.ReceivedMethod(wire::kCancel).empty(); }));
    std::int64_t handle = 0;
    std::string why;
    ASSERT_TRUE(wire::DecodeHandle(Server.ReceivedMethod(wire::kCancel).back().Params, handle, &why));
    EXPECT_EQ(handle, 9) << "the server is told its own handle";
    // The one for job 9; cancelling the old handle sent nothing.
    EXPECT_EQ(Server.ReceivedMethod(wire::kCancel).size(), 1u);
}

// The box of a failed call runs an event loop; the call has not returned, so nothing is
// delivered there.
TEST_F(BrokerSessionTest, NothingIsDeliveredInsideAFailedCallsBox)
{
    TRecordingSink sink;
    ASSERT_EQ(Start(2, sink), 2);
    Handle([](TScriptServer& s, const wire::TMessage& m) {
        if (Rpc(m) != "DIE")
            return false;
        // The completion comes first, then the hang-up in place of a reply, so the call fails with
        // a result already read.
        s.Complete(2, {"done"});
        s.CloseClient();
        return true;
    });
    // Starts as true, so a reporter that is not called fails the test too.
    bool deliveredInBox = true;
    Broker.SetLossReporter([&](const QString&) {
        // Stands for the box: it runs the event loop while the failed call is still on the stack.
        QTest::qWait(200);
        deliveredInBox = !sink.Done.empty();
    });
    EXPECT_EQ(Broker.CallRPCStr("DIE", {}), "");
    EXPECT_FALSE(deliveredInBox);
    // Now the call has returned, and the result read before the loss is still delivered, not
    // replaced by an interruption.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.Done.empty(); }));
    EXPECT_EQ(sink.Done[0].second, QStringList({"done"}));
}

TEST_F(BrokerSessionTest, ConnectionLostDuringASynchronousCallFailsIt)
{
    Handle([](TScriptServer& s, const wire::TMessage& m) {
        if (Rpc(m) != "DIE")
            return false;
        // Closed without an answer, so it is the loss that ends the waiting call.
        s.CloseClient();
        return true;
    });
    EXPECT_EQ(Broker.CallRPCStr("DIE", {}), "");
    EXPECT_EQ(Broker.CallRPCStr("TEXT", {}), "");
    // The call that was cut off and the one made on the dead connection report one box each.
    ASSERT_EQ(ErrorBoxes().size(), 2);
    EXPECT_TRUE(ErrorBoxes()[0].contains("lost"));
}

TEST_F(BrokerSessionTest, UnreadableOrOversizeAnswersBreakTheConnectionWithAClearError)
{
    struct TCase
    {
        std::string Answer;
        const char* Shown;
    };
    const TCase cases[] = {
        {"this is not json\n", "could not be read"},
        {R"({"jsonrpc":"2.0","id":1,"result":{"text":")" + std::string(5000, 'x') + "\"}}\n",
         "size limit"},
    };
    for (const TCase& c : cases) {
        // Each pass counts its own boxes from zero.
        Messages.Clear();
        // The first answer is far below 1024 bytes and the second above 5000, so each fails for
        // its own reason.
        Broker.SetLineLimit(1024);
        QString error;
        // The pass before has broken its connection, so a new one is needed.
        ASSERT_TRUE(Broker.ConnectLocal(Server.SocketPath(), &error));
        // The answer is the handler's own: the server's thread may still be sending it when
        // the session has given up on the line and the test has ended.
        Handle([answer = c.Answer](TScriptServer& s, const wire::TMessage& m) {
            if (Rpc(m) != "BAD")
                return false;
            s.Send(answer);
            return true;
        });
        EXPECT_EQ(Broker.CallRPCStr("BAD", {}), "");
        ASSERT_EQ(ErrorBoxes().size(), 1) << c.Shown;
        EXPECT_TRUE(ErrorBoxes()[0].contains(c.Shown)) << ErrorBoxes()[0].toStdString();
    }
}

namespace {

// Under AddressSanitizer freed memory waits in quarantine: resident figures tell nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryFigures = false;
#else
constexpr bool kMemoryFigures = true;
#endif

// A figure of this process's /proc status ("VmHWM:", "VmRSS:") in bytes.
std::size_t StatusBytes(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The figures are in kB, so the shift by 10 makes them bytes: "VmRSS:  2048 kB" is cut after
    // the name and trimmed, its first word read as 2048, and the result is 2097152. A name that is
    // not there gives 0.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(static_cast<qsizetype>(std::strlen(name)))
                       .trimmed()
                       .split(' ')[0]
                       .toULongLong()
                   << 10;
    return 0;
}

// Starts the process's peak resident memory afresh from what it holds now.
bool ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Linux sets VmHWM back to the current resident size when 5 is written here; false if the file
    // cannot be opened or written.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The server's table of limits: asked for once a connection, after sign-on and without a word
// to the user; a server without the call gives none, so the editors keep their behaviour.
TEST_F(BrokerSessionTest, TheLimitsTableIsAskedOnceAConnectionAndAnOlderServerHasNone)
{
    // Both are used on the server's thread and on the test's, hence atomic.
    std::atomic<int> asked{0};
    std::atomic<bool> offered{true};
    Handle([&](TScriptServer& s, const wire::TMessage& m) {
        if (m.Method != wire::kCall || Rpc(m) != "ZEMOWH LIMITS")
            return false;
        ++asked;
        // The second row is malformed, and must not cost the first one its place in the table.
        if (offered)
            s.Reply(m.Id, json{{"lines", {"ZEMOWHRP VALTXTRG^1^txt^200^^^text range", "bad"}}});
        else
            s.ReplyError(m.Id, -32601, "unknown procedure: ZEMOWH LIMITS");
        return true;
    });
    EXPECT_EQ(Broker.ParamLimits(), nullptr); // not signed on yet: not asked
    EXPECT_EQ(asked, 0);
    QString error;
    ASSERT_TRUE(Broker.Login({}, {}, {}, &error)) << error.toStdString();
    const TParamLimits* limits = Broker.ParamLimits();
    ASSERT_NE(limits, nullptr);
    // From the row above: procedure, parameter 1, its kind, then 200 as the most bytes.
    EXPECT_EQ(limits->MaxBytes("ZEMOWHRP VALTXTRG", 1), 200);
    EXPECT_TRUE(limits->Offers("ZEMOWHRP VALTXTRG"));
    EXPECT_FALSE(limits->Offers("ZEMOWHRP CHKRANGE"));
    Broker.ParamLimits();
    // The second request was answered from the table already held.
    EXPECT_EQ(asked, 1);

    offered = false;
    // A new connection may lead to another server, so the table of the old one must not be used on
    // it.
    Broker.Disconnect();
    ASSERT_TRUE(Broker.ConnectLocal(Server.SocketPath(), &error)) << error.toStdString();
    ASSERT_TRUE(Broker.Login({}, {}, {}, &error)) << error.toStdString();
    EXPECT_EQ(Broker.ParamLimits(), nullptr);
    EXPECT_EQ(Broker.ParamLimits(), nullptr);
    // One more for the new connection, although two calls were made: the refusal is remembered as
    // well.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(Messages.Texts().isEmpty()) << Messages.Texts().join(" | ").toStdString();
}

} // namespace

TEST_F(BrokerSessionTest, ABigCompletionInManySmallReadsLandsWholeWithOrWithoutHugePages)
{
    // About 10 MB: the buffer it is read into grows through the heap and several mappings.
    std::vector<std::string> lines;
    QStringList expected;
    for (int i = 0; i < 150000; ++i) {
        // The quotes and the tab are escaped in JSON and the accented letter takes three bytes, so
        // a read can end inside any of them. The changing tail shifts where lines end.
        lines.push_back("row " + std::to_string(i) + " \"NGUY\xE1\xBB\x84N\"\t, " +
                        std::string(static_cast<std::size_t>(i % 97), 'x'));
        expected << QString::fromStdString(lines.back());
    }
    // Both notifications form one run of bytes, which is cut below without regard to where the
    // first one ends.
    const std::string stream =
        wire::MakeNotification(wire::kComplete, wire::EncodeComplete({31, false, lines, {}})) +
        wire::MakeNotification(wire::kComplete, wire::EncodeComplete({32, false, {"after"}, {}}));
    for (const bool huge : {true, false}) {
        // Refused huge pages are the fallback: the same buffers with plain pages.
        ::prctl(PR_SET_THP_DISABLE, huge ? 0 : 1, 0, 0, 0);
        TRecordingSink big, next;
        // The second pass uses the same handles on the same connection, which works because both
        // jobs of the first pass have finished.
        ASSERT_EQ(Start(31, big), 31);
        ASSERT_EQ(Start(32, next), 32);
        // Pieces of odd sizes, with pauses, so that the client reads many times; the second
        // completion's first bytes arrive with the first's last.
        std::thread sender([&] {
            // Taken in turn, from a single byte to more than a socket usually holds, so that reads
            // end at many different places.
            const std::size_t sizes[] = {1, 7, 4093, 65537, 300001};
            std::size_t at = 0;
            for (int n = 0; at < stream.size(); ++n) {
                const std::size_t size = std::min(sizes[n % 5], stream.size() - at);
                Server.Send(stream.substr(at, size));
                at += size;
                if (n % 8 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // This thread has to read while the other sends: Send blocks when the socket is full, so
        // sending from here could wait for itself.
        const bool done = QTest::qWaitFor([&] { return big.Done.size() + next.Done.size() == 2; },
                                          30000);
        // Joined before the assertion, which may leave the function: destroying a thread that is
        // still joinable ends the process.
        sender.join();
        ASSERT_TRUE(done) << (huge ? "huge pages" : "plain pages");
        ASSERT_EQ(big.Done.size(), 1u);
        EXPECT_EQ(big.Done[0].second.size(), expected.size());
        // Compared inside EXPECT_TRUE, so that a mismatch does not print 150000 lines twice.
        EXPECT_TRUE(big.Done[0].second == expected) << (huge ? "huge pages" : "plain pages");
        EXPECT_EQ(big.Raw[0].LineUtf8(12345), lines[12345]);
        ASSERT_EQ(next.Done.size(), 1u);
        EXPECT_EQ(next.Done[0].second, QStringList{"after"});
        EXPECT_TRUE(ErrorBoxes().isEmpty());
    }
    ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
}

TEST_F(BrokerSessionTest, AnOverLimitLineIsRefusedAsItPassesTheLimitAndIsNotKept)
{
    constexpr std::size_t kLimit = std::size_t{64} << 20;
    // With 64 MiB as the limit this is 1 GiB, the end of the loop below should the client keep
    // reading.
    constexpr std::size_t kFlood = 16 * kLimit;
    Broker.SetLineLimit(kLimit);
    std::atomic<std::size_t> sent = 0;
    std::atomic<bool> stopped = false;
    Handle([&sent, &stopped](TScriptServer& s, const wire::TMessage& m) {
        if (Rpc(m) != "FLOOD")
            return false;
        // An answer that does not end, sent until the client stops taking it.
        s.Send(R"({"jsonrpc":"2.0","id":)" + m.Id.dump() + R"(,"result":{"text":")");
        const std::string chunk(1 << 20, 'x');
        // Send gives false once the client has closed its end, which is how the handler learns
        // that the line was refused.
        while (sent < kFlood && s.Send(chunk))
            sent += chunk.size();
        stopped = true;
        return true;
    });
    // The peak counts from here, so what earlier tests used does not hide what this call takes.
    ASSERT_TRUE(ResetPeak());
    const std::size_t before = StatusBytes("VmRSS:");
    EXPECT_EQ(Broker.CallRPCStr("FLOOD", {}), "");
    const std::size_t peak = StatusBytes("VmHWM:");
    ASSERT_EQ(ErrorBoxes().size(), 1);
    EXPECT_TRUE(ErrorBoxes()[0].contains("size limit")) << ErrorBoxes()[0].toStdString();
    EXPECT_TRUE(Broker.IsLost());
    // The handler works on this test's local variables, so the test must also not return before it
    // is done with them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.load(); }, 20000));
    // What the sockets held when the client stopped reading, not the rest of the flood.
    EXPECT_LT(sent.load(), 2 * kLimit) << "the client read on past the limit";
    if (kMemoryFigures) {
        // 64 MiB and a quarter, 80 MiB in all: room for the line once, not for a second copy of
        // it. The server's own chunk is in the figure too, as it runs in this process.
        EXPECT_LE(peak - before, kLimit + kLimit / 4)
            << "peak " << (peak >> 20) << " MiB, before " << (before >> 20) << " MiB";
    }
}

TEST(BrokerSessionSettings, TheLineLimitIsASettingWithADefaultAboveAnyReport)
{
    QSettings settings;
    // A value left in the settings would hide the default.
    settings.remove(QLatin1String(TBrokerSession::kLineLimitKey));
    EXPECT_EQ(TBrokerSession().LineLimit(), std::size_t{1} << 30);
    // Spaces around the number are accepted. 1048576 is the least value allowed; one less gives
    // the default and not the least.
    const std::pair<const char*, std::size_t> cases[] = {
        {"2147483648", std::size_t{2} << 30},           {" 1048576 ", std::size_t{1} << 20},
        {"1048575", TBrokerSession::kDefaultLineLimit}, // below the least: the default
        {"a lot", TBrokerSession::kDefaultLineLimit},   {"-5", TBrokerSession::kDefaultLineLimit},
    };
    for (const auto& [text, limit] : cases) {
        settings.setValue(QLatin1String(TBrokerSession::kLineLimitKey), QString::fromLatin1(text));
        settings.sync();
        EXPECT_EQ(TBrokerSession().LineLimit(), limit) << text;
    }
    // Removed again, so that later tests see the default.
    settings.remove(QLatin1String(TBrokerSession::kLineLimitKey));
}

TEST_F(BrokerSessionTest, LateReplyAfterATimeoutIsNotTakenForTheNextOne)
{
    std::atomic<int> muteId = 0;
    Handle([&muteId](TScriptServer&, const wire::TMessage& m) {
        if (Rpc(m) != "MUTE")
            return false;
        // The id is kept and no reply sent, so the call runs into its timeout.
        muteId = m.Id.get<int>();
        return true;
    });
    // Holds for the later call too, which therefore has to be answered within 100 ms.
    Broker.SetCallTimeout(std::chrono::milliseconds(100));
    EXPECT_EQ(Broker.CallRPCStr("MUTE", {}), "");
    ASSERT_EQ(ErrorBoxes().size(), 1);
    EXPECT_TRUE(ErrorBoxes()[0].contains("in time"));
    // Written before the next request is made, so it lies in the stream ahead of the right reply;
    // only its id tells the session to skip it.
    Server.Reply(muteId.load(), json{{"text", "late"}});
    EXPECT_EQ(Broker.CallRPCStr("TEXT", {}), QString::fromUtf8("1^ok \xC3\xA9"));
}

TEST(BrokerSessionLogin, LoginOverTcpTakesTheUserOrTheServerReason)
{
    TScriptServer server(TScriptServer::TTransport::Tcp);
    server.SetHandler([](TScriptServer& s, const wire::TMessage& m) {
        wire::TLoginParams login;
        std::string why;
        if (m.Method != wire::kLogin)
            s.ReplyError(m.Id, -32001, "Not logged in.");
        else if (wire::DecodeLogin(m.Params, login, &why) && login.Access == "ac" &&
                 login.Verify == "ve\xC3\xA9")
            s.Reply(m.Id, wire::EncodeLoginResult({42, "NURSE,ANN"}));
        else
            s.ReplyError(m.Id, -32001, "Not a valid access code/verify code pair.");
    });
    TBrokerSession broker;
    QString error;
    broker.SetTransportSecurity({true, {}}); // a plain test server
    ASSERT_TRUE(broker.ConnectTcp("127.0.0.1", server.Port(), &error)) << error.toStdString();
    EXPECT_EQ(broker.ServerName(), QString("127.0.0.1:%1").arg(server.Port()));
    // A refused login leaves the connection open: the next one succeeds without connecting again.
    EXPECT_FALSE(broker.Login("ann", "ac", "wrong", &error));
    EXPECT_EQ(error, "Not a valid access code/verify code pair.");
    EXPECT_EQ(broker.UserNumber(), 0);
    ASSERT_TRUE(broker.Login("ann", "ac", QString::fromUtf8("ve\xC3\xA9"), &error));
    EXPECT_EQ(broker.UserNumber(), 42);
    EXPECT_EQ(broker.UserName(), "NURSE,ANN");
}

TEST(BrokerSessionConnect, UnreachableServersGiveAReason)
{
    TBrokerSession broker;
    QString error;
    EXPECT_FALSE(broker.ConnectLocal("/nonexistent/dir/socket", &error));
    EXPECT_TRUE(error.contains("/nonexistent/dir/socket"));
    // 200 characters do not fit a Unix socket address, so the path has to be refused, not cut
    // short.
    EXPECT_FALSE(broker.ConnectLocal(QString(200, 'x'), &error));
    // The .invalid domain is reserved and does not resolve.
    EXPECT_FALSE(broker.ConnectTcp("no-such-host.invalid", 1, &error));
    EXPECT_FALSE(broker.IsConnected());
    // With no connection at all a call returns at once with an empty text.
    EXPECT_EQ(broker.CallRPCStr("X", {}), "");
}

TEST(BrokerSessionCompletion, AWrongCompletionIsItsJobsOneLineNeverAPartialReport)
{
    struct TCase
    {
        std::string Line;
        std::int64_t Handle;
        // Empty where no fixed text is expected: with a handle the report must then be one line
        // giving the reason, and with handle 0 it is not looked at.
        QStringList Lines;
    };
    // Ends before the parameters, so each case below adds its own and the brace that closes the
    // message.
    const std::string head = R"({"jsonrpc":"2.0","method":"complete","params":)";
    const std::vector<TCase> cases = {
        {head + R"({"handle":3,"lines":["one","two \"2\""]}})", 3, {"one", "two \"2\""}},
        {head + R"({"error":"M error text","handle":4}})", 4, {"M error text"}},
        {head + R"({"handle":5,"lines":["one",2,"three"]}})", 5,
         {"The server's report could not be read: \"lines\" must be one array of strings."}},
        {head + R"({"handle":6,"lines":["one","\ud800"]}})", 6, {}},
        {head + R"({"lines":["one"]}})", 0, {}},
    };
    for (const TCase& c : cases) {
        wire::TPageBuffer line;
        line.append(c.Line);
        // Starts at -1, so that the 0 of the case without a handle is seen to be written by the
        // call.
        std::int64_t handle = -1;
        TReportText report;
        // True says that the line is a completion, not that it could be read: the broken cases
        // give true as well, with the reason as their report.
        ASSERT_TRUE(TBrokerSession::ReadCompletion(line, handle, report)) << c.Line;
        EXPECT_EQ(handle, c.Handle) << c.Line;
        if (!c.Lines.isEmpty()) {
            EXPECT_EQ(report.Lines(), c.Lines) << c.Line;
        } else if (c.Handle > 0) {
            EXPECT_TRUE(report.LineCount() == 1 &&
                        report.Line(0).startsWith("The server's report could not be read: "))
                << c.Line;
        }
    }
    // As many lines as a message of its size can hold (empty ones), a million of them, and a
    // long one last: every line is there, the longest known.
    std::string dense = head + R"({"handle":7,"lines":[)";
    for (int i = 0; i < 1000000; ++i)
        dense += i ? ",\"\"" : "\"\"";
    // The line at index 1000000, after a million empty ones, which makes 1000001 lines.
    dense += ",\"" + std::string(300, 'z') + "\"]}}";
    wire::TPageBuffer denseLine;
    denseLine.append(dense);
    std::int64_t denseHandle = 0;
    TReportText denseReport;
    ASSERT_TRUE(TBrokerSession::ReadCompletion(denseLine, denseHandle, denseReport));
    EXPECT_EQ(denseHandle, 7);
    ASSERT_EQ(denseReport.LineCount(), 1000001);
    EXPECT_EQ(denseReport.MaxLineBytes(), 300);
    EXPECT_TRUE(denseReport.LineUtf8(999999).isEmpty());
    EXPECT_EQ(denseReport.LineUtf8(1000000), QByteArray(300, 'z'));

    wire::TPageBuffer other;
    other.append(R"({"jsonrpc":"2.0","id":1,"result":{"text":"x"}})");
    std::int64_t handle = 0;
    TReportText report;
    // A reply to a request is not a completion, so the caller has to handle it in another way.
    EXPECT_FALSE(TBrokerSession::ReadCompletion(other, handle, report));
}

TEST_F(BrokerSessionTest, ProgressReachesTheSinkWhileItsJobRunsAndNeverAfter)
{
    TRecordingSink sink;
    TRecordingSink cancelled;
    ASSERT_EQ(Start(4, sink), 4);
    ASSERT_EQ(Start(5, cancelled), 5);
    Broker.CancelRPCAsync(5);
    // Sends the parameters as they are, without an encoder that could refuse the malformed ones
    // below.
    const auto progress = [&](const json& params) {
        Server.Send(wire::MakeNotification(wire::kProgress, params));
    };
    progress({{"handle", 4}, {"done", 500}, {"total", 2000}});
    progress({{"handle", 4}, {"done", 900}}); // no total: not known
    // What cannot be read is dropped, and the wire goes on.
    progress({{"handle", 4}, {"done", 3000}, {"total", 2000}});
    progress({{"handle", 4}, {"total", 2000}});
    progress({{"handle", 4}, {"done", -1}});
    progress({{"handle", 4}, {"done", "12"}});
    progress({{"handle", 5}, {"done", 700}, {"total", 2000}}); // a cancelled job's
    progress({{"handle", 99}, {"done", 1}}); // no such job
    // Today's notifications and members it does not know are skipped as before.
    Server.Send(wire::MakeNotification("weather", json{{"handle", 4}, {"sky", "grey"}}));
    // The "table" member is unknown to the session and must not keep the lines beside it from
    // being read.
    Server.Send(wire::MakeNotification(
        wire::kComplete, json{{"handle", 4}, {"lines", {"a"}}, {"table", {{"columns", {"x"}}}}}));
    progress({{"handle", 4}, {"done", 2000}, {"total", 2000}}); // after its completion
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.Done.empty(); }));
    // The progress sent after the completion needs time to arrive, or its absence would prove
    // nothing.
    QTest::qWait(100);
    EXPECT_EQ(sink.Done[0], (std::pair<int, QStringList>{4, {"a"}}));
    // Two of those sent for job 4 remain. Done above the total, missing, negative or given as text
    // was dropped, and so was the one after the end; the missing total shows as -1.
    EXPECT_EQ(sink.Progress,
              (std::vector<std::array<qint64, 3>>{{4, 500, 2000}, {4, 900, -1}}));
    EXPECT_TRUE(cancelled.Progress.empty());
    EXPECT_TRUE(Broker.IsConnected());
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}
