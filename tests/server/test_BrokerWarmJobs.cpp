// Job processes that serve several jobs of their connection: a job in a process that ran
// another gives the very bytes a fresh process gives, and a process is replaced after a
// failure, a cancel or once over its memory bound.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

json Report(int type, const json& criteria)
{
    return CallParams("ZEMOWHRP GETRPT", json::array({{{"int64", std::to_string(type)}},
                                                       {{"list", criteria}},
                                                       {{"txt", "1"}}}));
}

json Echo(std::initializer_list<json> params)
{
    return CallParams("ZEMOWH ECHO", json(params));
}

// The one process that waits for the next job of the client's connection.
pid_t Waiting(const TServerProcess& server)
{
    std::vector<pid_t> connections;
    std::vector<pid_t> children;
    EXPECT_TRUE(WaitFor([&] {
        connections = ChildrenOf(server.Pid());
        return connections.size() == 1 && (children = ChildrenOf(connections[0])).size() == 1;
    }));
    return children.empty() ? 0 : children[0];
}

// Starts a job and returns its completion as it came on the wire, with its handle and the
// report's run time (the minute it ran) masked.
std::string Completion(TRawClient& client, const json& params)
{
    static int id = 1000;
    const json start{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "start"}, {"params", params}};
    EXPECT_TRUE(client.SendRaw(start.dump() + "\n"));
    for (;;) {
        const std::string line = client.ReadLine(120000);
        if (line.empty())
            return "(none)";
        if (line.find(R"("method":"complete")") == std::string::npos)
            continue;
        std::string masked = std::regex_replace(line, std::regex(R"("handle":[0-9]+)"),
                                                R"("handle":0)");
        return std::regex_replace(masked, std::regex(R"(@[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?)"),
                                  "@T");
    }
}

class TBrokerWarmJobs : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Db = new TTempDb;
        std::string out;
        ASSERT_EQ(RunServer({"seed", Db->Dir(), "--patients", "1500"}, &out), 0) << out;
    }
    static void TearDownTestSuite()
    {
        delete Db;
        Db = nullptr;
    }
    static TTempDb* Db;
};
TTempDb* TBrokerWarmJobs::Db = nullptr;

TEST_F(TBrokerWarmJobs, JobsInAProcessThatRanOthersGiveWhatFreshProcessesGive)
{
    const json range = json::array({json::array({"\"BWBEGDT\"", "3000101"}),
                                    json::array({"\"BWENDDT\"", "3991231"}),
                                    json::array({"\"BWARR\",\"ALL\"", ""}),
                                    json::array({"\"BWCC\",\"ALL\"", ""})});
    const json due = json::array({json::array({"\"BWDDATE\"", "3991231"}),
                                  json::array({"\"BWCC\",\"ALL\"", ""})});
    // Different report types and a list of criteria between them: each
    // leaves locals, progress state and staging that the next must not see.
    const std::vector<json> jobs{Report(1, range), Report(5, due), Report(8, json::array()),
                                 Echo({{{"list", json::array({json::array({"\"A\"", "1"})})}}}),
                                 Report(2, range)};
    std::map<std::size_t, std::string> warm;
    std::map<std::size_t, std::string> fresh;
    {
        TServerProcess server(*Db);
        TRawClient client(server.Socket());
        ASSERT_TRUE(client.Request("call", Echo({})).contains("result"));
        const pid_t process = Waiting(server);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            warm[i] = Completion(client, jobs[i]);
            EXPECT_EQ(Waiting(server), process) << "job " << i << " ran in the same process";
        }
    }
    {
        // Each job in a process of its own, in the other order.
        TServerProcess server(*Db, {"--job-reuse", "1"});
        TRawClient client(server.Socket());
        for (std::size_t i = jobs.size(); i-- > 0;) {
            const pid_t process = Waiting(server);
            fresh[i] = Completion(client, jobs[i]);
            EXPECT_TRUE(WaitFor([&] { return ProcessGone(process); })) << i;
        }
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(warm[i].find(R"("lines":[)"), fresh[i].find(R"("lines":[)")) << i;
        EXPECT_TRUE(warm[i] == fresh[i]) << "job " << i << "\nwarm:  " << warm[i].substr(0, 600)
                                         << "\nfresh: " << fresh[i].substr(0, 600);
    }
}

TEST_F(TBrokerWarmJobs, AProcessIsReplacedAfterAFailureACancelOrOverItsMemoryBound)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Options;
        json Params;
        bool Cancel;
    };
    const std::vector<TCase> cases{
        {"an M error", {}, Echo({{{"chr", "!"}}}), false},
        {"a cancel", {}, Echo({{{"chr", "W"}}, {{"int", 30}}}), true},
        {"over its memory", {"--job-memory", "1"}, Echo({{{"txt", "x"}}}), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TServerProcess server(*Db, c.Options);
        TRawClient client(server.Socket());
        ASSERT_TRUE(client.Request("call", Echo({})).contains("result"));
        // A process that served a job cleanly first, so that it is one that would stay.
        pid_t process = Waiting(server);
        ASSERT_TRUE(client.Request("start", Echo({{{"txt", "first"}}})).contains("result"));
        EXPECT_EQ(client.Notification()["params"]["lines"], json({"duz^1", "txt^first"}));
        if (c.Options.empty())
            EXPECT_EQ(Waiting(server), process);
        process = Waiting(server);
        const json started = client.Request("start", c.Params);
        ASSERT_TRUE(started.contains("result")) << started.dump();
        if (c.Cancel)
            EXPECT_EQ(client.Request("cancel", started["result"])["result"], json::object());
        else
            EXPECT_TRUE(client.Notification()["params"].is_object());
        EXPECT_TRUE(WaitFor([&] { return ProcessGone(process); }, 15000));
        // The next job runs in another process, and as it should.
        EXPECT_NE(Waiting(server), process);
        ASSERT_TRUE(client.Request("start", Echo({{{"txt", "next"}}})).contains("result"));
        EXPECT_EQ(client.Notification()["params"]["lines"], json({"duz^1", "txt^next"}));
        EXPECT_TRUE(WaitFor([&] { return JobPids(*Db).empty(); }));
    }
}

} // namespace
