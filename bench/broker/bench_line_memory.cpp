// Memory of the worst lines: how far the resident memory of a whmr-server connection process
// rises while it reads one hostile or big line, beside the size of the line.
//   bench_line_memory [--baseline BIN]
// Each line goes to a fresh connection. With --baseline, the same lines also go to that
// whmr-server (another build's, on a database of its own), and the two are printed side by side.

#include "Spawn.h"
#include "UnixClient.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Measures memory from outside, through the /proc files of the process that serves a connection.
// main builds the request lines and starts one or two servers; for each line Measure opens a
// connection, finds its process as the server's only child, and reads the resident size around the
// exchange. A small echo request before and after the big line marks the points where the process
// is idle. Cases run strictly one after another, because a second connection process would make
// the child ambiguous.
extern char** environ;

namespace {

// The name must include the colon. For "VmRSS:  2048 kB" the number parser skips the blanks and
// stops before the unit, and the shift turns 2048 kB into 2097152 bytes. A process that is gone,
// or a field that is absent, gives 0.
std::size_t StatusBytes(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0)
            return std::stoul(line.substr(name.size())) << 10;
    return 0;
}

// Lists the children forked by the main thread of pid. When the process no longer exists the file
// cannot be read and the result is empty.
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> out;
    for (pid_t child; in >> child;)
        out.push_back(child);
    return out;
}

// Decimal megabytes, so a text of 57'000'000 bytes shows as 57.0, in line with the case names.
double Mb(std::size_t bytes)
{
    return static_cast<double>(bytes) / 1e6;
}

std::string ArrayOf(std::size_t n, const std::string& item)
{
    std::string text = "[";
    // Room for each item with a comma, plus the two brackets: three items "[]" reserve 11 for a
    // final 10 characters. This avoids repeated regrowth with millions of items.
    text.reserve(n * (item.size() + 1) + 2);
    for (std::size_t i = 0; i < n; ++i)
        text += (i ? "," : "") + item;
    return text + "]";
}

// The params text is pasted in unchecked, which lets a case send malformed JSON on purpose. The
// closing newline ends the request, so params must not contain one.
std::string CallLine(const std::string& params)
{
    return R"({"jsonrpc":"2.0","id":2,"method":"call","params":)" + params + "}\n";
}

const std::string kEchoLine =
    R"({"jsonrpc":"2.0","id":1,"method":"call","params":{"rpc":"ZEMOWH ECHO","params":[]}})"
    "\n";

// A whmr-server serve on a new database of its own.
class TServer final
{
public:
    // Each early return leaves FSocket empty, which is how Ready tells a failed start; the
    // destructor still removes whatever was created.
    explicit TServer(const std::string& bin) : FBin(bin)
    {
        char templ[] = "/tmp/whmr-bench-lines.XXXXXX";
        FRoot = ::mkdtemp(templ);
        const std::string db = FRoot + "/db";
        std::string out;
        if (RunProgram({bin, "init", db}, "", &out) != 0) {
            std::fprintf(stderr, "%s: init failed: %s", bin.c_str(), out.c_str());
            return;
        }
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string serve = "serve", dbArg = db, binArg = bin;
        char* args[] = {binArg.data(), serve.data(), dbArg.data(), nullptr};
        posix_spawn(&FPid, bin.c_str(), &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        std::string ready;
        char c;
        // Reading stops at the first newline, or at end of file if the server exits without
        // printing one.
        while (ready.find('\n') == std::string::npos && ReadRetry(pipeFds[0], &c, 1) == 1)
            ready += c;
        ::close(pipeFds[0]);
        const std::size_t at = ready.find("unix:");
        if (at != std::string::npos)
            FSocket = ready.substr(at + 5, ready.find('\n') - at - 5);
    }
    // The server is reaped before its directory is deleted, so it is no longer using the files.
    // The test on FPid matters because kill with pid 0 would signal the bench's own process group.
    ~TServer()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            WaitPidRetry(FPid, nullptr, 0);
        }
        std::string out;
        RunProgram({"rm", "-rf", FRoot}, "", &out);
    }
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;

    bool Ready() const { return !FSocket.empty(); }
    const std::string& Socket() const { return FSocket; }
    pid_t Pid() const { return FPid; }

private:
    std::string FBin;
    std::string FRoot;
    std::string FSocket;
    pid_t FPid = 0;
};

struct TFigures
{
    std::size_t Peak = 0;  // rise of the peak resident memory while the line was read
    std::size_t After = 0; // what of it is still held once the next request is answered
    std::string Answer;
};

// Looks in the buffer before reading, so an answer that arrived together with an earlier one is
// not waited for again. The newline is dropped, and a closed connection yields "(closed)", which
// then appears in the table as the answer.
std::string ReadLine(int fd, std::string& buffer)
{
    for (;;) {
        const std::size_t nl = buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return line;
        }
        char chunk[65536];
        const long n = ReadRetry(fd, chunk, sizeof chunk);
        if (n <= 0)
            return "(closed)";
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// The wait for the previous connection process lasts at most 200 x 25 ms = 5 s. If the server does
// not then have exactly one child, the figures stay 0 and Answer says why.
TFigures Measure(const TServer& server, const std::string& line)
{
    TFigures f;
    // The connection process of the last case is gone first.
    for (int i = 0; i < 200 && !ChildrenOf(server.Pid()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const int fd = ConnectUnix(server.Socket());
    std::string buffer;
    // The answer to this echo proves that the connection process exists and has served a call, so
    // its start-up memory falls into the starting figure and not into the rise.
    WriteAll(fd, kEchoLine.data(), kEchoLine.size());
    ReadLine(fd, buffer);
    const std::vector<pid_t> children = ChildrenOf(server.Pid());
    if (children.size() != 1) {
        ::close(fd);
        f.Answer = "(no connection process)";
        return f;
    }
    const pid_t connection = children[0];
    // Writing 5 resets the kernel's peak resident size (VmHWM) to the current size; otherwise an
    // earlier peak could hide the rise. The temporary stream is closed at the end of the
    // statement, before VmRSS is read.
    std::ofstream("/proc/" + std::to_string(connection) + "/clear_refs") << "5";
    const std::size_t before = StatusBytes(connection, "VmRSS:");
    // main ignores SIGPIPE, so a server that closes the connection midway makes this write fail
    // instead of ending the bench.
    WriteAll(fd, line.data(), line.size());
    f.Answer = ReadLine(fd, buffer).substr(0, 110);
    f.Peak = StatusBytes(connection, "VmHWM:") - before;
    WriteAll(fd, kEchoLine.data(), kEchoLine.size());
    ReadLine(fd, buffer);
    const std::size_t after = StatusBytes(connection, "VmRSS:");
    // The sizes are unsigned, so a process that ends up smaller than it began, say 48 MB after 50,
    // must be reported as 0 and not wrap around.
    f.After = after > before ? after - before : 0;
    ::close(fd);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    std::string baselineBin;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--baseline" && i + 1 < argc)
            baselineBin = argv[++i];
    ::setenv("WHMR_DIAGNOSTICS", "1", 1);
    ::signal(SIGPIPE, SIG_IGN);

    std::string pairs;
    // Item 7 decodes to a pair of strings: the key "BWCC","7" with its quotes, and the value 1.
    for (int i = 0; i < 100000; ++i)
        pairs +=
            (i ? "," : "") + std::string(R"(["\"BWCC\",\")") + std::to_string(i) + R"(\"","1"])";
    // The bracket case is never closed, so it is not valid JSON. The two bound cases hold 1048576
    // - 5 = 1048571 elements, and both keyed lists carry the same items, differing only in the
    // procedure named.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"57 MB of nested brackets", CallLine(std::string(57'000'000, '['))},
        {"2M empty arrays", CallLine(ArrayOf(2'000'000, "[]"))},
        {"2M empty objects", CallLine(ArrayOf(2'000'000, "{}"))},
        {"1M - 5 zeros (at the bound)", CallLine(ArrayOf((1 << 20) - 5, "0"))},
        {"1M - 5 empty objects (bound)", CallLine(ArrayOf((1 << 20) - 5, "{}"))},
        {"keyed list of 100000 items",
         CallLine(R"({"rpc":"ZEMOWH ECHO","params":[{"list":[)" + pairs + "]}]}")},
        {"the same, to no procedure",
         CallLine(R"({"rpc":"ZEMOWH NONE","params":[{"list":[)" + pairs + "]}]}")},
        {"57 MB text", CallLine(R"({"rpc":"ZEMOWH ECHO","params":[{"txt":")" +
                                std::string(57'000'000, 'a') + "\"}]}")},
    };

    // Servers start only after WHMR_DIAGNOSTICS is set, since they inherit the environment at
    // spawn.
    TServer current(WHMR_SERVER_BIN);
    std::unique_ptr<TServer> baseline;
    if (!baselineBin.empty())
        baseline = std::make_unique<TServer>(baselineBin);
    if (!current.Ready() || (baseline && !baseline->Ready())) {
        std::fprintf(stderr, "a server did not start\n");
        return 1;
    }
    std::printf("%-30s %9s %12s %8s %11s", "line", "size MB", "peak rise MB", "x line", "kept MB");
    if (baseline)
        std::printf(" | %12s %8s %11s %8s", "baseline MB", "x line", "kept MB", "ratio");
    std::printf("\n");
    for (const auto& [name, line] : cases) {
        const TFigures now = Measure(current, line);
        std::printf("%-30s %9.1f %12.1f %8.2f %11.1f", name.c_str(), Mb(line.size()), Mb(now.Peak),
                    static_cast<double>(now.Peak) / line.size(), Mb(now.After));
        // The ratio is the baseline's peak over the current one: 300 MB against 100 MB prints
        // 3.00, so above 1 the current build needs less. A current peak of 0 prints 0.00 to avoid
        // dividing by it.
        if (baseline) {
            const TFigures then = Measure(*baseline, line);
            std::printf(" | %12.1f %8.2f %11.1f %8.2f", Mb(then.Peak),
                        static_cast<double>(then.Peak) / line.size(), Mb(then.After),
                        now.Peak ? static_cast<double>(then.Peak) / now.Peak : 0.0);
            std::printf("\n    baseline answer: %s", then.Answer.c_str());
        }
        std::printf("\n    answer: %s\n", now.Answer.c_str());
        std::fflush(stdout);
    }
    return 0;
}
