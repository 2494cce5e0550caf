#pragma once

// Asks a secondary's report listener how far it has applied the primary's journal, over the
// authenticated report link (ReplicaLink.h): the probe sends a request no secondary can have
// reached, with no wait and no job, and the secondary answers with its next sequence number
// ({"lag":"N"}, see ReplicaRouter.h). Used by whmr-server status to show each secondary's lag
// from the numbers on both sides.

#include <string>

struct TReplicaProbe
{
    std::string Name;    // the secondary's instance name, from its link certificate
    long long Seqno = 0; // the next sequence number it expects
};

// Probes the report listener at HOST:PORT with the link certificate of the instance in dir,
// within timeoutMs. False with a reason.
bool ProbeReplica(const std::string& dir, const std::string& at, int timeoutMs,
                  TReplicaProbe* probe, std::string* err);
