#include "DbJournal.h"

#include "DbFiles.h"
#include "GtmEnvironment.h"
#include "Spawn.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

TJournalState ClinicalJournalState(const std::string& dirIn, std::string* err)
{
    const std::string dir = AbsolutePath(dirIn);
    if (!UseDatabase(dir, err))
        return TJournalState::Unknown;
    // 0: disabled, 1: enabled but closed, 2: on.
    std::string output;
    const int rc = RunProgram({GtmPaths().Dist + "/mumps", "-run", "%XCMD",
                               "write $view(\"JNLACTIVE\",\"DEFAULT\")"},
                              "", &output);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (rc != 0 || output.size() != 1 || output[0] < '0' || output[0] > '2') {
        *err = "cannot read the journal state of " + dir + ": " + output.substr(0, 500);
        return TJournalState::Unknown;
    }
    return output == "2" ? TJournalState::On : TJournalState::Off;
}

bool TurnJournalOn(const std::string& dirIn, std::string* err)
{
    const std::string dir = AbsolutePath(dirIn);
    if (!UseDatabase(dir, err))
        return false;
    return db::Run({GtmPaths().Dist + "/mupip", "set",
                    "-journal=enable,on,before,file=" + JournalFile(dir), "-region", "DEFAULT"},
                   "", err);
}

long long FreeSpace(const std::string& dir)
{
    struct statvfs fs
    {
    };
    if (::statvfs(dir.c_str(), &fs) != 0)
        return -1;
    return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

bool SetJournaling(const std::string& dir, bool on, std::string* err)
{
    const std::string how =
        on ? "-journal=enable,on,before,file=" + JournalFile(dir) : std::string("-journal=off");
    return db::Run({GtmPaths().Dist + "/mupip", "set", how, "-region", "DEFAULT"}, "", err);
}

std::vector<std::string> JournalGenerations(const std::string& dir)
{
    const std::string journal = JournalFile(dir);
    const std::string prefix = journal.substr(journal.rfind('/') + 1) + "_";
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    // The suffix is the time GT.M closed it, so names sort oldest first.
    std::sort(names.begin(), names.end());
    for (std::string& name : names)
        name = dir + "/" + name;
    return names;
}

bool RemoveOldJournals(const std::string& dir, int* removed, std::string* err)
{
    *removed = 0;
    if (db::Exists(ReplicationInstanceFile(dir)))
        return true;
    std::vector<std::string> old = JournalGenerations(dir);
    if (!old.empty())
        old.pop_back();
    for (const std::string& path : old) {
        if (::unlink(path.c_str()) != 0) {
            *err = "cannot remove the old journal " + path + ": " + std::strerror(errno);
            return false;
        }
        ++*removed;
    }
    return true;
}
