// A primary and two secondaries on loopback, each in a folder of its own: report jobs of the
// primary's broker run on the secondaries and see the filings made just before them; the writes
// a report request makes are the primary's; a secondary stopped or killed mid-run is passed over
// and catches up when it comes back; a killed primary comes back with serve and replication
// resumes; at the end the replicated globals of all three are the same and no job data is left.

#include "BrokerTestSupport.h"
#include "DbJournal.h"
#include "GtmEnvironment.h"
#include "ReplicaLink.h"
#include "ReplicationTestSupport.h"
#include "ServerTestDb.h"
#include "TlsCert.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <sys/wait.h>

namespace {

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

// A verified end of the report link, as a primary's broker opens it: a certificate issued by
// the primary's link authority (into certDir), the handshake done and the greeting read.
std::unique_ptr<TLinkStream> LinkTo(int port, const std::string& certDir, std::string* hello)
{
    std::string err;
    SSL_CTX* ctx = NewLinkContext(certDir, false, &err);
    EXPECT_NE(ctx, nullptr) << err;
    const int fd = ConnectTcp("127.0.0.1:" + std::to_string(port), 2000, &err);
    EXPECT_GE(fd, 0) << err;
    auto link = std::make_unique<TLinkStream>(fd, ctx, false);
    FreeLinkContext(ctx); // the stream holds its own reference
    EXPECT_TRUE(link->Handshake(5000, &err)) << err;
    EXPECT_TRUE(link->ReadLine(hello, 4096, 5000));
    return link;
}

// Someone else listening at a replica's address. Each connection is served by how() in turn;
// everything it receives is kept, so a test can tell what the primary disclosed to it.
class TImpostor final
{
public:
    using THow = std::function<void(int fd, TImpostor& self)>;
    explicit TImpostor(THow how) : FHow(std::move(how))
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::listen(FListen, 16);
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                ++FConnections;
                FHow(fd, *this);
                ::close(fd);
            }
        });
    }
    ~TImpostor()
    {
        ::shutdown(FListen, SHUT_RDWR);
        ::close(FListen);
        FThread.join();
    }
    int Port() const { return FPort; }
    std::string At() const { return "127.0.0.1:" + std::to_string(FPort); }
    int Connections() const { return FConnections; }
    void Heard(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FHeard += bytes;
    }
    std::string Heard()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FHeard;
    }
    // Keeps what fd sends until it closes (at most waitMs).
    void Listen(int fd, int waitMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        char buf[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const long n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                return;
            Heard(std::string(buf, static_cast<size_t>(n)));
        }
    }

private:
    int FListen = -1;
    int FPort = 0;
    std::atomic<int> FConnections{0};
    THow FHow;
    std::mutex FMutex;
    std::string FHeard;
    std::thread FThread;
};

// The texts of a report job that must never reach anyone but a verified replica.
bool HeardAJob(const std::string& bytes)
{
    for (const char* text : {"ZEMOWHRP", "duz", "GETRPT", "seqno", "params"})
        if (bytes.find(text) != std::string::npos)
            return true;
    return false;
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
        // Whatever failed, no replication server of this test outlives it. The instances stop
        // side by side: each waits seconds for its replication servers to shut down.
        std::vector<std::thread> stopping;
        for (auto& s : FServers)
            if (s)
                stopping.emplace_back([&s] { s.reset(); });
        for (std::thread& t : stopping)
            t.join();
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

    // The primary with the two secondaries as its replicas, or with those of replicas.
    std::unique_ptr<TServerProcess>& StartPrimary(std::vector<std::string> replicas = {})
    {
        if (replicas.empty())
            replicas = {"127.0.0.1:" + std::to_string(FReportPort[0]),
                        "127.0.0.1:" + std::to_string(FReportPort[1])};
        std::vector<std::string> args{"--replica-wait", "1500"};
        for (const std::string& at : replicas) {
            args.push_back("--report-replica");
            args.push_back(at);
        }
        auto& s = FServers[0];
        s = std::make_unique<TServerProcess>(FPrimary.Dir(), args, LogOf(0));
        return s;
    }

    // A folder holding a link certificate of the primary's authority (a peer of the set).
    std::string PeerCertificate(const std::string& name)
    {
        const std::string dir = FPrimary.Root() + "/peer-" + name;
        std::filesystem::create_directories(dir);
        std::string err;
        EXPECT_TRUE(IssueLinkCertificate(FPrimary.Dir(), dir, name, &err)) << err;
        return dir;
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
    // The primary records each report it relayed as a disclosure of its own, with the rows
    // and the patients the secondary counted: every patient with a procedure.
    const std::set<std::string> counted = MLines(FPrimary.Dir(), kPatientsWithProcedures);
    ASSERT_FALSE(counted.empty());
    std::vector<json> relayed;
    ASSERT_TRUE(WaitFor([&] {
        relayed = AuditEvents(FPrimary.Dir() + "/audit.log", "disclosure");
        return relayed.size() >= 3;
    }));
    ASSERT_EQ(relayed.size(), 3u);
    for (const json& e : relayed) {
        EXPECT_TRUE(e.value("replica", false)) << e.dump();
        EXPECT_EQ(e.value("type", ""), "8") << e.dump();
        EXPECT_GT(e.value("rows", 0), 5) << e.dump();
        EXPECT_EQ(e.value("patients", 0u), counted.size()) << e.dump();
        EXPECT_EQ(StoredPatients(FPrimary.Dir(), e), counted) << e.dump();
    }

    // A listing made on a secondary is on record as the same listing made here would be.
    const json pastDue = Report("5", json::array({json::array({"\"BWDDATE\"", "3991231"})}));
    const json there = RunReport(*client, pastDue);
    EXPECT_EQ(RunOnSecondaries(), 4u) << Log(0);
    const json here = client->Request("call", pastDue);
    ASSERT_TRUE(here.contains("result")) << here.dump();
    std::vector<json> listings;
    ASSERT_TRUE(WaitFor([&] {
        listings = AuditEvents(FPrimary.Dir() + "/audit.log", "disclosure");
        return listings.size() >= 5;
    }));
    ASSERT_EQ(listings.size(), 5u);
    const json& relayedListing = listings[3];
    const json& localListing = listings[4];
    EXPECT_TRUE(relayedListing.value("replica", false)) << relayedListing.dump();
    EXPECT_FALSE(localListing.contains("replica")) << localListing.dump();
    EXPECT_EQ(relayedListing["rows"], there["params"]["lines"].size());
    EXPECT_EQ(relayedListing["rows"], localListing["rows"]);
    EXPECT_GT(relayedListing.value("patients", 0), 0) << relayedListing.dump();
    EXPECT_EQ(relayedListing["patients"], localListing["patients"]);
    EXPECT_EQ(StoredPatients(FPrimary.Dir(), relayedListing),
              StoredPatients(FPrimary.Dir(), localListing));
    // The secondaries keep none of it.
    for (const std::string& dir : FSecondary)
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().rfind("disclosing.", 0), std::string::npos)
                << entry.path();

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
    const std::string peerDir = PeerCertificate("waiting");
    std::vector<std::unique_ptr<TLinkStream>> waiting;
    for (int port : FReportPort)
        for (int i = 0; i < 2; ++i) {
            std::string hello;
            waiting.push_back(LinkTo(port, peerDir, &hello));
            EXPECT_NE(hello.find("hello"), std::string::npos);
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

// Someone else at a replica's address: the primary sends it no job text, and each report
// costs at most the connect timeout (2 s; without the fix a stalling peer cost 30 s). Each is
// one of: a plain listener greeting as an earlier version did, a TLS listener with a
// certificate of its own, one that says nothing, one replaying a real secondary's bytes, and
// one with a certificate of the set that runs another version.
TEST_F(TReplicationTest, OnlyAVerifiedReplicaOfThisVersionHearsAJob)
{
    // Every instance holds its own certificate and key and the authority's certificate, only
    // the primary the authority's key; all private to the server's account.
    for (const std::string& dir : {FPrimary.Dir(), FSecondary[0], FSecondary[1]})
        for (const std::string& file : {LinkCertFile(dir), LinkKeyFile(dir), LinkAuthorityFile(dir)})
            EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
                << file;
    EXPECT_TRUE(std::filesystem::exists(LinkAuthorityKeyFile(FPrimary.Dir())));
    for (const std::string& dir : FSecondary)
        EXPECT_FALSE(std::filesystem::exists(LinkAuthorityKeyFile(dir))) << dir;
    EXPECT_NE(ReadFile(LinkCertFile(FSecondary[0])), ReadFile(LinkCertFile(FSecondary[1])));
    StartSecondary(0);
    TImpostor plain([](int fd, TImpostor& self) {
        const std::string hello = "{\"hello\":1,\"nonce\":\"" + std::string(64, '0') +
                                  "\",\"busy\":0}\n";
        ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        self.Listen(fd, 10000);
    });
    TImpostor stalling([](int fd, TImpostor& self) { self.Listen(fd, 40000); });
    TImpostor ownCertificate([](int fd, TImpostor& self) {
        TCertificateSpec spec;
        spec.Names = {"127.0.0.1"};
        spec.ClientAuth = true;
        std::string cert, key, err;
        ASSERT_TRUE(MakeCertificate(spec, &cert, &key, &err)) << err;
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        BIO* certBio = BIO_new_mem_buf(cert.data(), static_cast<int>(cert.size()));
        BIO* keyBio = BIO_new_mem_buf(key.data(), static_cast<int>(key.size()));
        X509* x = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        EVP_PKEY* k = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        SSL_CTX_use_certificate(ctx, x);
        SSL_CTX_use_PrivateKey(ctx, k);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            char buf[4096];
            for (int n; (n = SSL_read(ssl, buf, sizeof buf)) > 0;)
                self.Heard(std::string(buf, static_cast<size_t>(n)));
        }
        SSL_free(ssl);
        EVP_PKEY_free(k);
        X509_free(x);
        BIO_free(keyBio);
        BIO_free(certBio);
        SSL_CTX_free(ctx);
    });
    // First a proxy to the real secondary that keeps what the secondary sends; then it replays
    // those bytes to the primary as they came.
    std::string recorded;
    std::atomic<bool> replay{false};
    const int realPort = FReportPort[0];
    TImpostor replaying([&](int fd, TImpostor& self) {
        if (replay) {
            ::send(fd, recorded.data(), recorded.size(), MSG_NOSIGNAL);
            self.Listen(fd, 10000);
            return;
        }
        std::string err;
        const int real = ConnectTcp("127.0.0.1:" + std::to_string(realPort), 2000, &err);
        ASSERT_GE(real, 0) << err;
        ::fcntl(real, F_SETFL, ::fcntl(real, F_GETFL) & ~O_NONBLOCK);
        for (bool open = true; open;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {real, POLLIN, 0}};
            if (::poll(p, 2, 60000) <= 0)
                break;
            for (int i = 0; i < 2 && open; ++i)
                if (p[i].revents) {
                    char buf[65536];
                    const long n = ::read(p[i].fd, buf, sizeof buf);
                    open = n > 0;
                    if (open && i == 1)
                        recorded.append(buf, static_cast<size_t>(n));
                    if (open)
                        ::send(i == 0 ? real : fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
                }
        }
        ::close(real);
    });
    const std::string otherDir = PeerCertificate("other-version");
    TImpostor otherVersion([&](int fd, TImpostor& self) {
        std::string err;
        SSL_CTX* ctx = NewLinkContext(otherDir, true, &err);
        ASSERT_NE(ctx, nullptr) << err;
        TLinkStream link(::dup(fd), ctx, true);
        FreeLinkContext(ctx);
        if (!link.Handshake(5000, &err))
            return;
        link.Write("{\"hello\":2,\"version\":\"0.9.0\",\"busy\":0}\n", 2000);
        std::string line;
        while (link.ReadLine(&line, 1 << 20, 5000))
            self.Heard(line);
    });
    TImpostor* const impostors[] = {&plain, &stalling, &ownCertificate, &replaying, &otherVersion};
    std::vector<std::string> replicas;
    for (TImpostor* impostor : impostors)
        replicas.push_back(impostor->At());
    StartPrimary(replicas);
    auto client = SignOn();

    // Through the proxy the real secondary makes the report; the others cost no more than the
    // connect timeout, all of them together.
    for (bool replaying : {false, true}) {
        replay = replaying;
        FileProcedure(replaying ? 90000402 : 90000401);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(RunReport8(*client), PrimaryCount());
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::seconds(10)) << "replaying " << replaying;
        EXPECT_EQ(RunOnSecondaries(), 1u) << "the proxied report only";
    }
    EXPECT_FALSE(recorded.empty());
    const std::string log = Log(0);
    for (TImpostor* impostor : {&plain, &stalling, &ownCertificate}) {
        EXPECT_EQ(impostor->Connections(), 2) << impostor->At();
        EXPECT_NE(log.find("the replica at " + impostor->At() + " could not be verified"),
                  std::string::npos)
            << log;
    }
    EXPECT_NE(log.find("the replica at " + replaying.At() + " could not be verified"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("the replica at " + otherVersion.At() +
                       " runs version 0.9.0 and this primary " + LinkVersion()),
              std::string::npos)
        << log;
    for (TImpostor* impostor : impostors)
        EXPECT_FALSE(HeardAJob(impostor->Heard())) << impostor->At() << ": " << impostor->Heard();

    // The secondary's side: a primary of another version is refused and logged, a request in
    // the clear (as an earlier version sent it) and a silent peer learn nothing and are dropped.
    std::string hello;
    auto other = LinkTo(FReportPort[0], otherDir, &hello);
    EXPECT_NE(hello.find(std::string("\"version\":\"") + LinkVersion() + "\""), std::string::npos)
        << hello;
    const json job{{"rpc", "ZEMOWHRP GETRPT"}, {"duz", 1}, {"params", json::array()}};
    other->Write(json{{"version", "0.9.0"}, {"seqno", "1"}, {"waitMs", 0}, {"job", job.dump()}}
                         .dump() +
                     "\n",
                 2000);
    std::string answer;
    EXPECT_TRUE(other->ReadLine(&answer, 4096, 5000));
    EXPECT_NE(answer.find("another version"), std::string::npos) << answer;
    EXPECT_TRUE(WaitFor([&] { return Log(1).find("runs version 0.9.0 and this secondary") !=
                                     std::string::npos; },
                        5000))
        << Log(1);
    TRawClient clear(FReportPort[0]);
    clear.SendRaw(json{{"mac", std::string(64, '0')}, {"nonce", std::string(64, '0')},
                    {"seqno", "1"}, {"waitMs", 0}, {"job", job.dump()}}
                   .dump() +
               "\n");
    TRawClient silent(FReportPort[0]);
    const auto dropped = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.ReadLine(10000), "");
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(8));
    EXPECT_TRUE(WaitFor([&] { return Count(Log(1), "could not be verified") >= 2; }, 5000))
        << Log(1);
    EXPECT_EQ(RunOnSecondaries(), 1u);
}

// Silent peers (more than the listener's pool) give way to the primary's verified one, and
// are dropped by themselves soon after.
TEST_F(TReplicationTest, SilentPeersDoNotStopOffloading)
{
    StartSecondary(0);
    StartPrimary();
    auto client = SignOn();
    std::vector<std::unique_ptr<TRawClient>> silent;
    for (int i = 0; i < 70; ++i)
        silent.push_back(std::make_unique<TRawClient>(FReportPort[0]));
    EXPECT_GE(RunReport8(*client), 0);
    EXPECT_EQ(RunOnSecondaries(), 1u) << Log(0) << Log(1);
    const auto since = std::chrono::steady_clock::now();
    for (auto& peer : silent)
        EXPECT_EQ(peer->ReadLine(10000), "");
    EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::seconds(8));
}

// A stunnel process with the configuration text given, ended with the test.
class TStunnel final
{
public:
    TStunnel(const std::string& dir, const std::string& name, const std::string& service)
    {
        const std::string conf = dir + "/" + name + ".conf";
        std::ofstream(conf) << "foreground = yes\npid =\noutput = " << dir << "/" << name
                            << ".log\n" << service;
        FPid = ::fork();
        if (FPid == 0) {
            ::execlp("stunnel4", "stunnel4", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~TStunnel()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TStunnel(const TStunnel&) = delete;
    TStunnel& operator=(const TStunnel&) = delete;

private:
    pid_t FPid = -1;
};

// The recipe of the README: the primary's source server reaches a secondary's receiver only
// through two stunnels that verify each other's report link certificates.
TEST_F(TReplicationTest, ReplicationRunsThroughATlsTunnel)
{
    if (::system("command -v stunnel4 >/dev/null") != 0)
        GTEST_SKIP() << "stunnel4 is not installed (scripts/bootstrap installs it)";
    const std::string dir = FPrimary.Root() + "/tunnel";
    std::filesystem::create_directories(dir);
    // The secondary's receiver port, as replica init recorded it; the primary is sent to the
    // tunnel's entry instead (on one machine the two cannot share the port).
    const std::string conf = FPrimary.Dir() + "/whmr-replication.conf";
    std::string text = ReadFile(conf);
    const std::regex line("(secondary WHMRS1 127\\.0\\.0\\.1:)([0-9]+)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, line)) << text;
    const std::string receiver = m[2];
    const int entry = FreePort(), tls = FreePort();
    text = m.prefix().str() + m[1].str() + std::to_string(entry) + m.suffix().str();
    std::ofstream(conf) << text;
    // Each side presents its instance's report link certificate and verifies the other's
    // against the set's link authority.
    auto tlsOf = [](const std::string& instance) {
        return "\nsslVersionMin = TLSv1.3\ncert = " + LinkCertFile(instance) + "\nkey = " +
               LinkKeyFile(instance) + "\nCAfile = " + LinkAuthorityFile(instance) +
               "\nverifyChain = yes\n";
    };
    TStunnel secondarySide(dir, "secondary",
                           "[repl]\naccept = 127.0.0.1:" + std::to_string(tls) +
                               "\nconnect = 127.0.0.1:" + receiver + tlsOf(FSecondary[0]));
    TStunnel primarySide(dir, "primary",
                         "[repl]\nclient = yes\naccept = 127.0.0.1:" + std::to_string(entry) +
                             "\nconnect = 127.0.0.1:" + std::to_string(tls) +
                             tlsOf(FPrimary.Dir()));
    StartSecondary(0);
    StartPrimary();
    FileProcedure(90000501);
    EXPECT_TRUE(WaitFor(
        [&] { return MOn(FSecondary[0], "write $data(^ZEMO(9002086.1,90000501))").find('1') !=
                     std::string::npos; },
        30000))
        << ReadFile(dir + "/primary.log") << ReadFile(dir + "/secondary.log") << Log(0);
    EXPECT_NE(ReadFile(dir + "/secondary.log").find("accepted connection"), std::string::npos)
        << ReadFile(dir + "/secondary.log");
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

// A backup on a primary removes only the journal generations every secondary has confirmed:
// while one secondary is stopped, what it has not received stays for its return (and for a
// failover's rollback).
TEST_F(TReplicationTest, BackupsKeepTheJournalASecondaryHasNotConfirmed)
{
    StartSecondary(0);
    StartSecondary(1);
    StartPrimary();
    std::string out;
    auto backup = [&](int n) {
        out.clear();
        EXPECT_EQ(RunServer({"backup", FPrimary.Dir(), FPrimary.Root() + "/bk" + std::to_string(n)},
                            &out),
                  0)
            << out;
        return JournalGenerations(FPrimary.Dir()).size();
    };
    // Both secondaries confirm everything filed before the backups.
    FileProcedure(90000040);
    backup(0);
    FileProcedure(90000041);
    backup(1);
    const std::string seqno = MOn(FPrimary.Dir(), "write $$FUNC^%HD($extract($$^%PEEKBYNAME("
                                                  "\"jnlpool_ctl_struct.jnl_seqno\"),3,99))");
    const long long next = std::atoll(seqno.c_str());
    std::vector<std::pair<std::string, long long>> heard;
    std::string err;
    EXPECT_TRUE(WaitFor(
        [&] {
            if (!ConfirmedSequenceNumbers(FPrimary.Dir(), &heard, &err) || heard.size() != 2)
                return false;
            return std::all_of(heard.begin(), heard.end(),
                               [&](const auto& h) { return h.second >= next; });
        },
        40000))
        << "the secondaries confirm " << seqno << " in time: " << err;
    EXPECT_EQ(backup(2), 1u) << out;
    EXPECT_NE(out.find("removed "), std::string::npos) << out;
    // Status asks each secondary over the report link: none is behind.
    RunServer({"status", FPrimary.Dir()}, &out);
    for (const char* said : {"secondary WHMRS1 (", "secondary WHMRS2 ("})
        EXPECT_NE(out.find(std::string(said)), std::string::npos) << out;
    EXPECT_EQ(Count(out, "): 0 behind"), 2u) << out;
    // A secondary that applies nothing falls behind by what is filed meanwhile.
    {
        std::string env;
        ASSERT_TRUE(SetGtmEnvironment(FSecondary[0], &env)) << env;
        RunProgram({GtmPaths().Dist + "/mupip", "replicate", "-receiver", "-shutdown",
                    "-timeout=0"},
                   "", &env);
    }
    FileProcedure(90000044);
    FileProcedure(90000045);
    RunServer({"status", FPrimary.Dir()}, &out);
    EXPECT_NE(out.find("secondary WHMRS1 (127.0.0.1:"), std::string::npos) << out;
    EXPECT_NE(out.find("): 2 behind"), std::string::npos) << out;
    RunServer({"status", FPrimary.Dir(), "--check", "--lag-warning", "2", "--disk-warning", "100",
               "--disk-critical", "100"},
              &out);
    EXPECT_EQ(out.rfind("WARNING - secondary WHMRS1 2 behind", 0), 0u) << out;

    // One secondary stopped: the generations it lacks stay, and the backup says why.
    FServers[2].reset();
    RunServer({"replica", "stop", FSecondary[1]}, &out);
    FileProcedure(90000042);
    backup(3);
    FileProcedure(90000043);
    EXPECT_GE(backup(4), 2u) << out;
    EXPECT_NE(out.find("not confirmed"), std::string::npos) << out;
}
