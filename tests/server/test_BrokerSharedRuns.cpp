// Identical report requests served by one run: requests on other connections that arrive
// while the run goes on get its result under their own handles, each with its own audit and
// disclosure events; a different request, a change to the data in between or a report that
// saves a snapshot runs on its own; a cancel ends only the wait of the one who cancels; a run
// that dies ends every wait with its failure.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>

namespace {

json Report(int type, const json& criteria)
{
    return CallParams("ZEMOWHRP GETRPT", json::array({{{"int64", std::to_string(type)}},
                                                       {{"list", criteria}},
                                                       {{"txt", "1"}}}));
}

json Due(const std::string& date = "3991231")
{
    return Report(5, json::array({json::array({"\"BWDDATE\"", date}),
                                  json::array({"\"BWCC\",\"ALL\"", ""})}));
}

// The audit events named event.
std::vector<json> Events(const TTempDb& db, const std::string& event)
{
    std::vector<json> found;
    std::ifstream in(db.Dir() + "/audit.log");
    for (std::string line; std::getline(in, line);) {
        const json e = json::parse(line, nullptr, false);
        if (e.is_object() && e.value("event", "") == event)
            found.push_back(e);
    }
    return found;
}

// The notifications of handle up to its completion: the progress count and the completion.
struct TSeen
{
    int Progress = 0;
    json Complete;
};

// The same for several handles of one client, until each has completed.
std::map<std::int64_t, TSeen> FollowAll(TRawClient& client, const std::set<std::int64_t>& handles,
                                        int timeoutMs = 60000)
{
    std::map<std::int64_t, TSeen> seen;
    std::size_t done = 0;
    while (done < handles.size()) {
        const json m = client.Notification(timeoutMs);
        if (!m.is_object())
            break;
        const std::int64_t handle = m["params"].value("handle", std::int64_t{0});
        if (!handles.count(handle))
            continue;
        if (m["method"] == "progress") {
            ++seen[handle].Progress;
            continue;
        }
        seen[handle].Complete = m;
        ++done;
    }
    return seen;
}

TSeen Follow(TRawClient& client, std::int64_t handle, int timeoutMs = 60000)
{
    return FollowAll(client, {handle}, timeoutMs)[handle];
}

std::int64_t HandleOf(const json& answer)
{
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    return answer.contains("result") ? answer["result"].value("handle", std::int64_t{0}) : 0;
}

// Holds the job that client's next start will run: its connection's waiting process, stopped
// before the request reaches it, so that the run goes on while the test sends more requests.
class THeldJob
{
public:
    THeldJob(const TServerProcess& server, TRawClient& client)
    {
        // The client's connection is the one that answers it: the newest of the server's.
        EXPECT_TRUE(client.Request("call", CallParams("ZEMOWH ECHO", json::array()))
                        .contains("result"));
        std::vector<pid_t> connections = ChildrenOf(server.Pid());
        std::vector<pid_t> waiting;
        EXPECT_TRUE(WaitFor([&] {
            connections = ChildrenOf(server.Pid());
            return !connections.empty() &&
                   (waiting = ChildrenOf(*std::max_element(connections.begin(),
                                                           connections.end())))
                           .size() == 1;
        }));
        Pid = waiting.empty() ? 0 : waiting[0];
        if (Pid > 0)
            ::kill(Pid, SIGSTOP);
    }
    ~THeldJob() { Release(); }
    void Release()
    {
        if (Pid > 0)
            ::kill(Pid, SIGCONT);
        Pid = 0;
    }
    pid_t Pid = 0;
};

class TBrokerSharedRuns : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Db = new TTempDb;
        std::string out;
        ASSERT_EQ(RunServer({"seed", Db->Dir(), "--patients", "3000"}, &out), 0) << out;
    }
    static void TearDownTestSuite()
    {
        delete Db;
        Db = nullptr;
    }
    void SetUp() override { std::filesystem::remove(Db->Dir() + "/audit.log"); }
    static TTempDb* Db;
};
TTempDb* TBrokerSharedRuns::Db = nullptr;

TEST_F(TBrokerSharedRuns, IdenticalRequestsWhileOneRunsAreServedByItUnderTheirOwnHandles)
{
    TServerProcess server(*Db);
    TRawClient first(server.Socket());
    THeldJob held(server, first);
    TRawClient second(server.Socket());
    TRawClient third(server.Socket());
    const std::int64_t a = HandleOf(first.Request("start", Due()));
    std::int64_t b = 0, c = 0, d = 0;
    {
        b = HandleOf(second.Request("start", Due()));
        c = HandleOf(third.Request("start", Due()));
        // One on the first's connection too: a requester there is one like any other.
        d = HandleOf(first.Request("start", Due()));
        // No other job: they wait for the one that runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(JobPids(*Db).size(), 1u);
        held.Release();
    }
    std::map<std::int64_t, TSeen> onFirst = FollowAll(first, {a, d});
    const TSeen seenA = onFirst[a];
    const TSeen seenD = onFirst[d];
    const TSeen seenB = Follow(second, b);
    const TSeen seenC = Follow(third, c);
    const json& lines = seenA.Complete["params"]["lines"];
    ASSERT_TRUE(lines.is_array()) << seenA.Complete.dump().substr(0, 300);
    EXPECT_GT(lines.size(), 5u);
    for (const auto& [seen, handle] : {std::pair{&seenB, b}, {&seenC, c}, {&seenD, d}}) {
        EXPECT_EQ(seen->Complete["params"]["handle"], handle);
        EXPECT_TRUE(seen->Complete["params"]["lines"] == lines) << handle;
        EXPECT_EQ(seen->Complete["params"].value("table", json()),
                  seenA.Complete["params"].value("table", json()));
        // The run's progress reaches each (they all came before it began).
        EXPECT_EQ(seen->Progress > 0, seenA.Progress > 0) << handle;
    }
    // Each requester's own events: the request, its end, and what it was shown.
    // Each is written before its result goes out, so it is there already.
    const std::vector<json> disclosures = Events(*Db, "disclosure");
    EXPECT_EQ(disclosures.size(), 4u);
    std::set<std::int64_t> handles;
    std::set<std::string> ids;
    for (const json& e : disclosures) {
        handles.insert(e.value("handle", std::int64_t{0}));
        ids.insert(e.value("id", ""));
        EXPECT_EQ(e.value("rows", -1), static_cast<long>(lines.size())) << e.dump();
        EXPECT_EQ(e.value("patients", -1), disclosures[0].value("patients", -2)) << e.dump();
    }
    EXPECT_EQ(handles, (std::set<std::int64_t>{a, b, c, d}));
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_GT(disclosures[0].value("patients", 0), 0);
    EXPECT_EQ(Events(*Db, "report").size(), 4u);
    EXPECT_TRUE(WaitFor([&] { return Events(*Db, "report-end").size() == 4; }));
    for (const json& e : Events(*Db, "report-end"))
        EXPECT_EQ(e.value("outcome", ""), "done") << e.dump();
}

TEST_F(TBrokerSharedRuns, ADifferentRequestAChangeInBetweenOrASnapshotRunsItsOwnJob)
{
    struct TCase
    {
        const char* Name;
        json First;
        json Second;
        bool FilingBetween;
    };
    const json snapshot = Report(3, json::array({json::array({"\"BWA\"", "1"})}));
    const std::vector<TCase> cases{
        {"other criteria", Due(), Due("3981231"), false},
        {"a filing in between", Due(), Due(), true},
        {"a snapshot saved", snapshot, snapshot, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TServerProcess server(*Db);
        TRawClient first(server.Socket());
        THeldJob held(server, first);
        TRawClient second(server.Socket());
        const std::int64_t a = HandleOf(first.Request("start", c.First));
        std::int64_t b = 0;
        {
            if (c.FilingBetween) {
                const json made = second.Request(
                    "call", CallParams("ZEMOWHR3 CREATMP",
                                       json::array({{{"int", 1}}, {{"txt", "P"}}})));
                EXPECT_TRUE(made.contains("result")) << made.dump();
            }
            b = HandleOf(second.Request("start", c.Second));
            // Done while the first is held: a job of its own.
            EXPECT_TRUE(Follow(second, b).Complete["params"].contains("lines"));
            held.Release();
        }
        EXPECT_TRUE(Follow(first, a).Complete["params"].contains("lines"));
        for (const json& e : Events(*Db, "report"))
            EXPECT_FALSE(e.contains("shared")) << e.dump();
    }
}

TEST_F(TBrokerSharedRuns, ACancelEndsOnlyTheWaitOfTheOneWhoCancels)
{
    for (const bool leaderCancels : {true, false}) {
        SCOPED_TRACE(leaderCancels ? "the first cancels" : "a follower cancels");
        TServerProcess server(*Db);
        TRawClient first(server.Socket());
        THeldJob held(server, first);
        TRawClient second(server.Socket());
        const json startA = first.Request("start", Due());
        const std::int64_t a = HandleOf(startA);
        json startB;
        {
            startB = second.Request("start", Due());
            TRawClient& who = leaderCancels ? first : second;
            EXPECT_EQ(who.Request("cancel", (leaderCancels ? startA : startB)["result"])["result"],
                      json::object());
            held.Release();
        }
        TRawClient& stays = leaderCancels ? second : first;
        TRawClient& left = leaderCancels ? first : second;
        const TSeen seen = Follow(stays, leaderCancels ? HandleOf(startB) : a);
        EXPECT_TRUE(seen.Complete["params"].contains("lines")) << seen.Complete.dump().substr(0, 300);
        EXPECT_EQ(left.Notification(1500), json()) << "nothing after a cancel";
        EXPECT_TRUE(WaitFor([&] { return JobPids(*Db).empty(); }));
        // Both connections serve on.
        for (TRawClient* client : {&first, &second})
            EXPECT_TRUE(client->Request("call", CallParams("ZEMOWH ECHO", json::array()))
                            .contains("result"));
    }
}

TEST_F(TBrokerSharedRuns, ARunThatDiesEndsEveryWaitWithItsFailure)
{
    TServerProcess server(*Db);
    TRawClient first(server.Socket());
    THeldJob held(server, first);
    TRawClient second(server.Socket());
    const std::int64_t a = HandleOf(first.Request("start", Due()));
    const std::int64_t b = HandleOf(second.Request("start", Due()));
    // The job's process ends before it made anything (GT.M halts on SIGTERM once it runs on).
    ::kill(held.Pid, SIGTERM);
    held.Release();
    for (const auto& [client, handle] : {std::pair{&first, a}, {&second, b}}) {
        const json done = Follow(*client, handle).Complete["params"];
        EXPECT_EQ(done.value("error", ""), "the job ended without a result") << done.dump();
        EXPECT_EQ(done.value("handle", std::int64_t{0}), handle);
    }
    // Nobody follows a run that is over: the next request runs anew.
    const std::int64_t c = HandleOf(second.Request("start", Due()));
    EXPECT_TRUE(Follow(second, c).Complete["params"].contains("lines"));
}

} // namespace
