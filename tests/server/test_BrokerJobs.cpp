// How job results reach the client: a big result crosses while its connection keeps serving; a
// job that dies writing its result, or is cancelled meanwhile, leaves no torn line on the wire;
// jobs in a row run in processes started ahead of need, and none is left behind; a server
// whose program file was replaced still runs jobs and clears after them.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

json Echo(std::initializer_list<json> params)
{
    return CallParams("ZEMOWH ECHO", json(params));
}

// Line i of ZEMOWH ECHO's "R" mode.
std::string Row(int i)
{
    const std::string n = std::to_string(i);
    return std::string(100 - n.size(), 'x') + n;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// True while pid waits in a write (to its full pipe).
bool BlockedWriting(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    return ReadText(proc + "/syscall").rfind("1 ", 0) == 0 ||
           ReadText(proc + "/wchan") == "pipe_write";
}

bool Zombie(pid_t pid)
{
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// The process of the one job recorded in the database.
pid_t TheJob(const TTempDb& db)
{
    std::vector<pid_t> pids;
    EXPECT_TRUE(WaitFor([&] { return (pids = JobPids(db)).size() == 1; }));
    return pids.empty() ? 0 : pids[0];
}

// Starts a job of a result far bigger than its pipe and stops its connection process until the
// job waits on the full pipe: what happens to the job meanwhile happens mid-result.
class TMidResult
{
public:
    TMidResult(const TTempDb& db, TRawClient& client, int lines = 60000)
    {
        const json started = client.Request("start", Echo({{{"chr", "R"}}, {{"int", lines}}}));
        EXPECT_TRUE(started.contains("result")) << started.dump();
        Job = TheJob(db);
        Connection = ParentOf(Job);
        ::kill(Connection, SIGSTOP);
        EXPECT_TRUE(WaitFor([&] { return BlockedWriting(Job); }, 30000)) << "job still working";
    }
    ~TMidResult() { Resume(); }

    void Resume()
    {
        if (Connection > 0)
            ::kill(Connection, SIGCONT);
        Connection = 0;
    }

    pid_t Job = 0;
    pid_t Connection = 0;
};

TEST(TBrokerJobResults, ABigResultCrossesWhileItsConnectionAnswersCalls)
{
    TTempDb db;
    TServerProcess server(db);
    TRawClient client(server.Socket());
    // 20 MB, twenty times the job's pipe; a call comes while the job writes it.
    {
        TMidResult mid(db, client, 200000);
        ASSERT_TRUE(client.SendRaw(json{{"jsonrpc", "2.0"},
                                        {"id", 60},
                                        {"method", "call"},
                                        {"params", Echo({{{"int", 60}}})}}
                                       .dump() +
                                   "\n"));
    }
    const json answer = json::parse(client.ReadLine(30000), nullptr, false);
    EXPECT_EQ(answer["id"], 60) << "the call is answered before the job has written its result";
    EXPECT_EQ(answer["result"]["lines"], json({"duz^1", "int^60"}));
    const json done = client.Notification(60000);
    EXPECT_EQ(done["params"]["handle"], 1);
    const json& lines = done["params"]["lines"];
    ASSERT_EQ(lines.size(), 200003u);
    EXPECT_EQ(lines[2], "int^200000");
    for (int i : {1, 2, 99999, 100000, 199999, 200000})
        EXPECT_EQ(lines[static_cast<size_t>(i) + 2], Row(i)) << i;
    EXPECT_TRUE(WaitFor([&] { return JobPids(db).empty(); }));
}

TEST(TBrokerJobResults, AJobThatDiesWritingItsResultCompletesAsFailed)
{
    TTempDb db;
    TServerProcess server(db);
    TRawClient client(server.Socket());
    TMidResult mid(db, client);
    EXPECT_EQ(ReadText("/proc/" + std::to_string(mid.Job) + "/comm"), "whmr-job");
    ::kill(mid.Job, SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return Zombie(mid.Job); }));
    mid.Resume();
    // One line on the wire, whole: the failure, never the part of the report written.
    const std::string line = client.ReadLine(30000);
    const json done = json::parse(line, nullptr, false);
    EXPECT_EQ(done["method"], "complete") << line.substr(0, 200);
    EXPECT_EQ(done["params"]["error"], "the job ended without a result") << line.substr(0, 200);
    EXPECT_FALSE(done["params"].contains("lines"));
    EXPECT_EQ(client.Request("call", Echo({{{"txt", "next"}}}))["result"]["lines"],
              json({"duz^1", "txt^next"}));
    EXPECT_TRUE(ProcessGone(mid.Job));
    EXPECT_TRUE(WaitFor([&] { return JobPids(db).empty(); }));
}

TEST(TBrokerJobResults, ACancelWhileTheResultIsWrittenDropsIt)
{
    TTempDb db;
    TServerProcess server(db);
    TRawClient client(server.Socket());
    TMidResult mid(db, client);
    ASSERT_TRUE(client.SendRaw(
        json{{"jsonrpc", "2.0"}, {"id", 50}, {"method", "cancel"}, {"params", {{"handle", 1}}}}
            .dump() +
        "\n"));
    mid.Resume();
    EXPECT_EQ(client.Answer(50)["result"], json::object());
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(mid.Job); }));
    EXPECT_EQ(client.Notification(1500), json()) << "no completion after a cancel";
    EXPECT_EQ(client.Request("call", Echo({{{"txt", "next"}}}))["result"]["lines"],
              json({"duz^1", "txt^next"}));
    EXPECT_TRUE(WaitFor([&] { return JobPids(db).empty(); }));
}

TEST(TBrokerJobResults, JobsInARowRunInWarmProcessesUpToTheirLimitAndNoneIsLeftBehind)
{
    TTempDb db;
    TServerProcess server(db, {"--job-reuse", "3"});
    pid_t connection = 0, waiting = 0;
    {
        TRawClient client(server.Socket());
        ASSERT_TRUE(client.Request("call", Echo({})).contains("result"));
        ASSERT_TRUE(WaitFor([&] { return ChildrenOf(server.Pid()).size() == 1; }));
        connection = ChildrenOf(server.Pid())[0];
        std::set<pid_t> used;
        pid_t last = 0;
        for (int i = 0; i < 8; ++i) {
            // One process waits for the next job, and it is no job now: nothing recorded.
            std::vector<pid_t> children;
            ASSERT_TRUE(WaitFor([&] { return (children = ChildrenOf(connection)).size() == 1; }))
                << i;
            waiting = children[0];
            // The process of the last job serves the next, three jobs each.
            if (i % 3 == 0)
                EXPECT_TRUE(used.insert(waiting).second) << i;
            else
                EXPECT_EQ(waiting, last) << i;
            last = waiting;
            // Named as a job only while it has one.
            EXPECT_TRUE(WaitFor([&] {
                return ReadText("/proc/" + std::to_string(waiting) + "/comm") == "whmr-server";
            }));
            EXPECT_TRUE(WaitFor([&] { return JobPids(db).empty(); })) << i;
            const json started = client.Request("start", Echo({{{"txt", std::to_string(i)}}}));
            const json done = client.Notification();
            EXPECT_EQ(done["params"]["handle"], started["result"]["handle"]) << i;
            EXPECT_EQ(done["params"]["lines"], json({"duz^1", "txt^" + std::to_string(i)})) << i;
            if (i % 3 == 2)
                EXPECT_TRUE(WaitFor([&] { return ProcessGone(waiting); })) << i;
        }
        ASSERT_TRUE(WaitFor([&] { return ChildrenOf(connection).size() == 1; }));
        waiting = ChildrenOf(connection)[0];
    }
    // The client leaves: its connection ends, and the process waiting for it with it.
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(connection); }));
    EXPECT_TRUE(ProcessGone(waiting));

    // The server stops: the same.
    TRawClient client(server.Socket());
    ASSERT_TRUE(client.Request("call", Echo({})).contains("result"));
    ASSERT_TRUE(WaitFor([&] { return ChildrenOf(server.Pid()).size() == 1; }));
    connection = ChildrenOf(server.Pid())[0];
    ASSERT_TRUE(WaitFor([&] { return ChildrenOf(connection).size() == 1; }));
    waiting = ChildrenOf(connection)[0];
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_TRUE(ProcessGone(connection));
    EXPECT_TRUE(ProcessGone(waiting));
    EXPECT_TRUE(JobPids(db).empty());
}

TEST(TBrokerJobResults, AtTheJobLimitNoProcessWaitsForAJobThatCannotStart)
{
    TTempDb db;
    TServerProcess server(db, {"--max-jobs", "2"});
    TRawClient client(server.Socket());
    ASSERT_TRUE(client.Request("call", Echo({})).contains("result"));
    const pid_t connection = ChildrenOf(server.Pid()).at(0);
    const json first = client.Request("start", Echo({{{"chr", "W"}}, {{"int", 30}}}));
    EXPECT_TRUE(WaitFor([&] { return ChildrenOf(connection).size() == 2; }));
    const json second = client.Request("start", Echo({{{"chr", "W"}}, {{"int", 30}}}));
    ASSERT_TRUE(WaitFor([&] { return JobPids(db).size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ChildrenOf(connection).size(), 2u) << "the two jobs, nothing waiting";
    // A cancel makes room: one waits again once the cancelled job is gone.
    client.Request("cancel", first["result"]);
    EXPECT_TRUE(WaitFor([&] { return JobPids(db).size() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return ChildrenOf(connection).size() == 2; }));
    client.Request("cancel", second["result"]);
    EXPECT_TRUE(WaitFor([&] { return JobPids(db).empty(); }));
}

TEST(TBrokerJobResults, AServerWhoseProgramFileWasReplacedStillRunsJobsAndClearsAfterThem)
{
    TTempDb db;
    const std::string program = db.Root() + "/whmr-server";
    std::filesystem::copy_file(ServerBinary(), program);
    TServerProcess server(db, {}, "", program);
    // A rebuild puts another file where the program was.
    std::filesystem::remove(program);
    std::ofstream(program) << "#!/bin/sh\nexit 3\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    TRawClient client(server.Socket());
    for (const std::string text : {"one", "two"}) {
        client.Request("start", Echo({{{"txt", text}}}));
        EXPECT_EQ(client.Notification()["params"]["lines"], json({"duz^1", "txt^" + text}));
    }
    // A connection that dies has its job stopped and the job's data cleared, by a purge the
    // listener starts (from the program it runs, as the jobs are).
    client.Request("start", Echo({{{"chr", "W"}}, {{"int", 60}}}));
    const pid_t job = TheJob(db);
    db.Direct("set ^ZEMOWHX(" + std::to_string(job) + ",\"P\",1)=\"\"");
    ::kill(ParentOf(job), SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(job); }, 15000));
    EXPECT_TRUE(WaitFor(
        [&] {
            return JobPids(db).empty() &&
                   db.Direct("write \"<\",$data(^ZEMOWHX),\">\",!").find("<0>") !=
                       std::string::npos;
        },
        15000));
}

} // namespace
