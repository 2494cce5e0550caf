/*
 * Starts child processes with posix_spawn and talks to them over pipes. RunProgram blocks until
 * its child ends and returns the child's output and exit status, while SpawnJobProcess returns at
 * once and hands the caller a pid and two pipe ends to keep. Both create their pipes
 * close-on-exec, so a child keeps only the ends that a file action duplicates onto its standard
 * descriptors.
 */
#include "Spawn.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

long ReadRetry(int fd, void* buf, unsigned long len)
{
    long n;
    do {
        n = ::read(fd, buf, len);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool WriteAll(int fd, const void* buf, unsigned long len)
{
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
        const long n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, as retrying a write that takes nothing could loop forever. A
        // short write goes round again: if 4 of 10 bytes are taken, p moves on 4 and len becomes
        // 6.
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<unsigned long>(n);
    }
    return true;
}

int WaitPidRetry(int pid, int* status, int options)
{
    int r;
    do {
        r = ::waitpid(pid, status, options);
    } while (r < 0 && errno == EINTR);
    return r;
}

int RunProgram(const std::vector<std::string>& argv, const std::string& stdinPath,
               std::string* output)
{
    output->clear();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        *output = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // If stdinPath cannot be opened, the spawn itself fails, so the reason reads "cannot run" with
    // the program's name, not the path.
    posix_spawn_file_actions_addopen(
        &actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        *output = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    char buf[4096];
    long n;
    // Drain the pipe before waiting: a child blocked on a full pipe would never exit. End of file
    // arrives only because our own copy of the write end is already closed.
    while ((n = ReadRetry(out[0], buf, sizeof buf)) > 0)
        output->append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    // Death by a signal lands here. Real exit statuses are 0 to 255, so -1 stays distinct.
    if (WaitPidRetry(pid, &status, 0) < 0 || !WIFEXITED(status)) {
        output->append("\n" + argv[0] + " did not exit normally");
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string SelfExecutable()
{
    char buf[PATH_MAX];
    const long n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// On success the caller owns both descriptors and has the child to reap; on failure only err is
// set.
bool SpawnJobProcess(const std::string& dir, long* pid, int* reqFd, int* doneFd,
                     std::string* err)
{
    int req[2], done[2];
    if (::pipe2(req, O_CLOEXEC) != 0) {
        *err = std::strerror(errno);
        return false;
    }
    if (::pipe2(done, O_CLOEXEC) != 0) {
        *err = std::strerror(errno);
        ::close(req[0]);
        ::close(req[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so both pipe ends are in place before everything from 3
    // up is closed. Standard error stays inherited.
    posix_spawn_file_actions_adddup2(&actions, req[0], 0);
    posix_spawn_file_actions_adddup2(&actions, done[1], 1);
    // Nothing else of this process (client socket, database files) reaches the job.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the blocked mask survive exec, so both are reset here; without the flags
    // below neither setting would apply.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const std::string self = SelfExecutable();
    std::vector<std::string> argv{self, "job", dir};
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t child = 0;
    const int rc = posix_spawn(&child, self.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(req[0]);
    ::close(done[1]);
    if (rc != 0) {
        ::close(req[1]);
        ::close(done[0]);
        *err = std::strerror(rc);
        return false;
    }
    *pid = child;
    *reqFd = req[1];
    *doneFd = done[0];
    return true;
}
