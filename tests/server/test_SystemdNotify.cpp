// Readiness for a Type=notify service: the datagram itself, and the server sending it only once
// it listens (after recovery); SIGHUP (systemctl reload) leaves the server serving.

#include "BrokerTestSupport.h"
#include "SystemdNotify.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A datagram socket standing for the service manager's, at a path or (name "@...") abstract.
class TNotifySocket final
{
public:
    // The name must not be empty and must fit sun_path, as it is copied whole. NOTIFY_SOCKET is
    // set after the bind, so a sender that reads it finds the socket already there.
    explicit TNotifySocket(const std::string& name) : FName(name)
    {
        FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, name.data(), name.size());
        // The kernel marks an abstract name by a leading zero byte; the '@' is how NOTIFY_SOCKET
        // writes it.
        if (name[0] == '@')
            addr.sun_path[0] = '\0';
        // The exact length matters for an abstract name, where trailing zero bytes would count as
        // part of it: "@ab" is three bytes after the offset.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        EXPECT_EQ(::bind(FFd, reinterpret_cast<sockaddr*>(&addr), length), 0) << name;
        ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    ~TNotifySocket()
    {
        ::unsetenv("NOTIFY_SOCKET");
        ::close(FFd);
        // An abstract name goes with its socket; a path leaves a file behind.
        if (FName[0] == '/')
            ::unlink(FName.c_str());
    }
    TNotifySocket(const TNotifySocket&) = delete;
    TNotifySocket& operator=(const TNotifySocket&) = delete;

    // The next datagram, or "" after timeoutMs.
    std::string Receive(int timeoutMs)
    {
        pollfd p{FFd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return "";
        char buf[256];
        const long n = ::recv(FFd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

private:
    std::string FName;
    int FFd = -1;
};

} // namespace

TEST(TSystemdNotify, SendsTheStateToAPathOrAnAbstractSocket)
{
    TTempDb db(false);
    // The process id keeps the abstract name apart from that of a test run going on beside this
    // one.
    for (const std::string name :
         {db.Root() + "/notify", "@whmr-notify-" + std::to_string(::getpid())}) {
        TNotifySocket manager(name);
        std::string err;
        EXPECT_TRUE(NotifyServiceManager("READY=1", &err)) << name << ": " << err;
        EXPECT_EQ(manager.Receive(1000), "READY=1") << name;
    }
}

TEST(TSystemdNotify, WithoutAManagerDoesNothingAndABadNameIsRefused)
{
    ::unsetenv("NOTIFY_SOCKET");
    std::string err;
    EXPECT_TRUE(NotifyServiceManager("READY=1", &err));
    // The first two fail by their form, one not absolute and one longer than sun_path holds; the
    // third is well formed and fails because nothing is bound there.
    const struct
    {
        std::string Name;
        std::string Reason;
    } cases[] = {{"relative/path", "not a socket path"},
                 {"/" + std::string(200, 'x'), "not a socket path"},
                 {"/nonexistent-dir/notify", "cannot notify /nonexistent-dir/notify"}};
    for (const auto& c : cases) {
        ::setenv("NOTIFY_SOCKET", c.Name.c_str(), 1);
        err.clear();
        EXPECT_FALSE(NotifyServiceManager("READY=1", &err)) << c.Name;
        EXPECT_NE(err.find(c.Reason), std::string::npos) << c.Name << ": " << err;
    }
    ::unsetenv("NOTIFY_SOCKET");
}

TEST(TSystemdNotify, TheServerIsReadyOnceItListensAndAReloadKeepsItServing)
{
    TTempDb db;
    TNotifySocket manager(db.Root() + "/notify");
    // The socket has to exist before this, since the child takes NOTIFY_SOCKET from the
    // environment it is started with.
    TServerProcess server(db, {}, db.Root() + "/server.err");
    ::unsetenv("NOTIFY_SOCKET");
    ASSERT_GT(server.TcpPort(), 0);
    ASSERT_EQ(manager.Receive(30000), "READY=1");
    // Ready means both sockets take connections at once.
    TRawClient local(server.Socket());
    EXPECT_EQ(local.Request("login", {{"user", ""}, {"access", ""}, {"verify", ""}})
                  .value("result", json())
                  .contains("duz"),
              true);
    // SIGHUP ends a process that does not handle it, so the served call below shows that it was
    // handled.
    ASSERT_EQ(::kill(server.Pid(), SIGHUP), 0);
    TRawClient tcp(server.TcpPort());
    EXPECT_EQ(ErrorCode(tcp.Request("call", CallParams("ZEMOWHRP LISTRPTS", json::array()))),
              -32001); // served, and still refusing before sign-on
    EXPECT_FALSE(ProcessGone(server.Pid()));
    // This covers the start and the reload: a second datagram from either would be waiting here.
    EXPECT_EQ(manager.Receive(200), ""); // one notification only
    EXPECT_EQ(server.Stop(), 0);
}
