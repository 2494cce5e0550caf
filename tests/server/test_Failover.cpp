// Failover on a primary and two secondaries on loopback: a secondary is promoted only once the
// primary is lost (unless forced); the whole primary killed under filers, the promoted one takes
// filings; the old primary comes back, rolls back what the new one never received, rejoins as
// its secondary, and every acknowledged filing is on the new primary or listed as lost; integ
// is clean and the data the same on all three. Then the lost-transaction file's reading.

#include "BrokerTestSupport.h"
#include "GtmEnvironment.h"
#include "ReplicaFailover.h"
#include "ReplicationTestSupport.h"
#include "ServerTestDb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

const json kCreate = CallParams("ZEMOWHR3 CREATMP", json::array({{{"int", 1}}, {{"txt", "R"}}}));

// The entry number a definition's filing acknowledged, 0 when it was not.
long Acknowledged(const json& answer)
{
    const std::string text = answer.contains("result") ? answer["result"].value("text", "") : "";
    return text.rfind("1^", 0) == 0 ? std::stol(text.substr(2)) : 0;
}

class TFailoverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string out;
        ASSERT_EQ(RunServer({"seed", FPrimary.Dir(), "--patients", "20"}, &out), 0) << out;
        for (int i = 0; i < 2; ++i) {
            FSecondary[i] = FPrimary.Root() + "/secondary" + std::to_string(i + 1);
            FReceiverPort[i] = FreePort();
            ASSERT_EQ(RunServer({"replica", "init", FSecondary[i], "--from", FPrimary.Dir(),
                                 "--port", std::to_string(FReceiverPort[i])},
                                &out),
                      0)
                << out;
        }
        FRejoinPort = FreePort();
        ASSERT_EQ(RunServer({"replica", "port", FPrimary.Dir(), std::to_string(FRejoinPort)}, &out),
                  0)
            << out;
    }

    void TearDown() override
    {
        for (auto& s : FServers)
            s.reset();
        std::string out;
        for (const std::string& dir : {FPrimary.Dir(), FSecondary[0], FSecondary[1]})
            RunServer({"replica", "stop", dir}, &out);
    }

    std::string LogOf(int i) const { return FPrimary.Root() + "/server" + std::to_string(i) + ".log"; }

    void StartSecondary(int i, const std::string& primaryAddress = "")
    {
        std::vector<std::string> args{"--report-listen", std::to_string(FreePort())};
        if (!primaryAddress.empty())
            args.insert(args.end(), {"--primary-address", primaryAddress});
        FServers[1 + i] = std::make_unique<TServerProcess>(FSecondary[i], args, LogOf(1 + i));
    }

    // What a TCP client of server is told before it says anything; the connection is closed
    // after it.
    json PreSignOn(int server)
    {
        TRawClient client(FServers[server]->TcpPort());
        const json answer = json::parse(client.ReadLine(10000), nullptr, false);
        EXPECT_EQ(client.ReadLine(5000), "");
        EXPECT_TRUE(client.AtEof());
        return answer;
    }
    void StartPrimary()
    {
        FServers[0] = std::make_unique<TServerProcess>(FPrimary.Dir(), std::vector<std::string>{},
                                                       LogOf(0));
    }

    // replica promote of the first secondary, sending to the old primary and the other one.
    int Promote(std::string* out, bool force = false)
    {
        std::vector<std::string> args{"replica", "promote", FSecondary[0], "--secondary",
                                      "WHMRP=127.0.0.1:" + std::to_string(FRejoinPort),
                                      "--secondary",
                                      "WHMRS2=127.0.0.1:" + std::to_string(FReceiverPort[1])};
        if (force)
            args.push_back("--force");
        return RunServer(args, out);
    }

    std::string Role(const std::string& dir)
    {
        const std::string conf = ReadFile(dir + "/whmr-replication.conf");
        const size_t at = conf.find("role ");
        return at == std::string::npos ? "" : conf.substr(at + 5, conf.find('\n', at) - at - 5);
    }

    // The definitions on file in dir.
    std::set<long> Definitions(const std::string& dir)
    {
        std::set<long> iens;
        std::istringstream lines(
            MOn(dir, "set i=0 for  set i=$order(^ZEMO(9002086.88,i)) quit:'i  write i,!"));
        for (long ien; lines >> ien;)
            iens.insert(ien);
        return iens;
    }

    // Waits until dir holds definition ien.
    bool Holds(const std::string& dir, long ien)
    {
        return WaitFor([&] { return Definitions(dir).count(ien) != 0; }, 30000);
    }

    // The old primary back: it must find the promoted one, roll back and follow it; then every
    // acknowledged filing is on the new primary or listed as lost, and all three agree.
    void ExpectRejoined(const std::set<long>& acknowledged, std::string* lostText)
    {
        StartPrimary();
        EXPECT_EQ(Role(FPrimary.Dir()), "secondary") << Log(0);
        EXPECT_EQ(ErrorCode(PreSignOn(0)), -32005) << Log(0);
        EXPECT_NE(Log(0).find("serving as its secondary"), std::string::npos) << Log(0);
        ASSERT_EQ(RunServer({"replica", "lost", FPrimary.Dir()}, lostText), 0) << *lostText;
        const std::set<long> kept = Definitions(FSecondary[0]);
        for (long ien : acknowledged)
            if (!kept.count(ien))
                EXPECT_NE(lostText->find("definition " + std::to_string(ien) + " \"WH GR "),
                          std::string::npos)
                    << "acknowledged definition " << ien << " neither kept nor listed:\n"
                    << *lostText;
        // A filing on the new primary reaches both of its secondaries.
        auto client = SignOnTo(1);
        const long next = Acknowledged(client->Request("call", kCreate));
        ASSERT_GT(next, 0);
        EXPECT_TRUE(Holds(FPrimary.Dir(), next)) << Log(0);
        EXPECT_TRUE(Holds(FSecondary[1], next)) << Log(2);
        for (const std::string& dir : {FPrimary.Dir(), FSecondary[0], FSecondary[1]}) {
            EXPECT_EQ(Definitions(dir), Definitions(FSecondary[0])) << dir;
            std::string integ;
            EXPECT_EQ(RunServer({"integ", dir}, &integ), 0) << dir << ": " << integ;
        }
    }

    std::unique_ptr<TRawClient> SignOnTo(int server)
    {
        auto client = std::make_unique<TRawClient>(FServers[server]->Socket());
        EXPECT_TRUE(client->Request("login", json{{"user", ""}, {"access", ""}, {"verify", ""}})
                        .contains("result"));
        return client;
    }

    std::string Log(int i) const { return ReadFile(LogOf(i)); }

    TTempDb FPrimary;
    std::string FSecondary[2];
    int FReceiverPort[2] = {};
    int FRejoinPort = 0;
    std::unique_ptr<TServerProcess> FServers[3];
};

TEST_F(TFailoverTest, PromoteAfterTheWholePrimaryIsKilledUnderFilersAndTheOldPrimaryRejoins)
{
    StartSecondary(0, "primary.example:9430");
    StartSecondary(1);
    StartPrimary();
    // A secondary's TCP clients are told where the primary is, or that it does not know, with
    // no id, before they say anything; then closed.
    const json told = PreSignOn(1);
    EXPECT_EQ(ErrorCode(told), -32005) << told.dump();
    EXPECT_TRUE(told["id"].is_null()) << told.dump();
    EXPECT_EQ(told["error"].value("message", ""),
              "This server is not the primary. The primary is at primary.example:9430.");
    EXPECT_EQ(told["error"]["data"].value("primary", ""), "primary.example:9430");
    EXPECT_EQ(PreSignOn(2)["error"].value("message", ""),
              "This server is not the primary. Try another server of the set.");
    // An older client signs on first: it reads the same answer in place of its reply.
    {
        TRawClient older(FServers[1]->TcpPort());
        ASSERT_TRUE(older.SendRaw("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"login\",\"params\":"
                                  "{\"user\":\"x\",\"access\":\"a\",\"verify\":\"v\"}}\n"));
        const json answer = json::parse(older.ReadLine(10000), nullptr, false);
        EXPECT_EQ(ErrorCode(answer), -32005) << answer.dump();
    }
    {
        auto client = SignOnTo(0);
        const long first = Acknowledged(client->Request("call", kCreate));
        ASSERT_GT(first, 0);
        ASSERT_TRUE(Holds(FSecondary[0], first));
    }
    // The primary answers the link: no promotion, and nothing changed.
    std::string out;
    EXPECT_EQ(Promote(&out), 1) << out;
    EXPECT_NE(out.find("still answers"), std::string::npos) << out;
    EXPECT_EQ(Role(FSecondary[0]), "secondary");

    // Filers on the primary; its whole server killed while they file.
    std::mutex mutex;
    std::set<long> acknowledged;
    std::vector<std::thread> filers;
    std::atomic<int> filed{0};
    for (int f = 0; f < 4; ++f)
        filers.emplace_back([&] {
            TRawClient client(FServers[0]->Socket());
            if (!client.Request("login", json{{"user", ""}, {"access", ""}, {"verify", ""}})
                     .contains("result"))
                return;
            for (;;) {
                const long ien = Acknowledged(client.Request("call", kCreate));
                if (ien == 0)
                    return;
                std::lock_guard<std::mutex> lock(mutex);
                acknowledged.insert(ien);
                ++filed;
            }
        });
    ASSERT_TRUE(WaitFor([&] { return filed >= 40; }, 60000));
    // The second secondary stops first, so that it can only be behind the promoted one.
    FServers[2]->Stop();
    const auto killed = std::chrono::steady_clock::now();
    Crash(FPrimary.Dir());
    for (auto& t : filers)
        t.join();
    FServers[0].reset();

    ASSERT_EQ(Promote(&out), 0) << out;
    {
        // Promoted, it signs clients on over TCP: a wrong code gets the sign-on's own answer.
        TRawClient tcp(FServers[1]->TcpPort());
        const json answer =
            tcp.Request("login", json{{"user", "x"}, {"access", "a"}, {"verify", "v"}});
        EXPECT_TRUE(answer["id"].is_number()) << answer.dump();
        EXPECT_NE(ErrorCode(answer), -32005) << answer.dump();
    }
    auto client = SignOnTo(1);
    long first = 0;
    ASSERT_TRUE(WaitFor([&] { return (first = Acknowledged(client->Request("call", kCreate))) > 0; },
                        20000));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    std::printf("from the kill to the first filing on the promoted primary: %.2f s "
                "(%zu filings acknowledged before)\n",
                seconds, acknowledged.size());
    EXPECT_EQ(Role(FSecondary[0]), "primary");
    StartSecondary(1);
    EXPECT_TRUE(Holds(FSecondary[1], first)) << Log(2);

    std::string lost;
    ExpectRejoined(acknowledged, &lost);
    std::printf("%s", lost.c_str());
}

TEST_F(TFailoverTest, FilingsTheNewPrimaryNeverReceivedAreListedByReplicaLost)
{
    StartSecondary(0);
    StartSecondary(1);
    StartPrimary();
    auto client = SignOnTo(0);
    const long kept = Acknowledged(client->Request("call", kCreate));
    ASSERT_TRUE(Holds(FSecondary[0], kept) && Holds(FSecondary[1], kept));
    // The secondaries stop receiving (the second first): what is filed now only the primary has.
    for (int i : {1, 0}) {
        std::string err, out;
        ASSERT_TRUE(SetGtmEnvironment(FSecondary[i], &err)) << err;
        ASSERT_EQ(RunProgram({GtmPaths().Dist + "/mupip", "replicate", "-receiver", "-shutdown",
                              "-timeout=0"},
                             "", &out),
                  0)
            << out;
    }
    std::set<long> acknowledged{kept};
    std::set<long> onlyHere;
    for (int n = 0; n < 3; ++n) {
        const long ien = Acknowledged(client->Request("call", kCreate));
        ASSERT_GT(ien, 0);
        acknowledged.insert(ien);
        onlyHere.insert(ien);
    }
    // Its receiver down, the secondary still hears the primary's source server calling.
    std::string out;
    EXPECT_EQ(Promote(&out), 1) << out;
    EXPECT_NE(out.find("called at the replication port"), std::string::npos) << out;

    client.reset();
    Crash(FPrimary.Dir());
    FServers[0].reset();
    // A client signed on to the secondary has its database open: it stays a secondary.
    {
        auto held = SignOnTo(1);
        EXPECT_EQ(Acknowledged(held->Request("call", kCreate)), 0) << "a secondary takes none";
        EXPECT_EQ(Promote(&out), 1) << out;
        EXPECT_NE(out.find("has the database"), std::string::npos) << out;
        EXPECT_EQ(Role(FSecondary[0]), "secondary");
    }
    ASSERT_TRUE(WaitFor([&] { return Promote(&out) == 0; }, 30000)) << out;
    // Promoted while it serves: its server takes filings at once, and sends them on.
    auto there = SignOnTo(1);
    EXPECT_GT(Acknowledged(there->Request("call", kCreate)), 0);
    FServers[2]->Stop();
    StartSecondary(1);

    std::string lost;
    ExpectRejoined(acknowledged, &lost);
    for (long ien : onlyHere)
        EXPECT_NE(lost.find("definition " + std::to_string(ien) + " \"WH GR " +
                            std::to_string(ien) + "\"  by user 1"),
                  std::string::npos)
            << lost;
    EXPECT_NE(lost.find("3 filing(s) lost"), std::string::npos) << lost;
    EXPECT_TRUE(Definitions(FPrimary.Dir()).count(kept)) << "what both had stays";
    // The lost filings are patient data: for this account only.
    for (const auto& entry : std::filesystem::directory_iterator(FPrimary.Dir()))
        if (entry.path().filename().string().rfind("whmr-lost-", 0) == 0)
            EXPECT_EQ(entry.status().permissions() &
                          (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                      std::filesystem::perms::none)
                << entry.path();
}

TEST_F(TFailoverTest, APrimaryThatComesBackToNoPeerWaitsAndSaysSo)
{
    // No secondary runs: the primary cannot tell that it is still the primary.
    std::thread starting([&] { StartPrimary(); });
    EXPECT_TRUE(WaitFor([&] { return Log(0).find("not taking filings") != std::string::npos; },
                        60000))
        << Log(0);
    std::string status;
    RunServer({"status", FPrimary.Dir()}, &status);
    EXPECT_NE(status.find("server: starting, not taking filings"), std::string::npos) << status;
    // A secondary comes: it confirms the primary's stream, which then serves.
    StartSecondary(0);
    starting.join();
    EXPECT_NE(Log(0).find("confirmed this primary's stream: taking filings"), std::string::npos)
        << Log(0);
    EXPECT_EQ(Role(FPrimary.Dir()), "primary");
    auto client = SignOnTo(0);
    const long ien = Acknowledged(client->Request("call", kCreate));
    ASSERT_GT(ien, 0);
    EXPECT_TRUE(Holds(FSecondary[0], ien));
}

TEST_F(TFailoverTest, BadRequestsAreRefusedAndChangeNothing)
{
    const std::string s1 = FSecondary[0], p = FPrimary.Dir();
    std::ofstream(p + "/whmr-lost-20270101-000000.txt") << "not a lost-transaction file\n";
    const struct
    {
        std::vector<std::string> Args;
        int Status;
        std::string Says;
    } cases[] = {
        {{"replica", "promote", p}, 1, "is not a secondary (it is the primary)"},
        {{"replica", "promote", s1, "--secondary", "WHMRP"}, 2, "NAME=HOST:PORT"},
        {{"replica", "promote", s1, "--secondary", "WHMRS1=127.0.0.1:9"}, 1, "other than this"},
        {{"replica", "promote", s1, "--secondary", "WHMRP=127.0.0.1"}, 1, "NAME=HOST:PORT"},
        {{"replica", "promote", s1, "--secondary", "WHMRP=h:9 x"}, 1, "NAME=HOST:PORT"},
        {{"replica", "promote", s1, "--bogus"}, 2, "replica promote takes"},
        {{"replica", "port", s1, "22100"}, 1, "is not a replicating primary"},
        {{"replica", "port", p, "http"}, 2, "replica port takes"},
        {{"replica", "lost", p}, 1, "whmr-lost-20270101-000000.txt:1: not a lost-transaction file"},
        {{"replica", "lost", s1}, 0, "no filings were lost"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(RunServer(c.Args, &out), c.Status) << c.Args[1] << " " << c.Args.back() << out;
        EXPECT_NE(out.find(c.Says), std::string::npos) << out;
    }
    EXPECT_EQ(Role(s1), "secondary");
    EXPECT_EQ(Role(p), "primary");
    EXPECT_NE(ReadFile(p + "/whmr-replication.conf").find("port " + std::to_string(FRejoinPort)),
              std::string::npos);
}

// The reading of lost-transaction files: a filing per transaction, in plain terms; a file that
// is not one is an error naming the line.
TEST(TLostTransactions, ReadsFilingsAndRefusesWhatIsNotAFile)
{
    const std::string good =
        "GDSJEX07 ROLLBACK PRIMARY WHMRP\n"
        "08\\67936,11417\\40\\2950\\0\\12\\0\\0\n"
        "05\\67936,11417\\40\\2950\\0\\12\\0\\0\\1\\0\\^ZEMO(9002086.88,7,0)=\"WH GR 7^0^^0^D^R^^^5^3270101.0310\"\n"
        "05\\67936,11417\\40\\2950\\0\\12\\0\\0\\2\\0\\^ZEMO(9002086.88,\"B\",\"WH GR 7\",7)=\"\"\n"
        "05\\67936,11417\\40\\2950\\0\\12\\0\\0\\3\\0\\^ZEMO(9002086.88,0)=\"WH REPORT DEFINITION^9002086.88^7^7\"\n"
        "09\\67936,11417\\40\\2950\\0\\12\\0\\0\\1\\\n"
        "04\\67936,11420\\41\\2951\\0\\13\\0\\0\\0\\0\\^ZEMOWHSP(9,7)\n"
        "05\\67936,11421\\42\\2951\\0\\14\\0\\0\\0\\0\\^ZEMO(9002086.1,31,0)=\"1^2\"\n"
        "02\\67936,11425\\43\\2950\\0\\15\n";
    std::vector<TLostFiling> filings;
    std::string err;
    ASSERT_TRUE(ParseLostTransactions("f", good, &filings, &err)) << err;
    ASSERT_EQ(filings.size(), 3u);
    EXPECT_EQ(filings[0].Seqno, 12);
    EXPECT_EQ(filings[0].When, "2027-01-01 03:10:17");
    EXPECT_EQ(filings[0].What, "definition 7 \"WH GR 7\"");
    EXPECT_EQ(filings[0].User, "5");
    EXPECT_EQ(filings[0].Nodes.size(), 3u);
    EXPECT_EQ(filings[1].What, "snapshot of definition 7");
    EXPECT_EQ(filings[1].User, "9");
    EXPECT_EQ(filings[1].Nodes[0], "kill ^ZEMOWHSP(9,7)");
    EXPECT_EQ(filings[2].What, "procedure 31");

    const struct
    {
        std::string Text;
        std::string Error;
    } bad[] = {
        {"whatever\n", "f:1: not a lost-transaction file"},
        {"GDSJEX07 ROLLBACK\nnot a record\n", "f:2: not a journal record"},
        {"GDSJEX07 ROLLBACK\n05\\67936,1\\4\\2\\0\\9\n", "f:2: a record without its node"},
        {"GDSJEX07 ROLLBACK\n05\\67936,1\\4\n", "f:2: not a journal record"},
    };
    for (const auto& c : bad) {
        filings.clear();
        EXPECT_FALSE(ParseLostTransactions("f", c.Text, &filings, &err)) << c.Text;
        EXPECT_EQ(err.rfind(c.Error, 0), 0u) << err;
    }
}

} // namespace
