#pragma once

// The processes of report jobs (whmr-server job) and the clean-up after them (whmr-server
// purge-jobs); the connection processes start and watch them (see Broker.h).

#include <string>

// whmr-server job DIR: starts GT.M, then reads requests ({rpc, duz, params, handle}, and
// replicas for RunOnReplica) from standard input, one JSON object a line; runs each and writes
// its result to standard output as the wire's complete notification of handle, one line (a
// failure as the notification's error). After a job that ended without error the process
// clears its M state (locals, locks, transaction, error handler) and waits for the next line,
// its database open: its connection keeps it as the one process that waits ahead of need, or
// ends its input. The end of the input or an empty line ends the process; so does a failed
// job, after its completion. While it runs a job the process is named kJobProcessName (its
// comm, as ps shows it), else kWaitingProcessName. Returns the exit status.
int RunJobProcess(const std::string& dir);
inline constexpr const char* kJobProcessName = "whmr-job";
inline constexpr const char* kWaitingProcessName = "whmr-server";

// A job's oom_score_adj (the listener and connection processes keep theirs): when memory runs
// out, the kernel takes a report job, which loses one report, before a connection process.
inline constexpr int kJobOomScoreAdj = 300;

// whmr-server purge-jobs DIR: deletes the job and staging data of every process that is gone
// (and stops jobs whose connection process is gone first). Returns the exit status.
int PurgeStaleJobs(const std::string& dir);
