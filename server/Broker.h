#pragma once

// whmr-server serve: the broker between clients and the M procedures.
//
// The listener accepts on a Unix socket (always) and a TCP port (when asked) and forks one
// connection process per client; it never starts GT.M itself. A connection process starts
// GT.M, serves JSON-RPC requests one at a time (see WireProtocol.h) and runs each started job
// as a process of its own (whmr-server job), which it watches through a pipe.
//
// Users: a client on the Unix socket is logged in as the user of its local user id (found by
// SO_PEERCRED; only the server's own user may connect), created on first use; over TCP a client
// logs in with the name, access and verify codes set by whmr-server adduser.
//
// Stopping: SIGTERM or SIGINT to the listener closes the listening sockets and the pipe of each
// connection process, which then ends its jobs (cancel flag, SIGTERM after the grace period),
// closes its client and the database, and exits; the listener waits for them.

#include "SignOnGuard.h"

#include <cstddef>
#include <string>

struct TBrokerOptions
{
    std::string Dir;        // the database directory
    std::string SocketPath; // empty: DIR/run/whmr.sock
    bool Tcp = false;       // also listen on TCP
    std::string TcpAddress = "127.0.0.1";
    int TcpPort = 0;                                    // 0: any free port
    std::string TlsCert;   // TCP speaks TLS 1.3 with this certificate chain (PEM) ...
    std::string TlsKey;    // ... and its private key (PEM)
    bool Insecure = false; // TCP without TLS: only when asked for in so many words
    std::size_t LineLimit = std::size_t{64} << 20;      // longest message once logged in
    std::size_t LoginLineLimit = std::size_t{16} << 10; // longest message before
    int IdleTimeoutSec = 8 * 3600;   // a logged-in client without requests or jobs is closed
    int LoginTimeoutSec = 10;        // a TCP client must finish TLS and sign on within this
    int CancelGraceMs = 3000;        // a cancelled job gets SIGTERM after this
    std::size_t MaxJobs = 8;         // running jobs per connection
    std::size_t MaxConnections = 64; // signed-on TCP connections at once; local ones apart
    std::size_t MaxPending = 16;     // TCP connections not signed on yet, a pool of their own
    int HashSlots = 2;               // logins hashing at once, over all connections
    int MaxFailedLogins = 5;         // then the connection is closed
    TSignOnPolicy SignOn;            // delays and lockouts of failed sign-ons
};

// Runs the listener until SIGTERM or SIGINT. Writes "listening on unix:PATH" (and
// "listening on tcp:ADDR:PORT") to standard output once ready. Returns the exit status.
int RunBroker(const TBrokerOptions& options);

// whmr-server job DIR: reads one request ({rpc, duz, params}) from standard input, runs it
// and stores its result for the connection process. Returns the exit status.
int RunJobProcess(const std::string& dir);

// whmr-server purge-jobs DIR: deletes the job and staging data of every process that is gone
// (and stops jobs whose connection process is gone first). Returns the exit status.
int PurgeStaleJobs(const std::string& dir);

// The directory of the broker's socket and lock files: DIR/run, private to this user.
std::string BrokerRunDir(const std::string& dir);
