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

// Checks the structure of the database in dir (mupip integ); false with its report.
bool CheckDatabase(const std::string& dir, std::string* err);

// Backs up the clinical data of the database in dir into folder dest (created when missing),
// online: the server may serve meanwhile. Refuses a dest that holds a backup.
bool BackupDatabase(const std::string& dir, const std::string& dest, std::string* err);

// Makes a new database in dir (which must not exist) from the backup in folder backup, with a
// new journal, and checks its integrity.
bool RestoreDatabase(const std::string& backup, const std::string& dir, std::string* err);
