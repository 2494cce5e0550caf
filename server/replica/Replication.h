#pragma once

// Replicated instances with GT.M's own replication: a primary whose journal a source server
// sends to one or more secondaries, each of which applies it through its receiver and update
// process. Report jobs can then run on a secondary (see ReplicaRouter.h).
//
// Each directory of a replicated instance holds, beside its database:
//   whmr.repl              GT.M's replication instance file
//   whmr-replication.conf  this instance's role and name; on the primary a line per secondary
//                          ("secondary NAME HOST:PORT"), on a secondary its receiver's port
//   whmr-link-*.pem        the report link's certificates and keys (see ReplicaLink.h)
// The data region is journaled and replicated; the scratch region (report staging and job
// results) is neither, so every instance keeps its own and a secondary can write it.
//
// GT.M's replication stream is not encrypted (its TLS plugin is not built) and its receiver
// takes a port, not an address: run replication only over a private link or a tunnel (the
// README shows one with stunnel and the instances' link certificates).

#include <string>
#include <utility>
#include <vector>

struct TReplicationConfig
{
    std::string Role; // "primary", "secondary"; empty: the database does not replicate
    std::string Name; // the instance name
    int Port = 0;     // secondary: the receiver's port; primary: its receiver's port should it
                      // rejoin as the secondary of a promoted peer (0: none, see ReplicaFailover.h)
    bool Resync = false; // secondary: its receiver has never started (start it with -updateresync)
    std::vector<std::pair<std::string, std::string>> Secondaries; // primary: name, HOST:PORT
};

std::string ReplicationConfigFile(const std::string& dir);

// Reads the configuration of dir (absolute). True with an empty Role when dir does not
// replicate; false with a reason when the file cannot be read or is not ours.
bool ReadReplicationConfig(const std::string& dir, TReplicationConfig* config, std::string* err);

// whmr-server replica init: makes dir a new secondary of the primary database in fromDir (on
// this machine; its server must be stopped), first setting the primary up for replication when
// it is not yet. address:port is where the primary's source server reaches the new receiver.
// fromDir may instead be a backup made by ReplicaBackup (brought from the primary's machine):
// the secondary is then the one the backup was made for (name and port empty or the same).
bool ReplicaInit(const std::string& dir, const std::string& fromDir, const std::string& name,
                 const std::string& address, int port, std::string* err);

// whmr-server replica backup: for a new secondary on another machine, while the primary in dir
// serves: an online backup of its data with its replication history, global directory and the
// new secondary's report link certificate and key into dest (all private to this account: they
// are patient data and a key);
// records the secondary (name, reached at address:port) in the primary's configuration and,
// when the primary serves, starts sending to it. A primary that does not replicate yet is set
// up first, which needs its server stopped once.
bool ReplicaBackup(const std::string& dir, const std::string& dest, const std::string& name,
                   const std::string& address, int port, std::string* err);

// With whmr-server serve: starts the source server(s) of a primary, or the passive source and
// the receiver (with its update process) of a secondary; does nothing when dir does not
// replicate. Stop ends them again. Both set the GT.M environment for dir.
bool StartReplication(const std::string& dir, std::string* err);
void StopReplication(const std::string& dir);
