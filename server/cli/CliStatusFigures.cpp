/*
 * Gathers the figures of a database from its server, its files and GT.M itself. StatusFigures asks
 * the server first, because the choice of certificate and the list of report listeners depend on
 * its answer, then reads the folder, and leaves journaling and replication to Database. A source
 * that cannot be read leaves its field at a value meaning unknown or none, so one failure does not
 * keep the other figures from being shown.
 */
#include "CliStatus.h"

#include "BrokerAdmin.h"
#include "DbBackup.h"
#include "GtmEnvironment.h"
#include "ReplicaProbe.h"
#include "Replication.h"
#include "Spawn.h"
#include "TlsCertExpiry.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The longest wait for the next piece of the answer, not for the whole: it starts anew after each
// read.
constexpr int kAdminWaitMs = 3000;
constexpr int kProbeTimeoutMs = 3000;

// The listener's document, or false when no server answers.
bool AskServer(const std::string& dir, nlohmann::json* doc)
{
    const int fd = ConnectAdmin(dir);
    if (fd < 0)
        return false;
    std::string text;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A timeout or an error ends the reading; a document cut short then fails to parse and
        // counts as no answer.
        if (::poll(&p, 1, kAdminWaitMs) <= 0)
            break;
        const long n = ReadRetry(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    *doc = nlohmann::json::parse(text, nullptr, false);
    // Parsing with exceptions off gives a discarded value for bad or empty text, which is not an
    // object.
    return doc->is_object();
}

// The journal's files in dir: the current one and the generations GT.M renamed.
void JournalFiles(const std::string& dir, TStatusFigures* f)
{
    // Just the file name is needed, as readdir gives names without their folder.
    const std::string journal = JournalFile(dir);
    const std::string base = journal.substr(journal.rfind('/') + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // A generation is the current name followed by "_" and more, so other files that merely
        // start alike are not counted.
        if (name != base && name.rfind(base + "_", 0) != 0)
            continue;
        struct stat st
        {
        };
        if (::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            f->JournalBytes += st.st_size;
            ++f->JournalFiles;
        }
    }
    ::closedir(d);
}

// Runs one line of M in the database's environment and gives what it wrote.
bool RunM(const std::string& code, std::string* out)
{
    // The M code is a single argument of its own, so the quotes in it need no escaping for a
    // shell.
    const int rc = RunProgram({GtmPaths().Dist + "/mumps", "-run", "%XCMD", code}, "", out);
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r'))
        out->pop_back();
    return rc == 0;
}

void Database(const std::string& dir, const TBrokerOptions& options, TStatusFigures* f)
{
    std::string err, out;
    // Set first, so that the early return and an unexpected answer below both leave it unknown.
    f->JournalState = "unknown";
    if (!UseDatabase(dir, &err))
        return;
    // jnl_state: 0 journaling not allowed (disabled), 1 allowed but closed (off), 2 on.
    if (RunM("new x set x=$data(^ZEMO) write $$^%PEEKBYNAME(\"sgmnt_data.jnl_state\",\"DEFAULT\")",
             &out) &&
        !out.empty()) {
        // In the order of jnl_state, so the digit is the index: "2" gives "on". Anything but a
        // single digit from 0 to 2 is ignored.
        const char* states[] = {"disabled", "off", "on"};
        if (out.size() == 1 && out[0] >= '0' && out[0] <= '2')
            f->JournalState = states[out[0] - '0'];
    }
    TReplicationConfig repl;
    if (!ReadReplicationConfig(dir, &repl, &err) || repl.Role.empty())
        return;
    f->Role = repl.Role;
    // A primary's number comes from the journal pool, a secondary's from the region's file header,
    // which is why just the second form names a region.
    const char* field =
        repl.Role == "primary" ? "jnlpool_ctl_struct.jnl_seqno" : "sgmnt_data.reg_seqno";
    // The peek gives hexadecimal with a leading "0x". $extract drops those two characters and %HD
    // converts the rest: 0x2A becomes 42. Seqno stays -1 unless the output is all digits.
    if (RunM(std::string("write $$FUNC^%HD($extract($$^%PEEKBYNAME(\"") + field +
                 (repl.Role == "primary" ? "\")" : "\",\"DEFAULT\")") + ",3,99))",
             &out) &&
        !out.empty() && out.find_first_not_of("0123456789") == std::string::npos)
        f->Seqno = std::stoll(out);
    if (repl.Role != "primary")
        return;
    // Each secondary tells its own number over the report link; one without a report
    // listener the primary knows cannot be asked from here.
    std::vector<std::string> listeners = options.ReportReplicas;
    // The running server's own list replaces the one from the options, even when it is empty.
    if (f->Running && f->Server.contains("report_replicas") &&
        f->Server["report_replicas"].is_array()) {
        listeners.clear();
        for (const auto& at : f->Server["report_replicas"])
            if (at.is_string())
                listeners.push_back(at.get<std::string>());
    }
    std::vector<TReplicaProbe> heard;
    // A failed probe gives no name, so its reason cannot be tied to one secondary. The reasons are
    // joined and shown for those that were not heard.
    std::string unheard;
    for (const std::string& at : listeners) {
        TReplicaProbe probe;
        if (ProbeReplica(dir, at, kProbeTimeoutMs, &probe, &err))
            heard.push_back(probe);
        else
            unheard += (unheard.empty() ? "" : "; ") + err;
    }
    for (const auto& [name, address] : repl.Secondaries) {
        // Matched by the name the replica gives itself, so it must equal the name in the primary's
        // configuration.
        const auto it = std::find_if(heard.begin(), heard.end(),
                                     [&](const TReplicaProbe& p) { return p.Name == name; });
        // The primary's number was read before the probes, so a secondary may be past it by now:
        // 100 here and 103 there count as 0 behind, not -3.
        if (it != heard.end() && f->Seqno >= 0)
            f->Lags.push_back({name, address, std::max(0LL, f->Seqno - it->Seqno), ""});
        else if (it != heard.end())
            f->Lags.push_back({name, address, -1, "this primary's sequence number cannot be read"});
        else
            f->Lags.push_back({name, address, -1,
                               listeners.empty()
                                   ? "no report listener of it is known here (--report-replica)"
                                   : "its report listener did not answer" +
                                         (unheard.empty() ? std::string() : ": " + unheard)});
    }
}

} // namespace

TStatusFigures StatusFigures(const std::string& dir, const TBrokerOptions& options)
{
    TStatusFigures f;
    // Must come before the certificate choice and Database, which read Running and Server.
    f.Running = AskServer(dir, &f.Server);
    JournalFiles(dir, &f);
    struct statvfs vfs
    {
    };
    if (::statvfs(dir.c_str(), &vfs) == 0 && vfs.f_blocks > 0) {
        f.DiskSize = static_cast<unsigned long long>(vfs.f_blocks) * vfs.f_frsize;
        f.DiskFree = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
        // Reserved blocks count as neither used nor free, and the percentage is rounded up. With
        // 100 blocks, 20 free and 15 of them available, 80 of 95 are used: 84.2 becomes 85.
        const unsigned long long used = (vfs.f_blocks - vfs.f_bfree) * vfs.f_frsize;
        const unsigned long long usable = used + f.DiskFree;
        f.DiskUsedPct = usable ? static_cast<int>((used * 100 + usable - 1) / usable) : 0;
    }
    // The file holds the time and then the destination, read to the end of the line so that it may
    // contain spaces. Without the file the time stays 0, meaning no backup recorded.
    std::ifstream backup(dir + "/" + kLastBackupFile);
    backup >> f.LastBackup;
    std::getline(backup >> std::ws, f.LastBackupDest);
    f.CertPath = options.TlsCert;
    // A running server's certificate goes before the one in the options, as it is the one in use.
    if (f.Running && f.Server.value("tls_cert", std::string()) != "")
        f.CertPath = f.Server.value("tls_cert", std::string());
    // 0 marks an unreadable expiry for the printers and CheckStatus, which then use CertError.
    if (!f.CertPath.empty() && !CertificateExpiry(f.CertPath, &f.CertNotAfter, &f.CertError))
        f.CertNotAfter = 0;
    Database(dir, options, &f);
    return f;
}
