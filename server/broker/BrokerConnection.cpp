#include "BrokerConnection.h"

#include "BrokerAudit.h"
#include "BrokerAuth.h"
#include "BrokerDisclosure.h"
#include "RpcParams.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

wire::TErrorCode CodeOf(TRpcStatus status)
{
    switch (status) {
    case TRpcStatus::UnknownProcedure:
        return wire::TErrorCode::MethodNotFound;
    case TRpcStatus::BadParams:
        return wire::TErrorCode::InvalidParams;
    case TRpcStatus::NoKey:
        return wire::TErrorCode::NoKey;
    default:
        return wire::TErrorCode::MError;
    }
}

constexpr std::string_view kReportRpc = "ZEMOWHRP GETRPT";

// A report's parameters for the audit trail: the report type, the criteria list as sent
// (names of settings and their values) and the page-length flag.
nlohmann::json ReportAudit(const wire::TParamList& params)
{
    nlohmann::json out = nlohmann::json::object();
    nlohmann::json criteria = nlohmann::json::array();
    for (const wire::TParam& p : params) {
        if (p.Kind == wire::TParamKind::Int64 || p.Kind == wire::TParamKind::Int)
            out["type"] = std::to_string(p.Number);
        else if (p.Kind == wire::TParamKind::List)
            for (const wire::TPair& pair : p.Pairs)
                criteria.push_back({pair.Key.substr(0, 200), pair.Value.substr(0, 200)});
        else
            out["flag"] = p.Text.substr(0, 20);
    }
    out["criteria"] = std::move(criteria);
    return out;
}

// A page of a patient file: the file and the page's arguments as criteria.
nlohmann::json PageAudit(const wire::TParamList& params)
{
    static const char* const kNames[] = {"file", "start", "direction", "count"};
    nlohmann::json out = nlohmann::json::object();
    nlohmann::json criteria = nlohmann::json::array();
    for (std::size_t i = 0; i < params.size() && i < 4; ++i) {
        const wire::TParam& p = params[i];
        const bool number = p.Kind == wire::TParamKind::Int || p.Kind == wire::TParamKind::Int64;
        const std::string value = number ? std::to_string(p.Number) : p.Text.substr(0, 200);
        if (i == 0)
            out["file"] = value;
        else
            criteria.push_back({kNames[i], value});
    }
    out["criteria"] = std::move(criteria);
    return out;
}

std::string FirstText(const wire::TParamList& params)
{
    return !params.empty() && params[0].Kind == wire::TParamKind::Txt ? params[0].Text
                                                                       : std::string();
}

// The patients of a page (the ien of each "ien^name" line, one a line) into the store file.
void StorePagePatients(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<long>(text.size()))
        Diagnose("cannot write the disclosure store " + path);
    if (fd >= 0)
        ::close(fd);
}

std::string UserNameOf(long uid)
{
    struct passwd pw
    {
    };
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf, sizeof buf, &found) == 0 && found)
        return found->pw_name;
    return std::string();
}

} // namespace

TBrokerConnection::TBrokerConnection(const TBrokerOptions& options, int fd, int stopFd,
                                     const TBrokerPeer& peer)
    : FOptions(options), FStream(fd, peer.LocalUid >= 0 ? nullptr : peer.Tls), FStopFd(stopFd),
      FPeer(peer), FLocalUid(peer.LocalUid), FFramer(options.LoginLineLimit)
{
    FLastActivity = FConnectedAt = TClock::now();
}

TBrokerConnection::~TBrokerConnection() = default;

bool TBrokerConnection::OpenEngine()
{
    if (FEngine)
        return true;
    std::string err;
    FEngine = TGtmEngine::Open(FOptions.Dir, &err);
    // Writes to a closed client or a dead job must fail, not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    if (FEngine && InitAuth()) {
        FEngine->SetCpuLimit(FOptions.RequestCpuLimitSec);
        return true;
    }
    SendError(nullptr, wire::TErrorCode::MError, "the server cannot open its database");
    Diagnose(err);
    FEngine.reset();
    return false;
}

int TBrokerConnection::Run()
{
    ::signal(SIGPIPE, SIG_IGN);
    // Big results are held only until sent: their memory goes back to the system when freed.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::string err;
    if (FLocalUid >= 0) {
        if (!OpenEngine())
            return 1;
        FDuz = FEngine->LocalUser(FLocalUid, UserNameOf(FLocalUid), &FUserName, &err);
        if (FDuz <= 0) {
            SendError(nullptr, wire::TErrorCode::MError, "no user for this local account");
            return 1;
        }
        FLoggedIn = true;
        FFramer.SetLimit(FOptions.LineLimit);
        Audit("signon", {{"user", FUserName}, {"duz", FDuz}, {"from", FPeer.Address}});
        EnsureSpare();
    } else if (!FStream.Accept(FOptions.LoginTimeoutSec * 1000, &err)) {
        // A TCP client opens GT.M only once it asks to sign on: silent peers cost little.
        Audit("tls-failed", {{"from", FPeer.Address}, {"reason", err}});
        return 0;
    }

    std::vector<char> buf(1 << 20);
    for (;;) {
        if (FClosing && FJobs.empty())
            break;
        // What each polled descriptor is: the client, the listener's pipe, a job's output (its
        // handle), the waiting process's or a retired one's (its pid).
        enum class TSource { Client, Stop, Job, Spare, Retired };
        struct TPolled
        {
            TSource Source;
            std::int64_t Id;
        };
        std::vector<pollfd> fds;
        std::vector<TPolled> of;
        if (FStream.IsOpen()) {
            fds.push_back({FStream.Fd(), POLLIN, 0});
            of.push_back({TSource::Client, 0});
        }
        if (!FClosing) {
            fds.push_back({FStopFd, POLLIN, 0});
            of.push_back({TSource::Stop, 0});
        }
        for (const auto& [handle, job] : FJobs) {
            fds.push_back({job.Process.DoneFd, POLLIN, 0});
            of.push_back({TSource::Job, handle});
        }
        // The spare writes nothing: its output ends only when it does.
        if (FSpare.Pid) {
            fds.push_back({FSpare.DoneFd, POLLIN, 0});
            of.push_back({TSource::Spare, FSpare.Pid});
        }
        for (const TJobProcess& retired : FRetired) {
            fds.push_back({retired.DoneFd, POLLIN, 0});
            of.push_back({TSource::Retired, retired.Pid});
        }
        // Bytes TLS has decrypted already are read without waiting for the socket.
        const bool pending = FStream.Pending();
        int n = ::poll(fds.data(), fds.size(), pending ? 0 : PollTimeoutMs());
        if (n < 0 && errno != EINTR)
            break;
        if (pending && FStream.IsOpen()) {
            fds[0].revents |= POLLIN;
            n = n > 0 ? n : 1;
        }
        for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            if (of[i].Source == TSource::Job) {
                ReadJobOutput(of[i].Id, buf.data(), buf.size());
            } else if (of[i].Source == TSource::Spare) {
                if (FSpare.Pid == of[i].Id)
                    EndSpare();
            } else if (of[i].Source == TSource::Retired) {
                ReadRetired(static_cast<long>(of[i].Id), buf.data(), buf.size());
            } else if (fds[i].fd == FStopFd) {
                CloseClient(false);
            } else if (FStream.IsOpen() && fds[i].fd == FStream.Fd()) {
                const long got = FStream.Read(buf.data(), buf.size());
                if (got == -2)
                    continue;
                if (got <= 0) {
                    CloseClient(false);
                    continue;
                }
                FLastActivity = TClock::now();
                // The listener may have closed this connection to make room while it was silent.
                if (!StartSigningOn()) {
                    CloseClient(false);
                    continue;
                }
                FFramer.Feed(buf.data(), static_cast<size_t>(got));
                wire::TPageBuffer line; // a big request is taken whole from the framer
                for (;;) {
                    const auto status = FFramer.Next(line);
                    if (status == wire::TLineFramer::TStatus::NeedMore)
                        break;
                    if (status == wire::TLineFramer::TStatus::Oversize) {
                        SendError(nullptr, wire::TErrorCode::LimitExceeded,
                                  "message longer than " + std::to_string(FFramer.Limit()) +
                                      " bytes");
                        CloseClient(true);
                        break;
                    }
                    HandleLine(line);
                    // The many small blocks of a big message's document go back to the system.
                    if (line.size() > (std::size_t{1} << 20))
                        ::malloc_trim(0);
                    if (!FStream.IsOpen())
                        break;
                }
            }
        }
        CheckTimers();
    }
    EndSpare();
    EndRetired();
    FEngine.reset();
    return 0;
}

int TBrokerConnection::PollTimeoutMs() const
{
    auto next = TClock::now() + std::chrono::seconds(1);
    for (const auto& [handle, job] : FJobs)
        if (job.Cancelled && !job.TermSent && job.Process.Pid > 0 && job.TermAt < next)
            next = job.TermAt;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(next - TClock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms) + 1;
}

void TBrokerConnection::CheckTimers()
{
    CheckFollowers();
    const auto now = TClock::now();
    for (auto& [handle, job] : FJobs) {
        if (job.Cancelled && !job.TermSent && job.Process.Pid > 0 && now >= job.TermAt) {
            // GT.M halts cleanly on SIGTERM; never SIGKILL a process that has the database open.
            ::kill(static_cast<pid_t>(job.Process.Pid), SIGTERM);
            job.TermSent = true;
        }
    }
    if (!FStream.IsOpen())
        return;
    if (!FLoggedIn && now - FConnectedAt > std::chrono::seconds(FOptions.LoginTimeoutSec))
        CloseClient(false);
    else if (FLoggedIn && FJobs.empty() &&
             now - FLastActivity > std::chrono::seconds(FOptions.IdleTimeoutSec))
        CloseClient(false);
}

void TBrokerConnection::HandleLine(std::string_view line)
{
    wire::TMessage message;
    wire::TError error;
    if (!wire::ParseMessage(line, message, error)) {
        SendError(message.Id, static_cast<wire::TErrorCode>(error.Code), error.Message);
        return;
    }
    // Notifications, results and errors from a client need no answer.
    if (message.Kind == wire::TMessageKind::Request)
        HandleRequest(message);
}

void TBrokerConnection::HandleRequest(const wire::TMessage& request)
{
    const std::string& method = request.Method;
    if (method == wire::kLogin)
        return Login(request.Id, request.Params);
    const bool known = method == wire::kCall || method == wire::kStart || method == wire::kCancel;
    if (!known)
        return SendError(request.Id, wire::TErrorCode::MethodNotFound,
                         "unknown method: " + method.substr(0, 100));
    if (!FLoggedIn)
        return SendError(request.Id, wire::TErrorCode::NotLoggedIn, "not logged in");
    if (method == wire::kCancel)
        return Cancel(request.Id, request.Params);
    Call(request.Id, request.Params, method == wire::kStart);
}

void TBrokerConnection::Call(const wire::json& id, const wire::json& params, bool asJob)
{
    wire::TCallParams call;
    std::string why;
    if (!wire::DecodeCall(params, call, &why))
        return SendError(id, wire::TErrorCode::InvalidParams, why);
    if (call.Params.size() > TGtmEngine::kMaxParams)
        return SendError(id, wire::TErrorCode::LimitExceeded,
                         "more than " + std::to_string(TGtmEngine::kMaxParams) + " parameters");
    const std::vector<TRpcParam> rpcParams = ToRpcParams(call.Params);
    TRpcFailure failure;
    nlohmann::json audit;
    if (call.Rpc == kReportRpc) {
        audit = ReportAudit(call.Params);
        audit["user"] = FUserName;
        audit["duz"] = FDuz;
        audit["from"] = FPeer.Address;
    }
    nlohmann::json disclosure;
    if (DisclosesPatients(call.Rpc, FirstText(call.Params))) {
        disclosure = audit.is_null() ? PageAudit(call.Params) : audit;
        disclosure["rpc"] = call.Rpc;
        disclosure["user"] = FUserName;
        disclosure["duz"] = FDuz;
        disclosure["from"] = FPeer.Address;
        disclosure["id"] = NewDisclosureId();
    }
    if (!asJob) {
        if (!audit.is_null())
            Audit("report", audit);
        const bool filing = IsFilingProcedure(call.Rpc);
        if (filing && !ReadyToFile(id, call.Rpc))
            return;
        const std::string store =
            disclosure.is_null()
                ? std::string()
                : MakeDisclosureStore(FOptions.AuditPath, disclosure["id"].get<std::string>());
        // Lines go into the answer as they are fetched (the bytes MakeResult gives).
        wire::TCallLinesWriter answer(id.dump(-1, ' ', false, wire::json::error_handler_t::replace));
        const bool pageStore = audit.is_null() && !store.empty();
        std::string patients;
        long rows = 0;
        TRpcResult result;
        bool ok = false;
        {
            const TDiscloseScope scope(audit.is_null() ? std::string() : store);
            ok = FEngine->CallStream(
                call.Rpc, FDuz, rpcParams,
                [&](std::string_view line) {
                    ++rows;
                    answer.Line(line);
                    if (pageStore)
                        patients.append(line.substr(0, line.find('^'))).push_back('\n');
                    return true;
                },
                &result, &failure);
        }
        if (!ok) {
            if (!store.empty())
                ::unlink(store.c_str());
            return SendError(id, CodeOf(failure.Status), failure.Message);
        }
        if (!disclosure.is_null()) {
            if (pageStore)
                StorePagePatients(store, patients);
            AuditDisclosure(disclosure, store, result.IsLines ? rows : 0);
        }
        if (filing && !JournaledAfterFiling(id, call.Rpc))
            return;
        if (!result.IsLines)
            return Send(wire::MakeResult(id, wire::EncodeCallResult({false, result.Text, {}})));
        answer.End();
        return Send(answer.Bytes());
    }
    // A job's answer comes later from a process of its own, past the checks that confirm a
    // filing only when it was journaled: filings are calls.
    if (IsFilingProcedure(call.Rpc))
        return SendError(id, wire::TErrorCode::InvalidParams,
                         call.Rpc + " files data: call it instead of starting it as a job");
    if (RunningJobs() >= FOptions.MaxJobs)
        return SendError(id, wire::TErrorCode::LimitExceeded,
                         "more than " + std::to_string(FOptions.MaxJobs) + " jobs at once");
    if (!FEngine->Check(call.Rpc, FDuz, rpcParams, &failure))
        return SendError(id, CodeOf(failure.Status), failure.Message);
    const std::int64_t handle = FNextHandle++;
    // An identical report running now serves this request too; else this run may serve
    // those that come while it goes on (the key is claimed before the job starts).
    const std::string key = SharedKey(call);
    bool follows = !key.empty() && FollowRun(handle, key, disclosure);
    std::unique_ptr<TRunLeader> run;
    if (!follows && !key.empty()) {
        run = TRunLeader::Create(
            SharedRunDir(FOptions.Dir), key, handle,
            disclosure.is_null() ? std::string() : disclosure["id"].get<std::string>());
        // Another claimed it just now.
        follows = !run && FollowRun(handle, key, disclosure);
    }
    std::string err;
    if (!follows && !StartJob(handle, call, disclosure, &err)) {
        // Any who came meanwhile learn it too.
        if (run)
            run->Finish(wire::MakeNotification(
                wire::kComplete,
                wire::EncodeComplete({handle, true, {}, "cannot start the job: " + err, false})));
        return SendError(id, wire::TErrorCode::MError, "cannot start the job: " + err);
    }
    if (run)
        FJobs[handle].Run = std::move(run);
    if (!audit.is_null()) {
        audit["handle"] = handle;
        if (follows)
            audit["shared"] = true;
        Audit("report", audit);
        FJobs[handle].Audited = true;
    }
    Send(wire::MakeResult(id, wire::EncodeHandle(handle)));
    // What the run has made so far, perhaps all of it, comes after the handle.
    if (follows)
        return ReadFollowed(handle);
    // The next one starts while this one runs.
    EnsureSpare();
}

void TBrokerConnection::Cancel(const wire::json& id, const wire::json& params)
{
    std::int64_t handle = 0;
    std::string why;
    if (!wire::DecodeHandle(params, handle, &why))
        return SendError(id, wire::TErrorCode::InvalidParams, why);
    // A job that has already completed, or was never started here, needs nothing more.
    const auto it = FJobs.find(handle);
    if (it != FJobs.end())
        CancelJob(it->second);
    Send(wire::MakeResult(id, wire::json::object()));
    EnsureSpare();
}

void TBrokerConnection::Send(const std::string& line)
{
    // A client that stops reading cannot hold this process for ever.
    if (FStream.IsOpen() && !FStream.WriteAll(line.data(), line.size(), 30000))
        CloseClient(false);
}

void TBrokerConnection::SendError(const wire::json& id, wire::TErrorCode code,
                                  const std::string& message)
{
    Send(wire::MakeError(id, code, message));
}

void TBrokerConnection::CloseClient(bool drain)
{
    FClosing = true;
    // The client is gone: its place is free for the listener's counts from now on.
    if (FPeer.Slot)
        FPeer.Slot->State.store(static_cast<unsigned char>(TSlotState::Closed));
    EndAllJobs();
    EndSpare();
    if (!FStream.IsOpen())
        return;
    if (drain) {
        // Let the client read the error: stop writing, then take what it still sends for a
        // moment instead of resetting the connection under it.
        FStream.ShutdownWrite();
        std::vector<char> sink(64 * 1024);
        const auto until = TClock::now() + std::chrono::seconds(2);
        while (TClock::now() < until) {
            pollfd p{FStream.Fd(), POLLIN, 0};
            if (::poll(&p, 1, 100) < 0 && errno != EINTR)
                break;
            if (!p.revents)
                continue;
            const long got = FStream.Read(sink.data(), sink.size());
            if (got == 0 || got == -1)
                break;
        }
    }
    FStream.Close();
}
