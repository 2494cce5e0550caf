// Cost of the broker's guard of filings (free space, journal state before and after): the same
// filing (a new definition, ZEMOWHR3 CREATMP) made in process through the call-in layer (the
// baseline) and through whmr-server serve on its Unix socket, next to a read through the broker.
//   bench_filing [FILINGS]

#include "GtmEngine.h"
#include "Spawn.h"
#include "UnixClient.h"
#include "WireJson.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Starts whmr-server serve as a child on a fresh database under /tmp, learns its socket path from
// the first line it prints, and opens the same database in process as well. One login over the
// socket yields the duz that both filing loops pass on. Three loops of equal length are then timed
// whole, so the printed figures are means. Requests on the socket go one at a time, each waiting
// for its answer, so the broker figures are round trips.
extern char** environ;

namespace {

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends one request line and reads lines until its answer.
std::string Exchange(int fd, wire::TLineFramer& framer, const std::string& line)
{
    WriteAll(fd, line.data(), line.size());
    std::string text;
    // The framer belongs to the caller, so bytes read past one answer stay there for the next
    // call. The id is not compared: the first complete line is taken as the answer, which holds
    // only while a single request is outstanding. End of file or a read error gives an empty
    // string.
    while (framer.Next(text) != wire::TLineFramer::TStatus::Line) {
        char buf[1 << 16];
        const long n = ReadRetry(fd, buf, sizeof buf);
        if (n <= 0)
            return {};
        framer.Feed(buf, static_cast<size_t>(n));
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const int filings = argc > 1 ? std::atoi(argv[1]) : 200;
    char templ[] = "/tmp/whmr-bench.XXXXXX";
    const std::string db = std::string(::mkdtemp(templ)) + "/db";
    std::string out;
    if (RunProgram({WHMR_SERVER_BIN, "init", db}, "", &out) != 0) {
        std::fprintf(stderr, "%s", out.c_str());
        return 1;
    }
    int pipeFds[2];
    ::pipe2(pipeFds, O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 1 loses the close-on-exec flag, so the server keeps its stdout
    // while both original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::string bin = WHMR_SERVER_BIN, serve = "serve", dbArg = db;
    char* args[] = {bin.data(), serve.data(), dbArg.data(), nullptr};
    pid_t server = 0;
    posix_spawn(&server, bin.c_str(), &actions, nullptr, args, environ);
    ::close(pipeFds[1]);
    std::string ready;
    char c;
    // Since the parent's write end is closed by now, a server that exits early ends this loop
    // through end of file instead of blocking it.
    while (ready.find('\n') == std::string::npos && ReadRetry(pipeFds[0], &c, 1) == 1)
        ready += c;
    // With "listening on unix:/tmp/a" and a newline, "unix:" is at 13 and the newline at 24, so
    // the path starts at 18 and is 24 - 13 - 5 = 6 characters long.
    const std::string socketPath =
        ready.substr(ready.find("unix:") + 5, ready.find('\n') - ready.find("unix:") - 5);

    std::string err;
    auto engine = TGtmEngine::Open(db, &err);
    if (!engine) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    const int fd = ConnectUnix(socketPath);
    wire::TLineFramer framer;
    const std::string login = Exchange(
        fd, framer, wire::MakeRequest(1, "login", {{"user", ""}, {"access", ""}, {"verify", ""}}));
    const std::int64_t duz =
        wire::json::parse(login, nullptr, false)["result"].value("duz", std::int64_t{0});

    TRpcResult result;
    TRpcFailure failure;
    const double inProcess = Seconds([&] {
        for (int i = 0; i < filings; ++i)
            engine->Call("ZEMOWHR3 CREATMP", duz, {TRpcParam::Int(duz), TRpcParam::Txt("P")},
                         &result, &failure);
    });
    const wire::TParamList filing{wire::TParam::Int(duz), wire::TParam::Txt("P")};
    int confirmed = 0;
    // An answer counts when a string in its raw JSON begins with 1^; the comparison adds 1 or 0 to
    // confirmed.
    const double broker = Seconds([&] {
        for (int i = 0; i < filings; ++i)
            confirmed += Exchange(fd, framer,
                                  wire::MakeRequest(i, "call",
                                                    wire::EncodeCall({"ZEMOWHR3 CREATMP", filing})))
                                     .find("\"1^") != std::string::npos;
    });
    const double read = Seconds([&] {
        for (int i = 0; i < filings; ++i)
            Exchange(fd, framer,
                     wire::MakeRequest(i, "call", wire::EncodeCall({"ZEMOWHRP LISTRPTS", {}})));
    });
    std::printf("%d filings (ZEMOWHR3 CREATMP), %d confirmed through the broker:\n", filings,
                confirmed);
    // For example, 200 filings in 0.4 s print 2.00 ms; if the broker took 1.0 s, it prints 5.00 ms
    // and ratio 2.5.
    std::printf("  in process            %8.2f ms/filing (baseline)\n", inProcess / filings * 1e3);
    std::printf("  broker, guarded       %8.2f ms/filing  ratio %.1f\n", broker / filings * 1e3,
                broker / inProcess);
    std::printf("  broker, a read        %8.2f ms/call\n", read / filings * 1e3);
    ::close(fd);
    engine.reset();
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
    return 0;
}
