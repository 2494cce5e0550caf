// A connection process killed outright (SIGKILL) in the middle of its filings while another
// connection keeps filing: how long the other's writes wait after each kill, and whether reads
// go on meanwhile.
//   bench_kill [KILLS] [STALLS] [--restart] [--term]   (defaults 40 and 1: stops after that
//   many stalls; --restart: at the first stall the whole server is restarted instead, timed;
//   --term: the connection processes get SIGTERM instead, for comparison)
// Each kill lands at a random moment 50-400 ms into a stream of filings. When the survivor's
// write is still waiting 3 s after a kill, the bench says which journal lock the killed
// process held (read through GT.M's own %PEEKBYNAME), times a read on a new connection, and
// waits for the write to end. At the end every filing the survivor had acknowledged is looked
// for, and the database is checked for integrity.

#include "Spawn.h"
#include "UnixClient.h"
#include "WireJson.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;
using wire::json;

double Since(TClock::time_point t)
{
    return std::chrono::duration<double>(TClock::now() - t).count();
}

class TClient final
{
public:
    explicit TClient(const std::string& path) : FFd(ConnectUnix(path)) {}
    ~TClient() { ::close(FFd); }
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    // One call; its answer, or null when the connection broke.
    json Call(const std::string& rpc, const json& params)
    {
        const json message{{"jsonrpc", "2.0"},
                           {"id", ++FId},
                           {"method", "call"},
                           {"params", {{"rpc", rpc}, {"params", params}}}};
        const std::string line = message.dump() + "\n";
        if (!WriteAll(FFd, line.data(), line.size()))
            return json();
        for (;;) {
            const size_t nl = FBuffer.find('\n');
            if (nl != std::string::npos) {
                json answer = json::parse(FBuffer.substr(0, nl), nullptr, false);
                FBuffer.erase(0, nl + 1);
                if (answer.value("id", json()) == FId)
                    return answer;
                continue;
            }
            char buf[65536];
            const long n = ReadRetry(FFd, buf, sizeof buf);
            if (n <= 0)
                return json();
            FBuffer.append(buf, static_cast<size_t>(n));
        }
    }

    // Files one temporary entry; its entry number, 0 when it was not acknowledged.
    long File()
    {
        const json answer = Call("ZEMOWHR3 CREATMP", json::array({{{"int", 1}}, {{"txt", "R"}}}));
        const std::string text = answer.contains("result") ? answer["result"].value("text", "") : "";
        return text.rfind("1^", 0) == 0 ? std::atol(text.c_str() + 2) : 0;
    }

private:
    int FFd = -1;
    int FId = 0;
    std::string FBuffer;
};

std::set<pid_t> Children(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                     "/children");
    std::set<pid_t> out;
    for (pid_t child; in >> child;)
        out.insert(child);
    return out;
}

std::string Server() { return WHMR_SERVER_BIN; }

// The process holding a journal lock of the DEFAULT region (0: none), as GT.M's shared memory
// says it.
long LatchHolder(const std::string& dir, const std::string& latch)
{
    std::string out;
    RunProgram({Server(), "mumps", dir, "-run", "%XCMD",
                "write \"<\",$$^%PEEKBYNAME(\"jnl_buffer." + latch +
                    ".u.parts.latch_pid\",\"DEFAULT\"),\">\",!"},
               "", &out);
    const size_t at = out.find('<');
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + 1);
}

// Starts whmr-server serve on dir (its log in root); its pid, 0 on failure. Returns once it
// listens, with the Unix socket's path in *socket.
pid_t StartServer(const std::string& dir, const std::string& root, std::string* socket)
{
    int pipeOut[2];
    if (::pipe2(pipeOut, O_CLOEXEC) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeOut[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (root + "/server.log").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<std::string> argv{Server(), "serve", dir};
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeOut[1]);
    socket->clear();
    std::string line;
    char c;
    while (pid && socket->empty() && ReadRetry(pipeOut[0], &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.rfind("listening on unix:", 0) == 0)
            *socket = line.substr(18);
        line.clear();
    }
    ::close(pipeOut[0]);
    return socket->empty() ? 0 : pid;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> numbers;
    bool restart = false;
    int sig = SIGKILL;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--restart")
            restart = true;
        else if (arg == "--term")
            sig = SIGTERM;
        else
            numbers.push_back(arg);
    }
    const int kills = numbers.size() > 0 ? std::atoi(numbers[0].c_str()) : 40;
    const int maxStalls = numbers.size() > 1 ? std::atoi(numbers[1].c_str()) : 1;
    ::signal(SIGPIPE, SIG_IGN);
    char templ[] = "/tmp/whmr-bench-kill.XXXXXX";
    const std::string root = ::mkdtemp(templ);
    const std::string dir = root + "/db";
    std::string out, socket;
    if (RunProgram({Server(), "init", dir}, "", &out) != 0) {
        std::fprintf(stderr, "init failed: %s\n", out.c_str());
        return 1;
    }

    pid_t server = StartServer(dir, root, &socket);
    if (server <= 0)
        return 1;

    // The survivor: files without pause, noting when its write in flight began.
    std::atomic<bool> stop{false};
    std::atomic<long long> inFlightSince{0}; // steady clock, ns; 0 between writes
    std::mutex mu;
    std::vector<std::pair<TClock::time_point, double>> writes;
    std::vector<long> acknowledged;
    TClient survivor(socket);
    survivor.File();
    std::thread filer([&] {
        while (!stop) {
            const auto start = TClock::now();
            inFlightSince = start.time_since_epoch().count();
            const long entry = survivor.File();
            inFlightSince = 0;
            std::lock_guard lock(mu);
            writes.emplace_back(start, Since(start));
            if (!entry) {
                std::printf("the survivor's filing failed\n");
                break;
            }
            acknowledged.push_back(entry);
        }
    });

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMs(50, 400);
    int stalls = 0, done = 0;
    double quietWorst = 0;
    std::vector<double> stallSeconds;
    for (int k = 1; k <= kills && stalls < maxStalls; ++k, ++done) {
        const std::set<pid_t> before = Children(server);
        TClient victim(socket);
        victim.File();
        // The new child that serves it (not a purge-jobs run the last kill started).
        pid_t pid = 0;
        for (pid_t p : Children(server)) {
            std::ifstream cmd("/proc/" + std::to_string(p) + "/cmdline");
            const std::string text((std::istreambuf_iterator<char>(cmd)), {});
            if (!before.count(p) && text.find("purge-jobs") == std::string::npos)
                pid = p;
        }
        if (pid <= 0) {
            std::printf("kill %d: cannot tell the connection's process\n", k);
            continue;
        }
        std::thread victimFiler([&] {
            while (victim.File() > 0) {
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ::kill(pid, sig);
        const auto killedAt = TClock::now();
        victimFiler.join();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const long long since = inFlightSince;
        if (since && Since(TClock::time_point(TClock::duration(since))) > 2) {
            ++stalls;
            const long fsyncPid = LatchHolder(dir, "fsync_in_prog_latch");
            const long ioPid = LatchHolder(dir, "io_in_prog_latch");
            const auto readStart = TClock::now();
            TClient reader(socket);
            const bool read = reader.Call("ZEMOWHRP LISTRPTS", json::array()).contains("result");
            const double readMs = Since(readStart) * 1000;
            if (restart) {
                // The whole server is restarted in the middle of the wait.
                const auto stopAt = TClock::now();
                const double into = Since(killedAt);
                ::kill(server, SIGTERM);
                ::waitpid(server, nullptr, 0);
                const double stopped = Since(stopAt);
                const auto startAt = TClock::now();
                server = StartServer(dir, root, &socket);
                std::printf("kill %d (process %d): restart %.1f s into the wait: the server "
                            "stopped in %.2f s and listened again %.2f s later\n",
                            k, pid, into, stopped, Since(startAt));
                TClient again(socket);
                const auto fileAt = TClock::now();
                const bool filed = again.File() > 0;
                std::printf("kill %d: a filing after the restart: %s in %.0f ms\n", k,
                            filed ? "acknowledged" : "FAILED", Since(fileAt) * 1000);
                ++done;
                break;
            }
            while (inFlightSince == since && Since(killedAt) < 300)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const double waited = Since(TClock::time_point(TClock::duration(since)));
            stallSeconds.push_back(waited);
            std::printf("kill %d (process %d): stall: the survivor's write waited %.2f s; "
                        "journal fsync lock held by %ld%s, journal write lock by %ld%s; "
                        "a read on a new connection meanwhile: %s in %.0f ms\n",
                        k, pid, waited, fsyncPid, fsyncPid == pid ? " (the killed process)" : "",
                        ioPid, ioPid == pid ? " (the killed process)" : "",
                        read ? "answered" : "failed", readMs);
        } else {
            double worst = 0;
            std::lock_guard lock(mu);
            for (const auto& [start, seconds] : writes)
                if (start >= killedAt - std::chrono::seconds(1))
                    worst = std::max(worst, seconds);
            quietWorst = std::max(quietWorst, worst);
            std::printf("kill %d (process %d): no stall; the survivor's longest write near the "
                        "kill %.0f ms\n",
                        k, pid, worst * 1000);
        }
        std::fflush(stdout);
    }
    stop = true;
    filer.join();
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::string integ;
    const bool clean = RunProgram({Server(), "integ", dir}, "", &integ) == 0;
    // Every filing the survivor had acknowledged is there (counted in M, a hundred a line).
    {
        std::ofstream script(root + "/count.txt");
        script << "set (n,m)=0\n";
        for (size_t i = 0; i < acknowledged.size(); ++i)
            script << (i % 100 ? "," : "for x=") << acknowledged[i]
                   << (i % 100 == 99 || i + 1 == acknowledged.size()
                           ? "  set n=n+1,m=m+'$data(^ZEMO(9002086.88,x,0))\n"
                           : "");
        script << "write \"<\",n,\" \",m,\">\",!\nhalt\n";
    }
    RunProgram({Server(), "mumps", dir, "-direct"}, root + "/count.txt", &out);
    const size_t at = out.find('<');
    const long checked = at == std::string::npos ? -1 : std::atol(out.c_str() + at + 1);
    const size_t gap = out.find(' ', at);
    const long missing = gap == std::string::npos ? -1 : std::atol(out.c_str() + gap + 1);
    std::printf("summary: %d kills, %d stalls", done, stalls);
    for (double s : stallSeconds)
        std::printf(" %.2f s", s);
    std::printf("; longest write after a kill without a stall %.0f ms", quietWorst * 1000);
    if (!stallSeconds.empty() && quietWorst > 0)
        std::printf(" (a stall is %.0fx that)", stallSeconds.front() / quietWorst);
    std::printf("; the survivor's acknowledged filings %zu, found %ld of them, missing %ld; "
                "integrity %s\n",
                acknowledged.size(), checked - missing, missing, clean ? "clean" : "FAILED");
    if (!clean)
        std::printf("%s\n", integ.c_str());
    std::filesystem::remove_all(root);
    return clean && missing == 0 && checked == static_cast<long>(acknowledged.size()) ? 0 : 1;
}
