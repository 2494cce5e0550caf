// Whatever a job leaves behind (its result, its report's staging) is removed once the job has
// gone, however the job or its connection ended, and at the server's start.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

namespace {

json WaitingJob()
{
    return CallParams("ZEMOWH ECHO", json::array({{{"chr", "W"}}, {{"int", 60}}}));
}

// Process numbers with data in ^ZEMOWHJ and in ^ZEMOWHX, as "J:pid" and "X:pid".
std::set<std::string> ScratchOwners(const TTempDb& db)
{
    const std::string out = db.Direct(
        "new p set p=\"\" for  set p=$order(^ZEMOWHJ(p)) quit:p=\"\"  write \"<J:\",p,\">\",!\n"
        "new p set p=\"\" for  set p=$order(^ZEMOWHX(p)) quit:p=\"\"  write \"<X:\",p,\">\",!");
    std::set<std::string> owners;
    for (size_t at = 0; (at = out.find('<', at)) != std::string::npos; ++at)
        owners.insert(out.substr(at + 1, out.find('>', at) - at - 1));
    return owners;
}

// Starts a waiting job and stages data for it as a report would; its pid and its connection's.
std::pair<pid_t, pid_t> StagedJob(const TTempDb& db, TRawClient& client)
{
    EXPECT_TRUE(client.Request("start", WaitingJob()).contains("result"));
    std::string out;
    EXPECT_TRUE(WaitFor([&] {
        out = db.Direct("new p set p=$order(^ZEMOWHJ(\"\")) if p write \"<\",p,\":\","
                        "$piece(^ZEMOWHJ(p,\"job\"),\"^\",2),\">\",!");
        return out.find('<') != std::string::npos;
    }));
    const size_t at = out.find('<');
    const pid_t job = std::stoi(out.substr(at + 1));
    const pid_t connection = std::stoi(out.substr(out.find(':', at) + 1));
    db.Direct("set ^ZEMOWHX(" + std::to_string(job) + ",\"P\",1)=\"\"");
    EXPECT_EQ(ScratchOwners(db).count("X:" + std::to_string(job)), 1u);
    return {job, connection};
}

} // namespace

TEST(TBrokerCleanup, AJobEndedBySignalLeavesNothing)
{
    TTempDb db;
    TServerProcess server(db);
    TRawClient client(server.Socket());
    const auto [job, connection] = StagedJob(db, client);
    // Ended from outside, so its own clean-up never ran: the connection clears after it.
    ::kill(job, SIGTERM);
    const json done = client.Notification();
    EXPECT_TRUE(done["params"].contains("error")) << done.dump();
    EXPECT_TRUE(WaitFor([&] { return ScratchOwners(db).empty(); }));
    EXPECT_TRUE(client.Request("call", CallParams("ZEMOWH ECHO", json::array())).contains("result"));
}

TEST(TBrokerCleanup, AConnectionThatDiesTakesItsJobsAndTheirData)
{
    TTempDb db;
    TServerProcess server(db);
    TRawClient client(server.Socket());
    const auto [job, connection] = StagedJob(db, client);
    ::kill(connection, SIGTERM); // GT.M halts at once, without the connection's own clean-up
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(job); }, 15000));
    EXPECT_TRUE(WaitFor([&] { return ScratchOwners(db).empty(); }, 15000));
    TRawClient next(server.Socket());
    EXPECT_TRUE(next.Request("call", CallParams("ZEMOWH ECHO", json::array())).contains("result"));
}

TEST(TBrokerCleanup, TheServerStartsWithoutTheDataOfGoneProcesses)
{
    TTempDb db;
    // A process number that cannot exist, and a live process that is not ours.
    db.Direct("set ^ZEMOWHJ(999999999,\"status\")=1,^ZEMOWHX(999999999,\"P\",1)=\"\"\n"
              "set ^ZEMOWHX(1,\"P\",1)=\"\"");
    ASSERT_EQ(ScratchOwners(db).size(), 3u);
    TServerProcess server(db);
    EXPECT_TRUE(ScratchOwners(db).empty());
}
