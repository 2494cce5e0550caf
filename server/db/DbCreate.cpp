#include "DbCreate.h"

#include "GtmEnvironment.h"
#include "Spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

// GDE reads paths unquoted: keep to characters it takes as they are.
bool PlainPath(const std::string& path)
{
    for (unsigned char c : path)
        if (c <= ' ' || c >= 0x7f || std::strchr("\"'\\;!,=()", c))
            return false;
    return true;
}

bool MakeDirs(const std::string& path, std::string* err)
{
    for (size_t i = 1; i <= path.size(); ++i) {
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

// GDE commands of the scratch region: not journaled, so neither journal records nor before
// images are written for it; the same sizes as the data region.
std::string ScratchRegionCommands(const std::string& dir)
{
    return "add -segment SCRATCH -access_method=BG -block_size=4096 -allocation=5000 "
           "-extension_count=20000 -global_buffer_count=4096 -file_name=" +
           ScratchFile(dir) +
           "\n"
           "add -region SCRATCH -dynamic_segment=SCRATCH -key_size=1019 -record_size=1048576 "
           "-nojournal\n"
           "add -name ZEMOWHX -region=SCRATCH\n"
           "add -name ZEMOWHJ -region=SCRATCH\n";
}

// Runs GDE on the global directory gld with the commands; the script file is private and gone
// afterwards.
bool RunGde(const std::string& dir, const std::string& gld, const std::string& commands,
            std::string* err)
{
    const std::string script = dir + "/whmr.gde";
    ::unlink(script.c_str()); // left by a run that was killed
    const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *err = "cannot write " + script + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = commands + "exit\n";
    const bool ok = WriteAll(fd, text.data(), text.size());
    ::close(fd);
    if (!ok) {
        ::unlink(script.c_str());
        *err = "cannot write " + script;
        return false;
    }
    const std::string old = std::getenv("gtmgbldir") ? std::getenv("gtmgbldir") : "";
    ::setenv("gtmgbldir", gld.c_str(), 1);
    const bool gdeOk = Run({GtmPaths().Dist + "/mumps", "-run", "GDE"}, script, err);
    ::setenv("gtmgbldir", old.c_str(), 1);
    ::unlink(script.c_str());
    if (gdeOk && !Exists(gld)) {
        *err = "GDE did not create " + gld;
        return false;
    }
    return gdeOk;
}

// Whether GDE maps ^ZEMOWHX to the scratch region in the global directory of dir.
bool HasScratchRegion(const std::string& dir, std::string* err)
{
    std::string output;
    const std::string script = dir + "/whmr-show.gde";
    ::unlink(script.c_str());
    const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *err = "cannot write " + script + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = "show -name\nquit\n";
    const bool written = WriteAll(fd, text.data(), text.size());
    ::close(fd);
    const int rc =
        written ? RunProgram({GtmPaths().Dist + "/mumps", "-run", "GDE"}, script, &output) : -1;
    ::unlink(script.c_str());
    if (rc != 0) {
        *err = "GDE could not show the global directory:\n" + output;
        return false;
    }
    err->clear();
    for (std::size_t at = output.find("ZEMOWHX"); at != std::string::npos;
         at = output.find("ZEMOWHX", at + 1)) {
        const std::size_t eol = output.find('\n', at);
        if (output.substr(at, eol - at).find("SCRATCH") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

bool DatabaseExists(const std::string& dir)
{
    return Exists(DatabaseFile(dir)) && Exists(GlobalDirectoryFile(dir));
}

bool CreateDatabase(const std::string& dirIn, std::string* err)
{
    const std::string dir = AbsolutePath(dirIn);
    if (!PlainPath(dir)) {
        *err = "the database directory must not contain blanks, quotes or punctuation: " + dir;
        return false;
    }
    const std::string gld = GlobalDirectoryFile(dir), dat = DatabaseFile(dir),
                      mjl = JournalFile(dir), scratch = ScratchFile(dir);
    for (const std::string& f : {gld, dat, mjl, scratch}) {
        if (Exists(f)) {
            *err = "a database already exists in " + dir + " (" + f + "); nothing was changed";
            return false;
        }
    }
    if (!MakeDirs(dir, err) || !SetGtmEnvironment(dir, err))
        return false;
    // The database holds patient data: its files are for this user only.
    const mode_t oldMask = ::umask(077);
    struct TRestoreMask
    {
        mode_t Mask;
        ~TRestoreMask() { ::umask(Mask); }
    } restoreMask{oldMask};

    // Only files this call created are removed when a later step fails.
    auto fail = [&](bool madeGld, bool madeDat) {
        if (madeDat) {
            ::unlink(dat.c_str());
            ::unlink(mjl.c_str());
            ::unlink(scratch.c_str());
        }
        if (madeGld)
            ::unlink(gld.c_str());
        return false;
    };

    const std::string dist = GtmPaths().Dist;
    const std::string commands =
        "change -region DEFAULT -key_size=1019 -record_size=1048576\n"
        "change -segment DEFAULT -block_size=4096 -allocation=5000 -extension_count=20000 "
        "-global_buffer_count=4096 -file_name=" +
        dat + "\n" + ScratchRegionCommands(dir);
    if (!RunGde(dir, gld, commands, err))
        return fail(Exists(gld), false);
    if (!Run({dist + "/mupip", "create"}, "", err))
        return fail(true, true);
    // mupip makes the files writable by all; journal files take the database file's mode.
    for (const std::string& f : {dat, scratch}) {
        if (::chmod(f.c_str(), 0600) != 0) {
            *err = "cannot set the mode of " + f + ": " + std::strerror(errno);
            return fail(true, true);
        }
    }
    if (!Run(
            {dist + "/mupip", "set", "-journal=enable,on,before,file=" + mjl, "-region", "DEFAULT"},
            "", err))
        return fail(true, true);
    return true;
}

bool RecoverDatabase(const std::string& dirIn, std::string* err, bool* inUse)
{
    if (inUse)
        *inUse = false;
    const std::string dir = AbsolutePath(dirIn);
    if (!DatabaseExists(dir)) {
        *err = "no database in " + dir + " (run whmr-server init first)";
        return false;
    }
    if (!SetGtmEnvironment(dir, err))
        return false;
    const std::string dist = GtmPaths().Dist;
    std::string output;
    if (RunProgram({dist + "/mupip", "rundown", "-region", "*"}, "", &output) == 0)
        return true;
    // GT.M refuses to run down a file that another process (another server) has open.
    if (output.find("File already open by another process") != std::string::npos) {
        if (inUse)
            *inUse = true;
        return true;
    }
    // A database left by a crash with before-image journaling wants a backward recovery.
    if (output.find("MUUSERLBK") == std::string::npos &&
        output.find("REQRECOV") == std::string::npos &&
        output.find("MUUSERECOV") == std::string::npos) {
        *err = "mupip rundown failed:\n" + output;
        return false;
    }
    return Run({dist + "/mupip", "journal", "-recover", "-backward", "*"}, "", err);
}

bool UpgradeDatabase(const std::string& dirIn, std::string* err, bool* upgraded)
{
    if (upgraded)
        *upgraded = false;
    const std::string dir = AbsolutePath(dirIn);
    if (!DatabaseExists(dir)) {
        *err = "no database in " + dir + " (run whmr-server init first)";
        return false;
    }
    if (!SetGtmEnvironment(dir, err))
        return false;
    if (HasScratchRegion(dir, err))
        return true;
    if (!err->empty())
        return false;
    const std::string dist = GtmPaths().Dist;
    // Only with nobody attached: a process that has the database open would go on writing the
    // scratch globals through the mapping it read at its start. Rundown refuses a file that
    // another process has open.
    std::string output;
    if (RunProgram({dist + "/mupip", "rundown", "-region", "*"}, "", &output) != 0) {
        *err = output.find("already open") != std::string::npos
                   ? "the database in " + dir +
                         " is in use (a server or another program has it open): stop it, "
                         "then run whmr-server upgrade " + dir + " again; nothing was changed"
                   : "the database in " + dir + " cannot be upgraded now:\n" + output;
        return false;
    }
    // The old scratch data goes first, from the journaled region it was written to.
    if (!Run({dist + "/mumps", "-run", "%XCMD", "kill ^ZEMOWHX,^ZEMOWHJ"}, "", err))
        return false;
    // The new mapping is built beside the old one and replaces it in one rename, once the
    // scratch file exists: a run cut short leaves the old mapping, and runs again.
    const std::string gld = GlobalDirectoryFile(dir), next = dir + "/whmr-upgrade.gld",
                      scratch = ScratchFile(dir);
    ::unlink(next.c_str());
    ::unlink(scratch.c_str()); // only ever left by such a run: scratch data of no job
    {
        std::string copyErr;
        if (Run({"/bin/cp", "-p", gld, next}, "", &copyErr) == false) {
            *err = "cannot copy " + gld + ": " + copyErr;
            return false;
        }
    }
    const auto fail = [&] {
        ::unlink(next.c_str());
        ::unlink(scratch.c_str());
        return false;
    };
    if (!RunGde(dir, next, ScratchRegionCommands(dir), err))
        return fail();
    ::setenv("gtmgbldir", next.c_str(), 1);
    const bool created = Run({dist + "/mupip", "create", "-region=SCRATCH"}, "", err);
    ::setenv("gtmgbldir", gld.c_str(), 1);
    if (!created)
        return fail();
    if (::chmod(scratch.c_str(), 0600) != 0 || ::chmod(next.c_str(), 0600) != 0) {
        *err = "cannot set the mode of " + scratch + ": " + std::strerror(errno);
        return fail();
    }
    if (::rename(next.c_str(), gld.c_str()) != 0) {
        *err = "cannot replace " + gld + ": " + std::strerror(errno);
        return fail();
    }
    if (upgraded)
        *upgraded = true;
    return true;
}
