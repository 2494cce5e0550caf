// Promotion of a secondary and the old primary's return (see ReplicaFailover.h).

#include "ReplicaFailover.h"

#include "DbCreate.h"
#include "DbJournal.h"
#include "GtmEnvironment.h"
#include "ReplicaTools.h"
#include "Spawn.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kResyncWaitMs = 8000;   // for a promoted peer's source server to call
constexpr int kConfirmWaitMs = 8000;  // for a secondary to confirm this primary's stream
// Ten minutes, counted from the start of the rollback, also for one that has found its caller.
constexpr int kRollbackLimitMs = 600000;

// GT.M allows an instance name 15 characters at most. The cast to unsigned char matters, as
// isalnum is undefined for negative values.
bool GoodName(const std::string& name)
{
    return !name.empty() && name.size() <= 15 &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); });
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// For cleanup whose failure changes nothing in what follows: both the output and the result are
// dropped.
void Quietly(const std::vector<std::string>& args)
{
    std::string ignored;
    RunReplicaMupip(args, &ignored);
}

// NoCaller lets SettleRole go on to try as the primary; Failed makes it give up.
enum class TResync { Done, NoCaller, Failed };

// The rollback against a promoted peer's source server calling at port: what this instance
// has and that peer never received goes to lostFile. Ended (before it has changed anything)
// when no source server connects within kResyncWaitMs.
TResync RollBackToCaller(int port, const std::string& lostFile, const std::string& logFile,
                         std::string* err)
{
    const std::string mupip = GtmPaths().Dist + "/mupip";
    const std::vector<std::string> args{mupip, "journal", "-rollback", "-backward",
                                        "-fetchresync=" + std::to_string(port),
                                        "-losttrans=" + lostFile, "*"};
    // Opened before the fork, so a log that cannot be written is reported with nothing started. It
    // is truncated because its text is searched below, where an earlier run's "Connection
    // established" would mislead.
    const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        *err = "cannot write " + logFile;
        return TResync::Failed;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::umask(077); // the lost transactions are patient data
        ::dup2(out, 1);
        ::dup2(out, 2);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv needs the closing null. If it fails, the child exits with 127, which the loop
        // below reports as a failed rollback.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid < 0) {
        *err = "cannot start mupip";
        return TResync::Failed;
    }
    using TClock = std::chrono::steady_clock;
    const auto started = TClock::now();
    bool ended = false;
    for (;;) {
        int status = 0;
        // Asks without blocking, so the time limits can be applied between two looks.
        if (WaitPidRetry(pid, &status, WNOHANG) == pid) {
            const std::string output = ReadAll(logFile);
            // A peer may connect just before the signal arrives. With a connection in the log the
            // run is judged by its exit status and not taken for NoCaller, since the database may
            // have changed by then.
            if (ended && output.find("Connection established") == std::string::npos)
                return TResync::NoCaller;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return TResync::Done;
            *err = "the rollback against the promoted primary failed:\n" + output;
            return TResync::Failed;
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - started).count();
        const bool connected = ReadAll(logFile).find("Connection established") != std::string::npos;
        // The 8000 ms apply only until the log shows a connection; after that the limit is 600000
        // ms. ended keeps it to one signal, and the loop goes on until the process has been
        // reaped.
        if (!ended && ((!connected && ms > kResyncWaitMs) || ms > kRollbackLimitMs)) {
            // Still waiting for a connection: it has not touched the database yet.
            ::kill(pid, SIGTERM);
            ended = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Whether a secondary confirms the stream of this primary's source servers (just started)
// within kConfirmWaitMs.
bool SecondaryConfirms(const std::string& dir)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConfirmWaitMs);
    while (std::chrono::steady_clock::now() < until) {
        std::vector<std::pair<std::string, long long>> confirmed;
        std::string err;
        // A query that fails counts as "not yet" and is repeated after 250 ms. One secondary with
        // a number above 0 is enough.
        if (ConfirmedSequenceNumbers(dir, &confirmed, &err))
            for (const auto& c : confirmed)
                if (c.second > 0)
                    return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

// Written by SettleRole while it waits and read by RoleWait, which may run in another process.
std::string WaitFile(const std::string& dir)
{
    return dir + "/whmr-role-wait.txt";
}

std::string Stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

} // namespace

// Checks everything it was given before it touches replication, then stops the secondary's
// servers, recovers the database and writes the new role. The early refusals change nothing; once
// servers are being stopped, a failure up to the recovery goes through stay, which starts
// replication again.
bool PromoteReplica(const std::string& dirIn,
                    const std::vector<std::pair<std::string, std::string>>& secondaries,
                    bool force, bool serving, std::string* err)
{
    const std::string dir = AbsolutePath(dirIn);
    TReplicationConfig c;
    if (!ReadReplicationConfig(dir, &c, err))
        return false;
    if (c.Role != "secondary") {
        *err = dir + " is not a secondary" + (c.Role.empty() ? "" : " (it is the " + c.Role + ")");
        return false;
    }
    // "east=HOST:4000" passes; "east=:4000" has no host and "east=HOST:" no port. The empty port
    // needs its own test, as all_of is true for an empty range.
    for (const auto& [name, at] : secondaries) {
        const size_t colon = at.rfind(':');
        if (!GoodName(name) || name == c.Name || colon == std::string::npos || colon == 0 ||
            at.find_first_of(" \t\n") != std::string::npos ||
            !std::all_of(at.begin() + colon + 1, at.end(), ::isdigit) || colon + 1 == at.size()) {
            *err = "--secondary takes NAME=HOST:PORT (an instance name other than this one's, "
                   "of 1 to 15 letters and digits): " + name + "=" + at;
            return false;
        }
    }
    // Comes before PrimaryAnswers, which relies on the GT.M environment being set for this
    // secondary.
    if (!SetGtmEnvironment(dir, err))
        return false;
    std::string why;
    if (PrimaryAnswers(c.Port, &why) && !force) {
        *err = "the primary still answers this secondary (" + why +
               "): promote it only once the primary is lost, or with --force, which leaves two "
               "primaries taking filings that cannot be merged; nothing was changed";
        return false;
    }
    // The receiver and the passive source server go; an active one for each secondary comes.
    // A process with the database open would go on with the journal pool of the secondary
    // (GT.M keeps the pool while anyone is attached): then it stays a secondary.
    const auto stay = [&](bool inUse) {
        // The configuration still names the secondary role here, so StartReplication brings the
        // instance back as one. Its own error is dropped, to keep the reason for the refusal in
        // err.
        if (inUse)
            *err = "a process has the database in " + dir +
                   " open (a client of its server): stop the server, promote, then serve; "
                   "it stays a secondary";
        std::string ignored;
        StartReplication(dir, &ignored);
        return false;
    };
    // The receiver goes first, as it works on the journal pool that the passive source server
    // holds. A server that is not running is skipped, so an instance at rest can be promoted too.
    if (ReplicationServerAlive({"-receiver"}) &&
        !RunReplicaMupip({"replicate", "-receiver", "-shutdown", "-timeout=0"}, err))
        return stay(false);
    if (ReplicationServerAlive({"-source", "-instsecondary=dummy"}) &&
        !RunReplicaMupip({"replicate", "-source", "-shutdown", "-instsecondary=dummy", "-timeout=0"},
                         err))
        return stay(err->find("still attached") != std::string::npos);
    // inUse is looked at even when the recovery succeeds: a database someone still has open also
    // stops the promotion.
    bool inUse = false;
    if (!RecoverDatabase(dir, err, &inUse) || inUse)
        return stay(inUse);
    // Written only after the servers are down and the database is recovered, so each earlier exit
    // leaves the secondary role in the configuration.
    TReplicationConfig primary;
    primary.Role = "primary";
    primary.Name = c.Name;
    primary.Port = c.Port; // where it rejoins should another instance be promoted in turn
    primary.Secondaries = secondaries;
    if (!WriteReplicationConfig(dir, primary, err))
        return false;
    if (serving)
        for (const auto& [name, at] : secondaries)
            if (!StartSourceServer(dir, name, at, err))
                return false;
    return true;
}

// Each round tries both roles in turn: first RollBackToCaller listens for a promoted peer, then
// the source servers are started and SecondaryConfirms waits for an answer. The first to succeed
// settles the role; an error ends the wait, while silence on both sides starts another round.
bool SettleRole(const std::string& dir, const std::function<bool()>& stopped,
                const std::function<void(const std::string&)>& say, std::string* err)
{
    TReplicationConfig c;
    if (!ReadReplicationConfig(dir, &c, err))
        return false;
    // Nothing to settle for a secondary or without a rejoin port. A primary with no secondaries
    // has to pass here too: nobody could confirm its stream, and it would wait for ever.
    if (c.Role != "primary" || c.Port == 0 || c.Secondaries.empty())
        return true;
    if (!SetGtmEnvironment(dir, err))
        return false;
    const std::string log = ReplicaLogDir(dir);
    // While it waits, whmr-server status tells why (the file names this process).
    struct TWaitNote
    {
        // The destructor removes the note on every return from SettleRole. A process that is
        // killed leaves it behind, which is why RoleWait checks the process number in it.
        std::string Path;
        ~TWaitNote() { ::unlink(Path.c_str()); }
    } note{WaitFile(dir)};
    for (int round = 1;; ++round) {
        // Asked once a round, so a stop can take effect only after both waits, 8000 ms each, and
        // the commands around them.
        if (stopped()) {
            *err = "stopped before it knew whether it is still the primary";
            return false;
        }
        const std::string stamp = Stamp();
        const std::string lost = dir + "/whmr-lost-" + stamp + ".txt";
        const TResync r = RollBackToCaller(c.Port, lost, log + "/fetchresync.log", err);
        if (r == TResync::Failed)
            return false;
        if (r == TResync::Done) {
            // The port stays the same, since the promoted peer's source server already sends
            // there; the list of secondaries is left empty.
            TReplicationConfig secondary;
            secondary.Role = "secondary";
            secondary.Name = c.Name;
            secondary.Port = c.Port;
            if (!WriteReplicationConfig(dir, secondary, err))
                return false;
            // Parsed only to count the filings for the log: the role is already written, and a
            // failure here does not undo it.
            std::vector<TLostFiling> filings;
            std::string why;
            ParseLostTransactions(lost, ReadAll(lost), &filings, &why);
            say("a peer was promoted while this instance was away: rolled back to what it had "
                "received and serving as its secondary; " + std::to_string(filings.size()) +
                " lost filing(s) kept in " + lost + " (whmr-server replica lost " + dir + ")");
            return true;
        }
        ::unlink(lost.c_str());
        // Nobody promoted called: serve as the primary once a secondary takes our stream.
        if (!StartReplication(dir, err))
            return false;
        // On success the source servers just started are left running for the server.
        if (SecondaryConfirms(dir)) {
            if (round > 1)
                say("a secondary confirmed this primary's stream: taking filings");
            return true;
        }
        // The next round's rollback needs the database to itself, so the source servers are
        // stopped and the shared memory they leave is run down first.
        StopReplication(dir);
        Quietly({"rundown", "-region", "*"});
        const std::string waiting =
            "not taking filings: no secondary confirmed this primary and no promoted peer "
            "called at port " + std::to_string(c.Port) + " (round " + std::to_string(round) +
            "); waiting";
        // The temporary stream closes at the end of the statement, so the note is on file before
        // say is called.
        std::ofstream(note.Path) << ::getpid() << " " << waiting << "\n";
        say(waiting);
    }
}

std::string RoleWait(const std::string& dir)
{
    std::ifstream in(WaitFile(AbsolutePath(dir)));
    long pid = 0;
    std::string text;
    // Signal 0 delivers nothing and only tests whether the process can be signalled, so a note
    // left by a server that has died is ignored.
    if (!(in >> pid) || pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return "";
    // "1234 not taking filings: ..." gives the process 1234 above and, with the blank skipped, the
    // rest of the line here.
    std::getline(in >> std::ws, text);
    return text;
}
