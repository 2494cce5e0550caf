// Disclosures of patient data over real connections: one audit event for each report result
// (job and call) and each page of the patient file with its rows and patients; the patients
// each run listed or counted in the store beside the audit file; whmr-server audit choosing by
// patient, user and time, over the current and the rotated files of each instance; the store
// a secondary sends with a report it made, checked before it is kept.

#include "BrokerAudit.h"
#include "BrokerDisclosure.h"
#include "BrokerTestSupport.h"
#include "ReplicaRouter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

json Report(int type, const json& criteria)
{
    return CallParams(
        "ZEMOWHRP GETRPT",
        json::array({{{"int64", std::to_string(type)}}, {{"list", criteria}}, {{"txt", "1"}}}));
}

json Page(const std::string& file, const std::string& start, int count)
{
    return CallParams("ZEMOWHRP SRCLIST", json::array({{{"txt", file}},
                                                       {{"txt", start}},
                                                       {{"int", 1}},
                                                       {{"int", count}}}));
}

std::vector<json> Events(const std::string& path, const std::string& event)
{
    return AuditEvents(path, event);
}

std::set<std::string> Stored(const std::string& dir, const json& event)
{
    return StoredPatients(dir, event);
}

// The lines of whmr-server audit with args.
std::vector<json> AuditCommand(std::vector<std::string> args)
{
    args.insert(args.begin(), "audit");
    args.push_back("--json");
    std::string out;
    EXPECT_EQ(RunServer(args, &out), 0) << out;
    std::vector<json> events;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        json e = json::parse(line, nullptr, false);
        if (e.is_object())
            events.push_back(e);
    }
    return events;
}

std::set<std::string> IdsOf(const std::vector<json>& events)
{
    std::set<std::string> ids;
    for (const json& e : events)
        if (e.value("event", "") == "disclosure")
            ids.insert(e["id"].get<std::string>());
    return ids;
}

class TDisclosureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string out;
        ASSERT_EQ(RunServer({"seed", FDb.Dir(), "--patients", "60"}, &out), 0) << out;
        std::ofstream(FCodes) << "ACC123\nVER456!\n";
        for (const char* name : {"clerk", "nurse"})
            ASSERT_EQ(RunServer({"adduser", FDb.Dir(), name, "--key", "WH REPORTS"}, &out, FCodes),
                      0)
                << out;
        FServer = std::make_unique<TServerProcess>(FDb);
    }

    std::unique_ptr<TRawClient> SignOn(const std::string& name)
    {
        auto client = std::make_unique<TRawClient>(FServer->TcpPort());
        const json login =
            client->Request("login", {{"user", name}, {"access", "ACC123"}, {"verify", "VER456!"}});
        EXPECT_TRUE(login.contains("result")) << login.dump();
        return client;
    }

    // Runs a report as a job; its lines.
    static json RunJob(TRawClient& client, const json& call)
    {
        const json started = client.Request("start", call);
        EXPECT_TRUE(started.contains("result")) << started.dump();
        // A report that walks many entries tells its progress first.
        json done = client.Notification(60000);
        while (done.value("method", "") == "progress")
            done = client.Notification(60000);
        EXPECT_EQ(done["method"], "complete") << done.dump();
        return done["params"]["lines"];
    }

    // The disclosure events once there are n.
    std::vector<json> Disclosures(std::size_t n)
    {
        EXPECT_TRUE(WaitFor([&] { return Events(Audit(), "disclosure").size() >= n; }));
        return Events(Audit(), "disclosure");
    }

    std::string Audit() const { return FDb.Dir() + "/audit.log"; }

    TTempDb FDb;
    std::unique_ptr<TServerProcess> FServer;
    const std::string FCodes = FDb.Root() + "/codes";
};

const json kPastDue = json::array({json::array({"\"BWDDATE\"", "3991231"})});

TEST_F(TDisclosureTest, EachDisclosureIsOnRecordWithItsRowsAndPatients)
{
    auto client = SignOn("clerk");
    // The whole patient file, to know the patients' names.
    const json page = client->Request("call", Page("2", "", 1000));
    ASSERT_TRUE(page.contains("result")) << page.dump();
    const json& pageLines = page["result"]["lines"];
    ASSERT_EQ(pageLines.size(), 60u);
    std::map<std::string, std::string> numberOf;
    for (const auto& line : pageLines) {
        const std::string text = line.get<std::string>();
        numberOf[text.substr(text.find('^') + 1)] = text.substr(0, text.find('^'));
    }

    const json job = RunJob(*client, Report(5, kPastDue));
    const json call = client->Request("call", Report(5, kPastDue))["result"]["lines"];
    const json counts = RunJob(*client, Report(8, json::array()));
    // A refused page discloses nothing.
    EXPECT_FALSE(client->Request("call", Page("2", "", 5000)).contains("result"));

    // The patients the past-due report lists: the names that open its rows.
    std::set<std::string> listed;
    for (const auto& [name, number] : numberOf)
        for (const auto& line : job)
            if (line.get<std::string>().rfind(name.substr(0, 24), 0) == 0)
                listed.insert(number);
    ASSERT_FALSE(listed.empty());
    ASSERT_LT(listed.size(), 60u);

    const std::vector<json> events = Disclosures(4);
    ASSERT_EQ(events.size(), 4u);
    struct TCase
    {
        const char* What;
        json Expected;                 // the fields that must be as given
        std::set<std::string> Patients; // empty: none recorded
    };
    std::set<std::string> all;
    for (const auto& [name, number] : numberOf)
        all.insert(number);
    const std::set<std::string> withProcedures = MLines(FDb.Dir(), kPatientsWithProcedures);
    ASSERT_FALSE(withProcedures.empty());
    ASSERT_LT(withProcedures.size(), all.size()); // the seed leaves some without
    const std::vector<TCase> cases{
        {"page", {{"rpc", "ZEMOWHRP SRCLIST"}, {"file", "2"}, {"rows", 60}, {"patients", 60}}, all},
        {"job",
         {{"rpc", "ZEMOWHRP GETRPT"}, {"type", "5"}, {"rows", job.size()}, {"patients", listed.size()}},
         listed},
        {"call",
         {{"rpc", "ZEMOWHRP GETRPT"}, {"type", "5"}, {"rows", call.size()}, {"patients", listed.size()}},
         listed},
        {"counts",
         {{"rpc", "ZEMOWHRP GETRPT"}, {"type", "8"}, {"rows", counts.size()}},
         withProcedures},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].What);
        const json& e = events[i];
        for (const auto& [name, value] : cases[i].Expected.items())
            EXPECT_EQ(e[name], value) << e.dump();
        EXPECT_EQ(e["user"], "clerk");
        EXPECT_EQ(e["from"].get<std::string>().rfind("tcp:127.0.0.1:", 0), 0u) << e.dump();
        if (!cases[i].Patients.empty()) {
            EXPECT_EQ(e["patients"], cases[i].Patients.size()) << e.dump();
        }
        EXPECT_EQ(Stored(FDb.Dir(), e), cases[i].Patients);
        // Codes never appear.
        EXPECT_EQ(e.dump().find("ACC123"), std::string::npos);
        EXPECT_EQ(e.dump().find("VER456"), std::string::npos);
    }
    EXPECT_EQ(events[1]["criteria"], kPastDue);
    EXPECT_TRUE(events[1].contains("handle"));
    EXPECT_EQ(events[0]["criteria"],
              json::array({{"start", ""}, {"direction", "1"}, {"count", "1000"}}));
}

TEST_F(TDisclosureTest, TheAuditCommandListsExactlyTheRunsThatListedAPatient)
{
    auto clerk = SignOn("clerk");
    auto nurse = SignOn("nurse");
    // The first five patients by name, then the past-due report, each by the clerk; the nurse
    // runs the report after the trail was rotated.
    const json page = clerk->Request("call", Page("2", "", 5));
    ASSERT_TRUE(page.contains("result")) << page.dump();
    RunJob(*clerk, Report(5, kPastDue));
    std::vector<json> events = Disclosures(2);
    ASSERT_EQ(events.size(), 2u);
    std::filesystem::rename(Audit(), Audit() + ".1");
    // The next second, so that --since can tell the nurse's run from the clerk's.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    RunJob(*nurse, Report(5, kPastDue));
    ASSERT_TRUE(WaitFor([&] { return Events(Audit(), "disclosure").size() == 1; }));
    const json nurseRun = Events(Audit(), "disclosure")[0];
    const json pageEvent = events[0], clerkRun = events[1];

    const std::set<std::string> paged = Stored(FDb.Dir(), pageEvent);
    const std::set<std::string> listed = Stored(FDb.Dir(), clerkRun);
    ASSERT_EQ(paged.size(), 5u);
    std::string both, reportOnly, pageOnly;
    for (const std::string& p : listed)
        (paged.count(p) ? both : reportOnly) = p;
    for (const std::string& p : paged)
        if (!listed.count(p))
            pageOnly = p;
    ASSERT_FALSE(reportOnly.empty());
    // A patient no run listed.
    std::string none;
    for (int n = 1; n <= 60 && none.empty(); ++n)
        if (!listed.count(std::to_string(n)) && !paged.count(std::to_string(n)))
            none = std::to_string(n);
    ASSERT_FALSE(none.empty());

    const std::string dir = FDb.Dir();
    const std::string pageId = pageEvent["id"], clerkId = clerkRun["id"], nurseId = nurseRun["id"];
    struct TCase
    {
        std::vector<std::string> Args;
        std::set<std::string> Ids;
    };
    std::vector<TCase> cases{
        {{dir, "--patient", reportOnly}, {clerkId, nurseId}},
        {{dir, "--patient", reportOnly, "--user", "nurse"}, {nurseId}},
        {{dir, "--patient", reportOnly, "--since", nurseRun["time"].get<std::string>().substr(0, 19)},
         {nurseId}},
        {{dir, "--patient", none}, {}},
        {{dir, "--user", "clerk"}, {pageId, clerkId}},
        {{"--audit-file", Audit(), "--since", "2999-01-01"}, {}},
    };
    if (!both.empty())
        cases.push_back({{dir, "--patient", both}, {pageId, clerkId, nurseId}});
    if (!pageOnly.empty())
        cases.push_back({{dir, "--patient", pageOnly}, {pageId}});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args[1] + " " + c.Args[2]);
        EXPECT_EQ(IdsOf(AuditCommand(c.Args)), c.Ids);
    }
    // Everything, from both files in time order: the sign-ons come first.
    const std::vector<json> everything = AuditCommand({dir});
    ASSERT_FALSE(everything.empty());
    EXPECT_EQ(everything.front()["event"], "listen");
    EXPECT_EQ(IdsOf(everything), (std::set<std::string>{pageId, clerkId, nurseId}));
    // Readably: one line an event, naming the user and the criteria.
    std::string text;
    ASSERT_EQ(RunServer({"audit", dir, "--patient", reportOnly, "--user", "nurse"}, &text), 0);
    EXPECT_NE(text.find("disclosure  nurse  tcp:127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("criteria: \"BWDDATE\"=3991231"), std::string::npos) << text;
    // After a failover each instance holds its part: the trail and store of every one given
    // are read.
    const std::string other = FDb.Root() + "/other";
    std::filesystem::create_directories(other + "/disclosed");
    std::filesystem::rename(Audit() + ".1", other + "/audit.log");
    for (const std::string& id : {pageId, clerkId})
        std::filesystem::rename(dir + "/disclosed/" + id, other + "/disclosed/" + id);
    EXPECT_EQ(IdsOf(AuditCommand({dir, "--patient", reportOnly})), std::set<std::string>{nurseId});
    EXPECT_EQ(IdsOf(AuditCommand({dir, other, "--patient", reportOnly})),
              (std::set<std::string>{clerkId, nurseId}));
    EXPECT_EQ(IdsOf(AuditCommand({"--audit-file", Audit(), "--audit-file", other + "/audit.log",
                                  "--user", "clerk"})),
              (std::set<std::string>{pageId, clerkId}));
    // The names logrotate gives: dated (dateext), then compressed; an instance named twice
    // is read once.
    const std::string dated = other + "/audit.log-20261231";
    std::filesystem::rename(other + "/audit.log", dated);
    EXPECT_EQ(IdsOf(AuditCommand({dir, "--from", other, "--patient", reportOnly})),
              (std::set<std::string>{clerkId, nurseId}));
    ASSERT_EQ(std::system(("gzip " + dated).c_str()), 0);
    const std::vector<json> twice = AuditCommand({dir, "--from", other, "--from", other});
    EXPECT_EQ(IdsOf(twice), (std::set<std::string>{pageId, clerkId, nurseId}));
    EXPECT_EQ(twice.size(), everything.size());
    // A compressed file cut short is an error that names it, not a silent gap.
    {
        std::ifstream in(dated + ".gz", std::ios::binary);
        const std::string whole{std::istreambuf_iterator<char>(in), {}};
        std::ofstream(other + "/audit.log-20261230.gz") << whole.substr(0, whole.size() / 2);
    }
    EXPECT_EQ(RunServer({"audit", dir, "--from", other}, &text), 1);
    EXPECT_NE(text.find("audit.log-20261230.gz"), std::string::npos) << text;
    // Bad arguments are usage errors.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"audit"},
                                                {"audit", dir, "--patient", "x1"},
                                                {"audit", dir, "--since", "yesterday"},
                                                {"audit", dir, "--user"}})
        EXPECT_EQ(RunServer(bad, &text), 2) << bad.back();
}

} // namespace

namespace {

// The M code that writes the patients each counting report of the run below counts, from the
// data (not the report): report 1 those with a procedure from 1/1/2024 in community COMM
// (of an age its groups cover), 2 those with one in 2025, 3 those of a community, 7 every
// patient, 8 those with any procedure.
std::string CountedBy(int type, const std::string& comm)
{
    auto with = [](const std::string& from, const std::string& to, const std::string& screen) {
        return "new d,i,x,y set i=0 for  set i=$order(^ZEMO(9002086.1,i)) quit:'i  "
               "set x=^(i,0),d=$piece(x,\"^\",3)\\1,y=$get(^ZEMO(2,+x,0)) "
               "if y'=\"\",d'<" + from + ",d'>" + to + "," + screen +
               ",d-$piece(y,\"^\",3)\\10000'<0,d-$piece(y,\"^\",3)\\10000'>150 write +x,!";
    };
    switch (type) {
    case 1:
        return with("3240101", "3261231", "$piece(y,\"^\",5)=" + comm);
    case 2:
        return with("3250101", "3251231", "1");
    case 3:
        return "new p set p=0 for  set p=$order(^ZEMO(2,p)) quit:'p  "
               "if $piece(^(p,0),\"^\",5)'=\"\" write p,!";
    case 7:
        return "new p set p=0 for  set p=$order(^ZEMO(2,p)) quit:'p  write p,!";
    default:
        return kPatientsWithProcedures;
    }
}

} // namespace

TEST_F(TDisclosureTest, TheAuditCommandListsExactlyTheCountsThatCouldHaveShownAPatient)
{
    auto clerk = SignOn("clerk");
    // The community of the most patients.
    const std::set<std::string> most = MLines(
        FDb.Dir(), "new c,m,n,p set p=0,m=0 for  set p=$order(^ZEMO(2,p)) write:'p m,! quit:'p  "
                   "set c=$piece(^(p,0),\"^\",5) if c'=\"\",$increment(n(c))>$get(n(m)) set m=c");
    ASSERT_EQ(most.size(), 1u);
    const std::string comm = *most.begin();
    const auto item = [](const std::string& name, const std::string& value) {
        return json::array({name, value});
    };
    const json all = json::array({"\"BWARR\",\"ALL\"", ""});
    struct TRun
    {
        int Type;
        json Criteria;
    };
    const std::vector<TRun> runs{
        {1, json::array({item("\"BWBEGDT\"", "3240101"), item("\"BWENDDT\"", "3261231"),
                         item("\"BWAGRG\"", "1"), all, item("\"BWCC\"," + comm, "")})},
        {2, json::array({item("\"BWBEGDT\"", "3250101"), item("\"BWENDDT\"", "3251231"),
                         item("\"BWAGRG\"", "1"), all, item("\"BWCC\",\"ALL\"", "")})},
        {3, json::array()},
        {7, json::array()},
        {8, json::array()},
    };
    std::vector<std::set<std::string>> counted;
    for (const TRun& run : runs) {
        SCOPED_TRACE(run.Type);
        const json lines = RunJob(*clerk, Report(run.Type, run.Criteria));
        ASSERT_GT(lines.size(), 5u) << lines.dump();
        counted.push_back(MLines(FDb.Dir(), CountedBy(run.Type, comm)));
        ASSERT_FALSE(counted.back().empty());
        if (run.Type == 1) {
            ASSERT_GT(counted.back().size(), 1u); // a community of several patients
        }
    }
    const std::vector<json> events = Disclosures(runs.size());
    ASSERT_EQ(events.size(), runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].Type);
        EXPECT_EQ(events[i]["type"], std::to_string(runs[i].Type));
        EXPECT_EQ(events[i]["patients"], counted[i].size()) << events[i].dump();
        EXPECT_EQ(Stored(FDb.Dir(), events[i]), counted[i]);
    }
    // Every patient, and a number no patient has: the runs that counted each, no other.
    for (int patient = 1; patient <= 61; ++patient) {
        const std::string n = std::to_string(patient);
        std::set<std::string> expected;
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (counted[i].count(n))
                expected.insert(events[i]["id"].get<std::string>());
        EXPECT_EQ(IdsOf(AuditCommand({FDb.Dir(), "--patient", n})), expected) << "patient " << n;
    }
}

// Report 8 counts every procedure from the counts kept beside the filings, and records the
// patients with a procedure kept beside them too: after a filing, a procedure moved to
// another patient and deletions (a patient's last procedure, and one of several), they are
// still exactly the patients a walk of the procedures' index finds.
TEST_F(TDisclosureTest, ReportEightRecordsThePatientsAWalkFindsAfterFilingsChangesAndDeletions)
{
    // Each patient with none, one or more procedures (0, 1 or 2), as "patient n".
    std::map<long, int> procedures;
    for (const std::string& line :
         MLines(FDb.Dir(), "new i,p set p=0 for  set p=$order(^ZEMO(2,p)) quit:'p  "
                           "set i=$order(^ZEMO(9002086.1,\"B\",p,\"\")) write p,\" \","
                           "(i'=\"\")+(i'=\"\"&($order(^ZEMO(9002086.1,\"B\",p,i))'=\"\")),!"))
        procedures[std::stol(line)] = std::stoi(line.substr(line.find(' ') + 1));
    long none = 0, moved = 0, gone = 0, several = 0;
    for (const auto& [patient, n] : procedures) {
        if (n == 0 && !none)
            none = patient;
        else if (n >= 2 && !several)
            several = patient;
        else if (n >= 1 && !moved)
            moved = patient;
        else if (n >= 1 && !gone)
            gone = patient;
    }
    ASSERT_TRUE(none && moved && gone && several);
    const std::string a = std::to_string(none), b = std::to_string(moved),
                      e = std::to_string(gone), c = std::to_string(several);
    // While the server runs: a new procedure for a patient that had none, every procedure of
    // another moved to it, every procedure of a third deleted, one of a fourth's deleted.
    const std::string first = "$order(^ZEMO(9002086.1,\"B\",";
    for (const std::string& code :
         {"new x set x=$$NEWPROC^ZEMOWHKC(" + a + "_\"^1^3260101^N^^^\")",
          "new i,x for  set i=" + first + b + ",\"\")) quit:i=\"\"  "
              "set x=^ZEMO(9002086.1,i,0),$piece(x,\"^\")=" + a + " do PROC^ZEMOWHKC(i,x)",
          "new i for  set i=" + first + e + ",\"\")) quit:i=\"\"  do PROC^ZEMOWHKC(i,\"\")",
          "do PROC^ZEMOWHKC(" + first + c + ",\"\")),\"\")"})
        MLines(FDb.Dir(), code);
    auto clerk = SignOn("clerk");
    const json lines = RunJob(*clerk, Report(8, json::array()));
    ASSERT_GT(lines.size(), 5u) << lines.dump();
    const std::vector<json> events = Disclosures(1);
    ASSERT_EQ(events.size(), 1u);
    const std::set<std::string> walked = MLines(FDb.Dir(), kPatientsWithProcedures);
    const std::set<std::string> stored = Stored(FDb.Dir(), events[0]);
    EXPECT_EQ(stored, walked);
    EXPECT_EQ(events[0]["patients"], walked.size());
    EXPECT_TRUE(stored.count(a) && stored.count(c)) << a << " " << c;
    EXPECT_FALSE(stored.count(b) || stored.count(e)) << b << " " << e;
}

// A store's text as it may come from a secondary: runs, numbers and text patients only; what
// does not read as one records no patient and keeps the event with its rows.
TEST(TDisclosureStore, TakesOnlyAStoresTextFromASecondary)
{
    struct TCase
    {
        const char* Text;
        bool Valid;
    };
    const std::vector<TCase> cases{
        {"", true},          {"1-3\n5\n=012\n", true}, {"7\n", true},
        {"3-1\n", false},   {"2-2\n", false},         {"01\n", false},
        {"1-\n", false},    {"-4\n", false},          {"1 2\n", false},
        {"5", false},        {"=\n", false},           {"1234567890123456\n", false},
        {"1\n\n", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsStoreText(c.Text), c.Valid) << c.Text;

    struct TDir
    {
        TDir()
        {
            char templ[] = "/tmp/whmr-store.XXXXXX";
            FPath = ::mkdtemp(templ);
        }
        ~TDir() { std::filesystem::remove_all(FPath); }
        const std::string& Path() const { return FPath; }
        std::string FPath;
    } dir;
    std::string err;
    ASSERT_TRUE(OpenAudit(dir.Path() + "/audit.log", &err)) << err;
    const json fields{{"rpc", "ZEMOWHRP GETRPT"}, {"type", "1"}};
    struct TRelay
    {
        std::string Line;
        json Rows;               // null: none
        long Patients;           // -1: none
        std::set<std::string> Stored;
    };
    const std::string mark(kDisclosedMark);
    const std::vector<TRelay> relays{
        {mark + R"({"rows":9,"store":"1-3\n5\n=012\n"})", 9, 5, {"1", "2", "3", "5", "=012"}},
        {mark + R"({"rows":9})", 9, -1, {}},
        {mark + R"({"rows":9,"store":"3-1\n"})", 9, -1, {}},
        {mark + R"({"rows":"9","store":"1\n"})", nullptr, -1, {}},
        {"", nullptr, -1, {}},
    };
    for (std::size_t i = 0; i < relays.size(); ++i) {
        SCOPED_TRACE(relays[i].Line);
        json event = fields;
        event["id"] = "relay" + std::to_string(i);
        std::filesystem::create_directories(dir.Path() + "/disclosed");
        AuditRelayedDisclosure(event, DisclosureStoreFile(dir.Path() + "/audit.log",
                                                          event["id"].get<std::string>()),
                               relays[i].Line);
        const std::vector<json> events = AuditEvents(dir.Path() + "/audit.log", "disclosure");
        ASSERT_EQ(events.size(), i + 1);
        const json& e = events.back();
        EXPECT_TRUE(e.value("replica", false));
        EXPECT_EQ(e.contains("rows") ? e["rows"] : json(), relays[i].Rows) << e.dump();
        EXPECT_EQ(e.contains("patients") ? e["patients"].get<long>() : -1, relays[i].Patients);
        EXPECT_EQ(StoredPatients(dir.Path(), e), relays[i].Stored);
        if (relays[i].Patients >= 0) {
            const std::string store =
                DisclosureStoreFile(dir.Path() + "/audit.log", e["id"].get<std::string>());
            EXPECT_TRUE(StoreListsPatient(store, 2));
            EXPECT_FALSE(StoreListsPatient(store, 4));
            EXPECT_FALSE(StoreListsPatient(store, 12)); // "=012" is a text, not 12
        }
    }
}
