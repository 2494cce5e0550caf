#include "CliCommands.h"

#include "DbBackup.h"
#include "DbBuffers.h"
#include "DbCreate.h"
#include "DbFiles.h"
#include "DbJournal.h"
#include "GtmEnvironment.h"
#include "Replication.h"
#include "Spawn.h"

#include <csignal>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t gSeedChild = 0;

// The seeding process is told to stop; journaling is put back once it has.
void ForwardStop(int sig)
{
    if (gSeedChild > 0)
        ::kill(gSeedChild, sig);
}

void WarnBuffers(const std::string& dir)
{
    if (std::string why; !SizeGlobalBuffers(dir, kDefaultBufferMemoryMiB, &why))
        std::cerr << "whmr-server: warning: global buffers left as they are: " << why << "\n";
}

} // namespace

namespace cli {

int Init(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage("init takes one directory");
    std::string err;
    if (!CreateDatabase(args[1], &err))
        return Failed(err);
    WarnBuffers(AbsolutePath(args[1]));
    auto engine = TGtmEngine::Open(args[1], &err);
    std::string name;
    if (!engine || LocalUser(*engine, &name, &err) <= 0)
        return Failed("the database was created but its first user was not: " + err);
    std::cout << "created the database in " << AbsolutePath(args[1]) << " (user 1: " << name
              << ")\n";
    return 0;
}

int Upgrade(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage("upgrade takes one directory");
    std::string err;
    bool upgraded = false;
    if (!UpgradeDatabase(args[1], &err, &upgraded))
        return Failed(err);
    WarnBuffers(AbsolutePath(args[1]));
    std::cout << (upgraded ? "upgraded the database in " : "nothing to upgrade in ")
              << AbsolutePath(args[1]) << "\n";
    // Users of a database made before keys hold every key from now on, so nothing stops
    // working; an admin trims them with keys.
    auto engine = TGtmEngine::Open(args[1], &err);
    if (!engine)
        return Failed(err);
    long users = 0;
    if (!engine->GrantAllKeys(&users, &err))
        return Failed(err);
    if (users > 0)
        std::cout << "gave each of " << users
                  << " users every key (\"WH REPORTS\", \"WH MANAGER\", \"WH ADMIN\"); "
                     "trim them with whmr-server keys\n";
    long differences = 0;
    std::string report;
    if (!engine->KeptCounts(2, &differences, &report, &err))
        return Failed("kept counts: " + err);
    std::cout << report << "\n";
    return 0;
}

// On a database that does not replicate, the data is written without journal by a process of
// its own (seed-run), and journaling is turned on again in a fresh generation once it has
// ended, however it ended (a stop is passed on to it); the buffers are then sized to the data.
int Seed(const std::vector<std::string>& args)
{
    long patients = -1;
    if (args.size() != 4 || args[2] != "--patients" || !ParseLong(args[3], &patients) ||
        patients < 0)
        return Usage("seed takes DIR --patients N");
    const std::string dir = AbsolutePath(args[1]);
    std::string err;
    if (!UseDatabase(dir, &err))
        return Failed(err);
    const bool replicating = db::Exists(ReplicationInstanceFile(dir));
    // Another process in the database (a server) would file without journal too: then the
    // seed is journaled.
    bool inUse = true;
    if (!replicating && !RecoverDatabase(dir, &err, &inUse))
        return Failed(err);
    const bool unjournaled = !replicating && !inUse && SetJournaling(dir, false, &err);
    long pid = 0;
    // A stop that comes while the process is started is passed on once it is known.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    ::sigprocmask(SIG_BLOCK, &stops, &old);
    ::signal(SIGTERM, ForwardStop);
    ::signal(SIGINT, ForwardStop);
    const bool started = SpawnSelf({"seed-run", dir, args[3]}, -1, STDOUT_FILENO, &pid, &err);
    gSeedChild = started ? static_cast<pid_t>(pid) : 0;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        if (unjournaled)
            SetJournaling(dir, true, &err);
        return Failed(err);
    }
    int status = 0;
    WaitPidRetry(static_cast<int>(pid), &status, 0);
    gSeedChild = 0;
    if (unjournaled && !SetJournaling(dir, true, &err))
        return Failed("the data was seeded but journaling could not be turned on again (run "
                      "mupip set -journal=enable,on,before -region DEFAULT): " + err);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    WarnBuffers(dir);
    return 0;
}

int SeedRun(const std::vector<std::string>& args)
{
    long patients = -1;
    if (args.size() != 3 || !ParseLong(args[2], &patients) || patients < 0)
        return Usage("seed-run takes DIR N");
    std::string err;
    auto engine = TGtmEngine::Open(args[1], &err);
    if (!engine)
        return Failed(err);
    if (!engine->Seed(patients, &err))
        return Failed("seed failed: " + err);
    return 0;
}

int Integ(const std::vector<std::string>& args)
{
    const bool repair = args.size() == 3 && args[2] == "--repair";
    if (args.size() != 2 && !repair)
        return Usage("integ takes DIR [--repair]");
    std::string err, report;
    if (!CheckDatabase(args[1], &err))
        return Failed(err);
    std::cout << "no errors in the database in " << AbsolutePath(args[1]) << "\n";
    // Then the kept counts against a walk of the data (or rebuilt from it).
    long differences = 0;
    {
        auto engine = TGtmEngine::Open(args[1], &err);
        if (!engine || !engine->KeptCounts(repair ? 1 : 0, &differences, &report, &err))
            return Failed("kept counts: " + err);
    }
    std::cout << report << "\n";
    const TJournalState state = ClinicalJournalState(args[1], &err);
    if (state == TJournalState::Unknown)
        return Failed(err);
    if (state == TJournalState::Off) {
        std::cout << "journaling of the clinical data is OFF: a crash could lose confirmed "
                     "filings (whmr-server journal DIR --on)\n";
        return 1;
    }
    std::cout << "journaling of the clinical data is on\n";
    return differences == 0 ? 0 : 1;
}

int Journal(const std::vector<std::string>& args)
{
    if (args.size() != 2 && !(args.size() == 3 && args[2] == "--on"))
        return Usage("journal takes DIR [--on]");
    std::string err;
    if (args.size() == 3 && !TurnJournalOn(args[1], &err))
        return Failed(err);
    const TJournalState state = ClinicalJournalState(args[1], &err);
    if (state == TJournalState::Unknown)
        return Failed(err);
    std::cout << "journaling of the clinical data is " << (state == TJournalState::On ? "on" : "OFF")
              << " (the scratch region of report data is never journaled)\n";
    return state == TJournalState::On ? 0 : 1;
}

int Backup(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return Usage("backup takes DIR DEST");
    std::string err;
    if (!BackupDatabase(args[1], args[2], &err))
        return Failed(err);
    std::cout << "backed up the database in " << AbsolutePath(args[1]) << " to "
              << AbsolutePath(args[2]) << "\n";
    // What the backup holds, recovery needs no journal for; a primary's secondaries may.
    TJournalReaders readers;
    TReplicationConfig repl;
    if (!ReadReplicationConfig(AbsolutePath(args[1]), &repl, &err)) {
        std::cerr << "whmr-server: warning: the backup is made, but the journal's old generations"
                     " are kept: "
                  << err << "\n";
        return 0;
    }
    readers.Replicates = !repl.Role.empty();
    for (const auto& [name, address] : repl.Secondaries)
        readers.Secondaries.push_back(name);
    int removed = 0;
    std::string kept;
    if (!RemoveOldJournals(AbsolutePath(args[1]), readers, &removed, &kept, &err))
        std::cerr << "whmr-server: warning: the backup is made, but " << err << "\n";
    if (removed > 0)
        std::cout << "removed " << removed << " old journal generation(s)\n";
    if (!kept.empty())
        std::cout << kept << "\n";
    return 0;
}

int Restore(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return Usage("restore takes DEST DIR");
    std::string err;
    if (!RestoreDatabase(args[1], args[2], &err))
        return Failed(err);
    std::cout << "restored the backup in " << AbsolutePath(args[1]) << " as a new database in "
              << AbsolutePath(args[2]) << "\n";
    return 0;
}

// Runs GT.M's mumps with the environment of the database in DIR (for M test routines).
int Mumps(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage("mumps takes DIR [ARG...]");
    const std::string dir = AbsolutePath(args[1]);
    std::string err;
    if (!UseDatabase(dir, &err))
        return Failed(err);
    const std::string mumps = GtmPaths().Dist + "/mumps";
    std::vector<char*> argv{const_cast<char*>(mumps.c_str())};
    for (size_t i = 2; i < args.size(); ++i)
        argv.push_back(const_cast<char*>(args[i].c_str()));
    argv.push_back(nullptr);
    ::execv(mumps.c_str(), argv.data());
    return Failed("cannot run " + mumps);
}

} // namespace cli
