/*
 * Counts sign-on failures in a fixed-size hash table in a shared mapped file, and refuses or slows
 * tries by those counts. Open creates or joins the table; Begin counts a try against three entries
 * (account, account with address, address) and marks the account busy; Failed, Succeeded or
 * Abandon then clears that mark and settles the counts. Entry pointers from Find are good only
 * while the table's mutex is held. Changes to the counts raise Changes, by which Flush decides
 * whether to write. Without a table Begin allows each try and nothing is counted.
 */
#include "SignOnGuard.h"

#include "BrokerOptions.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Changing this number or the size of TEntry changes the file's size, which MapTable takes as a
// table to be made anew, losing its counts and locks. A new layout of the same size needs a new
// kMagic instead.
constexpr int kEntries = 4096;
constexpr int kProbe = 32;
constexpr std::uint64_t kMagic = 0x31444E47574F4E53ULL; // the table's format, version 1
constexpr std::int64_t kBusyMaxMs = 60000; // a try in progress longer than this is stale

struct TEntry
{
    std::uint64_t Key = 0;        // 0: free
    std::uint64_t AccountKey = 0; // the account an entry of account and address belongs to
    int Count = 0;
    std::int64_t FirstAt = 0; // ms since the epoch: the window's start (times survive restarts)
    std::int64_t LastAt = 0;
    std::int64_t LockedUntil = 0;
    std::int64_t BusyUntil = 0; // an account's try in progress, by BusyPid
    int BusyPid = 0;
};

std::int64_t NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Names are counted without regard to letter case, as accounts are looked up.
std::string Folded(const std::string& name)
{
    std::string out = name;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : char(c); });
    return out;
}

} // namespace

struct TSignOnGuard::TTable
{
    std::uint64_t Magic;
    std::uint64_t Changes; // counts every change, so the listener knows when to write
    pthread_mutex_t Mutex;
    unsigned char HashKey[crypto_shorthash_KEYBYTES];
    TEntry Entries[kEntries];

    // A process that died holding the lock leaves the table as it was: take it over.
    void Lock()
    {
        // The new owner has to mark the mutex consistent before unlocking it, or it becomes
        // unusable for every process.
        if (pthread_mutex_lock(&Mutex) == EOWNERDEAD)
            pthread_mutex_consistent(&Mutex);
    }
    void Unlock() { pthread_mutex_unlock(&Mutex); }

    std::uint64_t KeyOf(const std::string& text) const
    {
        // The hash is eight bytes and fills key exactly. Zero marks a free entry, so a hash of 0
        // becomes 1. HashKey lies in the table itself, so a text gives the same key in each
        // process and after a restart.
        std::uint64_t key = 0;
        crypto_shorthash(reinterpret_cast<unsigned char*>(&key),
                         reinterpret_cast<const unsigned char*>(text.data()), text.size(), HashKey);
        return key ? key : 1;
    }
    std::uint64_t AccountKey(const std::string& account) const
    {
        // The prefixes keep an account, a pair and an address of the same text from sharing an
        // entry.
        return KeyOf("a:" + Folded(account));
    }
    std::uint64_t PairKey(const std::string& account, const std::string& address) const
    {
        return KeyOf("p:" + address + "\n" + Folded(account));
    }
    std::uint64_t AddressKey(const std::string& address) const { return KeyOf("h:" + address); }

    // The entry of key; with create, a free or the least useful one is taken for it.
    TEntry* Find(std::uint64_t key, bool create, std::int64_t now)
    {
        // A key may lie in any of the kProbe slots from its home on, wrapping at the end: key 8190
        // starts at slot 4094 and goes on with 4095, 0 and 1.
        const std::size_t start = key % kEntries;
        TEntry* spare = nullptr;
        for (int i = 0; i < kProbe; ++i) {
            TEntry& e = Entries[(start + static_cast<std::size_t>(i)) % kEntries];
            if (e.Key == key)
                return &e;
            // A free slot does not end the search: Succeeded and Unlock empty entries in the
            // middle of a run, and the key may lie beyond one.
            if (!create)
                continue;
            const bool idle = e.Key == 0 || (e.LockedUntil <= now && e.BusyUntil <= now);
            const bool spareIdle =
                spare &&
                (spare->Key == 0 || (spare->LockedUntil <= now && spare->BusyUntil <= now));
            // An idle slot is preferred to a locked or busy one, and among idle slots the one with
            // the oldest LastAt; a free slot has 0 there and so goes first.
            if (!spare || (idle && (!spareIdle || e.LastAt < spare->LastAt)))
                spare = &e;
        }
        if (!create)
            return nullptr;
        *spare = TEntry{};
        spare->Key = key;
        return spare;
    }

    // Adds a failure to e, starting a new window when the last one is over.
    static void Count(TEntry* e, std::int64_t now, std::int64_t windowMs)
    {
        // The window runs from its first failure and does not slide: with 900 s, failures at 0 and
        // 800 s make 2, and one at 950 s starts again at 1.
        if (e->Count <= 0 || now - e->FirstAt > windowMs) {
            e->Count = 0;
            e->FirstAt = now;
        }
        ++e->Count;
        e->LastAt = now;
    }
};

namespace {

// Maps the table file at path; *made: it was new (or unusable) and is to be set up. *sole
// (when asked for): no other server has it open, and the listener keeps *fd, whose lock says
// so to the next one.
TSignOnGuard::TTable* MapTable(const std::string& path, bool create, bool* made, std::string* err,
                               bool* sole = nullptr, int* keep = nullptr)
{
    using TTable = TSignOnGuard::TTable;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    // The lock goes with the last descriptor of this open file, so a server that crashed leaves
    // none behind. Not getting it is no error yet: the table may be shared as it is.
    if (sole)
        *sole = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd < 0) {
        *err = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st
    {
    };
    ::fstat(fd, &st);
    *made = st.st_size != static_cast<off_t>(sizeof(TTable));
    // Only the sole user of the file may make it anew.
    if (*made && sole && !*sole) {
        *err = path + " is in use by another server and not a sign-on table";
        ::close(fd);
        return nullptr;
    }
    // Cutting the file to nothing first drops its old bytes, so the regrown file reads as zeros.
    if (*made && (!create || ::ftruncate(fd, 0) != 0 || ::ftruncate(fd, sizeof(TTable)) != 0)) {
        *err = create ? "cannot size " + path + ": " + std::strerror(errno)
                      : path + " is not a sign-on table";
        ::close(fd);
        return nullptr;
    }
    void* mem = ::mmap(nullptr, sizeof(TTable), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (keep && mem != MAP_FAILED)
        *keep = fd;
    else
        ::close(fd);
    if (mem == MAP_FAILED) {
        *err = "cannot map " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    auto* table = static_cast<TTable*>(mem);
    // The size fits but the mark does not. Setting *made has Open wipe the table, which must not
    // happen under another server or from Unlock.
    if (!*made && table->Magic != kMagic) {
        if (!create || (sole && !*sole)) {
            ::munmap(mem, sizeof(TTable));
            *err = path + " is not a sign-on table";
            return nullptr;
        }
        *made = true;
    }
    return table;
}

// Process-shared because the mutex lies in the mapped file, and robust so that Lock is told of a
// dead owner instead of waiting forever.
void InitMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

bool Alive(int pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

} // namespace

bool TSignOnGuard::Open(const std::string& path, const TSignOnPolicy& policy, std::string* err)
{
    FPolicy = policy;
    if (sodium_init() < 0) {
        *err = "libsodium cannot start";
        return false;
    }
    bool made = false, sole = false;
    FTable = MapTable(path, true, &made, err, &sole, &FFd);
    if (!FTable)
        return false;
    // MapTable reports a table as made here only to its sole user, so a zeroed table also gets its
    // mutex from the next block.
    if (made) {
        std::memset(static_cast<void*>(FTable), 0, sizeof(TTable));
        crypto_shorthash_keygen(FTable->HashKey);
        FTable->Magic = kMagic;
    }
    if (sole) {
        // No process of ours uses it yet: a mutex left held by a machine that stopped is
        // reset, and tries in progress ended with the server that ran them. (A second server
        // on the database shares the table as it is.)
        InitMutex(&FTable->Mutex);
        for (TEntry& e : FTable->Entries)
            e.BusyUntil = e.BusyPid = 0;
    }
    ::msync(FTable, sizeof(TTable), MS_SYNC);
    FFlushed = FTable->Changes;
    return true;
}

TSignOnGuard::~TSignOnGuard()
{
    if (FTable)
        ::munmap(FTable, sizeof(TTable));
    if (FFd >= 0)
        ::close(FFd);
}

TSignOnGuard::TTry TSignOnGuard::Begin(const std::string& account, const std::string& address,
                                       int waitMs)
{
    TTry out;
    if (!FTable) {
        out.Allowed = true;
        return out;
    }
    const std::int64_t until = NowMs() + waitMs;
    const std::int64_t window = std::int64_t{FPolicy.WindowSec} * 1000;
    for (;;) {
        // Entries are looked up anew on each turn, as other processes may change or replace them
        // while the mutex is free. The pair is not created yet, so a refused or waiting try takes
        // no slot for it.
        const std::int64_t now = NowMs();
        FTable->Lock();
        TEntry* everywhere = FTable->Find(FTable->AccountKey(account), true, now);
        TEntry* pair = FTable->Find(FTable->PairKey(account, address), false, now);
        const TEntry* lock = everywhere->LockedUntil > now     ? everywhere
                             : pair && pair->LockedUntil > now ? pair
                                                               : nullptr;
        // A refused try is not counted and does not prolong the lock. Seconds are rounded up: 1 ms
        // left gives 1 and 1001 ms give 2, so a held lock never reads as 0.
        if (lock) {
            out.Everywhere = lock == everywhere;
            out.LockedSeconds = static_cast<int>((lock->LockedUntil - now + 999) / 1000);
            FTable->Unlock();
            return out;
        }
        const bool busy = everywhere->BusyUntil > now && everywhere->BusyPid != ::getpid() &&
                          Alive(everywhere->BusyPid);
        if (!busy) {
            // Counted now, before the verification: a process that dies in it leaves a failure.
            everywhere->BusyPid = ::getpid();
            // Set before the creating lookups below: a busy entry is not idle, so they pass over
            // its slot as long as an idle one is in reach.
            everywhere->BusyUntil = now + kBusyMaxMs;
            TTable::Count(everywhere, now, window);
            pair = FTable->Find(FTable->PairKey(account, address), true, now);
            pair->AccountKey = everywhere->Key;
            TTable::Count(pair, now, window);
            TTable::Count(FTable->Find(FTable->AddressKey(address), true, now), now, window);
            ++FTable->Changes;
            FTable->Unlock();
            out.Allowed = true;
            return out;
        }
        FTable->Unlock();
        // Tested after the attempt, so a waitMs of 0 still gets one. The mutex is free during the
        // sleep, or the running try could not end.
        if (now >= until) {
            out.Busy = true;
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TSignOnGuard::TFailure TSignOnGuard::Failed(const std::string& account, const std::string& address)
{
    TFailure out;
    out.DelayMs = FPolicy.BaseDelayMs;
    if (!FTable)
        return out;
    const std::int64_t now = NowMs();
    const std::int64_t lockUntil = now + std::int64_t{FPolicy.LockoutSec} * 1000;
    FTable->Lock();
    TEntry* everywhere = FTable->Find(FTable->AccountKey(account), true, now);
    TEntry* pair = FTable->Find(FTable->PairKey(account, address), true, now);
    TEntry* host = FTable->Find(FTable->AddressKey(address), true, now);
    everywhere->BusyUntil = everywhere->BusyPid = 0;
    pair->AccountKey = everywhere->Key;
    // Begin has already counted this failure, so nothing is added here. The counts are copied
    // before the resets below, because the delay and the caller need those that led to the lock.
    out.AccountCount = pair->Count;
    out.EverywhereCount = everywhere->Count;
    out.AddressCount = host->Count;
    if (FPolicy.EverywhereFailures > 0 && everywhere->Count >= FPolicy.EverywhereFailures) {
        everywhere->LockedUntil = lockUntil;
        everywhere->Count = 0; // after the lock, a fresh window
        out.EverywhereNow = true;
    }
    if (FPolicy.AccountFailures > 0 && pair->Count >= FPolicy.AccountFailures) {
        pair->LockedUntil = lockUntil;
        pair->Count = 0;
        out.LockedNow = true;
    }
    if (!out.LockedNow && !out.EverywhereNow)
        out.TriesLeft = std::min(FPolicy.AccountFailures - out.AccountCount,
                                 FPolicy.EverywhereFailures - out.EverywhereCount);
    ++FTable->Changes;
    FTable->Unlock();
    // The delay grows with whichever count is nearer its limit.
    const double accountShare =
        FPolicy.AccountFailures > 0 ? double(out.AccountCount) / FPolicy.AccountFailures : 0;
    const double addressShare =
        FPolicy.AddressFailures > 0 ? double(out.AddressCount) / FPolicy.AddressFailures : 0;
    // The larger share is scaled to steps of the account limit. With the default policy, 2 of 5
    // for the account is 0.4 and 12 of 20 for the address is 0.6, so 0.6 * 5 gives 3 steps: 1000
    // ms doubled twice, 4000 ms.
    const int steps = static_cast<int>(
        std::max(accountShare, addressShare) * std::max(FPolicy.AccountFailures, 1) + 0.5);
    long long delay = FPolicy.BaseDelayMs;
    // Stopping at the maximum also keeps the doubling from overflowing; the last doubling may pass
    // it, which the min below cuts back.
    for (int i = 1; i < steps && delay < FPolicy.MaxDelayMs; ++i)
        delay *= 2;
    out.DelayMs = static_cast<int>(std::min<long long>(delay, FPolicy.MaxDelayMs));
    return out;
}

void TSignOnGuard::Succeeded(const std::string& account, const std::string& address)
{
    if (!FTable)
        return;
    const std::int64_t now = NowMs();
    FTable->Lock();
    // With 7 earlier failures Begin made the count 8, and success returns it to 7. The lookups do
    // not create, so an entry that has since been replaced is not brought back.
    if (TEntry* everywhere = FTable->Find(FTable->AccountKey(account), false, now)) {
        everywhere->BusyUntil = everywhere->BusyPid = 0;
        // This try was counted in advance: take it back.
        everywhere->Count = std::max(everywhere->Count - 1, 0);
    }
    if (TEntry* pair = FTable->Find(FTable->PairKey(account, address), false, now))
        *pair = TEntry{};
    if (TEntry* host = FTable->Find(FTable->AddressKey(address), false, now))
        *host = TEntry{};
    ++FTable->Changes;
    FTable->Unlock();
}

int TSignOnGuard::LockedCount()
{
    if (!FTable)
        return 0;
    const std::int64_t now = NowMs();
    int n = 0;
    FTable->Lock();
    // An account locked everywhere and also from one address counts as two; a lock that has run
    // out counts as none.
    for (const TEntry& e : FTable->Entries)
        n += e.Key != 0 && e.LockedUntil > now ? 1 : 0;
    FTable->Unlock();
    return n;
}

void TSignOnGuard::Abandon(const std::string& account, const std::string& address)
{
    if (!FTable)
        return;
    const std::int64_t now = NowMs();
    FTable->Lock();
    const std::uint64_t accountKey = FTable->AccountKey(account);
    for (const std::uint64_t key :
         {accountKey, FTable->PairKey(account, address), FTable->AddressKey(address)})
        if (TEntry* e = FTable->Find(key, false, now)) {
            // The entry may have been reset since Begin, so the count stops at zero. The busy mark
            // is kept on the account's entry alone.
            e->Count = std::max(e->Count - 1, 0);
            if (key == accountKey)
                e->BusyUntil = e->BusyPid = 0;
        }
    ++FTable->Changes;
    FTable->Unlock();
}

void TSignOnGuard::Flush()
{
    if (!FTable)
        return;
    const std::uint64_t changes = __atomic_load_n(&FTable->Changes, __ATOMIC_RELAXED);
    if (changes == FFlushed)
        return;
    // The number read before the write is the one remembered, so a change made while msync runs
    // still differs from it and is written by the next call.
    FFlushed = changes;
    ::msync(FTable, sizeof(TTable), MS_SYNC);
}

bool TSignOnGuard::Unlock(const std::string& path, const std::string& account, int* cleared,
                          std::string* err)
{
    *cleared = 0;
    // No table: nothing was ever counted.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
        return true;
    bool made = false;
    TTable* table = MapTable(path, false, &made, err);
    if (!table)
        return false;
    if (made) {
        ::munmap(table, sizeof(TTable));
        *err = path + " is not a sign-on table";
        return false;
    }
    table->Lock();
    // The key depends on the table's own HashKey, so it can be worked out only once the table is
    // mapped.
    const std::uint64_t key = table->AccountKey(account);
    // AccountKey finds the account's entries for each address; an entry of an address alone has 0
    // there and stays. A lock everywhere plus failures from two addresses gives *cleared 3, while
    // an entry with neither count nor lock is emptied without being reported.
    for (TEntry& e : table->Entries)
        if (e.Key != 0 && (e.Key == key || e.AccountKey == key)) {
            *cleared += e.Count > 0 || e.LockedUntil > NowMs() ? 1 : 0;
            e = TEntry{};
        }
    ++table->Changes;
    table->Unlock();
    ::msync(table, sizeof(TTable), MS_SYNC);
    ::munmap(table, sizeof(TTable));
    return true;
}

std::string SignOnGuardPath(const std::string& dir)
{
    return BrokerRunDir(dir) + "/signon-guard";
}
