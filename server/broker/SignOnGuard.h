#pragma once

// Failed sign-ons, shared by the listener's connection processes and kept across restarts: a
// table in a file of its own (DIR/run/signon-guard, mode 0600, never replicated) that every
// process maps, guarded by a robust process-shared mutex inside it. The listener writes it to
// disk at most once a second (Flush); `whmr-server unlock` edits it while the server runs.
//
// A try is counted as a failure before its codes are verified (Begin), and the tries of one
// account run one at a time, so a burst of parallel guesses gets no more tries than the limit;
// a right try then clears its count (Succeeded). Counts are kept per account and address
// (AccountFailures lock the account from that address only), per account over every address
// (EverywhereFailures, a higher number, lock it everywhere) and per address over every account
// (only to slow its answers). The answer to a failure waits longer each time (BaseDelayMs
// doubled per failure, at most MaxDelayMs). Names are kept only as keyed hashes, and any name
// tried is counted exactly as a known one.

#include <cstdint>
#include <string>

struct TSignOnPolicy
{
    int AccountFailures = 5;     // failures of one account from one address that lock it there
    int EverywhereFailures = 25; // failures of one account from any addresses: locked everywhere
    int AddressFailures = 20;    // failures from one address at which its answers wait longest
    int WindowSec = 900;         // failures older than this are forgotten
    int LockoutSec = 900;        // how long a lock holds
    int BaseDelayMs = 1000;      // the answer to the first failure waits this long
    int MaxDelayMs = 8000;
};

class TSignOnGuard final
{
public:
    TSignOnGuard() = default;
    ~TSignOnGuard();
    TSignOnGuard(const TSignOnGuard&) = delete;
    TSignOnGuard& operator=(const TSignOnGuard&) = delete;

    // The listener, before any connection process: maps the table at path, made when missing
    // or unreadable (another server on the database shares it). False with a reason.
    bool Open(const std::string& path, const TSignOnPolicy& policy, std::string* err);

    struct TTry
    {
        bool Allowed = false;
        bool Busy = false;       // another try of the account did not end within waitMs
        bool Everywhere = false; // locked: on every address, else from this one
        int LockedSeconds = 0;   // locked: how long it still holds
    };
    // Starts a try of account from address: refused while locked; else it waits up to waitMs
    // for the account's try in progress, and counts this one as failed until it ends.
    TTry Begin(const std::string& account, const std::string& address, int waitMs);

    struct TFailure
    {
        int DelayMs = 0;      // how long the answer waits
        int AccountCount = 0; // failures of the account from this address, this one included
        int EverywhereCount = 0;
        int AddressCount = 0;
        int TriesLeft = 0;          // before a lock (0 when this failure locked)
        bool LockedNow = false;     // this failure locked the account from this address ...
        bool EverywhereNow = false; // ... or everywhere
    };
    // Ends a try that failed.
    TFailure Failed(const std::string& account, const std::string& address);
    // Ends a try that succeeded: its counts are cleared (the account's count over every
    // address stays, so that guessing from many addresses still ends in a lock).
    void Succeeded(const std::string& account, const std::string& address);
    // Ends a try whose codes were never verified (the server was too busy): not counted.
    void Abandon(const std::string& account, const std::string& address);

    // The listener, once a second: writes the table to disk when it changed.
    void Flush();

    // Clears every count and lock of account in the table at path (a running server sees it
    // at once). *cleared: how many entries held something.
    static bool Unlock(const std::string& path, const std::string& account, int* cleared,
                       std::string* err);

    const TSignOnPolicy& Policy() const { return FPolicy; }
    // Accounts and addresses locked now, together (the table keeps only keyed hashes).
    int LockedCount();

    struct TTable; // the file's layout, in SignOnGuard.cpp

private:
    TSignOnPolicy FPolicy;
    TTable* FTable = nullptr;
    int FFd = -1; // the listener's, locked while it serves
    std::uint64_t FFlushed = 0;
};

// The file of the sign-on table of the database in dir.
std::string SignOnGuardPath(const std::string& dir);
