#include "DbJournal.h"

#include "DbFiles.h"
#include "GtmEnvironment.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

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
