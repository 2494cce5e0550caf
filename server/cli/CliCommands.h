#pragma once

// The commands of whmr-server (see ServerCli.h), one function each, with what they share.
// Each takes the command line without the program name (args[0] is the command) and returns
// the exit status: 0 on success, 1 when the command failed (Failed), 2 for a usage error
// (Usage).

#include "GtmEngine.h"

struct TBrokerOptions;

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

using TArgs = std::vector<std::string>;

// Write why to standard error and return the exit status (2, and 1).
int Usage(const std::string& why);
int Failed(const std::string& why);

// Whole decimal numbers; ParseInt takes 0 to INT32_MAX.
bool ParseLong(const std::string& text, long* n);
bool ParseInt(const std::string& text, int* n);

// The user of this process's local account (created on first use); 0 on failure.
std::int64_t LocalUser(TGtmEngine& engine, std::string* name, std::string* err);

// The database: init, upgrade, seed, integ, journal, backup, restore, mumps, call.
int Init(const TArgs& args);
int Upgrade(const TArgs& args);
int Seed(const TArgs& args);
int SeedRun(const TArgs& args); // the seeding process that seed starts
int Integ(const TArgs& args);
int Journal(const TArgs& args);
int Backup(const TArgs& args);
int Restore(const TArgs& args);
int Mumps(const TArgs& args);
int Call(const TArgs& args);

// Access: adduser, unlock, cert. The broker: serve. Replication: replica.
int AddUser(const TArgs& args);
int Unlock(const TArgs& args);
int Keys(const TArgs& args);
int Cert(const TArgs& args);
int Serve(const TArgs& args);
int Status(const TArgs& args);

// The settings of serve (and status) from "COMMAND [DIR] [--config FILE] [OPTIONS]": the
// file's first, the command line's over them, DIR from the file's data setting when not
// given. -1 when they are good, else the exit status, the reason written.
int ParseServeArgs(const TArgs& args, TBrokerOptions* options);
int Replica(const TArgs& args);

// The audit trail: audit (who saw what).
int Audit(const TArgs& args);

} // namespace cli
