#include "BrokerChildren.h"

#include "BrokerAudit.h"
#include "BrokerPrepare.h"
#include "Spawn.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts whmr-server purge-jobs DIR without waiting for it (the listener reaps it).
void StartPurge(const std::string& dir)
{
    long pid = 0;
    std::string err;
    if (!SpawnSelf({"purge-jobs", dir}, -1, -1, &pid, &err))
        std::fprintf(stderr, "whmr-server: cannot start purge-jobs: %s\n", err.c_str());
}

} // namespace

bool TChildren::Start(int client, const std::vector<int>& listeners, const TChild& child,
                      const std::function<int(int stopFd)>& serve)
{
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        ::close(client);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The connection process: nothing of the listener but its client and pipe.
        ReleaseStopSignals();
        for (int fd : listeners)
            ::close(fd);
        ::close(stop[1]);
        for (const auto& [other, sibling] : FChildren)
            ::close(sibling.StopFd);
        const int rc = serve(stop[0]);
        std::fflush(stderr);
        ::_exit(rc);
    }
    ::close(client);
    ::close(stop[0]);
    if (pid < 0) {
        ::close(stop[1]);
        return false;
    }
    TChild made = child;
    made.StopFd = stop[1];
    FChildren[pid] = made;
    return true;
}

void TChildren::Reap(const std::string& dir, TConnectionSlots& slots,
                     TConnectionSlots& reportSlots)
{
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            return;
        const auto it = FChildren.find(pid);
        if (it == FChildren.end())
            continue;
        // Killed outright inside a journal flush, it leaves the journal's lock to GT.M, which
        // frees a dead holder's only after a minute: writers wait that long.
        const bool evicted = it->second.Evicted;
        if (WIFSIGNALED(status) && !evicted)
            Audit("connection-killed", {{"process", pid}, {"signal", WTERMSIG(status)}});
        // A connection process that did not end cleanly may have left job data (and jobs,
        // which its death stops): clear it once they are gone. (When stopping, the next start
        // does it.)
        if ((!WIFEXITED(status) || WEXITSTATUS(status) != 0) && !evicted && !StopRequested())
            StartPurge(dir);
        ::close(it->second.StopFd);
        if (it->second.Slot >= 0)
            (it->second.Report ? reportSlots : slots).Release(it->second.Slot);
        FChildren.erase(it);
    }
}

bool TChildren::Evict(pid_t pid, TConnectionSlots& slots)
{
    const auto it = FChildren.find(pid);
    if (it == FChildren.end() || it->second.Slot < 0 || it->second.Evicted ||
        !slots.Evict(it->second.Slot))
        return false;
    it->second.Evicted = true;
    ::kill(pid, SIGTERM);
    return true;
}

void TChildren::Stop(int graceMs, int extraMs)
{
    // Closing the pipes tells each connection process to end its jobs and stop.
    for (auto& [pid, child] : FChildren) {
        ::close(child.StopFd);
        child.StopFd = -1;
    }
    // A connection ends its jobs with SIGTERM after the grace and then waits for them: it has
    // half the extra time for that.
    WaitForChildren(graceMs + extraMs / 2);
    // One still busy inside a request does not read its pipe: SIGTERM ends it (never SIGKILL,
    // which would leave GT.M's locks to a minute's wait). One caught in a long wait inside the
    // database (GT.M waits about a minute on a journal lock held by a process that was
    // SIGKILLed) acts on it only when the wait is over; the stop, and so a restart, does not
    // wait it out.
    for (const auto& [pid, child] : FChildren)
        ::kill(pid, SIGTERM);
    WaitForChildren(extraMs - extraMs / 2);
    for (const auto& [pid, child] : FChildren)
        Audit("stop-left", {{"pid", pid},
                            {"reason", "still busy in the database; it ends by itself"}});
}

void TChildren::WaitForChildren(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!FChildren.empty() && std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0)
            FChildren.erase(pid);
        else if (pid < 0 && errno != EINTR)
            break;
        else if (pid == 0)
            ::usleep(20000);
    }
}
