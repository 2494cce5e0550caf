#pragma once

// The session's table of running jobs, under the handles that their sinks know. The server
// numbers the jobs of each connection from 1; the session adds to them the highest handle it
// handed out before that connection, so that a handle of an earlier connection never names a
// job of the current one. Plain bookkeeping: nothing here talks to the server or a sink.

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

class IHostSessionEvents;

class TBrokerJobs final
{
public:
    using TClock = std::chrono::steady_clock;

    // A new connection: its server handles count from 1 again, above every handle so far.
    void NewConnection() { FHandleBase = FLastHandle; }
    // The handle the sinks know for a handle of the current connection; 0 when out of range.
    int SinkHandle(std::int64_t serverHandle) const;
    // The current connection's handle for a sink's handle; 0 for a job of an earlier one.
    std::int64_t ServerHandle(int handle) const;

    // A job started now; sink nullptr: nobody waits for it.
    void Add(int handle, IHostSessionEvents* sink);
    // False when the job is not in the table (ended, cancelled or forgotten).
    bool Remove(int handle);
    // Removes the job and gives its sink; false when it is not in the table.
    bool Take(int handle, IHostSessionEvents** sink);
    // The sink of a running job; nullptr when it has none or the job is not in the table.
    IHostSessionEvents* Sink(int handle) const;
    bool Has(int handle) const { return FJobs.count(handle) != 0; }
    // Removes every job of the sink; false when it had none.
    bool ForgetSink(IHostSessionEvents* sink);

    int Count() const { return static_cast<int>(FJobs.size()); }
    std::vector<int> Handles() const;
    // When the oldest job started; the epoch when none runs.
    TClock::time_point OldestStart() const;

private:
    struct TJob
    {
        IHostSessionEvents* Sink;
        TClock::time_point Started;
    };

    std::unordered_map<int, TJob> FJobs;
    int FHandleBase = 0; // added to the server's handles of the current connection
    int FLastHandle = 0; // the highest handle handed out
};
