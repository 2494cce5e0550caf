#pragma once

// A temporary database for one test, made and removed with whmr-server, and small helpers to
// run whmr-server and M code on it.

#include "Spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline std::string ServerBinary()
{
    // Test routines (m/) are searched before the server's own, here and in every child.
    ::setenv("WHMR_M_EXTRA", WHMR_TEST_M_EXTRA, 0);
    return WHMR_SERVER_BIN;
}

// Runs whmr-server with args; output collects standard output and error.
inline int RunServer(const std::vector<std::string>& args, std::string* output,
                     const std::string& stdinPath = "")
{
    std::vector<std::string> argv{ServerBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, stdinPath, output);
}

class TTempDb final
{
public:
    explicit TTempDb(bool create = true)
    {
        char templ[] = "/tmp/whmr-test.XXXXXX";
        FRoot = ::mkdtemp(templ);
        FDir = FRoot + "/db";
        ServerBinary();
        if (create) {
            std::string out;
            EXPECT_EQ(RunServer({"init", FDir}, &out), 0) << out;
        }
    }
    ~TTempDb() { std::filesystem::remove_all(FRoot); }
    TTempDb(const TTempDb&) = delete;
    TTempDb& operator=(const TTempDb&) = delete;

    const std::string& Dir() const { return FDir; }
    const std::string& Root() const { return FRoot; }

    // Runs M commands (one per line) in direct mode on the database; returns what they write.
    std::string Direct(const std::string& commands) const
    {
        const std::string script = FRoot + "/direct.txt";
        std::ofstream(script) << commands << "\nhalt\n";
        std::string out;
        RunServer({"mumps", FDir, "-direct"}, &out, script);
        return out;
    }

private:
    std::string FRoot;
    std::string FDir;
};
