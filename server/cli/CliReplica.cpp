/*
 * Turns the words after "replica" into calls that create, back up, promote, inspect and stop a
 * database's secondaries, and prints the outcome. Replica picks the subcommand by its word and the
 * argument count; the short ones return early, while init and backup share the option loop below
 * them. Bad arguments end in Usage and a failed operation in Failed with the callee's reason.
 * args[1] is the subcommand and args[2] the folder it works on.
 */
#include "CliCommands.h"

#include "BrokerAdmin.h"
#include "GtmEnvironment.h"
#include "ReplicaFailover.h"
#include "Replication.h"

#include <iostream>
#include <unistd.h>

namespace cli {

namespace {

// Whether a server listens on the database in dir (its admin socket takes a connection).
bool Serving(const std::string& dir)
{
    // The connection itself is the answer: nothing is sent, and the descriptor is closed at once.
    const int fd = ConnectAdmin(dir);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Needs args[2], which Replica checks before the call. Nothing is changed until the whole option
// list has parsed.
int Promote(const std::vector<std::string>& args)
{
    bool force = false;
    std::vector<std::pair<std::string, std::string>> secondaries;
    for (size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--force") {
            force = true;
        } else if (args[i] == "--secondary" && i + 1 < args.size()) {
            // A --secondary with nothing after it fails this test and gets the usage text below.
            const std::string& v = args[++i];
            // Splits at the first '=': "b=host:4000" gives the name "b" and the address
            // "host:4000". The port is not checked here.
            const size_t eq = v.find('=');
            if (eq == std::string::npos)
                return Usage("--secondary takes NAME=HOST:PORT");
            secondaries.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else {
            return Usage("replica promote takes DIR [--secondary NAME=HOST:PORT]... [--force]");
        }
    }
    const std::string dir = AbsolutePath(args[2]);
    // Asked before the promotion, because PromoteReplica takes the answer and the closing message
    // uses the same one.
    const bool serving = Serving(dir);
    std::string err;
    if (!PromoteReplica(dir, secondaries, force, serving, &err))
        return Failed(err);
    std::cout << dir << " is the primary now"
              << (serving ? " and takes filings" : ": start its server to take filings");
    for (const auto& [name, at] : secondaries)
        std::cout << "; sends to " << name << " at " << at;
    std::cout << "\n";
    return 0;
}

// Finding lost filings is no failure: the result is 0 with or without them.
int Lost(const std::string& dirIn)
{
    std::vector<TLostFiling> filings;
    std::string err;
    if (!ListLostFilings(dirIn, &filings, &err))
        return Failed(err);
    if (filings.empty()) {
        std::cout << "no filings were lost in " << AbsolutePath(dirIn) << "\n";
        return 0;
    }
    std::string file;
    for (const TLostFiling& f : filings) {
        // A heading is printed when the file name changes, so filings of one file must be
        // adjacent: A, A, B gives two headings, but A, B, A would give three.
        if (f.File != file) {
            file = f.File;
            std::cout << "lost when this instance rejoined (" << file << "):\n";
        }
        std::cout << "  " << f.When << "  " << f.What
                  << (f.User.empty() ? "" : "  by user " + f.User) << "  (transaction "
                  << f.Seqno << ", " << f.Nodes.size() << " node(s))\n";
    }
    std::cout << filings.size() << " filing(s) lost: file them again on the primary\n";
    return 0;
}

} // namespace

int Replica(const std::vector<std::string>& args)
{
    if (args.size() == 3 && args[1] == "stop") {
        StopReplication(AbsolutePath(args[2]));
        return 0;
    }
    if (args.size() >= 3 && args[1] == "promote")
        return Promote(args);
    if (args.size() == 3 && args[1] == "lost")
        return Lost(args[2]);
    if (args.size() == 4 && args[1] == "port") {
        int port = 0;
        // 0 is accepted here and stands for no port, unlike --port below, which starts at 1.
        if (!ParseInt(args[3], &port) || port > 65535)
            return Usage("replica port takes DIR PORT (0: none)");
        std::string err;
        if (!SetRejoinPort(args[2], port, &err))
            return Failed(err);
        return 0;
    }
    // A backup has a second folder in args[3], so its options start at index 4 and those of init
    // at 3.
    const bool backup = args.size() >= 4 && args[1] == "backup";
    if (args.size() < 3 || (args[1] != "init" && !backup))
        return Usage("replica takes init DIR --from PRIMARY_DIR --port PORT [--address ADDR] "
                     "[--name NAME], init DIR --from BACKUP, backup DIR DEST --port PORT "
                     "--address ADDR [--name NAME], promote DIR [--secondary NAME=HOST:PORT]... "
                     "[--force], port DIR PORT, lost DIR, or stop DIR");
    std::string from, name, address = "127.0.0.1";
    int port = 0;
    for (size_t i = backup ? 4 : 3; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return Usage(args[i] + " needs a value");
        // A backup's source is args[2], so --from falls through to the unknown option message
        // there.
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
        // The loop accepts no port below 1, so 0 means that --port was not given.
        if (port == 0)
            return Usage("replica backup needs --port PORT (the new secondary's receiver)");
        if (!ReplicaBackup(args[2], args[3], name, address, port, &err))
            return Failed(err);
        std::cout << "backed up " << AbsolutePath(args[2]) << " for a new secondary into "
                  << AbsolutePath(args[3]) << "; take the folder to its machine (it holds "
                  << "patient data and its report link key: keep it private) and run there: "
                  << "whmr-server replica init DIR --from FOLDER\n";
        return 0;
    }
    if (from.empty())
        return Usage("replica init needs --from PRIMARY_DIR (and --port PORT) or --from BACKUP");
    // port may still be 0 here, as init from a BACKUP can be run without --port.
    if (!ReplicaInit(args[2], from, name, address, port, &err))
        return Failed(err);
    // The port is read back from the new secondary's configuration, since the local port is 0 when
    // --port was left out.
    TReplicationConfig made;
    ReadReplicationConfig(AbsolutePath(args[2]), &made, &err);
    std::cout << "created a secondary of " << AbsolutePath(from) << " in " << AbsolutePath(args[2])
              << " (its receiver on port " << made.Port << ")\n";
    return 0;
}

} // namespace cli
