/*
 * Reads and switches the journaling of the DEFAULT region through mumps and mupip, and deletes
 * closed journal generations that are no longer needed. RemoveOldJournals joins the parts:
 * JournalGenerations lists the files, ConfirmedSequenceNumbers tells how far the secondaries have
 * come, and GenerationSpan tells where a generation ends. Nothing is kept between calls except the
 * process's GT.M environment: some functions set it through UseDatabase, while SetJournaling, for
 * one, relies on its being set already.
 */
#include "DbJournal.h"

#include "DbFiles.h"
#include "GtmEnvironment.h"
#include "Spawn.h"

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{

// What a GT.M program wrote, without its last line ends; false when it failed.
bool RunQuiet(const std::vector<std::string>& argv, std::string* out)
{
    const int rc = RunProgram(argv, "", out);
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r'))
        out->pop_back();
    return rc == 0;
}

bool AllDigits(const std::string& s)
{
    // At most 18 digits, which fit a long long, and at least one: std::stoll can then neither
    // overflow nor throw on what passes here.
    return !s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

TJournalState ClinicalJournalState(const std::string& dirIn, std::string* err)
{
    const std::string dir = AbsolutePath(dirIn);
    if (!UseDatabase(dir, err))
        return TJournalState::Unknown;
    // 0: disabled, 1: enabled but closed, 2: on.
    std::string output;
    const bool ran = RunQuiet({GtmPaths().Dist + "/mumps", "-run", "%XCMD",
                               "write $view(\"JNLACTIVE\",\"DEFAULT\")"},
                              &output);
    // RunQuiet has cut the line end, so a good answer is exactly one character. Anything else,
    // such as an error text, becomes Unknown and is not mistaken for Off.
    if (!ran || output.size() != 1 || output[0] < '0' || output[0] > '2') {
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
    // f_bavail leaves out the blocks reserved for root, and it counts in units of f_frsize. Both
    // are widened before multiplying so that a large disk does not overflow.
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
    // The trailing underscore keeps the current journal, which has no suffix, out of the list.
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


bool ConfirmedSequenceNumbers(const std::string& dirIn,
                              std::vector<std::pair<std::string, long long>>* out,
                              std::string* err)
{
    out->clear();
    const std::string dir = AbsolutePath(dirIn);
    if (!UseDatabase(dir, err))
        return false;
    // Each source server has a slot of the journal pool naming its secondary; its heartbeat
    // figure is the sequence number that secondary said it expects next.
    std::string text;
    // Walks slots 0 to 15 and prints one "name number" line for each that has a name. $data(^ZEMO)
    // touches the database first so that it is open for the peeks. The name is cut at its first
    // zero byte; the number arrives in hexadecimal, so $extract drops its two-character prefix and
    // %HD turns the rest into decimal.
    if (!RunQuiet({GtmPaths().Dist + "/mumps", "-run", "%XCMD",
                   "new x,i,n set x=$data(^ZEMO) for i=0:1:15 set n=$$^%PEEKBYNAME("
                   "\"gtmsource_local_struct.secondary_instname\",i),n=$piece(n,$char(0)) if n'=\"\" write n,\" \","
                   "$$FUNC^%HD($extract($$^%PEEKBYNAME(\"gtmsource_local_struct."
                   "heartbeat_jnl_seqno\",i),3,99)),!"},
                  &text)) {
        *err = "the replication of " + dir + " is not running: " + text.substr(0, 300);
        return false;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t blank = line.find(' ');
        // One unreadable line fails the whole call, since a secondary left out unnoticed could
        // make a generation look confirmed. No lines at all is a success with an empty list.
        if (blank == std::string::npos || !AllDigits(line.substr(blank + 1))) {
            *err = "cannot read the secondaries' sequence numbers of " + dir + ": " +
                   text.substr(0, 300);
            return false;
        }
        out->emplace_back(line.substr(0, blank), std::stoll(line.substr(blank + 1)));
    }
    return true;
}

TGenerationSpan GenerationSpan(const std::string& path)
{
    TGenerationSpan span;
    std::string text;
    if (!RunQuiet({GtmPaths().Dist + "/mupip", "journal", "-show=header", "-forward",
                   "-noverify", path},
                  &text))
        return span;
    auto number = [&](const std::string& label) -> long long {
        const std::size_t at = text.find(label);
        if (at == std::string::npos)
            return 0;
        const std::size_t from = text.find_first_not_of(' ', at + label.size());
        // When nothing follows the label, from is npos and so is to, so the one test below covers
        // both. A number must be followed by a blank to count; otherwise it reads as 0, unknown.
        const std::size_t to = from == std::string::npos ? from : text.find(' ', from);
        if (to == std::string::npos)
            return 0;
        const std::string digits = text.substr(from, to - from);
        return AllDigits(digits) ? std::stoll(digits) : 0;
    };
    span.Start = number("Start Region Sequence Number");
    span.End = number("End Region Sequence Number");
    return span;
}

bool RemoveOldJournals(const std::string& dir, const TJournalReaders& readers, int* removed,
                       std::string* kept, std::string* err)
{
    *removed = 0;
    kept->clear();
    std::vector<std::string> old = JournalGenerations(dir);
    // The newest closed generation is never a candidate: of g1, g2 and g3 only g1 and g2 stay in
    // old. With one generation or none there is nothing to do.
    if (!old.empty())
        old.pop_back();
    if (old.empty())
        return true;
    // Still -1 at the loop below only for a database that does not replicate: each replicating
    // case without a usable figure returns first. Those returns are true, because keeping files is
    // not an error; the reason goes to *kept.
    long long confirmed = -1; // the lowest every secondary has confirmed; -1: no secondary
    if (readers.Replicates || db::Exists(ReplicationInstanceFile(dir))) {
        if (readers.Secondaries.empty()) {
            *kept = "a secondary keeps its journal generations (a failover's rollback may need them)";
            return true;
        }
        std::vector<std::pair<std::string, long long>> heard;
        std::string why;
        if (!ConfirmedSequenceNumbers(dir, &heard, &why)) {
            *kept = "every journal generation is kept: " + why;
            return true;
        }
        for (const std::string& name : readers.Secondaries) {
            const auto it = std::find_if(heard.begin(), heard.end(),
                                         [&](const auto& h) { return h.first == name; });
            // A secondary without a slot, or with a figure of 0, has told nothing yet, so no
            // generation can be judged and all stay.
            if (it == heard.end() || it->second <= 0) {
                *kept = "every journal generation is kept: secondary " + name +
                        " has not confirmed what it holds (is its replication running?)";
                return true;
            }
            // The slowest secondary decides: figures of 1201 and 1180 give 1180.
            confirmed = confirmed < 0 ? it->second : std::min(confirmed, it->second);
        }
    }
    // A generation holds the transactions from its start up to its end; one closed without
    // its end written (as when journaling was switched) ends where the next one starts.
    const std::vector<std::string> all = JournalGenerations(dir);
    // Each header is read once: the next one's, when read for its start, serves its own turn.
    std::optional<TGenerationSpan> next;
    // Oldest first, so that stopping early leaves an unbroken run of generations up to the current
    // journal. The list all still has the newest one that old lost, so i + 1 stays inside it: for
    // g1, g2 and g3 the last turn is i = 1 and may read g3.
    for (std::size_t i = 0; i < old.size(); ++i) {
        const std::string& path = old[i];
        if (confirmed >= 0) {
            const TGenerationSpan span = next ? *next : GenerationSpan(path);
            next.reset();
            long long end = span.End;
            if (end <= 0) {
                next = GenerationSpan(all[i + 1]);
                end = next->Start;
            }
            // Both figures name the next transaction, so equal means wholly confirmed: with
            // confirmed at 1180 an end of 1180 may go, while 1181 stays because transaction 1180
            // is still awaited. An end that neither header gives counts as unconfirmed. Later
            // generations hold higher numbers, so the loop stops here.
            if (end <= 0 || end > confirmed) {
                *kept = "journal generations from " + path +
                        " on are kept: a secondary has not confirmed them yet";
                break;
            }
        }
        if (::unlink(path.c_str()) != 0) {
            *err = "cannot remove the old journal " + path + ": " + std::strerror(errno);
            // *removed already counts the generations deleted before this one; they are not
            // brought back.
            return false;
        }
        ++*removed;
    }
    return true;
}
