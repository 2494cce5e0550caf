#pragma once

// The settings of whmr-server serve (see Broker.h), shared by the listener and the connection
// processes it forks, and the folder of the broker's socket and lock files.

#include "SignOnGuard.h"
#include "WireProtocol.h"

#include <cstddef>
#include <string>
#include <vector>

// When whmr-server status --check warns or turns critical: free disk (percent used), days to
// the certificate's end, a secondary's lag (sequence numbers behind the primary).
struct TStatusThresholds
{
    int DiskWarningPct = 85;
    int DiskCriticalPct = 95;
    int CertWarningDays = 30;
    int CertCriticalDays = 7;
    int LagWarning = 1000;
    int LagCritical = 100000;
};

struct TBrokerOptions
{
    std::string Dir;        // the database directory
    std::string AuditPath;  // empty: DIR/audit.log
    std::string SocketPath; // empty: DIR/run/whmr.sock
    bool Tcp = false;       // also listen on TCP
    std::string TcpAddress = "127.0.0.1";
    int TcpPort = 0;                                    // 0: any free port
    std::string TlsCert;   // TCP speaks TLS 1.3 with this certificate chain (PEM) ...
    std::string TlsKey;    // ... and its private key (PEM)
    bool Insecure = false; // TCP without TLS: only when asked for in so many words
    std::size_t LineLimit = wire::kDefaultLineLimit;   // longest message once logged in
    std::size_t LoginLineLimit = wire::kLoginLineLimit; // longest message before
    int IdleTimeoutSec = 8 * 3600;   // a logged-in client without requests or jobs is closed
    int LoginTimeoutSec = 10;        // a TCP client must finish TLS and sign on within this
    int CancelGraceMs = 3000;        // a cancelled job gets SIGTERM after this
    std::size_t MaxJobs = 64;        // running jobs per connection, cancelled ones not counted
    // A job process serves at most this many jobs of its connection, and another only while
    // its private memory stays within JobMemoryMiB.
    int JobReuse = 100;
    int JobMemoryMiB = 512;
    std::size_t MaxConnections = 64; // signed-on TCP connections at once; local ones apart
    std::size_t MaxUserConnections = 16; // signed-on TCP connections of one user
    std::size_t MaxPending = 16;     // silent TCP connections (nothing sent yet), a small pool
    std::size_t SignOnQueue = 256;   // TCP connections not signed on yet, silent ones included
    int HashSlots = 2;               // logins hashing at once, over all connections
    int MaxFailedLogins = 5;         // then the connection is closed
    TSignOnPolicy SignOn;            // delays and lockouts of failed sign-ons
    // Below this much free space on the database's file system filings are refused.
    long long MinFreeBytes = 256LL << 20;
    // CPU seconds one request (a call, or a job's report) may take before it is ended.
    int RequestCpuLimitSec = 900;
    // Replication (see ReplicaRouter.h): a primary's replicas for report jobs (HOST:PORT each),
    // how long a replica may take to catch up with a request, and a secondary's report listener.
    std::vector<std::string> ReportReplicas;
    int ReplicaWaitMs = 10000;
    bool ReportListen = false;
    std::string ReportListenAddress = "127.0.0.1";
    int ReportListenPort = 0;
    // A secondary's TCP clients are told "not the primary" and this address (HOST:PORT) of the
    // primary's client listener; empty: none is named.
    std::string PrimaryAddress;
    TStatusThresholds Status; // reported to whmr-server status
    int BufferMemoryMiB = 1024; // the most the data region's global buffers may take
};

// The directory of the broker's socket and lock files: DIR/run, private to this user.
std::string BrokerRunDir(const std::string& dir);
