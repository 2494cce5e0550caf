#pragma once

// Creating the database of the server in a directory: global directory (GDE), database files
// (mupip create) and before-image journaling (mupip set), bringing an existing one back to a
// consistent state after a crash, and upgrading one made before the scratch region.
//
// Two regions: DEFAULT (whmr.dat, before-image journaled) holds the data; SCRATCH
// (whmr-scratch.dat, not journaled) holds what lives only while a report is made, ^ZEMOWHX
// (staging) and ^ZEMOWHJ (job records and cancel flags): nothing there is worth a journal record or a
// before image, and it is written far more than the data.

#include <string>

// Creates the database in dir (made, 0700, when missing). Refuses, touching nothing, when dir
// already holds a database, global directory or journal. Sets the GT.M environment for dir.
bool CreateDatabase(const std::string& dir, std::string* err);

// For a database no process has open: runs it down, and when GT.M says it needs recovery
// rolls it back from its before-image journal. Sets the GT.M environment for dir. When another
// process has the database open nothing is done: inUse (when given) is set and the result is
// true, for that process keeps the database consistent.
bool RecoverDatabase(const std::string& dir, std::string* err, bool* inUse = nullptr);

// Gives a database made before the scratch region that region: only while no process has the
// database open (else false with a reason saying so, and nothing changed); first kills the old
// ^ZEMOWHX and ^ZEMOWHJ in the journaled region, then maps them to a new SCRATCH region. True
// at once when the database has the region. *upgraded (optional) says whether it did anything.
// Sets the GT.M environment for dir.
bool UpgradeDatabase(const std::string& dir, std::string* err, bool* upgraded = nullptr);
