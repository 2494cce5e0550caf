#include "ServerCli.h"

#include "Broker.h"
#include "BrokerAuth.h"
#include "DbCreate.h"
#include "GtmEnvironment.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const kHelp = R"(Usage: whmr-server COMMAND ...

Commands:
  init DIR                      create a database (global directory, database file,
                                before-image journal) in DIR; refuses when one exists
  seed DIR --patients N         add deterministic demo data for N patients
  call DIR [--duz N] RPC [PARAM...]
                                call remote procedure RPC (for example "ZEMOWHRP LISTRPTS")
                                as user N (default: the user of this local account) and
                                print its result, one line per line
  serve DIR [--socket PATH] [--tcp [ADDR:]PORT] [--line-limit BYTES]
            [--idle-timeout SECONDS] [--cancel-grace MILLISECONDS] [--max-jobs N]
                                serve clients (JSON-RPC, one message per line) on a Unix
                                socket (default DIR/run/whmr.sock, for this local account
                                only) and, with --tcp, on a TCP port (address 127.0.0.1
                                unless given; clients log in with codes set by adduser);
                                each connection runs at most --max-jobs report jobs at
                                once (default 64); stops on SIGTERM or SIGINT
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

int Usage(const std::string& why)
{
    std::cerr << "whmr-server: " << why << "\nTry 'whmr-server --help'.\n";
    return 2;
}

int Failed(const std::string& why)
{
    std::cerr << "whmr-server: " << why << "\n";
    return 1;
}

bool ParseLong(const std::string& text, long* n)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, *n);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// Splits KEY=VALUE at the first = outside double quotes.
bool SplitItem(const std::string& text, std::pair<std::string, std::string>* item)
{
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
    struct passwd* pw = ::getpwuid(uid);
    return engine.LocalUser(static_cast<long>(uid), pw ? pw->pw_name : "", name, err);
}

bool ParseInt(const std::string& text, int* n)
{
    long v = 0;
    if (!ParseLong(text, &v) || v < 0 || v > INT32_MAX)
        return false;
    *n = static_cast<int>(v);
    return true;
}

int Serve(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage("serve takes DIR [OPTIONS]");
    TBrokerOptions options;
    options.Dir = args[1];
    for (size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return Usage(args[i] + " needs a value");
        const std::string& opt = args[i];
        const std::string& value = args[i + 1];
        int n = 0;
        long big = 0;
        if (opt == "--socket") {
            options.SocketPath = AbsolutePath(value);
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
        } else {
            return Usage("unknown serve option: " + opt);
        }
    }
    return RunBroker(options);
}

// Reads one line of standard input, without echo when it is a terminal.
bool ReadSecretLine(const char* prompt, std::string* line)
{
    const bool tty = ::isatty(0);
    termios old{};
    if (tty) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(0, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(0, TCSAFLUSH, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, *line));
    if (tty) {
        ::tcsetattr(0, TCSAFLUSH, &old);
        std::cerr << "\n";
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return ok;
}

int AddUser(const std::vector<std::string>& args)
{
    if (args.size() != 3 || args[2].empty())
        return Usage("adduser takes DIR NAME");
    std::string access, verify;
    if (!ReadSecretLine("Access code: ", &access) || !ReadSecretLine("Verify code: ", &verify))
        return Failed("adduser reads the access code and the verify code, one line each");
    if (access.empty() || verify.empty())
        return Failed("the access and verify codes must not be empty");
    if (access.size() > 256 || verify.size() > 256 || args[2].size() > 200)
        return Failed("the name and codes must be shorter");
    std::string err;
    if (!InitAuth())
        return Failed("cannot start libsodium");
    const std::string hash = HashCodes(access, verify);
    if (hash.empty())
        return Failed("cannot hash the codes (out of memory?)");
    auto engine = TGtmEngine::Open(args[1], &err);
    if (!engine)
        return Failed(err);
    const std::int64_t duz = engine->SetUserCodes(args[2], hash, &err);
    if (duz <= 0)
        return Failed(err);
    std::cout << "user " << args[2] << " is number " << duz << "\n";
    return 0;
}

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
    std::string err;
    auto engine = TGtmEngine::Open(args[1], &err);
    if (!engine || !engine->JobPurgeAll(&err))
        return Failed(err);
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
    if (!engine || LocalUser(*engine, &name, &err) <= 0)
        return Failed("the database was created but its first user was not: " + err);
    std::cout << "created the database in " << AbsolutePath(args[1]) << " (user 1: " << name
              << ")\n";
    return 0;
}

int Seed(const std::vector<std::string>& args)
{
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
    size_t i = 1;
    if (args.size() < 3)
        return Usage("call takes DIR [--duz N] RPC [PARAM...]");
    const std::string dir = args[i++];
    long duz = 0;
    if (args[i] == "--duz") {
        if (i + 1 >= args.size() || !ParseLong(args[i + 1], &duz) || duz <= 0)
            return Usage("--duz takes a user number above 0");
        i += 2;
    }
    if (i >= args.size())
        return Usage("call needs a procedure name");
    const std::string rpc = args[i++];
    std::vector<TRpcParam> params;
    std::string why;
    if (!ParseCallParams({args.begin() + static_cast<long>(i), args.end()}, &params, &why))
        return Usage(why);

    std::string err;
    auto engine = TGtmEngine::Open(dir, &err);
    if (!engine)
        return Failed(err);
    std::string name;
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
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
}

// Runs GT.M's mumps with the environment of the database in DIR (for M test routines).
int Mumps(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage("mumps takes DIR [ARG...]");
    const std::string dir = AbsolutePath(args[1]);
    std::string err;
    if (!DatabaseExists(dir))
        return Failed("no database in " + dir);
    if (!SetGtmEnvironment(dir, &err))
        return Failed(err);
    const std::string mumps = GtmPaths().Dist + "/mumps";
    std::vector<char*> argv{const_cast<char*>(mumps.c_str())};
    for (size_t i = 2; i < args.size(); ++i)
        argv.push_back(const_cast<char*>(args[i].c_str()));
    argv.push_back(nullptr);
    ::execv(mumps.c_str(), argv.data());
    return Failed("cannot run " + mumps);
}

} // namespace

bool ParseCallParams(const std::vector<std::string>& words, std::vector<TRpcParam>* params,
                     std::string* why)
{
    params->clear();
    for (const std::string& word : words) {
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
            if (kind == "item" &&
                (params->empty() || params->back().Kind != TRpcParam::TKind::List)) {
                *why = "item: without a list before it";
                return false;
            }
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
                continue;
            }
            p.Kind = TRpcParam::TKind::List;
            if (!text.empty())
                p.Items.push_back(item);
        } else {
            *why = "unknown parameter kind: " + kind;
            return false;
        }
        if (p.Kind != TRpcParam::TKind::List && !CheckRpcParam(p, why)) {
            *why = word.substr(0, 60) + ": " + *why;
            return false;
        }
        params->push_back(std::move(p));
    }
    return true;
}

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
    if (cmd == "seed")
        return Seed(args);
    if (cmd == "call")
        return Call(args);
    if (cmd == "mumps")
        return Mumps(args);
    if (cmd == "serve")
        return Serve(args);
    if (cmd == "adduser")
        return AddUser(args);
    if (cmd == "job")
        return Job(args);
    if (cmd == "purge-jobs")
        return PurgeJobs(args);
    return Usage("unknown command: " + cmd);
}
