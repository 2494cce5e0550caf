/*
 * Turns the command line of whmr-server into calls on the database, replication, certificate and
 * broker code. RunServerCli picks a handler by the first word and passes it the whole argument
 * list, so args[0] is the command and args[1] its first operand. Each handler checks its arguments
 * before touching anything, then reports through Usage (status 2) or Failed (status 1), whose
 * return value becomes the exit status. Handlers that need M code open a TGtmEngine, which works
 * once per process, so none opens a second one.
 */
#include "ServerCli.h"

#include "Broker.h"
#include "BrokerAuth.h"
#include "DbCreate.h"
#include "GtmEnvironment.h"
#include "Replication.h"
#include "Spawn.h"
#include "TlsCert.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A plain literal: nothing ties the options, defaults and ranges named here to Serve, SettingOf or
// TBrokerOptions, so a change there needs a matching edit here.
const char* const kHelp = R"(Usage: whmr-server COMMAND ...

Commands:
  init DIR                      create a database (global directory, database file,
                                before-image journal, scratch region without journal)
                                in DIR; refuses when one exists
  upgrade DIR                   give a database made by an older init its scratch
                                region (report staging and job records, not journaled);
                                only while no process has it open (serve does the same
                                at its start); nothing to do when it has the region;
                                builds the kept counts when they were never built
  seed DIR --patients N         add deterministic demo data for N patients
  call DIR [--duz N] RPC [PARAM...]
                                call remote procedure RPC (for example "ZEMOWHRP LISTRPTS")
                                as user N (default: the user of this local account) and
                                print its result, one line per line
  serve DIR [--socket PATH] [--tcp [ADDR:]PORT (--tls-cert FILE --tls-key FILE |
            --insecure)] [--line-limit BYTES] [--idle-timeout SECONDS]
            [--cancel-grace MILLISECONDS] [--max-jobs N] [--signon-timeout SECONDS]
            [--pending-limit N]
            [--lockout-failures N] [--lockout-address-failures N]
            [--lockout-window SECONDS] [--lockout-time SECONDS]
            [--failure-delay MILLISECONDS] [--max-jobs N]
                                serve clients (JSON-RPC, one message per line) on a Unix
                                socket (default DIR/run/whmr.sock, for this local account
                                only) and, with --tcp, on a TCP port (address 127.0.0.1
                                unless given; TLS 1.3 with the certificate and key given,
                                plain only with --insecure; clients sign on with codes set
                                by adduser, within --signon-timeout (10); at most
                                --pending-limit (16) connections wait to sign on at once;
                                failed sign-ons wait longer each time from --failure-delay
                                (1000), and --lockout-failures (5) of one account or
                                --lockout-address-failures (20) from one address within
                                --lockout-window (900) lock it for --lockout-time (900));
                                each connection runs at most --max-jobs report jobs at
                                once (default 64); the audit trail goes to standard error
                                as JSON lines; stops on SIGTERM or SIGINT
  backup DIR DEST               back up the clinical data into folder DEST (created when
                                missing; refused when it holds a backup) while the server
                                serves: a consistent copy of one moment (mupip backup
                                -online); the journal goes on in a new file
  restore DEST DIR              make a new database in DIR (which must not exist) from the
                                backup in DEST, and check its integrity
  integ DIR [--repair]          check the database's structure (mupip integ) and its kept
                                counts against a walk of the data (exit status 1 when one
                                disagrees); --repair rebuilds the kept counts; it may be
                                run while the server serves
  cert DIR --name HOST [HOST...] [--days N]
                                make a private key (DIR/whmr-key.pem, mode 0600) and a
                                self-signed certificate (DIR/whmr-cert.pem) for the host
                                names and addresses given, valid N days (825)
  replica init DIR --from PRIMARY_DIR --port PORT [--address ADDR] [--name NAME]
                                make DIR a secondary instance replicating the database in
                                PRIMARY_DIR (on this machine, its server stopped; set up
                                for replication first when it is not); its receiver listens
                                on PORT, which the primary reaches at ADDR (default
                                127.0.0.1); replication is not encrypted: use it only over
                                a private link or a tunnel
  replica backup DIR DEST --port PORT --address ADDR [--name NAME]
                                while the primary in DIR serves: back it up online into DEST
                                for a new secondary on another machine, whose receiver the
                                primary reaches at ADDR:PORT; there, replica init NEWDIR
                                --from DEST makes the secondary (DEST holds patient data and
                                the replication key: move it privately)
  replica stop DIR              stop the replication servers of DIR (serve stops them
                                itself; this is for a server that did not end cleanly)
  serve options of replication:
            [--report-replica ADDR:PORT]... [--replica-wait MILLISECONDS]
                                on a primary: run report jobs on the secondaries whose
                                servers listen there or on the primary, whichever runs the
                                fewest jobs, waiting at most --replica-wait (default 10000)
                                for a secondary to catch up
            [--report-listen [ADDR:]PORT]
                                on a secondary: take report jobs from its primary's broker
                                (address 127.0.0.1 unless given)
                                A database set up with replica init starts its replication
                                servers with serve and stops them with it.
  adduser DIR NAME              set the access and verify codes of user NAME (created
                                when missing), read as two lines from standard input
  --help                        show this text

Parameters of call, in order:
  int:5                         integer
  int64:9002086                 64-bit integer
  chr:P                         one character
  txt:some text                 text (everything after the first colon, may be empty)
  list:KEY=VALUE                a keyed list with its first item; "list:" alone is an
                                empty list
  item:KEY=VALUE                one more item of the list just before
KEY is subscript text: quoted strings (inner quotes doubled) and canonical numbers,
separated by commas, e.g. '"BWCC","12"' or .02; the first = outside quotes ends it.
Example:
  whmr-server call /srv/whmr "ZEMOWHRP GETRPT" int64:3 \
      list:'"BWBEGDT"=3240101' item:'"BWCC","12"=' txt:0

The user of this local account is created by init (user 1) or on first use.

Exit status: 0 on success, 1 when the command failed, 2 for a usage error.
Environment: WHMR_GTM_DIST, WHMR_M_SOURCE, WHMR_M_OBJECTS, WHMR_CALLIN_TABLE override the
paths found when the build was configured.
)";

// Returns the exit status for a usage error, so that a handler can end with "return Usage(...)".
int Usage(const std::string& why)
{
    std::cerr << "whmr-server: " << why << "\nTry 'whmr-server --help'.\n";
    return 2;
}

// Returns the exit status of a failed command. The searches below look for GT.M's message names
// inside the text, so callers must pass the engine's wording on, with or without a prefix of their
// own.
int Failed(const std::string& why)
{
    std::cerr << "whmr-server: " << why << "\n";
    // GT.M's own words do not say what to do about a replicated database.
    if (why.find("NOJNLPOOL") != std::string::npos)
        std::cerr << "whmr-server: this database is a replicating primary: it takes changes only "
                     "while its replication runs, which whmr-server serve starts; start its "
                     "server (or run the command while it serves), then try again; nothing was "
                     "changed\n";
    else if (why.find("SCNDDBNOUPD") != std::string::npos)
        std::cerr << "whmr-server: this database is a secondary, which takes its changes from its "
                     "primary only: make the change on the primary; nothing was changed\n";
    return 1;
}

// Accepts a decimal number only when it fills the whole text; a minus sign is allowed, a plus sign
// or blanks are not. On failure *n may still have changed: "12x" returns false but leaves 12, so
// callers must look at the result first.
bool ParseLong(const std::string& text, long* n)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, *n);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// Splits KEY=VALUE at the first = outside double quotes.
bool SplitItem(const std::string& text, std::pair<std::string, std::string>* item)
{
    // Flips at every quote, which also handles doubled inner quotes, since they flip it twice. For
    // "a""=b"=1 the first = is still inside quotes, so the key is "a""=b" and the value 1.
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == '=' && !quoted) {
            *item = {text.substr(0, i), text.substr(i + 1)};
            return true;
        }
    }
    return false;
}

// The user of this process's local account.
std::int64_t LocalUser(TGtmEngine& engine, std::string* name, std::string* err)
{
    const uid_t uid = ::getuid();
    // An account without a passwd entry gives a null pointer; the user id is then passed with an
    // empty name.
    struct passwd* pw = ::getpwuid(uid);
    return engine.LocalUser(static_cast<long>(uid), pw ? pw->pw_name : "", name, err);
}

// For counts, ports and times: takes 0 to INT32_MAX and, unlike ParseLong, leaves *n alone on
// failure.
bool ParseInt(const std::string& text, int* n)
{
    long v = 0;
    if (!ParseLong(text, &v) || v < 0 || v > INT32_MAX)
        return false;
    *n = static_cast<int>(v);
    return true;
}

// The numeric settings of serve beyond the first few: option, field, range.
struct TSetting
{
    // Points into the options object given to SettingOf, so a setting is usable only while that
    // object lives. Both bounds are inclusive.
    int* Value;
    int Min;
    int Max;
};

// An empty result means that the option is not one of these, which Serve reports as an unknown
// option. A new numeric option with a simple range needs only a line here and its help text.
std::optional<TSetting> SettingOf(const std::string& opt, TBrokerOptions& o)
{
    if (opt == "--signon-timeout")
        return TSetting{&o.LoginTimeoutSec, 1, 3600};
    if (opt == "--lockout-failures")
        return TSetting{&o.SignOn.AccountFailures, 1, 1000};
    if (opt == "--lockout-address-failures")
        return TSetting{&o.SignOn.AddressFailures, 1, 100000};
    if (opt == "--lockout-window")
        return TSetting{&o.SignOn.WindowSec, 1, 86400 * 7};
    if (opt == "--lockout-time")
        return TSetting{&o.SignOn.LockoutSec, 1, 86400 * 7};
    if (opt == "--failure-delay")
        return TSetting{&o.SignOn.BaseDelayMs, 0, 60000};
    return std::nullopt;
}

int Serve(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage("serve takes DIR [OPTIONS]");
    TBrokerOptions options;
    options.Dir = args[1];
    // Options come in pairs of name and value, hence the step of two.
    for (size_t i = 2; i < args.size(); i += 2) {
        if (args[i] == "--insecure") {
            options.Insecure = true;
            // This option has no value, so stepping back by one makes the loop's step of two a
            // step of one: from i = 4 it goes to 3 and then to 5.
            --i;
            continue;
        }
        // Checked before the name is looked at, so an unknown option in last place is reported as
        // lacking a value.
        if (i + 1 >= args.size())
            return Usage(args[i] + " needs a value");
        const std::string& opt = args[i];
        const std::string& value = args[i + 1];
        int n = 0;
        long big = 0;
        if (opt == "--socket") {
            // Made absolute here, so that the path no longer depends on the current directory.
            options.SocketPath = AbsolutePath(value);
        } else if (opt == "--tcp") {
            // The last colon separates the port, because an IPv6 address has colons of its own.
            // "[::1]:8443" gives address ::1, with the brackets removed, and port 8443; a bare
            // "8443" keeps the default address.
            const size_t colon = value.rfind(':');
            const std::string port = colon == std::string::npos ? value : value.substr(colon + 1);
            if (colon != std::string::npos) {
                options.TcpAddress = value.substr(0, colon);
                if (options.TcpAddress.size() > 2 && options.TcpAddress.front() == '[' &&
                    options.TcpAddress.back() == ']')
                    options.TcpAddress =
                        options.TcpAddress.substr(1, options.TcpAddress.size() - 2);
            }
            // Port 0 passes on purpose: it stands for any free port.
            if (!ParseInt(port, &n) || n > 65535)
                return Usage("--tcp takes [ADDR:]PORT");
            options.Tcp = true;
            options.TcpPort = n;
        } else if (opt == "--line-limit") {
            // Read as a long rather than through ParseInt, so on a platform with 64-bit long the
            // limit may exceed INT32_MAX bytes.
            if (!ParseLong(value, &big) || big < 1024)
                return Usage("--line-limit takes a number of bytes (at least 1024)");
            options.LineLimit = static_cast<size_t>(big);
        } else if (opt == "--idle-timeout") {
            if (!ParseInt(value, &n) || n < 1)
                return Usage("--idle-timeout takes seconds above 0");
            options.IdleTimeoutSec = n;
        } else if (opt == "--cancel-grace") {
            // Zero is accepted here, unlike for the idle timeout: a cancelled job then gets no
            // grace period before SIGTERM.
            if (!ParseInt(value, &n))
                return Usage("--cancel-grace takes milliseconds");
            options.CancelGraceMs = n;
        } else if (opt == "--max-jobs") {
            if (!ParseInt(value, &n) || n < 1)
                return Usage("--max-jobs takes a number above 0");
            options.MaxJobs = static_cast<size_t>(n);
        } else if (opt == "--report-replica") {
            // May be given several times, and each use adds one secondary. Only the presence of a
            // colon is checked here, not the address or the port.
            if (value.rfind(':') == std::string::npos)
                return Usage("--report-replica takes ADDR:PORT");
            options.ReportReplicas.push_back(value);
        } else if (opt == "--replica-wait") {
            if (!ParseInt(value, &n) || n > 600000)
                return Usage("--replica-wait takes milliseconds (at most 600000)");
            options.ReplicaWaitMs = n;
        } else if (opt == "--report-listen") {
            // Without a colon the default address stays and the whole value is the port.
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
        } else if (opt == "--tls-cert" || opt == "--tls-key") {
            (opt == "--tls-cert" ? options.TlsCert : options.TlsKey) = AbsolutePath(value);
        } else if (const auto setting = SettingOf(opt, options)) {
            // The bounds come from the table, so 0 is valid for --failure-delay but not for the
            // lockout options. ParseInt has already refused negative numbers.
            if (!ParseInt(value, &n) || n < setting->Min || n > setting->Max)
                return Usage(opt + " takes a number from " + std::to_string(setting->Min) +
                             " to " + std::to_string(setting->Max));
            *setting->Value = n;
        } else {
            return Usage("unknown serve option: " + opt);
        }
    }
    // Only single values were checked above; whether the options fit together, such as --tcp with
    // a certificate and its key, is not looked at here.
    return RunBroker(options);
}

// Reads one line of standard input, without echo when it is a terminal.
bool ReadSecretLine(const char* prompt, std::string* line)
{
    // Prompt and echo handling apply only to a terminal; piped input is read silently, so a script
    // can feed both codes.
    const bool tty = ::isatty(0);
    termios old{};
    if (tty) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(0, &old);
        // Works on a copy, so that the old settings can be put back exactly. TCSAFLUSH also drops
        // what was typed before echo went off.
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(0, TCSAFLUSH, &quiet);
    }
    // Kept in a variable instead of returned at once, because the terminal must get its echo back
    // even when the read fails. A last line without a newline still counts as read; end of input
    // with nothing read does not.
    const bool ok = static_cast<bool>(std::getline(std::cin, *line));
    if (tty) {
        ::tcsetattr(0, TCSAFLUSH, &old);
        // The user's Enter was not echoed, so the cursor is still on the prompt line.
        std::cerr << "\n";
    }
    // Input with Windows line ends leaves a carriage return, which would otherwise become part of
    // the code and make later sign-ons fail.
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return ok;
}

int AddUser(const std::vector<std::string>& args)
{
    if (args.size() != 3 || args[2].empty())
        return Usage("adduser takes DIR NAME");
    std::string access, verify;
    // The || runs left to right, so the access code is always the first line, and the second is
    // not asked for when the first cannot be read.
    if (!ReadSecretLine("Access code: ", &access) || !ReadSecretLine("Verify code: ", &verify))
        return Failed("adduser reads the access code and the verify code, one line each");
    if (access.empty() || verify.empty())
        return Failed("the access and verify codes must not be empty");
    // The limits are in bytes, not characters.
    if (access.size() > 256 || verify.size() > 256 || args[2].size() > 200)
        return Failed("the name and codes must be shorter");
    std::string err;
    // libsodium must be initialised before HashCodes uses it.
    if (!InitAuth())
        return Failed("cannot start libsodium");
    // Hashing comes before the engine is opened, so a failure here leaves the database untouched.
    // Only the hash is handed to the engine, not the codes.
    const std::string hash = HashCodes(access, verify);
    if (hash.empty())
        return Failed("cannot hash the codes (out of memory?)");
    auto engine = TGtmEngine::Open(args[1], &err);
    if (!engine)
        return Failed(err);
    // User numbers start at 1, so zero or less signals a failure described in err.
    const std::int64_t duz = engine->SetUserCodes(args[2], hash, &err);
    if (duz <= 0)
        return Failed(err);
    std::cout << "user " << args[2] << " is number " << duz << "\n";
    return 0;
}

// Handles three forms that differ in their operands: stop takes one directory and nothing else,
// init takes one directory and options, backup takes two directories and options.
int Replica(const std::vector<std::string>& args)
{
    if (args.size() == 3 && args[1] == "stop") {
        StopReplication(AbsolutePath(args[2]));
        return 0;
    }
    // Needs the four words up to DEST; "replica backup DIR" alone therefore leaves this false and
    // ends in the usage message below.
    const bool backup = args.size() >= 4 && args[1] == "backup";
    if (args.size() < 3 || (args[1] != "init" && !backup))
        return Usage("replica takes init DIR --from PRIMARY_DIR --port PORT [--address ADDR] "
                     "[--name NAME], init DIR --from BACKUP, backup DIR DEST --port PORT "
                     "--address ADDR [--name NAME], or stop DIR");
    std::string from, name, address = "127.0.0.1";
    int port = 0;
    // Options start after the operands: at index 4 for backup, which has DEST as well, and at 3
    // for init.
    for (size_t i = backup ? 4 : 3; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return Usage(args[i] + " needs a value");
        // With backup, --from does not match here and falls through to the unknown option message,
        // since the source is already the first operand.
        if (args[i] == "--from" && !backup)
            from = args[i + 1];
        else if (args[i] == "--name")
            name = args[i + 1];
        else if (args[i] == "--address")
            address = args[i + 1];
        else if (args[i] == "--port") {
            if (!ParseInt(args[i + 1], &port) || port < 1 || port > 65535)
                return Usage("--port takes a port number");
        } else
            return Usage("unknown replica init option: " + args[i]);
    }
    std::string err;
    if (backup) {
        // Zero can only mean that --port was not given, because the loop refuses 0 as a value.
        if (port == 0)
            return Usage("replica backup needs --port PORT (the new secondary's receiver)");
        if (!ReplicaBackup(args[2], args[3], name, address, port, &err))
            return Failed(err);
        std::cout << "backed up " << AbsolutePath(args[2]) << " for a new secondary into "
                  << AbsolutePath(args[3]) << "; take the folder to its machine (it holds "
                  << "patient data and the replication key: keep it private) and run there: "
                  << "whmr-server replica init DIR --from FOLDER\n";
        return 0;
    }
    // A missing --port is not refused for init, since making a secondary from a backup folder is
    // called without one; ReplicaInit then receives port 0.
    if (from.empty())
        return Usage("replica init needs --from PRIMARY_DIR (and --port PORT) or --from BACKUP");
    if (!ReplicaInit(args[2], from, name, address, port, &err))
        return Failed(err);
    // The port is read back from the new instance's configuration rather than taken from the
    // command line, where it may not have been given.
    TReplicationConfig made;
    ReadReplicationConfig(AbsolutePath(args[2]), &made, &err);
    std::cout << "created a secondary of " << AbsolutePath(from) << " in " << AbsolutePath(args[2])
              << " (its receiver on port " << made.Port << ")\n";
    return 0;
}

// Writes a new file (never over an existing one) with mode.
bool WriteNewFile(const std::string& path, const std::string& text, mode_t mode, std::string* err)
{
    // O_EXCL makes the check for an existing file and its creation one step, and it refuses a
    // symbolic link in that place too. The mode applies from the moment the file exists, so a
    // private key is never readable by others in between; the umask can only narrow it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        *err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // The fsync is part of success: the file counts as written only once the system reports it
    // flushed to storage.
    const bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // Reached only for a file this call created, so the unlink cannot remove somebody else's file.
    if (!ok) {
        ::unlink(path.c_str());
        *err = "cannot write " + path;
    }
    return ok;
}

int Cert(const std::vector<std::string>& args)
{
    if (args.size() < 4 || args[2] != "--name")
        return Usage("cert takes DIR --name HOST [HOST...] [--days N]");
    TCertificateSpec spec;
    // Starts at the first host name. --days may stand anywhere among the names, and a repeated
    // --name is skipped, so "--name a --name b" and "--name a b" mean the same.
    for (size_t i = 3; i < args.size(); ++i) {
        long days = 0;
        if (args[i] == "--days") {
            if (i + 1 >= args.size() || !ParseLong(args[i + 1], &days) || days < 1 ||
                days > 3650)
                return Usage("--days takes a number of days from 1 to 3650");
            // The number of days as seconds: 365 days give 31536000. Without --days the default of
            // TCertificateSpec stays.
            spec.ValidUntilSec = days * 86400;
            ++i;
        } else if (args[i] != "--name") {
            spec.Names.push_back(args[i]);
        }
    }
    if (spec.Names.empty())
        return Usage("cert needs at least one host name or address after --name");
    const std::string dir = AbsolutePath(args[1]);
    // Creates only the last folder of the path, for this user alone; one that exists keeps its
    // permissions.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Failed("cannot create " + dir + ": " + std::strerror(errno));
    const std::string certFile = dir + "/whmr-cert.pem", keyFile = dir + "/whmr-key.pem";
    std::string certPem, keyPem, err;
    if (!MakeCertificate(spec, &certPem, &keyPem, &err))
        return Failed(err);
    struct stat st
    {
    };
    // Looks for both files before writing either, so an existing pair is never half replaced.
    // lstat also sees a symbolic link whose target is gone. WriteNewFile still refuses a file that
    // appears after this check.
    if (::lstat(certFile.c_str(), &st) == 0 || ::lstat(keyFile.c_str(), &st) == 0)
        return Failed("a certificate or key exists in " + dir + "; nothing was changed");
    // The key is for this user alone; the certificate is public.
    if (!WriteNewFile(keyFile, keyPem, 0600, &err))
        return Failed(err);
    // Without the certificate the new key is useless, and if it stayed behind, the check above
    // would refuse the next attempt; so it is removed.
    if (!WriteNewFile(certFile, certPem, 0644, &err)) {
        ::unlink(keyFile.c_str());
        return Failed(err);
    }
    std::cout << "certificate: " << certFile << "\nprivate key: " << keyFile
              << "\nSHA-256 fingerprint: " << CertificateFingerprint(certPem)
              << "\nserve with:  whmr-server serve DB --tcp ADDR:PORT --tls-cert " << certFile
              << " --tls-key " << keyFile << "\nclients:     whmr --server HOST:PORT --ca "
              << certFile << " (a copy of the certificate, never the key)\n";
    return 0;
}

// Runs two checks in order: first the file structure, and only when that passes the kept counts,
// which need a started engine and a readable database.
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
    auto engine = TGtmEngine::Open(args[1], &err);
    // Mode 0 compares the counts with the data, mode 1 rebuilds them. If the engine did not open,
    // || stops before the null pointer is used, and err holds the reason in either case.
    if (!engine || !engine->KeptCounts(repair ? 1 : 0, &differences, &report, &err))
        return Failed("kept counts: " + err);
    std::cout << report << "\n";
    // Differences are a finding rather than an error, so the report is printed first and only the
    // exit status tells a script about them.
    return differences == 0 ? 0 : 1;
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

// Serves the broker, which starts this command as a process of its own for each job; the request
// comes on standard input, not as arguments.
int Job(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage("job takes DIR");
    return RunJobProcess(args[1]);
}

int PurgeJobs(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage("purge-jobs takes DIR");
    return PurgeStaleJobs(args[1]);
}

int Upgrade(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage("upgrade takes one directory");
    std::string err;
    bool upgraded = false;
    // Must finish before this process opens the engine below, since the upgrade needs a database
    // that no process has open.
    if (!UpgradeDatabase(args[1], &err, &upgraded))
        return Failed(err);
    std::cout << (upgraded ? "upgraded the database in " : "nothing to upgrade in ")
              << AbsolutePath(args[1]) << "\n";
    long differences = 0;
    std::string report;
    auto engine = TGtmEngine::Open(args[1], &err);
    // Mode 2 is the one for an upgrade, where the counts are built if they never were. Unlike in
    // Integ, the number of differences does not affect the exit status.
    if (!engine || !engine->KeptCounts(2, &differences, &report, &err))
        return Failed("kept counts: " + err);
    std::cout << report << "\n";
    return 0;
}

int Init(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage("init takes one directory");
    std::string err;
    if (!CreateDatabase(args[1], &err))
        return Failed(err);
    auto engine = TGtmEngine::Open(args[1], &err);
    std::string name;
    // The first user is created by this lookup. When it fails, the new database stays in place, so
    // a second init would refuse the directory; the message says how far things got.
    if (!engine || LocalUser(*engine, &name, &err) <= 0)
        return Failed("the database was created but its first user was not: " + err);
    std::cout << "created the database in " << AbsolutePath(args[1]) << " (user 1: " << name
              << ")\n";
    return 0;
}

int Seed(const std::vector<std::string>& args)
{
    // Starts below zero, but 0 patients is a valid request: only negative numbers and text that is
    // no number are refused.
    long patients = -1;
    if (args.size() != 4 || args[2] != "--patients" || !ParseLong(args[3], &patients) ||
        patients < 0)
        return Usage("seed takes DIR --patients N");
    std::string err;
    auto engine = TGtmEngine::Open(args[1], &err);
    if (!engine)
        return Failed(err);
    if (!engine->Seed(patients, &err))
        return Failed("seed failed: " + err);
    return 0;
}

int Call(const std::vector<std::string>& args)
{
    // The index of the next unread word. The size check below guarantees that args[1] and args[2]
    // exist, so the test for --duz needs no check of its own.
    size_t i = 1;
    if (args.size() < 3)
        return Usage("call takes DIR [--duz N] RPC [PARAM...]");
    const std::string dir = args[i++];
    long duz = 0;
    if (args[i] == "--duz") {
        // Zero is refused because duz == 0 later means that no user was given.
        if (i + 1 >= args.size() || !ParseLong(args[i + 1], &duz) || duz <= 0)
            return Usage("--duz takes a user number above 0");
        i += 2;
    }
    if (i >= args.size())
        return Usage("call needs a procedure name");
    const std::string rpc = args[i++];
    std::vector<TRpcParam> params;
    std::string why;
    // The parameters are parsed before the engine opens, so a typing mistake is reported as a
    // usage error without starting GT.M. No words left gives an empty list, which is valid.
    if (!ParseCallParams({args.begin() + static_cast<long>(i), args.end()}, &params, &why))
        return Usage(why);

    std::string err;
    auto engine = TGtmEngine::Open(dir, &err);
    if (!engine)
        return Failed(err);
    std::string name;
    // Looks up the local account only when --duz was absent. The assignment inside the condition
    // stores the number found, and zero or less is a failure.
    if (duz == 0 && (duz = static_cast<long>(LocalUser(*engine, &name, &err))) <= 0)
        return Failed("no user for this local account: " + err);
    TRpcResult result;
    TRpcFailure failure;
    if (!engine->Call(rpc, duz, params, &result, &failure)) {
        switch (failure.Status) {
        case TRpcStatus::UnknownProcedure:
            return Failed(failure.Message);
        case TRpcStatus::BadParams:
            return Failed("bad parameters: " + failure.Message);
        case TRpcStatus::MError:
            return Failed("M error: " + failure.Message);
        default:
            return Failed("call failed: " + failure.Message);
        }
    }
    if (result.IsLines) {
        for (const std::string& line : result.Lines)
            std::cout << line << '\n';
    } else {
        std::cout << result.Text << '\n';
    }
    // Output errors may show only when the buffer is written out, for example on a full disk.
    // Flushing first turns them into exit status 1 instead of a silent loss.
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
}

// Runs GT.M's mumps with the environment of the database in DIR (for M test routines).
int Mumps(const std::vector<std::string>& args)
{
    // The words after DIR go to mumps unchanged, so "mumps DIR -run X" runs "mumps -run X".
    if (args.size() < 2)
        return Usage("mumps takes DIR [ARG...]");
    const std::string dir = AbsolutePath(args[1]);
    std::string err;
    if (!DatabaseExists(dir))
        return Failed("no database in " + dir);
    // Changes the environment of this very process, which execv then passes on. No engine is
    // opened here: mumps starts GT.M itself.
    if (!SetGtmEnvironment(dir, &err))
        return Failed(err);
    const std::string mumps = GtmPaths().Dist + "/mumps";
    // execv takes pointers to non-const characters but does not write through them. They point
    // into mumps and args, which both live until the process image is replaced.
    std::vector<char*> argv{const_cast<char*>(mumps.c_str())};
    for (size_t i = 2; i < args.size(); ++i)
        argv.push_back(const_cast<char*>(args[i].c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    ::execv(mumps.c_str(), argv.data());
    // execv returns only when it fails, so getting here is always an error.
    return Failed("cannot run " + mumps);
}

} // namespace

// Turns words of the form KIND:TEXT into parameters, in order. On failure *params keeps those read
// before the bad word, so callers must not use it then.
bool ParseCallParams(const std::vector<std::string>& words, std::vector<TRpcParam>* params,
                     std::string* why)
{
    params->clear();
    for (const std::string& word : words) {
        // The first colon ends the kind and later ones belong to the text: "txt:a:b" is the text
        // "a:b". Without a colon, substr takes the whole word as the kind, which the check below
        // then refuses.
        const size_t colon = word.find(':');
        const std::string kind = word.substr(0, colon);
        const std::string text = colon == std::string::npos ? "" : word.substr(colon + 1);
        if (colon == std::string::npos) {
            *why = "parameter without a kind: " + word;
            return false;
        }
        TRpcParam p;
        if (kind == "int" || kind == "int64") {
            p.Kind = kind == "int" ? TRpcParam::TKind::Int : TRpcParam::TKind::Int64;
            p.Text = text;
        } else if (kind == "chr" || kind == "txt") {
            p.Kind = kind == "chr" ? TRpcParam::TKind::Chr : TRpcParam::TKind::Txt;
            p.Text = text;
        } else if (kind == "list" || kind == "item") {
            std::pair<std::string, std::string> item;
            // An item extends the parameter just before it, which must be a list. "list: txt:0
            // item:1=2" is refused, because the text stands in between.
            if (kind == "item" &&
                (params->empty() || params->back().Kind != TRpcParam::TKind::List)) {
                *why = "item: without a list before it";
                return false;
            }
            // An empty text skips the split, so that "list:" alone can mean an empty list; for an
            // item the next check refuses it.
            if (!text.empty() && !SplitItem(text, &item)) {
                *why = "list item without KEY=VALUE: " + word;
                return false;
            }
            if (kind == "item" && text.empty()) {
                *why = "item: without KEY=VALUE";
                return false;
            }
            if (kind == "item") {
                params->back().Items.push_back(item);
                // An item has been added to the list already there and is no parameter of its own,
                // so nothing is pushed.
                continue;
            }
            p.Kind = TRpcParam::TKind::List;
            if (!text.empty())
                p.Items.push_back(item);
        } else {
            *why = "unknown parameter kind: " + kind;
            return false;
        }
        // Values other than lists are checked and integers made canonical here, so "int:007" is
        // stored as "7". List items pass with only their KEY=VALUE form checked; TGtmEngine::Call
        // checks all parameters again, item sizes included.
        if (p.Kind != TRpcParam::TKind::List && !CheckRpcParam(p, why)) {
            *why = word.substr(0, 60) + ": " + *why;
            return false;
        }
        params->push_back(std::move(p));
    }
    return true;
}

// Expects the words after the program name. The result is the process's exit status.
int RunServerCli(const std::vector<std::string>& args)
{
    if (args.empty())
        return Usage("no command");
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::cout << kHelp;
        return 0;
    }
    if (cmd == "init")
        return Init(args);
    if (cmd == "upgrade")
        return Upgrade(args);
    if (cmd == "seed")
        return Seed(args);
    if (cmd == "call")
        return Call(args);
    // Like job and purge-jobs further down, this command is not listed in the help text.
    if (cmd == "mumps")
        return Mumps(args);
    if (cmd == "serve")
        return Serve(args);
    if (cmd == "adduser")
        return AddUser(args);
    if (cmd == "job")
        return Job(args);
    if (cmd == "replica")
        return Replica(args);
    if (cmd == "cert")
        return Cert(args);
    if (cmd == "integ")
        return Integ(args);
    if (cmd == "backup")
        return Backup(args);
    if (cmd == "restore")
        return Restore(args);
    if (cmd == "purge-jobs")
        return PurgeJobs(args);
    return Usage("unknown command: " + cmd);
}
