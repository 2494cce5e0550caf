#include "DbCreate.h"

#include "GtmEnvironment.h"
#include "Spawn.h"

#include <cerrno>
#include <cstdio>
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
                      mjl = JournalFile(dir);
    for (const std::string& f : {gld, dat, mjl}) {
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
        }
        if (madeGld)
            ::unlink(gld.c_str());
        return false;
    };

    const std::string script = dir + "/whmr.gde";
    {
        const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            *err = "cannot write " + script + ": " + std::strerror(errno);
            return false;
        }
        const std::string text =
            "change -region DEFAULT -key_size=1019 -record_size=1048576\n"
            "change -segment DEFAULT -block_size=4096 -allocation=5000 -extension_count=20000 "
            "-global_buffer_count=4096 -file_name=" +
            dat + "\nexit\n";
        const bool ok = WriteAll(fd, text.data(), text.size());
        ::close(fd);
        if (!ok) {
            ::unlink(script.c_str());
            *err = "cannot write " + script;
            return false;
        }
    }
    const std::string dist = GtmPaths().Dist;
    const bool gdeOk = Run({dist + "/mumps", "-run", "GDE"}, script, err);
    ::unlink(script.c_str());
    if (!gdeOk || !Exists(gld)) {
        if (err->empty())
            *err = "GDE did not create " + gld;
        return fail(Exists(gld), false);
    }
    if (!Run({dist + "/mupip", "create"}, "", err))
        return fail(true, true);
    // mupip makes the file writable by all; journal files take the database file's mode.
    if (::chmod(dat.c_str(), 0600) != 0) {
        *err = "cannot set the mode of " + dat + ": " + std::strerror(errno);
        return fail(true, true);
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
    if (RunProgram({dist + "/mupip", "rundown", "-region", "DEFAULT"}, "", &output) == 0)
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
