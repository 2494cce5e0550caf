#include "BrokerSharedRun.h"

#include "BrokerOptions.h"
#include "Spawn.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kReportRpc = "ZEMOWHRP GETRPT";
constexpr std::string_view kCompleteHead = R"({"jsonrpc":"2.0","method":"complete","params":{)";

bool Alive(long pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

namespace {

// The report type of a report request (its first number), 0 for none.
std::int64_t ReportType(const wire::TCallParams& call)
{
    for (const wire::TParam& p : call.Params)
        if (p.Kind == wire::TParamKind::Int64 || p.Kind == wire::TParamKind::Int)
            return p.Number;
    return 0;
}

// The general retrieval report, whose definitions are their owners' own unless made public.
constexpr std::int64_t kPersonalReport = 6;

} // namespace

bool IsShareableRun(const wire::TCallParams& call)
{
    if (call.Rpc != kReportRpc)
        return false;
    const std::int64_t type = ReportType(call);
    if (type != 3)
        return type > 0;
    // The register report saves a snapshot when asked to.
    for (const wire::TParam& p : call.Params)
        if (p.Kind == wire::TParamKind::List)
            for (const wire::TPair& pair : p.Pairs)
                if (pair.Key == "\"BWA\"" && pair.Value == "1")
                    return false;
    return true;
}

std::string SharedRunKey(const wire::TCallParams& call, std::vector<std::string> keys,
                         const std::string& mark, std::int64_t duz)
{
    std::sort(keys.begin(), keys.end());
    std::string text = call.Rpc;
    text.push_back('\0');
    // What a report shows may depend on who asks, not only on the keys held: such a run
    // serves its own user only.
    if (ReportType(call) == kPersonalReport)
        text += "user " + std::to_string(duz);
    text.push_back('\0');
    text += wire::EncodeParams(call.Params).dump(-1, ' ', false,
                                                wire::json::error_handler_t::replace);
    text.push_back('\0');
    for (const std::string& key : keys)
        text.append(key).push_back('\n');
    text.push_back('\0');
    text += mark;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        return std::string();
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::string SharedRunDir(const std::string& dir)
{
    const std::string folder = BrokerRunDir(dir) + "/shared";
    struct stat st
    {
    };
    if (::mkdir(folder.c_str(), 0700) != 0 &&
        (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return std::string();
    return folder;
}

std::unique_ptr<TRunLeader> TRunLeader::Create(const std::string& folder, const std::string& key,
                                               std::int64_t handle,
                                               const std::string& disclosureId)
{
    if (folder.empty() || key.empty())
        return nullptr;
    const std::string path = folder + "/" + key;
    std::unique_ptr<TRunLeader> run(new TRunLeader());
    // The file appears with its first line whole (written unnamed, then linked), so a follower
    // never finds it half made; linking fails when another run has the key.
    run->FFd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const std::string head = "#run " + std::to_string(::getpid()) + " " + std::to_string(handle) +
                             " " + (disclosureId.empty() ? std::string("-") : disclosureId) + "\n";
    if (run->FFd < 0 || !WriteAll(run->FFd, head.data(), head.size()))
        return nullptr;
    const std::string self = "/proc/self/fd/" + std::to_string(run->FFd);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            run->FPath = path;
            return run;
        }
        if (errno != EEXIST || attempt > 0)
            break;
        // A file whose leader is gone (a process that died mid-run) is no run.
        if (auto other = TRunFollower::Open(folder, key))
            return nullptr;
        ::unlink(path.c_str());
    }
    return nullptr;
}

TRunLeader::~TRunLeader()
{
    if (!FPath.empty())
        Close();
    if (FFd >= 0)
        ::close(FFd);
}

void TRunLeader::Append(std::string_view bytes)
{
    // Closed to newcomers, a run still tells those who follow it.
    if (!FClosed || FFollowed)
        WriteAll(FFd, bytes.data(), bytes.size());
}

bool TRunLeader::Close()
{
    if (FClosed)
        return FFollowed;
    FClosed = true;
    // First no newcomer, then whether anyone holds the file.
    ::unlink(FPath.c_str());
    FFollowed = ::flock(FFd, LOCK_EX | LOCK_NB) != 0;
    return FFollowed;
}

bool TRunLeader::Finish(std::string_view rest)
{
    Append(rest);
    return Close();
}

std::unique_ptr<TRunFollower> TRunFollower::Open(const std::string& folder,
                                                 const std::string& key)
{
    if (folder.empty() || key.empty())
        return nullptr;
    const std::string path = folder + "/" + key;
    std::unique_ptr<TRunFollower> run(new TRunFollower());
    run->FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (run->FFd < 0 || ::flock(run->FFd, LOCK_SH | LOCK_NB) != 0)
        return nullptr;
    // Removed before the lock was taken: its leader has closed it to newcomers.
    struct stat st
    {
    };
    if (::fstat(run->FFd, &st) != 0 || st.st_nlink == 0 || !S_ISREG(st.st_mode))
        return nullptr;
    char head[200] = {};
    const long n = ::pread(run->FFd, head, sizeof head - 1, 0);
    const std::string text(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (text.find('\n') == std::string::npos)
        return nullptr;
    char id[80] = {};
    long long leaderHandle = 0;
    if (std::sscanf(text.c_str(), "#run %ld %lld %79s", &run->FLeaderPid, &leaderHandle, id) != 3 ||
        !Alive(run->FLeaderPid) || leaderHandle <= 0)
        return nullptr;
    run->FLeaderHandle = leaderHandle;
    run->FLeaderDisclosure = std::string(id) == "-" ? std::string() : std::string(id);
    run->FWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (run->FWatch < 0 || ::inotify_add_watch(run->FWatch, path.c_str(), IN_MODIFY) < 0)
        return nullptr;
    return run;
}

TRunFollower::~TRunFollower()
{
    if (FWatch >= 0)
        ::close(FWatch);
    if (FFd >= 0)
        ::close(FFd);
}

void TRunFollower::ReadNew(std::string* out)
{
    char buf[65536];
    while (::read(FWatch, buf, sizeof buf) > 0) {
    }
    for (;;) {
        const long n = ::pread(FFd, buf, sizeof buf, FOffset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        out->append(buf, static_cast<std::size_t>(n));
        FOffset += n;
    }
}

bool TRunFollower::LeaderAlive() const
{
    return Alive(FLeaderPid);
}

std::string RehandleCompletion(std::string_view line, std::int64_t from, std::int64_t to)
{
    const std::string oldHandle = "\"handle\":" + std::to_string(from);
    const std::string newHandle = "\"handle\":" + std::to_string(to);
    std::string out;
    switch (wire::CompleteFrame(line, from)) {
    case wire::TCompleteFrame::Lines:
        out.reserve(line.size() + 24);
        out.append(kCompleteHead).append(newHandle);
        out.append(line.substr(kCompleteHead.size() + oldHandle.size()));
        return out;
    case wire::TCompleteFrame::Error: {
        const std::size_t tail = oldHandle.size() + 3; // "}}\n"
        out.append(line.substr(0, line.size() - tail)).append(newHandle).append("}}\n");
        return out;
    }
    case wire::TCompleteFrame::None:
        break;
    }
    return out;
}

long CompletionLineCount(std::string_view line, bool* refused)
{
    // One pass over the lines' array: strings only, so a comma outside a string parts two.
    *refused = false;
    constexpr std::string_view kOpen = "\"lines\":[";
    const std::size_t at = line.find(kOpen);
    if (at == std::string_view::npos)
        return -1;
    long commas = 0;
    bool inString = false;
    bool any = false;
    std::size_t i = at + kOpen.size();
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = any = true;
        } else if (c == ',') {
            ++commas;
        } else if (c == ']') {
            break;
        }
    }
    if (i >= line.size())
        return -1;
    *refused = line.substr(i + 1).starts_with(",\"refused\":true");
    return any ? commas + 1 : 0;
}
