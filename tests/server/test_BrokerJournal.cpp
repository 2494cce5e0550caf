// Journaling never stops without a word: serve refuses a database whose clinical data is not
// journaled until journal --on, and integ says so; on a small file system made for the test,
// filings are refused once the disk is nearly full, a journal that cannot be written confirms
// nothing, and filings go on, journaled, once space returns.

#include "BrokerTestSupport.h"
#include "GtmEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

std::string ErrorText(const json& answer)
{
    return answer.contains("error") ? answer["error"].value("message", "") : "";
}

// A new definition of the signed-on user: a filing.
json Filing(TRawClient& client, std::int64_t duz)
{
    return client.Request("call",
                          CallParams("ZEMOWHR3 CREATMP", json::array({{{"int", duz}}, {{"txt", "P"}}})));
}

bool Filed(const json& answer)
{
    return answer.contains("result") &&
           answer["result"].value("text", "").rfind("1^", 0) == 0;
}

std::int64_t SignOnLocal(TRawClient& client)
{
    const json login = client.Request("login", {{"user", ""}, {"access", ""}, {"verify", ""}});
    return login.value("result", json()).value("duz", std::int64_t{0});
}

long long FreeBytes(const std::string& dir)
{
    struct statvfs fs
    {
    };
    ::statvfs(dir.c_str(), &fs);
    return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

// Writes a file of about bytes (as many as fit).
void Fill(const std::string& path, long long bytes)
{
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (long long done = 0; done < bytes && out; done += static_cast<long long>(block.size()))
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<long long>(block.size(), bytes - done)));
}

std::string Text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A tmpfs of its own, mounted for the test (needs root) and unmounted after.
class TSmallDisk final
{
public:
    explicit TSmallDisk(const std::string& path, const std::string& size) : FPath(path)
    {
        std::filesystem::create_directories(path);
        FMounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~TSmallDisk()
    {
        if (FMounted)
            ::umount2(FPath.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return FMounted; }

private:
    std::string FPath;
    bool FMounted = false;
};

} // namespace

TEST(TBrokerJournal, ServeRefusesADatabaseWithoutJournalUntilItIsTurnedOn)
{
    TTempDb db;
    std::string err, output;
    ASSERT_TRUE(UseDatabase(db.Dir(), &err)) << err;
    ASSERT_EQ(RunProgram({GtmPaths().Dist + "/mupip", "set", "-journal=disable", "-region",
                          "DEFAULT"},
                         "", &output),
              0)
        << output;
    EXPECT_EQ(RunServer({"integ", db.Dir()}, &output), 1);
    EXPECT_NE(output.find("journaling of the clinical data is OFF"), std::string::npos) << output;
    EXPECT_EQ(RunServer({"serve", db.Dir()}, &output), 1);
    EXPECT_NE(output.find("whmr-server journal " + db.Dir() + " --on"), std::string::npos)
        << output;

    EXPECT_EQ(RunServer({"journal", db.Dir(), "--on"}, &output), 0) << output;
    EXPECT_EQ(RunServer({"integ", db.Dir()}, &output), 0) << output;
    EXPECT_NE(output.find("journaling of the clinical data is on"), std::string::npos) << output;
    TServerProcess server(db, {}, db.Root() + "/server.err");
    TRawClient client(server.Socket());
    const std::int64_t duz = SignOnLocal(client);
    EXPECT_TRUE(Filed(Filing(client, duz)));
    // A filing is not run as a job, whose answer would come past the journal's checks.
    EXPECT_EQ(ErrorCode(client.Request("start", CallParams("ZEMOWHR3 CREATMP",
                                                          json::array({{{"int", duz}},
                                                                       {{"txt", "P"}}})))),
              -32602);
}

TEST(TBrokerJournal, AFullDiskStopsFilingsUntilSpaceReturnsAndNothingUnjournaledIsConfirmed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the small file system needs root";
    TTempDb root(false);
    TSmallDisk disk(root.Root() + "/disk", "96m");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string dir = root.Root() + "/disk/db";
    const std::string filler = root.Root() + "/disk/filler";
    std::string output;
    ASSERT_EQ(RunServer({"init", dir}, &output), 0) << output;

    // Below the setting: refused with a clear answer, in the audit trail; served again once
    // there is room.
    {
        TServerProcess server(dir, {"--min-free-space", "16"}, root.Root() + "/server.err");
        TRawClient client(server.Socket());
        const std::int64_t duz = SignOnLocal(client);
        ASSERT_TRUE(Filed(Filing(client, duz)));
        Fill(filler, FreeBytes(dir) - (8LL << 20));
        const json refused = Filing(client, duz);
        EXPECT_EQ(ErrorText(refused), "The server's disk is nearly full.") << refused.dump();
        EXPECT_NE(Text(dir + "/audit.log").find("\"event\":\"disk-low\""), std::string::npos);
        // Reading goes on.
        EXPECT_TRUE(client.Request("call", CallParams("ZEMOWHRP LISTRPTS", json::array()))
                        .contains("result"));
        std::filesystem::remove(filler);
        EXPECT_TRUE(Filed(Filing(client, duz)));
    }

    // No reserve at all: the journal itself runs out of room. Every filing confirmed is in
    // the journal; once there is room the journal is on again and filings go on.
    {
        TServerProcess server(dir, {"--min-free-space", "0"}, root.Root() + "/server.err");
        TRawClient client(server.Socket());
        const std::int64_t duz = SignOnLocal(client);
        Fill(filler, FreeBytes(dir));
        int confirmed = 0, refused = 0;
        for (int i = 0; i < 200 && refused < 3; ++i) {
            const json answer = Filing(client, duz);
            if (Filed(answer))
                ++confirmed;
            else if (++refused == 1)
                std::printf("first refusal: %s\n", ErrorText(answer).c_str());
            EXPECT_EQ(ErrorText(answer).find("%GTM"), std::string::npos) << answer.dump();
        }
        std::printf("full disk: %d filings confirmed, %d refused\n", confirmed, refused);
        EXPECT_GT(refused, 0);
        std::filesystem::remove(filler);
        EXPECT_TRUE(WaitFor([&] { return Filed(Filing(client, duz)); }, 20000));
    }
    std::printf("journal events: %s\n", [&] {
        std::string events;
        std::istringstream lines(Text(dir + "/audit.log"));
        for (std::string line; std::getline(lines, line);)
            if (line.find("\"journal\"") != std::string::npos)
                events += line + "\n";
        return events;
    }().c_str());
    EXPECT_EQ(RunServer({"integ", dir}, &output), 0) << output;
    EXPECT_NE(output.find("journaling of the clinical data is on"), std::string::npos) << output;
}
