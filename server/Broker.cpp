#include "Broker.h"

#include "BrokerConnection.h"
#include "DbCreate.h"
#include "GtmEnvironment.h"
#include "Spawn.h"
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
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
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

struct TChild
{
    int StopFd = -1; // our end of its stop pipe
};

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
    for (int sig : {SIGTERM, SIGINT, SIGCHLD})
        ::sigaction(sig, &sa, nullptr);
    // No job of ours runs yet: bring the database to a clean state and forget old job data.
    // Both run in child processes, so this process never starts GT.M.
    // When another process has the database open (another server), its jobs' data stays.
    bool inUse = false;
    if (!RecoverDatabase(options.Dir, &err, &inUse)) {
        std::fprintf(stderr, "whmr-server: warning: %s\n", err.c_str());
    } else if (!inUse) {
        std::string out;
        if (RunProgram({SelfExecutable(), "purge-jobs", options.Dir}, "", &out) != 0)
            std::fprintf(stderr, "whmr-server: warning: %s\n", out.c_str());
    }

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
        std::printf("listening on tcp:%s\n", bound.c_str());
    }
    std::fflush(stdout);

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
                ::close(it->second.StopFd);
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
            const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // Out of descriptors or memory: wait rather than spin on the ready socket.
                if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                    ::poll(nullptr, 0, 100);
                continue;
            }
            if (children.size() >= options.MaxConnections) {
                const std::string line = wire::MakeError(nullptr, wire::TErrorCode::LimitExceeded,
                                                         "too many connections");
                ::send(client, line.data(), line.size(), MSG_NOSIGNAL);
                ::close(client);
                continue;
            }
            long uid = -1;
            if (fds[i].fd == unixFd) {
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
                uid = cred.uid;
            }
            int stop[2];
            if (::pipe2(stop, O_CLOEXEC) != 0) {
                ::close(client);
                continue;
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The connection process: nothing of the listener but its client and pipe.
                for (int sig : {SIGTERM, SIGINT, SIGCHLD})
                    ::signal(sig, SIG_DFL);
                for (int fd : listeners)
                    ::close(fd);
                ::close(wake[0]);
                ::close(wake[1]);
                ::close(stop[1]);
                for (const auto& [other, child] : children)
                    ::close(child.StopFd);
                int rc = 1;
                {
                    TBrokerConnection connection(options, client, stop[0], uid);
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
            children[pid] = TChild{stop[1]};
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
    while (!children.empty()) {
        int status = 0;
        const pid_t pid = WaitPidRetry(-1, &status, 0);
        if (pid < 0)
            break;
        children.erase(pid);
    }
    return 0;
}

int RunJobProcess(const std::string& dir)
{
    std::string text;
    char buf[65536];
    long n;
    while ((n = ReadRetry(0, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    std::string err;
    auto engine = TGtmEngine::Open(dir, &err);
    if (!engine)
        return Fail("job: " + err), 1;
    wire::json request = wire::json::parse(text, nullptr, false);
    wire::TParamList params;
    std::string why;
    if (!request.is_object() || !request.contains("rpc") || !request["rpc"].is_string() ||
        !request.contains("duz") || !request["duz"].is_number_integer() ||
        !request.contains("params") || !wire::DecodeParams(request["params"], params, why)) {
        engine->JobFail({TRpcStatus::BadParams, "bad job request " + why}, &err);
        return 1;
    }
    const std::vector<TRpcParam> rpcParams = ToRpcParams(params);
    TRpcFailure failure;
    // A failure is stored with the job's status for the connection process to report.
    engine->RunJob(request["rpc"].get<std::string>(), request["duz"].get<std::int64_t>(), rpcParams,
                   &failure);
    return 0;
}
