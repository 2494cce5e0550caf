// A session given the instances of a replicated set: which it tries in what order, how it
// follows a secondary's "not the primary" answer, and how it reaches another instance once the
// one it signed on at is lost. The instances are scripted servers on loopback TCP.

#include "BrokerSession.h"
#include "HostFixture.h"
#include "ScriptServer.h"
#include "ShellApp.h"

#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum class TRole
{
    Primary,
    Secondary,     // names the primary it is told of
    SecondaryMute, // knows no primary
    Busy,
    Gone // nobody listens at the port
};

class TInterruptSink final : public IHostSessionEvents
{
public:
    THostStatus OnRPCComplete(int, const TReportText&) noexcept override { return THostStatus::Ok; }
    THostStatus OnRPCInterrupted(int handle) noexcept override
    {
        Interrupted.push_back(handle);
        return THostStatus::Ok;
    }
    THostStatus OnRPCProgress(int, qint64, qint64) noexcept override { return THostStatus::Ok; }
    std::vector<int> Interrupted;
};

// A port nobody listens at: bound once, then closed.
quint16 DeadPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// One instance: a scripted server whose answer to a sign-on is its role's.
class TInstance
{
public:
    explicit TInstance(TRole role) : FRole(role)
    {
        if (role == TRole::Gone) {
            FPort = DeadPort();
            return;
        }
        FServer = std::make_unique<TScriptServer>(TScriptServer::TTransport::Tcp);
        FPort = FServer->Port();
        SetRole(role);
    }

    void SetRole(TRole role, quint16 primary = 0)
    {
        FRole = role;
        FServer->SetHandler([role, primary](TScriptServer& s, const wire::TMessage& m) {
            if (m.Method == wire::kStart) {
                s.Reply(m.Id, wire::EncodeHandle(7));
                return;
            }
            if (m.Method != wire::kLogin)
                return;
            if (role == TRole::Primary) {
                s.Reply(m.Id, wire::EncodeLoginResult({1, "USER,TEST"}));
                return;
            }
            // The pre-sign-on answer: an error of no id, then the connection closed.
            const std::string text =
                role == TRole::Busy ? "The server is busy: too many connections are waiting to "
                                      "sign on. Try again in a moment."
                : primary ? "This server is not the primary. The primary is at 127.0.0.1:" +
                                std::to_string(primary) + "."
                          : "This server is not the primary. Try another server of the set.";
            s.Send(wire::MakeError(nullptr, role == TRole::Busy ? -32003 : -32005, text));
            s.CloseClient();
        });
    }

    quint16 Port() const { return FPort; }
    TScriptServer* Server() const { return FServer.get(); }
    // Sign-ons this instance was sent.
    std::size_t Logins() const
    {
        return FServer ? FServer->ReceivedMethod(wire::kLogin).size() : 0;
    }

private:
    TRole FRole;
    quint16 FPort = 0;
    std::unique_ptr<TScriptServer> FServer;
};

class SessionFollowTest : public HostFixture
{
protected:
    TBrokerSession Broker;
    QString Error;

    bool SignOn(const std::vector<const TInstance*>& given)
    {
        QList<TServerAddress> servers;
        for (const TInstance* i : given)
            servers.append({QStringLiteral("127.0.0.1"), i->Port()});
        Broker.SetTransportSecurity({true, {}}); // plain scripted servers
        return Broker.ConnectServers(servers, &Error) && Broker.Login("u", "a", "v", &Error);
    }
};

} // namespace

// Each case: the instances given, in order; where the session signs on (-1: nowhere) and how
// many sign-ons each instance was sent (an instance passed over was sent none).
TEST_F(SessionFollowTest, SignsOnAtThePrimaryTryingTheNamedOneFirst)
{
    struct TCase
    {
        const char* Name;
        std::vector<TRole> Roles;
        int NamedPrimary; // the instance a Secondary names
        int SignedOnAt;
        std::vector<std::size_t> Logins;
        const char* Error;
    };
    const TCase cases[] = {
        {"the first answers", {TRole::Primary, TRole::Secondary}, 0, 0, {1, 0}, ""},
        {"the first is gone", {TRole::Gone, TRole::Primary}, 1, 1, {0, 1}, ""},
        {"a secondary's address is followed before the next in order",
         {TRole::Secondary, TRole::SecondaryMute, TRole::Primary},
         2,
         2,
         {1, 0, 1},
         ""},
        {"a secondary that names none: the next",
         {TRole::SecondaryMute, TRole::Gone, TRole::Primary},
         2,
         2,
         {1, 0, 1},
         ""},
        {"no primary among them",
         {TRole::SecondaryMute, TRole::Gone},
         0,
         -1,
         {1, 0},
         "This server is not the primary. Try another server of the set."},
        {"a busy primary's answer is the answer",
         {TRole::Busy, TRole::Primary},
         1,
         -1,
         {1, 0},
         "The server is busy: too many connections are waiting to sign on. Try again in a "
         "moment."},
    };
    for (const TCase& c : cases) {
        std::vector<std::unique_ptr<TInstance>> set;
        for (TRole role : c.Roles)
            set.push_back(std::make_unique<TInstance>(role));
        for (std::size_t n = 0; n < set.size(); ++n)
            if (c.Roles[n] == TRole::Secondary)
                set[n]->SetRole(TRole::Secondary, set[c.NamedPrimary]->Port());
        std::vector<const TInstance*> given;
        for (auto& i : set)
            given.push_back(i.get());
        const bool ok = SignOn(given);
        EXPECT_EQ(ok, c.SignedOnAt >= 0) << c.Name << ": " << Error.toStdString();
        if (ok)
            EXPECT_EQ(Broker.ServerName(), QString("127.0.0.1:%1").arg(set[c.SignedOnAt]->Port()))
                << c.Name;
        else
            EXPECT_EQ(Error.toStdString(), c.Error) << c.Name;
        for (std::size_t n = 0; n < set.size(); ++n)
            EXPECT_EQ(set[n]->Logins(), c.Logins[n]) << c.Name << ", instance " << n;
        Broker.Disconnect();
    }
}

// A primary the secondary names that was not given is not sent the codes: signing on fails
// with the secondary's answer, which names it.
TEST_F(SessionFollowTest, NeverSendsTheCodesToAPrimaryThatWasNotGiven)
{
    TInstance primary(TRole::Primary), secondary(TRole::Secondary);
    secondary.SetRole(TRole::Secondary, primary.Port());
    EXPECT_FALSE(SignOn({&secondary}));
    EXPECT_EQ(primary.Logins(), 0u);
    EXPECT_TRUE(Error.contains(QString("127.0.0.1:%1").arg(primary.Port()))) << Error.toStdString();
}

// The primary is lost with a job running: the job is interrupted; the old primary, back as a
// secondary, names the promoted one, where signing on again lands.
TEST_F(SessionFollowTest, AfterALossReconnectsToTheInstanceThatIsPrimaryNow)
{
    TInstance first(TRole::Primary), second(TRole::SecondaryMute);
    ASSERT_TRUE(SignOn({&first, &second})) << Error.toStdString();
    TInterruptSink sink;
    ASSERT_EQ(Broker.CallRPCAsync("ZEMOWHRP GETRPT", {TParam::Int(7)}, &sink), 7);
    second.SetRole(TRole::Primary);
    first.SetRole(TRole::Secondary, second.Port());
    first.Server()->CloseClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.Interrupted.empty(); }));
    EXPECT_EQ(sink.Interrupted, std::vector<int>{7});
    EXPECT_TRUE(Broker.IsLost());
    ASSERT_TRUE(Broker.ReconnectTcp(&Error)) << Error.toStdString();
    ASSERT_TRUE(Broker.Login("u", "a", "v", &Error)) << Error.toStdString();
    EXPECT_EQ(Broker.ServerName(), QString("127.0.0.1:%1").arg(second.Port()));
    EXPECT_EQ(first.Logins(), 2u); // the sign-on of before, and the answer "not the primary"
    EXPECT_EQ(second.Logins(), 1u);
}

TEST(ShellOptionsServers, SeveralServersInOrderOrAClearError)
{
    QList<TServerAddress> servers;
    QString bad;
    ASSERT_TRUE(ParseServerList("a.example:9430,[::1]:9431, b:1,a.example:9430", &servers, &bad));
    EXPECT_EQ(servers, (QList<TServerAddress>{{"a.example", 9430}, {"::1", 9431}, {"b", 1}}));
    for (const char* wrong : {"a:1,", "a:1,,b:2", "a:1,b", "a:1,b:0", ","}) {
        EXPECT_FALSE(ParseServerList(wrong, &servers, &bad)) << wrong;
        EXPECT_TRUE(servers.isEmpty()) << wrong;
    }
    int code = 0;
    QString message;
    const auto options =
        ParseShellOptions({"whmr", "--server", "h1:1,h2:2", "--insecure"}, &message, &code);
    ASSERT_TRUE(options) << message.toStdString();
    EXPECT_EQ(options->ServerHost, "h1");
    EXPECT_EQ(options->Servers.size(), 2);
    EXPECT_FALSE(ParseShellOptions({"whmr", "--server", "h1:1,nope"}, &message, &code));
    EXPECT_TRUE(message.contains("nope")) << message.toStdString();
}
