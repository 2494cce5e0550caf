// whmr-server init, call and seed, run as the separate processes they are.

#include "ServerCli.h"
#include "ServerTestDb.h"

#include "GtmEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Text after the last newline counts as a line too, so "a\nb" and "a\nb\n" both give two lines,
// while "a\n\n" gives "a" and an empty line. Empty text gives an empty vector, which the seed test
// uses to tell that nothing was printed.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

TEST(TServerInit, CreatesAPrivateJournaledDatabaseAndRefusesASecondTime)
{
    TTempDb db;
    for (const char* name : {"/whmr.gld", "/whmr.dat", "/whmr.mjl", "/whmr-scratch.dat"}) {
        struct stat st
        {
        };
        ASSERT_EQ(::stat((db.Dir() + name).c_str(), &st), 0) << name;
        // 077 selects the group and other permission bits: 0600 leaves 0 and passes, 0640 leaves
        // 040 and fails.
        EXPECT_EQ(st.st_mode & 077, 0u) << name;
    }
    // The set also leaves the value that the end of this test reads back. JNLACTIVE gives 2 when
    // journaling is enabled and on; the angle brackets keep a stray 2 elsewhere in the output from
    // matching.
    ASSERT_NE(
        db.Direct("set ^ZEMOWHKEEP=\"kept\"\nwrite \"<\",$view(\"JNLACTIVE\",\"DEFAULT\"),\">\",!")
            .find("<2>"),
        std::string::npos)
        << "before-image journaling is on";
    // Three values are printed without separators: the region of each global, then 0 for a region
    // that has no journaling.
    EXPECT_NE(db.Direct("write \"<\",$view(\"REGION\",\"^ZEMOWHX\"),$view(\"REGION\",\"^ZEMOWHJ\"),"
                        "$view(\"JNLACTIVE\",\"SCRATCH\"),\">\",!")
                  .find("<SCRATCHSCRATCH0>"),
              std::string::npos)
        << "staging and job results in the scratch region, without journal";

    struct stat before
    {
    };
    ::stat((db.Dir() + "/whmr.dat").c_str(), &before);
    std::string out;
    EXPECT_EQ(RunServer({"init", db.Dir()}, &out), 1);
    EXPECT_NE(out.find("already exists"), std::string::npos) << out;
    struct stat after
    {
    };
    ::stat((db.Dir() + "/whmr.dat").c_str(), &after);
    // The same inode shows that the file was not replaced, the same size that it was not rebuilt
    // at another size, and the kept global that its contents survived the refused init.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_size, after.st_size);
    EXPECT_NE(db.Direct("write \"<\",$get(^ZEMOWHKEEP),\">\",!").find("<kept>"), std::string::npos);
}

// A database as init made it before the scratch region: one journaled region for everything.
void MakeOldDatabase(const std::string& dir)
{
    std::string err, out;
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // The environment has to be set first, because the GDE and mupip create runs below get no
    // database directory on their command lines.
    ASSERT_TRUE(SetGtmEnvironment(dir, &err)) << err;
    const std::string gde = dir + "/old.gde", dist = GtmPaths().Dist;
    // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
    // closed before GDE reads it. No global name is mapped to a region of its own, hence all of
    // them land in DEFAULT.
    std::ofstream(gde) << "change -region DEFAULT -key_size=1019 -record_size=1048576\n"
                          "change -segment DEFAULT -block_size=4096 -allocation=5000 "
                          "-extension_count=20000 -global_buffer_count=4096 -file_name="
                       << DatabaseFile(dir) << "\nexit\n";
    ASSERT_EQ(RunProgram({dist + "/mumps", "-run", "GDE"}, gde, &out), 0) << out;
    ASSERT_EQ(RunProgram({dist + "/mupip", "create"}, "", &out), 0) << out;
    // Journaling is a setting of an existing database file, so this step can only follow mupip
    // create.
    ASSERT_EQ(RunProgram({dist + "/mupip", "set", "-journal=enable,on,before,file=" + JournalFile(dir),
                          "-region", "DEFAULT"},
                         "", &out),
              0)
        << out;
    ::unlink(gde.c_str());
}

// Runs upgrade three times on one database: refused while it is open, then carried out, then with
// nothing left to do.
TEST(TServerUpgrade, GivesAnOldDatabaseItsScratchRegionOnlyWhenNobodyHasItOpen)
{
    TTempDb db(false);
    MakeOldDatabase(db.Dir());
    // Gives both scratch globals and one lasting global a value, and proves the starting point:
    // before the upgrade ^ZEMOWHX lives in DEFAULT.
    ASSERT_NE(db.Direct("set ^ZEMOWHX(1,\"S\")=1,^ZEMOWHJ(2,\"r\",1)=\"x\",^ZEMOWHKEEP=\"kept\"\n"
                        "write \"<\",$view(\"REGION\",\"^ZEMOWHX\"),\">\",!")
                  .find("<DEFAULT>"),
              std::string::npos);

    // While an M process has the database open, the upgrade refuses and changes nothing.
    const std::string log = db.Root() + "/upgrade.log";
    // GT.M opens a database at the first access to a global, so the $data read must come before
    // zsystem. The upgrade then runs as a child of the process that still holds the file, and
    // $zsystem gives its exit status.
    const std::string held = db.Direct("write $data(^ZEMOWHKEEP),!\nzsystem \"" + ServerBinary() +
                                       " upgrade " + db.Dir() + " >" + log + " 2>&1\"\n"
                                       "write \"<rc \",$zsystem,\">\",!");
    // Any status but 0 passes here; the reason for the refusal is checked in the log.
    EXPECT_EQ(held.find("<rc 0>"), std::string::npos) << held;
    std::stringstream refused;
    refused << std::ifstream(log).rdbuf();
    EXPECT_NE(refused.str().find("is in use"), std::string::npos) << refused.str();
    struct stat st
    {
    };
    EXPECT_NE(::stat(ScratchFile(db.Dir()).c_str(), &st), 0) << "no scratch file yet";

    std::string out;
    ASSERT_EQ(RunServer({"upgrade", db.Dir()}, &out), 0) << out;
    EXPECT_NE(out.find("upgraded"), std::string::npos) << out;
    ASSERT_EQ(::stat(ScratchFile(db.Dir()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // The expected text reads SCRATCH, SCRATCH, 0 (scratch not journaled), 2 (DEFAULT still
    // journaled), 0 and 0 (neither global has a value or descendants), then kept.
    EXPECT_NE(db.Direct("write \"<\",$view(\"REGION\",\"^ZEMOWHX\"),$view(\"REGION\",\"^ZEMOWHJ\"),"
                        "$view(\"JNLACTIVE\",\"SCRATCH\"),$view(\"JNLACTIVE\",\"DEFAULT\"),"
                        "$data(^ZEMOWHX),$data(^ZEMOWHJ),$get(^ZEMOWHKEEP),\">\",!")
                  .find("<SCRATCHSCRATCH0200kept>"),
              std::string::npos)
        << "the old scratch globals are gone from the journaled region, the data kept";
    // Repeating the upgrade is a success with status 0, not an error.
    ASSERT_EQ(RunServer({"upgrade", db.Dir()}, &out), 0) << out;
    EXPECT_NE(out.find("nothing to upgrade"), std::string::npos) << out;
}

TEST(TServerInit, RefusesADirectoryGdeCannotName)
{
    TTempDb db(false);
    std::string out;
    // The blank in the last path component is what init has to refuse, with status 1 and a
    // message.
    EXPECT_EQ(RunServer({"init", db.Root() + "/with blank"}, &out), 1);
    EXPECT_NE(out.find("must not contain"), std::string::npos) << out;
}

TEST(TServerCall, ParsesEveryParameterForm)
{
    std::vector<TRpcParam> params;
    std::string why;
    ASSERT_TRUE(ParseCallParams({"int:5", "int64:9002086", "chr:P", "txt:a:b=c",
                                 "txt:", "list:\"BWCC\",\"12\"=", "item:\"a=b\"=x=y", "list:"},
                                &params, &why))
        << why;
    // Eight arguments make seven parameters, because item: adds to the list before it instead of
    // starting a parameter.
    ASSERT_EQ(params.size(), 7u);
    EXPECT_EQ(params[0].Kind, TRpcParam::TKind::Int);
    EXPECT_EQ(params[1].Text, "9002086");
    EXPECT_EQ(params[2].Text, "P");
    // Only the first colon separates the form from the value; later colons and equal signs belong
    // to the text.
    EXPECT_EQ(params[3].Text, "a:b=c");
    EXPECT_EQ(params[4].Text, "");
    using TItems = std::vector<std::pair<std::string, std::string>>;
    // Keys keep their quotes. The separator is the first equal sign outside quotes, so "a=b"=x=y
    // splits into the key "a=b" and the value x=y.
    EXPECT_EQ(params[5].Items, (TItems{{"\"BWCC\",\"12\"", ""}, {"\"a=b\"", "x=y"}}));
    EXPECT_TRUE(params[6].Items.empty());

    // Among the less obvious cases, 99999999999 does not fit a 32-bit integer, item: needs a list
    // directly before it, a list entry needs its equal sign, and an unclosed quote hides that
    // sign.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"5"},
                                               {"num:5"},
                                               {"int:five"},
                                               {"int:99999999999"},
                                               {"chr:PP"},
                                               {"item:\"a\"=1"},
                                               {"txt:x", "item:\"a\"=1"},
                                               {"list:\"a\""},
                                               {"list:\"a=1"}})
        EXPECT_FALSE(ParseCallParams(bad, &params, &why)) << bad.back();
}

TEST(TServerCall, PrintsResultsAndFailsClearly)
{
    TTempDb db;
    std::string out;
    ASSERT_EQ(RunServer({"call", db.Dir(), "--duz", "9", "ZEMOWH ECHO", "int:5", "chr:P",
                         "list:\"BWCC\",\"12\"=", "item:.02=x"},
                        &out),
              0)
        << out;
    // The list comes back in M's subscript order, not in argument order: numbers sort before
    // strings, so .02 precedes "BWCC". The subscript "12" returns as 12 because M treats a
    // canonical number and its quoted form as the same subscript.
    EXPECT_EQ(Lines(out), (std::vector<std::string>{"duz^9", "int^5", "chr^P", "list^.02^x",
                                                    "list^\"BWCC\",12^"}));
    // Without --duz the call acts for this account's user, made by init.
    ASSERT_EQ(RunServer({"call", db.Dir(), "ZEMOWH ECHO"}, &out), 0) << out;
    EXPECT_EQ(Lines(out), (std::vector<std::string>{"duz^1"}));

    // One command line, its exit status and a fragment its output must contain. Status 2 goes with
    // arguments refused as written, such as int:x; status 1 with commands that were understood but
    // failed, such as a missing database.
    struct TCase
    {
        std::vector<std::string> Args;
        int Status;
        const char* Says;
    };
    const std::vector<TCase> cases{
        {{"call", db.Dir(), "ZEMOWH NOSUCH"}, 1, "unknown procedure"},
        {{"call", db.Dir(), "ZEMOWH ECHO", "chr:!"}, 1, "DIVZERO"},
        {{"call", db.Dir(), "ZEMOWH ECHO", "list:$$evil^x()="}, 1, "bad parameters"},
        {{"call", db.Dir(), "ZEMOWH ECHO", "int:x"}, 2, "not an integer"},
        {{"call", db.Dir(), "--duz", "0", "ZEMOWH ECHO"}, 2, "--duz"},
        {{"call", db.Dir()}, 2, "call takes"},
        {{"call", db.Root() + "/none", "ZEMOWH ECHO"}, 1, "no database"},
        {{"seed", db.Dir(), "--patients", "-1"}, 2, "seed takes"},
        {{"adduser", db.Dir(), "nurse"}, 1, "reads the access code"},
        {{"serve", db.Dir(), "--tcp", "localhost:x"}, 2, "--tcp takes"},
        {{"serve", db.Root() + "/none"}, 1, "no database"},
        {{"frobnicate"}, 2, "unknown command"},
        {{}, 2, "no command"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(RunServer(c.Args, &out), c.Status) << out;
        EXPECT_NE(out.find(c.Says), std::string::npos) << out;
    }
    EXPECT_EQ(RunServer({"--help"}, &out), 0);
    EXPECT_NE(out.find("item:KEY=VALUE"), std::string::npos);

    // The diagnostic procedure exists only where the environment asks for it.
    const std::string saved =
        std::getenv("WHMR_DIAGNOSTICS") ? std::getenv("WHMR_DIAGNOSTICS") : "";
    ::unsetenv("WHMR_DIAGNOSTICS");
    // The same call succeeded earlier in this test, so the changed environment variable alone
    // makes the procedure unknown.
    EXPECT_EQ(RunServer({"call", db.Dir(), "ZEMOWH ECHO"}, &out), 1) << out;
    EXPECT_NE(out.find("unknown procedure"), std::string::npos) << out;
    ::setenv("WHMR_DIAGNOSTICS", saved.c_str(), 1);
}

// A status of 0 from seed would not show that data arrived, so a listing must also print at least
// one line. The number of patients is not compared with 20.
TEST(TServerSeed, SeedsASmallDatabase)
{
    TTempDb db;
    std::string out;
    EXPECT_EQ(RunServer({"seed", db.Dir(), "--patients", "20"}, &out), 0) << out;
    EXPECT_EQ(RunServer({"call", db.Dir(), "ZEMOWHRP LISTRPTS"}, &out), 0) << out;
    EXPECT_FALSE(Lines(out).empty());
}

} // namespace
