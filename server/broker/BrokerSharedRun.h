#pragma once

// Identical report requests served by one run. A report request that has no side effect is
// keyed by its procedure, parameters, the keys of the user and the mark of the clinical data
// (TGtmEngine::ChangeMark); while a run of that key is going on, on this connection or
// another, a request of the same key follows it instead of starting a job of its own.
//
// The run's connection process (its leader) keeps a file DIR/run/shared/KEY for as long as the
// run may take followers: a first line "#run PID HANDLE DISCLOSURE-ID" (the leader's process,
// its handle, the id of its disclosure event or "-"), then each progress line of the job and
// its completion (of the leader's handle, one line) as they come. A follower holds a shared lock on the file and watches it grow (inotify); the
// leader removes the file before its completion or its cancel, then takes the lock exclusively:
// when it cannot, someone follows and the run goes on for them (a cancel of the leader ends only
// its own wait). A follower that finds the file removed once it holds its lock runs its own job.

#include "WireJson.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Whether a job of call may serve identical requests: a report that writes nothing as it
// runs (not a register report that saves a snapshot).
bool IsShareableRun(const wire::TCallParams& call);

// The key of call for the user holding keys, as of mark: hex text, the name of the run file.
// A general retrieval report, whose definitions are private to their owners, is keyed by the
// user (duz) too.
std::string SharedRunKey(const wire::TCallParams& call, std::vector<std::string> keys,
                         const std::string& mark, std::int64_t duz);

// The folder of the run files of database dir (made private when missing; "" when it cannot).
std::string SharedRunDir(const std::string& dir);

// The leader's side of a run.
class TRunLeader final
{
public:
    // Null when a run of key is going on already (follow it instead) or the file cannot be made.
    static std::unique_ptr<TRunLeader> Create(const std::string& folder, const std::string& key,
                                              std::int64_t handle,
                                              const std::string& disclosureId);
    ~TRunLeader();
    TRunLeader(const TRunLeader&) = delete;
    TRunLeader& operator=(const TRunLeader&) = delete;

    // Bytes for those who follow: a progress line of the job (newline included), or of its
    // completion as they come.
    void Append(std::string_view bytes);
    // No one may follow from now on; true when someone follows (whose run must go on).
    bool Close();
    // The rest of the completion, then Close. True when someone followed.
    bool Finish(std::string_view rest);

private:
    TRunLeader() = default;
    int FFd = -1;
    std::string FPath;
    bool FClosed = false;
    bool FFollowed = false;
};

// A follower's side: the run file open under a shared lock and watched.
class TRunFollower final
{
public:
    // Null when no run of key is going on (or it has ended, or its leader is gone).
    static std::unique_ptr<TRunFollower> Open(const std::string& folder, const std::string& key);
    ~TRunFollower();
    TRunFollower(const TRunFollower&) = delete;
    TRunFollower& operator=(const TRunFollower&) = delete;

    // Readable when the file may have grown.
    int WatchFd() const { return FWatch; }
    // Appends what was added to the file since the last call (the events of WatchFd drained).
    void ReadNew(std::string* out);
    // Whether the leader's process still runs.
    bool LeaderAlive() const;
    std::int64_t LeaderHandle() const { return FLeaderHandle; }
    const std::string& LeaderDisclosure() const { return FLeaderDisclosure; }

private:
    TRunFollower() = default;
    int FFd = -1;
    int FWatch = -1;
    long long FOffset = 0;
    long FLeaderPid = 0;
    std::int64_t FLeaderHandle = 0;
    std::string FLeaderDisclosure;
};

// The completion line of handle from, as the completion of handle to (the same bytes but the
// handle); empty when line is no whole completion of from.
std::string RehandleCompletion(std::string_view line, std::int64_t from, std::int64_t to);

// The number of lines of a whole completion line, and whether it is refused; -1 for none.
long CompletionLineCount(std::string_view line, bool* refused);
