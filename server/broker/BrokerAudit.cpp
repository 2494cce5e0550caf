#include "BrokerAudit.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The audit file of this process (inherited across fork): its path, descriptor and identity.
struct TAuditFile
{
    std::string Path;
    int Fd = -1;
    dev_t Dev = 0;
    ino_t Ino = 0;
};

TAuditFile gAudit;
long gDropped = 0;

bool OpenAt(const std::string& path, TAuditFile* out, std::string* err)
{
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *err = "cannot open the audit file " + path + ": " +
               (fd < 0 ? std::strerror(errno) : "not a regular file");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // The trail names users and what they looked at: for this account's eyes only.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
        *err = "cannot make the audit file " + path + " private: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    out->Path = path;
    out->Fd = fd;
    out->Dev = st.st_dev;
    out->Ino = st.st_ino;
    return true;
}

bool Replace(const std::string& path, std::string* err)
{
    TAuditFile next;
    if (!OpenAt(path, &next, err))
        return false;
    if (gAudit.Fd >= 0)
        ::close(gAudit.Fd);
    gAudit = next;
    return true;
}

// A rotation moved the file away (and made a new one, or not yet): write to the path anew.
void FollowRotation()
{
    struct stat st
    {
    };
    if (::stat(gAudit.Path.c_str(), &st) == 0 && st.st_dev == gAudit.Dev &&
        st.st_ino == gAudit.Ino)
        return;
    if (std::string err; !Replace(gAudit.Path, &err))
        Diagnose(err);
}

// Writes all of text in one call, or drops it: false when it was not written whole.
bool WriteOnce(int fd, const std::string& text, bool socket)
{
    for (;;) {
        const long n = socket ? ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        return n == static_cast<long>(text.size());
    }
}

bool IsSocket(int fd)
{
    struct stat st
    {
    };
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

bool OpenAudit(const std::string& path, std::string* err)
{
    return Replace(path, err);
}

void ReopenAudit()
{
    if (gAudit.Fd < 0)
        return;
    if (std::string err; !Replace(gAudit.Path, &err))
        Diagnose(err);
}

void Audit(const std::string& event, const nlohmann::json& fields)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const long ms = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() %
                                      1000);
    std::tm utc{};
    ::gmtime_r(&secs, &utc);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, ms);
    nlohmann::ordered_json line{{"time", stamp}, {"event", event}};
    if (fields.is_object())
        for (const auto& [key, value] : fields.items())
            line[key] = value;
    line["pid"] = static_cast<long>(::getpid());
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (gAudit.Fd < 0) {
        if (!WriteOnce(2, text, IsSocket(2)))
            ++gDropped;
        return;
    }
    FollowRotation();
    // One write with O_APPEND: the line lands whole after every other process's lines.
    if (!WriteOnce(gAudit.Fd, text, false))
        Diagnose("cannot write the audit file " + gAudit.Path + ": " +
                 (errno ? std::strerror(errno) : "short write"));
}

void MakeStandardErrorNonBlocking()
{
    if (IsSocket(2)) {
        // A socket (a service manager's log stream) is ours alone.
        const int flags = ::fcntl(2, F_GETFL);
        if (flags >= 0)
            ::fcntl(2, F_SETFL, flags | O_NONBLOCK);
        return;
    }
    // A pipe, file or terminal may be shared with the shell that started us: take a
    // description of our own before making it non-blocking.
    const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
        ::dup2(fd, 2);
    ::close(fd);
}

void Diagnose(const std::string& text)
{
    std::string line = "whmr-server: " + text + "\n";
    if (gDropped)
        line = "whmr-server: " + std::to_string(gDropped) +
               " earlier messages were dropped (standard error was not read)\n" + line;
    const bool socket = IsSocket(2);
    if (WriteOnce(2, line, socket))
        gDropped = 0;
    else
        ++gDropped;
}
