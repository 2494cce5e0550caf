#pragma once

// A running whmr-server serve on a temporary database, and a raw line client for it.

#include "ServerTestDb.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using json = nlohmann::json;

// Owns the child process and the read end of the pipe on its standard output. Stop may be called
// early to check the exit status; the destructor calls it again without effect.
class TServerProcess final
{
public:
    // errPath: where its standard error (the audit trail) goes; empty: ours.
    // binary: the program to run; empty: whmr-server as built.
    explicit TServerProcess(const TTempDb& db, std::vector<std::string> extra = {},
                            const std::string& errPath = "", const std::string& binary = "")
        : TServerProcess(db.Dir(), std::move(extra), errPath, binary)
    {
    }
    // The database in dir (one a test made some other way, as a replica).
    TServerProcess(const std::string& dir, std::vector<std::string> extra,
                   const std::string& errPath, const std::string& binary = "")
    {
        // TCP port 0 lets the kernel pick a free port, so servers of parallel tests do not
        // collide; the port chosen is read from the server's output below.
        std::vector<std::string> argv{binary.empty() ? ServerBinary() : binary,
                                      "serve",
                                      dir,
                                      "--tcp",
                                      "0",
                                      "--cancel-grace",
                                      "300"};
        // Plain TCP unless the test gives the server a certificate.
        if (std::find(extra.begin(), extra.end(), "--tls-cert") == extra.end())
            argv.push_back("--insecure");
        // The test's own options come last, so one that repeats a default, such as --cancel-grace
        // 2000, stands after the 300 given above.
        argv.insert(argv.end(), extra.begin(), extra.end());
        int out[2];
        // Close-on-exec keeps both pipe ends out of the child under their own numbers; the copy
        // that dup2 makes as descriptor 1 loses the flag and stays open there.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (!errPath.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0600);
        // posix_spawn wants writable char pointers. They point into the strings of argv, so argv
        // must not change between here and the spawn.
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&FPid, args[0], &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end is closed by now, so a server that dies early gives end of file
        // here and the loop below ends instead of hanging.
        FOut = out[0];
        // The server says where it listens once it is ready.
        std::string text;
        char c;
        // Reads byte by byte and stops at the line that gives the TCP port. The line with the Unix
        // socket has to come before it, or FSocket stays empty and the check below fails.
        while (FTcpPort == 0 && ReadRetry(FOut, &c, 1) == 1) {
            if (c != '\n') {
                text += c;
                continue;
            }
            // rfind with position 0 tests for a prefix; 18 is the length of "listening on unix:".
            if (text.rfind("listening on unix:", 0) == 0)
                FSocket = text.substr(18);
            if (text.rfind("listening on tcp:", 0) == 0)
                FTcpPort = std::stoi(text.substr(text.rfind(':') + 1));
            text.clear();
        }
        EXPECT_FALSE(FSocket.empty());
        EXPECT_GT(FTcpPort, 0);
    }

    ~TServerProcess() { Stop(); }
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    // Stops the server with SIGTERM and returns its exit status (-1 when it did not exit).
    int Stop()
    {
        // After a first Stop the child is already reaped, so a later call returns the status kept
        // from then.
        if (FPid <= 0)
            return FStatus;
        ::kill(FPid, SIGTERM);
        // 600 rounds of 50 ms give the server about 30 seconds to end before it is killed.
        for (int i = 0; i < 600; ++i) {
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Still -2 means that no round reaped the child.
        if (FStatus == -2) {
            ADD_FAILURE() << "the server did not stop on SIGTERM";
            ::kill(FPid, SIGKILL); // the listener itself never opens the database
            ::waitpid(FPid, nullptr, 0);
            FStatus = -1;
        }
        ::close(FOut);
        // Once reaped, the pid may be given to another process, so it is forgotten and cannot be
        // signalled by a second Stop.
        FPid = 0;
        return FStatus;
    }

    // The path is kept after Stop, so a test can check that the socket file is gone.
    const std::string& Socket() const { return FSocket; }
    int TcpPort() const { return FTcpPort; }
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = 0;
    // Stays open until Stop although nothing reads it after startup; closing it sooner would turn
    // a later write by the server into a broken pipe.
    int FOut = -1;
    // -2 until the child has ended, which sets it apart from the -1 of an abnormal end.
    int FStatus = -2;
    std::string FSocket;
    int FTcpPort = 0;
};

class TRawClient final
{
public:
    // Connects to the Unix socket path, or to the TCP port on loopback.
    explicit TRawClient(const std::string& socketPath)
    {
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        EXPECT_EQ(::connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    // from: the loopback address to connect from (127.0.0.1 unless given), so that tests can
    // be many addresses.
    explicit TRawClient(int tcpPort, const char* from = nullptr)
    {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            EXPECT_EQ(::inet_pton(AF_INET, from, &local.sin_addr), 1);
            EXPECT_EQ(::bind(FFd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(tcpPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    ~TRawClient() { Close(); }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        // Makes a second Close, such as the destructor's, do nothing rather than close a number
        // that may be in use again.
        FFd = -1;
    }

    bool SendRaw(const std::string& bytes)
    {
        const char* p = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            // Without MSG_NOSIGNAL a connection closed by the server would end the whole test
            // program with SIGPIPE; this way the send fails and the caller gets false.
            const long n = ::send(FFd, p, left, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            left -= static_cast<size_t>(n);
        }
        return true;
    }

    // The next line, without its newline; "" at end of file or after timeoutMs.
    std::string ReadLine(int timeoutMs = 20000)
    {
        // The deadline is set once, so data that trickles in without a newline does not extend the
        // wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t nl = FBuffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = FBuffer.substr(0, nl);
                // What follows the newline stays buffered for the next call, as one read may bring
                // several lines.
                FBuffer.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "";
            pollfd p{FFd, POLLIN, 0};
            // A timeout and an interrupted poll both go round again, where the deadline decides.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buf[65536];
            const long n = ReadRetry(FFd, buf, sizeof buf);
            if (n <= 0) {
                // Tells a closed connection from a timeout, since both return "". An unfinished
                // last line stays in the buffer and is not returned.
                FEof = true;
                return "";
            }
            FBuffer.append(buf, static_cast<size_t>(n));
        }
    }

    // Reads messages until the one answering id (notifications are kept for Notification).
    json Request(const std::string& method, const json& params)
    {
        const int id = ++FNextId;
        json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        // Null params leave the member out of the message altogether.
        if (!params.is_null())
            message["params"] = params;
        if (!SendRaw(message.dump() + "\n"))
            return json();
        return Answer(id);
    }

    // Returns null json when no line arrives in time or the connection ends. The time limit
    // applies to each line read, and answers with another id are dropped.
    json Answer(const json& id)
    {
        for (;;) {
            const std::string line = ReadLine();
            if (line.empty())
                return json();
            json m = json::parse(line, nullptr, false);
            if (m.contains("method")) {
                FNotifications.push_back(m);
                continue;
            }
            if (m.value("id", json()) == id)
                return m;
        }
    }

    // The next complete notification (already read or arriving within timeoutMs).
    json Notification(int timeoutMs = 20000)
    {
        // Queued notifications come first, in order of arrival. Otherwise the next line is taken
        // whatever it is, so no request should be waiting for its answer here.
        if (FNotifications.empty()) {
            const std::string line = ReadLine(timeoutMs);
            if (line.empty())
                return json();
            FNotifications.push_back(json::parse(line, nullptr, false));
        }
        json m = FNotifications.front();
        FNotifications.erase(FNotifications.begin());
        return m;
    }

    bool AtEof() const { return FEof; }
    int Fd() const { return FFd; }

private:
    int FFd = -1;
    int FNextId = 0;
    std::string FBuffer;
    std::vector<json> FNotifications;
    bool FEof = false;
};

inline json CallParams(const std::string& rpc, const json& params)
{
    return json{{"rpc", rpc}, {"params", params}};
}

// 0 stands for an answer without an error, and also for the null json of a missing answer.
inline int ErrorCode(const json& answer)
{
    return answer.contains("error") ? answer["error"].value("code", 0) : 0;
}

// Waits until condition holds, up to timeoutMs; returns whether it did.
template <typename F> bool WaitFor(F condition, int timeoutMs = 10000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The patients of the disclosure store of event (a "disclosure" line of the audit file in
// dir): lines "N", "A-B" (every number from A to B) and "=TEXT", as the server writes them.
inline std::set<std::string> StoredPatients(const std::string& dir, const json& event)
{
    std::set<std::string> out;
    std::ifstream in(dir + "/disclosed/" + event.value("id", std::string("none")));
    for (std::string line; std::getline(in, line);) {
        const auto dash = line.find('-');
        if (dash == std::string::npos || line[0] == '=') {
            out.insert(line);
            continue;
        }
        for (long n = std::stol(line.substr(0, dash)); n <= std::stol(line.substr(dash + 1)); ++n)
            out.insert(std::to_string(n));
    }
    return out;
}

// The events named event of the audit file at path.
inline std::vector<json> AuditEvents(const std::string& path, const std::string& event)
{
    std::vector<json> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        json e = json::parse(line, nullptr, false);
        if (e.is_object() && e.value("event", "") == event)
            out.push_back(e);
    }
    return out;
}

// The lines that M code writes on the database of dir, one a line.
inline std::set<std::string> MLines(const std::string& dir, const std::string& code)
{
    std::string out;
    EXPECT_EQ(RunServer({"mumps", dir, "-run", "%XCMD", code}, &out), 0) << out;
    std::set<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

// Every patient with a procedure on file: those a count of every procedure counted.
inline const char* const kPatientsWithProcedures =
    "new p set p=\"\" for  set p=$order(^ZEMO(9002086.1,\"B\",p)) quit:p=\"\"  write p,!";

inline bool ProcessGone(pid_t pid)
{
    // Signal 0 checks that the process exists and sends nothing. A process that has ended but is
    // not yet reaped by its parent still counts as present.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The children of pid, and the parent of pid (0 when it cannot be read).
inline std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                     "/children");
    std::vector<pid_t> out;
    for (pid_t child; in >> child;)
        out.push_back(child);
    return out;
}

inline pid_t ParentOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The second field is the program name in parentheses and may itself hold spaces or
    // parentheses, so parsing starts after the last one: "12 (a) b) S 7" leaves "S 7", and the
    // parent is 7.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    long parent = 0;
    rest >> state >> parent;
    return static_cast<pid_t>(parent);
}

// The pids of the jobs whose data is in the database.
inline std::vector<pid_t> JobPids(const TTempDb& db)
{
    // Walks the first subscripts of the global with $order and writes each in angle brackets, so
    // the pids can be told from whatever else direct mode prints.
    const std::string out = db.Direct(
        "new p set p=\"\" for  set p=$order(^ZEMOWHJ(p)) quit:p=\"\"  write \"<\",p,\">\",!");
    std::vector<pid_t> pids;
    for (size_t at = 0; (at = out.find('<', at)) != std::string::npos; ++at) {
        // For "<123>" at position 0 the end is 4 and the 3 characters between give 123. Text that
        // is not all digits is skipped, so stoi does not throw on it.
        const size_t end = out.find('>', at);
        const std::string text = out.substr(at + 1, end - at - 1);
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(std::stoi(text));
    }
    return pids;
}
