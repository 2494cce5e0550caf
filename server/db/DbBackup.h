#pragma once

// The database's clinical data kept safe (see DbCreate.h for its regions): an integrity
// check, an online backup while the server serves, and a new database restored from one.

#include <string>

// In the database's folder after each backup: "SECONDS-SINCE-THE-EPOCH DEST".
inline constexpr const char* kLastBackupFile = "whmr-backup.last";

// Checks the structure of the database in dir (mupip integ); false with its report.
bool CheckDatabase(const std::string& dir, std::string* err);

// Backs up the clinical data of the database in dir into folder dest (created when missing),
// online: the server may serve meanwhile. Refuses a dest that holds a backup. The journal's
// old generations are then the caller's to remove (RemoveOldJournals, DbJournal.h).
bool BackupDatabase(const std::string& dir, const std::string& dest, std::string* err);

// Makes a new database in dir (which must not exist) from the backup in folder backup, with a
// new journal, and checks its integrity.
bool RestoreDatabase(const std::string& backup, const std::string& dir, std::string* err);
