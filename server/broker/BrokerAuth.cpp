/*
 * Hashes and checks a user's pair of codes with libsodium, and limits how many processes hash at
 * once through file locks. HashCodes and VerifyCodes build the same secret with Secret and wipe it
 * after use; InitAuth has to come before either.
 */
#include "BrokerAuth.h"

#include <sodium.h>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The secret hashed: the access code's length keeps "ab"+"c" apart from "a"+"bc".
std::string Secret(const std::string& access, const std::string& verify)
{
    // "ab" and "c" give "2:abc", while "a" and "bc" give "1:abc".
    return std::to_string(access.size()) + ":" + access + verify;
}

void Wipe(std::string& s)
{
    // A plain memset before the string dies could be optimised away; sodium_memzero is not.
    if (!s.empty())
        sodium_memzero(s.data(), s.size());
}

// Made on first use and kept for the life of the process, from random bytes that are not stored.
const std::string& DummyHash()
{
    static const std::string hash = [] {
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        std::string r(reinterpret_cast<const char*>(random), sizeof random);
        return HashCodes(r, r);
    }();
    return hash;
}

} // namespace

bool InitAuth()
{
    return sodium_init() >= 0;
}

std::string HashCodes(const std::string& access, const std::string& verify)
{
    std::string secret = Secret(access, verify);
    char out[crypto_pwhash_STRBYTES];
    const int rc =
        crypto_pwhash_str(out, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE);
    Wipe(secret);
    return rc == 0 ? std::string(out) : std::string();
}

bool VerifyCodes(const std::string& hash, const std::string& access, const std::string& verify)
{
    const bool usable = !hash.empty() && hash.size() < crypto_pwhash_STRBYTES &&
                        hash.find('\0') == std::string::npos;
    std::string secret = Secret(access, verify);
    const std::string& against = usable ? hash : DummyHash();
    const bool match = crypto_pwhash_str_verify(against.c_str(), secret.data(), secret.size()) == 0;
    Wipe(secret);
    // A match counts only against the user's own hash, never against the dummy.
    return usable && match;
}

THashSlot::THashSlot(const std::string& dir, int slots, int timeoutMs)
{
    std::vector<int> fds;
    for (int i = 0; i < slots; ++i)
        fds.push_back(::open((dir + "/slot-" + std::to_string(i)).c_str(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (FFd < 0) {
        for (int& fd : fds) {
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                FFd = fd;
                // The winning descriptor leaves the list, so the clean-up below does not close it
                // and drop the lock.
                fd = -1;
                break;
            }
        }
        // The time is checked after a full pass, so even a timeout of 0 tries each slot once.
        if (FFd >= 0 || std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

THashSlot::~THashSlot()
{
    // Closing the descriptor releases the flock, as the end of the process would; the file stays
    // for the next holder.
    if (FFd >= 0)
        ::close(FFd);
}
