#include "BrokerJob.h"

#include "BrokerAudit.h"
#include "BrokerDisclosure.h"

#include "GtmEngine.h"
#include "GtmEnvironment.h"
#include "ReplicaRouter.h"
#include "ReportTable.h"
#include "RpcParams.h"
#include "Spawn.h"
#include "WireJson.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

void Say(const std::string& why)
{
    std::fprintf(stderr, "whmr-server: %s\n", why.c_str());
}

// True when pid is a live process of this program (a connection process or a job).
bool IsOurProcess(long pid)
{
    return pid > 0 && ExecutableOf(pid) == SelfExecutable();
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

} // namespace

int PurgeStaleJobs(const std::string& dir)
{
    std::string err;
    auto engine = TGtmEngine::Open(dir, &err);
    std::map<long, long> owners;
    if (!engine || !engine->JobProcesses(&owners, &err)) {
        Say(err);
        return 1;
    }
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
    bool End(bool refused, std::string_view table)
    {
        FWriter.End(refused, table);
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

namespace {

// Runs the job of one request (text, a JSON object) and writes its completion to out. True
// when the job ended without error and the process may serve the next one; otherwise
// *status is the process's exit status (1: a request it could not take).
bool RunOneJob(TGtmEngine* engine, const std::string& engineErr, const std::string& dir,
               const std::string& text, int out, int* status)
{
    *status = 1;
    wire::json request = wire::json::parse(text, nullptr, false);
    const wire::json* handle = request.is_object() && request.contains("handle")
                                   ? &request["handle"]
                                   : nullptr;
    if (!handle || !handle->is_number_integer() || handle->get<std::int64_t>() <= 0) {
        Say("job: a request without its handle");
        return false;
    }
    TResultOut result(out, handle->get<std::int64_t>());
    if (!engine) {
        result.Fail("the server cannot open its database");
        Say("job: " + engineErr);
        return false;
    }
    wire::TParamList params;
    std::string why;
    if (!request.contains("rpc") || !request["rpc"].is_string() || !request.contains("duz") ||
        !request["duz"].is_number_integer() || !request.contains("params") ||
        !wire::DecodeParams(request["params"], params, &why)) {
        result.Fail("bad job request " + why);
        return false;
    }
    *status = 0;
    // A report job writes its disclosure event, with the rows it returned and the patients
    // the report recorded, into the audit file the connection process names.
    std::string err;
    nlohmann::json disclosure;
    std::string store;
    if (request.contains("disclosure") && request["disclosure"].is_object() &&
        request.contains("audit") && request["audit"].is_string()) {
        disclosure = request["disclosure"];
        const std::string auditPath = request["audit"].get<std::string>();
        if (!OpenAudit(auditPath, &err))
            Say("job: " + err);
        if (disclosure.contains("id") && disclosure["id"].is_string())
            store = MakeDisclosureStore(auditPath, disclosure["id"].get<std::string>());
    }
    // The disclosure event is written before the result goes out: the connection sends the
    // result on as soon as it is whole.
    const auto relayed = [&](const std::string& disclosed) {
        // The secondary made the report and said what it listed.
        if (!disclosure.is_null())
            AuditRelayedDisclosure(disclosure, store, disclosed);
    };
    if (RunOnReplica(*engine, AbsolutePath(dir), request, out, relayed))
        return true;
    // A job a secondary makes for a primary keeps its store to send with the result.
    const bool relay = request.contains(kRelayDisclosureField) &&
                       request[kRelayDisclosureField].is_boolean() &&
                       request[kRelayDisclosureField].get<bool>();
    if (relay)
        store = MakeRelayStore(AbsolutePath(dir));
    const std::vector<TRpcParam> rpcParams = ToRpcParams(params);
    engine->SetCpuLimit(request.contains("cpuLimit") && request["cpuLimit"].is_number_integer()
                            ? request["cpuLimit"].get<int>()
                            : 0);
    TRpcFailure failure;
    bool refused = false;
    bool clean = false;
    long rows = 0;
    const TDiscloseScope scope(store);
    // A write that fails means the connection process is gone: nobody waits for the rest.
    if (!engine->RunJob(
            request["rpc"].get<std::string>(), request["duz"].get<std::int64_t>(), rpcParams,
            [&](std::string_view line) {
                ++rows;
                return result.Line(line);
            },
            &refused, &failure)) {
        result.Fail(failure.Message);
    } else {
        // A table that cannot be taken leaves the report as it is: its lines are whole.
        std::string records;
        if (!engine->JobTable(&records, &err))
            Say("job: the report's table: " + err);
        if (!disclosure.is_null() && !refused) {
            AuditDisclosure(disclosure, store, rows);
            store.clear();
        }
        clean = result.End(refused, ReportTableJson(records));
        if (clean && relay && !refused) {
            const std::string line = RelayedDisclosureLine(store, rows);
            WriteAll(out, line.data(), line.size());
            store.clear();
        }
    }
    // Nothing that went out unrecorded is kept.
    if (!store.empty())
        ::unlink(store.c_str());
    return clean;
}

// The next request line from fd (its newline dropped) into *line, with what was read past it
// kept in *pending; false at the end of the input.
bool ReadRequest(int fd, std::string* pending, std::string* line)
{
    char buf[65536];
    for (;;) {
        const std::size_t end = pending->find('\n');
        if (end != std::string::npos) {
            line->assign(*pending, 0, end);
            pending->erase(0, end + 1);
            return true;
        }
        const long n = ReadRetry(fd, buf, sizeof buf);
        if (n <= 0) {
            // A last request without its newline is still one.
            line->swap(*pending);
            pending->clear();
            return !line->empty();
        }
        pending->append(buf, static_cast<size_t>(n));
    }
}

} // namespace

int RunJobProcess(const std::string& dir)
{
    // A job outlives no connection: when the process that started it ends, however it ends,
    // the job is stopped (GT.M halts cleanly on SIGTERM) and its data cleared by purge-jobs.
    // A process waiting for its request sees the end of its standard input instead.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    PreferAsOomVictim();
    // The request and the result have descriptors of their own; M's principal device is
    // /dev/null, so that nothing M writes can mix with the result.
    const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (in < 0 || out < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0) {
        Say("job: " + std::string(std::strerror(errno)));
        return 1;
    }
    ::close(null);
    // The report routines write their progress to this pipe too, before the result, through
    // a device of their own (PROGRESS^ZEMOWHRU).
    const std::string progressDevice = "/proc/self/fd/" + std::to_string(out);
    ::setenv("WHMR_PROGRESS", progressDevice.c_str(), 1);
    // GT.M is started and the dispatcher linked before the request comes, so that a process
    // spawned ahead of need runs its job at once. The database is opened only by the job: a
    // process that has it open when another is killed outright stalls for about a minute, and
    // so would the next start of the server.
    std::string err;
    auto engine = TGtmEngine::Open(dir, &err);
    if (engine && !engine->JobReady(&err))
        engine.reset();
    // One request a line. A process whose job ended without error waits for the next one
    // with its database open and its string pool grown (its connection decides whether it
    // does); the end of the input, or an empty line, ends it.
    std::string pending;
    std::string text;
    while (ReadRequest(in, &pending, &text) && !text.empty()) {
        ::prctl(PR_SET_NAME, kJobProcessName);
        int status = 0;
        // The connection sends a result on at the end of this output, not after GT.M's end.
        if (!RunOneJob(engine.get(), err, dir, text, out, &status)) {
            ::close(out);
            return status;
        }
        // Nothing of this job reaches the next: no local, lock, open transaction or error
        // handler of it stays.
        std::string why;
        if (!engine->JobReset(&why)) {
            Say("job: " + why);
            ::close(out);
            return 1;
        }
        ::prctl(PR_SET_NAME, kWaitingProcessName);
        std::string().swap(text);
    }
    ::close(out);
    return 0;
}
