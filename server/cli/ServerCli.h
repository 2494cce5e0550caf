#pragma once

// The whmr-server command line: the database commands (init, upgrade, seed, call, backup,
// restore, integ), access (adduser, cert), replica, serve and the hidden job and purge-jobs;
// "whmr-server --help" tells them all. One function per command (CliCommands.h).

#include <string>
#include <vector>

#include "GtmEngine.h"

// Runs the command in args (without the program name) and returns the exit status.
int RunServerCli(const std::vector<std::string>& args);

// Parses the parameter words of "call" (see the help text) into params. False with a reason.
bool ParseCallParams(const std::vector<std::string>& words, std::vector<TRpcParam>* params,
                     std::string* why);
