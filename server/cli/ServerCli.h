#pragma once

// The whmr-server command line: init, seed, call (and serve, adduser).

#include <string>
#include <vector>

#include "GtmEngine.h"

// Runs the command in args (without the program name) and returns the exit status.
int RunServerCli(const std::vector<std::string>& args);

// Parses the parameter words of "call" (see the help text) into params. False with a reason.
bool ParseCallParams(const std::vector<std::string>& words, std::vector<TRpcParam>* params,
                     std::string* why);
