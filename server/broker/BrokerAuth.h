#pragma once

// Access and verify codes: stored as argon2id hashes (libsodium, interactive limits), checked
// in constant time. Each hash takes 64 MiB, so the processes of one server hash a few at a
// time (THashSlot).

#include <string>

// False when libsodium cannot start. Call once per process before the others.
bool InitAuth();

// The hash of a user's codes; empty when hashing failed (out of memory).
std::string HashCodes(const std::string& access, const std::string& verify);

// True when the codes match hash. An empty or malformed hash still costs one verification
// (against a dummy hash), so that the time taken does not tell whether a user exists.
bool VerifyCodes(const std::string& hash, const std::string& access, const std::string& verify);

// One of a fixed number of hashing slots shared by the processes that use the same directory:
// lock files slot-0 .. slot-(n-1) in it. Waits up to timeoutMs for a free one.
class THashSlot final
{
public:
    THashSlot(const std::string& dir, int slots, int timeoutMs);
    ~THashSlot();
    THashSlot(const THashSlot&) = delete;
    THashSlot& operator=(const THashSlot&) = delete;
    bool Held() const { return FFd >= 0; }

private:
    int FFd = -1;
};
