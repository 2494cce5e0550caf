// whmr-server serve against raw line clients: the protocol's errors, login, jobs and limits.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

namespace {

// Starts real servers on temporary databases, sends them JSON-RPC lines over local sockets and
// TCP, and compares the answers. The echo procedure reports the user number as duz^N and then its
// parameters, so one answer shows both who was logged in and what arrived. Some chr values steer
// it: W waits, H ignores a cancel flag, R adds lines and the exclamation mark raises an M error.
// Job tests go from start to a handle, then to a completion or a cancel, and use JobPids to find
// the processes behind them.
const char* const kEcho = "ZEMOWH ECHO";

// Each braced item becomes one parameter, an object that pairs a kind with its value: chr W and
// int 1 become [{"chr":"W"},{"int":1}]. An empty list calls the procedure without parameters.
json Echo(std::initializer_list<json> params)
{
    return CallParams(kEcho, json(params));
}

// GoogleTest builds a new fixture for each TEST_F, so no user, job or handle carries over from one
// test to the next.
class TBrokerTest : public ::testing::Test
{
protected:
    // Must stay above FServer: members are built in declaration order and destroyed in reverse, so
    // the database is there before the server and outlasts it.
    TTempDb FDb;
    TServerProcess FServer{FDb};
};

// Both connections stay open through the whole table. Each faulty line on one is followed by a
// normal call on the other, so damage that spreads between clients shows at the case that caused
// it.
TEST_F(TBrokerTest, BadRequestsGetTheirErrorsWhileAnotherClientKeepsWorking)
{
    TRawClient bad(FServer.Socket());
    TRawClient good(FServer.Socket());
    json many = json::array();
    for (int i = 0; i < 17; ++i)
        many.push_back({{"txt", "a"}});
    struct TCase
    {
        const char* Name;
        std::string Line;
        int Code;
    };
    // The fixed id is enough because each answer is read before the next line goes out. dump()
    // without indentation writes a single line, so the newline added on sending is the only one.
    auto request = [](const std::string& method, const json& params) {
        return json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}}.dump();
    };
    // Lines are kept as raw text so that broken JSON can be sent too. Codes from -32700 to -32600
    // are the JSON-RPC standard's own; -32002 is an M error and -32003 an exceeded limit. The
    // number M cannot hold is a 1 followed by 60 zeros.
    const std::vector<TCase> cases{
        {"not JSON", "garbage", -32700},
        {"cut JSON", "{\"jsonrpc\":\"2.0\",\"id\":7,", -32700},
        {"not a request", "{}", -32600},
        {"a JSON array", "[1,2]", -32600},
        {"unknown method", request("frobnicate", json::object()), -32601},
        {"unknown procedure", request("call", CallParams("ZEMOWH NOSUCH", json::array())), -32601},
        {"start of an unknown procedure",
         request("start", CallParams("ZEMOWH NOSUCH", json::array())), -32601},
        {"call without rpc", request("call", json{{"params", json::array()}}), -32602},
        {"unknown param kind", request("call", Echo({{{"float", 1.5}}})), -32602},
        {"chr of two", request("call", Echo({{{"chr", "PP"}}})), -32602},
        {"int64 not canonical", request("call", Echo({{{"int64", "0012"}}})), -32602},
        {"hostile subscript", request("call", Echo({{{"list", {{"\"BWCC\",$$evil^x()", ""}}}}})),
         -32602},
        {"hostile kill", request("start", Echo({{{"list", {{"\"x\"),usr(\"admin\"", ""}}}}})),
         -32602},
        {"cancel without handle", request("cancel", json::object()), -32602},
        {"cancel handle 0", request("cancel", json{{"handle", 0}}), -32602},
        {"a list where text goes",
         request("call", CallParams("ZEMOWHR3 GRITEMS",
                                    json::array({{{"list", json::array()}}, {{"txt", "P"}}}))),
         -32602},
        {"a job without its list",
         request("start",
                 CallParams("ZEMOWHRP GETRPT",
                            json::array({{{"int64", "1"}}, {{"txt", "x"}}, {{"txt", "0"}}}))),
         -32602},
        {"a parameter missing", request("call", CallParams("ZEMOWHRP LISTRPDS", json::array())),
         -32602},
        {"a number M cannot hold",
         request("call", Echo({{{"list", {{"1" + std::string(60, '0'), ""}}}}})), -32602},
        {"too many params", request("call", CallParams(kEcho, many)), -32003},
        {"M error", request("call", Echo({{{"chr", "!"}}})), -32002},
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(bad.SendRaw(c.Line + "\n")) << c.Name;
        // With exceptions turned off, an answer that is not JSON gives a discarded value instead
        // of throwing out of the loop.
        const json answer = json::parse(bad.ReadLine(), nullptr, false);
        EXPECT_EQ(ErrorCode(answer), c.Code) << c.Name << ": " << answer.dump();
        // Echoing the case's name makes each good answer different, so a late or crossed answer
        // cannot pass for the right one.
        const json ok = good.Request("call", Echo({{{"txt", c.Name}}}));
        EXPECT_EQ(ok["result"]["lines"], json({"duz^1", std::string("txt^") + c.Name})) << c.Name;
    }
    // A notification from the client gets no answer; the connection still serves.
    bad.SendRaw(json{{"jsonrpc", "2.0"}, {"method", "call"}}.dump() + "\n");
    // Sent after the notification on the same connection, so a stray answer to that one would
    // arrive ahead of this result.
    EXPECT_EQ(bad.Request("call", Echo({{{"int", 3}}}))["result"]["lines"],
              json({"duz^1", "int^3"}));
}

TEST_F(TBrokerTest, TheLocalSocketIsPrivateAndLogsItsPeerIn)
{
    struct stat st
    {
    };
    ASSERT_EQ(::stat(FServer.Socket().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string dir = FServer.Socket().substr(0, FServer.Socket().rfind('/'));
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // Only the bits of group and others count: 0700 passes, while 0750 leaves 0050 and fails.
    EXPECT_EQ(st.st_mode & 0077, 0u);

    TRawClient client(FServer.Socket());
    // Three empty strings log the local peer in as user 1; over TCP the same request is refused
    // with -32001.
    const json who = client.Request("login", {{"user", ""}, {"access", ""}, {"verify", ""}});
    EXPECT_EQ(who["result"]["duz"], 1) << who.dump();
    EXPECT_EQ(client.Request("call", Echo({}))["result"]["lines"], json({"duz^1"}));
}

TEST_F(TBrokerTest, TcpClientsLogInWithTheirCodes)
{
    const std::string codes = FDb.Root() + "/codes";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // adduser runs.
    std::ofstream(codes) << "ACC123\nVER456!\n";
    std::string out;
    ASSERT_EQ(RunServer({"adduser", FDb.Dir(), "nurse"}, &out, codes), 0) << out;
    const std::string first = out.substr(0, out.find('\n'));
    // The new user's number is the last word of the first output line: a line ending in " 5" gives
    // "5".
    const std::string nurse = first.substr(first.rfind(' ') + 1);

    TRawClient client(FServer.TcpPort());
    EXPECT_EQ(ErrorCode(client.Request("call", Echo({}))), -32001) << "no login";
    EXPECT_EQ(ErrorCode(client.Request("start", Echo({}))), -32001);
    EXPECT_EQ(ErrorCode(client.Request("cancel", {{"handle", 1}})), -32001);
    struct TCase
    {
        const char* User;
        const char* Access;
        const char* Verify;
    };
    // The second case moves the 3 from the access code to the verify code. Joined together, the
    // two still read ACC123VER456!, so a check of the joined text would wrongly accept them.
    for (const TCase& c : std::vector<TCase>{{"nurse", "ACC123", "wrong"},
                                             {"nurse", "ACC12", "3VER456!"},
                                             {"nobody", "ACC123", "VER456!"},
                                             {"", "", ""}}) {
        const json answer =
            client.Request("login", {{"user", c.User}, {"access", c.Access}, {"verify", c.Verify}});
        EXPECT_EQ(ErrorCode(answer), -32001) << c.User << "/" << c.Verify;
        // An unknown user and a wrong code get the same text, so the answer does not tell which
        // part was wrong.
        EXPECT_EQ(answer["error"]["message"], "Wrong user name or codes.");
    }
    // Uses the connection that has just failed four times: failed logins must not shut out a
    // correct one.
    const json login =
        client.Request("login", {{"user", "nurse"}, {"access", "ACC123"}, {"verify", "VER456!"}});
    ASSERT_TRUE(login.contains("result")) << login.dump();
    EXPECT_EQ(login["result"]["name"], "nurse");
    EXPECT_EQ(std::to_string(login["result"]["duz"].get<long>()), nurse);
    EXPECT_EQ(client.Request("call", Echo({}))["result"]["lines"], json({"duz^" + nurse}));

    // Before a login only small messages are read.
    TRawClient big(FServer.TcpPort());
    // These 17408 bytes are not JSON either. Getting -32003 rather than -32700 shows that the size
    // is judged before the line is parsed.
    big.SendRaw(std::string(17 * 1024, 'x') + "\n");
    EXPECT_EQ(ErrorCode(json::parse(big.ReadLine(), nullptr, false)), -32003);
    EXPECT_EQ(big.ReadLine(), "");
    EXPECT_TRUE(big.AtEof());
}

TEST_F(TBrokerTest, JobsCompleteSideBySide)
{
    TRawClient client(FServer.Socket());
    const json a = client.Request("start", Echo({{{"chr", "W"}}, {{"int", 1}}}));
    const json b = client.Request("start", Echo({{{"txt", "second"}}}));
    // The start itself is accepted; the M error comes up while the job runs and is reported in its
    // completion.
    const json c = client.Request("start", Echo({{{"chr", "!"}}}));
    ASSERT_GT(a["result"]["handle"].get<long>(), 0) << a.dump();
    ASSERT_GT(b["result"]["handle"].get<long>(), 0) << b.dump();
    EXPECT_NE(a["result"]["handle"], b["result"]["handle"]);
    // A synchronous call is answered while the jobs run.
    EXPECT_EQ(client.Request("call", Echo({{{"int", 1}}}))["result"]["lines"],
              json({"duz^1", "int^1"}));

    // Keyed by handle because the jobs may finish in any order; the second can overtake the first,
    // which waits.
    std::map<long, json> done;
    for (int i = 0; i < 3; ++i) {
        const json n = client.Notification();
        ASSERT_EQ(n["method"], "complete") << n.dump();
        done[n["params"]["handle"].get<long>()] = n["params"];
    }
    // A handle that never completed gets a null entry from operator[], so the comparison fails
    // instead of throwing.
    EXPECT_EQ(done[a["result"]["handle"]]["lines"], json({"duz^1", "chr^W", "int^1", "waited"}));
    EXPECT_EQ(done[b["result"]["handle"]]["lines"], json({"duz^1", "txt^second"}));
    // An M error of the procedure's code is not told to the client.
    EXPECT_EQ(done[c["result"]["handle"]]["error"], "The server could not complete the request.");
    EXPECT_TRUE(WaitFor([&] { return JobPids(FDb).empty(); })) << "job data deleted";
}

TEST_F(TBrokerTest, CancelEndsTheJobAndNoCompletionFollows)
{
    TRawClient client(FServer.Socket());
    // One job stops at its cancel flag, the other ignores it and gets SIGTERM.
    const json polite = client.Request("start", Echo({{{"chr", "W"}}, {{"int", 60}}}));
    const json stubborn = client.Request("start", Echo({{{"chr", "H"}}, {{"int", 60}}}));
    std::vector<pid_t> pids;
    // Each poll overwrites pids, so it holds both processes once the wait succeeds. They must be
    // noted before the cancels, which remove the job records.
    ASSERT_TRUE(WaitFor([&] { return (pids = JobPids(FDb)).size() == 2; }));
    for (const json& job : {polite, stubborn})
        EXPECT_EQ(client.Request("cancel", job["result"])["result"], json::object());
    for (pid_t pid : pids)
        EXPECT_TRUE(WaitFor([&] { return ProcessGone(pid); })) << pid;
    EXPECT_TRUE(WaitFor([&] { return JobPids(FDb).empty(); }));
    // A null value means that no notification came within the wait.
    EXPECT_EQ(client.Notification(1000), json());
    // A cancel of a finished or unknown job is answered the same way.
    EXPECT_EQ(client.Request("cancel", {{"handle", 99}})["result"], json::object());
}

TEST_F(TBrokerTest, ADisconnectEndsTheClientsJobs)
{
    std::vector<pid_t> pids;
    {
        // The client lives only in this inner block. Its end is the disconnect being tested, while
        // pids outlives it for the checks below.
        TRawClient client(FServer.Socket());
        client.Request("start", Echo({{{"chr", "W"}}, {{"int", 60}}}));
        client.Request("start", Echo({{{"chr", "H"}}, {{"int", 60}}}));
        ASSERT_TRUE(WaitFor([&] { return (pids = JobPids(FDb)).size() == 2; }));
    }
    for (pid_t pid : pids)
        EXPECT_TRUE(WaitFor([&] { return ProcessGone(pid); })) << pid;
    EXPECT_TRUE(WaitFor([&] { return JobPids(FDb).empty(); }));
    TRawClient next(FServer.Socket());
    EXPECT_EQ(next.Request("call", Echo({}))["result"]["lines"], json({"duz^1"}));
}

TEST_F(TBrokerTest, HugeLinesAndGarbageLeaveTheServerServing)
{
    TRawClient huge(FServer.Socket());
    // Sends up to 100 MiB without a newline. It needs its own thread because the server may answer
    // before everything is sent, and a blocked send would keep this thread from reading.
    std::thread writer([&] {
        const std::string chunk(1 << 20, 'a');
        // The sending is done in the condition, so the loop ends at the first failed send.
        for (int i = 0; i < 100 && huge.SendRaw(chunk); ++i) {
        }
        huge.SendRaw("\n");
    });
    const json answer = json::parse(huge.ReadLine(60000), nullptr, false);
    // Must not become an ASSERT: returning before the join would destroy a joinable thread, which
    // terminates the whole test program.
    EXPECT_EQ(ErrorCode(answer), -32003) << answer.dump();
    writer.join();

    TRawClient garbage(FServer.TcpPort());
    // The fixed seed gives the same bytes in each run. About one byte in 256 is a newline, so the
    // noise arrives as several hundred lines, not one.
    std::mt19937 random(42);
    std::string noise(200000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    garbage.SendRaw(noise + "\n");
    garbage.Close();

    TRawClient midJob(FServer.Socket());
    midJob.Request("start", Echo({{{"chr", "W"}}, {{"int", 60}}}));
    midJob.Close();

    TRawClient fourth(FServer.Socket());
    EXPECT_EQ(fourth.Request("call", Echo({{{"txt", "fine"}}}))["result"]["lines"],
              json({"duz^1", "txt^fine"}));
    const std::string longText(900000, 'y');
    const json big =
        fourth.Request("call", Echo({{{"chr", "R"}}, {{"int", 20000}}, {{"txt", longText}}}));
    // 20000 added lines plus one each for duz, chr, int and txt make 20004, which puts the long
    // text last, at index 20003.
    ASSERT_EQ(big["result"]["lines"].size(), 20004u);
    EXPECT_EQ(big["result"]["lines"][20003], "txt^" + longText);
}

TEST(TBrokerStop, SigtermEndsConnectionsAndJobs)
{
    TTempDb db;
    TServerProcess server(db);
    TRawClient client(server.Socket());
    client.Request("start", Echo({{{"chr", "H"}}, {{"int", 60}}}));
    std::vector<pid_t> pids;
    ASSERT_TRUE(WaitFor([&] { return (pids = JobPids(db)).size() == 1; }));
    EXPECT_EQ(server.Stop(), 0);
    // Checked without WaitFor: even a job that ignores its cancel flag must be gone by the time
    // the server has exited.
    EXPECT_TRUE(ProcessGone(pids[0]));
    EXPECT_EQ(client.ReadLine(5000), "");
    EXPECT_TRUE(client.AtEof());
    struct stat st
    {
    };
    EXPECT_NE(::stat(server.Socket().c_str(), &st), 0) << "socket removed";
    // The database is closed cleanly: a new server starts and serves at once.
    TServerProcess again(db);
    TRawClient next(again.Socket());
    EXPECT_EQ(next.Request("call", Echo({}))["result"]["lines"], json({"duz^1"}));
    EXPECT_TRUE(JobPids(db).empty());
}

} // namespace

namespace {

TEST(TBrokerLimits, LineLimitAndIdleTimeoutAreSettings)
{
    TTempDb db;
    TServerProcess server(db, {"--line-limit", "2048", "--idle-timeout", "1"});
    TRawClient client(server.Socket());
    // 1500 characters and the request around them stay below 2048 bytes; the 3000 sent next do
    // not. The two lines are duz and txt.
    EXPECT_EQ(
        client.Request("call", Echo({{{"txt", std::string(1500, 'a')}}}))["result"]["lines"].size(),
        2u);
    // The error of an oversize line cannot name its request.
    client.SendRaw(json{{"jsonrpc", "2.0"},
                        {"id", 9},
                        {"method", "call"},
                        {"params", Echo({{{"txt", std::string(3000, 'a')}}})}}
                       .dump() +
                   "\n");
    const json answer = json::parse(client.ReadLine(), nullptr, false);
    EXPECT_EQ(ErrorCode(answer), -32003) << answer.dump();
    EXPECT_EQ(client.ReadLine(5000), "");
    EXPECT_TRUE(client.AtEof());

    TRawClient idle(server.Socket());
    EXPECT_EQ(idle.Request("call", Echo({}))["result"]["lines"], json({"duz^1"}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(idle.ReadLine(10000), "");
    EXPECT_TRUE(idle.AtEof()) << "closed after being idle";
    // The clock starts only after the answer was read, a little later than the server's own idle
    // time may begin, so slightly less than the full second is accepted.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

} // namespace

namespace {

TEST(TBrokerStart, ASecondServerOnTheDatabaseLeavesTheFirstOnesJobsAlone)
{
    TTempDb db;
    TServerProcess first(db);
    TRawClient client(first.Socket());
    // The wait must outlast the second server's start, or the job would end by itself and the
    // count below would drop to 0.
    const json job = client.Request("start", Echo({{{"chr", "W"}}, {{"int", 3}}}));
    ASSERT_TRUE(WaitFor([&] { return JobPids(db).size() == 1; }));
    // Needs a socket path of its own, since the first server is still listening on its socket.
    TServerProcess second(db, {"--socket", db.Root() + "/second.sock"});
    EXPECT_EQ(JobPids(db).size(), 1u) << "the running job's record is kept";
    TRawClient other(second.Socket());
    EXPECT_EQ(other.Request("call", Echo({}))["result"]["lines"], json({"duz^1"}));
    const json done = client.Notification();
    EXPECT_EQ(done["params"]["handle"], job["result"]["handle"]);
    EXPECT_EQ(done["params"]["lines"], json({"duz^1", "chr^W", "int^3", "waited"})) << done.dump();
}

} // namespace

namespace {

TEST(TBrokerJobs, AJobInheritsNoDescriptorOfItsConnection)
{
    TTempDb db;
    TServerProcess server(db);
    TRawClient client(server.Socket());
    client.Request("start", Echo({{{"chr", "H"}}, {{"int", 30}}}));
    std::vector<pid_t> pids;
    ASSERT_TRUE(WaitFor([&] { return (pids = JobPids(db)).size() == 1; }));
    const pid_t connection = ParentOf(pids[0]);
    std::set<std::string> held;
    // Both ends of a pipe show the same link text, so a job's pipe found in this set is one whose
    // other end the connection holds.
    for (const auto& entry : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(connection) + "/fd"))
        held.insert(std::filesystem::read_symlink(entry.path()).string());
    // The job and the process waiting for the next one alike.
    const std::vector<pid_t> processes = ChildrenOf(connection);
    EXPECT_EQ(processes.size(), 2u);
    for (const pid_t pid : processes) {
        std::vector<std::string> open;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
            const std::string target = std::filesystem::read_symlink(entry.path()).string();
            // Descriptors 0 to 2 are passed over unless they are sockets; a socket is recorded
            // under any number.
            if (std::stoi(entry.path().filename().string()) > 2 || target.rfind("socket:", 0) == 0)
                open.push_back(target);
        }
        // Only what the job opened itself (its database files) and its two pipes, whose other
        // ends its connection holds, besides standard input, output and error.
        const auto pipes = std::count_if(open.begin(), open.end(), [&](const std::string& fd) {
            return fd.rfind("pipe:", 0) == 0 && held.count(fd);
        });
        EXPECT_LE(pipes, 2) << ::testing::PrintToString(open);
        // A recorded socket is neither a database file nor a shared pipe, so an inherited
        // connection fails here.
        EXPECT_TRUE(std::all_of(open.begin(), open.end(), [&](const std::string& fd) {
            return fd.find(db.Dir()) != std::string::npos || (fd.rfind("pipe:", 0) == 0 && held.count(fd));
        })) << pid << ": " << ::testing::PrintToString(open);
    }
    // Relies on the first job of the connection having handle 1, as the answer to start was not
    // kept.
    client.Request("cancel", {{"handle", 1}});
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(pids[0]); }));
}

} // namespace

namespace {

// A cancelled job leaves the count at once, though its process may still be ending.
TEST(TBrokerLimits, CancelledJobsDoNotCountTowardTheJobLimit)
{
    TTempDb db;
    TServerProcess server(db, {"--max-jobs", "2", "--cancel-grace", "2000"});
    TRawClient client(server.Socket());
    // These jobs ignore their cancel flag: each stays until SIGTERM after the grace period.
    const json first = client.Request("start", Echo({{{"chr", "H"}}, {{"int", 30}}}));
    const json second = client.Request("start", Echo({{{"chr", "H"}}, {{"int", 30}}}));
    ASSERT_TRUE(first.contains("result")) << first.dump();
    ASSERT_TRUE(second.contains("result")) << second.dump();
    const json refused = client.Request("start", Echo({{{"chr", "H"}}, {{"int", 30}}}));
    EXPECT_EQ(ErrorCode(refused), -32003) << refused.dump();
    EXPECT_EQ(refused["error"]["message"], "more than 2 jobs at once");

    EXPECT_EQ(client.Request("cancel", first["result"])["result"], json::object());
    // Sent right after the cancel, while the first job may still be in its grace period. It is
    // accepted only if that job no longer counts toward the two.
    const json again = client.Request("start", Echo({{{"txt", "again"}}}));
    ASSERT_TRUE(again.contains("result")) << again.dump();
    const json done = client.Notification();
    // The next notification must belong to the new job, so a completion sent for the cancelled one
    // would fail here.
    EXPECT_EQ(done["params"]["handle"], again["result"]["handle"]);
    EXPECT_EQ(done["params"]["lines"], json({"duz^1", "txt^again"}));
    client.Request("cancel", second["result"]);
    EXPECT_TRUE(WaitFor([&] { return JobPids(db).empty(); }));
}

} // namespace
