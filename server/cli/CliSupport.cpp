/*
 * Turns a command's outcome into a message on standard error and an exit status, 2 for words it
 * could not take and 1 for work that failed, and turns words into numbers. The parsers and
 * LocalUser print nothing themselves and leave the message to their caller.
 */
#include "CliCommands.h"

#include <charconv>
#include <iostream>
#include <pwd.h>
#include <unistd.h>

namespace cli {

int Usage(const std::string& why)
{
    std::cerr << "whmr-server: " << why << "\nTry 'whmr-server --help'.\n";
    return 2;
}

int Failed(const std::string& why)
{
    std::cerr << "whmr-server: " << why << "\n";
    // GT.M's own words do not say what to do about a replicated database.
    if (why.find("NOJNLPOOL") != std::string::npos)
        std::cerr << "whmr-server: this database is a replicating primary: it takes changes only "
                     "while its replication runs, which whmr-server serve starts; start its "
                     "server (or run the command while it serves), then try again; nothing was "
                     "changed\n";
    else if (why.find("SCNDDBNOUPD") != std::string::npos)
        std::cerr << "whmr-server: this database is a secondary, which takes its changes from its "
                     "primary only: make the change on the primary; nothing was changed\n";
    return 1;
}

// The whole text must be the number: "12x" leaves 12 in *n yet returns false, so *n counts only
// after true. A leading blank or + is refused as well.
bool ParseLong(const std::string& text, long* n)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, *n);
    return !text.empty() && ec == std::errc() && ptr == end;
}

bool ParseInt(const std::string& text, int* n)
{
    long v = 0;
    // The range is tested while the value is still a long, so 2147483648 is refused and *n keeps
    // its old value.
    if (!ParseLong(text, &v) || v < 0 || v > INT32_MAX)
        return false;
    *n = static_cast<int>(v);
    return true;
}

// The user of this process's local account.
std::int64_t LocalUser(TGtmEngine& engine, std::string* name, std::string* err)
{
    const uid_t uid = ::getuid();
    // An account without a passwd entry gives null here, and the engine then gets an empty name.
    struct passwd* pw = ::getpwuid(uid);
    return engine.LocalUser(static_cast<long>(uid), pw ? pw->pw_name : "", name, err);
}

} // namespace cli
