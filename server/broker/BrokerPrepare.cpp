#include "BrokerPrepare.h"

#include "BrokerStream.h"
#include "DbBuffers.h"
#include "DbCreate.h"
#include "ReplicaFailover.h"
#include "Replication.h"
#include "Spawn.h"
#include "SystemdNotify.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int gWakePipe[2] = {-1, -1};
volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gHangup = 0;

void OnSignal(int sig)
{
    if (sig == SIGTERM || sig == SIGINT)
        gStop = 1;
    if (sig == SIGHUP)
        gHangup = 1;
    const int saved = errno;
    const char c = 0;
    [[maybe_unused]] const long n = ::write(gWakePipe[1], &c, 1);
    errno = saved;
}

} // namespace

TTlsContext::~TTlsContext()
{
    FreeTlsServerContext(FCtx);
}

bool TTlsContext::Create(const TBrokerOptions& options, std::string* err)
{
    if (!options.Tcp)
        return true;
    if (!options.TlsCert.empty() || !options.TlsKey.empty()) {
        if (options.TlsCert.empty() || options.TlsKey.empty()) {
            *err = "--tls-cert and --tls-key go together";
            return false;
        }
        FCtx = NewTlsServerContext(options.TlsCert, options.TlsKey, err);
        return FCtx != nullptr;
    }
    if (!options.Insecure) {
        *err = "--tcp needs --tls-cert FILE and --tls-key FILE (or --insecure for plain TCP, "
               "which sends codes and patient data in the clear)";
        return false;
    }
    return true;
}

bool TSignOnSlots::Create(std::size_t count, std::string* err)
{
    const std::size_t mapped = count ? count : 1;
    void* mem =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        *err = "cannot map the connection table: " + std::string(std::strerror(errno));
        return false;
    }
    FFlags = new (mem) std::atomic<unsigned char>[mapped]();
    FUsed.assign(count, false);
    return true;
}

int TSignOnSlots::Free() const
{
    for (std::size_t k = 0; k < FUsed.size(); ++k)
        if (!FUsed[k])
            return static_cast<int>(k);
    return -1;
}

void TSignOnSlots::Use(int slot)
{
    FUsed[static_cast<std::size_t>(slot)] = true;
}

void TSignOnSlots::Release(int slot)
{
    FFlags[slot].store(0);
    FUsed[static_cast<std::size_t>(slot)] = false;
}

bool CatchStopSignals(std::string* err)
{
    if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *err = "pipe: " + std::string(std::strerror(errno));
        return false;
    }
    struct sigaction sa
    {
    };
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGCHLD, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    return true;
}

bool StopRequested()
{
    return gStop != 0;
}

bool TakeHangup()
{
    if (!gHangup)
        return false;
    gHangup = 0;
    return true;
}

int WakeFd()
{
    return gWakePipe[0];
}

void DrainWake()
{
    char sink[64];
    while (::read(gWakePipe[0], sink, sizeof sink) > 0) {
    }
}

void ReleaseStopSignals()
{
    for (int sig : {SIGTERM, SIGINT, SIGCHLD, SIGHUP})
        ::signal(sig, SIG_DFL);
    ::close(gWakePipe[0]);
    ::close(gWakePipe[1]);
}

bool CleanUpAtStart(const std::string& dir, long bufferMemoryMiB, std::string* err)
{
    // When another process has the database open (another server), its jobs' data stays.
    // A database made before the scratch region gains it here, when nobody else has it open.
    bool inUse = false, upgraded = false;
    if (!RecoverDatabase(dir, err, &inUse) || (!inUse && !UpgradeDatabase(dir, err, &upgraded)))
        return false;
    if (inUse)
        return true;
    if (upgraded)
        std::fprintf(stderr, "whmr-server: the database now keeps report scratch data in a "
                             "region of its own, without journal\n");
    if (std::string why; !SizeGlobalBuffers(dir, bufferMemoryMiB, &why))
        std::fprintf(stderr, "whmr-server: warning: global buffers left as they are: %s\n",
                     why.c_str());
    if (RunProgram({SelfExecutable(), "purge-jobs", dir}, "", err) != 0)
        return false;
    return true;
}

TReplicationRun::~TReplicationRun()
{
    if (!FDir.empty())
        StopReplication(FDir);
}

bool TReplicationRun::Start(const TBrokerOptions& options, std::string* err)
{
    TReplicationConfig replication;
    if (!ReadReplicationConfig(options.Dir, &replication, err))
        return false;
    if (options.ReportListen && replication.Role != "secondary") {
        *err = "--report-listen is for a secondary (see whmr-server replica init)";
        return false;
    }
    // A primary that may have been replaced while it was away takes no filings before it knows.
    // While it waits, the service manager is told why and gives it more time to start.
    const auto say = [](const std::string& text) {
        std::fprintf(stderr, "whmr-server: %s\n", text.c_str());
        NotifyServiceManager("STATUS=" + text + "\nEXTEND_TIMEOUT_USEC=60000000");
    };
    if (!SettleRole(options.Dir, StopRequested, say, err) || !StartReplication(options.Dir, err))
        return false;
    FDir = options.Dir;
    return true;
}
