// Limits that hold against abuse from the network: silent peers make room for real sign-ons,
// a burst of sign-ons waits its turn instead of being refused, a connection turned away is
// told why, one user cannot hold every place, and failed sign-ons lock an account from the
// address they come from (everywhere only at a higher count) before any guess past the limit
// is verified, across restarts, until the lock ends or an administrator lifts it.

#include "BrokerTestSupport.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kBusy =
    "The server is busy: too many connections are waiting to sign on. Try again in a moment.";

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

json Data(const json& answer)
{
    return answer.contains("error") ? answer["error"].value("data", json()) : json();
}

// The "refused" audit lines of reason: how many lines, and their counts added up.
std::pair<int, int> Refusals(const std::string& log, const std::string& reason)
{
    int lines = 0, total = 0;
    for (const json& e : AuditEvents(log))
        if (e.value("event", "") == "refused" && e.value("reason", "") == reason) {
            ++lines;
            total += e.value("count", 0);
        }
    return {lines, total};
}

// Signs n clients on at once as user, from address; how many got in. The clients stay
// connected until all have answered.
int SignOnAtOnce(int port, int n, const std::string& user, const std::string& access,
                 const std::string& verify, const char* from)
{
    std::vector<std::unique_ptr<TRawClient>> clients(static_cast<size_t>(n));
    std::atomic<int> in{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            clients[static_cast<size_t>(i)] = std::make_unique<TRawClient>(port, from);
            if (Login(*clients[static_cast<size_t>(i)], user, access, verify).contains("result"))
                ++in;
        });
    for (std::thread& t : threads)
        t.join();
    return in.load();
}

} // namespace

TEST(TBrokerGuard, SilentPeersMakeRoomForRealSignOnsFromOneAddressOrMany)
{
    TTempDb db;
    AddUser(db, "nurse", "ACC1\nVER1\n");
    for (const bool manyAddresses : {false, true}) {
        SCOPED_TRACE(manyAddresses ? "from many addresses" : "from one address");
        const std::string log = db.Root() + (manyAddresses ? "/many.log" : "/one.log");
        TServerProcess server(
            db,
            {"--pending-limit", "8", "--signon-timeout", "30", "--max-user-connections", "20",
             "--audit", log},
            log + ".err");
        // Silent peers: more than the pool holds, left long enough to count as silent.
        std::vector<std::unique_ptr<TRawClient>> silent;
        std::vector<std::string> addresses;
        for (int i = 0; i < 40; ++i)
            addresses.push_back(manyAddresses ? "127.0.1." + std::to_string(1 + i % 20)
                                              : "127.0.1.1");
        for (const std::string& from : addresses)
            silent.push_back(std::make_unique<TRawClient>(server.TcpPort(), from.c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));

        EXPECT_EQ(SignOnAtOnce(server.TcpPort(), 20, "nurse", "ACC1", "VER1", "127.0.0.9"), 20);
        // The local socket is never in the way.
        TRawClient local(server.Socket());
        EXPECT_TRUE(
            local.Request("call", CallParams("ZEMOWH ECHO", json::array())).contains("result"));

        // The silent ones made room by being closed, without a word; the pool still holds some.
        int closed = 0, told = 0;
        for (auto& peer : silent) {
            const std::string line = peer->ReadLine(200);
            told += line.empty() ? 0 : 1;
            closed += peer->AtEof() ? 1 : 0;
        }
        EXPECT_EQ(told, 0);
        EXPECT_GE(closed, 40 - 8);
        EXPECT_LT(closed, 40);
        server.Stop();
        // One line per address and interval, with the count.
        const auto [lines, total] = Refusals(log, "silent connection closed to make room");
        EXPECT_EQ(total, closed);
        EXPECT_LE(lines, manyAddresses ? 40 : 2);
    }
}

TEST(TBrokerGuard, ABurstOfSignOnsFromOneAddressAllGetIn)
{
    TTempDb db;
    AddUser(db, "nurse", "ACC1\nVER1\n");
    TServerProcess server(db, {"--max-user-connections", "64", "--signon-timeout", "60"});
    EXPECT_EQ(SignOnAtOnce(server.TcpPort(), 64, "nurse", "ACC1", "VER1", "127.0.0.1"), 64);
}

TEST(TBrokerGuard, AConnectionTurnedAwayIsToldTheServerIsBusy)
{
    TTempDb db;
    AddUser(db, "nurse", "ACC1\nVER1\n");
    const std::string log = db.Root() + "/audit.log";
    TServerProcess server(db, {"--signon-queue", "3", "--audit", log}, log + ".err");
    // Three connections in the middle of their sign-on fill the queue.
    std::vector<std::unique_ptr<TRawClient>> signingOn;
    for (int i = 0; i < 3; ++i) {
        signingOn.push_back(std::make_unique<TRawClient>(server.TcpPort()));
        ASSERT_TRUE(signingOn.back()->SendRaw("{\"jsonrpc\":"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The next ones are told so (a few at a time; the others only closed), then closed.
    int told = 0;
    std::vector<std::unique_ptr<TRawClient>> refused;
    for (int i = 0; i < 12; ++i)
        refused.push_back(std::make_unique<TRawClient>(server.TcpPort()));
    for (auto& client : refused) {
        const std::string line = client->ReadLine(10000);
        if (line.empty())
            continue;
        const json answer = json::parse(line, nullptr, false);
        EXPECT_EQ(ErrorCode(answer), -32003) << line;
        EXPECT_EQ(Message(answer), kBusy);
        EXPECT_TRUE(answer["id"].is_null());
        ++told;
        EXPECT_EQ(client->ReadLine(5000), "");
        EXPECT_TRUE(client->AtEof());
    }
    EXPECT_GE(told, 1);

    // Once one of the three is gone, a sign-on gets in.
    signingOn[0]->Close();
    EXPECT_TRUE(WaitFor([&] {
        TRawClient next(server.TcpPort());
        return Login(next, "nurse", "ACC1", "VER1").contains("result");
    }));
    server.Stop();
    const auto [lines, total] = Refusals(log, "sign-on queue full");
    EXPECT_GE(total, 12);
    EXPECT_LE(lines, 2);
}

TEST(TBrokerGuard, OneUserCannotHoldEverySignedOnPlace)
{
    TTempDb db;
    AddUser(db, "nurse", "ACC1\nVER1\n");
    AddUser(db, "clerk", "ACC2\nVER2\n");
    TServerProcess server(db, {"--max-user-connections", "2"});
    TRawClient first(server.TcpPort()), second(server.TcpPort()), third(server.TcpPort());
    ASSERT_TRUE(Login(first, "nurse", "ACC1", "VER1").contains("result"));
    ASSERT_TRUE(Login(second, "nurse", "ACC1", "VER1").contains("result"));
    const json over = Login(third, "nurse", "ACC1", "VER1");
    EXPECT_EQ(ErrorCode(over), -32003);
    EXPECT_NE(Message(over).find("Too many connections are signed on"), std::string::npos);
    TRawClient clerk(server.TcpPort());
    EXPECT_TRUE(Login(clerk, "clerk", "ACC2", "VER2").contains("result"));
    // A connection whose peer is gone no longer counts.
    first.Close();
    EXPECT_TRUE(WaitFor([&] {
        TRawClient again(server.TcpPort());
        return Login(again, "nurse", "ACC1", "VER1").contains("result");
    }));
}

TEST(TBrokerGuard, AParallelGuessingBurstGetsNoMoreTriesThanTheLimit)
{
    TTempDb db;
    AddUser(db, "nurse", "ACC1\nVER1\n");
    TServerProcess server(db, {"--lockout-failures", "5", "--failure-delay", "0", "--lockout-time",
                               "600", "--signon-timeout", "60"});
    std::atomic<int> verified{0}, locked{0}, other{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 30; ++i)
        threads.emplace_back([&] {
            TRawClient guess(server.TcpPort());
            const json answer = Login(guess, "nurse", "ACC1", "guess");
            const std::string text = Message(answer);
            if (text.rfind("Wrong user name or codes.", 0) == 0)
                ++verified;
            else if (Data(answer).value("lockedSeconds", 0) > 0)
                ++locked;
            else
                ++other;
        });
    // The user, from another address in the middle of it, is not kept out.
    std::atomic<bool> userIn{false};
    threads.emplace_back([&] {
        TRawClient user(server.TcpPort(), "127.0.0.2");
        userIn = Login(user, "nurse", "ACC1", "VER1").contains("result");
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(userIn.load());
    EXPECT_EQ(verified.load(), 5);
    EXPECT_EQ(locked.load(), 25);
    EXPECT_EQ(other.load(), 0);
    // The right codes from that address wait for the lock; from another address they get in.
    TRawClient same(server.TcpPort()), elsewhere(server.TcpPort(), "127.0.0.2");
    EXPECT_GT(Data(Login(same, "nurse", "ACC1", "VER1")).value("lockedSeconds", 0), 0);
    EXPECT_TRUE(Login(elsewhere, "nurse", "ACC1", "VER1").contains("result"));
}

TEST(TBrokerGuard, LocksWarnFirstHoldPerAddressSurviveARestartAndAreLifted)
{
    TTempDb db;
    AddUser(db, "nurse", "ACC1\nVER1\n");
    const std::string log = db.Root() + "/audit.log";
    const std::vector<std::string> options{
        "--lockout-failures", "3", "--lockout-everywhere-failures", "5", "--lockout-time", "120",
        "--failure-delay",    "0", "--audit", log};
    auto server = std::make_unique<TServerProcess>(db, options, log + ".err");
    const auto from = [&](const char* address) {
        return std::make_unique<TRawClient>(server->TcpPort(), address);
    };
    const json none = json::object();
    struct TStep
    {
        const char* Verify;
        const char* Text;
        json Data;
    };
    const std::vector<TStep> steps{
        {"bad", "Wrong user name or codes.", none},
        {"bad",
         "Wrong user name or codes. One more failed sign-on locks this account for 2 minutes.",
         {{"triesLeft", 1}, {"lockSeconds", 120}}},
        {"bad",
         "Wrong user name or codes. Too many failed sign-ons: this account is locked for 2 "
         "minutes.",
         {{"lockedSeconds", 120}}},
        {"VER1",
         "Too many failed sign-ons: this account is locked for 2 minutes.",
         {{"lockedSeconds", 120}}},
    };
    // A known account and an unknown name get the same answers.
    for (const std::string user : {"nurse", "nobody"}) {
        SCOPED_TRACE(user);
        auto c = from("127.0.0.1");
        for (const TStep& step : steps) {
            const json answer = Login(*c, user, "ACC1", step.Verify);
            EXPECT_EQ(ErrorCode(answer), -32001);
            EXPECT_EQ(Message(answer), step.Text);
            EXPECT_EQ(Data(answer), step.Data);
        }
    }
    // Another address is not locked out; the failures went on to the count over every address.
    EXPECT_TRUE(Login(*from("127.0.0.2"), "nurse", "ACC1", "VER1").contains("result"));

    // The lock survives a restart of the server.
    server->Stop();
    server = std::make_unique<TServerProcess>(db, options, log + ".err");
    EXPECT_GT(Data(Login(*from("127.0.0.1"), "nurse", "ACC1", "VER1")).value("lockedSeconds", 0),
              110);

    // Failures from a third address reach the higher count: locked everywhere.
    auto third = from("127.0.0.3");
    EXPECT_EQ(Data(Login(*third, "nurse", "ACC1", "bad")),
              json({{"triesLeft", 1}, {"lockSeconds", 120}}));
    EXPECT_EQ(Data(Login(*third, "nurse", "ACC1", "bad")), json({{"lockedSeconds", 120}}));
    EXPECT_GT(Data(Login(*from("127.0.0.4"), "nurse", "ACC1", "VER1")).value("lockedSeconds", 0),
              0);

    // An administrator lifts every lock of the account while the server runs.
    std::string out;
    EXPECT_EQ(RunServer({"unlock", db.Dir()}, &out), 2) << out;
    EXPECT_EQ(RunServer({"unlock", db.Root() + "/none", "nurse"}, &out), 1) << out;
    EXPECT_EQ(RunServer({"unlock", db.Dir(), "nurse"}, &out), 0) << out;
    EXPECT_TRUE(Login(*from("127.0.0.1"), "nurse", "ACC1", "VER1").contains("result"));
    EXPECT_TRUE(Login(*from("127.0.0.4"), "nurse", "ACC1", "VER1").contains("result"));
    server->Stop();

    std::map<std::string, int> locks;
    for (const json& e : AuditEvents(log)) {
        const std::string text = e.dump();
        for (const char* code : {"ACC1", "VER1", "bad"})
            EXPECT_EQ(text.find(code), std::string::npos) << "a code in the log: " << text;
        if (e.value("event", "") == "lockout")
            ++locks[e.value("lock", "")];
    }
    EXPECT_EQ(locks["address"], 2);
    EXPECT_EQ(locks["everywhere"], 1);
}
