#include "CliCommands.h"

#include "GtmEnvironment.h"
#include "Replication.h"

#include <iostream>

namespace cli {

int Replica(const std::vector<std::string>& args)
{
    if (args.size() == 3 && args[1] == "stop") {
        StopReplication(AbsolutePath(args[2]));
        return 0;
    }
    const bool backup = args.size() >= 4 && args[1] == "backup";
    if (args.size() < 3 || (args[1] != "init" && !backup))
        return Usage("replica takes init DIR --from PRIMARY_DIR --port PORT [--address ADDR] "
                     "[--name NAME], init DIR --from BACKUP, backup DIR DEST --port PORT "
                     "--address ADDR [--name NAME], or stop DIR");
    std::string from, name, address = "127.0.0.1";
    int port = 0;
    for (size_t i = backup ? 4 : 3; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return Usage(args[i] + " needs a value");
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
    if (!ReplicaInit(args[2], from, name, address, port, &err))
        return Failed(err);
    TReplicationConfig made;
    ReadReplicationConfig(AbsolutePath(args[2]), &made, &err);
    std::cout << "created a secondary of " << AbsolutePath(from) << " in " << AbsolutePath(args[2])
              << " (its receiver on port " << made.Port << ")\n";
    return 0;
}

} // namespace cli
