/*
 * Checks paths, makes directories and runs programs for the database commands, turning a failed
 * step into a text in *err.
 */
#include "DbFiles.h"

#include "Spawn.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace db {

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

bool PlainPath(const std::string& path)
{
    // Bytes of non-ASCII text are 0x80 or more when unsigned, so such paths are refused too; an
    // empty path passes.
    for (unsigned char c : path)
        if (c <= ' ' || c >= 0x7f || std::strchr("\"'\\;!,=()", c))
            return false;
    return true;
}

bool MakeDirs(const std::string& path, std::string* err)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        // For /a/b this makes /a at i = 2 and /a/b at the end; starting at 1 skips the root.
        if (i < path.size() && path[i] != '/')
            continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *err = "cannot create " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool Run(const std::vector<std::string>& argv, const std::string& input, std::string* err)
{
    std::string output;
    const int rc = RunProgram(argv, input, &output);
    if (rc == 0)
        return true;
    *err = argv[0].substr(argv[0].rfind('/') + 1) + " failed:\n" + output;
    return false;
}

} // namespace db
