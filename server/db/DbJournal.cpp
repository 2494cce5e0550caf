#include "DbJournal.h"

#include "DbFiles.h"
#include "GtmEnvironment.h"
#include "Spawn.h"

#include <sys/statvfs.h>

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
