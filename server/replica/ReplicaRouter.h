#pragma once

// Report jobs on replicas. A primary served with --report-replica ADDR:PORT (one or more) sends
// each report job that only reads clinical data to the least busy of the secondaries whose
// servers listen there (--report-listen) and the primary itself; anything else, and any job no
// replica takes, runs on the primary as before.
//
// The job process of the primary (whmr-server job) does the routing: it first makes the writes
// to clinical data that belong to the request (PREPRPT^ZEMOWHRP: a general retrieval's last use;
// a register report that saves a snapshot stays here), then reads the primary's next journal
// sequence number, asks every replica how busy it is, and sends the job to the least busy one
// unless the primary runs fewer jobs itself. The job on the secondary leaves those writes out
// (SECONDARY^ZEMOWHRL). That replica waits (bounded) until it has applied the primary's journal up to that
// number, so the report sees every filing made before it was asked for, runs the job in a job
// process of its own, and answers with its lines. A replica that lags too far, cannot be
// reached or goes away mid-report is left for the next one, and in the end for the primary.
// The replica's job writes the wire's complete notification itself (the handle travels in the
// job text); the replica and the primary's job pass its bytes on unread, and the connection
// process sends them as they are.
//
// The link runs over TLS 1.3 with both certificates verified against the replicated set's
// link authority (ReplicaLink.h), so no one else can have reports run as a user or read one.
// Connecting, the handshake and the replica's greeting have kVerifyTimeoutMs together: a
// replica that cannot be verified by then is passed over, logged by its address. Both ends run
// the same version; a replica or primary of another one is refused and logged.
//
// Protocol (one JSON object per line, inside TLS):
//   replica -> primary  {"hello":2,"version":TEXT,"busy":N}
//   primary -> replica  {"version":TEXT,"seqno":"N","waitMs":N,"job":TEXT}
//                       (job: {rpc,duz,params})
//   replica -> primary  the job's progress lines, then, for a report made, kDisclosedMark
//                       and what it disclosed (BrokerDisclosure.h), then its complete
//                       notification (see WireProtocol.h); or {"error":TEXT} or {"lag":"N"}

#include "GtmEngine.h"
#include "ReplicaLink.h"
#include "WireJson.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The line a secondary's job writes after its completion, and the secondary sends before it:
// the rows and the patients of the report (see BrokerDisclosure.h).
inline constexpr std::string_view kDisclosedMark = "#disclosed ";
// The field of a job request that has the job write that line (set by the secondary only).
inline constexpr const char* kRelayDisclosureField = "relayDisclosure";

// A primary's replicas for report jobs (HOST:PORT each), and how long one may take to catch up
// with a request.
struct TReplicaRoute
{
    std::vector<std::string> Replicas;
    int WaitMs = 10000;
};

// In the connection process: adds the replicas to the job request of a report, whose job
// decides where it runs. Nothing without replicas, or for any other request.
void AddReplicaRoute(const TReplicaRoute& route, const wire::TCallParams& call,
                     wire::json* request);

// In the job process of the primary: makes the request's writes, then runs it on a replica and
// writes its completion to out, calling beforeResult (when given) just before it with the
// replica's line of what the report disclosed (empty when none came). False when it runs here:
// it writes clinical data as it runs, the primary is the least busy, or no replica took it.
using TBeforeResult = std::function<void(const std::string& disclosed)>;

// Connects to the report listener at HOST:PORT, verifies it and reads its greeting, all within
// timeoutMs: the link, with the listener's busy count in *busy; null with a reason when it
// cannot be verified, does not greet, or runs another version. Nothing is sent on it.
std::unique_ptr<TLinkStream> GreetReplica(const std::string& at, SSL_CTX* ctx, int timeoutMs,
                                          long* busy, std::string* err);
bool RunOnReplica(TGtmEngine& engine, const std::string& dir, const wire::json& request, int out,
                  const TBeforeResult& beforeResult = {});

// What a secondary's report listener serves with: its database, the longest line it reads,
// how long a cancelled job has before SIGTERM, and who the peer is.
struct TReportPeerSettings
{
    std::string Dir;
    std::size_t LineLimit = 0;
    int CancelGraceMs = 0;
    std::string Peer; // the primary's address, for the log
    // Called once the peer is verified; false when the listener evicted it meanwhile.
    std::function<bool()> Verified;
};

// On a secondary: serves one connection of a primary's broker on the report listener; stopFd
// reaches end of file when the server stops; busy is the number of other such connections.
// Returns the exit status.
int ServeReportPeer(const TReportPeerSettings& settings, int fd, int stopFd, int busy);
