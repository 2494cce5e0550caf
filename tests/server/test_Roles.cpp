// Keys over real connections: what users holding different keys are told at sign-on, which
// calls and jobs are refused (-32004) and the lister's refusals; keys given and taken by the
// commands.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The refusals below are compared whole with the error's message, so the server's wording and
// these two strings have to change together.
const std::string kNoReports = "You do not hold the key this needs: WH REPORTS.";
const std::string kNoManager = "You do not hold the key this needs: WH MANAGER.";

// Each parameter is an object whose single key names its type, and the number travels as a string.
// Report(1, json::array()) sends [{"int64":"1"},{"list":[]},{"txt":"0"}].
json Report(int type, const json& criteria)
{
    return CallParams(
        "ZEMOWHRP GETRPT",
        json::array({{{"int64", std::to_string(type)}}, {{"list", criteria}}, {{"txt", "0"}}}));
}

class TRolesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary stream closes at the end of this statement, so the codes are on disk
        // before the first adduser is run. SignOn sends the same two codes for whichever user it
        // is given.
        std::ofstream(FCodes) << "ACC123\nVER456!\n";
        AddUser({"viewer"});
        AddUser({"clerk", "--key", "WH REPORTS"});
        AddUser({"mgr", "--key", "WH REPORTS", "--key", "WH MANAGER"});
    }

    // Puts the command and the database folder before the caller's words: {"clerk", "--key", "WH
    // REPORTS"} runs adduser, the folder, clerk, --key, WH REPORTS. A failed assertion leaves only
    // this helper, so SetUp goes on to the next user.
    void AddUser(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"adduser", FDb.Dir()});
        std::string out;
        ASSERT_EQ(RunServer(args, &out, FCodes), 0) << out;
    }

    // A TCP client signed on as name; its sign-on reply in *login.
    std::unique_ptr<TRawClient> SignOn(const std::string& name, json* login)
    {
        auto client = std::make_unique<TRawClient>(FServer.TcpPort());
        *login =
            client->Request("login", {{"user", name}, {"access", "ACC123"}, {"verify", "VER456!"}});
        // An ASSERT cannot be used in a function that returns a value. After a refused sign-on the
        // client is still returned, and *login holds the error reply.
        EXPECT_TRUE(login->contains("result")) << login->dump();
        return client;
    }

    // The order of these members matters: the server and the codes path are both built from FDb,
    // and destruction in reverse order ends the server object before its database. They are built
    // before SetUp runs, so the accounts are added after the server object exists.
    TTempDb FDb;
    TServerProcess FServer{FDb};
    const std::string FCodes = FDb.Root() + "/codes";
};

TEST_F(TRolesTest, EachUserIsToldItsKeysAndRefusedWhatNeedsAnother)
{
    struct TCase
    {
        const char* User;
        json Keys;
        std::string ReportRefusal;   // of a report of type 1, empty: runs
        std::string SnapshotRefusal; // of the register report saving a snapshot
    };
    // The snapshot needs both keys, and the missing WH REPORTS is reported first: viewer lacks
    // both and is told of that one, while clerk gets past it and is told of WH MANAGER.
    const std::vector<TCase> cases{
        {"viewer", json::array(), kNoReports, kNoReports},
        {"clerk", {"WH REPORTS"}, "", kNoManager},
        {"mgr", {"WH REPORTS", "WH MANAGER"}, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.User);
        json login;
        auto client = SignOn(c.User, &login);
        // JSON arrays compare element by element, so the order of the keys counts as well as their
        // names.
        EXPECT_EQ(login["result"]["keys"], c.Keys);
        // Listing report types needs no key.
        EXPECT_TRUE(client->Request("call", CallParams("ZEMOWHRP LISTRPTS", json::array()))
                        .contains("result"));
        // The same request goes once as a direct call and once as a job, since both routes have to
        // enforce the key with the same code and message.
        for (const bool asJob : {false, true}) {
            const json answer = client->Request(asJob ? "start" : "call", Report(1, json::array()));
            if (c.ReportRefusal.empty()) {
                EXPECT_TRUE(answer.contains("result")) << answer.dump();
            } else {
                EXPECT_EQ(ErrorCode(answer), -32004) << answer.dump();
                EXPECT_EQ(answer["error"]["message"], c.ReportRefusal);
            }
        }
        // A refused start gets no handle, so no completion follows for it.
        const json save =
            client->Request("start", Report(3, json::array({json::array({"\"BWA\"", "1"})})));
        if (c.SnapshotRefusal.empty()) {
            ASSERT_TRUE(save.contains("result")) << save.dump();
        } else {
            EXPECT_EQ(ErrorCode(save), -32004) << save.dump();
            EXPECT_EQ(save["error"]["message"], c.SnapshotRefusal);
        }
        // Jobs started above end before the next user signs on.
        for (int jobs = (c.ReportRefusal.empty() ? 1 : 0) + (c.SnapshotRefusal.empty() ? 1 : 0);
             jobs > 0; --jobs) {
            // Only accepted starts are waited for; the direct call adds none. That makes 0
            // completions for viewer, 1 for clerk (report 1) and 2 for mgr (report 1 and the
            // snapshot).
            const json done = client->Notification(60000);
            EXPECT_EQ(done["method"], "complete") << done.dump();
        }
    }
}

// Signs on through the local socket with all three fields empty, and gets WH ADMIN too, which none
// of the fixture's users holds.
TEST_F(TRolesTest, TheLocalAccountsUserHoldsEveryKey)
{
    TRawClient local(FServer.Socket());
    const json who = local.Request("login", {{"user", ""}, {"access", ""}, {"verify", ""}});
    EXPECT_EQ(who["result"]["keys"], json({"WH REPORTS", "WH MANAGER", "WH ADMIN"})) << who.dump();
}

// Signing on as mgr, who holds the report and manager keys, shows that these limits are separate
// from keys: they answer -32002, not -32004.
TEST_F(TRolesTest, TheListerRefusesWhatTheViewerDoesNotList)
{
    json login;
    auto client = SignOn("mgr", &login);
    auto lister = [&](const std::string& file, const std::string& fields, const std::string& number,
                      const std::string& screen) {
        return client->Request("call", CallParams("ZEMOWHFM LISTER", json::array({{{"txt", file}},
                                                                                  {{"txt", fields}},
                                                                                  {{"txt", number}},
                                                                                  {{"txt", screen}},
                                                                                  {{"txt", ""}}})));
    };
    // These accepted calls are the baseline for the refusals below. The last refused case differs
    // from this one only in asking for field .07 instead of .03, so the field alone causes it. "*"
    // passes for this file but not for .401.
    EXPECT_TRUE(lister("9002086.88", ".01;.03", "*", "").contains("result"));
    EXPECT_TRUE(lister(".401", ".01;2", "20", "I $P(^(0),U,4)=2").contains("result"));
    struct TCase
    {
        const char* File;
        const char* Fields;
        const char* Number;
        const char* Screen;
        const char* Refusal;
    };
    for (const TCase& c : std::vector<TCase>{
             {"2", ".01;.02;.03;.04;.05;.06;.07;.08", "500", "", "does not list this file: 2"},
             {"9002086.1", ".01;.04", "500", "I $P(^(0),U,4)=\"A\"",
              "does not list this file: 9002086.1"},
             {".401", ".01", "*", "", "no larger than 100"},
             {"9002086.88", ".01;.07", "*", "", "does not list this field of the file: .07"},
         }) {
        const json answer = lister(c.File, c.Fields, c.Number, c.Screen);
        EXPECT_EQ(ErrorCode(answer), -32002) << c.File << ": " << answer.dump();
        // Only part of the message is matched, so the text around it may change freely.
        EXPECT_NE(answer["error"]["message"].get<std::string>().find(c.Refusal), std::string::npos)
            << answer.dump();
    }
}

TEST_F(TRolesTest, KeysGivenAndTakenHoldFromTheNextSignOn)
{
    std::string out;
    ASSERT_EQ(RunServer({"keys", FDb.Dir(), "viewer", "+WH REPORTS", "+WH ADMIN"}, &out), 0) << out;
    EXPECT_NE(out.find("user viewer holds \"WH REPORTS\", \"WH ADMIN\""), std::string::npos) << out;
    json login;
    // The keys were changed by a separate command while the fixture's server object stayed the
    // same, so this sign-on shows that the change is picked up without a new server.
    auto client = SignOn("viewer", &login);
    EXPECT_EQ(login["result"]["keys"], json({"WH REPORTS", "WH ADMIN"}));
    EXPECT_TRUE(client->Request("call", Report(1, json::array())).contains("result"));

    ASSERT_EQ(RunServer({"keys", FDb.Dir(), "viewer", "-WH REPORTS"}, &out), 0) << out;
    // The new client is signed on before the assignment destroys the old one. What the earlier
    // connection may still do after losing the key is not tested.
    client = SignOn("viewer", &login);
    EXPECT_EQ(login["result"]["keys"], json({"WH ADMIN"}));
    EXPECT_EQ(ErrorCode(client->Request("call", Report(1, json::array()))), -32004);

    struct TCase
    {
        std::vector<std::string> Args;
        int Status;
        const char* Says;
    };
    // Status 2 answers a malformed request, such as an unknown key or a name without + or -;
    // status 1 answers a well-formed one for a user who does not exist.
    for (const TCase& c : std::vector<TCase>{
             {{"keys", FDb.Dir(), "viewer", "+WH BOSS"}, 2, "not a key change: +WH BOSS"},
             {{"keys", FDb.Dir(), "viewer", "WH REPORTS"}, 2, "not a key change"},
             {{"keys", FDb.Dir(), "nobody", "+WH REPORTS"}, 1, "no such user: nobody"},
             {{"adduser", FDb.Dir(), "nurse", "--key", "WH BOSS"}, 2, "not a key: WH BOSS"},
         }) {
        EXPECT_EQ(RunServer(c.Args, &out, FCodes), c.Status) << out;
        EXPECT_NE(out.find(c.Says), std::string::npos) << out;
    }
    // A refused change changed nothing.
    ASSERT_EQ(RunServer({"keys", FDb.Dir(), "viewer"}, &out), 0) << out;
    // The newline in the searched text proves that WH ADMIN ends the list, so a key wrongly added
    // after it would fail here.
    EXPECT_NE(out.find("user viewer holds \"WH ADMIN\"\n"), std::string::npos) << out;
}

// A database made before keys: its users hold every key, written into their entries by
// upgrade once, so that keys trimmed afterwards stay trimmed.
TEST(TRolesUpgrade, UpgradeGivesEveryExistingUserEveryKeyOnce)
{
    TTempDb db;
    const std::string codes = db.Root() + "/codes", unkey = db.Root() + "/unkey.m";
    std::ofstream(codes) << "ACC123\nVER456!\n";
    std::string out;
    ASSERT_EQ(RunServer({"adduser", db.Dir(), "nurse"}, &out, codes), 0) << out;
    // As an older server left it: no keys anywhere.
    std::ofstream(unkey) << "kill ^ZEMOWHU(\"KEYS\") for d=0:0 set d=$order(^ZEMOWHU(d)) "
                            "quit:'d  kill ^ZEMOWHU(d,\"key\")\nhalt\n";
    // Direct mode reads the M lines from the file. The loop starts after subscript 0 and quits
    // once d is empty or not a number, so it strips "key" from the numbered entries, and halt ends
    // the session.
    ASSERT_EQ(RunServer({"mumps", db.Dir(), "-direct"}, &out, unkey), 0) << out;

    ASSERT_EQ(RunServer({"upgrade", db.Dir()}, &out), 0) << out;
    EXPECT_NE(out.find("every key"), std::string::npos) << out;
    EXPECT_NE(out.find("trim them with whmr-server keys"), std::string::npos) << out;
    // Trimming between the two upgrades is what makes the second one a real check: if it gave the
    // keys again, nurse would hold more than WH REPORTS at the end.
    ASSERT_EQ(RunServer({"keys", db.Dir(), "nurse", "-WH MANAGER", "-WH ADMIN"}, &out), 0) << out;
    ASSERT_EQ(RunServer({"upgrade", db.Dir()}, &out), 0) << out;
    EXPECT_EQ(out.find("every key"), std::string::npos) << "given once: " << out;
    ASSERT_EQ(RunServer({"keys", db.Dir(), "nurse"}, &out), 0) << out;
    EXPECT_NE(out.find("user nurse holds \"WH REPORTS\"\n"), std::string::npos) << out;
}

} // namespace
