#pragma once

// One client of the broker, served in a process of its own (see Broker.h): its requests
// (BrokerConnection.cpp), its sign-on (BrokerConnectionLogin.cpp), its job processes
// (BrokerConnectionJobs.cpp) and the runs its identical report requests share
// (BrokerConnectionShared.cpp, BrokerSharedRun.h).

#include "BrokerOptions.h"
#include "BrokerSharedRun.h"
#include "BrokerSlots.h"
#include "BrokerStream.h"
#include "GtmEngine.h"
#include "WireJson.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What the listener knows of a client and shares with its connection process.
struct TBrokerPeer
{
    long LocalUid = -1;        // the peer's user id on the Unix socket, -1 for TCP
    std::string Address;       // "local:UID" or "tcp:ADDR:PORT", for the log
    std::string Host;          // TCP: the address without the port (sign-on counts)
    SSL_CTX* Tls = nullptr;    // TCP: TLS on this; null: plain
    TSignOnGuard* Guard = nullptr;
    // TCP: this connection's slot among every TCP connection's, all of them shared with the
    // listener, which counts its pools from them (BrokerSlots.h).
    TSlot* Slot = nullptr;
    TSlot* AllSlots = nullptr;
    std::size_t Slots = 0;
};

// Whether procedure rpc writes the clinical region (a filing).
bool IsFilingProcedure(const std::string& rpc);

class TBrokerConnection final
{
public:
    // fd: the client socket; stopFd: the read end of the listener's pipe (end of file: stop).
    TBrokerConnection(const TBrokerOptions& options, int fd, int stopFd, const TBrokerPeer& peer);
    ~TBrokerConnection();
    TBrokerConnection(const TBrokerConnection&) = delete;
    TBrokerConnection& operator=(const TBrokerConnection&) = delete;

    // Serves the client until it leaves, the listener stops it or a limit closes it; returns
    // when every job has ended.
    int Run();

private:
    using TClock = std::chrono::steady_clock;

    // A job process (whmr-server job): its request pipe and its standard output, and the
    // jobs it has served (0: none yet, GT.M started but the database not opened).
    struct TJobProcess
    {
        long Pid = 0;
        int ReqFd = -1;
        int DoneFd = -1;
        int Served = 0;
    };

    struct TJob
    {
        TJobProcess Process; // DoneFd: end of file when it exits; ReqFd -1 once told to end
        bool Cancelled = false;
        // A run others may follow; or, with Follow, a request served by another's run (no
        // process of its own: Process.DoneFd is the watch of the run's file).
        std::unique_ptr<TRunLeader> Run;
        std::unique_ptr<TRunFollower> Follow;
        bool Detached = false; // its client's wait ended; the run goes on for its followers
        std::size_t RunWritten = 0; // of Output, the bytes the run's followers have
        nlohmann::json Disclosure; // a follower's disclosure event, written at its completion
        bool TermSent = false;
        bool Audited = false; // a report, whose end goes into the audit trail
        TClock::time_point TermAt; // when a cancelled job gets SIGTERM
        // What the job has written: its complete notification, sent as it is once whole
        // (dropped when the job is cancelled). Before it, the job's progress lines.
        std::string Output;
        bool InComplete = false; // the complete notification has begun: no more progress
        TClock::time_point ProgressAt; // when the last progress went out
    };

    void HandleLine(std::string_view line);
    // Takes the progress lines ("#progress DONE TOTAL") at the front of job's output and
    // relays them, at most four a second, as progress notifications of handle.
    void RelayProgress(std::int64_t handle, TJob& job);
    void HandleRequest(const wire::TMessage& request);
    void Login(const wire::json& id, const wire::json& params);
    // The sign-on reply of user duz: number, name and the keys held.
    wire::TLoginResult LoginResult(std::int64_t duz, const std::string& name);
    void Call(const wire::json& id, const wire::json& params, bool asJob);
    void Cancel(const wire::json& id, const wire::json& params);
    // Filings (BrokerConnectionFiling.cpp): false, having answered, when there is no room on
    // the disk or no journal before one, or the journal closed during it.
    bool ReadyToFile(const wire::json& id, const std::string& rpc);
    bool JournaledAfterFiling(const wire::json& id, const std::string& rpc);
    bool StartJob(std::int64_t handle, const wire::TCallParams& call,
                  const nlohmann::json& disclosure, std::string* err);
    void ReadJobOutput(std::int64_t handle, char* buf, std::size_t size);
    // The job's completion is whole and its process still runs: sent on at once, and the
    // process kept as the waiting one when it may serve another job (KeepsProcess).
    void JobCompleted(std::int64_t handle);
    bool KeepsProcess(const TJob& job) const;
    void JobEnded(std::int64_t handle);
    // One job process waits ahead of need (GT.M started, its request not yet sent), so that a
    // start runs at once; EnsureSpare makes one when none waits and a job could use it,
    // TakeJobProcess hands it over (or starts one when there is none), EndSpare lets it go.
    void EnsureSpare();
    bool TakeJobProcess(TJobProcess* process, std::string* err);
    void EndSpare();
    // A process no job needs: its input ends, and it is reaped once its output ends too.
    void Retire(TJobProcess process);
    void ReadRetired(long pid, char* buf, std::size_t size);
    void EndRetired();
    std::size_t RunningJobs() const;
    void CancelJob(TJob& job);
    // Shared runs (BrokerConnectionShared.cpp): the key of a report that may share a run (""
    // for none); following a run of key as the job of handle (false when none goes on); what
    // the run added; its completion; a leader that ends its run for its followers.
    std::string SharedKey(const wire::TCallParams& call);
    bool FollowRun(std::int64_t handle, const std::string& key, const nlohmann::json& disclosure);
    void ReadFollowed(std::int64_t handle);
    void FollowedCompleted(std::int64_t handle);
    void CheckFollowers();
    void EndRun(TJob& job);
    void EndAllJobs();
    void CheckTimers();
    int PollTimeoutMs() const;

    bool OpenEngine();
    bool TakeSignedOnSlot();
    void Send(const std::string& line);
    void SendError(const wire::json& id, wire::TErrorCode code, const std::string& message);
    void SendLoginError(const wire::json& id, const std::string& message, const wire::json& data);
    // The first bytes of a TCP client: its slot moves from Silent to SigningOn; false when the
    // listener evicted it first.
    bool StartSigningOn();
    void CloseClient(bool drain);

    TBrokerOptions FOptions;
    TClientStream FStream;
    int FStopFd;
    TBrokerPeer FPeer;
    long FLocalUid;
    std::unique_ptr<TGtmEngine> FEngine;
    wire::TLineFramer FFramer;
    bool FLoggedIn = false;
    bool FJournalSeenOn = false; // by the check after the last filing
    std::int64_t FDuz = 0;
    std::string FUserName;
    int FFailedLogins = 0;
    bool FClosing = false;
    std::int64_t FNextHandle = 1;
    std::map<std::int64_t, TJob> FJobs;
    TJobProcess FSpare;
    std::vector<TJobProcess> FRetired;
    TClock::time_point FLastActivity;
    TClock::time_point FConnectedAt;
};
