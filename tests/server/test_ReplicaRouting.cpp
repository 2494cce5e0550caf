// Where a primary's report job runs: the least loaded of its replicas, counting the jobs it has
// sent to each and not yet seen there, or the primary itself when it runs fewer; jobs asked for
// at once spread evenly over every instance.

#include "GtmEngine.h"
#include "ServerTestDb.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace {

using TTargets = std::vector<std::pair<std::string, long>>;

class TReplicaRouting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string err;
        FEngine = TGtmEngine::Open(FDb.Dir(), &err);
        ASSERT_TRUE(FEngine) << err;
    }

    // Another job process of this instance: running here, or passing its report to replica.
    void OtherJob(long pid, const std::string& replica = "")
    {
        std::string commands = "set ^ZEMOWHJ(" + std::to_string(pid) + ",\"job\")=\"1^1^1\"";
        if (!replica.empty())
            commands += "\nset ^ZEMOWHX(" + std::to_string(pid) + ",\"relay\")=\"" + replica + "\"";
        FDb.Direct(commands);
    }

    std::string Route(const TTargets& targets)
    {
        std::string target = "(none)";
        std::string err;
        EXPECT_TRUE(FEngine->RouteJob(targets, &target, &err)) << err;
        return target;
    }

    TTempDb FDb;
    std::unique_ptr<TGtmEngine> FEngine;
};

TEST_F(TReplicaRouting, TheLeastLoadedInstanceTakesTheJobCountingJobsSentToEach)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::pair<long, std::string>> Others; // pid, replica ("" runs here)
        TTargets Targets;
        std::string Expected;
    };
    const std::vector<TCase> cases{
        {"all idle: a replica, sparing the primary", {}, {{"a:1", 0}, {"b:2", 0}}, "a:1"},
        {"one sent to a, not seen there yet", {{101, "a:1"}}, {{"a:1", 0}, {"b:2", 0}}, "b:2"},
        {"one sent to each: the primary", {{101, "a:1"}, {102, "b:2"}}, {{"a:1", 0}, {"b:2", 0}}, ""},
        {"a replica's own count over ours", {{101, ""}, {102, ""}}, {{"a:1", 3}, {"b:2", 1}}, "b:2"},
        {"the primary runs fewer", {{101, ""}}, {{"a:1", 2}, {"b:2", 2}}, ""},
        {"no replica answered", {}, {}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FDb.Direct("kill ^ZEMOWHJ,^ZEMOWHX");
        for (const auto& [pid, replica] : c.Others)
            OtherJob(pid, replica);
        EXPECT_EQ(Route(c.Targets), c.Expected);
        // The choice is recorded: a job sent on does not count as the primary's load.
        const std::string mark =
            FDb.Direct("write \"<\",$get(^ZEMOWHX(" + std::to_string(::getpid()) + ",\"relay\")),\">\"");
        EXPECT_NE(mark.find("<" + c.Expected + ">"), std::string::npos) << mark;
    }
}

TEST_F(TReplicaRouting, JobsAskedForAtOnceSpreadEvenlyOverThePrimaryAndItsReplicas)
{
    const TTargets idle{{"a:1", 0}, {"b:2", 0}, {"c:3", 0}};
    std::map<std::string, int> count;
    for (long i = 0; i < 8; ++i) {
        // Each choice as another job of this instance, made before the next is asked for.
        const std::string target = Route(idle);
        ++count[target];
        OtherJob(500 + i, target);
    }
    EXPECT_EQ(count, (std::map<std::string, int>{{"", 2}, {"a:1", 2}, {"b:2", 2}, {"c:3", 2}}));
}

} // namespace
