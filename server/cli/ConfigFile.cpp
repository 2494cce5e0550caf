/*
 * Reads a settings file line by line into trimmed names and values, and stops at the first line it
 * refuses. The file's mode is taken once, before the loop, and weighed against each secret name
 * found. The caller's vector is replaced only after the whole file has passed, so a failure leaves
 * it as it was.
 */
#include "ConfigFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

constexpr std::size_t kLongestLine = 4096;

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    // The carriage return of a CRLF line end goes too: "port = 1\r" ends as the value "1".
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool PlainName(const std::string& key)
{
    // A name written with its dashes, such as "--port", is refused here, and so is the empty name
    // of "= 5".
    if (key.empty() || key.front() == '-')
        return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

} // namespace

bool IsSecretSetting(const std::string& key)
{
    return key == "replication-key" || EndsWith(key, "-secret") || EndsWith(key, "-password") ||
           EndsWith(key, "-passphrase") || EndsWith(key, "-codes") || EndsWith(key, "-token");
}

bool ReadConfigFile(const std::string& path, std::vector<TConfigLine>* out, std::string* err)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *err = path + ": cannot read the settings file: " + std::strerror(errno);
        return false;
    }
    struct stat st
    {
    };
    // Opening succeeds on more than plain files, so the kind is asked for separately; the same
    // call fills in the mode used below.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *err = path + ": not a regular file";
        return false;
    }
    std::vector<TConfigLine> lines;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        const std::string at = path + ":" + std::to_string(number) + ": ";
        if (text.size() > kLongestLine) {
            *err = at + "line longer than " + std::to_string(kLongestLine) + " bytes";
            return false;
        }
        const std::string line = Trim(text);
        // Tested after trimming, so an indented # also starts a comment.
        if (line.empty() || line.front() == '#')
            continue;
        // Only the first = splits the line: "a = b=c" gives the value "b=c".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            *err = at + "expected name = value";
            return false;
        }
        TConfigLine setting{number, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
        if (!PlainName(setting.Key)) {
            *err = at + "not a setting name: " + setting.Key;
            return false;
        }
        // With a secret in it, mode 0640 or 0644 is refused and 0600 passes; without one, others
        // may read the file.
        if (IsSecretSetting(setting.Key) && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
            *err = at + setting.Key +
                   " is a secret, but the file is readable by others "
                   "(chmod 600 it)";
            return false;
        }
        lines.push_back(std::move(setting));
    }
    // The loop ends alike at the end of the file and on a read error; only badbit tells them
    // apart.
    if (in.bad()) {
        *err = path + ": cannot read the settings file";
        return false;
    }
    *out = std::move(lines);
    return true;
}
