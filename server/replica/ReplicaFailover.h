#pragma once

// Failover on GT.M's replication: a secondary promoted after the primary is lost, and the old
// primary rejoining as a secondary of the promoted one.
//
// How the old primary finds the promoted peer: promote is told the instances the new primary
// sends to, the old primary among them at the port its configuration names ("port P" in a
// primary's whmr-replication.conf, set by whmr-server replica port). When a primary with such
// a port starts serving it first listens there with GT.M's rollback (-fetchresync) for a while:
// a promoted peer's source server reaches it within its retry period, the rollback takes back
// what the new primary never received into a lost-transaction file (DIR/whmr-lost-*.txt), and
// the instance serves on as a secondary of the new primary. When nobody calls, it starts its
// own source servers and serves as the primary only once a secondary has confirmed its stream
// (the source server's heartbeat); until then it takes no filings and says so, retrying both.

#include <functional>
#include <string>
#include <utility>
#include <vector>

// whmr-server replica promote: makes the secondary in dir the primary, sending to secondaries
// (name, HOST:PORT). Refused while the old primary answers this secondary's replication link,
// unless force. serving: a server runs on dir, so the source servers start now rather than
// with serve. False with a reason; the instance is a secondary still then.
bool PromoteReplica(const std::string& dir,
                    const std::vector<std::pair<std::string, std::string>>& secondaries,
                    bool force, bool serving, std::string* err);

// Whether a primary still sends on the replication link of the secondary whose receiver port
// is port: a connection heard from within the heartbeat's time while the receiver runs, or a
// source server calling at the port while it does not (the GT.M environment set for the
// secondary). why says what was found.
bool PrimaryAnswers(int port, std::string* why);

// whmr-server replica port: the port at which the primary in dir rejoins as a secondary should
// another instance be promoted (0: it does not, and serves at once as before).
bool SetRejoinPort(const std::string& dir, int port, std::string* err);

// With serve, before the replication servers start: settles whether the primary in dir is
// still the primary (see above), rolling back and turning it into a secondary when a promoted
// peer calls. say tells the log what it does and why it waits; stopped ends the wait.
// True when the instance may serve in the role its configuration now names.
bool SettleRole(const std::string& dir, const std::function<bool()>& stopped,
                const std::function<void(const std::string&)>& say, std::string* err);

// Why the server on dir takes no filings while SettleRole waits ("" when it does not wait).
std::string RoleWait(const std::string& dir);

// One filing lost by a rollback, from a lost-transaction file, in plain terms.
struct TLostFiling
{
    std::string File;   // the lost-transaction file
    long long Seqno = 0; // its sequence number on the old primary
    std::string When;   // when it was filed, local time (YYYY-MM-DD HH:MM:SS)
    std::string What;   // "definition 12 "Name"", "snapshot of definition 12", ...
    std::string User;   // the user number who filed it ("" when the records do not say)
    std::vector<std::string> Nodes; // the global nodes it set or killed
};

// Reads a lost-transaction file's text into filings (one per transaction). False with a
// reason (naming the line) when the text is not one.
bool ParseLostTransactions(const std::string& file, const std::string& text,
                           std::vector<TLostFiling>* out, std::string* err);

// whmr-server replica lost: every filing of dir's lost-transaction files, oldest file first.
bool ListLostFilings(const std::string& dir, std::vector<TLostFiling>* out, std::string* err);
