#include "ReplicaRouter.h"

#include "ReplicaLink.h"
#include "RpcParams.h"
#include "Spawn.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;
// Connecting, the TLS handshake with both certificates and the greeting, all together: a
// replica that has not proved itself by then is passed over.
constexpr int kVerifyTimeoutMs = 5000;
// A verified primary may greet other replicas before it sends its job.
constexpr int kRequestTimeoutMs = 30000;
constexpr int kWriteTimeoutMs = 300000;
constexpr std::size_t kHelloLimit = 4096;
// The lines of a job's progress, written before its completion (PROGRESS^ZEMOWHRU).
constexpr std::string_view kProgressMark = "#progress ";

// Sends the whole progress lines at the front of a job's output to the primary and drops
// them; what follows them is the completion.
void SendProgress(std::string* output, bool* inComplete, TLinkStream& link, int timeoutMs)
{
    while (!*inComplete && !output->empty()) {
        if (output->rfind(kProgressMark, 0) != 0 && output->size() >= kProgressMark.size()) {
            *inComplete = true;
            return;
        }
        const std::size_t end = output->find('\n');
        if (end == std::string::npos)
            return;
        link.Write(output->substr(0, end + 1), timeoutMs);
        output->erase(0, end + 1);
    }
}

// Takes the line of what the report disclosed off the end of a job's output (after the
// completion, whose JSON holds no raw newline); empty when there is none.
std::string TakeDisclosedLine(std::string* output)
{
    if (output->size() < 2 || output->back() != '\n')
        return std::string();
    const std::size_t prev = output->rfind('\n', output->size() - 2);
    const std::size_t start = prev == std::string::npos ? 0 : prev + 1;
    if (output->compare(start, kDisclosedMark.size(), kDisclosedMark) != 0)
        return std::string();
    std::string line = output->substr(start);
    output->resize(start);
    return line;
}

void Note(const std::string& text)
{
    std::fprintf(stderr, "whmr-server: %s\n", text.c_str());
}

std::string Dump(const wire::json& value)
{
    return value.dump(-1, ' ', false, wire::json::error_handler_t::replace) + "\n";
}

int LeftMs(TClock::time_point until)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

struct TPeer
{
    std::string At;
    std::unique_ptr<TLinkStream> Link;
    long Busy = 0;
    bool Reachable = false;
};

// Greets a replica within kVerifyTimeoutMs (GreetReplica). No job text is sent here: only a
// verified replica of this version is ever sent one.
bool Hello(TPeer* peer, SSL_CTX* ctx, std::string* err)
{
    peer->Link = GreetReplica(peer->At, ctx, kVerifyTimeoutMs, &peer->Busy, err);
    return peer->Link != nullptr;
}

enum class TOutcome
{
    Done,  // the result was written out
    Retry  // try the next replica
};

// Runs the job on one greeted replica.
TOutcome RunOn(TPeer& peer, const std::string& job, const std::string& seqno, int waitMs,
               std::int64_t handle, int out, const TBeforeResult& beforeResult)
{
    std::string disclosed;
    const wire::json request{
        {"version", LinkVersion()}, {"seqno", seqno}, {"waitMs", waitMs}, {"job", job}};
    std::string line;
    if (!peer.Link->Write(Dump(request), kRequestTimeoutMs)) {
        Note("the replica at " + peer.At + " refused the report job");
        return TOutcome::Retry;
    }
    // A report may run for minutes; the broker ends this process when the job is cancelled.
    if (!peer.Link->ReadLine(&line, static_cast<size_t>(1) << 40, -1)) {
        Note("the replica at " + peer.At + " went away during a report; trying another");
        return TOutcome::Retry;
    }
    if (line.rfind("{\"lag\"", 0) == 0) {
        const wire::json lag = wire::json::parse(line, nullptr, false);
        Note("the replica at " + peer.At + " lags too far behind this primary (it has applied " +
             (lag.is_object() && lag["lag"].is_string() ? lag["lag"].get<std::string>() : "?") +
             " of " + seqno + " within " + std::to_string(waitMs) + " ms); trying another");
        return TOutcome::Retry;
    }
    // Its job's progress lines come first: passed on as they come, for the connection to relay;
    // then what the report disclosed, for this primary's audit.
    while (line.rfind(kProgressMark, 0) == 0 || line.rfind(kDisclosedMark, 0) == 0) {
        if (line.rfind(kDisclosedMark, 0) == 0) {
            disclosed.swap(line);
        } else {
            line += '\n';
            WriteAll(out, line.data(), line.size());
        }
        if (!peer.Link->ReadLine(&line, static_cast<size_t>(1) << 40, -1)) {
            Note("the replica at " + peer.At + " went away during a report; trying another");
            return TOutcome::Retry;
        }
    }
    // The replica's job wrote the completion itself: it goes on as it came, unread.
    line += '\n';
    if (wire::CompleteFrame(line, handle) == wire::TCompleteFrame::None) {
        // An error of the replica itself.
        const wire::json answer = wire::json::parse(line, nullptr, false);
        wire::TCompleteParams complete{handle, true, {}, "the replica's answer could not be read",
                                       false};
        if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
            complete.Error = answer["error"].get<std::string>();
        line = wire::MakeNotification(wire::kComplete, wire::EncodeComplete(complete));
    }
    // What must precede the result (its audit event, with what the report disclosed) comes
    // first.
    if (beforeResult)
        beforeResult(disclosed);
    // A write that fails means the connection process is gone: nobody waits for the result.
    WriteAll(out, line.data(), line.size());
    return TOutcome::Done;
}

// Starts whmr-server job DIR with the job's request on its standard input; doneFd reaches end
// of file when it exits, after the job's completion.
bool SpawnJob(const std::string& dir, const std::string& text, long* pid, int* doneFd,
              std::string* err)
{
    long child = 0;
    int reqFd = -1;
    if (!SpawnJobProcess(dir, &child, &reqFd, doneFd, err))
        return false;
    WriteAll(reqFd, text.data(), text.size());
    ::close(reqFd);
    *pid = child;
    return true;
}

} // namespace

std::unique_ptr<TLinkStream> GreetReplica(const std::string& at, SSL_CTX* ctx, int timeoutMs,
                                          long* busy, std::string* err)
{
    const auto until = TClock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = ConnectTcp(at, timeoutMs, err);
    if (fd < 0)
        return nullptr;
    auto link = std::make_unique<TLinkStream>(fd, ctx, false);
    std::string why, line;
    if (!link->Handshake(LeftMs(until), &why)) {
        *err = "the replica at " + at + " could not be verified (" + why + "); it is passed over";
        return nullptr;
    }
    const wire::json hello = link->ReadLine(&line, kHelloLimit, LeftMs(until))
                                 ? wire::json::parse(line, nullptr, false)
                                 : wire::json();
    if (!hello.is_object() || !hello.contains("version") || !hello["version"].is_string() ||
        !hello.contains("busy") || !hello["busy"].is_number_integer()) {
        *err = "the replica at " + at + " did not greet as a report listener in time";
        return nullptr;
    }
    const std::string version = hello["version"].get<std::string>();
    if (version != LinkVersion()) {
        *err = "the replica at " + at + " runs version " + version.substr(0, 40) +
               " and this primary " + LinkVersion() +
               ": it takes no report jobs until both run the same version";
        return nullptr;
    }
    *busy = hello["busy"].get<long>();
    return link;
}

void AddReplicaRoute(const TReplicaRoute& route, const wire::TCallParams& call,
                     wire::json* request)
{
    if (route.Replicas.empty() || call.Rpc != "ZEMOWHRP GETRPT" || call.Params.empty() ||
        call.Params[0].Kind != wire::TParamKind::Int64)
        return;
    // The job decides where it runs once the primary has made the request's writes.
    (*request)["replicas"] = route.Replicas;
    (*request)["waitMs"] = route.WaitMs;
}

bool RunOnReplica(TGtmEngine& engine, const std::string& dir, const wire::json& request, int out,
                  const TBeforeResult& beforeResult)
{
    if (!request.contains("replicas") || !request["replicas"].is_array())
        return false;
    // First the writes to clinical data that belong to the request, which a secondary cannot
    // make; a report that writes more as it runs stays here.
    wire::TParamList params;
    std::string why;
    if (!wire::DecodeParams(request["params"], params, &why))
        return false;
    TRpcResult prepared;
    TRpcFailure failure;
    if (!engine.Call("ZEMOWHRP PREPRPT", request["duz"].get<std::int64_t>(), ToRpcParams(params),
                     &prepared, &failure)) {
        Note("report job runs on the primary: its request's writes failed: " + failure.Message);
        return false;
    }
    if (prepared.Text != "1")
        return false;
    // The sequence number is taken after those writes, so the secondary waits for them too.
    std::string err, seqno;
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx(NewLinkContext(dir, false, &err),
                                                     FreeLinkContext);
    if (!ctx || !engine.JournalSeqno(&seqno, &err)) {
        Note("report job runs on the primary: " + err);
        return false;
    }
    // Jobs passing their report on do not count as load here.
    if (!engine.MarkRelayed(true, &err))
        Note("marking a relayed job: " + err);
    const int waitMs = request.value("waitMs", 10000);
    wire::json job = request;
    job.erase("replicas");
    job.erase("waitMs");
    // The primary writes the disclosure event of what it relays.
    job.erase("disclosure");
    job.erase("audit");
    const std::string jobText = job.dump(-1, ' ', false, wire::json::error_handler_t::replace);

    std::vector<TPeer> peers;
    for (const auto& at : request["replicas"])
        if (at.is_string())
            peers.push_back(TPeer{at.get<std::string>(), nullptr, 0, false});
    // Ties are broken at random, so jobs asked for at once spread over equal replicas.
    std::shuffle(peers.begin(), peers.end(), std::mt19937(std::random_device{}()));
    // All greeted at once, so replicas that cannot be verified cost kVerifyTimeoutMs together.
    // The greeters touch no GT.M state, and its signals stay with this thread.
    std::vector<std::string> greetErr(peers.size());
    {
        std::vector<std::thread> greeters;
        for (size_t i = 0; i < peers.size(); ++i)
            greeters.emplace_back([&, i] {
                sigset_t all;
                ::sigfillset(&all);
                ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
                Hello(&peers[i], ctx.get(), &greetErr[i]);
            });
        for (std::thread& t : greeters)
            t.join();
    }
    for (const std::string& e : greetErr)
        if (!e.empty())
            Note(e);
    std::stable_sort(peers.begin(), peers.end(), [](const TPeer& a, const TPeer& b) {
        return (a.Link != nullptr) != (b.Link != nullptr) ? a.Link != nullptr : a.Busy < b.Busy;
    });
    // Where it runs is chosen with every job of this instance in view, those sent on but not yet
    // seen by their replica too, so that jobs asked for at once spread over the instances. The
    // primary takes it when it runs fewer jobs than the least loaded replica (on a tie the
    // replica does, sparing the primary's clinical work).
    std::vector<std::pair<std::string, long>> targets;
    for (const TPeer& peer : peers)
        if (peer.Link)
            targets.emplace_back(peer.At, peer.Busy);
    std::string target;
    if (!targets.empty() && !engine.RouteJob(targets, &target, &err)) {
        Note("report job routed by the replicas' own counts: " + err);
        long here = 0;
        if (engine.LocalJobs(&here, &err) && here < peers[0].Busy)
            target.clear();
        else
            target = peers[0].At;
    }
    if (!targets.empty() && target.empty()) {
        Note("report job runs on the primary, the least busy");
        peers.clear();
    }
    std::stable_partition(peers.begin(), peers.end(),
                          [&](const TPeer& peer) { return peer.Link && peer.At == target; });
    // Only the first keeps its connection; a later one greets again when its turn comes.
    for (size_t i = 0; i < peers.size(); ++i)
        if (peers[i].Link) {
            if (i > 0)
                peers[i].Link.reset();
            peers[i].Reachable = true;
        }
    bool done = false;
    for (TPeer& peer : peers) {
        if (!peer.Reachable)
            continue;
        if (!peer.Link && !Hello(&peer, ctx.get(), &err)) {
            Note(err);
            continue;
        }
        done = RunOn(peer, jobText, seqno, waitMs, request.value("handle", std::int64_t{0}), out,
                     beforeResult) == TOutcome::Done;
        peer.Link.reset();
        if (done)
            break;
    }
    if (!done && !engine.MarkRelayed(false, &err))
        Note("unmarking a relayed job: " + err);
    return done;
}

int ServeReportPeer(const TReportPeerSettings& settings, int fd, int stopFd, int busy)
{
    ::signal(SIGPIPE, SIG_IGN);
    std::string err, why;
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx(NewLinkContext(settings.Dir, true, &err),
                                                     FreeLinkContext);
    if (!ctx) {
        ::close(fd);
        Note(err);
        return 1;
    }
    TLinkStream link(fd, ctx.get(), true);
    // Nothing is read from a peer before its certificate is verified, and a peer that does not
    // finish in time is dropped.
    if (!link.Handshake(kVerifyTimeoutMs, &why)) {
        Note("a report peer at " + settings.Peer + " could not be verified (" + why +
             "); dropped");
        return 0;
    }
    if (settings.Verified && !settings.Verified())
        return 0; // evicted while it was silent
    std::string line;
    if (!link.Write(Dump({{"hello", 2}, {"version", LinkVersion()}, {"busy", busy}}),
                    kVerifyTimeoutMs) ||
        !link.ReadLine(&line, settings.LineLimit, kRequestTimeoutMs))
        return 0;
    if (!wire::WithinBounds(line, wire::kRequestBounds, nullptr))
        return 1;
    const wire::json request = wire::json::parse(line, nullptr, false);
    auto text = [&](const char* name) {
        return request.is_object() && request.contains(name) && request[name].is_string()
                   ? request[name].get<std::string>()
                   : std::string();
    };
    const std::string job = text("job"), seqText = text("seqno"), version = text("version");
    if (version != LinkVersion()) {
        Note("the primary at " + settings.Peer + " runs version " + version.substr(0, 40) +
             " and this secondary " + LinkVersion() + ": its report job was refused");
        link.Write(Dump({{"error", std::string("the replica runs another version")}}),
                   kVerifyTimeoutMs);
        return 1;
    }
    long long seqno = 0;
    try {
        seqno = std::stoll(seqText);
    } catch (...) {
        return 1;
    }
    const int waitMs = request.contains("waitMs") && request["waitMs"].is_number_integer()
                           ? std::clamp(request["waitMs"].get<int>(), 0, 600000)
                           : 10000;

    auto engine = TGtmEngine::Open(settings.Dir, &err);
    if (!engine) {
        link.Write(Dump({{"error", "the replica cannot open its database"}}), kVerifyTimeoutMs);
        Note(err);
        return 1;
    }
    std::string reached;
    if (!engine->WaitSeqno(seqno, waitMs, &reached, &err)) {
        link.Write(Dump(reached.empty() ? wire::json{{"error", err}}
                                        : wire::json{{"lag", reached}}),
                   kVerifyTimeoutMs);
        return 0;
    }
    wire::json jobRequest = wire::json::parse(job, nullptr, false);
    const std::int64_t handle =
        jobRequest.is_object() ? jobRequest.value("handle", std::int64_t{0}) : 0;
    // The job keeps what it discloses for the primary's audit.
    if (jobRequest.is_object())
        jobRequest[kRelayDisclosureField] = true;
    long pid = 0;
    int doneFd = -1;
    if (!SpawnJob(settings.Dir,
                  jobRequest.is_object()
                      ? jobRequest.dump(-1, ' ', false, wire::json::error_handler_t::replace)
                      : job,
                  &pid, &doneFd, &err)) {
        link.Write(Dump({{"error", "cannot start the job: " + err}}), kVerifyTimeoutMs);
        return 1;
    }
    if (!engine->JobNew(pid, 0, &err))
        Note("recording job " + std::to_string(pid) + ": " + err);
    // Until the job ends, anything from the primary (or its going away) cancels it.
    bool cancelled = false, termSent = false;
    auto termAt = TClock::now();
    std::string output; // the job's completion
    bool inComplete = false; // past the progress lines that come before it
    for (;;) {
        std::vector<pollfd> fds{{doneFd, POLLIN, 0}};
        if (!cancelled) {
            fds.push_back({fd, POLLIN, 0});
            fds.push_back({stopFd, POLLIN, 0});
        }
        const int r = ::poll(fds.data(), fds.size(), cancelled ? 100 : -1);
        if (r < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char buf[65536];
            const long got = ReadRetry(doneFd, buf, sizeof buf);
            if (got <= 0)
                break;
            if (!cancelled) {
                output.append(buf, static_cast<size_t>(got));
                SendProgress(&output, &inComplete, link, kWriteTimeoutMs);
            }
        }
        if (!cancelled && fds.size() > 1 && (fds[1].revents || fds[2].revents)) {
            engine->JobCancel(pid, &err);
            cancelled = true;
            std::string().swap(output);
            termAt = TClock::now() + std::chrono::milliseconds(settings.CancelGraceMs);
        }
        if (cancelled && !termSent && TClock::now() >= termAt) {
            // GT.M halts cleanly on SIGTERM; never SIGKILL a process with the database open.
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            termSent = true;
        }
    }
    ::close(doneFd);
    int status = 0;
    WaitPidRetry(static_cast<int>(pid), &status, 0);
    if (!cancelled) {
        const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        const std::string disclosed = TakeDisclosedLine(&output);
        if (wire::CompleteFrame(output, handle) != wire::TCompleteFrame::None) {
            // The completion goes to the primary as the job wrote it, after what it disclosed.
            Note("ran a report job for the primary (journal sequence " + seqText + ")");
            if (disclosed.empty() || link.Write(disclosed, kWriteTimeoutMs))
                link.Write(output, kWriteTimeoutMs);
        } else if (!exited) {
            // The job was ended from outside (this instance is stopping): no answer, so the
            // primary passes the report on.
            Note("a report job for the primary ended without a result");
        } else {
            link.Write(Dump({{"error", "the replica's job gave no result"}}), kVerifyTimeoutMs);
        }
    }
    if (!engine->JobDelete(pid, &err))
        Note("deleting job " + std::to_string(pid) + ": " + err);
    return 0;
}
