#include "DbCreate.h"

#include "DbFiles.h"
#include "GtmEnvironment.h"
#include "Spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using db::Exists;
using db::MakeDirs;
using db::PlainPath;
using db::Run;

namespace {

// The semaphore and shared memory ids a database file's header names ("mupip ftok FILE"
// prints them between "::" after the file's name); -1 for none.
bool HeaderIpcIds(const std::string& file, long* semId, long* shmId, std::string* err)
{
    std::string output;
    if (RunProgram({GtmPaths().Dist + "/mupip", "ftok", file}, "", &output) != 0) {
        *err = "mupip ftok failed:\n" + output;
        return false;
    }
    const size_t line = output.find(file + " ::");
    if (line == std::string::npos) {
        *err = "mupip ftok said nothing of " + file + ":\n" + output;
        return false;
    }
    const size_t first = output.find("::", line) + 2;
    const size_t second = output.find("::", first) + 2;
    *semId = std::strtol(output.c_str() + first, nullptr, 10);
    *shmId = std::strtol(output.c_str() + second, nullptr, 10);
    return true;
}

// Removes the shared memory and semaphore that a killed process left to database file when
// no process is attached to it any more. Recovery that finds them waits about a minute for
// the dead process's state in them before it goes on; without them it recovers from the
// journal alone, as after a machine restart. Memory a live process is attached to is left.
void ReleaseOrphanedIpc(const std::string& file)
{
    long semId = -1, shmId = -1;
    std::string err;
    if (!HeaderIpcIds(file, &semId, &shmId, &err)) {
        std::fprintf(stderr, "whmr-server: warning: %s\n", err.c_str());
        return;
    }
    if (shmId < 0)
        return;
    shmid_ds shm{};
    if (::shmctl(static_cast<int>(shmId), IPC_STAT, &shm) != 0)
        return; // gone already (a machine restart): nothing to release
    if (shm.shm_nattch != 0 || shm.shm_perm.uid != ::geteuid())
        return;
    ::shmctl(static_cast<int>(shmId), IPC_RMID, nullptr);
    if (semId >= 0)
        ::semctl(static_cast<int>(semId), 0, IPC_RMID);
    std::fprintf(stderr, "whmr-server: released the shared memory a stopped process left to %s\n",
                 file.c_str());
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
    if (!UseDatabase(dir, err))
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
    ReleaseOrphanedIpc(DatabaseFile(dir));
    // A replicating instance is rolled back instead (GT.M refuses to recover it): that also
    // brings its instance file, from whose sequence numbers replication resumes, in line with
    // the data.
    if (Exists(ReplicationInstanceFile(dir)))
        return Run({dist + "/mupip", "journal", "-rollback", "-backward", "*"}, "", err);
    return Run({dist + "/mupip", "journal", "-recover", "-backward", "*"}, "", err);
}

bool UpgradeDatabase(const std::string& dirIn, std::string* err, bool* upgraded)
{
    if (upgraded)
        *upgraded = false;
    const std::string dir = AbsolutePath(dirIn);
    if (!UseDatabase(dir, err))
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
