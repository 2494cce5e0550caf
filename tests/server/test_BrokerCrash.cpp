// A serving process killed outright (SIGKILL: the out-of-memory killer, an administrator)
// during a stream of filings: the server comes back at once with every acknowledged filing,
// and a structure that passes the integrity check.

#include "Broker.h"
#include "BrokerJob.h"
#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Files temporary definitions through client until the connection breaks or stop is set;
// the entry numbers of the acknowledged ones.
std::vector<long> FileUntilStopped(TRawClient& client, const std::atomic<bool>& stop)
{
    std::vector<long> acknowledged;
    const json create = CallParams("ZEMOWHR3 CREATMP", json::array({{{"int", 1}}, {{"txt", "R"}}}));
    while (!stop) {
        const json answer = client.Request("call", create);
        if (!answer.contains("result"))
            break;
        const std::string text = answer["result"].value("text", "");
        if (text.rfind("1^", 0) != 0)
            break;
        acknowledged.push_back(std::stol(text.substr(2)));
    }
    return acknowledged;
}

int OomScoreAdj(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/oom_score_adj");
    int score = -9999;
    in >> score;
    return score;
}

} // namespace

TEST(TBrokerCrash, AJobIsTheOutOfMemoryKillersFirstChoiceAndAKilledConnectionIsLogged)
{
    TTempDb db;
    const std::string log = db.Dir() + "/audit.log";
    TServerProcess server(db, {}, db.Root() + "/server.err");
    pid_t connection = 0, job = 0;
    {
        TRawClient client(server.Socket());
        // A job that waits for its cancel flag.
        const json started = client.Request(
            "start", CallParams("ZEMOWH ECHO", json::array({{{"chr", "W"}}, {{"int", 60}}})));
        ASSERT_TRUE(started.contains("result")) << started.dump();
        ASSERT_TRUE(WaitFor([&] {
            for (pid_t c : ChildrenOf(server.Pid()))
                for (pid_t j : ChildrenOf(c))
                    connection = c, job = j;
            return job > 0;
        }));
        // The job raises its own score as it starts; the listener and the connection keep
        // the one they were started with.
        EXPECT_TRUE(WaitFor([&] { return OomScoreAdj(job) == kJobOomScoreAdj; }))
            << OomScoreAdj(job);
        EXPECT_EQ(OomScoreAdj(connection), OomScoreAdj(server.Pid()));
        ::kill(connection, SIGKILL);
        EXPECT_TRUE(WaitFor([&] { return ProcessGone(job); })) << "the job ends with it";
    }
    // The audit trail names the process and the signal.
    const std::string wanted = "\"process\":" + std::to_string(connection);
    std::string text;
    EXPECT_TRUE(WaitFor([&] {
        std::ifstream in(log);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
        return text.find(wanted) != std::string::npos;
    })) << text;
    for (std::istringstream lines(text); std::getline(lines, text);) {
        if (text.find(wanted) == std::string::npos)
            continue;
        const json line = json::parse(text, nullptr, false);
        EXPECT_EQ(line.value("event", ""), "connection-killed") << text;
        EXPECT_EQ(line.value("signal", 0), SIGKILL) << text;
    }
    // It goes on serving.
    TRawClient next(server.Socket());
    EXPECT_TRUE(next.Request("call", CallParams("ZEMOWH ECHO", json::array())).contains("result"));
}

TEST(TBrokerCrash, ARestartAfterSigkillKeepsEveryAcknowledgedFiling)
{
    TTempDb db;
    std::vector<long> acknowledged;
    {
        TServerProcess server(db);
        TRawClient client(server.Socket());
        std::atomic<bool> stop{false};
        std::thread writer([&] { acknowledged = FileUntilStopped(client, stop); });
        ASSERT_TRUE(WaitFor([&] { return !ChildrenOf(server.Pid()).empty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // The server is stopped at once, as a machine going down would be.
        for (pid_t connection : ChildrenOf(server.Pid()))
            ::kill(connection, SIGKILL);
        ::kill(server.Pid(), SIGTERM);
        writer.join();
        EXPECT_EQ(server.Stop(), 0);
    }
    ASSERT_GT(acknowledged.size(), 10u);

    const auto started = std::chrono::steady_clock::now();
    TServerProcess again(db);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("listening again %.2f s after the crash\n", seconds);
    TRawClient client(again.Socket());
    // Counted in M, two hundred entries a line (a direct-mode line is short).
    std::string ask = "set zzn=0\n";
    for (size_t i = 0; i < acknowledged.size(); ++i)
        ask += std::string(i % 200 ? "" : "set zzn=zzn") + "+$data(^ZEMO(9002086.88," +
               std::to_string(acknowledged[i]) + ",0))" + (i % 200 == 199 ? "\n" : "");
    const std::string out = db.Direct(ask + "\nwrite \"<\",zzn,\">\",!");
    EXPECT_NE(out.find("<" + std::to_string(acknowledged.size()) + ">"), std::string::npos)
        << out;
    std::string integ;
    EXPECT_EQ(RunServer({"integ", db.Dir()}, &integ), 0) << integ;
    EXPECT_TRUE(client.Request("call", CallParams("ZEMOWH ECHO", json::array())).contains("result"));
}

// A connection process held in a long request (here a call that hangs for 60 s) does not hold
// up the stop: once the grace is over it gets SIGTERM, which GT.M acts on, and the stop is done
// within the grace and the extra wait, with nothing left behind.
TEST(TBrokerCrash, AStopEndsAConnectionHeldInALongRequestWithinItsGrace)
{
    // A wait inside M, and a request that keeps the CPU busy.
    for (const json& params : {CallParams("ZEMOWH ECHO", json::array({{{"chr", "H"}}, {{"int", 60}}})),
                               CallParams("ZEMOWH SPIN", json::array({{{"int", 120}}}))}) {
        SCOPED_TRACE(params.dump());
        TTempDb db;
        const std::string log = db.Dir() + "/audit.log";
        TServerProcess server(db, {"--cancel-grace", "500"}, db.Root() + "/server.err");
        TRawClient client(server.Socket());
        ASSERT_TRUE(
            client.Request("call", CallParams("ZEMOWH ECHO", json::array())).contains("result"));
        const std::vector<pid_t> connections = ChildrenOf(server.Pid());
        ASSERT_EQ(connections.size(), 1u);
        const json hang{{"jsonrpc", "2.0"}, {"id", 99}, {"method", "call"}, {"params", params}};
        ASSERT_TRUE(client.SendRaw(hang.dump() + "\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        const auto stopAt = std::chrono::steady_clock::now();
        EXPECT_EQ(server.Stop(), 0);
        const double stopped =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAt).count();
        std::printf("stop with a connection held in %s: %.2f s\n",
                    params["rpc"].get<std::string>().c_str(), stopped);
        EXPECT_LT(stopped, 0.5 + kStopWaitExtraMs / 1000.0 + 1.0) << "the stop waited for the call";
        EXPECT_TRUE(WaitFor([&] { return ProcessGone(connections[0]); }, 2000))
            << "the connection was left running";
        std::ifstream in(log);
        std::stringstream all;
        all << in.rdbuf();
        EXPECT_EQ(all.str().find("\"event\":\"stop-left\""), std::string::npos) << all.str();
    }
}
