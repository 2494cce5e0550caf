// An online backup taken during a stream of filings restores whole: the restored database
// passes the integrity check and holds every filing acknowledged before the backup began.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

TEST(TBackupRestore, ABackupUnderLoadRestoresEveryAcknowledgedFiling)
{
    TTempDb db;
    TServerProcess server(db);
    std::mutex mutex;
    std::vector<long> acknowledged;
    // Tells the writer to finish after its current request; it is joined before the vector is read
    // without the lock.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        TRawClient client(server.Socket());
        const json create =
            CallParams("ZEMOWHR3 CREATMP", json::array({{{"int", 1}}, {{"txt", "R"}}}));
        while (!stop) {
            const std::string text = client.Request("call", create)["result"].value("text", "");
            ASSERT_EQ(text.rfind("1^", 0), 0u) << text;
            std::lock_guard lock(mutex);
            // An answer such as "1^345" means success with record number 345; the number starts
            // after the two characters "1^".
            acknowledged.push_back(std::stol(text.substr(2)));
        }
    });
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return acknowledged.size() > 50;
    }));
    std::vector<long> before;
    {
        std::lock_guard lock(mutex);
        // Copied before the backup starts. Filings acknowledged later may or may not be in it, so
        // the test asks for none of them.
        before = acknowledged;
    }
    const std::string dest = db.Root() + "/backup";
    std::string out;
    ASSERT_EQ(RunServer({"backup", db.Dir(), dest}, &out), 0) << out;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    writer.join();
    // More filings than in the copy show that the writer was at work after the copy was taken.
    EXPECT_GT(acknowledged.size(), before.size()) << "filings went on during the backup";
    EXPECT_NE(RunServer({"backup", db.Dir(), dest}, &out), 0) << "never over a backup";

    const std::string restored = db.Root() + "/restored";
    ASSERT_EQ(RunServer({"restore", dest, restored}, &out), 0) << out;
    EXPECT_NE(RunServer({"restore", dest, restored}, &out), 0) << "only into a new folder";
    std::string ask = "set zzn=0\n";
    // Builds M lines that add up $data for 200 records each, which keeps a line short. A record
    // whose zero node holds a value and nothing below it adds 1, so the sum equals the number of
    // records when all are there.
    for (size_t i = 0; i < before.size(); ++i)
        ask += std::string(i % 200 ? "" : "set zzn=zzn") + "+$data(^ZEMO(9002086.88," +
               std::to_string(before[i]) + ",0))" + (i % 200 == 199 ? "\n" : "");
    const std::string script = db.Root() + "/count.txt";
    std::ofstream(script) << ask << "\nwrite \"<\",zzn,\">\",!\nhalt\n";
    RunServer({"mumps", restored, "-direct"}, &out, script);
    // The brackets make the match exact: 51 is not found inside <151>.
    EXPECT_NE(out.find("<" + std::to_string(before.size()) + ">"), std::string::npos) << out;

    std::string integ;
    EXPECT_EQ(RunServer({"integ", restored}, &integ), 0) << integ;
}
