/*
 * Prepares the process environment GT.M reads at start-up for one database directory. GtmPaths
 * gathers the installation paths, the file-name functions place the database files under the
 * directory, and SetGtmEnvironment checks the paths before it sets a variable. UseDatabase puts a
 * look for the database in front of that. The directory should already have gone through
 * AbsolutePath, since its text goes into the variables as it stands.
 */
#include "GtmEnvironment.h"

#include "CpuBudget.h"

#include "WhmrServerPaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string EnvOr(const char* name, const std::string& fallback)
{
    // An empty variable counts as unset, so it brings back the built-in path.
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

bool IsFile(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDir(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A private directory of this user: created 0700 when missing, refused when owned by another.
bool PrivateDir(const std::string& path, std::string* err)
{
    // EEXIST is let through because the name may hold a usable directory from an earlier run; the
    // check below decides that.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st
    {
    };
    // lstat does not follow links, so a symbolic link is refused even when it leads to a directory
    // of this user.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        *err = path + " is not a directory of this user";
        return false;
    }
    return true;
}

} // namespace

TGtmPaths GtmPaths()
{
    TGtmPaths p;
    // Not gtm_dist: it may name another GT.M build than the one this program is linked with.
    p.Dist = EnvOr("WHMR_GTM_DIST", WHMR_GTM_DIST);
    p.Source = EnvOr("WHMR_M_SOURCE", WHMR_M_SOURCE);
    p.Objects = EnvOr("WHMR_M_OBJECTS", WHMR_M_OBJECTS);
    p.CallIns = EnvOr("WHMR_CALLIN_TABLE", WHMR_CALLIN_TABLE);
    p.Extra = EnvOr("WHMR_M_EXTRA", "");
    return p;
}

std::string GlobalDirectoryFile(const std::string& dir)
{
    return dir + "/whmr.gld";
}
std::string DatabaseFile(const std::string& dir)
{
    return dir + "/whmr.dat";
}
std::string JournalFile(const std::string& dir)
{
    return dir + "/whmr.mjl";
}
std::string ScratchFile(const std::string& dir)
{
    return dir + "/whmr-scratch.dat";
}

std::string ReplicationInstanceFile(const std::string& dir)
{
    return dir + "/whmr.repl";
}

bool DatabaseExists(const std::string& dir)
{
    struct stat st
    {
    };
    // Both files are required. lstat looks at the name itself, so a dangling link counts as
    // present.
    return ::lstat(DatabaseFile(dir).c_str(), &st) == 0 &&
           ::lstat(GlobalDirectoryFile(dir).c_str(), &st) == 0;
}

bool RequireDatabase(const std::string& dir, std::string* err)
{
    if (DatabaseExists(dir))
        return true;
    *err = "no database in " + dir + " (run whmr-server init first)";
    return false;
}

bool UseDatabase(const std::string& dir, std::string* err)
{
    // Without a database the && stops here, before SetGtmEnvironment creates directories or
    // changes a variable.
    return RequireDatabase(dir, err) && SetGtmEnvironment(dir, err);
}

std::string AbsolutePath(const std::string& dir)
{
    std::string path = dir;
    // With /srv as the working directory, "data/" becomes "/srv/data" and "" becomes "/srv". If
    // getcwd fails the path stays relative. Links and ".." are not resolved.
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            path = std::string(cwd) + "/" + path;
    }
    // The size test keeps the root directory "/" from being emptied.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool SetGtmEnvironment(const std::string& dir, std::string* err)
{
    const TGtmPaths p = GtmPaths();
    if (!IsFile(p.Dist + "/libgtmshr.so") || !IsFile(p.Dist + "/mumps")) {
        *err = "GT.M not found in " + p.Dist;
        return false;
    }
    if (!IsDir(p.Source) || !IsFile(p.Source + "/ZEMOWHDI.m")) {
        *err = "M routines not found in " + p.Source;
        return false;
    }
    if (!IsFile(p.CallIns)) {
        *err = "call-in table not found: " + p.CallIns;
        return false;
    }
    if (!IsDir(p.Objects) && ::mkdir(p.Objects.c_str(), 0755) != 0) {
        *err = "cannot create the M object directory " + p.Objects;
        return false;
    }
    // gtm_tmp holds sockets, whose paths must stay short.
    std::string tmp = dir + "/tmp";
    // A path of 80 characters is still used; at 81 the directory moves to /tmp, for user id 1000
    // as /tmp/whmr-gtm-1000. Databases with long paths then share it per user.
    if (tmp.size() > 80)
        tmp = "/tmp/whmr-gtm-" + std::to_string(::geteuid());
    if (!PrivateDir(tmp, err))
        return false;

    // The form is "objects(source) library": GT.M compiles routines from the source directory into
    // the object directory. Entries are searched from left to right, so a routine in Extra hides
    // one of the same name here.
    std::string routines = p.Objects + "(" + p.Source + ") " + p.Dist + "/libgtmutil.so";
    if (!p.Extra.empty())
        routines = p.Extra + " " + routines;
    ::setenv("gtm_dist", p.Dist.c_str(), 1);
    ::setenv("gtmgbldir", GlobalDirectoryFile(dir).c_str(), 1);
    ::setenv("gtm_tmp", tmp.c_str(), 1);
    ::setenv("GTMCI", p.CallIns.c_str(), 1);
    ::setenv("gtmroutines", routines.c_str(), 1);
    // A database set up for replication names its instance file, without which GT.M refuses
    // updates to replicated regions.
    const std::string instance = ReplicationInstanceFile(dir);
    if (IsFile(instance))
        ::setenv("gtm_repl_instance", instance.c_str(), 1);
    else
        ::unsetenv("gtm_repl_instance");
    // The default interrupt handler dumps every local variable (patient data) to a file. Ours
    // only ends a request whose CPU budget is spent (CpuBudget.h); any other interrupt does
    // nothing.
    const std::string interrupt = std::string("if $ztrnlnm(\"") + kCpuDeadlineVariable +
                                  "\")]\"\",$zgetjpi($job,\"CPUTIM\")'<$ztrnlnm(\"" +
                                  kCpuDeadlineVariable + "\") set $ecode=\",U" +
                                  kCpuBudgetText + ",\"";
    ::setenv("gtm_zinterrupt", interrupt.c_str(), 1);
    // These could be inherited from the shell that started the program. No failure return follows
    // the first setenv, so a false result leaves the environment as it was.
    for (const char* name : {"gtm_etrap", "gtm_ztrap_form", "gtm_chset", "gtm_local_collate",
                             "gtm_zstep", "gtm_ztrap_new", "gtmdbglvl", "gtm_zquit_anyway"})
        ::unsetenv(name);
    return true;
}
