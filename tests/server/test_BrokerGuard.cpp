// Limits that hold against abuse from the network: silent peers have a pool of their own,
// failed sign-ons lock an account or an address for a while, and every sign-on, failure and
// lockout is in the audit trail.

#include "BrokerTestSupport.h"

#include <fstream>
#include <sstream>

namespace {

std::string AddUser(const TTempDb& db, const std::string& name, const std::string& codes)
{
    const std::string file = db.Root() + "/codes-" + name;
    std::ofstream(file) << codes;
    std::string out;
    EXPECT_EQ(RunServer({"adduser", db.Dir(), name}, &out, file), 0) << out;
    return out;
}

json Login(TRawClient& client, const std::string& user, const std::string& access,
           const std::string& verify)
{
    return client.Request("login", {{"user", user}, {"access", access}, {"verify", verify}});
}

// The audit trail's events, one JSON object a line (other lines are skipped).
std::vector<json> AuditEvents(const std::string& path)
{
    std::vector<json> events;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        json e = json::parse(line, nullptr, false);
        if (e.is_object())
            events.push_back(std::move(e));
    }
    return events;
}

std::string Message(const json& answer)
{
    return answer.contains("error") ? answer["error"].value("message", "") : "";
}

} // namespace

TEST(TBrokerGuard, SilentPeersNeverTakeTheSignedOnOrLocalPlaces)
{
    TTempDb db;
    AddUser(db, "nurse", "ACC1\nVER1\n");
    TServerProcess server(db, {"--signon-timeout", "3", "--pending-limit", "8"});
    TRawClient signedOn(server.TcpPort());
    ASSERT_TRUE(Login(signedOn, "nurse", "ACC1", "VER1").contains("result"));

    std::vector<std::unique_ptr<TRawClient>> silent;
    for (int i = 0; i < 64; ++i)
        silent.push_back(std::make_unique<TRawClient>(server.TcpPort()));
    // The eight the pool holds wait; the others are told at once.
    int refused = 0;
    for (auto& peer : silent) {
        const std::string line = peer->ReadLine(300);
        if (line.find("too many connections") != std::string::npos)
            ++refused;
    }
    EXPECT_EQ(refused, 56);

    const json echo = CallParams("ZEMOWH ECHO", json::array());
    EXPECT_TRUE(signedOn.Request("call", echo).contains("result"));
    TRawClient local(server.Socket());
    EXPECT_TRUE(local.Request("call", echo).contains("result"));
    TRawClient another(server.TcpPort());
    EXPECT_NE(another.ReadLine(2000).find("too many connections"), std::string::npos);

    // The silent ones are closed after the sign-on timeout; then a new client gets in.
    EXPECT_TRUE(WaitFor(
        [&] {
            for (auto& peer : silent)
                if (!peer->AtEof() && (peer->ReadLine(10), !peer->AtEof()))
                    return false;
            return true;
        },
        15000));
    TRawClient late(server.TcpPort());
    EXPECT_TRUE(Login(late, "nurse", "ACC1", "VER1").contains("result"));
    EXPECT_TRUE(signedOn.Request("call", echo).contains("result"));
}

TEST(TBrokerGuard, FailuresLockAccountsAndAddressesUntilTheLockEnds)
{
    TTempDb db;
    AddUser(db, "nurse", "ACC1\nVER1\n");
    AddUser(db, "clerk", "ACC2\nVER2\n");
    const std::string log = db.Dir() + "/audit.log";
    TServerProcess server(db,
                          {"--lockout-failures", "3", "--lockout-address-failures", "7",
                           "--lockout-time", "2", "--failure-delay", "20"},
                          log);
    const auto fresh = [&] { return std::make_unique<TRawClient>(server.TcpPort()); };

    // Two failures, then a success, which clears the count: two more do not lock.
    auto c = fresh();
    EXPECT_EQ(Message(Login(*c, "nurse", "ACC1", "bad")), "wrong user name or codes");
    EXPECT_EQ(Message(Login(*c, "nurse", "ACC1", "bad")), "wrong user name or codes");
    EXPECT_TRUE(Login(*c, "nurse", "ACC1", "VER1").contains("result"));
    c = fresh();
    EXPECT_EQ(Message(Login(*c, "nurse", "ACC1", "bad")), "wrong user name or codes");
    EXPECT_EQ(Message(Login(*c, "nurse", "ACC1", "bad")), "wrong user name or codes");
    EXPECT_TRUE(Login(*c, "nurse", "ACC1", "VER1").contains("result"));

    // Three failures lock the account, a known one and an unknown one alike, even against the
    // right codes, on any connection; another account is not locked.
    std::string lockedAnswer;
    for (const std::string user : {"nurse", "nobody"}) {
        c = fresh();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Message(Login(*c, user, "ACC1", "bad")), "wrong user name or codes");
        c = fresh();
        const std::string answer = Message(Login(*c, user, "ACC1", "VER1"));
        EXPECT_NE(answer.find("too many failed sign-ons"), std::string::npos) << answer;
        if (lockedAnswer.empty())
            lockedAnswer = answer;
        EXPECT_EQ(answer, lockedAnswer) << "the same answer whether the account exists";
    }
    // Six failures so far from this address: the seventh locks it for every account.
    c = fresh();
    EXPECT_EQ(Message(Login(*c, "clerk", "ACC2", "bad")), "wrong user name or codes");
    EXPECT_NE(Message(Login(*c, "clerk", "ACC2", "VER2")).find("too many failed sign-ons"),
              std::string::npos);

    // The locks end by themselves.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    c = fresh();
    EXPECT_TRUE(Login(*c, "nurse", "ACC1", "VER1").contains("result"));
    c = fresh();
    EXPECT_TRUE(Login(*c, "clerk", "ACC2", "VER2").contains("result"));
    server.Stop();

    std::map<std::string, int> counts;
    bool lockedAccount = false, lockedAddress = false;
    for (const json& e : AuditEvents(log)) {
        ++counts[e.value("event", "")];
        EXPECT_TRUE(e.contains("time"));
        const std::string text = e.dump();
        for (const char* code : {"ACC1", "VER1", "ACC2", "VER2", "bad"})
            EXPECT_EQ(text.find(code), std::string::npos) << "a code in the log: " << text;
        if (e.value("event", "") == "lockout") {
            lockedAccount |= e.value("lock", "") == "account";
            lockedAddress |= e.value("lock", "") == "address";
        }
    }
    EXPECT_EQ(counts["signon"], 4);
    EXPECT_EQ(counts["signon-failed"], 11);
    EXPECT_EQ(counts["signon-locked"], 3);
    EXPECT_TRUE(lockedAccount && lockedAddress);
}
