#pragma once

// The listener's connection processes (see Broker.h): one forked per accepted client, each told
// to stop by the end of its stop pipe (GT.M owns its signals), reaped as they end, and waited
// for when the listener stops.

#include "BrokerSlots.h"

#include <chrono>

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct TChild
{
    int StopFd = -1;      // our end of its stop pipe
    int Slot = -1;        // TCP: its slot (BrokerSlots.h); -1 for the Unix socket
    bool Report = false;  // a primary's broker on the report listener
    bool Refusal = false; // only tells its client why it is turned away (BrokerRefusal.h)
    bool Evicted = false; // a silent connection ended to make room (SIGTERM, not a crash)
    std::string Host;     // TCP: the peer's address without the port
    std::chrono::steady_clock::time_point AcceptedAt = std::chrono::steady_clock::now();
    std::string Peer;     // "local:UID", "tcp:ADDR:PORT" (for whmr-server status)
    long long Since = 0;  // when it was accepted, seconds since the epoch
};

class TChildren final
{
public:
    const std::map<pid_t, TChild>& All() const { return FChildren; }

    // Forks a connection process for client, which closes what is not its own (the listeners,
    // the wake pipe, the other children's pipes) and exits with serve(its stop pipe). The
    // client is closed here either way; false when the process could not be made.
    bool Start(int client, const std::vector<int>& listeners, const TChild& child,
               const std::function<int(int stopFd)>& serve);

    // Forgets the processes that have ended, freeing their slots. One that did not end cleanly
    // may have left job data: unless the listener is stopping, purge-jobs is started for dir.
    // Report peers' slots are in reportSlots.
    void Reap(const std::string& dir, TConnectionSlots& slots, TConnectionSlots& reportSlots);

    // Ends the silent connection of pid to make room (it has not sent anything, so it has not
    // started GT.M, and SIGTERM ends it at once); false when it has moved on meanwhile.
    bool Evict(pid_t pid, TConnectionSlots& slots);

    // Closes every stop pipe and waits up to graceMs and half of extraMs for the processes to
    // end; those still busy (held in a long request) then get SIGTERM, which GT.M acts on at
    // its next safe point, and the rest of extraMs; those left even so are logged (stop-left) and end by
    // themselves.
    void Stop(int graceMs, int extraMs);

private:
    // Reaps children until none is left or ms have passed.
    void WaitForChildren(int ms);
    std::map<pid_t, TChild> FChildren;
};
