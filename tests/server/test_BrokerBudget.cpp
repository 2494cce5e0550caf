// A request that keeps a CPU busy past the server's budget ends with a plain answer while its
// connection goes on serving, as a call and as a job; the audit trail is a file of its own,
// whole JSON lines from every process, which follows a rotation; the README's jq recipes run
// over a real one.

#include "BrokerTestSupport.h"
#include "CpuBudget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

json Spin(int seconds)
{
    return CallParams("ZEMOWH SPIN", json::array({{{"int", seconds}}}));
}

std::string ErrorText(const json& answer)
{
    return answer.contains("error") ? answer["error"].value("message", "") : "";
}

double Since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string Text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST(TBrokerBudget, ARequestOverItsCpuBudgetEndsAndTheConnectionGoesOnServing)
{
    TTempDb db;
    TServerProcess server(db, {"--request-cpu-limit", "1"}, db.Root() + "/server.err");
    TRawClient client(server.Socket());
    // Within the budget: served.
    EXPECT_EQ(client.Request("call", Spin(0)).value("result", json()).value("text", ""), "spun");

    auto t = std::chrono::steady_clock::now();
    const json over = client.Request("call", Spin(60));
    const double callSec = Since(t);
    EXPECT_EQ(ErrorText(over), kCpuBudgetText) << over.dump();
    EXPECT_LT(callSec, 8.0);
    std::printf("call over a 1 s budget answered in %.2f s\n", callSec);
    // The same process serves the next request.
    const std::vector<pid_t> connections = ChildrenOf(server.Pid());
    EXPECT_EQ(client.Request("call", Spin(0)).value("result", json()).value("text", ""), "spun");
    EXPECT_EQ(ChildrenOf(server.Pid()), connections);

    // As a job: its completion carries the answer.
    t = std::chrono::steady_clock::now();
    const json started = client.Request("start", Spin(60));
    ASSERT_TRUE(started.contains("result")) << started.dump();
    const json done = client.Notification(30000);
    const double jobSec = Since(t);
    EXPECT_EQ(done["params"].value("error", ""), kCpuBudgetText) << done.dump();
    EXPECT_LT(jobSec, 10.0);
    std::printf("job over a 1 s budget completed in %.2f s\n", jobSec);
    EXPECT_TRUE(client.Request("call", CallParams("ZEMOWH ECHO", json::array())).contains("result"));
}

TEST(TBrokerBudget, TheAuditTrailIsAPrivateFileOfWholeLinesThatFollowsARotation)
{
    TTempDb db;
    const std::string audit = db.Root() + "/trail.log";
    const std::string err = db.Root() + "/server.err";
    TServerProcess server(db, {"--audit", audit}, err);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(audit.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        TRawClient client(server.Socket());
        const json report = client.Request(
            "call", CallParams("ZEMOWHRP GETRPT",
                               json::array({{{"int64", "8"}},
                                            {{"list", json::array({json::array({"\"BWBEGDT\"", "3240101"})})}},
                                            {{"txt", "0"}}})));
        EXPECT_TRUE(report.contains("result")) << report.dump().substr(0, 600);
    }
    // A rotation moves the file away and makes a new one; the next events go there, from the
    // listener (on SIGHUP, or at its next event) and from each connection process.
    ASSERT_TRUE(WaitFor([&] { return Lines(audit).size() >= 3; })) << Lines(audit).size();
    const std::string rotated = audit + "-1";
    std::filesystem::rename(audit, rotated);
    std::ofstream(audit).close();
    ::chmod(audit.c_str(), 0600);
    ASSERT_EQ(::kill(server.Pid(), SIGHUP), 0);
    {
        TRawClient client(server.Socket());
        client.Request("call", CallParams("ZEMOWH ECHO", json::array()));
    }
    EXPECT_TRUE(WaitFor([&] { return !Lines(audit).empty(); }));
    // The insecure warning and other diagnostics stay on standard error.
    server.Stop();
    bool reportSeen = false;
    for (const std::string& path : {rotated, audit})
        for (const std::string& line : Lines(path)) {
            const json e = json::parse(line, nullptr, false);
            ASSERT_TRUE(e.is_object()) << path << ": " << line;
            EXPECT_TRUE(e.contains("time") && e.contains("event") && e.contains("pid")) << line;
            reportSeen = reportSeen || e.value("event", "") == "report";
        }
    EXPECT_TRUE(reportSeen);
    bool signonAfter = false;
    for (const std::string& line : Lines(audit))
        signonAfter = signonAfter || json::parse(line).value("event", "") == "signon";
    EXPECT_TRUE(signonAfter) << "a connection after the rotation writes to the new file";
    bool warned = false;
    for (const std::string& line : Lines(err))
        warned = warned || line.find("--insecure") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST(TBrokerBudget, AStandardErrorNobodyReadsDoesNotStopService)
{
    TTempDb db;
    // Standard error is a pipe nobody reads: once it is full, diagnostics are dropped.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    TServerProcess server(db, {}, "/proc/" + std::to_string(::getpid()) + "/fd/" +
                                      std::to_string(pipeFds[1]));
    ::close(pipeFds[1]);
    // Fill the pipe from our side as a stalled reader would leave it.
    {
        const int w = ::open(("/proc/" + std::to_string(server.Pid()) + "/fd/2").c_str(),
                             O_WRONLY | O_NONBLOCK);
        ASSERT_GE(w, 0);
        std::string junk(4096, 'x');
        while (::write(w, junk.data(), junk.size()) > 0) {
        }
        ::close(w);
    }
    // Each connection process stopped with SIGTERM has GT.M write its message to standard
    // error as it ends: none waits for the reader, and new clients are served meanwhile.
    const auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        TRawClient client(server.Socket());
        EXPECT_TRUE(client.Request("call", CallParams("ZEMOWH ECHO", json::array())).contains("result"));
        // The connection process (a purge the listener started after the last one may run
        // beside it).
        std::vector<pid_t> connections;
        for (pid_t child : ChildrenOf(server.Pid()))
            if (Text("/proc/" + std::to_string(child) + "/cmdline").find("purge-jobs") ==
                std::string::npos)
                connections.push_back(child);
        ASSERT_EQ(connections.size(), 1u);
        ::kill(connections[0], SIGTERM);
        EXPECT_TRUE(WaitFor([&] { return ProcessGone(connections[0]); }, 5000)) << i;
    }
    EXPECT_LT(Since(t), 20.0);
    EXPECT_EQ(server.Stop(), 0);
    ::close(pipeFds[0]);
}

// The README's jq recipes, run over the audit file of a server that served a sign-on and a
// report: each runs cleanly, and the report recipe finds the report.
TEST(TBrokerBudget, TheReadmesJqRecipesRunOverARealAuditFile)
{
    if (std::system("jq --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "jq is not installed (scripts/bootstrap installs it)";
    TTempDb db;
    {
        TServerProcess server(db, {}, db.Root() + "/server.err");
        TRawClient client(server.Socket());
        const json report = client.Request(
            "call", CallParams("ZEMOWHRP GETRPT",
                               json::array({{{"int64", "8"}},
                                            {{"list", json::array({json::array({"\"BWBEGDT\"", "3240101"})})}},
                                            {{"txt", "0"}}})));
        ASSERT_TRUE(report.contains("result"));
    }
    const std::filesystem::path readme =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
    const std::string installed = "/var/lib/whmr/audit.log";
    const std::string audit = db.Dir() + "/audit.log";
    int recipes = 0;
    for (const std::string& line : Lines(readme.string())) {
        const size_t at = line.find(installed);
        if (line.rfind("    jq ", 0) != 0 || at == std::string::npos)
            continue;
        ++recipes;
        const std::string command =
            line.substr(4, at - 4) + "'" + audit + "'" + line.substr(at + installed.size());
        std::string output;
        EXPECT_EQ(RunProgram({"/bin/sh", "-c", command}, "", &output), 0)
            << command << "\n" << output;
        EXPECT_EQ(output.find("error"), std::string::npos) << command << "\n" << output;
        if (line.find("select(.event==\"report\")' ") != std::string::npos) {
            EXPECT_NE(output.find("BWBEGDT"), std::string::npos) << command << "\n" << output;
        }
    }
    EXPECT_GE(recipes, 3) << "the recipes were not found in " << readme;
}

// Long report events (about 13 KB each) from many connection processes at once: every line of
// the audit file is one whole event.
TEST(TBrokerBudget, LongEventsOfManyProcessesAtOnceStayWholeLines)
{
    TTempDb db;
    TServerProcess server(db, {}, db.Root() + "/server.err");
    json criteria = json::array();
    for (int i = 0; i < 60; ++i)
        criteria.push_back(json::array({"\"BWCC\"," + std::to_string(i), std::string(190, 'v')}));
    const json params = CallParams(
        "ZEMOWHRP GETRPT",
        json::array({{{"int64", "8"}}, {{"list", criteria}}, {{"txt", "0"}}}));
    constexpr int kClients = 8, kReports = 15;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&] {
            TRawClient client(server.Socket());
            for (int r = 0; r < kReports; ++r)
                client.Request("call", params);
        });
    for (std::thread& t : clients)
        t.join();
    server.Stop();
    int reports = 0;
    for (const std::string& line : Lines(db.Dir() + "/audit.log")) {
        const json e = json::parse(line, nullptr, false);
        ASSERT_TRUE(e.is_object()) << line.substr(0, 200);
        if (e.value("event", "") == "report") {
            ++reports;
            EXPECT_EQ(e["criteria"].size(), criteria.size());
        }
    }
    EXPECT_EQ(reports, kClients * kReports);
}
