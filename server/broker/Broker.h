#pragma once

// whmr-server serve: the broker between clients and the M procedures.
//
// The listener accepts on a Unix socket (always) and a TCP port (when asked) and forks one
// connection process per client; it never starts GT.M itself. A connection process starts
// GT.M, serves JSON-RPC requests one at a time (see WireProtocol.h) and runs each started job
// as a process of its own (whmr-server job, BrokerJob.h), which it watches through a pipe.
//
// Users: a client on the Unix socket is logged in as the user of its local user id (found by
// SO_PEERCRED; only the server's own user may connect), created on first use; over TCP (TLS
// 1.3, or plain only with --insecure) a client logs in with the name, access and verify codes
// set by whmr-server adduser, within the sign-on timeout, its failures counted per account and
// address (SignOnGuard.h). TCP connections signing on wait in a queue of their own, silent
// ones in a small pool (BrokerAdmission.h).
//
// Stopping: SIGTERM or SIGINT to the listener closes the listening sockets and the pipe of each
// connection process, which then ends its jobs (cancel flag, SIGTERM after the grace period),
// closes its client and the database, and exits; the listener waits for them as long as
// ending jobs takes (the grace period and kStopWaitExtraMs), sending SIGTERM half-way through
// the extra wait to those still busy in a long request; one held in a long wait inside the
// database acts on it only when the wait ends, later (logged as "stop-left").
//
// Before listening: the clinical data must be journaled and the certificate not expired
// (BrokerCheck.h); the audit trail goes to its file (BrokerAudit.h), opened anew on SIGHUP.

#include "BrokerOptions.h"

#include <string>

// Runs the listener until SIGTERM or SIGINT. Writes "listening on unix:PATH" (and
// "listening on tcp:ADDR:PORT") to standard output once ready. Returns the exit status.
int RunBroker(const TBrokerOptions& options);

// How much longer than the cancel grace period a stop waits for the connection processes.
inline constexpr int kStopWaitExtraMs = 2000;
