/*
 * Keeps running jobs by sink handle and converts between sink and server handles by adding or
 * subtracting FHandleBase, which moves up with each new connection.
 */
#include "BrokerJobs.h"

#include <algorithm>
#include <climits>

int TBrokerJobs::SinkHandle(std::int64_t serverHandle) const
{
    // Compared by subtraction so that the sum cannot overflow. With a base of 7, server handle 3
    // becomes 10.
    if (serverHandle <= 0 || serverHandle > INT_MAX - FHandleBase)
        return 0;
    return FHandleBase + static_cast<int>(serverHandle);
}

std::int64_t TBrokerJobs::ServerHandle(int handle) const
{
    // With a base of 7, handle 10 gives 3, while 5, from an earlier connection, gives 0.
    return handle > FHandleBase ? handle - FHandleBase : 0;
}

void TBrokerJobs::Add(int handle, IHostSessionEvents* sink)
{
    // Removing a job does not lower this, so handles are not reused.
    FLastHandle = std::max(FLastHandle, handle);
    FJobs[handle] = {sink, TClock::now()};
}

bool TBrokerJobs::Remove(int handle)
{
    return FJobs.erase(handle) != 0;
}

IHostSessionEvents* TBrokerJobs::Sink(int handle) const
{
    const auto it = FJobs.find(handle);
    return it == FJobs.end() ? nullptr : it->second.Sink;
}

bool TBrokerJobs::Take(int handle, IHostSessionEvents** sink)
{
    const auto job = FJobs.find(handle);
    if (job == FJobs.end())
        return false;
    *sink = job->second.Sink;
    FJobs.erase(job);
    return true;
}

bool TBrokerJobs::ForgetSink(IHostSessionEvents* sink)
{
    return std::erase_if(FJobs, [sink](const auto& job) { return job.second.Sink == sink; }) != 0;
}

std::vector<int> TBrokerJobs::Handles() const
{
    std::vector<int> handles;
    handles.reserve(FJobs.size());
    for (const auto& [handle, job] : FJobs)
        handles.push_back(handle);
    return handles;
}

TBrokerJobs::TClock::time_point TBrokerJobs::OldestStart() const
{
    TClock::time_point oldest{};
    // The epoch value marks that no job has been looked at yet.
    for (const auto& [handle, job] : FJobs)
        if (oldest == TClock::time_point{} || job.Started < oldest)
            oldest = job.Started;
    return oldest;
}
