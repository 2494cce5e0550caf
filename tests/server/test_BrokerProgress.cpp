// Progress of report jobs from a real server: every report type tells how far it is while it
// runs (done never falling, never above its total, at most four a second) and nothing of a job
// after its completion or its cancel.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

namespace {

using TSteady = std::chrono::steady_clock;

json Report(int type, const json& criteria)
{
    return CallParams("ZEMOWHRP GETRPT", json::array({{{"int64", std::to_string(type)}},
                                                       {{"list", criteria}},
                                                       {{"txt", "1"}}}));
}

json Range()
{
    return json::array({json::array({"\"BWBEGDT\"", "3000101"}),
                        json::array({"\"BWENDDT\"", "3991231"}),
                        json::array({"\"BWARR\",\"ALL\"", ""}),
                        json::array({"\"BWCC\",\"ALL\"", ""})});
}

struct TProgressSeen
{
    std::vector<json> Progress;
    std::vector<TSteady::time_point> At;
    json Complete;
};

// Reads the notifications of handle up to its completion.
TProgressSeen Follow(TRawClient& client, std::int64_t handle)
{
    TProgressSeen seen;
    for (;;) {
        const json m = client.Notification(120000);
        if (!m.is_object())
            return seen;
        if (m["params"].value("handle", std::int64_t{0}) != handle)
            continue;
        if (m["method"] == "progress") {
            seen.Progress.push_back(m["params"]);
            seen.At.push_back(TSteady::now());
            continue;
        }
        seen.Complete = m;
        return seen;
    }
}

// The number after the line of lines that begins with label (-1 when there is none).
std::int64_t CountAfter(const json& lines, const std::string& label)
{
    for (const json& line : lines) {
        const std::string text = line.get<std::string>();
        if (text.rfind(label, 0) == 0)
            return std::stoll(text.substr(label.size()));
    }
    return -1;
}

// The day of FileMan date fm (time dropped), for counting days between two dates.
std::int64_t FileManDay(const std::string& fm)
{
    const long d = std::stol(fm);
    const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(d / 10000 + 1700)),
                                          std::chrono::month(static_cast<unsigned>(d / 100 % 100)),
                                          std::chrono::day(static_cast<unsigned>(d % 100))};
    return std::chrono::sys_days(ymd).time_since_epoch().count();
}

class TBrokerProgress : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Db = new TTempDb;
        std::string out;
        ASSERT_EQ(RunServer({"seed", Db->Dir(), "--patients", "20000"}, &out), 0) << out;
    }
    static void TearDownTestSuite()
    {
        delete Db;
        Db = nullptr;
    }
    static TTempDb* Db;
};
TTempDb* TBrokerProgress::Db = nullptr;

// The days from the first procedure date on file to the last, both counted (the range of
// Range() holds every one).
std::int64_t ProcedureDays(const std::string& dir)
{
    const std::set<std::string> ends =
        MLines(dir, "write $order(^ZEMO(9002086.1,\"D\",\"\")),! "
                                    "write \"~\",$order(^ZEMO(9002086.1,\"D\",\"\"),-1),!");
    EXPECT_EQ(ends.size(), 2u);
    const std::string first = *ends.begin(), last = ends.rbegin()->substr(1);
    return FileManDay(last) - FileManDay(first) + 1;
}

TEST_F(TBrokerProgress, EveryReportTypeTellsHowFarItIsUntilItCompletes)
{
    TServerProcess server(*Db);
    TRawClient client(server.Socket());
    const std::string made =
        client.Request("call", CallParams("ZEMOWHR3 CREATMP",
                                          json::array({{{"int", 1}}, {{"txt", "P"}}})))["result"]
            .value("text", "");
    ASSERT_EQ(made.rfind("1^", 0), 0u) << made;
    const json gr = json::array({json::array({"\"BWGRRPT\"", made.substr(2)}),
                                 json::array({"\"BWGRSALL\"", "1"}),
                                 json::array({"\"BWGRCTYP\"", "T"})});
    struct TCase
    {
        int Type;
        json Criteria;
        bool Walks; // walks hundreds of entries, so tells at least once
        bool Total; // knows its total before the walk
    };
    const json pastDue = json::array({json::array({"\"BWDDATE\"", "3991231"}),
                                      json::array({"\"BWCC\",\"ALL\"", ""})});
    json undetermined = pastDue;
    undetermined.push_back(json::array({"\"BWA\"", "1"}));
    const std::vector<TCase> cases{
        {1, Range(), true, true},
        {2, Range(), true, true},
        {3, json::array({json::array({"\"BWA\"", "0"})}), true, true},
        {4, json::array(), false, false},
        {5, pastDue, true, true},
        {5, undetermined, true, true},
        {6, gr, true, false},
        {7, json::array(), true, true},
        {8, json::array(), false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("report type " + std::to_string(c.Type) + " " + c.Criteria.dump());
        const TSteady::time_point started = TSteady::now();
        const json answer = client.Request("start", Report(c.Type, c.Criteria));
        ASSERT_TRUE(answer.contains("result")) << answer.dump();
        const std::int64_t handle = answer["result"]["handle"].get<std::int64_t>();
        const TProgressSeen seen = Follow(client, handle);
        ASSERT_TRUE(seen.Complete.is_object());
        EXPECT_TRUE(seen.Complete["params"].contains("lines"))
            << seen.Complete.dump().substr(0, 400);
        const double seconds =
            std::chrono::duration<double>(TSteady::now() - started).count();
        if (c.Walks)
            EXPECT_FALSE(seen.Progress.empty());
        // Four a second at most (and one at once).
        EXPECT_LE(static_cast<double>(seen.Progress.size()), seconds * 4 + 1.5) << seconds;
        std::int64_t last = 0;
        for (const json& p : seen.Progress) {
            const std::int64_t done = p["done"].get<std::int64_t>();
            EXPECT_GE(done, last) << p.dump();
            if (p.contains("total"))
                EXPECT_LE(done, p["total"].get<std::int64_t>()) << p.dump();
            // A total known before the walk is there from the first word and stays the same.
            if (c.Total) {
                EXPECT_TRUE(p.contains("total")) << p.dump();
                EXPECT_EQ(p.value("total", json()), seen.Progress.front().value("total", json()));
            }
            last = done;
        }
        if (c.Total && !seen.Progress.empty() && c.Criteria == undetermined)
            // Counted in needs: every need the report lists, past due and undetermined.
            EXPECT_EQ(seen.Progress.front()["total"].get<std::int64_t>(),
                      CountAfter(seen.Complete["params"]["lines"], "Past due needs: ") +
                          CountAfter(seen.Complete["params"]["lines"], "Undetermined needs: "));
        if (c.Total && !seen.Progress.empty() && c.Type == 1)
            // Counted in days: from the first procedure date in the range to the last.
            EXPECT_EQ(seen.Progress.front()["total"].get<std::int64_t>(), ProcedureDays(Db->Dir()));
        std::printf("type %d: %zu progress in %.2f s, last done %lld of %s\n", c.Type,
                    seen.Progress.size(), seconds, static_cast<long long>(last),
                    seen.Progress.empty() ? "-"
                                          : seen.Progress.back().value("total", json()).dump().c_str());
    }
    // Nothing more of any of them follows.
    const std::string late = client.ReadLine(600);
    EXPECT_TRUE(late.empty()) << late;
}

TEST_F(TBrokerProgress, ACancelledJobTellsNothingMore)
{
    TServerProcess server(*Db);
    TRawClient client(server.Socket());
    // Report 1 over the whole file: long enough to be cancelled while it walks.
    const json started = client.Request("start", Report(1, Range()));
    ASSERT_TRUE(started.contains("result")) << started.dump();
    const std::int64_t handle = started["result"]["handle"].get<std::int64_t>();
    // Its first word, then the cancel.
    for (;;) {
        const json m = client.Notification(60000);
        ASSERT_TRUE(m.is_object());
        if (m["params"].value("handle", std::int64_t{0}) == handle)
            break;
    }
    client.Request("cancel", json{{"handle", handle}});
    const TSteady::time_point until = TSteady::now() + std::chrono::seconds(2);
    while (TSteady::now() < until) {
        const json m = client.Notification(200);
        if (m.is_object())
            EXPECT_NE(m["params"].value("handle", std::int64_t{0}), handle) << m.dump();
    }
}

} // namespace
