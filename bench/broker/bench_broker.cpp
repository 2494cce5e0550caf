// Cost of the broker: the same calls made in process through the call-in layer (the
// baseline) and through whmr-server serve on its Unix socket, side by side.
//   bench_broker [CALLS] [--db DIR] [--serve-arg ARG]...
// --serve-arg: more arguments of whmr-server serve (as --job-reuse 1: a fresh process for
// every job, the figure of job processes that serve one job each).
// With --db, a seeded database (as bench/server/server_report.sh makes) is served instead of
// a new empty one, and 1, 2, 4 and 8 report 8 jobs run at once, each on a connection of its own.

#include "GtmEngine.h"
#include "Spawn.h"
#include "UnixClient.h"
#include "WireJson.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Times one echo procedure through an engine opened in this process and through a spawned server
// working on the same database. A client sends one line and blocks until the reply or completion
// it wants arrives, so each timed exchange covers the full round trip. The database must exist
// before the server is spawned, and clients can connect only once the server's first output line
// has given the socket path. The in-process times are the divisor of the small and large call
// ratios; the report jobs are compared with a single job instead.
extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

std::string LoadAverage()
{
    char text[128] = {};
    std::FILE* f = std::fopen("/proc/loadavg", "re");
    if (f) {
        if (!std::fgets(text, sizeof text, f))
            text[0] = 0;
        std::fclose(f);
    }
    const std::string load(text);
    // The three averages only.
    return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

double Seconds(const std::function<void()>& work)
{
    const auto start = TClock::now();
    work();
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// Receives line offsets while a completion is decoded, so recording them counts in the timed
// exchange. Begin gets the line count first, which lets LineAt append without regrowing the
// vector.
struct TStarts final : wire::ICompleteSink
{
    void Begin(std::size_t lines) override { Starts.reserve(lines); }
    void LineAt(std::size_t start) override { Starts.push_back(start); }
    std::vector<std::size_t> Starts;
};

class TClient final
{
public:
    explicit TClient(const std::string& path) : FFd(ConnectUnix(path)) {}
    ~TClient() { ::close(FFd); }

    // Sends one message and reads lines until one whose method or id matches. framed: the
    // first whole line is the answer, unread (what the server and the socket cost, without
    // the client's document of it).
    wire::TMessage Exchange(const std::string& line, bool waitNotification, bool framed = false)
    {
        WriteAll(FFd, line.data(), line.size());
        for (;;) {
            wire::TPageBuffer text;
            while (FFramer.Next(text) != wire::TLineFramer::TStatus::Line) {
                char buf[1 << 16];
                const long n = ReadRetry(FFd, buf, sizeof buf);
                if (n <= 0)
                    return {};
                FFramer.Feed(buf, static_cast<size_t>(n));
            }
            if (framed)
                return {wire::TMessageKind::Result, {}, {}, {}, {}, {}};
            // A completion is read as the client's session reads it, straight into its buffer.
            TStarts starts;
            std::int64_t handle = 0;
            std::string error, why;
            if (wire::ReadComplete(text, starts, handle, &error, &why) != wire::TCompleteRead::Other) {
                if (waitNotification)
                    return {wire::TMessageKind::Notification, {}, "complete", {}, {}, {}};
                continue;
            }
            wire::TMessage m;
            wire::TError e;
            wire::ParseMessage(text, m, e, wire::kAnswerBounds);
            // A job's progress is not its end.
            if ((m.Kind == wire::TMessageKind::Notification) == waitNotification &&
                m.Method != wire::kProgress)
                return m;
        }
    }

private:
    int FFd = -1;
    wire::TLineFramer FFramer;
};

} // namespace

int main(int argc, char** argv)
{
    int calls = 20000;
    std::string seeded;
    std::vector<std::string> serveArgs;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--db" && i + 1 < argc)
            seeded = argv[++i];
        else if (std::string(argv[i]) == "--serve-arg" && i + 1 < argc)
            serveArgs.push_back(argv[++i]);
        else
            calls = std::atoi(argv[i]);
    }
    ::setenv("WHMR_DIAGNOSTICS", "1", 1); // the benchmark calls the diagnostic procedure
    char templ[] = "/tmp/whmr-bench.XXXXXX";
    const std::string root = ::mkdtemp(templ);
    const std::string db = seeded.empty() ? root + "/db" : seeded;
    std::string out;
    if (seeded.empty() && RunProgram({WHMR_SERVER_BIN, "init", db}, "", &out) != 0) {
        std::fprintf(stderr, "%s", out.c_str());
        return 1;
    }
    int pipeFds[2];
    ::pipe2(pipeFds, O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::string bin = WHMR_SERVER_BIN, serve = "serve";
    std::string dbArg = db;
    std::vector<char*> args{bin.data(), serve.data(), dbArg.data()};
    for (std::string& arg : serveArgs)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t server = 0;
    posix_spawn(&server, bin.c_str(), &actions, nullptr, args.data(), environ);
    ::close(pipeFds[1]);
    std::string ready;
    char c;
    while (ready.find('\n') == std::string::npos && ReadRetry(pipeFds[0], &c, 1) == 1)
        ready += c;
    const std::string socketPath =
        ready.substr(ready.find("unix:") + 5, ready.find('\n') - ready.find("unix:") - 5);

    std::string err;
    auto engine = TGtmEngine::Open(db, &err);
    if (!engine) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    TRpcResult result;
    TRpcFailure failure;
    const std::vector<TRpcParam> small{TRpcParam::Txt("abc"), TRpcParam::Int(5)};
    const std::vector<TRpcParam> big{TRpcParam::Chr("R"), TRpcParam::Int(30000)};
    TClient client(socketPath);
    auto request = [](int id, const char* method, const wire::TParamList& params) {
        return wire::MakeRequest(id, method, wire::EncodeCall({"ZEMOWH ECHO", params}));
    };
    const wire::TParamList wireSmall{wire::TParam::Txt("abc"), wire::TParam::Int(5)};
    const wire::TParamList wireBig{wire::TParam::Chr("R"), wire::TParam::Int(30000)};

    const double inSmall = Seconds([&] {
        for (int i = 0; i < calls; ++i)
            engine->Call("ZEMOWH ECHO", 1, small, &result, &failure);
    });
    const double viaSmall = Seconds([&] {
        for (int i = 0; i < calls; ++i)
            client.Exchange(request(i, "call", wireSmall), false);
    });
    // The 3 MB result in process, as a call and as a job: rounds that take turns going
    // first, each op's time per round, then the medians and the worst round's ratio.
    const int bigCalls = 5;
    const int rounds = 9;
    std::vector<double> in, viaCall, viaFramed, viaJob, callRatio, framedRatio, jobRatio;
    const std::vector<std::function<double()>> ways{
        [&] {
            return Seconds([&] {
                for (int i = 0; i < bigCalls; ++i)
                    engine->Call("ZEMOWH ECHO", 1, big, &result, &failure);
            });
        },
        [&] {
            return Seconds([&] {
                for (int i = 0; i < bigCalls; ++i)
                    client.Exchange(request(i, "call", wireBig), false);
            });
        },
        [&] {
            return Seconds([&] {
                for (int i = 0; i < bigCalls; ++i)
                    client.Exchange(request(i, "call", wireBig), false, true);
            });
        },
        [&] {
            return Seconds([&] {
                for (int i = 0; i < bigCalls; ++i) {
                    client.Exchange(request(i, "start", wireBig), false);
                    client.Exchange("", true);
                }
            });
        }};
    for (int round = 0; round < rounds; ++round) {
        double t[4] = {};
        for (int k = 0; k < 4; ++k) {
            const int way = (round + k) % 4;
            t[way] = ways[static_cast<std::size_t>(way)]() / bigCalls;
        }
        in.push_back(t[0]);
        viaCall.push_back(t[1]);
        viaFramed.push_back(t[2]);
        viaJob.push_back(t[3]);
        callRatio.push_back(t[1] / t[0]);
        framedRatio.push_back(t[2] / t[0]);
        jobRatio.push_back(t[3] / t[0]);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto worst = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    };

    std::printf("small call (2 params, 3 lines), %d calls:\n", calls);
    std::printf("  in process   %8.1f us/call (baseline)\n", inSmall / calls * 1e6);
    std::printf("  broker call  %8.1f us/call  ratio %.1f\n", viaSmall / calls * 1e6,
                viaSmall / inSmall);
    std::printf("3 MB result (30,000 lines of 100 bytes), %d rounds of %d taking turns, "
                "load %s:\n",
                rounds, bigCalls, LoadAverage().c_str());
    std::printf("  in process   %8.1f ms/call (baseline)\n", median(in) * 1e3);
    std::printf("  broker call  %8.1f ms/call  ratio %.2f (median of rounds; worst %.2f)\n",
                median(viaCall) * 1e3, median(callRatio), worst(callRatio));
    std::printf("  broker call, answer framed only (no client document)\n"
                "               %8.1f ms/call  ratio %.2f (median of rounds; worst %.2f)\n",
                median(viaFramed) * 1e3, median(framedRatio), worst(framedRatio));
    std::printf("  broker job   %8.1f ms/job   ratio %.2f (median of rounds; worst %.2f)\n",
                median(viaJob) * 1e3, median(jobRatio), worst(jobRatio));

    if (!seeded.empty()) {
        // Report 5 asked for by eight connections at once (each its own thread, reading its
        // completion as the session does), the same request or eight that differ in an unused
        // criterion, each beside one alone; rounds take turns going first.
        const auto report5 = [](int extra) {
            std::vector<wire::TPair> criteria{{"\"BWDDATE\"", "3991231"}, {"\"BWCC\",\"ALL\"", ""}};
            if (extra >= 0)
                criteria.push_back({"\"BWZZUNUSED\"", std::to_string(extra)});
            return wire::MakeRequest(1, "start",
                                     wire::EncodeCall({"ZEMOWHRP GETRPT",
                                                       {wire::TParam::Int64(5),
                                                        wire::TParam::List(criteria),
                                                        wire::TParam::Txt("1")}}));
        };
        const auto atOnce = [&](int n, bool same) {
            std::vector<std::unique_ptr<TClient>> clients;
            for (int i = 0; i < n; ++i) {
                clients.push_back(std::make_unique<TClient>(socketPath));
                // Served (GT.M started, its job process waiting) before the clock starts.
                clients.back()->Exchange(request(0, "call", wireSmall), false);
            }
            ::usleep(300000);
            return Seconds([&] {
                std::vector<std::thread> threads;
                for (int i = 0; i < n; ++i)
                    threads.emplace_back([&, i] {
                        TClient& c = *clients[static_cast<std::size_t>(i)];
                        c.Exchange(report5(same ? -1 : i), false);
                        c.Exchange("", true);
                    });
                for (std::thread& t : threads)
                    t.join();
            });
        };
        std::vector<double> sameRatio, otherRatio, oneTimes, sameTimes;
        for (int round = 0; round < 7; ++round) {
            for (int k = 0; k < 2; ++k) {
                const bool same = (round + k) % 2 == 0;
                const double one = atOnce(1, same);
                const double eight = atOnce(8, same);
                (same ? sameRatio : otherRatio).push_back(eight / one);
                if (same) {
                    oneTimes.push_back(one);
                    sameTimes.push_back(eight);
                }
            }
        }
        std::printf("report 5 from eight connections at once vs one alone, 7 rounds, load %s:\n",
                    LoadAverage().c_str());
        std::printf("  identical requests   one %6.1f ms, eight %6.1f ms: cost %.2fx (median; "
                    "worst %.2fx)\n",
                    median(oneTimes) * 1e3, median(sameTimes) * 1e3, median(sameRatio),
                    worst(sameRatio));
        std::printf("  differing requests (baseline, each its own run): cost %.2fx (median; "
                    "worst %.2fx)\n",
                    median(otherRatio), worst(otherRatio));

        // Report 8 jobs at once, each on its own connection, several rounds: throughput
        // against one job.
        const wire::TParamList report8{wire::TParam::Int64(8), wire::TParam::List({}),
                                       wire::TParam::Txt("1")};
        const auto start8 = [](int id, const wire::TParamList& params) {
            return wire::MakeRequest(id, "start",
                                     wire::EncodeCall({"ZEMOWHRP GETRPT", params}));
        };
        std::printf("report 8 jobs at once through the broker (each its own connection):\n");
        double one = 0;
        for (int n : {1, 2, 4, 8}) {
            std::vector<double> walls;
            for (int round = 0; round < 3; ++round) {
                std::vector<std::unique_ptr<TClient>> clients;
                for (int i = 0; i < n; ++i)
                    clients.push_back(std::make_unique<TClient>(socketPath));
                walls.push_back(Seconds([&] {
                    for (int i = 0; i < n; ++i)
                        clients[static_cast<std::size_t>(i)]->Exchange(start8(i, report8), false);
                    for (int i = 0; i < n; ++i)
                        clients[static_cast<std::size_t>(i)]->Exchange("", true);
                }));
            }
            std::sort(walls.begin(), walls.end());
            const double wall = walls[1];
            if (n == 1)
                one = wall;
            std::printf("  %d jobs: %8.1f ms (median of 3), throughput %.2fx one job\n", n,
                        wall * 1e3, n * one / wall);
        }
    }

    engine.reset();
    ::kill(server, SIGTERM);
    WaitPidRetry(server, nullptr, 0);
    std::filesystem::remove_all(root); // a seeded database given is not ours to remove
    return 0;
}
