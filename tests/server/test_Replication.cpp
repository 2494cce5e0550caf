// A primary and two secondaries on loopback, each in a folder of its own: report jobs of the
// primary's broker run on the secondaries and see the filings made just before them; the writes
// a report request makes are the primary's; a secondary stopped or killed mid-run is passed over
// and catches up when it comes back; a killed primary comes back with serve and replication
// resumes; at the end the replicated globals of all three are the same and no job data is left.

#include "BrokerTestSupport.h"
#include "GtmEnvironment.h"
#include "ServerTestDb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A loopback port free at the moment (so that tests running at once do not collide).
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// The parent of each live process.
std::map<pid_t, pid_t> Parents()
{
    std::map<pid_t, pid_t> parents;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        parents[static_cast<pid_t>(std::stol(name))] =
            static_cast<pid_t>(parent);
    }
    return parents;
}

// A child process of pid, 0 when it has none.
pid_t FirstChildOf(pid_t pid)
{
    for (const auto& [child, parent] : Parents())
        if (parent == pid)
            return child;
    return 0;
}

// Whether process pid catches SIGTERM: a report peer does once it has proven itself to the
// primary and started GT.M (which installs its handler) to wait for the primary's journal.
bool CatchesSigterm(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Every process of the instance in dir: those naming dir on their command line (the server,
// its connections and jobs, the replication servers by their logs) and their descendants
// (a receiver's update process and helpers).
std::set<pid_t> InstanceProcesses(const std::string& dir)
{
    std::set<pid_t> found;
    const auto parents = Parents();
    for (const auto& [pid, parent] : parents) {
        std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (pid != ::getpid() && (cmdline.find(dir + " ") != std::string::npos ||
                                  cmdline.find(dir + "/log/") != std::string::npos))
            found.insert(pid);
    }
    for (bool more = true; more;) {
        more = false;
        for (const auto& [pid, parent] : parents)
            if (found.count(parent) && found.insert(pid).second)
                more = true;
    }
    return found;
}

// The instance in dir crashes: every process of it is killed at once, leaving its shared
// memory and journals as a power cut would leave the files.
void Crash(const std::string& dir)
{
    const std::set<pid_t> pids = InstanceProcesses(dir);
    ASSERT_FALSE(pids.empty()) << dir;
    for (pid_t pid : pids)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(WaitFor(
        [&] {
            for (pid_t pid : pids) {
                if (!ProcessGone(pid) &&
                    ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") ==
                        std::string::npos)
                    return false;
            }
            return true;
        },
        10000));
}

// The TOTAL count of report 8 (every procedure on file), -1 when there is none.
long ProcedureTotal(const json& complete)
{
    for (const auto& line : complete["params"].value("lines", json::array())) {
        const std::string text = line.get<std::string>();
        if (text.rfind("TOTAL", 0) == 0)
            return std::atol(text.substr(24, 8).c_str());
    }
    return -1;
}

json Report(const std::string& type, const json& criteria = json::array())
{
    return CallParams("ZEMOWHRP GETRPT", json::array({{{"int64", type}},
                                                       {{"list", criteria}},
                                                       {{"txt", "1"}}}));
}

// The lines of a completion as text, the run date (to the minute) left out.
std::string ReportText(const json& complete)
{
    std::string text;
    for (const auto& line : complete["params"].value("lines", json::array()))
        text += line.get<std::string>() + "\n";
    static const std::regex runDate("Run date: [^\n]*");
    return std::regex_replace(text, runDate, "Run date: -");
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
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

// Runs M code on the database in dir; returns what it writes.
std::string MOn(const std::string& dir, const std::string& code)
{
    std::string out;
    RunServer({"mumps", dir, "-run", "%XCMD", code}, &out);
    return out;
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
            FReportPort[i] = FreePort();
            ASSERT_EQ(RunServer({"replica", "init", FSecondary[i], "--from", FPrimary.Dir(),
                                 "--port", std::to_string(FreePort())},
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

    std::string LogOf(int i) const
    {
        return FPrimary.Root() + (i == 0 ? "/primary" : "/secondary" + std::to_string(i)) + ".log";
    }
    std::string Log(int i) const { return ReadFile(LogOf(i)); }

    std::unique_ptr<TServerProcess>& StartSecondary(int i)
    {
        auto& s = FServers[1 + i];
        s = std::make_unique<TServerProcess>(
            FSecondary[i], std::vector<std::string>{"--report-listen", std::to_string(FReportPort[i])},
            LogOf(1 + i));
        return s;
    }

    std::unique_ptr<TServerProcess>& StartPrimary()
    {
        auto& s = FServers[0];
        s = std::make_unique<TServerProcess>(
            FPrimary.Dir(),
            std::vector<std::string>{"--report-replica", "127.0.0.1:" + std::to_string(FReportPort[0]),
                                     "--report-replica", "127.0.0.1:" + std::to_string(FReportPort[1]),
                                     "--replica-wait", "1500"},
            LogOf(0));
        return s;
    }

    std::unique_ptr<TRawClient> SignOn()
    {
        auto client = std::make_unique<TRawClient>(FServers[0]->Socket());
        EXPECT_TRUE(client->Request("login", json{{"user", ""}, {"access", ""}, {"verify", ""}})
                        .contains("result"));
        return client;
    }

    // Reports the secondaries made for the primary so far.
    size_t RunOnSecondaries() const
    {
        return Count(Log(1) + Log(2), "ran a report job for the primary");
    }

    // Files one procedure on the primary as a clinic would (with its kept counts, in one
    // transaction).
    void FileProcedure(long ien)
    {
        const std::string out = FPrimary.Direct("do PROC^ZEMOWHKC(" + std::to_string(ien) +
                                                ",\"1^1^3240101^A^^^C\")\nwrite \"filed\",!");
        ASSERT_NE(out.find("filed"), std::string::npos) << out;
    }

    json RunReport(TRawClient& client, const json& request)
    {
        const json started = client.Request("start", request);
        EXPECT_TRUE(started.contains("result")) << started.dump();
        return client.Notification(60000);
    }
    long RunReport8(TRawClient& client)
    {
        const json complete = RunReport(client, Report("8"));
        const long total = ProcedureTotal(complete);
        EXPECT_GE(total, 0) << complete.dump();
        return total;
    }

    long PrimaryCount()
    {
        const std::string out = FPrimary.Direct(
            "set (i,n)=0 for  set i=$order(^ZEMO(9002086.1,i)) quit:'i  set n=n+1\nwrite \"n=\",n,!");
        EXPECT_NE(out.find("n="), std::string::npos) << out;
        return std::atol(out.substr(out.find("n=") + 2).c_str());
    }

    // The replicated globals of dir, as mupip extracts them (without its dated header).
    std::string Extract(const std::string& dir)
    {
        std::string err, out;
        EXPECT_TRUE(SetGtmEnvironment(dir, &err)) << err;
        const std::string file = dir + "/extract.zwr";
        std::filesystem::remove(file);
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

    // Waits until both secondaries hold procedure ien, then compares all three instances, and
    // checks that none keeps job or staging data.
    void ExpectSameInstances(long ien)
    {
        const std::string probe = "write $data(^ZEMO(9002086.1," + std::to_string(ien) + "))";
        for (const std::string& dir : FSecondary)
            EXPECT_TRUE(WaitFor([&] { return MOn(dir, probe).find('1') != std::string::npos; },
                                20000))
                << dir;
        const std::string primaryData = Extract(FPrimary.Dir());
        EXPECT_NE(primaryData.find(std::to_string(ien)), std::string::npos);
        for (const std::string& dir : FSecondary)
            EXPECT_EQ(Extract(dir), primaryData) << dir;
        for (const std::string& dir : {FPrimary.Dir(), FSecondary[0], FSecondary[1]})
            EXPECT_TRUE(WaitFor(
                [&] {
                    return MOn(dir, "write \"n=\",$data(^ZEMOWHJ)+$data(^ZEMOWHX)").find("n=0") !=
                           std::string::npos;
                },
                10000))
                << "job data left in " << dir << ": "
                << MOn(dir, "zwrite ^ZEMOWHJ,^ZEMOWHX");
    }

    TTempDb FPrimary;
    std::string FSecondary[2];
    int FReportPort[2] = {};
    std::unique_ptr<TServerProcess> FServers[3];
};

TEST_F(TReplicationTest, ReportsRunOnSecondariesAndSeeTheFilingsBeforeThem)
{
    StartSecondary(0);
    StartSecondary(1);
    StartPrimary();
    auto client = SignOn();

    // Each filing is counted by the very next report, which a secondary makes.
    for (long ien : {90000001L, 90000002L, 90000003L}) {
        FileProcedure(ien);
        EXPECT_EQ(RunReport8(*client), PrimaryCount()) << "after filing " << ien;
    }
    EXPECT_EQ(RunOnSecondaries(), 3u) << Log(1) << Log(2);
    // The primary records each report it relayed as a disclosure of its own.
    size_t relayed = 0;
    std::ifstream trail(FPrimary.Dir() + "/audit.log");
    for (std::string line; std::getline(trail, line);) {
        const json e = json::parse(line, nullptr, false);
        relayed += e.is_object() && e.value("event", "") == "disclosure" &&
                   e.value("replica", false) && e.value("type", "") == "8";
    }
    EXPECT_EQ(relayed, 3u);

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
    EXPECT_EQ(RunReport8(*client), PrimaryCount());
    EXPECT_NE(Log(0).find("lags too far behind"), std::string::npos) << Log(0);

    // A secondary's report connection ended in the middle of a request (here while it waits to
    // catch up): the report goes on elsewhere, in the end on the primary, and is counted once.
    FServers[2]->Stop();
    FileProcedure(90000011);
    ASSERT_TRUE(client->Request("start", Report("8")).contains("result"));
    pid_t peer = 0;
    ASSERT_TRUE(WaitFor([&] { return (peer = FirstChildOf(FServers[1]->Pid())) > 0; }, 5000));
    // Killed before it has answered the request, the peer would be a refusal, not a peer gone
    // in the middle of a report.
    ASSERT_TRUE(WaitFor([&] { return CatchesSigterm(peer); }, 5000));
    ::kill(peer, SIGTERM);
    EXPECT_EQ(ProcedureTotal(client->Notification(60000)), PrimaryCount());
    EXPECT_TRUE(client->Notification(500).is_null()) << "one completion per job";
    EXPECT_NE(Log(0).find("went away during a report"), std::string::npos) << Log(0);

    // Both stopped: the primary runs the reports and still sees every filing.
    FServers[1]->Stop();
    FileProcedure(90000012);
    EXPECT_EQ(RunReport8(*client), PrimaryCount()) << "no replica left: the primary runs it";
    // Back again, they catch up with what they missed.
    StartSecondary(0);
    StartSecondary(1);
    FileProcedure(90000006);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RunReport8(*client), PrimaryCount());

    // The instances hold the same replicated data.
    ExpectSameInstances(90000006);
}

// The writes that belong to a report request are the primary's, made when it arrives; the
// report that saves a snapshot runs there; an idle primary takes a job from busy replicas.
TEST_F(TReplicationTest, ThePrimaryMakesTheWritesOfAReportRequest)
{
    StartSecondary(0);
    StartSecondary(1);
    StartPrimary();
    auto client = SignOn();

    // General retrieval on a temporary definition: run on a secondary, with the definition's
    // last use recorded on the primary (and replicated), the same text as on the primary.
    const json made = client->Request(
        "call", CallParams("ZEMOWHR3 CREATMP", json::array({{{"int", 1}}, {{"txt", "P"}}})));
    const std::string created = made["result"].value("text", "");
    ASSERT_EQ(created.rfind("1^", 0), 0u) << made.dump();
    const std::string ien = created.substr(2);
    const std::string lastUse = "write $piece(^ZEMO(9002086.88," + ien + ",0),\"^\",11)";
    const json criteria = json::array({json::array({"\"BWGRRPT\"", ien}),
                                       json::array({"\"BWGRSALL\"", "1"}),
                                       json::array({"\"BWGRCTYP\"", "T"})});
    const std::string before = MOn(FPrimary.Dir(), lastUse);
    ::sleep(1); // the last use is kept to the second
    const size_t ran = RunOnSecondaries();
    const json gr = RunReport(*client, Report("6", criteria));
    EXPECT_EQ(RunOnSecondaries(), ran + 1) << Log(1) << Log(2);
    EXPECT_NE(ReportText(gr).find("Total patients: 40"), std::string::npos) << gr.dump();
    const std::string after = MOn(FPrimary.Dir(), lastUse);
    EXPECT_GT(std::stod("0" + after), std::stod("0" + before)) << "the primary recorded the use";
    for (const std::string& dir : FSecondary)
        EXPECT_TRUE(WaitFor([&] { return MOn(dir, lastUse) == after; }, 10000)) << dir;
    for (int i : {1, 2})
        EXPECT_EQ(Log(i).find("SCNDDBNOUPD"), std::string::npos) << Log(i);

    // The register report reads only, unless asked to save a snapshot: then the primary runs
    // it and the snapshot reaches the secondaries.
    const std::string snapshots =
        "set (i,n)=0 for  set i=$order(^ZEMO(9002086.71,i)) write:'i n quit:'i  set n=n+1";
    const std::string snapshotsBefore = MOn(FPrimary.Dir(), snapshots);
    const json readOnly = RunReport(*client, Report("3", json::array({json::array({"\"BWA\"", "0"})})));
    EXPECT_EQ(RunOnSecondaries(), ran + 2);
    EXPECT_NE(ReportText(readOnly).find("Save snapshot: NO"), std::string::npos);
    const json saving = RunReport(*client, Report("3", json::array({json::array({"\"BWA\"", "1"})})));
    EXPECT_EQ(RunOnSecondaries(), ran + 2) << "saving a snapshot stays on the primary";
    EXPECT_NE(ReportText(saving).find("Snapshot saved as entry"), std::string::npos)
        << saving.dump();
    EXPECT_EQ(std::stol(MOn(FPrimary.Dir(), snapshots)), std::stol(snapshotsBefore) + 1);

    // Two connections waiting on each replica make it busier than the idle primary, which
    // then runs the job itself.
    std::vector<std::unique_ptr<TRawClient>> waiting;
    for (int port : FReportPort)
        for (int i = 0; i < 2; ++i) {
            waiting.push_back(std::make_unique<TRawClient>(port));
            EXPECT_NE(waiting.back()->ReadLine(5000).find("hello"), std::string::npos);
        }
    EXPECT_GT(RunReport8(*client), 0);
    EXPECT_EQ(RunOnSecondaries(), ran + 2);
    EXPECT_NE(Log(0).find("runs on the primary, the least busy"), std::string::npos) << Log(0);
    waiting.clear();

    // Without replicas the same requests give the same texts (apart from the run date).
    FServers[0]->Stop();
    FServers[0] = std::make_unique<TServerProcess>(FPrimary, std::vector<std::string>{}, LogOf(0));
    auto alone = SignOn();
    EXPECT_EQ(ReportText(RunReport(*alone, Report("6", criteria))), ReportText(gr));
    EXPECT_EQ(ReportText(RunReport(*alone, Report("3", json::array({json::array({"\"BWA\"", "0"})})))),
              ReportText(readOnly));
    FileProcedure(90000300);
    ExpectSameInstances(90000300);
}

// A crash of a secondary (mid-report) and of the primary: each comes back with serve, nothing
// is lost, replication resumes, and the instances are equal.
TEST_F(TReplicationTest, CrashedInstancesComeBackWithServe)
{
    StartSecondary(0);
    StartSecondary(1);
    StartPrimary();
    auto client = SignOn();
    FileProcedure(90000001);
    EXPECT_EQ(RunReport8(*client), PrimaryCount());

    // The second secondary is stopped and the first lags, so the report waits there; then the
    // first crashes. The report runs on the primary, once, with the right count.
    FServers[2]->Stop();
    {
        std::string err, out;
        ASSERT_TRUE(SetGtmEnvironment(FSecondary[0], &err)) << err;
        ASSERT_EQ(RunProgram({GtmPaths().Dist + "/mupip", "replicate", "-receiver", "-shutdown",
                              "-timeout=0"},
                             "", &out),
                  0)
            << out;
    }
    FileProcedure(90000002);
    ASSERT_TRUE(client->Request("start", Report("8")).contains("result"));
    ASSERT_TRUE(WaitFor([&] { return FirstChildOf(FServers[1]->Pid()) > 0; }, 5000));
    Crash(FSecondary[0]);
    EXPECT_EQ(ProcedureTotal(client->Notification(60000)), PrimaryCount());
    EXPECT_TRUE(client->Notification(500).is_null()) << "one completion per job";
    FServers[1].reset();

    // Filings go on meanwhile; serve brings the crashed secondary back by itself.
    FileProcedure(90000003);
    StartSecondary(0);
    StartSecondary(1);
    FileProcedure(90000004);
    EXPECT_EQ(RunReport8(*client), PrimaryCount());
    ExpectSameInstances(90000004);

    // The primary crashes just after filings it acknowledged; serve rolls it back to a
    // consistent state and replication resumes where it stopped: nothing is lost.
    client.reset();
    std::string filings;
    for (long ien = 90000100; ien < 90000150; ++ien)
        filings += "do PROC^ZEMOWHKC(" + std::to_string(ien) + ",\"1^1^3240101^A^^^C\")\n";
    ASSERT_NE(FPrimary.Direct(filings + "write \"filed\",!").find("filed"), std::string::npos);
    Crash(FPrimary.Dir());
    FServers[0].reset();
    const size_t logged = Log(0).size();
    StartPrimary();
    const std::string restarted = Log(0).substr(logged);
    EXPECT_EQ(restarted.find("failed"), std::string::npos) << restarted;
    client = SignOn();
    for (long ien = 90000100; ien < 90000150; ++ien)
        EXPECT_NE(MOn(FPrimary.Dir(), "write $data(^ZEMO(9002086.1," + std::to_string(ien) + "))"),
                  "0")
            << "filing " << ien << " lost";
    FileProcedure(90000200);
    EXPECT_EQ(RunReport8(*client), PrimaryCount());
    ExpectSameInstances(90000200);
    // The kept counts came back with the filings: a recount by walking agrees with them.
    std::string integ;
    EXPECT_EQ(RunServer({"integ", FPrimary.Dir()}, &integ), 0) << integ;
    EXPECT_NE(integ.find("the kept counts agree with the data"), std::string::npos) << integ;

    // A stopped primary refuses admin writes and says what to do.
    client.reset();
    FServers[0]->Stop();
    std::string out;
    EXPECT_NE(RunServer({"call", FPrimary.Dir(), "ZEMOWHR3 CREATMP", "int:1", "txt:P"}, &out), 0);
    EXPECT_NE(out.find("start its server"), std::string::npos) << out;
}

// A secondary on another machine starts from an online backup of the serving primary, taken
// there and brought over: it gets every filing, those after the backup too.
TEST_F(TReplicationTest, ASecondaryStartsFromAnOnlineBackupOfTheServingPrimary)
{
    StartPrimary();
    FileProcedure(90000001);
    const std::string backup = FPrimary.Root() + "/backup", third = FPrimary.Root() + "/third";
    const std::string port = std::to_string(FreePort());
    std::string out;
    ASSERT_EQ(RunServer({"replica", "backup", FPrimary.Dir(), backup, "--port", port, "--name",
                         "REMOTE1"},
                        &out),
              0)
        << out;
    struct TCase
    {
        std::vector<std::string> Args;
        std::string Reason;
    } refused[] = {
        {{"replica", "backup", FPrimary.Dir(), backup, "--port", port, "--name", "OTHER"},
         "a backup exists"},
        {{"replica", "backup", FPrimary.Dir(), backup + "2", "--port", port, "--name", "REMOTE1"},
         "already has a secondary named REMOTE1"},
        {{"replica", "init", third, "--from", backup, "--port", "1"}, "is for the secondary REMOTE1"},
    };
    for (const TCase& c : refused) {
        EXPECT_NE(RunServer(c.Args, &out), 0) << c.Reason;
        EXPECT_NE(out.find(c.Reason), std::string::npos) << out;
    }
    FileProcedure(90000002);
    ASSERT_EQ(RunServer({"replica", "init", third, "--from", backup}, &out), 0) << out;
    {
        TServerProcess secondary(third, {}, FPrimary.Root() + "/third.log");
        EXPECT_TRUE(WaitFor(
            [&] {
                return MOn(third, "write $data(^ZEMO(9002086.1,90000002))").find('1') !=
                       std::string::npos;
            },
            20000));
        EXPECT_EQ(Extract(third), Extract(FPrimary.Dir()));
    }
    RunServer({"replica", "stop", third}, &out);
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
    const std::string port = std::to_string(FreePort());
    ASSERT_EQ(RunServer({"replica", "init", s1, "--from", primary.Dir(), "--port", port}, &out), 0)
        << out;
    struct TCase
    {
        std::vector<std::string> Args;
        std::string Reason;
    } cases[] = {
        {{"replica", "init", primary.Root() + "/s2", "--from", primary.Root() + "/none", "--port",
          port},
         "no primary database"},
        {{"replica", "init", s1, "--from", primary.Dir(), "--port", port}, "already exists"},
        {{"replica", "init", primary.Root() + "/s3", "--from", primary.Dir(), "--port", port,
          "--name", "WHMRS1"},
         "already has a secondary named WHMRS1"},
        {{"replica", "init", primary.Root() + "/s4", "--from", s1, "--port", port},
         "is a secondary"},
        {{"replica", "init", primary.Root() + "/s5", "--from", primary.Dir(), "--port", port,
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
