// The administrator's side of whmr-server: the settings file of serve, status and its
// monitoring forms, seeding without a big journal, and old journals removed after a backup.

#include "BrokerTestSupport.h"
#include "GtmEnvironment.h"
#include "ServerTestDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>

namespace {

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// Each file is refused with its name, the line at fault and why; nothing is served.
TEST(TServeConfig, RefusesABadFileWithItsLineAndReason)
{
    TTempDb db;
    const std::string file = db.Root() + "/whmr-server.conf";
    struct TCase
    {
        const char* Text;
        mode_t Mode;
        const char* Said;
    };
    const TCase cases[] = {
        {"# settings\ncolour = blue\n", 0600, ":2: unknown setting: colour"},
        {"max-jobs = many\n", 0600, ":1: --max-jobs takes a number above 0"},
        {"lockout-time = 0\n", 0600, ":1: --lockout-time takes a number from 1"},
        {"\n\njust some words\n", 0600, ":3: expected name = value"},
        {"--tcp = 9430\n", 0600, ":1: not a setting name: --tcp"},
        {"tcp =\n", 0600, ":1: tcp needs a value"},
        {"insecure = maybe\n", 0600, ":1: insecure takes yes or no"},
        {"config = /etc/other.conf\n", 0600, ":1: a settings file cannot name another"},
        {"tcp = 0\nreplication-key = 0123abcd\n", 0644,
         ":2: replication-key is a secret, but "
         "the file is readable by others"},
        {"admin-password = x\n", 0640, ":1: admin-password is a secret, but the file is readable"},
    };
    for (const TCase& c : cases) {
        WriteFile(file, c.Text, c.Mode);
        std::string out;
        EXPECT_EQ(RunServer({"serve", db.Dir(), "--config", file}, &out), 1) << c.Text;
        EXPECT_NE(out.find(file + c.Said), std::string::npos) << c.Text << "\n" << out;
        EXPECT_EQ(out.find("listening"), std::string::npos) << out;
    }
    std::string out;
    EXPECT_EQ(RunServer({"serve", "--config", db.Root() + "/missing.conf"}, &out), 1);
    EXPECT_NE(out.find("missing.conf: cannot read the settings file"), std::string::npos) << out;
    // A secret is refused for the file's mode only: owner-only, it is an unknown setting here.
    WriteFile(file, "replication-key = 0123abcd\n", 0600);
    EXPECT_EQ(RunServer({"serve", db.Dir(), "--config", file}, &out), 1);
    EXPECT_NE(out.find(":1: unknown setting: replication-key"), std::string::npos) << out;
}

// The packaged settings file is taken as it is (its certificate is not there: status says so).
TEST(TServeConfig, ThePackagedFileIsAccepted)
{
    TTempDb db;
    const std::string packaged =
        (std::filesystem::path(__FILE__).parent_path() / "../../debian/whmr-server.conf").string();
    std::string out;
    EXPECT_EQ(RunServer({"status", db.Dir(), "--config", packaged}, &out), 0) << out;
    EXPECT_NE(out.find("certificate: cannot read the certificate /var/lib/whmr/tls/whmr-cert.pem"),
              std::string::npos)
        << out;
}

// The file's settings are the options of the same names; the command line's win over them,
// and the folder may come from the file.
TEST(TServeConfig, ServesAsTheFileSaysWithTheCommandLineOverIt)
{
    TTempDb db;
    const std::string file = db.Root() + "/whmr-server.conf";
    WriteFile(file,
              "# the database\ndata = " + db.Dir() + "\nsocket = " + db.Root() +
                  "/from-file.sock\n  max-jobs = 3  \ninsecure = yes\n",
              0644);
    {
        TServerProcess server(db, {"--config", file});
        EXPECT_EQ(server.Socket(), db.Root() + "/from-file.sock");
    }
    {
        TServerProcess server(db, {"--config", file, "--socket", db.Root() + "/cli.sock"});
        EXPECT_EQ(server.Socket(), db.Root() + "/cli.sock");
    }
}

struct TStatusRun
{
    int Rc = -1;
    std::string Out;
};

// The disk these tests run on may be as full as it likes: --check is told to mind only a full
// one, unless a case names its own limits (a later setting wins).
TStatusRun Status(const TTempDb& db, std::vector<std::string> extra = {})
{
    TStatusRun run;
    std::vector<std::string> args{"status", db.Dir()};
    if (std::find(extra.begin(), extra.end(), "--check") != extra.end())
        args.insert(args.end(), {"--disk-warning", "100", "--disk-critical", "100"});
    args.insert(args.end(), extra.begin(), extra.end());
    run.Rc = RunServer(args, &run.Out);
    return run;
}

// status --check in each state, with the server running and not.
TEST(TServerStatus, ChecksEachStateAsAMonitoringPluginDoes)
{
    TTempDb db;
    std::string out;
    ASSERT_EQ(RunServer({"cert", db.Root() + "/tls", "--name", "localhost", "--days", "3"}, &out),
              0)
        << out;
    const std::string cert = db.Root() + "/tls/whmr-cert.pem",
                      key = db.Root() + "/tls/whmr-key.pem";
    {
        // Not running: what the files show, and no certificate named.
        const TStatusRun text = Status(db);
        EXPECT_EQ(text.Rc, 0) << text.Out;
        EXPECT_NE(text.Out.find("server: not running"), std::string::npos) << text.Out;
        EXPECT_NE(text.Out.find("journal: on"), std::string::npos) << text.Out;
        const TStatusRun check = Status(db, {"--check"});
        EXPECT_EQ(check.Rc, 0) << check.Out;
        EXPECT_EQ(check.Out, "OK - server not running\n");
    }
    {
        TServerProcess server(db, {"--tls-cert", cert, "--tls-key", key});
        TRawClient local(server.Socket());
        EXPECT_FALSE(local.Request("login", {{"user", ""}, {"access", ""}, {"verify", ""}})
                         .contains("error"));
        const TStatusRun text = Status(db);
        EXPECT_EQ(text.Rc, 0) << text.Out;
        for (const std::string& said :
             std::vector<std::string>{"server: running", "connections: 1 (1 signed on)",
                                      "local local:" + std::to_string(::getuid()) + " " +
                                          ::getpwuid(::getuid())->pw_name + " signed on",
                                      "signed-on TCP 0/64", "locked accounts and addresses: 0",
                                      "journal: on", "certificate: " + cert, "last backup: never"})
            EXPECT_NE(text.Out.find(said), std::string::npos) << said << "\n" << text.Out;

        struct TCase
        {
            std::vector<std::string> Options;
            int Rc;
            const char* Said;
        };
        const TCase cases[] = {
            {{"--cert-critical", "1", "--cert-warning", "1"}, 0, "OK - server running"},
            {{"--cert-critical", "1"}, 1, "WARNING - the certificate ends in "},
            {{}, 2, "CRITICAL - the certificate ends in "},
            {{"--cert-critical", "1", "--cert-warning", "1", "--disk-warning", "1"},
             1,
             "WARNING - disk "},
            {{"--cert-critical", "1", "--disk-critical", "1"}, 2, "CRITICAL - disk "},
        };
        for (const TCase& c : cases) {
            std::vector<std::string> options{"--check"};
            options.insert(options.end(), c.Options.begin(), c.Options.end());
            const TStatusRun check = Status(db, options);
            EXPECT_EQ(check.Rc, c.Rc) << c.Said << ": " << check.Out;
            EXPECT_EQ(check.Out.rfind(c.Said, 0), 0u) << c.Said << ": " << check.Out;
        }
        const TStatusRun prom = Status(db, {"--prometheus"});
        for (const char* said :
             {"whmr_server_up 1\n", "whmr_signed_on 1\n", "whmr_journal_on 1\n",
              "# TYPE whmr_disk_free_bytes gauge\n", "whmr_pool_limit{pool=\"pending\"} 16\n",
              "whmr_certificate_expiry_timestamp_seconds 1"})
            EXPECT_NE(prom.Out.find(said), std::string::npos) << said << "\n" << prom.Out;
    }
    // Journaling off is critical.
    std::string err;
    ASSERT_TRUE(SetGtmEnvironment(db.Dir(), &err)) << err;
    ASSERT_EQ(RunProgram({GtmPaths().Dist + "/mupip", "set", "-journal=off", "-region", "DEFAULT"},
                         "", &out),
              0)
        << out;
    const TStatusRun off = Status(db, {"--check"});
    EXPECT_EQ(off.Rc, 2) << off.Out;
    EXPECT_EQ(off.Out, "CRITICAL - journaling is off\n");
    // No database at all: unknown.
    TTempDb none(false);
    const TStatusRun unknown = Status(none, {"--check"});
    EXPECT_EQ(unknown.Rc, 3) << unknown.Out;
    EXPECT_EQ(unknown.Out.rfind("UNKNOWN - no database in", 0), 0u) << unknown.Out;
}

// Starts argv with standard input from in; false when it could not be started.
bool SpawnSelfLike(const std::vector<std::string>& argv, int in, long* pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    const bool ok = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    *pid = child;
    return ok;
}

long long JournalBytes(const std::string& dir)
{
    long long bytes = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("whmr.mjl", 0) == 0)
            bytes += static_cast<long long>(e.file_size());
    return bytes;
}

std::vector<std::string> Generations(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("whmr.mjl_", 0) == 0)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A seed writes its data without journal and leaves journaling on in a new generation.
TEST(TServerSeedJournal, ASeedLeavesASmallJournalAndJournalingOn)
{
    TTempDb db;
    std::string out;
    ASSERT_EQ(RunServer({"seed", db.Dir(), "--patients", "20000"}, &out), 0) << out;
    EXPECT_LT(JournalBytes(db.Dir()), 1 << 20) << "a seed of 20,000 patients left a big journal";
    EXPECT_NE(db.Direct("write \"<\",$view(\"JNLACTIVE\",\"DEFAULT\"),\">\",!").find("<2>"),
              std::string::npos)
        << "journaling is on again";
    const TStatusRun check = Status(db, {"--check"});
    EXPECT_EQ(check.Rc, 0) << check.Out;
    // What is seeded is journaled from here on, and integ finds no fault.
    EXPECT_EQ(RunServer({"call", db.Dir(), "ZEMOWHRP LISTRPTS"}, &out), 0) << out;
    EXPECT_EQ(RunServer({"integ", db.Dir()}, &out), 0) << out;
}

// While another process has the database open (a server, here a held M process) the seed is
// journaled, since that process's filings would otherwise go unjournaled too.
TEST(TServerSeedJournal, ADatabaseInUseIsSeededJournaled)
{
    TTempDb db;
    std::string out;
    std::ofstream(db.Root() + "/hold.txt") << "set ^ZEMOWHKEEP=1\nhang 60\nhalt\n";
    long pid = 0;
    int in = ::open((db.Root() + "/hold.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(SpawnSelfLike({ServerBinary(), "mumps", db.Dir(), "-direct"}, in, &pid));
    ::close(in);
    ASSERT_TRUE(WaitFor([&] {
        return db.Direct("write \"<\",$get(^ZEMOWHKEEP),\">\",!").find("<1>") != std::string::npos;
    }));
    ASSERT_EQ(RunServer({"seed", db.Dir(), "--patients", "2000"}, &out), 0) << out;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
    EXPECT_GT(JournalBytes(db.Dir()), 1 << 20) << "the seed was journaled";
    EXPECT_NE(db.Direct("write \"<\",$view(\"JNLACTIVE\",\"DEFAULT\"),\">\",!").find("<2>"),
              std::string::npos);
}

// After a backup only the current journal and the generation before it are kept; the backup
// restores, and a server on the database recovers and serves.
TEST(TServerBackupJournal, ABackupRemovesTheGenerationsNoLongerNeeded)
{
    TTempDb db;
    std::string out;
    ASSERT_EQ(RunServer({"seed", db.Dir(), "--patients", "50"}, &out), 0) << out;
    for (int i = 0; i < 3; ++i) {
        db.Direct("set ^ZEMOWHKEEP(" + std::to_string(i) + ")=" + std::to_string(i));
        ASSERT_EQ(RunServer({"backup", db.Dir(), db.Root() + "/bk" + std::to_string(i)}, &out), 0)
            << out;
    }
    const std::vector<std::string> left = Generations(db.Dir());
    EXPECT_EQ(left.size(), 1u) << "one generation before the current journal";
    const TStatusRun text = Status(db);
    EXPECT_NE(text.Out.find("last backup: 20"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("into " + db.Root() + "/bk2"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("journal: on, 2 file(s)"), std::string::npos) << text.Out;

    const std::string restored = db.Root() + "/restored";
    ASSERT_EQ(RunServer({"restore", db.Root() + "/bk2", restored}, &out), 0) << out;
    std::string value;
    RunServer({"mumps", restored, "-run", "%XCMD", "write $get(^ZEMOWHKEEP(2)),!"}, &value);
    EXPECT_EQ(value, "2\n");
    // The database itself still recovers from what is left of its journal.
    EXPECT_EQ(RunServer({"integ", db.Dir()}, &out), 0) << out;
    TServerProcess server(db);
    TRawClient local(server.Socket());
    EXPECT_FALSE(
        local.Request("login", {{"user", ""}, {"access", ""}, {"verify", ""}}).contains("error"));
}

// upgrade (as init and serve's start) sizes the data region's buffers to the database: a small
// one keeps GT.M's 4,096 whatever it was given.
TEST(TServerBuffers, UpgradeSizesTheBuffersToTheDatabase)
{
    TTempDb db;
    std::string out, err;
    ASSERT_TRUE(SetGtmEnvironment(db.Dir(), &err)) << err;
    ASSERT_EQ(RunProgram(
                  {GtmPaths().Dist + "/mupip", "set", "-global_buffers=9216", "-region", "DEFAULT"},
                  "", &out),
              0)
        << out;
    const std::string peek = "write \"<\",$$^%PEEKBYNAME(\"sgmnt_data.n_bts\",\"DEFAULT\"),\">\",!";
    ASSERT_NE(db.Direct(peek).find("<9216>"), std::string::npos);
    ASSERT_EQ(RunServer({"upgrade", db.Dir()}, &out), 0) << out;
    EXPECT_NE(db.Direct(peek).find("<4096>"), std::string::npos) << db.Direct(peek);
}

} // namespace
