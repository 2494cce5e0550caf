/*
 * Decides which procedures disclose patients, and keeps the text files that list those patients in
 * step with the audit events that count them. A local report takes its path from
 * MakeDisclosureStore, runs under TDiscloseScope and ends in AuditDisclosure, which counts the
 * file once it is filled. On a secondary, RelayedDisclosureLine packs a temporary store into one
 * marked line; on the primary, AuditRelayedDisclosure unpacks it, rewrites the store and joins the
 * same path. ReadStoreLine defines the format for counting, searching and checking alike.
 */
#include "BrokerDisclosure.h"

#include "BrokerAudit.h"

#include "ReplicaRouter.h"
#include "Spawn.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A patient number as the store writes it: 1 to 15 digits, no leading zero.
bool ReadNumber(std::string_view text, unsigned long long* n)
{
    // Fifteen digits stay far below the limit of unsigned long long, so the sum below cannot
    // overflow. The leading-zero test also refuses "0" itself.
    if (text.empty() || text.size() > 15 || text[0] == '0')
        return false;
    *n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        *n = *n * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// One line of a store: the run of patients from first to last, or a patient that is no
// number (text true). False for anything else.
bool ReadStoreLine(std::string_view line, unsigned long long* first, unsigned long long* last,
                   bool* text)
{
    *text = !line.empty() && line[0] == '=';
    if (*text)
        return line.size() > 1;
    const auto dash = line.find('-');
    if (!ReadNumber(line.substr(0, dash), first))
        return false;
    if (dash == std::string_view::npos) {
        *last = *first;
        return true;
    }
    // A run must rise: "3-7" passes, while "7-7" and "9-5" fail. A second dash fails too, as
    // ReadNumber takes digits only.
    return ReadNumber(line.substr(dash + 1), last) && *first < *last;
}

} // namespace

bool DisclosesPatients(const std::string& rpc, const std::string& file)
{
    if (rpc == "ZEMOWHRP GETRPT")
        return true;
    // The lister serves neither patient file; the paged lists serve the patient file.
    return rpc == "ZEMOWHRP SRCLIST" && (file == "2" || file == "9002086.1");
}

std::string NewDisclosureId()
{
    std::random_device random;
    char id[33];
    // Each round writes eight digits and a terminator, which the next round overwrites: offsets 0,
    // 8, 16 and 24, with the last terminator in id[32].
    for (int i = 0; i < 4; ++i)
        std::snprintf(id + i * 8, 9, "%08x", static_cast<unsigned>(random()));
    return id;
}

std::string DisclosureStoreFile(const std::string& auditPath, const std::string& id)
{
    return FolderOf(auditPath) + "/disclosed/" + id;
}

std::string MakeDisclosureStore(const std::string& auditPath, const std::string& id)
{
    const std::string folder = FolderOf(auditPath) + "/disclosed";
    struct stat st
    {
    };
    // A failed mkdir is accepted when the path already is a directory, the usual case after the
    // first disclosure.
    if (::mkdir(folder.c_str(), 0700) != 0 && (::stat(folder.c_str(), &st) != 0 ||
                                                 !S_ISDIR(st.st_mode))) {
        Diagnose("cannot make the disclosure store " + folder);
        return std::string();
    }
    return DisclosureStoreFile(auditPath, id);
}

long CountStoredPatients(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in)
        return -1;
    long n = 0;
    unsigned long long first = 0, last = 0;
    bool text = false;
    // Lines "3-7" and "=X" give 5 + 1 = 6. Unreadable lines are skipped, and a patient on two
    // lines counts twice.
    for (std::string line; std::getline(in, line);)
        if (ReadStoreLine(line, &first, &last, &text))
            n += text ? 1 : static_cast<long>(last - first + 1);
    return n;
}

// A store that cannot be opened lists nobody, and "=TEXT" lines never match a number.
bool StoreListsPatient(const std::string& path, unsigned long long patient)
{
    std::ifstream in(path, std::ios::binary);
    unsigned long long first = 0, last = 0;
    bool text = false;
    for (std::string line; std::getline(in, line);)
        if (ReadStoreLine(line, &first, &last, &text) && !text && first <= patient &&
            patient <= last)
            return true;
    return false;
}

bool IsStoreText(const std::string& text)
{
    // The final newline guarantees that the find below succeeds for every line, so end + 1 moves
    // forward. Empty text passes as a store of no patients, but a blank line does not.
    if (!text.empty() && text.back() != '\n')
        return false;
    unsigned long long first = 0, last = 0;
    bool isText = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (!ReadStoreLine(std::string_view(text).substr(at, end - at), &first, &last, &isText))
            return false;
        at = end + 1;
    }
    return true;
}

TDiscloseScope::TDiscloseScope(const std::string& path)
{
    if (!path.empty())
        ::setenv(kDiscloseVariable, path.c_str(), 1);
}

// Removes the variable instead of restoring an earlier value, even when the path was empty, so
// scopes must not be nested.
TDiscloseScope::~TDiscloseScope()
{
    ::unsetenv(kDiscloseVariable);
}

void AuditDisclosure(nlohmann::json fields, const std::string& storePath, long rows)
{
    if (rows >= 0)
        fields["rows"] = rows;
    const long patients = CountStoredPatients(storePath);
    // A missing store leaves the field out, whereas a store that exists but is empty records 0
    // patients.
    if (patients >= 0)
        fields["patients"] = patients;
    Audit("disclosure", fields);
}

std::string MakeRelayStore(const std::string& dir)
{
    std::string path = dir + "/disclosing.XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        Diagnose("cannot make a disclosure store in " + dir);
        return std::string();
    }
    ::close(fd);
    // The report writes it anew; an empty file would say it recorded none.
    ::unlink(path.c_str());
    return path;
}

std::string RelayedDisclosureLine(const std::string& path, long rows)
{
    nlohmann::json fields{{"rows", rows}};
    std::ifstream in(path, std::ios::binary);
    // Without a file the "store" field is absent, which the primary takes as patients not
    // recorded; an empty file still sends an empty string.
    if (!path.empty() && in) {
        std::ostringstream text;
        text << in.rdbuf();
        fields["store"] = text.str();
    }
    if (!path.empty())
        ::unlink(path.c_str());
    // The dump escapes the store's newlines, so the message stays one line. Bytes that are not
    // valid UTF-8 are replaced, where the default handler would throw.
    return std::string(kDisclosedMark) +
           fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void AuditRelayedDisclosure(nlohmann::json fields, const std::string& storePath,
                            const std::string& line)
{
    fields["replica"] = true;
    // Parsing runs with exceptions off: bad JSON yields a discarded value, which fails the
    // is_object test below just as a missing mark does.
    const nlohmann::json relayed =
        line.rfind(kDisclosedMark, 0) == 0
            ? nlohmann::json::parse(line.substr(kDisclosedMark.size()), nullptr, false)
            : nlohmann::json();
    if (!relayed.is_object() || !relayed.contains("rows") ||
        !relayed["rows"].is_number_unsigned()) {
        Diagnose("a report made on a replica came without its rows and patients");
        // Every failure still writes an event with what is known. Here -1 leaves out the rows and
        // the empty path leaves out the patients.
        return AuditDisclosure(fields, std::string(), -1);
    }
    const long rows = relayed["rows"].get<long>();
    if (!relayed.contains("store"))
        return AuditDisclosure(fields, std::string(), rows);
    const nlohmann::json& store = relayed["store"];
    if (!store.is_string() || !IsStoreText(store.get<std::string>())) {
        Diagnose("a report made on a replica came with patients that are not a store");
        return AuditDisclosure(fields, std::string(), rows);
    }
    const std::string& text = store.get_ref<const std::string&>();
    const int fd = storePath.empty() ? -1
                                     : ::open(storePath.c_str(),
                                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && WriteAll(fd, text.data(), text.size());
    if (fd >= 0)
        ::close(fd);
    // A store written only in part is removed and not counted, so the event never gives a patient
    // number taken from a cut-off list.
    if (!written) {
        Diagnose("cannot write the disclosure store " + storePath);
        if (!storePath.empty())
            ::unlink(storePath.c_str());
        return AuditDisclosure(fields, std::string(), rows);
    }
    AuditDisclosure(fields, storePath, rows);
}
