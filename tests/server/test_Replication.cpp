// A primary and two secondaries on loopback, each in a folder of its own: report jobs of the
// primary's broker run on the secondaries and see the filings made just before them; a
// secondary stopped mid-run is passed over and catches up when it comes back; at the end the
// replicated globals of all three are the same.

#include "BrokerTestSupport.h"
#include "GtmEnvironment.h"
#include "ServerTestDb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Ports of this test's receivers and report listeners.
constexpr int kReceiver[2] = {22110, 22111};
constexpr int kReport[2] = {22120, 22121};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// whmr-server serve with its standard error kept in a file (where the routing notes go).
class TServe final
{
public:
    TServe(const std::string& dir, const std::string& log, std::vector<std::string> extra)
        : FLog(log)
    {
        std::vector<std::string> argv{ServerBinary(), "serve", dir, "--cancel-grace", "300"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&FPid, args[0], &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Ready once it names its Unix socket and, when asked, its report listener.
        const bool report = std::find(extra.begin(), extra.end(), "--report-listen") != extra.end();
        std::string text;
        char c;
        bool unixSeen = false, reportSeen = !report;
        while (!(unixSeen && reportSeen) && ReadRetry(out[0], &c, 1) == 1) {
            if (c != '\n') {
                text += c;
                continue;
            }
            if (text.rfind("listening on unix:", 0) == 0) {
                FSocket = text.substr(18);
                unixSeen = true;
            }
            reportSeen = reportSeen || text.rfind("listening on report:", 0) == 0;
            text.clear();
        }
        ::close(out[0]);
        EXPECT_TRUE(unixSeen && reportSeen) << ReadFile(log);
    }
    ~TServe() { Stop(); }

    void Stop()
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGTERM);
        if (!WaitFor([&] { return ::waitpid(FPid, nullptr, WNOHANG) == FPid; }, 30000)) {
            ADD_FAILURE() << "the server did not stop";
            ::kill(FPid, SIGKILL); // the listener itself never opens the database
            ::waitpid(FPid, nullptr, 0);
        }
        FPid = 0;
    }

    const std::string& Socket() const { return FSocket; }
    pid_t Pid() const { return FPid; }
    std::string Log() const { return ReadFile(FLog); }

private:
    pid_t FPid = 0;
    std::string FSocket;
    std::string FLog;
};

// A child process of pid, 0 when it has none.
pid_t FirstChildOf(pid_t pid)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == pid)
            return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
    return 0;
}

// The TOTAL count of report 8 (every procedure on file), -1 when there is none.
long ProcedureTotal(const json& complete)
{
    for (const auto& line : complete["params"].value("lines", json::array())) {
        const std::string text = line.get<std::string>();
        if (text.rfind("TOTAL", 0) == 0)
            return std::stol(text.substr(24, 8));
    }
    return -1;
}

json Report8()
{
    return CallParams("ZEMOWHRP GETRPT",
                      json::array({{{"int64", "8"}}, {{"list", json::array()}}, {{"txt", "1"}}}));
}

void AddScratchRegion(const std::string& dir)
{
    const std::string script = dir + "/../scratch.gde";
    std::ofstream(script) << "add -segment SCRATCH -block_size=4096 -allocation=5000 "
                             "-global_buffer_count=4096 -file_name="
                          << dir << "/whmr-scratch.dat\n"
                          << "add -region SCRATCH -dynamic_segment=SCRATCH -key_size=1019 "
                             "-record_size=1048576 -nojournal\n"
                             "add -name ZEMOWHX -region=SCRATCH\nadd -name ZEMOWHJ -region=SCRATCH\n"
                             "exit\n";
    std::string out, err;
    ASSERT_EQ(RunServer({"mumps", dir, "-run", "GDE"}, &out, script), 0) << out;
    ASSERT_TRUE(SetGtmEnvironment(dir, &err)) << err;
    ASSERT_EQ(RunProgram({GtmPaths().Dist + "/mupip", "create", "-region=SCRATCH"}, "", &out), 0)
        << out;
}

class TReplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string out;
        ASSERT_EQ(RunServer({"seed", FPrimary.Dir(), "--patients", "40"}, &out), 0) << out;
        // A database made without the scratch region gets it here (as an upgrade would).
        if (!std::filesystem::exists(FPrimary.Dir() + "/whmr-scratch.dat"))
            AddScratchRegion(FPrimary.Dir());
        for (int i = 0; i < 2; ++i) {
            FSecondary[i] = FPrimary.Root() + "/secondary" + std::to_string(i + 1);
            ASSERT_EQ(RunServer({"replica", "init", FSecondary[i], "--from", FPrimary.Dir(),
                                 "--port", std::to_string(kReceiver[i])},
                                &out),
                      0)
                << out;
        }
    }

    void TearDown() override
    {
        // Whatever failed, no replication server of this test outlives it.
        for (auto& s : FServers)
            s.reset();
        std::string out;
        for (const std::string& dir : {FPrimary.Dir(), FSecondary[0], FSecondary[1]})
            if (!dir.empty())
                RunServer({"replica", "stop", dir}, &out);
    }

    std::unique_ptr<TServe>& StartSecondary(int i)
    {
        auto& s = FServers[1 + i];
        s = std::make_unique<TServe>(
            FSecondary[i], FPrimary.Root() + "/secondary" + std::to_string(i + 1) + ".log",
            std::vector<std::string>{"--report-listen", std::to_string(kReport[i])});
        return s;
    }

    std::unique_ptr<TServe>& StartPrimary()
    {
        auto& s = FServers[0];
        s = std::make_unique<TServe>(
            FPrimary.Dir(), FPrimary.Root() + "/primary.log",
            std::vector<std::string>{"--report-replica", "127.0.0.1:" + std::to_string(kReport[0]),
                                     "--report-replica", "127.0.0.1:" + std::to_string(kReport[1]),
                                     "--replica-wait", "1500"});
        return s;
    }

    // Files one procedure on the primary (as a clinic would, in one transaction).
    void FileProcedure(long ien)
    {
        const std::string out = FPrimary.Direct(
            "tstart ():serial set ^ZEMO(9002086.1," + std::to_string(ien) +
            ",0)=\"1^1^3240101^A^^^C\" tcommit\nwrite \"filed\",!");
        ASSERT_NE(out.find("filed"), std::string::npos) << out;
    }

    long RunReport8(TRawClient& client)
    {
        const json started = client.Request("start", Report8());
        EXPECT_TRUE(started.contains("result")) << started.dump();
        return ProcedureTotal(client.Notification(60000));
    }

    long PrimaryCount()
    {
        const std::string out = FPrimary.Direct(
            "set (i,n)=0 for  set i=$order(^ZEMO(9002086.1,i)) quit:'i  set n=n+1\nwrite \"n=\",n,!");
        return std::stol(out.substr(out.find("n=") + 2));
    }

    // The replicated globals of dir, as mupip extracts them (without its dated header).
    std::string Extract(const std::string& dir)
    {
        std::string err, out;
        EXPECT_TRUE(SetGtmEnvironment(dir, &err)) << err;
        const std::string file = dir + "/extract.zwr";
        EXPECT_EQ(RunProgram({GtmPaths().Dist + "/mupip", "extract", "-format=zwr",
                              "-select=ZEMO", file},
                             "", &out),
                  0)
            << out;
        std::string text = ReadFile(file);
        for (int i = 0; i < 2; ++i)
            text.erase(0, text.find('\n') + 1);
        return text;
    }

    TTempDb FPrimary;
    std::string FSecondary[2];
    std::unique_ptr<TServe> FServers[3];
};

TEST_F(TReplicationTest, ReportsRunOnSecondariesAndSeeTheFilingsBeforeThem)
{
    StartSecondary(0);
    StartSecondary(1);
    auto& primary = StartPrimary();
    TRawClient client(primary->Socket());
    ASSERT_TRUE(client.Request("login", json{{"user", ""}, {"access", ""}, {"verify", ""}})
                    .contains("result"));

    // Each filing is counted by the very next report, which a secondary makes.
    for (long ien : {90000001L, 90000002L, 90000003L}) {
        FileProcedure(ien);
        EXPECT_EQ(RunReport8(client), PrimaryCount()) << "after filing " << ien;
    }
    const std::string served = FServers[1]->Log() + FServers[2]->Log();
    EXPECT_NE(served.find("report job for the primary"), std::string::npos) << served;

    // Secondaries whose update processes are stopped lag behind: after the bounded wait the
    // report runs on the primary, and says why in the primary's log.
    for (const std::string& dir : FSecondary) {
        std::string err, out;
        ASSERT_TRUE(SetGtmEnvironment(dir, &err)) << err;
        ASSERT_EQ(RunProgram({GtmPaths().Dist + "/mupip", "replicate", "-receiver", "-shutdown",
                              "-timeout=0"},
                             "", &out),
                  0)
            << out;
    }
    FileProcedure(90000010);
    EXPECT_EQ(RunReport8(client), PrimaryCount());
    EXPECT_NE(primary->Log().find("lags too far behind"), std::string::npos) << primary->Log();

    // A secondary killed in the middle of a request (here while it waits to catch up): the
    // report goes on elsewhere, in the end on the primary, and is counted once.
    FServers[2]->Stop();
    FileProcedure(90000011);
    ASSERT_TRUE(client.Request("start", Report8()).contains("result"));
    pid_t peer = 0;
    ASSERT_TRUE(WaitFor([&] { return (peer = FirstChildOf(FServers[1]->Pid())) > 0; }, 5000));
    ::kill(peer, SIGTERM);
    EXPECT_EQ(ProcedureTotal(client.Notification(60000)), PrimaryCount());
    EXPECT_TRUE(client.Notification(500).is_null()) << "one completion per job";
    EXPECT_NE(primary->Log().find("went away during a report"), std::string::npos)
        << primary->Log();

    // Both stopped: the primary runs the reports and still sees every filing.
    FServers[1]->Stop();
    FileProcedure(90000012);
    EXPECT_EQ(RunReport8(client), PrimaryCount()) << "no replica left: the primary runs it";
    // Back again, they catch up with what they missed.
    StartSecondary(0);
    StartSecondary(1);
    FileProcedure(90000006);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RunReport8(client), PrimaryCount());

    // The instances hold the same replicated data.
    const long expected = PrimaryCount();
    for (const std::string& dir : {FSecondary[0], FSecondary[1]}) {
        EXPECT_TRUE(WaitFor(
            [&] {
                std::string err, out;
                SetGtmEnvironment(dir, &err);
                RunProgram({GtmPaths().Dist + "/mumps", "-run", "%XCMD",
                            "write $data(^ZEMO(9002086.1,90000006))"},
                           "", &out);
                return out.find('1') != std::string::npos;
            },
            15000))
            << dir;
    }
    const std::string primaryData = Extract(FPrimary.Dir());
    EXPECT_NE(primaryData.find("90000006"), std::string::npos);
    EXPECT_EQ(Extract(FSecondary[0]), primaryData);
    EXPECT_EQ(Extract(FSecondary[1]), primaryData);
    EXPECT_GT(expected, 0);
}

} // namespace

namespace {

// replica init refuses what it cannot do, with a reason, and leaves the primary as it was.
TEST(TReplicaInit, RefusesWithAReason)
{
    TTempDb primary;
    if (!std::filesystem::exists(primary.Dir() + "/whmr-scratch.dat"))
        AddScratchRegion(primary.Dir());
    std::string out;
    const std::string s1 = primary.Root() + "/s1";
    ASSERT_EQ(RunServer({"replica", "init", s1, "--from", primary.Dir(), "--port", "22112"}, &out),
              0)
        << out;
    struct TCase
    {
        std::vector<std::string> Args;
        std::string Reason;
    } cases[] = {
        {{"replica", "init", primary.Root() + "/s2", "--from", primary.Root() + "/none", "--port",
          "22113"},
         "no primary database"},
        {{"replica", "init", s1, "--from", primary.Dir(), "--port", "22113"},
         "already exists"},
        {{"replica", "init", primary.Root() + "/s3", "--from", primary.Dir(), "--port", "22113",
          "--name", "WHMRS1"},
         "already has a secondary named WHMRS1"},
        {{"replica", "init", primary.Root() + "/s4", "--from", s1, "--port", "22113"},
         "is a secondary"},
        {{"replica", "init", primary.Root() + "/s5", "--from", primary.Dir(), "--port", "22113",
          "--name", "bad name!"},
         "letters and digits"},
        {{"replica", "init", primary.Root() + "/s6", "--from", primary.Dir()}, "--port"},
    };
    const std::string config = ReadFile(primary.Dir() + "/whmr-replication.conf");
    for (const TCase& c : cases) {
        EXPECT_NE(RunServer(c.Args, &out), 0) << c.Reason;
        EXPECT_NE(out.find(c.Reason), std::string::npos) << out;
    }
    EXPECT_EQ(ReadFile(primary.Dir() + "/whmr-replication.conf"), config);
    for (const char* dir : {"/s2", "/s3", "/s5", "/s6"})
        EXPECT_FALSE(std::filesystem::exists(primary.Root() + dir + "/whmr.dat")) << dir;
}

} // namespace
