#include "Replication.h"

#include "DbCreate.h"
#include "GtmEnvironment.h"
#include "ReplicaLink.h"
#include "ReplicaTools.h"
#include "Spawn.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kPrimaryName = "WHMRP";

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Mupip()
{
    return GtmPaths().Dist + "/mupip";
}

// Runs mupip with args; false with its output in err.
bool RunMupip(const std::vector<std::string>& args, std::string* err)
{
    std::vector<std::string> argv{Mupip()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    if (RunProgram(argv, "", &output) == 0)
        return true;
    *err = "mupip";
    for (const std::string& a : args)
        *err += " " + a;
    *err += " failed:\n" + output;
    return false;
}

// GT.M instance names: letters and digits, at most 15.
bool GoodName(const std::string& name)
{
    if (name.empty() || name.size() > 15)
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c))
            return false;
    return true;
}

// Writes text to path (mode 0600) through a temporary file renamed over it.
bool WritePrivate(const std::string& path, const std::string& text, std::string* err)
{
    const std::string tmp = path + ".new";
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *err = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        *err = "cannot write " + path;
        return false;
    }
    return true;
}

bool WriteConfig(const std::string& dir, const TReplicationConfig& c, std::string* err)
{
    std::string text = "# whmr-server replication (written by whmr-server replica init)\n";
    text += "role " + c.Role + "\nname " + c.Name + "\n";
    if (c.Port > 0)
        text += "port " + std::to_string(c.Port) + "\n";
    if (c.Role == "secondary" && c.Resync)
        text += "resync\n";
    for (const auto& [name, at] : c.Secondaries)
        text += "secondary " + name + " " + at + "\n";
    return WritePrivate(ReplicationConfigFile(dir), text, err);
}

std::string LogDir(const std::string& dir)
{
    const std::string log = dir + "/log";
    ::mkdir(log.c_str(), 0700);
    return log;
}

// Whether a replication server of this instance is alive (checkhealth says so by status 0).
bool Alive(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{Mupip(), "replicate"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("-checkhealth");
    std::string output;
    return RunProgram(argv, "", &output) == 0;
}

// GDE on the global directory gld with commands.
bool RunGdeOn(const std::string& dir, const std::string& gld, const std::string& commands,
              std::string* err)
{
    const std::string script = dir + "/whmr-replica.gde";
    if (!WritePrivate(script, commands + "exit\n", err))
        return false;
    const std::string old = std::getenv("gtmgbldir") ? std::getenv("gtmgbldir") : "";
    ::setenv("gtmgbldir", gld.c_str(), 1);
    std::string output;
    const int rc = RunProgram({GtmPaths().Dist + "/mumps", "-run", "GDE"}, script, &output);
    ::setenv("gtmgbldir", old.c_str(), 1);
    ::unlink(script.c_str());
    if (rc != 0) {
        *err = "GDE failed:\n" + output;
        return false;
    }
    return true;
}

// Sets fromDir up as the primary: replication on for the data region, its instance file, the
// report link's authority and its configuration.
bool MakePrimary(const std::string& fromDir, TReplicationConfig* config, std::string* err)
{
    if (!SetGtmEnvironment(fromDir, err))
        return false;
    if (!RunMupip({"set", "-replication=on", "-region", "DEFAULT"}, err))
        return false;
    ::setenv("gtm_repl_instance", ReplicationInstanceFile(fromDir).c_str(), 1);
    if (!Exists(ReplicationInstanceFile(fromDir)) &&
        !RunMupip({"replicate", "-instance_create", std::string("-name=") + kPrimaryName}, err))
        return false;
    ::chmod(ReplicationInstanceFile(fromDir).c_str(), 0600);
    if (!EnsureLinkAuthority(fromDir, err))
        return false;
    config->Role = "primary";
    config->Name = kPrimaryName;
    return WriteConfig(fromDir, *config, err);
}

} // namespace

std::string ReplicationConfigFile(const std::string& dir)
{
    return dir + "/whmr-replication.conf";
}


bool ReadReplicationConfig(const std::string& dir, TReplicationConfig* config, std::string* err)
{
    *config = {};
    std::ifstream in(ReplicationConfigFile(dir));
    if (!in)
        return !Exists(ReplicationConfigFile(dir)) ||
               (*err = "cannot read " + ReplicationConfigFile(dir), false);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string key, a, b;
        words >> key >> a >> b;
        bool ok = true;
        if (key == "role")
            ok = (a == "primary" || a == "secondary") && (config->Role = a, true);
        else if (key == "name")
            ok = GoodName(a) && (config->Name = a, true);
        else if (key == "port")
            ok = (config->Port = std::atoi(a.c_str())) > 0 && config->Port < 65536;
        else if (key == "resync")
            config->Resync = true;
        else if (key == "secondary")
            ok = GoodName(a) && !b.empty() && (config->Secondaries.emplace_back(a, b), true);
        else
            ok = false;
        if (!ok) {
            *err = ReplicationConfigFile(dir) + ":" + std::to_string(number) + ": not understood";
            return false;
        }
    }
    if (config->Role.empty() || config->Name.empty() ||
        (config->Role == "secondary" && config->Port == 0)) {
        *err = ReplicationConfigFile(dir) + " lacks the role, name or port";
        return false;
    }
    return true;
}

namespace {

const char* const kBackupMark = "/whmr-replica-backup.conf";

// Checks that a primary (configuration c) may take a new secondary named name.
bool NewSecondaryName(const TReplicationConfig& c, const std::string& name, std::string* err)
{
    if (!GoodName(name) || name == kPrimaryName) {
        *err = "the instance name must be 1 to 15 letters and digits, not " + std::string(kPrimaryName);
        return false;
    }
    for (const auto& s : c.Secondaries)
        if (s.first == name) {
            *err = "the primary already has a secondary named " + name;
            return false;
        }
    return true;
}

// Reads the primary's configuration in from for a new secondary, making it a primary first
// when it does not replicate yet (only while no process has it open). Fills name when empty.
bool PrepareNewSecondary(const std::string& from, std::string* name, TReplicationConfig* primary,
                         std::string* err)
{
    if (!DatabaseExists(from)) {
        *err = "no primary database in " + from +
               " (--from takes the primary's database directory on this machine, or a "
               "backup made by whmr-server replica backup)";
        return false;
    }
    if (!Exists(ScratchFile(from))) {
        *err = "the primary keeps report data in its journaled region: run whmr-server upgrade " +
               from + " first";
        return false;
    }
    if (!ReadReplicationConfig(from, primary, err))
        return false;
    if (primary->Role == "secondary") {
        *err = from + " is a secondary; give the primary's directory";
        return false;
    }
    if (name->empty())
        *name = "WHMRS" + std::to_string(primary->Secondaries.size() + 1);
    return NewSecondaryName(*primary, *name, err);
}

// Makes dir a new secondary from the files of a copy of the primary: its global directory,
// data file and instance file (the primary's history, for the first start of
// the receiver). Removes what it made when a step fails.
bool MakeSecondary(const std::string& dir, const std::string& gldFrom, const std::string& datFrom,
                   const std::string& instanceFrom,
                   const std::string& name, int port, std::string* err)
{
    // The secondary: a copy of the data region, its own empty scratch region, the primary's
    // global directory with the file names changed, its own journal and instance file.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    const mode_t oldMask = ::umask(077);
    auto done = [&](bool ok) {
        ::umask(oldMask);
        if (!ok) {
            ::unlink(ScratchFile(dir).c_str());
            for (const std::string& f : {std::string("/whmr.dat"), std::string("/whmr.gld"),
                                         std::string("/whmr.mjl"),
                                         std::string("/whmr.repl"),
                                         std::string("/whmr-replication.conf"),
                                         std::string("/whmr-resync.repl"),
                                         std::string("/whmr-link-ca.pem"),
                                         std::string("/whmr-link-cert.pem"),
                                         std::string("/whmr-link-key.pem")})
                ::unlink((dir + f).c_str());
        }
        return ok;
    };
    const std::string gld = GlobalDirectoryFile(dir);
    if (!std::filesystem::copy_file(gldFrom, gld, ec) ||
        !std::filesystem::copy_file(datFrom, DatabaseFile(dir), ec) ||
        !std::filesystem::copy_file(instanceFrom, dir + "/whmr-resync.repl", ec)) {
        *err = "cannot copy the primary's files to " + dir + ": " + ec.message();
        return done(false);
    }
    for (const std::string& f : {gld, DatabaseFile(dir)})
        ::chmod(f.c_str(), 0600);
    if (!SetGtmEnvironment(dir, err) || !RunGdeOn(dir, gld,
                  "change -segment DEFAULT -file_name=" + DatabaseFile(dir) + "\n" +
                      "change -segment SCRATCH -file_name=" + ScratchFile(dir) + "\n",
                  err))
        return done(false);
    if (!RunMupip({"create", "-region=SCRATCH"}, err))
        return done(false);
    ::chmod(ScratchFile(dir).c_str(), 0600);
    if (!RunMupip({"set", "-journal=enable,on,before,file=" + JournalFile(dir),
                   "-replication=on", "-region", "DEFAULT"},
                  err))
        return done(false);
    ::setenv("gtm_repl_instance", ReplicationInstanceFile(dir).c_str(), 1);
    if (!RunMupip({"replicate", "-instance_create", "-name=" + name}, err))
        return done(false);
    ::chmod(ReplicationInstanceFile(dir).c_str(), 0600);
    TReplicationConfig secondary;
    secondary.Role = "secondary";
    secondary.Name = name;
    secondary.Port = port;
    secondary.Resync = true;
    if (!WriteConfig(dir, secondary, err))
        return done(false);
    return done(true);
}

// Starts the source server of a primary for its secondary name at HOST:PORT, unless it runs.
bool StartSource(const std::string& dir, const std::string& name, const std::string& at,
                 std::string* err)
{
    const std::string inst = "-instsecondary=" + name;
    if (Alive({"-source", inst}))
        return true;
    // A heartbeat every 2 s (GT.M's default is 15): what each secondary confirms through it
    // decides which journal generations a backup may remove.
    return RunMupip({"replicate", "-source", "-start", inst, "-secondary=" + at,
                     "-buffsize=1048576", "-connectparams=5,500,5,0,2,60",
                     "-log=" + LogDir(dir) + "/source-" + name + ".log"},
                    err);
}

} // namespace

bool ReplicaInit(const std::string& dirIn, const std::string& fromIn, const std::string& nameIn,
                 const std::string& address, int port, std::string* err)
{
    const std::string dir = AbsolutePath(dirIn), from = AbsolutePath(fromIn);
    if (Exists(dir + "/whmr.dat") || Exists(dir + "/whmr.gld")) {
        *err = "a database already exists in " + dir + "; nothing was changed";
        return false;
    }
    if (Exists(from + kBackupMark)) {
        // A backup made on the primary's machine, which has recorded this secondary already.
        std::ifstream in(from + kBackupMark);
        std::string line, name;
        int madePort = 0;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key, value;
            words >> key >> value;
            if (key == "name")
                name = value;
            else if (key == "port")
                madePort = std::atoi(value.c_str());
        }
        if (!GoodName(name) || madePort <= 0 || madePort > 65535) {
            *err = from + kBackupMark + " does not name the secondary and its port";
            return false;
        }
        if ((!nameIn.empty() && nameIn != name) || (port != 0 && port != madePort)) {
            *err = "the backup in " + from + " is for the secondary " + name + " on port " +
                   std::to_string(madePort) + " (as the primary has recorded it)";
            return false;
        }
        if (!MakeSecondary(dir, from + "/whmr.gld", from + "/whmr.dat",
                           from + "/whmr-resync.repl", name, madePort,
                           err))
            return false;
        // The report link's certificate the primary issued for this secondary.
        std::error_code ec;
        for (const std::string& f : {LinkAuthorityFile(""), LinkCertFile(""), LinkKeyFile("")})
            if (!std::filesystem::copy_file(from + f, dir + f,
                                            std::filesystem::copy_options::overwrite_existing,
                                            ec) ||
                ::chmod((dir + f).c_str(), 0600) != 0) {
                *err = "cannot copy the report link certificate " + from + f + ": " + ec.message();
                return false;
            }
        return true;
    }
    if (port == 0) {
        *err = "replica init needs --port PORT (the new secondary's receiver)";
        return false;
    }
    std::string name = nameIn;
    TReplicationConfig primary;
    if (!PrepareNewSecondary(from, &name, &primary, err))
        return false;
    // The copy below must be of a database nobody is writing.
    bool inUse = false;
    if (!RecoverDatabase(from, err, &inUse))
        return false;
    if (inUse) {
        *err = "the primary database in " + from +
               " is open: stop its server first (or, while it serves, use whmr-server replica "
               "backup and replica init --from the backup)";
        return false;
    }
    if (primary.Role.empty() && !MakePrimary(from, &primary, err))
        return false;
    if (!MakeSecondary(dir, GlobalDirectoryFile(from), DatabaseFile(from),
                       ReplicationInstanceFile(from), name, port, err))
        return false;
    // A primary made before the report link had certificates gets its authority now.
    if (!EnsureLinkAuthority(from, err) || !IssueLinkCertificate(from, dir, name, err))
        return false;
    primary.Secondaries.emplace_back(name, address + ":" + std::to_string(port));
    return WriteConfig(from, primary, err);
}

bool ReplicaBackup(const std::string& dirIn, const std::string& destIn, const std::string& nameIn,
                   const std::string& address, int port, std::string* err)
{
    const std::string dir = AbsolutePath(dirIn), dest = AbsolutePath(destIn);
    std::string name = nameIn;
    TReplicationConfig primary;
    if (!PrepareNewSecondary(dir, &name, &primary, err))
        return false;
    if (Exists(dest + "/whmr.dat") || Exists(dest + kBackupMark)) {
        *err = "a backup exists in " + dest + "; nothing was changed";
        return false;
    }
    if (primary.Role.empty()) {
        // Replication is turned on only while nobody has the database open.
        bool inUse = false;
        if (!RecoverDatabase(dir, err, &inUse))
            return false;
        if (inUse) {
            *err = "the database in " + dir +
                   " does not replicate yet: stop its server once so that replica backup can "
                   "set it up as a primary; nothing was changed";
            return false;
        }
        if (!MakePrimary(dir, &primary, err))
            return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(dest, ec);
    ::chmod(dest.c_str(), 0700);
    if (!SetGtmEnvironment(dir, err))
        return false;
    // Online: a copy of one moment of the data with the instance file's history up to it, from
    // which the new secondary's receiver starts; the primary sends it everything after.
    if (!RunMupip({"backup", "-online", "-replinstance=" + dest + "/whmr-resync.repl", "DEFAULT",
                   dest + "/"},
                  err))
        return false;
    const mode_t oldMask = ::umask(077);
    const bool copied =
        std::filesystem::copy_file(GlobalDirectoryFile(dir), dest + "/whmr.gld", ec);
    ::umask(oldMask);
    if (!copied) {
        *err = "cannot copy the primary's files to " + dest + ": " + ec.message();
        return false;
    }
    for (const std::string& f : {std::string("/whmr.gld"), std::string("/whmr-resync.repl"),
                                 std::string("/whmr.dat")})
        ::chmod((dest + f).c_str(), 0600);
    if (!EnsureLinkAuthority(dir, err) || !IssueLinkCertificate(dir, dest, name, err))
        return false;
    if (!WritePrivate(dest + kBackupMark,
                      "# a new secondary of " + dir + " (written by whmr-server replica backup)\n"
                      "name " + name + "\nport " + std::to_string(port) + "\n",
                      err))
        return false;
    const std::string at = address + ":" + std::to_string(port);
    primary.Secondaries.emplace_back(name, at);
    if (!WriteConfig(dir, primary, err))
        return false;
    // A serving primary sends to the new secondary from now on; a stopped one once it serves.
    if (Alive({"-source", "-instsecondary=" + primary.Secondaries.front().first}) &&
        !StartSource(dir, name, at, err))
        return false;
    return true;
}

bool StartReplication(const std::string& dir, std::string* err)
{
    TReplicationConfig c;
    if (!ReadReplicationConfig(dir, &c, err))
        return false;
    if (c.Role.empty())
        return true;
    if (!SetGtmEnvironment(dir, err))
        return false;
    const std::string log = LogDir(dir);
    if (c.Role == "primary") {
        // A promoted secondary keeps the link certificate it was issued; it holds no authority.
        const bool promoted =
            !Exists(LinkAuthorityKeyFile(dir)) && Exists(LinkCertFile(dir));
        if (!promoted && !EnsureLinkAuthority(dir, err))
            return false;
        for (const auto& [name, at] : c.Secondaries)
            if (!StartSource(dir, name, at, err))
                return false;
        return true;
    }
    // A secondary: its passive source server first, then the receiver and update process.
    if (!Alive({"-source"}) &&
        !RunMupip({"replicate", "-source", "-start", "-passive", "-instsecondary=dummy",
                   "-buffsize=1048576", "-log=" + log + "/source.log"},
                  err))
        return false;
    if (Alive({"-receiver"}))
        return true;
    std::vector<std::string> receiver{"replicate", "-receiver", "-start",
                                      "-listenport=" + std::to_string(c.Port),
                                      "-buffsize=1048576", "-log=" + log + "/receiver.log"};
    // The first start takes the primary's history from the copy of its instance file; a copy
    // made before the primary's source server ever ran has none, and none is needed then.
    bool started = false;
    if (c.Resync) {
        std::vector<std::string> resync = receiver;
        resync.push_back("-updateresync=" + dir + "/whmr-resync.repl");
        started = RunMupip(resync, err);
        if (!started && err->find("UPDSYNCINSTFILE") == std::string::npos) {
            std::string ignored;
            RunMupip({"replicate", "-source", "-shutdown", "-timeout=0"}, &ignored);
            return false;
        }
    }
    if (!started && !RunMupip(receiver, err)) {
        std::string ignored;
        RunMupip({"replicate", "-source", "-shutdown", "-timeout=0"}, &ignored);
        return false;
    }
    if (c.Resync) {
        c.Resync = false;
        std::string ignored;
        if (WriteConfig(dir, c, &ignored))
            ::unlink((dir + "/whmr-resync.repl").c_str());
    }
    return true;
}

void StopReplication(const std::string& dir)
{
    TReplicationConfig c;
    std::string err;
    if (!ReadReplicationConfig(dir, &c, &err) || c.Role.empty() || !SetGtmEnvironment(dir, &err))
        return;
    if (c.Role == "secondary" && Alive({"-receiver"}) &&
        !RunMupip({"replicate", "-receiver", "-shutdown", "-timeout=0"}, &err))
        std::fprintf(stderr, "whmr-server: %s\n", err.c_str());
    // One source server at a time: the last to go removes the journal pool.
    std::vector<std::string> names;
    for (const auto& s : c.Secondaries)
        names.push_back("-instsecondary=" + s.first);
    if (c.Role == "secondary")
        names.push_back("-instsecondary=dummy");
    for (const std::string& name : names)
        if (Alive({"-source", name}) &&
            !RunMupip({"replicate", "-source", "-shutdown", name, "-timeout=0"}, &err))
            std::fprintf(stderr, "whmr-server: %s\n", err.c_str());
}

bool RunReplicaMupip(const std::vector<std::string>& args, std::string* err)
{
    return RunMupip(args, err);
}

bool ReplicationServerAlive(const std::vector<std::string>& args)
{
    return Alive(args);
}

bool WriteReplicationConfig(const std::string& dir, const TReplicationConfig& config,
                            std::string* err)
{
    return WriteConfig(dir, config, err);
}

bool StartSourceServer(const std::string& dir, const std::string& name, const std::string& at,
                       std::string* err)
{
    return StartSource(dir, name, at, err);
}

std::string ReplicaLogDir(const std::string& dir)
{
    return LogDir(dir);
}
