#include "Broker.h"

#include "BrokerAudit.h"
#include "BrokerConnection.h"
#include "DbCreate.h"
#include "GtmEnvironment.h"
#include "ReplicaRouter.h"
#include "Replication.h"
#include "Spawn.h"
#include "SystemdNotify.h"
#include "WireProtocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <vector>

namespace {

int gWakeFd = -1;
volatile sig_atomic_t gStop = 0;

void OnSignal(int sig)
{
    if (sig == SIGTERM || sig == SIGINT)
        gStop = 1;
    const int saved = errno;
    const char c = 0;
    [[maybe_unused]] const long n = ::write(gWakeFd, &c, 1);
    errno = saved;
}

bool Fail(const std::string& why)
{
    std::fprintf(stderr, "whmr-server: %s\n", why.c_str());
    return false;
}

// The socket's directory must be this user's and writable by nobody else, so that no one can
// put another socket in its place.
bool CheckSocketDir(const std::string& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail("cannot create " + dir + ": " + std::strerror(errno));
    struct stat st
    {
    };
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Fail(dir + " is not a directory");
    if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        return Fail("the socket directory " + dir +
                    " must belong to this user and be writable by no one else");
    return true;
}

int ListenUnix(const std::string& path)
{
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path)
        return Fail("socket path too long (use --socket with a shorter one): " + path), -1;
    const size_t slash = path.rfind('/');
    if (!CheckSocketDir(slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1)))
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return Fail(path + " exists and is not a socket"), -1;
        // A socket nobody answers on is left from a server that ended without cleaning up.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (live)
            return Fail("another server is listening on " + path), -1;
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const mode_t old = ::umask(0177);
    const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
        Fail("cannot listen on " + path + ": " + std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

int ListenTcp(const std::string& address, int port, std::string* bound)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &res) != 0 || !res)
        return Fail("not a numeric address: " + address), -1;
    const int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool ok =
        fd >= 0 && ::bind(fd, res->ai_addr, res->ai_addrlen) == 0 && ::listen(fd, 64) == 0;
    ::freeaddrinfo(res);
    if (!ok) {
        Fail("cannot listen on " + address + ":" + service + ": " + std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    char host[INET6_ADDRSTRLEN] = {};
    char serv[16] = {};
    ::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    const std::string h = host;
    *bound = (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + serv;
    return fd;
}

// True when pid is a live process of this program (a connection process or a job).
bool IsOurProcess(long pid)
{
    return pid > 0 && ExecutableOf(pid) == SelfExecutable();
}

// Starts whmr-server purge-jobs DIR without waiting for it (the listener reaps it).
void StartPurge(const std::string& dir)
{
    long pid = 0;
    std::string err;
    if (!SpawnSelf({"purge-jobs", dir}, -1, -1, &pid, &err))
        std::fprintf(stderr, "whmr-server: cannot start purge-jobs: %s\n", err.c_str());
}

// Makes the kernel's out-of-memory killer take this process before the listener and the
// connection processes. A job writes only the scratch region, which has no journal, so its
// death leaves no lock for others to wait on; a connection process killed inside a journal
// flush makes every writer wait a minute. (Raising the score needs no privilege.)
void PreferAsOomVictim()
{
    const int fd = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const std::string score = std::to_string(kJobOomScoreAdj);
    [[maybe_unused]] const long n = ::write(fd, score.data(), score.size());
    ::close(fd);
}

struct TChild
{
    int StopFd = -1;     // our end of its stop pipe
    int Slot = -1;       // TCP: its flag among the signed-on flags; -1 for the Unix socket
    bool Report = false; // a primary's broker on the report listener
};

// "ADDR:PORT" of a TCP peer ([ADDR]:PORT for IPv6), and the address alone.
void PeerName(const sockaddr_storage& ss, socklen_t len, std::string* full, std::string* host)
{
    char h[INET6_ADDRSTRLEN] = "?";
    char serv[16] = "?";
    ::getnameinfo(reinterpret_cast<const sockaddr*>(&ss), len, h, sizeof h, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    *host = h;
    *full = (host->find(':') != std::string::npos ? "[" + *host + "]" : *host) + ":" + serv;
}

void Refuse(int client, const std::string& why)
{
    const std::string line = wire::MakeError(nullptr, wire::TErrorCode::LimitExceeded, why);
    ::send(client, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(client);
}

} // namespace

int RunBroker(const TBrokerOptions& optionsIn)
{
    TBrokerOptions options = optionsIn;
    options.Dir = AbsolutePath(options.Dir);
    ::signal(SIGPIPE, SIG_IGN);
    std::string err;
    if (!DatabaseExists(options.Dir))
        return Fail("no database in " + options.Dir + " (run whmr-server init first)"), 1;
    const std::string runDir = BrokerRunDir(options.Dir);
    if (!CheckSocketDir(runDir))
        return 1;
    SSL_CTX* tls = nullptr;
    if (options.Tcp) {
        if (!options.TlsCert.empty() || !options.TlsKey.empty()) {
            if (options.TlsCert.empty() || options.TlsKey.empty())
                return Fail("--tls-cert and --tls-key go together"), 1;
            if (!(tls = NewTlsServerContext(options.TlsCert, options.TlsKey, &err)))
                return Fail(err), 1;
        } else if (!options.Insecure) {
            return Fail("--tcp needs --tls-cert FILE and --tls-key FILE (or --insecure for "
                        "plain TCP, which sends codes and patient data in the clear)"),
                   1;
        }
    }
    struct TFreeTls
    {
        SSL_CTX* Ctx;
        ~TFreeTls() { FreeTlsServerContext(Ctx); }
    } freeTls{tls};
    TSignOnGuard guard;
    if (!guard.Create(options.SignOn, &err))
        return Fail(err), 1;
    // One flag per TCP connection that may exist at once (pending and signed on), in memory
    // shared with the connection processes.
    const std::size_t slots = options.MaxPending + options.MaxConnections;
    void* flagMem = ::mmap(nullptr, slots ? slots : 1, PROT_READ | PROT_WRITE,
                           MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (flagMem == MAP_FAILED)
        return Fail("cannot map the connection table: " + std::string(std::strerror(errno))), 1;
    auto* signedOn = new (flagMem) std::atomic<unsigned char>[slots ? slots : 1]();
    std::vector<bool> slotUsed(slots, false);
    // From here a SIGTERM or SIGINT ends the listener through its loop.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return Fail("pipe: " + std::string(std::strerror(errno))), 1;
    gWakeFd = wake[1];
    struct sigaction sa
    {
    };
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGCHLD, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    // No job of ours runs yet: bring the database to a clean state and forget old job data.
    // Both run in child processes, so this process never starts GT.M.
    // When another process has the database open (another server), its jobs' data stays.
    // A database made before the scratch region gains it here, when nobody else has it open.
    bool inUse = false, upgraded = false;
    if (!RecoverDatabase(options.Dir, &err, &inUse) ||
        (!inUse && !UpgradeDatabase(options.Dir, &err, &upgraded))) {
        std::fprintf(stderr, "whmr-server: warning: %s\n", err.c_str());
    } else if (!inUse) {
        if (upgraded)
            std::fprintf(stderr, "whmr-server: the database now keeps report scratch data in "
                                 "a region of its own, without journal\n");
        std::string out;
        if (RunProgram({SelfExecutable(), "purge-jobs", options.Dir}, "", &out) != 0)
            std::fprintf(stderr, "whmr-server: warning: %s\n", out.c_str());
    }

    // Replication servers run while the broker does (nothing is started without replication).
    TReplicationConfig replication;
    if (!ReadReplicationConfig(options.Dir, &replication, &err))
        return Fail(err), 1;
    if (options.ReportListen && replication.Role != "secondary")
        return Fail("--report-listen is for a secondary (see whmr-server replica init)"), 1;
    if (!StartReplication(options.Dir, &err))
        return Fail(err), 1;
    struct TStopReplication
    {
        const std::string& Dir;
        ~TStopReplication() { StopReplication(Dir); }
    } stopReplication{options.Dir};

    if (options.SocketPath.empty())
        options.SocketPath = runDir + "/whmr.sock";
    std::vector<int> listeners;
    const int unixFd = ListenUnix(options.SocketPath);
    if (unixFd < 0)
        return 1;
    listeners.push_back(unixFd);
    std::printf("listening on unix:%s\n", options.SocketPath.c_str());
    int tcpFd = -1;
    if (options.Tcp) {
        std::string bound;
        tcpFd = ListenTcp(options.TcpAddress, options.TcpPort, &bound);
        if (tcpFd < 0) {
            ::close(unixFd);
            ::unlink(options.SocketPath.c_str());
            return 1;
        }
        listeners.push_back(tcpFd);
        if (!tls)
            std::fprintf(stderr, "whmr-server: warning: TCP without TLS (--insecure): codes "
                                 "and patient data travel in the clear\n");
        Audit("listen", {{"tcp", bound}, {"tls", tls != nullptr}});
        std::printf("listening on tcp:%s\n", bound.c_str());
    }
    int reportFd = -1;
    if (options.ReportListen) {
        std::string bound;
        reportFd = ListenTcp(options.ReportListenAddress, options.ReportListenPort, &bound);
        if (reportFd < 0) {
            for (int fd : listeners)
                ::close(fd);
            ::unlink(options.SocketPath.c_str());
            return 1;
        }
        listeners.push_back(reportFd);
        std::printf("listening on report:%s\n", bound.c_str());
    }
    std::fflush(stdout);
    if (std::string why; !NotifyServiceManager("READY=1", &why))
        Fail("warning: " + why);

    std::map<pid_t, TChild> children;
    auto reap = [&](bool block) {
        for (;;) {
            int status = 0;
            const pid_t pid =
                block ? WaitPidRetry(-1, &status, 0) : ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0)
                return;
            const auto it = children.find(pid);
            if (it != children.end()) {
                // Killed outright inside a journal flush, it leaves the journal's lock to GT.M,
                // which frees a dead holder's only after a minute: writers wait that long.
                if (WIFSIGNALED(status))
                    Audit("connection-killed",
                          {{"process", pid}, {"signal", WTERMSIG(status)}});
                // A connection process that did not end cleanly may have left job data (and
                // jobs, which its death stops): clear it once they are gone.
                // (When stopping, the next start does it.)
                if ((!WIFEXITED(status) || WEXITSTATUS(status) != 0) && !gStop)
                    StartPurge(options.Dir);
                ::close(it->second.StopFd);
                if (it->second.Slot >= 0) {
                    signedOn[it->second.Slot].store(0);
                    slotUsed[static_cast<size_t>(it->second.Slot)] = false;
                }
                children.erase(it);
            }
        }
    };

    while (!gStop) {
        std::vector<pollfd> fds{{wake[0], POLLIN, 0}};
        for (int fd : listeners)
            fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char sink[64];
            while (::read(wake[0], sink, sizeof sink) > 0) {
            }
            reap(false);
        }
        for (size_t i = 1; i < fds.size() && !gStop; ++i) {
            if (!fds[i].revents)
                continue;
            sockaddr_storage ss{};
            socklen_t ssLen = sizeof ss;
            const int client =
                ::accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&ss), &ssLen, SOCK_CLOEXEC);
            if (client < 0) {
                // Out of descriptors or memory: wait rather than spin on the ready socket.
                if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                    ::poll(nullptr, 0, 100);
                continue;
            }
            const bool report = fds[i].fd == reportFd;
            TBrokerPeer peer;
            int slot = -1;
            if (report) {
                // A primary's broker proves the replication key; its connections have a pool of
                // their own.
                std::size_t reports = 0;
                for (const auto& [other, child] : children)
                    reports += child.Report ? 1 : 0;
                if (reports >= options.MaxConnections) {
                    Refuse(client, "too many connections");
                    continue;
                }
            } else if (fds[i].fd == unixFd) {
                ucred cred{};
                socklen_t len = sizeof cred;
                if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
                    cred.uid != ::geteuid()) {
                    const std::string line = wire::MakeError(nullptr, wire::TErrorCode::NotLoggedIn,
                                                             "this server is not yours");
                    ::send(client, line.data(), line.size(), MSG_NOSIGNAL);
                    ::close(client);
                    continue;
                }
                // The local socket has a pool of its own: TCP peers never take its places.
                std::size_t local = 0;
                for (const auto& [other, child] : children)
                    local += child.Slot < 0 && !child.Report ? 1 : 0;
                if (local >= options.MaxConnections) {
                    Refuse(client, "too many connections");
                    continue;
                }
                peer.LocalUid = cred.uid;
                peer.Address = "local:" + std::to_string(cred.uid);
            } else {
                PeerName(ss, ssLen, &peer.Address, &peer.Host);
                peer.Address = "tcp:" + peer.Address;
                // Connections not signed on yet have a small pool of their own.
                std::size_t pending = 0;
                for (const auto& [other, child] : children)
                    pending += child.Slot >= 0 && !signedOn[child.Slot].load() ? 1 : 0;
                for (std::size_t k = 0; k < slots && slot < 0; ++k)
                    if (!slotUsed[k])
                        slot = static_cast<int>(k);
                if (pending >= options.MaxPending || slot < 0) {
                    Audit("refused", {{"from", peer.Address},
                                      {"reason", pending >= options.MaxPending
                                                     ? "sign-on pool full"
                                                     : "connection pool full"}});
                    Refuse(client, "too many connections waiting to sign on; try again");
                    continue;
                }
                peer.Tls = tls;
                peer.SignedOn = &signedOn[slot];
                peer.AllSignedOn = signedOn;
                peer.Slots = slots;
            }
            peer.Guard = &guard;
            int stop[2];
            if (::pipe2(stop, O_CLOEXEC) != 0) {
                ::close(client);
                continue;
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The connection process: nothing of the listener but its client and pipe.
                for (int sig : {SIGTERM, SIGINT, SIGCHLD, SIGHUP})
                    ::signal(sig, SIG_DFL);
                for (int fd : listeners)
                    ::close(fd);
                ::close(wake[0]);
                ::close(wake[1]);
                ::close(stop[1]);
                for (const auto& [other, child] : children)
                    ::close(child.StopFd);
                int rc = 1;
                if (report) {
                    int busy = 0;
                    for (const auto& [other, child] : children)
                        busy += child.Report ? 1 : 0;
                    rc = ServeReportPeer(options, client, stop[0], busy);
                } else {
                    TBrokerConnection connection(options, client, stop[0], peer);
                    rc = connection.Run();
                }
                std::fflush(stderr);
                ::_exit(rc);
            }
            ::close(client);
            ::close(stop[0]);
            if (pid < 0) {
                ::close(stop[1]);
                continue;
            }
            children[pid] = TChild{stop[1], slot, report};
            if (slot >= 0)
                slotUsed[static_cast<size_t>(slot)] = true;
        }
    }

    for (int fd : listeners)
        ::close(fd);
    ::unlink(options.SocketPath.c_str());
    // Closing the pipes tells each connection process to end its jobs and stop.
    for (auto& [pid, child] : children) {
        ::close(child.StopFd);
        child.StopFd = -1;
    }
    // They are waited for as long as ending their jobs takes. One caught in a long wait inside
    // the database (GT.M waits about a minute on a journal lock held by a process that was
    // SIGKILLed) has been told to stop and ends by itself when the wait is over; the stop, and
    // so a restart, does not wait it out.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(options.CancelGraceMs + kStopWaitExtraMs);
    while (!children.empty() && std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0)
            children.erase(pid);
        else if (pid < 0 && errno != EINTR)
            break;
        else if (pid == 0)
            ::usleep(20000);
    }
    for (const auto& [pid, child] : children)
        Audit("stop-left", {{"pid", pid},
                            {"reason", "still busy in the database; it ends by itself"}});
    return 0;
}

int PurgeStaleJobs(const std::string& dir)
{
    std::string err;
    auto engine = TGtmEngine::Open(dir, &err);
    std::map<long, long> owners;
    if (!engine || !engine->JobProcesses(&owners, &err))
        return Fail(err), 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int rc = 0;
    for (const auto& [pid, owner] : owners) {
        if (IsOurProcess(pid)) {
            // A live process whose own connection cleans up after it is left alone; a job
            // whose connection is gone is stopped (its death should have done so already).
            if (owner <= 0 || IsOurProcess(owner))
                continue;
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            while (IsOurProcess(pid) && std::chrono::steady_clock::now() < deadline)
                ::poll(nullptr, 0, 20);
            if (IsOurProcess(pid))
                continue;
        }
        if (!engine->JobDelete(pid, &err)) {
            std::fprintf(stderr, "whmr-server: deleting the data of job %ld: %s\n", pid,
                         err.c_str());
            rc = 1;
        }
    }
    return rc;
}

namespace {

// A job's result on its way to the connection process: the complete notification, written
// out in pieces of about a mebibyte as it is made.
class TResultOut final
{
public:
    TResultOut(int fd, std::int64_t handle) : FFd(fd), FHandle(handle), FWriter(handle) {}

    bool Line(std::string_view text)
    {
        FWriter.Line(text);
        return FWriter.Bytes().size() < (std::size_t{1} << 20) || Flush();
    }
    bool End(bool refused)
    {
        FWriter.End(refused);
        return Flush();
    }
    // Only when nothing of the lines went out yet: a completion cut short is a failure to the
    // connection process anyway.
    bool Fail(const std::string& message)
    {
        if (FStarted)
            return false;
        const std::string line = wire::MakeNotification(
            wire::kComplete, wire::EncodeComplete({FHandle, true, {}, message, false}));
        return WriteAll(FFd, line.data(), line.size());
    }

private:
    bool Flush()
    {
        std::string& bytes = FWriter.Bytes();
        FStarted = true;
        FOk = FOk && WriteAll(FFd, bytes.data(), bytes.size());
        bytes.clear();
        return FOk;
    }

    int FFd;
    std::int64_t FHandle;
    wire::TCompleteWriter FWriter;
    bool FOk = true;
    bool FStarted = false;
};

} // namespace

int RunJobProcess(const std::string& dir)
{
    // A job outlives no connection: when the process that started it ends, however it ends,
    // the job is stopped (GT.M halts cleanly on SIGTERM) and its data cleared by purge-jobs.
    // A process still waiting for its request sees the end of its standard input instead.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    PreferAsOomVictim();
    // The request and the result have descriptors of their own; M's principal device is
    // /dev/null, so that nothing M writes can mix with the result.
    const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (in < 0 || out < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0)
        return Fail("job: " + std::string(std::strerror(errno))), 1;
    ::close(null);
    // GT.M is started and the dispatcher linked before the request comes, so that a process
    // spawned ahead of need runs its job at once. The database is opened only by the job: a
    // process that has it open when another is killed outright stalls for about a minute, and
    // so would the next start of the server.
    std::string err;
    auto engine = TGtmEngine::Open(dir, &err);
    if (engine && !engine->JobReady(&err))
        engine.reset();
    std::string text;
    char buf[65536];
    long n;
    while ((n = ReadRetry(in, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    ::close(in);
    // No request: the connection did not need this process.
    if (text.empty())
        return 0;
    ::prctl(PR_SET_NAME, kJobProcessName);
    wire::json request = wire::json::parse(text, nullptr, false);
    const wire::json* handle = request.is_object() && request.contains("handle")
                                   ? &request["handle"]
                                   : nullptr;
    if (!handle || !handle->is_number_integer() || handle->get<std::int64_t>() <= 0)
        return Fail("job: a request without its handle"), 1;
    TResultOut result(out, handle->get<std::int64_t>());
    if (!engine) {
        result.Fail("the server cannot open its database");
        return Fail("job: " + err), 1;
    }
    wire::TParamList params;
    std::string why;
    if (!request.contains("rpc") || !request["rpc"].is_string() || !request.contains("duz") ||
        !request["duz"].is_number_integer() || !request.contains("params") ||
        !wire::DecodeParams(request["params"], params, why)) {
        result.Fail("bad job request " + why);
        return 1;
    }
    if (RunOnReplica(*engine, AbsolutePath(dir), request, out))
        return 0;
    const std::vector<TRpcParam> rpcParams = ToRpcParams(params);
    TRpcFailure failure;
    bool refused = false;
    // A write that fails means the connection process is gone: nobody waits for the rest.
    if (!engine->RunJob(
            request["rpc"].get<std::string>(), request["duz"].get<std::int64_t>(), rpcParams,
            [&](std::string_view line) { return result.Line(line); }, &refused, &failure))
        result.Fail(failure.Message);
    else
        result.End(refused);
    // The connection sends the result on at the end of this output, not after GT.M's own end.
    ::close(out);
    return 0;
}
