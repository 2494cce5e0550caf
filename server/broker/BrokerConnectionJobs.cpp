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

namespace {

// The private memory of process pid (its heap, M's string pool and locals; not the database's
// shared buffers), in KiB; -1 when it cannot be read.
long PrivateMemoryKiB(long pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (!f)
        return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "RssAnon: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

} // namespace

std::size_t TBrokerConnection::RunningJobs() const
{
    // A cancelled job is no longer the client's: it only waits here for its process to end (or,
    // detached, runs on for others).
    return static_cast<std::size_t>(
        std::count_if(FJobs.begin(), FJobs.end(), [](const auto& job) {
            return !job.second.Cancelled && !job.second.Detached;
        }));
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
    Retire(FSpare);
    FSpare = {};
}

void TBrokerConnection::Retire(TJobProcess process)
{
    // The end of its input: a waiting process ends by itself, having done nothing more.
    if (process.ReqFd >= 0)
        ::close(process.ReqFd);
    process.ReqFd = -1;
    FRetired.push_back(process);
}

void TBrokerConnection::ReadRetired(long pid, char* buf, std::size_t size)
{
    const auto it = std::find_if(FRetired.begin(), FRetired.end(),
                                 [&](const TJobProcess& p) { return p.Pid == pid; });
    if (it == FRetired.end())
        return;
    // Nothing it writes now is anyone's; its output ends when it does.
    if (ReadRetry(it->DoneFd, buf, size) > 0)
        return;
    ::close(it->DoneFd);
    WaitPidRetry(static_cast<int>(it->Pid), nullptr, 0);
    FRetired.erase(it);
}

void TBrokerConnection::EndRetired()
{
    std::vector<char> buf(65536);
    while (!FRetired.empty())
        ReadRetired(FRetired.back().Pid, buf.data(), buf.size());
}

bool TBrokerConnection::TakeJobProcess(TJobProcess* process, std::string* err)
{
    if (FSpare.Pid) {
        // It writes nothing while it waits: output, or its end, means it is no use.
        pollfd p{FSpare.DoneFd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0) {
            *process = FSpare;
            FSpare = {};
            return true;
        }
        EndSpare();
    }
    *process = {};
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
    job.Process = process;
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
    // One line (the dump escapes every newline); the pipe stays open for the next request.
    const std::string text =
        request.dump(-1, ' ', false, wire::json::error_handler_t::replace) + "\n";
    // A job that died before reading ends without a result; its completion says so.
    if (!WriteAll(process.ReqFd, text.data(), text.size())) {
        ::close(process.ReqFd);
        FJobs[handle].Process.ReqFd = -1;
    }
    return true;
}

void TBrokerConnection::ReadJobOutput(std::int64_t handle, char* buf, std::size_t size)
{
    const auto it = FJobs.find(handle);
    if (it == FJobs.end())
        return;
    TJob& job = it->second;
    if (job.Follow)
        return ReadFollowed(handle);
    const long got = ReadRetry(job.Process.DoneFd, buf, size);
    if (got <= 0)
        return JobEnded(handle);
    // A cancelled job's result is dropped as it comes.
    if (job.Cancelled)
        return;
    job.Output.append(buf, static_cast<std::size_t>(got));
    RelayProgress(handle, job);
    // Those who follow the run take the completion as it comes.
    if (job.Run && job.InComplete) {
        job.Run->Append(std::string_view(job.Output).substr(job.RunWritten));
        job.RunWritten = job.Output.size();
    }
    // The completion is one line: whole at its newline, while its process may live on.
    if (job.InComplete && !job.Output.empty() && job.Output.back() == '\n')
        JobCompleted(handle);
}

bool TBrokerConnection::KeepsProcess(const TJob& job) const
{
    if (job.Cancelled || FClosing || !FStream.IsOpen() || !FLoggedIn ||
        job.Process.ReqFd < 0 || job.Process.Served + 1 >= FOptions.JobReuse)
        return false;
    const long kib = PrivateMemoryKiB(job.Process.Pid);
    return kib >= 0 && kib <= static_cast<long>(FOptions.JobMemoryMiB) * 1024;
}

void TBrokerConnection::JobCompleted(std::int64_t handle)
{
    TJob& job = FJobs[handle];
    // A failure or a torn line is sent once the process has ended (JobEnded), which it does
    // when its input ends.
    if (wire::CompleteFrame(job.Output, handle) != wire::TCompleteFrame::Lines ||
        !KeepsProcess(job)) {
        if (job.Process.ReqFd >= 0)
            ::close(job.Process.ReqFd);
        job.Process.ReqFd = -1;
        return;
    }
    EndRun(job);
    if (!job.Detached)
        Send(job.Output);
    std::string().swap(job.Output);
    if (job.Audited)
        Audit("report-end", {{"user", FUserName},
                             {"duz", FDuz},
                             {"handle", handle},
                             {"outcome", job.Detached ? "cancelled" : "done"},
                             {"exit", nullptr}});
    std::string err;
    if (!FEngine->JobDelete(job.Process.Pid, &err))
        std::fprintf(stderr, "whmr-server: deleting job %ld: %s\n", job.Process.Pid,
                     err.c_str());
    TJobProcess warm = job.Process;
    ++warm.Served;
    FJobs.erase(handle);
    // At most one process waits: a warm one before one that has served nothing.
    if (FSpare.Pid && FSpare.Served == 0)
        EndSpare();
    if (FSpare.Pid)
        Retire(warm);
    else
        FSpare = warm;
    FLastActivity = TClock::now();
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
        // Those who follow the run take it at their own pace.
        if (job.Run)
            job.Run->Append(line + '\n');
        const TClock::time_point now = TClock::now();
        if (!FStream.IsOpen() || job.Detached || now - job.ProgressAt < kEvery)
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
    ::close(job.Process.DoneFd);
    if (job.Process.ReqFd >= 0)
        ::close(job.Process.ReqFd);
    std::string err;
    std::string outcome = job.Cancelled || job.Detached ? "cancelled" : "client gone";
    if (!job.Cancelled) {
        // The job wrote its completion whole, or it did not: one cut short (a job that died
        // writing it) never reaches the wire.
        const wire::TCompleteFrame frame = wire::CompleteFrame(job.Output, handle);
        // Followers that had part of a torn line take this one after it, which their check
        // of the frame refuses as well.
        if (frame == wire::TCompleteFrame::None) {
            job.Output = wire::MakeNotification(
                wire::kComplete,
                wire::EncodeComplete({handle, true, {}, "the job ended without a result", false}));
            job.RunWritten = 0;
        }
        EndRun(job);
        if (!job.Detached && FStream.IsOpen()) {
            Send(job.Output);
            outcome = frame == wire::TCompleteFrame::Lines ? "done" : "failed";
        }
    }
    // The job ends its output before its process ends; the result has gone out meanwhile.
    int status = 0;
    WaitPidRetry(static_cast<int>(job.Process.Pid), &status, 0);
    if (job.Audited)
        Audit("report-end",
              {{"user", FUserName},
               {"duz", FDuz},
               {"handle", handle},
               {"outcome", outcome},
               {"exit", WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status)}});
    if (!FEngine->JobDelete(job.Process.Pid, &err))
        std::fprintf(stderr, "whmr-server: deleting job %ld: %s\n", job.Process.Pid,
                     err.c_str());
    FLastActivity = TClock::now();
    EnsureSpare();
}

void TBrokerConnection::CancelJob(TJob& job)
{
    if (job.Cancelled || job.Detached)
        return;
    // A follower's wait ends here; a run someone follows goes on for them.
    if (job.Follow || (job.Run && job.Run->Close())) {
        job.Cancelled = job.Follow != nullptr;
        job.Detached = !job.Follow;
        return;
    }
    std::string err;
    if (!FEngine->JobCancel(job.Process.Pid, &err))
        std::fprintf(stderr, "whmr-server: cancelling job %ld: %s\n", job.Process.Pid,
                     err.c_str());
    job.Cancelled = true;
    std::string().swap(job.Output);
    // A cancelled job's process serves no other: it ends once the job has stopped.
    if (job.Process.ReqFd >= 0)
        ::close(job.Process.ReqFd);
    job.Process.ReqFd = -1;
    job.TermAt = TClock::now() + std::chrono::milliseconds(FOptions.CancelGraceMs);
}

void TBrokerConnection::EndAllJobs()
{
    for (auto& [handle, job] : FJobs)
        CancelJob(job);
}
