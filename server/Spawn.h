#pragma once

// Running GT.M's own programs (mumps, mupip) and our own binary as child processes.

#include <string>
#include <vector>

// Runs argv[0] (a path) with argv, standard input from stdinPath ("" for /dev/null), and
// standard output and error collected in output. Returns the exit status, or -1 with a reason
// in output when the program could not be started or did not exit normally.
int RunProgram(const std::vector<std::string>& argv, const std::string& stdinPath,
               std::string* output);

// Starts our own binary as "whmr-server job DIR" with every signal at its default and no
// descriptor of ours but its standard input (the write end, *reqFd) and standard output (the
// read end, *doneFd, which reaches end of file when the job exits). False with a reason.
bool SpawnJobProcess(const std::string& dir, long* pid, int* reqFd, int* doneFd,
                     std::string* err);

// The path of the running executable.
std::string SelfExecutable();

// read/write/waitpid that retry on EINTR; WriteAll writes everything or fails.
long ReadRetry(int fd, void* buf, unsigned long len);
bool WriteAll(int fd, const void* buf, unsigned long len);
int WaitPidRetry(int pid, int* status, int options);
