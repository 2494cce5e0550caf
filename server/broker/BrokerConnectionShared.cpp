// TBrokerConnection: identical report requests served by one run (BrokerSharedRun.h), as its
// leader or as one who follows it.
#include "BrokerConnection.h"

#include "BrokerAudit.h"
#include "BrokerDisclosure.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

// Returns an empty string both for a call that cannot share a run and when the engine cannot give
// the user's keys or the change mark; the second case is only logged, so the caller gets no error.
std::string TBrokerConnection::SharedKey(const wire::TCallParams& call)
{
    if (!IsShareableRun(call))
        return std::string();
    // The same report for the same keys, on clinical data unchanged since the run began.
    std::vector<std::string> keys;
    std::string mark;
    std::string err;
    if (!FEngine->UserKeys(FDuz, &keys, &err) || !FEngine->ChangeMark(&mark, &err)) {
        std::fprintf(stderr, "whmr-server: a report that could share a run: %s\n", err.c_str());
        return std::string();
    }
    return SharedRunKey(call, keys, mark, FDuz);
}

// Enters the follower in FJobs as a job without a process: ReadJobOutput sees Follow set and
// passes its input to ReadFollowed. On false nothing was entered.
bool TBrokerConnection::FollowRun(std::int64_t handle, const std::string& key,
                                  const nlohmann::json& disclosure)
{
    std::unique_ptr<TRunFollower> follow = TRunFollower::Open(SharedRunDir(FOptions.Dir), key);
    if (!follow)
        return false;
    TJob job;
    // Taken before the move below empties follow. The paths that drop a follower never close this
    // descriptor, unlike a process's DoneFd in JobEnded.
    job.Process.DoneFd = follow->WatchFd();
    job.Follow = std::move(follow);
    if (!disclosure.is_null()) {
        job.Disclosure = disclosure;
        job.Disclosure["handle"] = handle;
        job.Disclosure["shared"] = true;
    }
    FJobs[handle] = std::move(job);
    return true;
}

void TBrokerConnection::ReadFollowed(std::int64_t handle)
{
    const auto it = FJobs.find(handle);
    if (it == FJobs.end() || !it->second.Follow || it->second.Cancelled)
        return;
    TJob& job = it->second;
    job.Follow->ReadNew(&job.Output);
    // Strips the leader's progress lines off the front of Output and sets InComplete at the first
    // byte that is not '#'; only then does a final newline mean a whole completion.
    RelayProgress(handle, job);
    // FollowedCompleted erases the entry, so job must not be used after it.
    if (job.InComplete && !job.Output.empty() && job.Output.back() == '\n')
        FollowedCompleted(handle);
}

void TBrokerConnection::FollowedCompleted(std::int64_t handle)
{
    const auto it = FJobs.find(handle);
    if (it == FJobs.end())
        return;
    TJob job = std::move(it->second);
    FJobs.erase(it);
    // The line carries the leader's handle, while this client and the CompleteFrame check below
    // expect its own.
    std::string line = RehandleCompletion(job.Output, job.Follow->LeaderHandle(), handle);
    std::string().swap(job.Output);
    const bool made = wire::CompleteFrame(line, handle) == wire::TCompleteFrame::Lines;
    if (line.empty())
        line = wire::MakeNotification(
            wire::kComplete,
            wire::EncodeComplete({handle, true, {}, "the job ended without a result", false}));
    // This requester's own disclosure, before it has the result: the rows it gets and the
    // patients the run listed.
    bool refused = false;
    // Stays -1 without a disclosure or a completion made of lines, and then no disclosure event is
    // written.
    const long rows = made && !job.Disclosure.is_null() ? CompletionLineCount(line, &refused) : -1;
    if (rows >= 0 && !refused) {
        const std::string id = job.Disclosure.value("id", std::string());
        const std::string store = MakeDisclosureStore(FOptions.AuditPath, id);
        const std::string& leader = job.Follow->LeaderDisclosure();
        std::error_code ec;
        if (!store.empty() && !leader.empty())
            std::filesystem::copy_file(DisclosureStoreFile(FOptions.AuditPath, leader), store,
                                       std::filesystem::copy_options::overwrite_existing, ec);
        // A failed copy does not suppress the event; it goes out with an empty store path.
        AuditDisclosure(job.Disclosure, ec ? std::string() : store, rows);
    }
    Send(line);
    if (job.Audited)
        Audit("report-end", {{"user", FUserName},
                             {"duz", FDuz},
                             {"handle", handle},
                             {"outcome", made ? "done" : "failed"},
                             {"shared", true}});
    FLastActivity = TClock::now();
}

void TBrokerConnection::CheckFollowers()
{
    // Handles are gathered first, because both loops below erase from FJobs, which would
    // invalidate the iteration.
    std::vector<std::int64_t> ended;
    std::vector<std::int64_t> orphaned;
    for (auto& [handle, job] : FJobs) {
        if (!job.Follow)
            continue;
        if (job.Cancelled)
            ended.push_back(handle);
        else if (!job.Follow->LeaderAlive())
            orphaned.push_back(handle);
    }
    for (const std::int64_t handle : ended) {
        if (FJobs[handle].Audited)
            Audit("report-end", {{"user", FUserName},
                                 {"duz", FDuz},
                                 {"handle", handle},
                                 {"outcome", "cancelled"},
                                 {"shared", true}});
        FJobs.erase(handle);
    }
    // A leader gone without its completion: what it wrote is all there is.
    for (const std::int64_t handle : orphaned) {
        ReadFollowed(handle);
        // ReadFollowed may have found the whole completion and erased the job already; otherwise
        // it is finished with what Output holds.
        if (FJobs.count(handle))
            FollowedCompleted(handle);
    }
}

void TBrokerConnection::EndRun(TJob& job)
{
    // What the followers lack of the completion in Output.
    if (job.Run)
        job.Run->Finish(std::string_view(job.Output).substr(std::min(job.RunWritten, job.Output.size())));
    // A second call then does nothing.
    job.Run.reset();
}
