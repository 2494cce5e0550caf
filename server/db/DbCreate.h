#pragma once

// Creating the database of the server in a directory: global directory (GDE), database file
// (mupip create) and before-image journaling (mupip set), and bringing an existing one back to
// a consistent state after a crash.

#include <string>

// Creates the database in dir (made, 0700, when missing). Refuses, touching nothing, when dir
// already holds a database, global directory or journal. Sets the GT.M environment for dir.
bool CreateDatabase(const std::string& dir, std::string* err);

// True when dir holds a database created by CreateDatabase.
bool DatabaseExists(const std::string& dir);

// For a database no process has open: runs it down, and when GT.M says it needs recovery
// rolls it back from its before-image journal. Sets the GT.M environment for dir. When another
// process has the database open nothing is done: inUse (when given) is set and the result is
// true, for that process keeps the database consistent.
bool RecoverDatabase(const std::string& dir, std::string* err, bool* inUse = nullptr);
