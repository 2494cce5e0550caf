/*
 * Prints the state of a database and its server in one of three forms. Status takes its own two
 * switches out of the arguments, lets ParseServeArgs read the rest as serve would, and has
 * StatusFigures gather one set of figures. Those go to PrintText, to PrintPrometheus, or to
 * CheckStatus, which weighs them against the thresholds in the options. The printers gather
 * nothing about the server themselves apart from the RoleWait text, and they read the server's
 * document just when Running is set.
 */
#include "CliStatus.h"
#include "CliCommands.h"

#include "GtmEnvironment.h"
#include "ReplicaFailover.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

namespace {

// Indexed by CheckStatus's state, which is also the exit code of --check. The order is the ranking
// its raise relies on, so UNKNOWN outranks CRITICAL.
constexpr const char* kStates[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// Formats seconds since the epoch in UTC; 0 or less stands for no time recorded.
std::string When(long long t)
{
    if (t <= 0)
        return "never";
    const std::time_t tt = static_cast<std::time_t>(t);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&tt));
    return buf;
}

// Switches units at 1 GiB: 1610612736 gives "1.5 GiB" and 524288 gives "0.5 MiB".
std::string Bytes(unsigned long long n)
{
    char buf[64];
    if (n >= 1ULL << 30)
        std::snprintf(buf, sizeof buf, "%.1f GiB", static_cast<double>(n) / (1ULL << 30));
    else
        std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(n) / (1ULL << 20));
    return buf;
}

// Whole days, cut toward zero: 36 hours left count as 1 day.
long long DaysLeft(long long notAfter)
{
    return (notAfter - static_cast<long long>(std::time(nullptr))) / 86400;
}

void PrintText(const std::string& dir, const TStatusFigures& f)
{
    std::cout << "database: " << dir << "\n";
    // The wait text tells a server that is still starting from one that is stopped. It is fetched
    // in either case, but matters only when the admin socket gave no answer.
    if (const std::string wait = RoleWait(dir); !f.Running && !wait.empty()) {
        std::cout << "server: starting, " << wait << "\n";
    } else if (!f.Running) {
        std::cout << "server: not running (no answer on its admin socket); the figures below "
                     "are what the files show\n";
    } else {
        // s is const, so operator[] needs its key to be present: connections, jobs and pools must
        // be in the document. The value() calls have a default for an absent key.
        const nlohmann::json& s = f.Server;
        const long long now = std::time(nullptr);
        std::cout << "server: running, process " << s.value("pid", 0) << ", since "
                  << When(s.value("started", 0LL)) << "\n";
        const auto& conns = s["connections"];
        int signedOn = 0;
        for (const auto& c : conns)
            signedOn += c.value("signed_on", false) ? 1 : 0;
        std::cout << "connections: " << conns.size() << " (" << signedOn << " signed on)\n";
        for (const auto& c : conns) {
            // The user may be absent or not a string, so the type is tested before get.
            const std::string user = c.contains("user") && c["user"].is_string()
                                         ? " " + c["user"].get<std::string>()
                                         : "";
            // Without a "since" the default is now, which prints as 0 s.
            std::cout << "  " << c.value("kind", "") << " " << c.value("from", "") << user
                      << (c.value("signed_on", false) ? " signed on" : " not signed on")
                      << ", process " << c.value("pid", 0) << ", for "
                      << now - c.value("since", now) << " s\n";
            for (const auto& j : c["jobs"])
                if (j.value("running", false))
                    std::cout << "    job process " << j.value("pid", 0) << ", running for "
                              << j.value("age", -1L) << " s\n";
        }
        // A pool is a pair, places used and then the limit; "report" is a single figure.
        const auto& p = s["pools"];
        std::cout << "pools: waiting to sign on " << p["pending"][0] << "/" << p["pending"][1]
                  << ", signed-on TCP " << p["tcp"][0] << "/" << p["tcp"][1] << ", local "
                  << p["local"][0] << "/" << p["local"][1] << ", report peers " << p["report"]
                  << "\n";
        std::cout << "locked accounts and addresses: " << s.value("locked", 0) << "\n";
    }
    // From here on the lines are printed whether or not the server answered.
    std::cout << "journal: " << f.JournalState << ", " << f.JournalFiles << " file(s), "
              << Bytes(static_cast<unsigned long long>(f.JournalBytes)) << "\n";
    std::cout << "disk: " << Bytes(f.DiskFree) << " free of " << Bytes(f.DiskSize) << " ("
              << f.DiskUsedPct << "% used)\n";
    std::cout << "last backup: " << When(f.LastBackup)
              << (f.LastBackupDest.empty() ? "" : " into " + f.LastBackupDest) << "\n";
    // Three cases: no certificate named, one whose expiry could not be read (CertNotAfter is 0 and
    // CertError says why), and one with a known end.
    if (f.CertPath.empty())
        std::cout << "certificate: none\n";
    else if (f.CertNotAfter == 0)
        std::cout << "certificate: " << f.CertError << "\n";
    else
        std::cout << "certificate: " << f.CertPath << ", valid until " << When(f.CertNotAfter)
                  << " (" << DaysLeft(f.CertNotAfter) << " days)\n";
    if (!f.Role.empty()) {
        std::cout << "replication: " << f.Role << ", sequence number " << f.Seqno << "\n";
        // A negative lag is no number to show, so the reason is printed in its place.
        for (const auto& l : f.Lags)
            std::cout << "  secondary " << l.Name << " (" << l.Address
                      << "): " << (l.Lag >= 0 ? std::to_string(l.Lag) + " behind" : l.Why) << "\n";
    }
}

void PrintPrometheus(const TStatusFigures& f)
{
    // Collected here and written in one go at the end, so nothing is printed before the whole text
    // is built.
    std::ostringstream o;
    // Writes one gauge without labels: its HELP and TYPE lines, then the sample.
    auto metric = [&](const char* name, const char* help, double value) {
        char text[64];
        // 17 significant digits keep a double exact. A stream's default of six would turn the
        // timestamp 1234567890 into 1.23457e+09.
        std::snprintf(text, sizeof text, "%.17g", value);
        o << "# HELP " << name << " " << help << "\n# TYPE " << name << " gauge\n"
          << name << " " << text << "\n";
    };
    metric("whmr_server_up", "1 when the server answered on its admin socket.", f.Running);
    if (f.Running) {
        const nlohmann::json& s = f.Server;
        int signedOn = 0, jobs = 0;
        for (const auto& c : s["connections"]) {
            signedOn += c.value("signed_on", false) ? 1 : 0;
            for (const auto& j : c["jobs"])
                jobs += j.value("running", false) ? 1 : 0;
        }
        metric("whmr_connections", "Connections served.", s["connections"].size());
        metric("whmr_signed_on", "Connections signed on.", signedOn);
        metric("whmr_jobs_running", "Report jobs running.", jobs);
        // Written by hand because one heading serves three labelled samples, while metric writes a
        // heading per sample.
        o << "# HELP whmr_pool_used Connections in each pool.\n# TYPE whmr_pool_used gauge\n";
        for (const char* pool : {"pending", "tcp", "local"})
            o << "whmr_pool_used{pool=\"" << pool << "\"} " << s["pools"][pool][0] << "\n";
        o << "# HELP whmr_pool_limit Places in each pool.\n# TYPE whmr_pool_limit gauge\n";
        for (const char* pool : {"pending", "tcp", "local"})
            o << "whmr_pool_limit{pool=\"" << pool << "\"} " << s["pools"][pool][1] << "\n";
        metric("whmr_locked", "Accounts and addresses locked after failed sign-ons.",
               s.value("locked", 0));
    }
    metric("whmr_journal_on", "1 when the data region is journaled.", f.JournalState == "on");
    metric("whmr_journal_bytes", "Size of the journal and its generations.",
           static_cast<double>(f.JournalBytes));
    metric("whmr_disk_free_bytes", "Free space where the database is.",
           static_cast<double>(f.DiskFree));
    // A ratio, not a percentage: 85 becomes 0.85.
    metric("whmr_disk_used_ratio", "Used share of that disk.", f.DiskUsedPct / 100.0);
    metric("whmr_last_backup_timestamp_seconds", "Time of the last backup (0: none).",
           static_cast<double>(f.LastBackup));
    // Left out when the expiry is not known, since a 0 would read as an end in 1970.
    if (f.CertNotAfter > 0)
        metric("whmr_certificate_expiry_timestamp_seconds", "End of the certificate's validity.",
               static_cast<double>(f.CertNotAfter));
    if (!f.Role.empty()) {
        metric("whmr_replication_seqno", "This instance's journal sequence number.",
               static_cast<double>(f.Seqno));
        o << "# HELP whmr_secondary_lag Sequence numbers a secondary is behind.\n"
             "# TYPE whmr_secondary_lag gauge\n";
        // A secondary whose lag is not known gets no sample, as -1 would pass for a real lag.
        for (const auto& l : f.Lags)
            if (l.Lag >= 0)
                o << "whmr_secondary_lag{secondary=\"" << l.Name << "\"} " << l.Lag << "\n";
    }
    std::cout << o.str();
}

} // namespace

// Runs through the figures, keeps the worst state found and puts the line to print in reason. It
// touches neither disk nor server, so the result depends on f and t, and on the clock for the
// certificate.
int CheckStatus(const TStatusFigures& f, const TStatusThresholds& t, std::string* reason)
{
    int state = 0;
    std::string why;
    // A worse level replaces the text so far and an equal one is appended. Disk at 92% as a
    // warning followed by journaling off gives "CRITICAL - journaling is off", without the disk;
    // two criticals are joined with "; ".
    auto raise = [&](int level, const std::string& text) {
        if (level > state) {
            state = level;
            why = text;
        } else if (level == state && level > 0) {
            why += "; " + text;
        }
    };
    // -1 means the disk figures could not be read. The critical limit is tested before the warning
    // one, or a full disk would stop at the warning.
    if (f.DiskUsedPct < 0)
        raise(3, "the database's disk cannot be read");
    else if (f.DiskUsedPct >= t.DiskCriticalPct)
        raise(2, "disk " + std::to_string(f.DiskUsedPct) + "% full");
    else if (f.DiskUsedPct >= t.DiskWarningPct)
        raise(1, "disk " + std::to_string(f.DiskUsedPct) + "% full");
    // "off" and "disabled" are both critical; a state that could not be read is unknown.
    if (f.JournalState == "unknown")
        raise(3, "the journal's state cannot be read");
    else if (f.JournalState != "on")
        raise(2, "journaling is " + f.JournalState);
    // Without a certificate path there is nothing to judge. The day limits are strict: with a
    // warning limit of 30, 30 days left pass and 29 warn.
    if (!f.CertPath.empty()) {
        if (f.CertNotAfter == 0)
            raise(2, f.CertError);
        else if (DaysLeft(f.CertNotAfter) < t.CertCriticalDays)
            raise(2,
                  "the certificate ends in " + std::to_string(DaysLeft(f.CertNotAfter)) + " days");
        else if (DaysLeft(f.CertNotAfter) < t.CertWarningDays)
            raise(1,
                  "the certificate ends in " + std::to_string(DaysLeft(f.CertNotAfter)) + " days");
    }
    for (const auto& l : f.Lags) {
        // Thresholds set through SettingOf are at least 1, so a lag of -1 passes both tests and
        // reaches the last branch as a warning.
        if (l.Lag >= t.LagCritical)
            raise(2, "secondary " + l.Name + " " + std::to_string(l.Lag) + " behind");
        else if (l.Lag >= t.LagWarning)
            raise(1, "secondary " + l.Name + " " + std::to_string(l.Lag) + " behind");
        else if (l.Lag < 0)
            raise(1, "secondary " + l.Name + "'s lag is not known: " + l.Why);
    }
    // Whether the server runs does not change the state; it is just the text of an OK line.
    if (state == 0)
        why = f.Running ? "server running" : "server not running";
    *reason = std::string(kStates[state]) + " - " + why;
    return state;
}

namespace cli {

// status [DIR] [--config FILE] [--check | --prometheus] [serve's options]
int Status(const TArgs& args)
{
    // Holds the arguments without the two switches, which SetOption would refuse as unknown. The
    // command word stays in front, because ParseServeArgs starts reading at index 1.
    TArgs rest;
    bool check = false, prometheus = false;
    for (const std::string& a : args) {
        if (a == "--check")
            check = true;
        else if (a == "--prometheus")
            prometheus = true;
        else
            rest.push_back(a);
    }
    if (check && prometheus)
        return Usage("status takes --check or --prometheus, not both");
    TBrokerOptions options;
    // Under --check an argument error ends with 3, so that a monitor sees UNKNOWN and not some
    // other state.
    if (const int rc = ParseServeArgs(rest, &options); rc >= 0)
        return check ? 3 : rc;
    const std::string dir = AbsolutePath(options.Dir);
    std::string err;
    // A missing database is reported on standard output under --check, in the same form as
    // CheckStatus's line.
    if (!RequireDatabase(dir, &err)) {
        if (check) {
            std::cout << "UNKNOWN - " << err << "\n";
            return 3;
        }
        return Failed(err);
    }
    const TStatusFigures figures = StatusFigures(dir, options);
    if (check) {
        std::string reason;
        const int state = CheckStatus(figures, options.Status, &reason);
        std::cout << reason << "\n";
        return state;
    }
    if (prometheus)
        PrintPrometheus(figures);
    else
        PrintText(dir, figures);
    // The two printing forms end with 0 whatever the figures say; the state shows in the exit code
    // under --check alone.
    return 0;
}

} // namespace cli
