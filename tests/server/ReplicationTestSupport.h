#pragma once

// What the replication and failover tests share: files and free ports, the processes of an
// instance (to crash it as a power cut would), and M code run on an instance's database.

#include "BrokerTestSupport.h"
#include "ServerTestDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <netinet/in.h>
#include <sys/socket.h>

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A loopback port no one listens on. Taken below the kernel's ephemeral range (32768 on), so
// that no outgoing connection of another test takes it before the server binds it, and from a
// stretch of its own for each test process.
inline int FreePort()
{
    static int next = 20000 + static_cast<int>(::getpid() * 97 % 12000);
    for (int tries = 0; tries < 12000; ++tries) {
        const int port = next;
        next = next + 1 < 32000 ? next + 1 : 20000;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    ADD_FAILURE() << "no free loopback port";
    return 0;
}

// The parent of each live process.
inline std::map<pid_t, pid_t> Parents()
{
    std::map<pid_t, pid_t> parents;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        parents[static_cast<pid_t>(std::stol(name))] =
            static_cast<pid_t>(parent);
    }
    return parents;
}

// A child process of pid, 0 when it has none.
inline pid_t FirstChildOf(pid_t pid)
{
    for (const auto& [child, parent] : Parents())
        if (parent == pid)
            return child;
    return 0;
}

// Whether process pid catches SIGTERM: a report peer does once it has proven itself to the
// primary and started GT.M (which installs its handler) to wait for the primary's journal.
inline bool CatchesSigterm(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Every process of the instance in dir: those naming dir on their command line (the server,
// its connections and jobs, the replication servers by their logs) and their descendants
// (a receiver's update process and helpers).
inline std::set<pid_t> InstanceProcesses(const std::string& dir)
{
    std::set<pid_t> found;
    const auto parents = Parents();
    for (const auto& [pid, parent] : parents) {
        std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (pid != ::getpid() && (cmdline.find(dir + " ") != std::string::npos ||
                                  cmdline.find(dir + "/log/") != std::string::npos))
            found.insert(pid);
    }
    for (bool more = true; more;) {
        more = false;
        for (const auto& [pid, parent] : parents)
            if (found.count(parent) && found.insert(pid).second)
                more = true;
    }
    return found;
}

// The instance in dir crashes: every process of it is killed at once, leaving its shared
// memory and journals as a power cut would leave the files.
inline void Crash(const std::string& dir)
{
    const std::set<pid_t> pids = InstanceProcesses(dir);
    ASSERT_FALSE(pids.empty()) << dir;
    for (pid_t pid : pids)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(WaitFor(
        [&] {
            for (pid_t pid : pids) {
                if (!ProcessGone(pid) &&
                    ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") ==
                        std::string::npos)
                    return false;
            }
            return true;
        },
        10000));
}

// Runs M code on the database in dir; returns what it writes.
inline std::string MOn(const std::string& dir, const std::string& code)
{
    std::string out;
    RunServer({"mumps", dir, "-run", "%XCMD", code}, &out);
    return out;
}


