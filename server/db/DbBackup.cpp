#include "DbBackup.h"

#include "DbCreate.h"
#include "DbFiles.h"
#include "DbJournal.h"
#include "GtmEnvironment.h"
#include "Spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using db::Exists;
using db::MakeDirs;
using db::PlainPath;
using db::Run;

namespace {

// The regions that hold clinical data (scratch data is rebuilt by every run and not backed up).
const std::vector<std::string>& ClinicalRegions()
{
    static const std::vector<std::string> regions{"DEFAULT"};
    return regions;
}

bool CopyNewFile(const std::string& from, const std::string& to, std::string* err)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *err = "cannot read " + from + ": " + std::strerror(errno);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        *err = "cannot create " + to + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    std::vector<char> buf(1 << 20);
    bool ok = true;
    long n;
    while (ok && (n = ReadRetry(in, buf.data(), buf.size())) > 0)
        ok = WriteAll(out, buf.data(), static_cast<unsigned long>(n));
    ok = ok && n == 0 && ::fsync(out) == 0;
    ::close(in);
    ::close(out);
    if (!ok) {
        *err = "cannot copy " + from + " to " + to;
        ::unlink(to.c_str());
    }
    return ok;
}

} // namespace

bool CheckDatabase(const std::string& dirIn, std::string* err)
{
    const std::string dir = AbsolutePath(dirIn);
    if (!UseDatabase(dir, err))
        return false;
    std::string output;
    // Online: the server may be serving meanwhile.
    if (RunProgram({GtmPaths().Dist + "/mupip", "integ", "-online", "-region", "*"}, "",
                   &output) == 0 &&
        output.find("No errors detected by integ") != std::string::npos)
        return true;
    *err = "the database in " + dir + " failed its integrity check:\n" + output;
    return false;
}

bool BackupDatabase(const std::string& dirIn, const std::string& destIn, std::string* err)
{
    const std::string dir = AbsolutePath(dirIn), dest = AbsolutePath(destIn);
    if (!RequireDatabase(dir, err))
        return false;
    if (!PlainPath(dest)) {
        *err = "the backup folder must not contain blanks, quotes or punctuation: " + dest;
        return false;
    }
    if (!MakeDirs(dest, err) || !SetGtmEnvironment(dir, err))
        return false;
    const std::string file = dest + "/" + DatabaseFile(dir).substr(dir.size() + 1);
    if (Exists(file)) {
        *err = "a backup exists in " + dest + " (" + file + "); nothing was changed";
        return false;
    }
    // Online: the server goes on serving; the copy is of one moment, every transaction
    // committed before it whole and none after it. The journal starts a new file there.
    std::string regions;
    for (const std::string& r : ClinicalRegions())
        regions += (regions.empty() ? "" : ",") + r;
    if (!Run({GtmPaths().Dist + "/mupip", "backup", "-online", regions, dest + "/"}, "", err))
        return false;
    // What the backup holds no journal need keep; the record tells whmr-server status.
    const std::string record = dir + "/" + kLastBackupFile;
    const std::string text = std::to_string(std::time(nullptr)) + " " + dest + "\n";
    FILE* f = std::fopen((record + ".new").c_str(), "we");
    const bool written = f && std::fputs(text.c_str(), f) >= 0;
    if (f && std::fclose(f) == 0 && written)
        std::rename((record + ".new").c_str(), record.c_str());
    return true;
}

bool RestoreDatabase(const std::string& backupIn, const std::string& dirIn, std::string* err)
{
    const std::string backup = AbsolutePath(backupIn), dir = AbsolutePath(dirIn);
    const std::string from = backup + "/" + DatabaseFile(dir).substr(dir.size() + 1);
    if (!Exists(from)) {
        *err = "no backup in " + backup + " (" + from + " is missing)";
        return false;
    }
    if (Exists(dir)) {
        *err = dir + " exists: restore makes a new folder, and changes nothing that exists";
        return false;
    }
    // A new database of its own, whose clinical file is then the backup's, with a journal
    // of its own from here on.
    if (!CreateDatabase(dir, err))
        return false;
    const std::string dat = DatabaseFile(dir), mjl = JournalFile(dir);
    ::unlink(dat.c_str());
    ::unlink(mjl.c_str());
    if (!CopyNewFile(from, dat, err))
        return false;
    if (!Run({GtmPaths().Dist + "/mupip", "set", "-journal=enable,on,before,file=" + mjl,
              "-region", "DEFAULT"},
             "", err))
        return false;
    return CheckDatabase(dir, err);
}
