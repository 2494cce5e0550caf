#include "SignOnGuard.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/mman.h>

namespace {

constexpr int kEntries = 4096;
constexpr int kProbe = 32;

struct TEntry
{
    std::uint64_t Key = 0; // 0: free
    int Count = 0;
    std::int64_t FirstAt = 0; // ms, the window's start
    std::int64_t LastAt = 0;
    std::int64_t LockedUntil = 0;
};

std::int64_t NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

struct TSignOnGuard::TTable
{
    pthread_mutex_t Mutex;
    unsigned char HashKey[crypto_shorthash_KEYBYTES];
    TEntry Entries[kEntries];

    // A process that died holding the lock leaves the table as it was: take it over.
    void Lock()
    {
        if (pthread_mutex_lock(&Mutex) == EOWNERDEAD)
            pthread_mutex_consistent(&Mutex);
    }
    void Unlock() { pthread_mutex_unlock(&Mutex); }

    std::uint64_t KeyOf(char kind, const std::string& name) const
    {
        const std::string text = std::string(1, kind) + ":" + name;
        std::uint64_t key = 0;
        crypto_shorthash(reinterpret_cast<unsigned char*>(&key),
                         reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         HashKey);
        return key ? key : 1;
    }

    // The entry of key; with create, a free or the least useful one is taken for it.
    TEntry* Find(std::uint64_t key, bool create, std::int64_t now)
    {
        const std::size_t start = key % kEntries;
        TEntry* spare = nullptr;
        for (int i = 0; i < kProbe; ++i) {
            TEntry& e = Entries[(start + static_cast<std::size_t>(i)) % kEntries];
            if (e.Key == key)
                return &e;
            if (!create)
                continue;
            const bool idle = e.Key == 0 || e.LockedUntil <= now;
            if (!spare || (idle && (spare->LockedUntil > now || e.LastAt < spare->LastAt)))
                spare = &e;
        }
        if (!create)
            return nullptr;
        *spare = TEntry{};
        spare->Key = key;
        return spare;
    }
};

bool TSignOnGuard::Create(const TSignOnPolicy& policy, std::string* err)
{
    FPolicy = policy;
    void* mem = ::mmap(nullptr, sizeof(TTable), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                       -1, 0);
    if (mem == MAP_FAILED) {
        *err = std::string("cannot map the sign-on table: ") + std::strerror(errno);
        return false;
    }
    FTable = new (mem) TTable();
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&FTable->Mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    crypto_shorthash_keygen(FTable->HashKey);
    return true;
}

TSignOnGuard::~TSignOnGuard()
{
    if (FTable)
        ::munmap(FTable, sizeof(TTable));
}

TSignOnGuard::TCheck TSignOnGuard::Check(const std::string& account, const std::string& address)
{
    TCheck out;
    if (!FTable)
        return out;
    const std::int64_t now = NowMs();
    FTable->Lock();
    for (const bool isAccount : {true, false}) {
        const TEntry* e = FTable->Find(
            FTable->KeyOf(isAccount ? 'a' : 'p', isAccount ? account : address), false, now);
        if (e && e->LockedUntil > now && !out.Locked) {
            out.Locked = true;
            out.AccountLocked = isAccount;
            out.SecondsLeft = static_cast<int>((e->LockedUntil - now + 999) / 1000);
        }
    }
    FTable->Unlock();
    return out;
}

TSignOnGuard::TFailure TSignOnGuard::Failed(const std::string& account,
                                            const std::string& address)
{
    TFailure out;
    if (!FTable) {
        out.DelayMs = FPolicy.BaseDelayMs;
        return out;
    }
    const std::int64_t now = NowMs();
    const std::int64_t window = std::int64_t{FPolicy.WindowSec} * 1000;
    FTable->Lock();
    for (const bool isAccount : {true, false}) {
        TEntry* e = FTable->Find(
            FTable->KeyOf(isAccount ? 'a' : 'p', isAccount ? account : address), true, now);
        if (e->Count == 0 || now - e->FirstAt > window) {
            e->Count = 0;
            e->FirstAt = now;
        }
        ++e->Count;
        e->LastAt = now;
        const int limit = isAccount ? FPolicy.AccountFailures : FPolicy.AddressFailures;
        bool& lockedNow = isAccount ? out.AccountLockedNow : out.AddressLockedNow;
        if (limit > 0 && e->Count >= limit && e->LockedUntil <= now) {
            e->LockedUntil = now + std::int64_t{FPolicy.LockoutSec} * 1000;
            e->Count = 0; // after the lock, a fresh window
            lockedNow = true;
        }
        (isAccount ? out.AccountCount : out.AddressCount) = lockedNow ? limit : e->Count;
    }
    FTable->Unlock();
    // The delay grows with whichever count is nearer its limit.
    const double accountShare =
        FPolicy.AccountFailures > 0 ? double(out.AccountCount) / FPolicy.AccountFailures : 0;
    const double addressShare =
        FPolicy.AddressFailures > 0 ? double(out.AddressCount) / FPolicy.AddressFailures : 0;
    const int steps = static_cast<int>(
        (accountShare > addressShare ? accountShare : addressShare) * FPolicy.AccountFailures +
        0.5);
    long long delay = FPolicy.BaseDelayMs;
    for (int i = 1; i < steps && delay < FPolicy.MaxDelayMs; ++i)
        delay *= 2;
    out.DelayMs = static_cast<int>(delay < FPolicy.MaxDelayMs ? delay : FPolicy.MaxDelayMs);
    return out;
}

void TSignOnGuard::Succeeded(const std::string& account, const std::string& address)
{
    if (!FTable)
        return;
    const std::int64_t now = NowMs();
    FTable->Lock();
    for (const bool isAccount : {true, false})
        if (TEntry* e = FTable->Find(
                FTable->KeyOf(isAccount ? 'a' : 'p', isAccount ? account : address), false, now))
            *e = TEntry{};
    FTable->Unlock();
}

int TSignOnGuard::LockedCount()
{
    if (!FTable)
        return 0;
    const std::int64_t now = NowMs();
    int n = 0;
    FTable->Lock();
    for (const TEntry& e : FTable->Entries)
        n += e.Key != 0 && e.LockedUntil > now ? 1 : 0;
    FTable->Unlock();
    return n;
}
