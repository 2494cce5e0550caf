#pragma once

// Failed sign-ons counted per account and per address, shared by the listener's connection
// processes (anonymous shared memory the listener maps before it forks them; a new server
// starts with a clean slate).
//
// Each failure within the window adds to both counts: the answer to it waits longer each time
// (BaseDelayMs doubled per failure, at most MaxDelayMs), and a count reaching its limit locks
// that account or address for LockoutSec. A locked sign-on is refused without looking at the
// codes. A success clears the account's count and the address's. Names are kept only as keyed
// hashes, and an unknown account is counted exactly as a known one.

#include <cstdint>
#include <string>

struct TSignOnPolicy
{
    int AccountFailures = 5;  // failures of one account in the window that lock it
    int AddressFailures = 20; // failures from one address (any accounts) that lock it
    int WindowSec = 900;      // failures older than this are forgotten
    int LockoutSec = 900;     // how long a lock holds
    int BaseDelayMs = 1000;   // the answer to the first failure waits this long
    int MaxDelayMs = 8000;
};

class TSignOnGuard final
{
public:
    // Maps the shared table; false with a reason.
    bool Create(const TSignOnPolicy& policy, std::string* err);
    ~TSignOnGuard();

    struct TCheck
    {
        bool Locked = false;
        bool AccountLocked = false; // else the address
        int SecondsLeft = 0;
    };
    // Whether a sign-on of account from address may be tried now.
    TCheck Check(const std::string& account, const std::string& address);

    struct TFailure
    {
        int DelayMs = 0;        // how long the answer waits
        int AccountCount = 0;   // failures in the window, this one included
        int AddressCount = 0;
        bool AccountLockedNow = false; // this failure locked the account
        bool AddressLockedNow = false;
    };
    TFailure Failed(const std::string& account, const std::string& address);
    void Succeeded(const std::string& account, const std::string& address);

    const TSignOnPolicy& Policy() const { return FPolicy; }
    // Accounts and addresses locked now, together (the table keeps only keyed hashes).
    int LockedCount();

private:
    struct TTable;
    TSignOnPolicy FPolicy;
    TTable* FTable = nullptr;
};
