#include "Broker.h"

#include "BrokerAdmin.h"
#include "BrokerAdmission.h"
#include "BrokerAudit.h"
#include "BrokerCheck.h"
#include "BrokerChildren.h"
#include "BrokerConnection.h"
#include "BrokerListen.h"
#include "BrokerPrepare.h"
#include "GtmEnvironment.h"
#include "ReplicaRouter.h"
#include "Replication.h"
#include "SystemdNotify.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int Fail(const std::string& why)
{
    Diagnose(why);
    return 1;
}

// The listening sockets of one run: the Unix socket always, TCP and the report listener when
// asked for.
struct TListeners
{
    std::string SocketPath;
    std::string Dir;
    int Unix = -1;
    int Report = -1;
    int Admin = -1; // whmr-server status asks here
    std::vector<int> All;

    // Stops listening: the sockets closed, the Unix socket's file removed.
    void Close()
    {
        for (int fd : All)
            ::close(fd);
        All.clear();
        ::unlink(SocketPath.c_str());
        if (Admin >= 0)
            ::unlink(AdminSocketPath(Dir).c_str());
    }
};

// Listens as options say and writes "listening on ..." for each. False with a reason, having
// closed what it opened.
bool Listen(const TBrokerOptions& options, SSL_CTX* tls, TListeners* out, std::string* err)
{
    out->SocketPath = options.SocketPath;
    out->Unix = ListenUnix(options.SocketPath, err);
    if (out->Unix < 0)
        return false;
    out->All.push_back(out->Unix);
    std::printf("listening on unix:%s\n", options.SocketPath.c_str());
    if (options.Tcp) {
        std::string bound;
        const int tcp = ListenTcp(options.TcpAddress, options.TcpPort, &bound, err);
        if (tcp < 0) {
            out->Close();
            return false;
        }
        out->All.push_back(tcp);
        if (!tls)
            Diagnose("warning: TCP without TLS (--insecure): codes and patient data travel in "
                     "the clear");
        Audit("listen", {{"tcp", bound}, {"tls", tls != nullptr}});
        std::printf("listening on tcp:%s\n", bound.c_str());
    }
    if (options.ReportListen) {
        std::string bound;
        out->Report = ListenTcp(options.ReportListenAddress, options.ReportListenPort, &bound, err);
        if (out->Report < 0) {
            out->Close();
            return false;
        }
        out->All.push_back(out->Report);
        std::printf("listening on report:%s\n", bound.c_str());
    }
    out->Dir = options.Dir;
    // A second server on the database (on a socket of its own) leaves status to the first.
    std::string why;
    out->Admin = ListenAdmin(options.Dir, &why);
    if (out->Admin >= 0)
        out->All.push_back(out->Admin);
    else if (why.find("another server is listening") == std::string::npos)
        std::fprintf(stderr, "whmr-server: warning: no admin socket for status: %s\n", why.c_str());
    std::fflush(stdout);
    // Recovery is done and every socket listens: a service manager may count us as started.
    if (std::string why; !NotifyServiceManager("READY=1", &why))
        Diagnose("warning: " + why);
    return true;
}

// What the listener serves with once it is set up.
struct TServing
{
    const TBrokerOptions& Options;
    const TListeners& Listeners;
    TSignOnGuard& Guard;
    TConnectionSlots& Slots;
    TConnectionSlots& ReportSlots;
    SSL_CTX* Tls;
    TChildren& Children;
    TRefusals& Refusals;
    std::chrono::steady_clock::time_point NextCheck = std::chrono::steady_clock::now();
    std::time_t Started = std::time(nullptr);
};

// Tells a refused TCP client why (busy unless given), from the small pool of refusal
// processes; with that pool full it is only closed (and counted all the same).
void Refuse(TServing& s, int client, const std::string& host,
            wire::TErrorCode code = wire::TErrorCode::LimitExceeded,
            const std::string& text = kBusyText, const wire::json& data = nullptr)
{
    int answering = 0;
    for (const auto& [pid, child] : s.Children.All())
        answering += child.Refusal ? 1 : 0;
    if (answering >= kRefusalPool) {
        ::close(client);
        return;
    }
    TChild child;
    child.Refusal = true;
    child.Host = host;
    SSL_CTX* tls = s.Tls;
    s.Children.Start(client, s.Listeners.All, child,
                     [&](int) { return AnswerBeforeSignOn(client, tls, code, text, data); });
}

// Once a day: the certificate again (a warning as it nears its end; one that has expired is
// still served until a restart, which refuses it, but is logged as such).
int CheckWhenDue(TServing& s)
{
    using namespace std::chrono;
    const auto now = steady_clock::now();
    if (now >= s.NextCheck) {
        if (std::string err; !CheckCertificate(s.Options, &err))
            Diagnose("warning: " + err);
        s.NextCheck = now + seconds(kCertificateCheckSec);
    }
    return static_cast<int>(duration_cast<milliseconds>(s.NextCheck - now).count()) + 1;
}

// Whether dir is a secondary now (a configuration that cannot be read counts as a primary's,
// as at start, where serve would have refused it).
bool IsSecondary(const std::string& dir)
{
    TReplicationConfig config;
    std::string why;
    return ReadReplicationConfig(dir, &config, &why) && config.Role == "secondary";
}

// Admits a client accepted on listener fd and starts its connection process.
void Serve(TServing& s, int fd, int client, const sockaddr_storage& ss, socklen_t len)
{
    const bool report = fd == s.Listeners.Report;
    TBrokerPeer peer;
    int slot = -1;
    const bool tcp = !report && fd != s.Listeners.Unix;
    // A secondary signs no client on over TCP: each is told where the primary is. The role is
    // read per connection, so a promoted instance serves as soon as it is the primary.
    if (tcp && IsSecondary(s.Options.Dir)) {
        std::string address, host;
        PeerName(ss, len, &address, &host);
        s.Refusals.Note(host, "not the primary");
        Refuse(s, client, host, wire::TErrorCode::NotPrimary,
               NotPrimaryText(s.Options.PrimaryAddress), NotPrimaryData(s.Options.PrimaryAddress));
        return;
    }
    const bool admitted = report ? AdmitReportPeer(client, ss, len, s.Children, s.Options,
                                                   s.ReportSlots, s.Refusals, &peer.Host, &slot)
                          : !tcp ? AdmitLocal(client, s.Children, s.Options, &peer)
                                 : AdmitTcp(client, ss, len, s.Children, s.Options, s.Slots, s.Tls,
                                            s.Refusals, &peer, &slot);
    if (!admitted) {
        if (tcp)
            Refuse(s, client, peer.Host);
        return;
    }
    peer.Guard = &s.Guard;
    // The reports under way: verified peers only.
    int busy = 0;
    for (const auto& [pid, child] : s.Children.All())
        busy += child.Report && child.Slot >= 0 &&
                        s.ReportSlots.State(child.Slot) == TSlotState::SignedOn
                    ? 1
                    : 0;
    TSlot* reportSlot = report ? &s.ReportSlots.All()[slot] : nullptr;
    const TBrokerOptions& options = s.Options;
    TChild child;
    child.Slot = slot;
    child.Report = report;
    child.Host = peer.Host;
    child.Peer = peer.Address;
    child.Since = std::time(nullptr);
    const bool started = s.Children.Start(client, s.Listeners.All, child, [&](int stopFd) {
        if (report)
            return ServeReportPeer({options.Dir, options.LineLimit, options.CancelGraceMs,
                                    peer.Host,
                                    [reportSlot] {
                                        return MoveSlot(reportSlot, TSlotState::Silent,
                                                        TSlotState::SignedOn);
                                    }},
                                   client, stopFd, busy);
        TBrokerConnection connection(options, client, stopFd, peer);
        return connection.Run();
    });
    if (!started && slot >= 0)
        (report ? s.ReportSlots : s.Slots).Release(slot);
}

// Accepts clients until SIGTERM or SIGINT, reaping connection processes as they end.
void AcceptUntilStopped(TServing& s)
{
    while (!StopRequested()) {
        std::vector<pollfd> fds{{WakeFd(), POLLIN, 0}};
        for (int fd : s.Listeners.All)
            fds.push_back({fd, POLLIN, 0});
        // At least once a second: the sign-on table to disk, the refusals of an interval to the
        // audit; the daily certificate check when it is due.
        if (::poll(fds.data(), fds.size(), std::min(1000, CheckWhenDue(s))) < 0 && errno != EINTR)
            break;
        s.Guard.Flush();
        s.Refusals.Flush(false);
        if (fds[0].revents) {
            DrainWake();
            s.Children.Reap(s.Options.Dir, s.Slots, s.ReportSlots);
            if (TakeHangup())
                ReopenAudit();
        }
        for (size_t i = 1; i < fds.size() && !StopRequested(); ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == s.Listeners.Admin) {
                ServeAdmin(fds[i].fd, {s.Options, s.Children, s.Slots, s.Guard, s.Started});
                continue;
            }
            sockaddr_storage ss{};
            socklen_t len = sizeof ss;
            const int client =
                ::accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
            if (client < 0) {
                // Out of descriptors or memory: wait rather than spin on the ready socket.
                if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                    ::poll(nullptr, 0, 100);
                continue;
            }
            Serve(s, fds[i].fd, client, ss, len);
        }
    }
}

} // namespace

int RunBroker(const TBrokerOptions& optionsIn)
{
    TBrokerOptions options = optionsIn;
    options.Dir = AbsolutePath(options.Dir);
    ::signal(SIGPIPE, SIG_IGN);
    MakeStandardErrorNonBlocking();
    std::string err;
    if (options.AuditPath.empty())
        options.AuditPath = options.Dir + "/audit.log";
    const std::string runDir = BrokerRunDir(options.Dir);
    TTlsContext tls;
    TSignOnGuard guard;
    TConnectionSlots slots, reportSlots;
    if (!RequireDatabase(options.Dir, &err) || !OpenAudit(options.AuditPath, &err) ||
        !CheckSocketDir(runDir, &err) || !CheckCertificate(options, &err) ||
        !tls.Create(options, &err) ||
        !guard.Open(SignOnGuardPath(options.Dir), options.SignOn, &err) ||
        !slots.Create(options.SignOnQueue + options.MaxConnections, &err) ||
        // Room beside the report pool for peers evicted but not reaped yet.
        !reportSlots.Create(2 * options.MaxConnections, &err) ||
        !CatchStopSignals(&err))
        return Fail(err);
    if (!CleanUpAtStart(options.Dir, options.BufferMemoryMiB, &err))
        Diagnose("warning: " + err);
    if (!CheckJournalAtStart(options.Dir, &err))
        return Fail(err);
    TReplicationRun replication;
    if (!replication.Start(options, &err))
        return Fail(err);
    if (options.SocketPath.empty())
        options.SocketPath = runDir + "/whmr.sock";
    TListeners listeners;
    if (!Listen(options, tls.Get(), &listeners, &err))
        return Fail(err);

    TChildren children;
    TRefusals refusals;
    TServing serving{options, listeners, guard, slots, reportSlots, tls.Get(), children, refusals};
    // Checked at start: the next check is a day from now.
    serving.NextCheck += std::chrono::seconds(kCertificateCheckSec);
    AcceptUntilStopped(serving);
    refusals.Flush(true);
    listeners.Close();
    children.Stop(options.CancelGraceMs, kStopWaitExtraMs);
    return 0;
}
