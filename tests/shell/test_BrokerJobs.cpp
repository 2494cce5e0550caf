#include "BrokerJobs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

// A sink is only compared, never called, here.
IHostSessionEvents* Sink(int n)
{
    return reinterpret_cast<IHostSessionEvents*>(static_cast<std::uintptr_t>(n) * 16);
}

} // namespace

// The server counts from 1 on every connection; the sinks' handles never repeat, and a handle
// of an earlier connection names no job of the current one.
TEST(BrokerJobs, HandlesAreMappedAboveEveryEarlierConnection)
{
    TBrokerJobs jobs;
    jobs.NewConnection();
    ASSERT_EQ(jobs.SinkHandle(1), 1);
    jobs.Add(1, Sink(1));
    jobs.Add(jobs.SinkHandle(3), Sink(1));
    EXPECT_EQ(jobs.ServerHandle(3), 3);

    jobs.NewConnection();
    struct TCase
    {
        std::int64_t Server;
        int Sink;
    };
    const TCase cases[] = {{1, 4},
                           {2, 5},
                           {0, 0},
                           {-1, 0},
                           {std::int64_t{INT_MAX} - 3, INT_MAX}, // the highest that fits
                           {std::int64_t{INT_MAX} - 2, 0},
                           {std::int64_t{1} << 40, 0}};
    for (const TCase& c : cases)
        EXPECT_EQ(jobs.SinkHandle(c.Server), c.Sink) << c.Server;
    // Jobs of the first connection are still in the table but are not the server's now.
    EXPECT_EQ(jobs.ServerHandle(1), 0);
    EXPECT_EQ(jobs.ServerHandle(3), 0);
    EXPECT_EQ(jobs.ServerHandle(4), 1);
    EXPECT_EQ(jobs.Count(), 2);

    // A connection on which no job started moves the base no further.
    jobs.NewConnection();
    EXPECT_EQ(jobs.SinkHandle(1), 4);
}

TEST(BrokerJobs, JobsLeaveByTakeRemoveOrTheirSinkOnce)
{
    TBrokerJobs jobs;
    EXPECT_EQ(jobs.OldestStart(), TBrokerJobs::TClock::time_point{});
    const auto before = TBrokerJobs::TClock::now();
    jobs.Add(1, Sink(1));
    jobs.Add(2, Sink(2));
    jobs.Add(3, nullptr); // nobody waits for it
    jobs.Add(4, Sink(1));
    EXPECT_GE(jobs.OldestStart(), before);

    IHostSessionEvents* sink = Sink(9);
    EXPECT_TRUE(jobs.Take(3, &sink));
    EXPECT_EQ(sink, nullptr);
    EXPECT_FALSE(jobs.Take(3, &sink));

    EXPECT_TRUE(jobs.ForgetSink(Sink(1)));
    EXPECT_FALSE(jobs.ForgetSink(Sink(1)));
    EXPECT_EQ(jobs.Handles(), std::vector<int>{2});

    EXPECT_TRUE(jobs.Remove(2));
    EXPECT_FALSE(jobs.Remove(2));
    EXPECT_EQ(jobs.Count(), 0);
    EXPECT_EQ(jobs.OldestStart(), TBrokerJobs::TClock::time_point{});
}
