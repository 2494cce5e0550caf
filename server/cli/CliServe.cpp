/*
 * Builds the broker's options from the command line and an optional settings file, then runs the
 * broker. ParseServeArgs goes over the arguments twice: first to find a --config file and apply it
 * through ApplyConfig, then to apply the options themselves, so the command line wins wherever
 * --config stands. Both sources share SetOption, which checks a value and stores it, leaving the
 * plain bounded integers to the table in SettingOf. Errors travel up as text until ParseServeArgs
 * turns them into an exit code. The status command parses its arguments through the same function.
 */
#include "CliCommands.h"

#include "Broker.h"
#include "ConfigFile.h"
#include "GtmEnvironment.h"

#include <optional>

namespace {

using cli::ParseInt;
using cli::ParseLong;

// The numeric settings of serve beyond the first few: option, field, range.
struct TSetting
{
    // Points into the TBrokerOptions given to SettingOf, so a TSetting must not outlive that
    // object.
    int* Value;
    // Both bounds are inclusive: SetOption refuses n < Min and n > Max.
    int Min;
    int Max;
};

// Finds the field and range for an option without changing the field. A new bounded integer needs
// just an entry here: SetOption takes the check and the error text from it, and a settings file
// accepts the same name without the dashes.
std::optional<TSetting> SettingOf(const std::string& opt, TBrokerOptions& o)
{
    if (opt == "--signon-timeout")
        return TSetting{&o.LoginTimeoutSec, 1, 3600};
    if (opt == "--lockout-failures")
        return TSetting{&o.SignOn.AccountFailures, 1, 1000};
    if (opt == "--lockout-everywhere-failures")
        return TSetting{&o.SignOn.EverywhereFailures, 1, 100000};
    if (opt == "--lockout-address-failures")
        return TSetting{&o.SignOn.AddressFailures, 1, 100000};
    // The upper bound is seven days in seconds: 604800 is accepted, 604801 is not.
    if (opt == "--lockout-window")
        return TSetting{&o.SignOn.WindowSec, 1, 86400 * 7};
    if (opt == "--lockout-time")
        return TSetting{&o.SignOn.LockoutSec, 1, 86400 * 7};
    if (opt == "--failure-delay")
        return TSetting{&o.SignOn.BaseDelayMs, 0, 60000};
    if (opt == "--request-cpu-limit")
        return TSetting{&o.RequestCpuLimitSec, 1, 86400};
    // In MiB, so the range runs from 16 MiB to 1 TiB.
    if (opt == "--buffer-memory")
        return TSetting{&o.BufferMemoryMiB, 16, 1024 * 1024};
    if (opt == "--disk-warning")
        return TSetting{&o.Status.DiskWarningPct, 1, 100};
    if (opt == "--disk-critical")
        return TSetting{&o.Status.DiskCriticalPct, 1, 100};
    if (opt == "--cert-warning")
        return TSetting{&o.Status.CertWarningDays, 0, 3650};
    if (opt == "--cert-critical")
        return TSetting{&o.Status.CertCriticalDays, 0, 3650};
    // The upper bound is the int type's own limit, so in effect just the minimum of 1 is checked.
    if (opt == "--lag-warning")
        return TSetting{&o.Status.LagWarning, 1, INT32_MAX};
    if (opt == "--lag-critical")
        return TSetting{&o.Status.LagCritical, 1, INT32_MAX};
    // An empty result sends SetOption on to its unknown option branch.
    return std::nullopt;
}

// Options that take no value.
bool IsFlag(const std::string& opt)
{
    // A flag stands alone on the command line but takes yes or no in a settings file.
    // ParseServeArgs sets Insecure for whatever is accepted here, so a second flag needs its own
    // case there.
    return opt == "--insecure";
}

// Returns false so that a caller can store the reason and fail in one statement.
bool Bad(std::string* why, const std::string& text)
{
    *why = text;
    return false;
}

// Sets one option of serve from its value; false with the reason.
bool SetOption(const std::string& opt, const std::string& value, TBrokerOptions& options,
               std::string* why)
{
    int n = 0;
    long big = 0;
    if (opt == "--socket") {
        options.SocketPath = AbsolutePath(value);
    } else if (opt == "--min-free-space") {
        // The bound is checked before the shift: 2^30 megabytes become 2^50 bytes, which still
        // fits a long long. A value of 512 is stored as 536870912.
        if (!ParseLong(value, &big) || big > (1L << 30))
            return Bad(why, "--min-free-space takes megabytes");
        options.MinFreeBytes = static_cast<long long>(big) << 20;
    } else if (opt == "--audit") {
        options.AuditPath = AbsolutePath(value);
    } else if (opt == "--tcp") {
        // The last colon splits, so an IPv6 address keeps its own colons: "[::1]:5000" gives port
        // "5000" and address "[::1]", whose brackets are then dropped. A bare "5000" leaves
        // TcpAddress as it was.
        const size_t colon = value.rfind(':');
        const std::string port = colon == std::string::npos ? value : value.substr(colon + 1);
        if (colon != std::string::npos) {
            options.TcpAddress = value.substr(0, colon);
            if (options.TcpAddress.size() > 2 && options.TcpAddress.front() == '[' &&
                options.TcpAddress.back() == ']')
                options.TcpAddress = options.TcpAddress.substr(1, options.TcpAddress.size() - 2);
        }
        if (!ParseInt(port, &n) || n > 65535)
            return Bad(why, "--tcp takes [ADDR:]PORT");
        // Set after the port has parsed, so a refused value does not turn the listener on.
        options.Tcp = true;
        options.TcpPort = n;
    } else if (opt == "--line-limit") {
        if (!ParseLong(value, &big) || big < 1024)
            return Bad(why, "--line-limit takes a number of bytes (at least 1024)");
        options.LineLimit = static_cast<size_t>(big);
    } else if (opt == "--idle-timeout") {
        if (!ParseInt(value, &n) || n < 1)
            return Bad(why, "--idle-timeout takes seconds above 0");
        options.IdleTimeoutSec = n;
    } else if (opt == "--cancel-grace") {
        if (!ParseInt(value, &n))
            return Bad(why, "--cancel-grace takes milliseconds");
        options.CancelGraceMs = n;
    } else if (opt == "--max-jobs") {
        if (!ParseInt(value, &n) || n < 1)
            return Bad(why, "--max-jobs takes a number above 0");
        options.MaxJobs = static_cast<size_t>(n);
    } else if (opt == "--job-reuse") {
        if (!ParseInt(value, &n) || n < 1)
            return Bad(why, "--job-reuse takes a number above 0");
        options.JobReuse = n;
    } else if (opt == "--job-memory") {
        if (!ParseInt(value, &n) || n < 1)
            return Bad(why, "--job-memory takes megabytes above 0");
        options.JobMemoryMiB = n;
    } else if (opt == "--report-replica") {
        if (value.rfind(':') == std::string::npos)
            return Bad(why, "--report-replica takes ADDR:PORT");
        // Appends, so the option can be repeated to name several replicas. The test above looks
        // for a colon and nothing more.
        options.ReportReplicas.push_back(value);
    } else if (opt == "--replica-wait") {
        if (!ParseInt(value, &n) || n > 600000)
            return Bad(why, "--replica-wait takes milliseconds (at most 600000)");
        options.ReplicaWaitMs = n;
    } else if (opt == "--report-listen") {
        const size_t colon = value.rfind(':');
        if (colon != std::string::npos)
            options.ReportListenAddress = value.substr(0, colon);
        // Without a colon the whole value is the port, and the listen address keeps its earlier
        // value.
        if (!ParseInt(colon == std::string::npos ? value : value.substr(colon + 1), &n) ||
            n > 65535)
            return Bad(why, "--report-listen takes [ADDR:]PORT");
        options.ReportListen = true;
        options.ReportListenPort = n;
    } else if (opt == "--primary-address") {
        // Besides the colon, this limits the text to 300 characters and refuses blanks, line
        // breaks, double quotes and backslashes.
        if (value.rfind(':') == std::string::npos || value.size() > 300 ||
            value.find_first_of(" \t\r\n\"\\") != std::string::npos)
            return Bad(why, "--primary-address takes HOST:PORT");
        options.PrimaryAddress = value;
    } else if (opt == "--pending-limit") {
        if (!ParseInt(value, &n) || n < 1 || n > 4096)
            return Bad(why, "--pending-limit takes a number from 1 to 4096");
        options.MaxPending = static_cast<size_t>(n);
    } else if (opt == "--signon-queue" || opt == "--max-user-connections") {
        // Both options share a range. The conditional below yields the field itself, so the
        // assignment reaches the chosen one.
        if (!ParseInt(value, &n) || n < 1 || n > 4096)
            return Bad(why, opt + " takes a number from 1 to 4096");
        (opt == "--signon-queue" ? options.SignOnQueue : options.MaxUserConnections) =
            static_cast<size_t>(n);
    } else if (opt == "--tls-cert" || opt == "--tls-key") {
        (opt == "--tls-cert" ? options.TlsCert : options.TlsKey) = AbsolutePath(value);
    } else if (const auto setting = SettingOf(opt, options)) {
        // With the table's range of 1 to 100, "--disk-warning 101" fails with "--disk-warning
        // takes a number from 1 to 100".
        if (!ParseInt(value, &n) || n < setting->Min || n > setting->Max)
            return Bad(why, opt + " takes a number from " + std::to_string(setting->Min) + " to " +
                                std::to_string(setting->Max));
        *setting->Value = n;
    } else {
        // ApplyConfig recognises this message by its beginning, so a change of wording must be
        // made there too.
        return Bad(why, "unknown serve option: " + opt);
    }
    return true;
}

// Applies the settings of a file, each as the option of its name; false with the file, line
// and reason.
bool ApplyConfig(const std::string& path, TBrokerOptions& options, std::string* err)
{
    // Lines are applied in file order, so a repeated setting takes its last value, while
    // report-replica adds up. After a failure the settings of the earlier lines stay in options.
    std::vector<TConfigLine> lines;
    if (!ReadConfigFile(path, &lines, err))
        return false;
    for (const TConfigLine& line : lines) {
        // Gives a prefix such as "serve.conf:7: " for the messages below.
        const std::string at = path + ":" + std::to_string(line.Line) + ": ";
        const std::string opt = "--" + line.Key;
        std::string why;
        if (line.Key == "data") {
            if (line.Value.empty())
                return Bad(err, at + "data needs a folder");
            options.Dir = line.Value;
        } else if (line.Key == "config") {
            // Refusing this key keeps the settings to one file, so there is no nesting or loop to
            // handle.
            return Bad(err, at + "a settings file cannot name another");
        } else if (IsFlag(opt)) {
            if (line.Value != "yes" && line.Value != "no")
                return Bad(err, at + line.Key + " takes yes or no");
            if (opt == "--insecure")
                options.Insecure = line.Value == "yes";
        } else if (line.Value.empty()) {
            return Bad(err, at + line.Key + " needs a value");
        } else if (!SetOption(opt, line.Value, options, &why)) {
            // The file's key has no dashes, so "unknown serve option: --foo" is reworded as
            // "unknown setting: foo". The rfind with position 0 is a starts-with test.
            if (why.rfind("unknown serve option", 0) == 0)
                why = "unknown setting: " + line.Key;
            return Bad(err, at + why);
        }
    }
    return true;
}

} // namespace

namespace cli {

// Returns -1 when out is ready and the caller should go on, otherwise the exit code to end with.
// out is filled as parsing proceeds, so it holds partial settings after a failure.
int ParseServeArgs(const TArgs& args, TBrokerOptions* out)
{
    TBrokerOptions& options = *out;
    size_t first = 1;
    // DIR is optional: when the first argument starts with "--", the folder has to come from the
    // file's data setting.
    if (args.size() > 1 && args[1].rfind("--", 0) != 0) {
        options.Dir = args[1];
        first = 2;
    }
    for (size_t i = first; i < args.size(); ++i) {
        if (args[i] != "--config")
            continue;
        if (i + 1 >= args.size())
            return Usage("--config needs a file");
        std::string err;
        // Kept because the file's data setting may overwrite Dir, and a DIR on the command line
        // must win.
        const std::string dir = options.Dir;
        if (!ApplyConfig(args[i + 1], options, &err))
            return Failed(err);
        if (!dir.empty())
            options.Dir = dir;
        // The first --config is the one that is read; the second pass steps over the option and
        // its value.
        break;
    }
    if (options.Dir.empty())
        return Usage(args[0] + " takes DIR (or a settings file with data = DIR)");
    bool cmdReplicas = false;
    for (size_t i = first; i < args.size(); i += 2) {
        if (IsFlag(args[i])) {
            options.Insecure = true;
            // Takes back half of the loop's step of two, as a flag has no value: from index 3, i
            // becomes 2 and then 4. i is at least 1 here, so it cannot wrap.
            --i;
            continue;
        }
        if (i + 1 >= args.size())
            return Usage(args[i] + " needs a value");
        if (args[i] == "--config")
            continue;
        // The command line's replicas replace the file's.
        if (args[i] == "--report-replica" && !cmdReplicas) {
            // Cleared once, at the first such option, so that further ones add up: a and b in the
            // file with c and d on the command line leave c and d.
            options.ReportReplicas.clear();
            cmdReplicas = true;
        }
        std::string why;
        if (!SetOption(args[i], args[i + 1], options, &why))
            return Usage(why);
    }
    return -1;
}

int Serve(const std::vector<std::string>& args)
{
    TBrokerOptions options;
    // -1 is the one negative result and means go on; anything else is the exit code.
    if (const int rc = ParseServeArgs(args, &options); rc >= 0)
        return rc;
    return RunBroker(options);
}

} // namespace cli
