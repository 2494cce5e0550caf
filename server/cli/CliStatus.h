#pragma once

// whmr-server status: the figures of a database and of the server serving it (see
// BrokerAdmin.h for what the listener tells), gathered by StatusFigures and printed as text,
// as a monitoring plugin's one line (--check) or in the node exporter's textfile format
// (--prometheus).

#include "BrokerOptions.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

struct TSecondaryLag
{
    std::string Name;
    std::string Address;
    long long Lag = -1; // sequence numbers behind; -1: not known (Why says why)
    std::string Why;
};

struct TStatusFigures
{
    bool Running = false;     // the admin socket answered
    nlohmann::json Server;    // its document when Running
    std::string JournalState; // "on", "off", "disabled" or "unknown"
    long long JournalBytes = 0;
    int JournalFiles = 0; // the current journal and its older generations
    unsigned long long DiskFree = 0, DiskSize = 0;
    int DiskUsedPct = -1;
    long long LastBackup = 0; // seconds since the epoch; 0: none recorded
    std::string LastBackupDest;
    std::string CertPath;
    long long CertNotAfter = 0; // 0: no certificate (CertError says why when one is named)
    std::string CertError;
    std::string Role;     // replication: "primary", "secondary" or empty
    long long Seqno = -1; // this instance's journal sequence number, when it replicates
    std::vector<TSecondaryLag> Lags;
};

// Gathers the figures of the database in dir (absolute); the server's certificate and
// thresholds come from options unless the running server names its own.
TStatusFigures StatusFigures(const std::string& dir, const TBrokerOptions& options);

// 0 ok, 1 warning, 2 critical, 3 unknown, with the one-line reason.
int CheckStatus(const TStatusFigures& f, const TStatusThresholds& t, std::string* reason);
