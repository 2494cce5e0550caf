#pragma once

// The data region's journal beyond creation (DbCreate.h): switched off for a bulk load and on
// again in a fresh generation, and its old generations removed after a backup. GT.M renames
// each generation it closes to whmr.mjl_TIMESTAMP beside the current whmr.mjl.

#include <string>
#include <vector>

// Turns before-image journaling of the data region off, or on in a new generation. GT.M's
// environment must be set for dir (absolute). False with mupip's words.
bool SetJournaling(const std::string& dir, bool on, std::string* err);

// The closed generations in dir, oldest first (full paths).
std::vector<std::string> JournalGenerations(const std::string& dir);

// After a backup: removes the generations neither recovery nor a secondary needs. Recovery
// after a crash goes back from the current journal at most into the generation before it, so
// that one is kept too. A replicating database keeps every generation: the lowest sequence
// number its secondaries have confirmed is not known here. *removed: how many went.
bool RemoveOldJournals(const std::string& dir, int* removed, std::string* err);
