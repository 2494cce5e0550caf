#pragma once

// What the listener sets up before it listens (see Broker.h): TLS, the shared table of TCP
// connection slots, the stop signals, the database's clean state after a crash, and the
// replication servers. Each step returns a status and fills a reason.

#include "BrokerOptions.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

// The TLS context of the TCP listener, freed with it; none for plain TCP (--insecure) or
// without TCP.
class TTlsContext final
{
public:
    TTlsContext() = default;
    ~TTlsContext();
    TTlsContext(const TTlsContext&) = delete;
    TTlsContext& operator=(const TTlsContext&) = delete;

    // Reads the certificate and key of options; false when TCP has neither TLS nor --insecure,
    // or they cannot be read.
    bool Create(const TBrokerOptions& options, std::string* err);
    SSL_CTX* Get() const { return FCtx; }

private:
    SSL_CTX* FCtx = nullptr;
};

// One flag per TCP connection that may exist at once (pending and signed on), in memory
// shared with the connection processes (set: signed on), and which of them the listener has
// handed out.
class TSignOnSlots final
{
public:
    bool Create(std::size_t count, std::string* err);

    std::atomic<unsigned char>* Flags() const { return FFlags; }
    std::size_t Count() const { return FUsed.size(); }
    bool SignedOn(int slot) const { return FFlags[slot].load() != 0; }
    // A slot not handed out, or -1; Use hands it out, Release takes it back.
    int Free() const;
    void Use(int slot);
    void Release(int slot);

private:
    std::atomic<unsigned char>* FFlags = nullptr;
    std::vector<bool> FUsed;
};

// From here SIGTERM and SIGINT end the listener through its loop, SIGCHLD and SIGHUP wake it: each
// writes a byte to a pipe the loop polls (WakeFd). False with a reason.
bool CatchStopSignals(std::string* err);
bool StopRequested();
// Whether SIGHUP came since the last call (the audit file is then opened anew).
bool TakeHangup();
int WakeFd();
void DrainWake();
// In a forked connection process: the signals at their default, the pipe closed.
void ReleaseStopSignals();

// With no job of ours running yet: brings the database to a clean state (recovery, and the
// scratch region for a database made before it) and forgets old job data, all in child
// processes, so that the listener never starts GT.M; sizes the global buffers within
// bufferMemoryMiB. Left alone while another process has the database open. False with a reason
// for a warning: the broker serves all the same.
bool CleanUpAtStart(const std::string& dir, long bufferMemoryMiB, std::string* err);

// The replication servers, which run while the broker does (none without replication): Start
// checks that --report-listen is for a secondary and starts them; they stop with this object.
class TReplicationRun final
{
public:
    TReplicationRun() = default;
    ~TReplicationRun();
    TReplicationRun(const TReplicationRun&) = delete;
    TReplicationRun& operator=(const TReplicationRun&) = delete;

    bool Start(const TBrokerOptions& options, std::string* err);

private:
    std::string FDir;
};
