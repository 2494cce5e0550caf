/*
 * Starts child processes and connects them through pipes. RunProgram runs a program to its end and
 * collects what it prints, while SpawnSelf starts this same binary and returns at once;
 * SpawnJobProcess adds a pipe in each direction to that. The pipes are close-on-exec, and each
 * parent closes its copy of the child's ends after the spawn, because a reader sees end of file
 * only when the last write end is closed.
 */
#include "Spawn.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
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
    // One write may take only part of the buffer, so p and len move on by what was accepted: of 10
    // bytes with 4 written, 6 remain.
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
        const long n = ::write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that accepts nothing counts as a failure, which keeps the loop from turning
        // forever.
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
    posix_spawn_file_actions_addopen(
        &actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY, 0);
    // dup2 clears close-on-exec on the copies, so descriptors 1 and 2 survive the exec while the
    // pipe's own two ends do not.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer. The others point into argv, which therefore
    // has to hold at least the program path and outlive the spawn.
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawn returns the error number itself and need not set errno.
    if (rc != 0) {
        ::close(out[0]);
        *output = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    char buf[4096];
    long n;
    // The output is drained before the wait: a child that fills the pipe would block in its write
    // and never exit.
    while ((n = ReadRetry(out[0], buf, sizeof buf)) > 0)
        output->append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    // A child ended by a signal has no exit status, so it gives -1, with the output so far kept
    // before the message.
    if (WaitPidRetry(pid, &status, 0) < 0 || !WIFEXITED(status)) {
        output->append("\n" + argv[0] + " did not exit normally");
        return -1;
    }
    return WEXITSTATUS(status);
}

namespace {

std::string ReadExe(const char* link)
{
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const long n = ::readlink(link, buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    const std::string_view deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.ends_with(deleted))
        exe.resize(exe.size() - deleted.size());
    return exe;
}

} // namespace

std::string SelfExecutable()
{
    return ReadExe("/proc/self/exe");
}

std::string ExecutableOf(long pid)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%ld/exe", pid);
    return ReadExe(link);
}

bool SpawnSelf(const std::vector<std::string>& args, int in, int out, long* pid,
               std::string* err)
{
    // The actions run in the order added: descriptors 0 and 1 are put in place first, and only
    // then is everything from 3 up closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Nothing else of this process (client socket, database files) reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Ignored signals and the signal mask pass through exec, so without these attributes the child
    // would start with this process's settings.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The link in the child names the program the child was copied from, whether or not its
    // file is still there under that name: a server started before a rebuild runs its own jobs.
    std::vector<std::string> argv{SelfExecutable()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The pointers are taken only once argv is complete, since a growing vector would move its
    // strings.
    std::vector<char*> argp;
    for (std::string& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    pid_t child = 0;
    const int rc = posix_spawn(&child, "/proc/self/exe", &actions, &attr, argp.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        *err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    *pid = child;
    return true;
}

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
    // A big result crosses in fewer, larger pieces (best effort: the system may cap it).
    ::fcntl(done[0], F_SETPIPE_SZ, 1 << 20);
    // SpawnSelf copies the two ends to the child's descriptors 0 and 1. Were done[1] kept open
    // here, doneFd would never reach end of file when the job exits.
    const bool ok = SpawnSelf({"job", dir}, req[0], done[1], pid, err);
    ::close(req[0]);
    ::close(done[1]);
    if (!ok) {
        ::close(req[1]);
        ::close(done[0]);
        return false;
    }
    *reqFd = req[1];
    *doneFd = done[0];
    // From here the caller owns both descriptors and has to wait for the child.
    return true;
}
