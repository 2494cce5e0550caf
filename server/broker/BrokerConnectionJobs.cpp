// TBrokerConnection: its job processes, the one waiting ahead of need and those running, their
// results and their ends.
#include "BrokerConnection.h"

#include "BrokerAudit.h"
#include "ReplicaRouter.h"
#include "Spawn.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

std::size_t TBrokerConnection::RunningJobs() const
{
    // A cancelled job is no longer the client's: it only waits here for its process to end.
    return static_cast<std::size_t>(std::count_if(
        FJobs.begin(), FJobs.end(), [](const auto& job) { return !job.second.Cancelled; }));
}

void TBrokerConnection::EnsureSpare()
{
    // None while a job could not use it: not signed on, closing, or at the job limit.
    if (FSpare.Pid || !FLoggedIn || FClosing || !FStream.IsOpen() ||
        RunningJobs() >= FOptions.MaxJobs)
        return;
    std::string err;
    // On failure the next start tries again, and says why.
    if (!SpawnJobProcess(FOptions.Dir, &FSpare.Pid, &FSpare.ReqFd, &FSpare.DoneFd, &err))
        FSpare = {};
}

void TBrokerConnection::EndSpare()
{
    if (!FSpare.Pid)
        return;
    // An empty request: the process ends by itself, having done nothing.
    ::close(FSpare.ReqFd);
    ::close(FSpare.DoneFd);
    WaitPidRetry(static_cast<int>(FSpare.Pid), nullptr, 0);
    FSpare = {};
}

bool TBrokerConnection::TakeJobProcess(TJobProcess* process, std::string* err)
{
    if (FSpare.Pid) {
        // Its output ends only when it does: one that ended while it waited is not used.
        pollfd p{FSpare.DoneFd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0) {
            *process = FSpare;
            FSpare = {};
            return true;
        }
        EndSpare();
    }
    return SpawnJobProcess(FOptions.Dir, &process->Pid, &process->ReqFd, &process->DoneFd, err);
}

bool TBrokerConnection::StartJob(std::int64_t handle, const wire::TCallParams& call,
                                 const nlohmann::json& disclosure, std::string* err)
{
    TJobProcess process;
    if (!TakeJobProcess(&process, err))
        return false;
    if (!FEngine->JobNew(process.Pid, static_cast<long>(handle), err))
        std::fprintf(stderr, "whmr-server: recording job %ld: %s\n", process.Pid, err->c_str());
    TJob job;
    job.Pid = process.Pid;
    job.DoneFd = process.DoneFd;
    FJobs[handle] = std::move(job);

    wire::json request{{"rpc", call.Rpc},
                       {"duz", FDuz},
                       {"params", wire::EncodeParams(call.Params)},
                       {"handle", handle},
                       {"cpuLimit", FOptions.RequestCpuLimitSec}};
    // The job writes the disclosure event itself, with what it returned.
    if (!disclosure.is_null()) {
        request["disclosure"] = disclosure;
        request["disclosure"]["handle"] = handle;
        request["audit"] = FOptions.AuditPath;
    }
    AddReplicaRoute({FOptions.ReportReplicas, FOptions.ReplicaWaitMs}, call, &request);
    const std::string text = request.dump(-1, ' ', false, wire::json::error_handler_t::replace);
    // A job that died before reading ends without a result; its completion says so.
    WriteAll(process.ReqFd, text.data(), text.size());
    ::close(process.ReqFd);
    return true;
}

void TBrokerConnection::ReadJobOutput(std::int64_t handle, char* buf, std::size_t size)
{
    const auto it = FJobs.find(handle);
    if (it == FJobs.end())
        return;
    TJob& job = it->second;
    const long got = ReadRetry(job.DoneFd, buf, size);
    if (got <= 0)
        return JobEnded(handle);
    // A cancelled job's result is dropped as it comes.
    if (!job.Cancelled) {
        job.Output.append(buf, static_cast<std::size_t>(got));
        RelayProgress(handle, job);
    }
}

void TBrokerConnection::RelayProgress(std::int64_t handle, TJob& job)
{
    constexpr std::string_view kMark = "#progress ";
    constexpr auto kEvery = std::chrono::milliseconds(250);
    while (!job.InComplete && !job.Output.empty()) {
        if (job.Output[0] != '#') {
            job.InComplete = true;
            return;
        }
        const std::size_t end = job.Output.find('\n');
        if (end == std::string::npos) {
            // A progress line is a few dozen bytes; anything longer is not one.
            if (job.Output.size() > 256)
                job.InComplete = true;
            return;
        }
        const std::string line = job.Output.substr(0, end);
        job.Output.erase(0, end + 1);
        wire::TProgressParams p{handle, 0, -1};
        long long done = 0;
        long long total = 0;
        char extra = 0;
        const bool known = line.rfind(kMark, 0) == 0;
        const std::string rest = known ? line.substr(kMark.size()) : std::string();
        const int got = known ? std::sscanf(rest.c_str(), "%lld %lld %c", &done, &total, &extra)
                              : 0;
        if (got < 1 || got > 2 || done < 0 || (got == 2 && (total < 0 || done > total)))
            continue;
        p.Done = done;
        p.Total = got == 2 ? total : -1;
        const TClock::time_point now = TClock::now();
        if (!FStream.IsOpen() || now - job.ProgressAt < kEvery)
            continue;
        job.ProgressAt = now;
        Send(wire::MakeNotification(wire::kProgress, wire::EncodeProgress(p)));
    }
}

void TBrokerConnection::JobEnded(std::int64_t handle)
{
    const auto it = FJobs.find(handle);
    if (it == FJobs.end())
        return;
    TJob job = std::move(it->second);
    FJobs.erase(it);
    ::close(job.DoneFd);
    std::string err;
    std::string outcome = job.Cancelled ? "cancelled" : "client gone";
    if (!job.Cancelled && FStream.IsOpen()) {
        // The job wrote its completion whole, or it did not: one cut short (a job that died
        // writing it) never reaches the wire.
        const wire::TCompleteFrame frame = wire::CompleteFrame(job.Output, handle);
        if (frame == wire::TCompleteFrame::None) {
            std::string().swap(job.Output);
            Send(wire::MakeNotification(
                wire::kComplete,
                wire::EncodeComplete({handle, true, {}, "the job ended without a result", false})));
        } else {
            Send(job.Output);
        }
        outcome = frame == wire::TCompleteFrame::Lines ? "done" : "failed";
    }
    // The job ends its output before its process ends; the result has gone out meanwhile.
    int status = 0;
    WaitPidRetry(static_cast<int>(job.Pid), &status, 0);
    if (job.Audited)
        Audit("report-end",
              {{"user", FUserName},
               {"duz", FDuz},
               {"handle", handle},
               {"outcome", outcome},
               {"exit", WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status)}});
    if (!FEngine->JobDelete(job.Pid, &err))
        std::fprintf(stderr, "whmr-server: deleting job %ld: %s\n", job.Pid, err.c_str());
    FLastActivity = TClock::now();
    EnsureSpare();
}

void TBrokerConnection::CancelJob(TJob& job)
{
    if (job.Cancelled)
        return;
    std::string err;
    if (!FEngine->JobCancel(job.Pid, &err))
        std::fprintf(stderr, "whmr-server: cancelling job %ld: %s\n", job.Pid, err.c_str());
    job.Cancelled = true;
    std::string().swap(job.Output);
    job.TermAt = TClock::now() + std::chrono::milliseconds(FOptions.CancelGraceMs);
}

void TBrokerConnection::EndAllJobs()
{
    for (auto& [handle, job] : FJobs)
        CancelJob(job);
}
