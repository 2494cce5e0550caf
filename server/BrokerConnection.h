#pragma once

// One client of the broker, served in a process of its own (see Broker.h).

#include "BrokerOptions.h"
#include "GtmEngine.h"
#include "WireProtocol.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The parameters of a wire request as the call-in layer takes them.
std::vector<TRpcParam> ToRpcParams(const wire::TParamList& params);

class TBrokerConnection final
{
public:
    // fd: the client socket; stopFd: the read end of the listener's pipe (end of file: stop);
    // localUid: the peer's user id on the Unix socket, -1 for TCP.
    TBrokerConnection(const TBrokerOptions& options, int fd, int stopFd, long localUid);
    ~TBrokerConnection();
    TBrokerConnection(const TBrokerConnection&) = delete;
    TBrokerConnection& operator=(const TBrokerConnection&) = delete;

    // Serves the client until it leaves, the listener stops it or a limit closes it; returns
    // when every job has ended.
    int Run();

private:
    using TClock = std::chrono::steady_clock;

    struct TJob
    {
        long Pid = 0;
        int DoneFd = -1; // the job's standard output: end of file when it exits
        bool Cancelled = false;
        bool TermSent = false;
        TClock::time_point TermAt; // when a cancelled job gets SIGTERM
        std::string Output;        // what the job wrote: a result run on a replica
    };

    void HandleLine(const std::string& line);
    void HandleRequest(const wire::TMessage& request);
    void Login(const wire::json& id, const wire::json& params);
    void Call(const wire::json& id, const wire::json& params, bool asJob);
    void Cancel(const wire::json& id, const wire::json& params);
    bool StartJob(std::int64_t handle, const wire::TCallParams& call, std::string* err);
    void JobEnded(std::int64_t handle);
    void CancelJob(TJob& job);
    void EndAllJobs();
    void CheckTimers();
    int PollTimeoutMs() const;

    void Send(const std::string& line);
    void SendError(const wire::json& id, wire::TErrorCode code, const std::string& message);
    void CloseClient(bool drain);

    TBrokerOptions FOptions;
    int FFd;
    int FStopFd;
    long FLocalUid;
    std::unique_ptr<TGtmEngine> FEngine;
    wire::TLineFramer FFramer;
    bool FLoggedIn = false;
    std::int64_t FDuz = 0;
    std::string FUserName;
    int FFailedLogins = 0;
    bool FClosing = false;
    std::int64_t FNextHandle = 1;
    std::map<std::int64_t, TJob> FJobs;
    TClock::time_point FLastActivity;
    TClock::time_point FConnectedAt;
};
