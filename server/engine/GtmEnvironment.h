#pragma once

// Where GT.M, the M routines and the call-in table are, and the process environment that
// GT.M reads at gtm_init. The paths are baked in when the build is configured; each can be
// overridden by an environment variable:
//   WHMR_GTM_DIST      GT.M installation (it must match the libgtmshr.so linked in)
//   WHMR_M_SOURCE      M routine sources
//   WHMR_M_OBJECTS     their object files (created when missing)
//   WHMR_CALLIN_TABLE  the call-in table
//   WHMR_M_EXTRA       more gtmroutines entries, searched first (for test routines)

#include <string>

struct TGtmPaths
{
    std::string Dist;
    std::string Source;
    std::string Objects;
    std::string CallIns;
    std::string Extra;
};

TGtmPaths GtmPaths();

// Files of the database in dir.
std::string GlobalDirectoryFile(const std::string& dir);
std::string DatabaseFile(const std::string& dir);
std::string JournalFile(const std::string& dir);
// The scratch region's file: report staging (^ZEMOWHX) and job records (^ZEMOWHJ), kept out of
// the journal.
std::string ScratchFile(const std::string& dir);
// The replication instance file (present only once replication is set up; see Replication.h).
std::string ReplicationInstanceFile(const std::string& dir);

// True when dir holds a database: its data file and its global directory.
bool DatabaseExists(const std::string& dir);

// What every command on a database does first. RequireDatabase: false with "no database in
// DIR (run whmr-server init first)" when dir (absolute) holds none. UseDatabase: the same, then
// sets the GT.M environment for it (SetGtmEnvironment).
bool RequireDatabase(const std::string& dir, std::string* err);
bool UseDatabase(const std::string& dir, std::string* err);

// Makes dir an absolute path without a trailing slash.
std::string AbsolutePath(const std::string& dir);

// Sets gtm_dist, gtmgbldir, gtm_tmp, GTMCI, gtmroutines, gtm_zinterrupt (and gtm_repl_instance
// when dir replicates) for the database in dir (absolute), and clears the variables that would change how M code runs or traps errors.
// False with a reason when GT.M or the routines cannot be found.
bool SetGtmEnvironment(const std::string& dir, std::string* err);
