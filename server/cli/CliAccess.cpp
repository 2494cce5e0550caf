/*
 * Carries out the commands that manage who may sign on: setting a user's codes and keys, clearing
 * failed sign-ons, and making a TLS certificate with its key. Each command checks its arguments
 * first, then does its work and stops at the first failure with the exit status of Usage or
 * Failed. AddUser and Keys change users through an opened engine, and both end in ChangeUserKeys
 * and PrintKeys. Unlock works on the sign-on guard's file and Cert only on files in a directory,
 * so neither opens the engine.
 */
#include "CliCommands.h"

#include "BrokerAuth.h"
#include "GtmEnvironment.h"
#include "SignOnGuard.h"
#include "Spawn.h"
#include "TlsCert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads one line of standard input, without echo when it is a terminal.
bool ReadSecretLine(const char* prompt, std::string* line)
{
    // Codes can also be piped in: then there is no prompt and no terminal setting is touched.
    const bool tty = ::isatty(0);
    termios old{};
    if (tty) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(0, &old);
        termios quiet = old;
        // Only the echo is turned off, so the terminal still edits the line and hands it over at
        // Enter. TCSAFLUSH also drops whatever was typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(0, TCSAFLUSH, &quiet);
    }
    // False only when nothing could be read: a last line without a newline still counts, and an
    // empty line is a success that the caller must check for.
    const bool ok = static_cast<bool>(std::getline(std::cin, *line));
    if (tty) {
        ::tcsetattr(0, TCSAFLUSH, &old);
        // The user's own Enter was not echoed, so the cursor is still on the prompt's line.
        std::cerr << "\n";
    }
    // Input piped with CRLF line ends would otherwise make the carriage return a part of the code.
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return ok;
}

// Writes a new file (never over an existing one) with mode.
bool WriteNewFile(const std::string& path, const std::string& text, mode_t mode, std::string* err)
{
    // O_EXCL makes the check and the creation one step, and a symbolic link at path fails too. The
    // umask can still take bits away from mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        *err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // With fsync a disk error shows up here, before success is reported. A file that failed is
    // removed, since its remains would make the next attempt fail on O_EXCL.
    const bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        *err = "cannot write " + path;
    }
    return ok;
}

// The keys a user may hold.
const std::vector<std::string> kKeys = {"WH REPORTS", "WH MANAGER", "WH ADMIN"};

// The match is exact, including case and the space: "wh admin" is not a key.
bool IsKey(const std::string& key)
{
    return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

std::string KeyNames()
{
    std::string names;
    for (const std::string& key : kKeys)
        names += (names.empty() ? "\"" : ", \"") + key + "\"";
    return names;
}

void PrintKeys(const std::string& name, const std::vector<std::string>& keys)
{
    std::cout << "user " << name << " holds ";
    if (keys.empty())
        std::cout << "no keys";
    for (std::size_t i = 0; i < keys.size(); ++i)
        std::cout << (i ? ", " : "") << '"' << keys[i] << '"';
    std::cout << "\n";
}

} // namespace

namespace cli {

// Arguments and codes are all checked before the database is opened, so a mistyped key or an empty
// code changes nothing there.
int AddUser(const std::vector<std::string>& args)
{
    if (args.size() < 3 || args[2].empty())
        return Usage("adduser takes DIR NAME [--key KEY]...");
    std::vector<std::string> give;
    // The options come in pairs, hence the step of 2: with DIR NAME --key "WH ADMIN", args[3] is
    // the option and args[4] its key.
    for (std::size_t i = 3; i < args.size(); i += 2) {
        if (args[i] != "--key" || i + 1 >= args.size())
            return Usage("adduser takes DIR NAME [--key KEY]...");
        if (!IsKey(args[i + 1]))
            return Usage("not a key: " + args[i + 1] + " (the keys: " + KeyNames() + ")");
        // ChangeUserKeys takes changes, not plain names, so each key gets the '+' that a user of
        // the keys command types.
        give.push_back("+" + args[i + 1]);
    }
    std::string access, verify;
    if (!ReadSecretLine("Access code: ", &access) || !ReadSecretLine("Verify code: ", &verify))
        return Failed("adduser reads the access code and the verify code, one line each");
    if (access.empty() || verify.empty())
        return Failed("the access and verify codes must not be empty");
    if (access.size() > 256 || verify.size() > 256 || args[2].size() > 200)
        return Failed("the name and codes must be shorter");
    std::string err;
    // libsodium must be initialised before HashCodes uses it.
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
    // Runs without any --key too: the empty change list then serves to fetch the keys the user
    // holds, for PrintKeys. The codes are already set by now, so a failure here is about the keys
    // alone.
    std::vector<std::string> keys;
    if (!engine->ChangeUserKeys(args[2], give, &keys, &err))
        return Failed(err);
    PrintKeys(args[2], keys);
    return 0;
}

// Without changes this only lists the keys. All changes are checked before the engine is opened,
// so one bad word stops the whole command with nothing applied.
int Keys(const std::vector<std::string>& args)
{
    if (args.size() < 3 || args[2].empty())
        return Usage("keys takes DIR NAME [+KEY|-KEY]...");
    std::vector<std::string> changes(args.begin() + 3, args.end());
    for (const std::string& c : changes) {
        // At least a sign and one character, then an exact key name: "+WH ADMIN" passes, "WH
        // ADMIN" and "+" do not.
        if (c.size() < 2 || (c[0] != '+' && c[0] != '-') || !IsKey(c.substr(1)))
            return Usage("not a key change: " + c + " (+KEY or -KEY, the keys: " + KeyNames() +
                         ")");
    }
    std::string err;
    auto engine = TGtmEngine::Open(args[1], &err);
    if (!engine)
        return Failed(err);
    std::vector<std::string> keys;
    if (!engine->ChangeUserKeys(args[2], changes, &keys, &err))
        return Failed(err);
    PrintKeys(args[2], keys);
    return 0;
}

int Unlock(const std::vector<std::string>& args)
{
    if (args.size() != 3 || args[2].empty())
        return Usage("unlock takes DIR NAME");
    // The guard's path is built from dir, and RequireDatabase comes first so that a mistyped
    // directory is reported as such.
    const std::string dir = AbsolutePath(args[1]);
    int cleared = 0;
    std::string err;
    if (!RequireDatabase(dir, &err))
        return Failed(err);
    if (!TSignOnGuard::Unlock(SignOnGuardPath(dir), args[2], &cleared, &err))
        return Failed(err);
    // The same words whether or not the name is an account: its failures are cleared.
    std::cout << "the failed sign-ons and locks of " << args[2] << " are cleared (" << cleared
              << (cleared == 1 ? " entry" : " entries") << ")\n";
    return 0;
}

int Cert(const std::vector<std::string>& args)
{
    if (args.size() < 4 || args[2] != "--name")
        return Usage("cert takes DIR --name HOST [HOST...] [--days N]");
    TCertificateSpec spec;
    // Words that are not options are collected as names, so names may stand before or after
    // --days, and a repeated --name is skipped.
    for (size_t i = 3; i < args.size(); ++i) {
        long days = 0;
        if (args[i] == "--days") {
            if (i + 1 >= args.size() || !ParseLong(args[i + 1], &days) || days < 1 || days > 3650)
                return Usage("--days takes a number of days from 1 to 3650");
            // Days to seconds: 365 becomes 31536000, and the upper limit of 3650 gives 315360000,
            // which fits even a 32-bit long. Without --days the default of TCertificateSpec stays.
            spec.ValidUntilSec = days * 86400;
            ++i;
        } else if (args[i] != "--name") {
            spec.Names.push_back(args[i]);
        }
    }
    if (spec.Names.empty())
        return Usage("cert needs at least one host name or address after --name");
    const std::string dir = AbsolutePath(args[1]);
    // Creates just the last part of the path, open to its owner alone. An existing directory is
    // accepted and keeps its mode.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Failed("cannot create " + dir + ": " + std::strerror(errno));
    const std::string certFile = dir + "/whmr-cert.pem", keyFile = dir + "/whmr-key.pem";
    std::string certPem, keyPem, err;
    if (!MakeCertificate(spec, &certPem, &keyPem, &err))
        return Failed(err);
    struct stat st
    {
    };
    // One existing file is enough to refuse, so a new key never ends up beside an old certificate.
    // lstat also finds a symbolic link whose target is gone.
    if (::lstat(certFile.c_str(), &st) == 0 || ::lstat(keyFile.c_str(), &st) == 0)
        return Failed("a certificate or key exists in " + dir + "; nothing was changed");
    // The key is for this user alone; the certificate is public.
    if (!WriteNewFile(keyFile, keyPem, 0600, &err))
        return Failed(err);
    // The pair is kept whole: when the certificate cannot be written, the key just made goes too,
    // or the check above would refuse the next run.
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

} // namespace cli
