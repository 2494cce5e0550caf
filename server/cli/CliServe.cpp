#include "CliCommands.h"

#include "Broker.h"
#include "GtmEnvironment.h"

#include <optional>

namespace {

// The numeric settings of serve beyond the first few: option, field, range.
struct TSetting
{
    int* Value;
    int Min;
    int Max;
};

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
    if (opt == "--lockout-window")
        return TSetting{&o.SignOn.WindowSec, 1, 86400 * 7};
    if (opt == "--lockout-time")
        return TSetting{&o.SignOn.LockoutSec, 1, 86400 * 7};
    if (opt == "--failure-delay")
        return TSetting{&o.SignOn.BaseDelayMs, 0, 60000};
    if (opt == "--request-cpu-limit")
        return TSetting{&o.RequestCpuLimitSec, 1, 86400};
    return std::nullopt;
}

} // namespace

namespace cli {

int Serve(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage("serve takes DIR [OPTIONS]");
    TBrokerOptions options;
    options.Dir = args[1];
    for (size_t i = 2; i < args.size(); i += 2) {
        if (args[i] == "--insecure") {
            options.Insecure = true;
            --i;
            continue;
        }
        if (i + 1 >= args.size())
            return Usage(args[i] + " needs a value");
        const std::string& opt = args[i];
        const std::string& value = args[i + 1];
        int n = 0;
        long big = 0;
        if (opt == "--socket") {
            options.SocketPath = AbsolutePath(value);
        } else if (opt == "--min-free-space") {
            if (!ParseLong(value, &big) || big > (1L << 30))
                return Usage("--min-free-space takes megabytes");
            options.MinFreeBytes = static_cast<long long>(big) << 20;
        } else if (opt == "--audit") {
            options.AuditPath = AbsolutePath(value);
        } else if (opt == "--tcp") {
            const size_t colon = value.rfind(':');
            const std::string port = colon == std::string::npos ? value : value.substr(colon + 1);
            if (colon != std::string::npos) {
                options.TcpAddress = value.substr(0, colon);
                if (options.TcpAddress.size() > 2 && options.TcpAddress.front() == '[' &&
                    options.TcpAddress.back() == ']')
                    options.TcpAddress =
                        options.TcpAddress.substr(1, options.TcpAddress.size() - 2);
            }
            if (!ParseInt(port, &n) || n > 65535)
                return Usage("--tcp takes [ADDR:]PORT");
            options.Tcp = true;
            options.TcpPort = n;
        } else if (opt == "--line-limit") {
            if (!ParseLong(value, &big) || big < 1024)
                return Usage("--line-limit takes a number of bytes (at least 1024)");
            options.LineLimit = static_cast<size_t>(big);
        } else if (opt == "--idle-timeout") {
            if (!ParseInt(value, &n) || n < 1)
                return Usage("--idle-timeout takes seconds above 0");
            options.IdleTimeoutSec = n;
        } else if (opt == "--cancel-grace") {
            if (!ParseInt(value, &n))
                return Usage("--cancel-grace takes milliseconds");
            options.CancelGraceMs = n;
        } else if (opt == "--max-jobs") {
            if (!ParseInt(value, &n) || n < 1)
                return Usage("--max-jobs takes a number above 0");
            options.MaxJobs = static_cast<size_t>(n);
        } else if (opt == "--report-replica") {
            if (value.rfind(':') == std::string::npos)
                return Usage("--report-replica takes ADDR:PORT");
            options.ReportReplicas.push_back(value);
        } else if (opt == "--replica-wait") {
            if (!ParseInt(value, &n) || n > 600000)
                return Usage("--replica-wait takes milliseconds (at most 600000)");
            options.ReplicaWaitMs = n;
        } else if (opt == "--report-listen") {
            const size_t colon = value.rfind(':');
            if (colon != std::string::npos)
                options.ReportListenAddress = value.substr(0, colon);
            if (!ParseInt(colon == std::string::npos ? value : value.substr(colon + 1), &n) ||
                n > 65535)
                return Usage("--report-listen takes [ADDR:]PORT");
            options.ReportListen = true;
            options.ReportListenPort = n;
        } else if (opt == "--pending-limit") {
            if (!ParseInt(value, &n) || n < 1 || n > 4096)
                return Usage("--pending-limit takes a number from 1 to 4096");
            options.MaxPending = static_cast<size_t>(n);
        } else if (opt == "--signon-queue" || opt == "--max-user-connections") {
            if (!ParseInt(value, &n) || n < 1 || n > 4096)
                return Usage(opt + " takes a number from 1 to 4096");
            (opt == "--signon-queue" ? options.SignOnQueue : options.MaxUserConnections) =
                static_cast<size_t>(n);
        } else if (opt == "--tls-cert" || opt == "--tls-key") {
            (opt == "--tls-cert" ? options.TlsCert : options.TlsKey) = AbsolutePath(value);
        } else if (const auto setting = SettingOf(opt, options)) {
            if (!ParseInt(value, &n) || n < setting->Min || n > setting->Max)
                return Usage(opt + " takes a number from " + std::to_string(setting->Min) +
                             " to " + std::to_string(setting->Max));
            *setting->Value = n;
        } else {
            return Usage("unknown serve option: " + opt);
        }
    }
    return RunBroker(options);
}

} // namespace cli
