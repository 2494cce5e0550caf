#pragma once

// Running GT.M's own programs (mumps, mupip) and our own binary as child processes.

#include <string>
#include <vector>

// Runs argv[0] (a path) with argv, standard input from stdinPath ("" for /dev/null), and
// standard output and error collected in output. Returns the exit status, or -1 with a reason
// in output when the program could not be started or did not exit normally.
int RunProgram(const std::vector<std::string>& argv, const std::string& stdinPath,
               std::string* output);

// Starts our own binary, the very one this process runs (also when its file has been replaced
// or removed since), as "whmr-server ARGS...": every signal at its default, nothing blocked,
// standard input from in and standard output to out (-1: /dev/null), standard error ours, and
// no other descriptor. False with a reason.
bool SpawnSelf(const std::vector<std::string>& args, int in, int out, long* pid,
               std::string* err);

// Starts "whmr-server job DIR" through SpawnSelf with a pipe on its standard input (the write
// end, *reqFd) and one on its standard output (the read end, *doneFd, which reaches end of
// file when the job exits). False with a reason.
bool SpawnJobProcess(const std::string& dir, long* pid, int* reqFd, int* doneFd,
                     std::string* err);

// The path of the running executable (without the " (deleted)" of a replaced file), and the
// same of process pid ("" when it cannot be read).
std::string SelfExecutable();
std::string ExecutableOf(long pid);

// read/write/waitpid that retry on EINTR; WriteAll writes everything or fails.
long ReadRetry(int fd, void* buf, unsigned long len);
bool WriteAll(int fd, const void* buf, unsigned long len);
int WaitPidRetry(int pid, int* status, int options);
