#pragma once

// The settings file of whmr-server serve: one "name = value" a line, the names those of serve's
// options without their "--" (a flag such as insecure takes yes or no), blank lines and lines
// starting with # ignored. The file is read as command-line options would be: ConfigArguments
// turns its lines into "--name value" arguments for serve's own option parser, which reports
// a refusal with the line it came from.

#include <string>
#include <vector>

struct TConfigLine
{
    int Line = 0;      // 1-based, for messages
    std::string Key;   // as in the file
    std::string Value; // spaces around it removed; may hold spaces and #
};

// Whether a setting's value is itself a secret (codes, a key, a password), so that the file
// naming it must be readable by its owner only.
bool IsSecretSetting(const std::string& key);

// Reads path into its settings. False with "PATH:LINE: reason" (or "PATH: reason") for a file
// that cannot be read, a line that is not "name = value", a name that is not a setting name,
// or a file readable by group or others that names a secret.
bool ReadConfigFile(const std::string& path, std::vector<TConfigLine>* out, std::string* err);
