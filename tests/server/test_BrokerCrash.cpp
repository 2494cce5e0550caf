// A serving process killed outright (SIGKILL: the out-of-memory killer, an administrator)
// during a stream of filings: the server comes back at once with every acknowledged filing,
// and a structure that passes the integrity check.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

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

std::vector<pid_t> Children(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                     "/children");
    std::vector<pid_t> out;
    for (pid_t child; in >> child;)
        out.push_back(child);
    return out;
}

} // namespace

TEST(TBrokerCrash, ARestartAfterSigkillKeepsEveryAcknowledgedFiling)
{
    TTempDb db;
    std::vector<long> acknowledged;
    {
        TServerProcess server(db);
        TRawClient client(server.Socket());
        std::atomic<bool> stop{false};
        std::thread writer([&] { acknowledged = FileUntilStopped(client, stop); });
        ASSERT_TRUE(WaitFor([&] { return !Children(server.Pid()).empty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // The server is stopped at once, as a machine going down would be.
        for (pid_t connection : Children(server.Pid()))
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
