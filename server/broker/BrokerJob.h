#pragma once

// The processes of report jobs (whmr-server job) and the clean-up after them (whmr-server
// purge-jobs); the connection processes start and watch them (see Broker.h).

#include <string>

// whmr-server job DIR: starts GT.M and opens the database, then reads one request ({rpc, duz,
// params, handle}, and replicas for RunOnReplica) from standard input up to its end, runs it
// and writes its result to standard output as the wire's complete notification of handle, one
// line (a failure as the notification's error). An empty request ends the process at once: a
// connection keeps one such process waiting ahead of need. Once it has its request the process
// is named kJobProcessName (its comm, as ps shows it). Returns the exit status.
int RunJobProcess(const std::string& dir);
inline constexpr const char* kJobProcessName = "whmr-job";

// A job's oom_score_adj (the listener and connection processes keep theirs): when memory runs
// out, the kernel takes a report job, which loses one report, before a connection process.
inline constexpr int kJobOomScoreAdj = 300;

// whmr-server purge-jobs DIR: deletes the job and staging data of every process that is gone
// (and stops jobs whose connection process is gone first). Returns the exit status.
int PurgeStaleJobs(const std::string& dir);
