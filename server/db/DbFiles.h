#pragma once

// Small helpers of the database commands (DbCreate.h, DbBackup.h) over files and GT.M's
// programs.

#include <string>
#include <vector>

namespace db {

// Whether anything is at path (not following a last symbolic link).
bool Exists(const std::string& path);

// GDE reads paths unquoted: true when path keeps to characters it takes as they are.
bool PlainPath(const std::string& path);

// Makes path and its parents (0700) where missing; false with a reason.
bool MakeDirs(const std::string& path, std::string* err);

// Runs argv (standard input from the file input, "" for none); false with the program's
// output as the reason.
bool Run(const std::vector<std::string>& argv, const std::string& input, std::string* err);

} // namespace db
