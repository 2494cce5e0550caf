#pragma once

// The listener's admin socket, DIR/run/admin.sock (mode 0600 in the private run folder; only
// the server's own account may connect, checked by SO_PEERCRED). Each client gets one JSON
// document of what only the running listener knows, then the socket is closed:
//   {"pid":…, "started":EPOCH, "connections":[{"pid":…, "kind":"local"|"tcp"|"report",
//    "from":…, "user":NAME|null (local peers only, for now), "signed_on":bool, "since":EPOCH,
//    "jobs":[{"pid":…, "running":bool, "age":SECONDS}]}], "pools":{"pending":[silent,limit], "queue":[signing on,limit],
//    "tcp":[used,limit], "local":[used,limit], "report":used}, "locked":N, "tls_cert":PATH,
//    "thresholds":{…}}
// The listener never starts GT.M: the database's figures (journal, backup, replication) are
// read by whmr-server status itself.

#include "BrokerChildren.h"
#include "BrokerOptions.h"
#include "BrokerSlots.h"
#include "SignOnGuard.h"

#include <ctime>
#include <string>

std::string AdminSocketPath(const std::string& dir);

// Listens on the admin socket (a stale one replaced); -1 with a reason.
int ListenAdmin(const std::string& dir, std::string* err);

// Connects to the admin socket of the server on dir: the descriptor, or -1 when none listens.
int ConnectAdmin(const std::string& dir);

struct TAdminView
{
    const TBrokerOptions& Options;
    const TChildren& Children;
    const TConnectionSlots& Slots;
    TSignOnGuard& Guard;
    std::time_t Started;
};

// Accepts one client on fd and answers it; never blocks the listener on a slow reader.
void ServeAdmin(int fd, const TAdminView& view);
