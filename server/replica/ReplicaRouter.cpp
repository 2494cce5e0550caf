#include "ReplicaRouter.h"

#include "Replication.h"
#include "RpcParams.h"
#include "Spawn.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netdb.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kHelloTimeoutMs = 2000;
constexpr int kRequestTimeoutMs = 30000;
// The lines of a job's progress, written before its completion (PROGRESS^ZEMOWHRU).
constexpr std::string_view kProgressMark = "#progress ";

// Sends the whole progress lines at the front of a job's output to the primary and drops
// them; what follows them is the completion.
void SendProgress(std::string* output, bool* inComplete, int fd)
{
    while (!*inComplete && !output->empty()) {
        if (output->rfind(kProgressMark, 0) != 0 && output->size() >= kProgressMark.size()) {
            *inComplete = true;
            return;
        }
        const std::size_t end = output->find('\n');
        if (end == std::string::npos)
            return;
        WriteAll(fd, output->data(), end + 1);
        output->erase(0, end + 1);
    }
}

void Note(const std::string& text)
{
    std::fprintf(stderr, "whmr-server: %s\n", text.c_str());
}

std::string Hex(const unsigned char* bytes, size_t n)
{
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, n);
    out.pop_back();
    return out;
}

std::string Nonce()
{
    unsigned char n[32];
    randombytes_buf(n, sizeof n);
    return Hex(n, sizeof n);
}

bool ReadKey(const std::string& dir, unsigned char key[crypto_auth_KEYBYTES], std::string* err)
{
    std::ifstream in(ReplicaKeyFile(dir));
    std::string hex;
    size_t len = 0;
    if (!(in >> hex) || sodium_hex2bin(key, crypto_auth_KEYBYTES, hex.data(), hex.size(), nullptr,
                                       &len, nullptr) != 0 ||
        len != crypto_auth_KEYBYTES) {
        *err = "no replication key in " + ReplicaKeyFile(dir);
        return false;
    }
    sodium_memzero(hex.data(), hex.size());
    return true;
}

std::string Mac(const std::string& text, const unsigned char* key)
{
    unsigned char mac[crypto_auth_BYTES];
    crypto_auth(mac, reinterpret_cast<const unsigned char*>(text.data()), text.size(), key);
    return Hex(mac, sizeof mac);
}

bool MacMatches(const std::string& hex, const std::string& text, const unsigned char* key)
{
    unsigned char mac[crypto_auth_BYTES];
    size_t len = 0;
    if (sodium_hex2bin(mac, sizeof mac, hex.data(), hex.size(), nullptr, &len, nullptr) != 0 ||
        len != sizeof mac)
        return false;
    return crypto_auth_verify(mac, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size(), key) == 0;
}

// Lines of a socket, each at most limit bytes.
class TLineReader final
{
public:
    TLineReader(int fd, size_t limit) : FFd(fd), FLimit(limit) {}

    // Reads the next line within timeoutMs (-1: no limit). False at end, error, timeout or a
    // line over the limit.
    bool Next(std::string* line, int timeoutMs)
    {
        const auto until = TClock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t eol = FBuf.find('\n', FScanned);
            if (eol != std::string::npos) {
                line->assign(FBuf, 0, eol);
                FBuf.erase(0, eol + 1);
                FScanned = 0;
                return true;
            }
            FScanned = FBuf.size();
            if (FBuf.size() > FLimit)
                return false;
            int wait = -1;
            if (timeoutMs >= 0) {
                wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            until - TClock::now())
                                            .count());
                if (wait <= 0)
                    return false;
            }
            pollfd p{FFd, POLLIN, 0};
            const int r = ::poll(&p, 1, wait);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            char buf[65536];
            const long n = ReadRetry(FFd, buf, sizeof buf);
            if (n <= 0)
                return false;
            FBuf.append(buf, static_cast<size_t>(n));
        }
    }

private:
    int FFd;
    size_t FLimit;
    std::string FBuf;
    size_t FScanned = 0;
};

bool SendLine(int fd, const wire::json& value)
{
    const std::string text = value.dump(-1, ' ', false, wire::json::error_handler_t::replace) + "\n";
    return WriteAll(fd, text.data(), text.size());
}

// Connects to HOST:PORT (numeric) within timeoutMs; -1 with a reason.
int Connect(const std::string& at, int timeoutMs, std::string* err)
{
    const size_t colon = at.rfind(':');
    if (colon == std::string::npos) {
        *err = "not HOST:PORT: " + at;
        return -1;
    }
    std::string host = at.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), at.substr(colon + 1).c_str(), &hints, &res) != 0 || !res) {
        *err = "not a numeric address: " + at;
        return -1;
    }
    const int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int rc = fd < 0 ? -1 : ::connect(fd, res->ai_addr, res->ai_addrlen);
    ::freeaddrinfo(res);
    if (rc != 0 && fd >= 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int soErr = 0;
        socklen_t len = sizeof soErr;
        rc = ::poll(&p, 1, timeoutMs) == 1 &&
                     ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) == 0 && soErr == 0
                 ? 0
                 : -1;
        if (soErr)
            errno = soErr;
        else if (rc != 0)
            errno = ETIMEDOUT;
    }
    if (rc != 0) {
        *err = "cannot reach the replica at " + at + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

struct TPeer
{
    std::string At;
    int Fd = -1;
    long Busy = 0;
    std::string Nonce;
    bool Reachable = false;
};

// Connects to a replica and reads its hello.
bool Hello(TPeer* peer, std::string* err)
{
    peer->Fd = Connect(peer->At, kHelloTimeoutMs, err);
    if (peer->Fd < 0)
        return false;
    TLineReader reader(peer->Fd, 4096);
    std::string line;
    const wire::json hello = reader.Next(&line, kHelloTimeoutMs)
                                 ? wire::json::parse(line, nullptr, false)
                                 : wire::json();
    if (!hello.is_object() || !hello.contains("nonce") || !hello["nonce"].is_string() ||
        !hello.contains("busy") || !hello["busy"].is_number_integer()) {
        *err = "the replica at " + peer->At + " did not greet as a report listener";
        ::close(peer->Fd);
        peer->Fd = -1;
        return false;
    }
    peer->Nonce = hello["nonce"].get<std::string>();
    peer->Busy = hello["busy"].get<long>();
    return true;
}

enum class TOutcome
{
    Done,  // the result was written out
    Retry  // try the next replica
};

// Runs the job on one greeted replica.
TOutcome RunOn(TPeer& peer, const std::string& job, const std::string& seqno, int waitMs,
               const unsigned char* key, std::int64_t handle, int out)
{
    const std::string mine = Nonce();
    const wire::json request{{"mac", Mac(peer.Nonce + mine + job, key)},
                             {"nonce", mine},
                             {"seqno", seqno},
                             {"waitMs", waitMs},
                             {"job", job}};
    TLineReader reader(peer.Fd, static_cast<size_t>(1) << 40);
    std::string line;
    if (!SendLine(peer.Fd, request) || !reader.Next(&line, kRequestTimeoutMs)) {
        Note("the replica at " + peer.At + " refused the report job");
        return TOutcome::Retry;
    }
    const wire::json proof = wire::json::parse(line, nullptr, false);
    if (!proof.is_object() || !proof.contains("mac") || !proof["mac"].is_string() ||
        !MacMatches(proof["mac"].get<std::string>(), mine + peer.Nonce, key)) {
        Note("the replica at " + peer.At + " does not hold this primary's replication key");
        return TOutcome::Retry;
    }
    // A report may run for minutes; the broker ends this process when the job is cancelled.
    if (!reader.Next(&line, -1)) {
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
    // Its job's progress lines come first: passed on as they come, for the connection to relay.
    while (line.rfind(kProgressMark, 0) == 0) {
        line += '\n';
        WriteAll(out, line.data(), line.size());
        if (!reader.Next(&line, -1)) {
            Note("the replica at " + peer.At + " went away during a report; trying another");
            return TOutcome::Retry;
        }
    }
    // The replica's job wrote the completion itself: it goes on as it came, unread.
    line += '\n';
    if (wire::CompleteFrame(line, handle) == wire::TCompleteFrame::None) {
        // An error of the replica itself, or the bare lines a replica of an earlier version
        // answers with.
        const wire::json answer = wire::json::parse(line, nullptr, false);
        wire::TCompleteParams complete{handle, true, {}, "the replica's answer could not be read",
                                       false};
        if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
            complete.Error = answer["error"].get<std::string>();
        } else if (answer.is_object() && answer.contains("lines") && answer["lines"].is_array()) {
            complete.Failed = false;
            for (const auto& text : answer["lines"])
                complete.Lines.push_back(text.is_string() ? text.get<std::string>() : "");
        }
        line = wire::MakeNotification(wire::kComplete, wire::EncodeComplete(complete));
    }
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

bool RunOnReplica(TGtmEngine& engine, const std::string& dir, const wire::json& request, int out)
{
    if (!request.contains("replicas") || !request["replicas"].is_array())
        return false;
    // First the writes to clinical data that belong to the request, which a secondary cannot
    // make; a report that writes more as it runs stays here.
    wire::TParamList params;
    std::string why;
    if (!wire::DecodeParams(request["params"], params, why))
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
    unsigned char key[crypto_auth_KEYBYTES];
    if (sodium_init() < 0 || !ReadKey(dir, key, &err) || !engine.JournalSeqno(&seqno, &err)) {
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
    const std::string jobText = job.dump(-1, ' ', false, wire::json::error_handler_t::replace);

    std::vector<TPeer> peers;
    for (const auto& at : request["replicas"])
        if (at.is_string())
            peers.push_back(TPeer{at.get<std::string>(), -1, 0, {}, false});
    // Ties are broken at random, so jobs asked for at once spread over equal replicas.
    std::shuffle(peers.begin(), peers.end(), std::mt19937(std::random_device{}()));
    for (TPeer& peer : peers) {
        if (!Hello(&peer, &err))
            Note(err);
    }
    std::stable_sort(peers.begin(), peers.end(), [](const TPeer& a, const TPeer& b) {
        return (a.Fd >= 0) != (b.Fd >= 0) ? a.Fd >= 0 : a.Busy < b.Busy;
    });
    // Only the first keeps its connection; a later one greets again when its turn comes.
    for (size_t i = 1; i < peers.size(); ++i)
        if (peers[i].Fd >= 0) {
            ::close(peers[i].Fd);
            peers[i].Fd = -1;
            peers[i].Reachable = true;
        }
    if (!peers.empty() && peers[0].Fd >= 0)
        peers[0].Reachable = true;
    // The primary is a candidate too: when it runs fewer jobs than the least busy replica, the
    // job stays here (on a tie the replica takes it, sparing the primary's clinical work).
    long here = 0;
    if (!peers.empty() && peers[0].Reachable && engine.LocalJobs(&here, &err) &&
        here < peers[0].Busy) {
        Note("report job runs on the primary, the least busy (" + std::to_string(here) +
             " other jobs here, " + std::to_string(peers[0].Busy) + " on " + peers[0].At + ")");
        ::close(peers[0].Fd);
        peers.clear();
    }
    bool done = false;
    for (TPeer& peer : peers) {
        if (!peer.Reachable)
            continue;
        if (peer.Fd < 0 && !Hello(&peer, &err)) {
            Note(err);
            continue;
        }
        done = RunOn(peer, jobText, seqno, waitMs, key, request.value("handle", std::int64_t{0}),
                     out) == TOutcome::Done;
        ::close(peer.Fd);
        peer.Fd = -1;
        if (done)
            break;
    }
    sodium_memzero(key, sizeof key);
    if (!done && !engine.MarkRelayed(false, &err))
        Note("unmarking a relayed job: " + err);
    return done;
}

int ServeReportPeer(const TReportPeerSettings& settings, int fd, int stopFd, int busy)
{
    ::signal(SIGPIPE, SIG_IGN);
    std::string err;
    unsigned char key[crypto_auth_KEYBYTES];
    if (sodium_init() < 0 || !ReadKey(settings.Dir, key, &err)) {
        Note(err);
        return 1;
    }
    const std::string mine = Nonce();
    TLineReader reader(fd, settings.LineLimit);
    std::string line;
    if (!SendLine(fd, {{"hello", 1}, {"nonce", mine}, {"busy", busy}}) ||
        !reader.Next(&line, kRequestTimeoutMs))
        return 0;
    // The peer is not known until its MAC is checked: a line of hostile shape is not read.
    if (!wire::WithinBounds(line, wire::kRequestBounds, nullptr))
        return 1;
    const wire::json request = wire::json::parse(line, nullptr, false);
    auto text = [&](const char* name) {
        return request.is_object() && request.contains(name) && request[name].is_string()
                   ? request[name].get<std::string>()
                   : std::string();
    };
    const std::string job = text("job"), theirs = text("nonce"), seqText = text("seqno");
    if (theirs.empty() || !MacMatches(text("mac"), mine + theirs + job, key)) {
        Note("a report peer without this instance's replication key was refused");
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
    if (!SendLine(fd, {{"mac", Mac(theirs + mine, key)}}))
        return 0;
    sodium_memzero(key, sizeof key);

    auto engine = TGtmEngine::Open(settings.Dir, &err);
    if (!engine) {
        SendLine(fd, {{"error", "the replica cannot open its database"}});
        Note(err);
        return 1;
    }
    std::string reached;
    if (!engine->WaitSeqno(seqno, waitMs, &reached, &err)) {
        SendLine(fd, reached.empty() ? wire::json{{"error", err}} : wire::json{{"lag", reached}});
        return 0;
    }
    const wire::json jobRequest = wire::json::parse(job, nullptr, false);
    const std::int64_t handle =
        jobRequest.is_object() ? jobRequest.value("handle", std::int64_t{0}) : 0;
    long pid = 0;
    int doneFd = -1;
    if (!SpawnJob(settings.Dir, job, &pid, &doneFd, &err)) {
        SendLine(fd, {{"error", "cannot start the job: " + err}});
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
                SendProgress(&output, &inComplete, fd);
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
        if (wire::CompleteFrame(output, handle) != wire::TCompleteFrame::None) {
            // The completion goes to the primary as the job wrote it.
            Note("ran a report job for the primary (journal sequence " + seqText + ")");
            WriteAll(fd, output.data(), output.size());
        } else if (!exited) {
            // The job was ended from outside (this instance is stopping): no answer, so the
            // primary passes the report on.
            Note("a report job for the primary ended without a result");
        } else {
            SendLine(fd, {{"error", "the replica's job gave no result"}});
        }
    }
    if (!engine->JobDelete(pid, &err))
        Note("deleting job " + std::to_string(pid) + ": " + err);
    return 0;
}
