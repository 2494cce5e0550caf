#pragma once

// The steps of Replication.cpp that failover (ReplicaFailover.h) takes as well: mupip with the
// GT.M environment already set for the instance, whether a replication server of it runs
// (mupip replicate ARGS -checkhealth), its configuration written in place, a source server
// started for one secondary, and the folder of the replication servers' logs.

#include "Replication.h"

#include <string>
#include <vector>

bool RunReplicaMupip(const std::vector<std::string>& args, std::string* err);
bool ReplicationServerAlive(const std::vector<std::string>& args);
bool WriteReplicationConfig(const std::string& dir, const TReplicationConfig& config,
                            std::string* err);
bool StartSourceServer(const std::string& dir, const std::string& name, const std::string& at,
                       std::string* err);
std::string ReplicaLogDir(const std::string& dir);
