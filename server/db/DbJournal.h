#pragma once

// The journal of the clinical region (DEFAULT; see DbCreate.h), without which a crash may lose
// acknowledged filings, and the free space the journal and the data need. GT.M closes a
// journal it cannot write (a full disk) and goes on without it, so the server checks the
// state before and after each filing and turns journaling back on once there is room
// (a database with a replication instance file freezes instead, by GT.M's own means).
// Each check runs GT.M in a child process; the caller needs none of its own. A bulk load
// switches journaling off and on again in a fresh generation, and a backup removes the old
// generations. GT.M renames each generation it closes to whmr.mjl_TIMESTAMP beside whmr.mjl.

#include <string>
#include <vector>

enum class TJournalState
{
    Unknown, // the state could not be read (err says why)
    Off,     // disabled, or enabled but closed (as after a write that failed)
    On,
};

// The clinical region's journal state. Sets the GT.M environment for dir.
TJournalState ClinicalJournalState(const std::string& dir, std::string* err);

// Turns before-image journaling of the clinical region on, with a new journal file (the old
// one renamed beside it); may be run while the database is in use. False with a reason.
bool TurnJournalOn(const std::string& dir, std::string* err);

// Bytes free to this user on the file system of dir; -1 when it cannot be read.
long long FreeSpace(const std::string& dir);

// Turns before-image journaling of the data region off, or on in a new generation. GT.M's
// environment must be set for dir (absolute). False with mupip's words.
bool SetJournaling(const std::string& dir, bool on, std::string* err);

// The closed generations in dir, oldest first (full paths).
std::vector<std::string> JournalGenerations(const std::string& dir);

// Who still needs the journal's generations besides recovery. A database that does not
// replicate, and a secondary, name none. A replicating primary names its secondaries (the
// instance names of its replication configuration): a generation stays until every one of
// them has confirmed its last transaction, which a failover's rollback needs.
struct TJournalReaders
{
    bool Replicates = false;
    std::vector<std::string> Secondaries;
};

// The sequence number each secondary of a replicating primary in dir has confirmed (the
// next it expects), as its source server last heard it: name -> number, only of those whose
// source server runs. False with a reason when the primary's replication is not running.
bool ConfirmedSequenceNumbers(const std::string& dir, std::vector<std::pair<std::string, long long>>* out,
                              std::string* err);

// The sequence numbers a closed generation's header gives: its first transaction's and the
// one after its last (0 when unknown, or not written, as when journaling was switched off).
struct TGenerationSpan
{
    long long Start = 0;
    long long End = 0;
};
TGenerationSpan GenerationSpan(const std::string& path);

// After a backup: removes the generations neither recovery nor a secondary needs. Recovery
// after a crash goes back from the current journal at most into the generation before it, so
// that one is kept too. A replicating primary also keeps each generation some secondary has
// not confirmed whole, and every one when a secondary's figure is not known; a replicating
// secondary keeps every generation. *kept says why generations were kept that recovery alone
// would not need (empty when none); *removed: how many went.
bool RemoveOldJournals(const std::string& dir, const TJournalReaders& readers, int* removed,
                       std::string* kept, std::string* err);
