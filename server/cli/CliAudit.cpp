// whmr-server audit: who saw what. Reads the audit files of one or more instances (after a
// failover each holds a part), each with the files logrotate made of it (FILE.1, FILE.2.gz,
// FILE-20270101, …: numbered or dated, compressed or not), and prints their events in time
// order, chosen by user, time and, for disclosures, by a patient their run or page listed or
// counted (the disclosure store beside each file, see BrokerDisclosure.h).
#include "BrokerDisclosure.h"
#include "CliCommands.h"

#include <nlohmann/json.hpp>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace cli {
namespace {

// An event stays with the path it was read from, because ListsPatient finds the disclosure store
// by that path.
struct TEvent
{
    nlohmann::json Fields;
    std::string AuditFile;
};

// Follows symbolic links and leaves the details in *st, from which FilesOf takes the time of last
// writing.
bool IsFile(const std::string& path, struct stat* st)
{
    return ::stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// The current file and those logrotate made of it (numbered FILE.N or dated FILE-DATE, each
// perhaps compressed FILE….gz), oldest first (by when each was last written).
std::vector<std::string> FilesOf(const std::string& base)
{
    const auto slash = base.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : base.substr(0, slash);
    const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    // Matched against the whole rest of the name after FILE: ".2.gz" and "-20270101" fit, ".old"
    // and ".2.tmp" do not, so other files in the folder are left out.
    const std::regex rotated(R"((\.[0-9]+|-[0-9][0-9._-]*?)(\.gz)?)");
    std::vector<std::pair<struct timespec, std::string>> found;
    struct stat st
    {
    };
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string entry = e->d_name;
            if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                std::regex_match(entry.substr(name.size()), rotated) &&
                IsFile(folder + "/" + entry, &st))
                found.push_back({st.st_mtim, folder + "/" + entry});
        }
        ::closedir(d);
    }
    // Seconds first, then nanoseconds, then the name, so files written at the same instant still
    // have a fixed order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec
               : a.first.tv_nsec != b.first.tv_nsec ? a.first.tv_nsec < b.first.tv_nsec
                                                    : a.second < b.second;
    });
    std::vector<std::string> files;
    for (const auto& f : found)
        files.push_back(f.second);
    // Added after the sort, so the current file comes last whatever its time. When neither it nor
    // a rotated one exists the result is empty, which Audit reports as a failure.
    if (IsFile(base, &st))
        files.push_back(base);
    return files;
}

// The text of a file, uncompressed when its name ends in .gz.
bool ReadText(const std::string& path, std::string* text, std::string* err)
{
    if (path.size() < 3 || path.compare(path.size() - 3, 3, ".gz") != 0) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            *err = "cannot read " + path;
            return false;
        }
        text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            *err = "cannot read " + path;
            return false;
        }
        return true;
    }
    gzFile gz = ::gzopen(path.c_str(), "rb");
    if (!gz) {
        *err = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    char buf[65536];
    int n = 0;
    // gzread gives 0 at the end and a negative number on an error, and both end the loop. It also
    // passes through a file that is not compressed at all.
    while ((n = ::gzread(gz, buf, sizeof buf)) > 0)
        text->append(buf, static_cast<std::size_t>(n));
    // A file cut short reads to its end without a failure: gzerror tells.
    int code = Z_OK;
    // Copied into a string because gzclose frees the message along with gz.
    const std::string why = ::gzerror(gz, &code);
    ::gzclose(gz);
    if (n < 0 || (code != Z_OK && code != Z_STREAM_END)) {
        *err = "cannot uncompress " + path + ": " + why;
        return false;
    }
    return true;
}

// Adds the events of one file to *events. Lines that cannot be used are counted and reported on
// standard error but do not fail the command, so one damaged line does not hide the rest of the
// trail.
bool ReadEvents(const std::string& path, std::vector<TEvent>* events, std::string* err)
{
    std::string text;
    if (!ReadText(path, &text, err))
        return false;
    std::istringstream in(text);
    std::string line;
    long bad = 0;
    while (std::getline(in, line)) {
        // With exceptions off, a line that is not JSON gives a discarded value, which is not an
        // object and so counts as bad, as does an empty line. The check that time is a string is
        // what lets Audit sort and compare it without testing again.
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_object() || !event.contains("time") || !event["time"].is_string()) {
            ++bad;
            continue;
        }
        events->push_back({std::move(event), path});
    }
    if (bad)
        std::cerr << "whmr-server: " << path << ": lines that are not events: " << bad << "\n";
    return true;
}

// True when the disclosure's store file lists patient.
bool ListsPatient(const TEvent& event, unsigned long long patient)
{
    const nlohmann::json& f = event.Fields;
    if (f.value("event", "") != "disclosure" || !f.contains("id") || !f["id"].is_string())
        return false;
    const std::string id = f["id"].get<std::string>();
    // The id becomes part of a file name, so only lowercase hex digits pass: no slash or dot from
    // an audit line can lead to another path.
    if (!std::regex_match(id, std::regex("[0-9a-f]{1,64}")))
        return false;
    return StoreListsPatient(DisclosureStoreFile(event.AuditFile, id), patient);
}

// Strings come without their JSON quotes, other values as JSON text: "ann" prints as ann, 7 as 7
// and a list as [1,2].
std::string Text(const nlohmann::json& v)
{
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// One event readably: time, event, user, address, then the rest as name=value.
std::string Readable(const nlohmann::json& f)
{
    std::string out = Text(f["time"]) + "  " + f.value("event", "?");
    if (f.contains("user"))
        out += "  " + Text(f["user"]);
    if (f.contains("from"))
        out += "  " + Text(f["from"]);
    // The fields come in alphabetical order, as nlohmann::json keeps them. Those already printed
    // are skipped, and so is pid, which only --json shows.
    for (const auto& [name, value] : f.items()) {
        if (name == "time" || name == "event" || name == "user" || name == "from" ||
            name == "pid")
            continue;
        // Criteria are pairs of name and value: [["SEX","F"],["AGE",40]] prints as "criteria:
        // SEX=F AGE=40". Entries of another shape are left out.
        if (name == "criteria" && value.is_array()) {
            std::string c;
            for (const auto& pair : value)
                if (pair.is_array() && pair.size() == 2)
                    c += (c.empty() ? "" : " ") + Text(pair[0]) + "=" + Text(pair[1]);
            out += "  criteria: " + (c.empty() ? std::string("(none)") : c);
            continue;
        }
        out += "  " + name + "=" + Text(value);
    }
    return out;
}

} // namespace

// Reads every file of the named instances into memory, sorts the events together and only then
// filters and prints. It works on the files alone, without opening a database, and any file that
// cannot be read fails the command before the first event is printed.
int Audit(const TArgs& args)
{
    std::vector<std::string> bases;
    std::string user, since, patient;
    bool asJson = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // The test for a missing value stands before the branches that use args[++i], so the
        // increment there stays within args. A new option that takes a value must be added to that
        // test too.
        if (a == "--json") {
            asJson = true;
        } else if ((a == "--user" || a == "--since" || a == "--patient" ||
                    a == "--audit-file" || a == "--from") &&
                   !hasValue) {
            return Usage(a + " needs a value");
        } else if (a == "--user") {
            user = args[++i];
        } else if (a == "--since") {
            since = args[++i];
            if (!std::regex_match(since, std::regex(R"(\d{4}-\d\d-\d\d(T\d\d:\d\d(:\d\d)?)?)")))
                return Usage("--since takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC)");
        } else if (a == "--patient") {
            patient = args[++i];
            // At most 15 digits and no leading zero, so the later stoull can neither fail nor
            // overflow.
            if (!std::regex_match(patient, std::regex("[1-9][0-9]{0,14}")))
                return Usage("--patient takes a patient number");
        } else if (a == "--audit-file") {
            bases.push_back(args[++i]);
        } else if (a == "--from") {
            // Same as naming DIR alone, but it also takes a directory whose name starts with '-',
            // which would otherwise be refused as an unknown option.
            bases.push_back(args[++i] + "/audit.log");
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option: " + a);
        } else {
            bases.push_back(a + "/audit.log");
        }
    }
    if (bases.empty())
        return Usage("audit takes DIR, --from DIR or --audit-file FILE");
    std::vector<TEvent> events;
    std::string err;
    std::set<std::string> seen;
    for (const std::string& base : bases) {
        // An instance named twice is read once (its file may be rotated away just now).
        const auto slash = base.rfind('/');
        char* real = ::realpath(slash == std::string::npos ? "." : base.substr(0, slash).c_str(),
                                nullptr);
        // The folder is resolved, so two spellings or a link to it count as one instance, while
        // two audit files in one folder stay apart. Without a slash, slash + 1 wraps to 0 and the
        // whole base is the name. A folder that cannot be resolved is not marked as seen.
        const bool again =
            real && !seen.insert(std::string(real) + base.substr(slash + 1)).second;
        std::free(real);
        if (again)
            continue;
        const std::vector<std::string> files = FilesOf(base);
        if (files.empty())
            return Failed("no audit file " + base);
        for (const std::string& file : files)
            if (!ReadEvents(file, &events, &err))
                return Failed(err);
    }
    // Times are compared as text, which gives time order as long as they share one layout with the
    // largest unit first. Being stable, the sort leaves events of the same time in the order they
    // were read.
    std::stable_sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) {
        return a.Fields["time"].get<std::string>() < b.Fields["time"].get<std::string>();
    });
    for (const TEvent& event : events) {
        const nlohmann::json& f = event.Fields;
        if (!user.empty() && !(f.contains("user") && f["user"].is_string() &&
                               f["user"].get<std::string>() == user))
            continue;
        // Also a text comparison, in which a prefix sorts first: "2027-01-01" is less than
        // "2027-01-01T00:00:05", so that whole day is included.
        if (!since.empty() && f["time"].get<std::string>() < since)
            continue;
        // Last of the filters because it looks into a store file, which is done only for events
        // that passed the others.
        if (!patient.empty() && !ListsPatient(event, std::stoull(patient)))
            continue;
        // Bytes that are not valid UTF-8 are replaced in the JSON output, where dump would throw
        // by default.
        std::cout << (asJson ? f.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                             : Readable(f))
                  << '\n';
    }
    return 0;
}

} // namespace cli
