/*
 * Sends requests to the server over a TBrokerChannel and sorts what comes back into replies and
 * job completions. A synchronous call goes through Call, Request and WriteAll and then waits on
 * the channel without an event loop; completions read meanwhile go into FCompletions. Their sinks
 * hear of them later, one at a time, from a timer or when a pop-up hides, and only while FJobs
 * still has the job. Failure of the stream ends in Lose, which drops the channel and queues an
 * interruption for jobs still running. Adopt must have run before a request can succeed.
 */
#include "BrokerSession.h"

#include "mqCommaText.h"
#include "mqMString.h"
#include "mqMessages.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using wire::json;
using Clock = std::chrono::steady_clock;

namespace {

// TLS gets this long for connection and handshake together, but plain TCP gets it for each address
// tried: a name with three dead addresses can take 30 seconds to fail.
constexpr std::chrono::seconds kConnectTimeout{10};
constexpr std::size_t kReadChunk = std::size_t{256} << 10;
constexpr std::chrono::milliseconds kHeldDeliveryRetry{50};

QString SystemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

std::string Utf8(const QString& s)
{
    return s.toStdString();
}

wire::TParamList ToWire(const TParamList& params)
{
    wire::TParamList out;
    out.reserve(params.size());
    for (const TParam& p : params) {
        switch (p.Kind) {
        case TParamKind::Int:
            out.push_back(wire::TParam::Int(static_cast<std::int32_t>(p.Number)));
            break;
        case TParamKind::Int64:
            out.push_back(wire::TParam::Int64(p.Number));
            break;
        case TParamKind::Chr:
            out.push_back(wire::TParam::Chr(Utf8(p.Text.left(1))));
            break;
        case TParamKind::Txt:
            out.push_back(wire::TParam::Txt(Utf8(p.Text)));
            break;
        case TParamKind::List: {
            std::vector<wire::TPair> pairs;
            pairs.reserve(static_cast<std::size_t>(p.Pairs.Count()));
            for (const TMultList::TPair& pair : p.Pairs)
                pairs.push_back({Utf8(pair.Key), Utf8(pair.Value)});
            out.push_back(wire::TParam::List(std::move(pairs)));
            break;
        }
        }
    }
    return out;
}

// Waits until fd is ready for events or the deadline passes; false on timeout. Retries EINTR.
bool WaitFor(int fd, short events, Clock::time_point deadline, int& error)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (n > 0) {
            error = 0;
            return true;
        }
        if (n < 0 && errno != EINTR) {
            // A failed poll also returns true: callers must look at error before they take fd as
            // ready.
            error = errno;
            return true;
        }
    }
}

// Finishes a non-blocking connect; false with a reason.
bool FinishConnect(int fd, int rc, QString* error)
{
    if (rc == 0)
        return true;
    // errno is still that of the connect call that gave rc, so no other system call may come
    // between the two.
    if (errno != EINPROGRESS && errno != EAGAIN) {
        *error = SystemError(errno);
        return false;
    }
    int waitError = 0;
    if (!WaitFor(fd, POLLOUT, Clock::now() + kConnectTimeout, waitError)) {
        *error = QStringLiteral("timed out");
        return false;
    }
    // A socket turns writable when the attempt ends, well or badly; SO_ERROR tells which. A
    // refused connection is reported here as ECONNREFUSED although the wait succeeded.
    int soError = waitError;
    socklen_t len = sizeof soError;
    if (!soError && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
        soError = errno;
    if (soError) {
        *error = SystemError(soError);
        return false;
    }
    return true;
}

// Counts the synchronous calls under way: nothing is delivered inside one.
class TCallScope final
{
    Q_DISABLE_COPY_MOVE(TCallScope)

public:
    // Nested calls add up: CallRPCBool and the CallRPCStr inside it make 2. The destructor counts
    // down on early returns as well, otherwise deliveries would be held for good.
    explicit TCallScope(int& depth) : FDepth(depth) { ++FDepth; }
    ~TCallScope() { --FDepth; }

private:
    int& FDepth;
};

} // namespace

TBrokerSession::TBrokerSession(QObject* parent) : QObject(parent)
{
    MapBigBuffers();
    // Pop-up menus closing, see DeliverNext.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

// Blocks of 1 MiB and more get their own mapping, which goes back to the system as soon as a big
// report is freed. Setting the threshold also stops glibc from raising it by itself. The static
// makes this happen once per process, however many sessions there are.
void TBrokerSession::MapBigBuffers()
{
    static const bool done = ::mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0;
    (void)done;
}

// Disconnect queues interruptions, but their timer has this object as context and dies with it, so
// sinks are not told after destruction.
TBrokerSession::~TBrokerSession()
{
    Disconnect();
}

bool TBrokerSession::ConnectLocal(const QString& socketPath, QString* error)
{
    Disconnect();
    const QByteArray path = socketPath.toLocal8Bit();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must keep room for a closing zero, which the zeroed addr supplies: with Linux's 108
    // bytes, a path of 107 bytes fits and one of 108 is refused.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof addr.sun_path) {
        *error = QStringLiteral("The socket path %1 is empty or too long.").arg(socketPath);
        return false;
    }
    std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = SystemError(errno);
        return false;
    }
    QString why;
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (!FinishConnect(fd, rc, &why)) {
        ::close(fd);
        *error = QStringLiteral("Cannot connect to the server at %1: %2.").arg(socketPath, why);
        return false;
    }
    return Adopt(TBrokerChannel::Plain(fd), socketPath);
}

bool TBrokerSession::ReconnectTcp(QString* error)
{
    if (FTcpHost.isEmpty()) {
        *error = QStringLiteral("There is no connection to the server.");
        return false;
    }
    // A copy, since ConnectTcp takes the host by reference and assigns FTcpHost while using it.
    const QString host = FTcpHost;
    return ConnectTcp(host, FTcpPort, error);
}

bool TBrokerSession::ConnectTcp(const QString& host, quint16 port, QString* error)
{
    Disconnect();
    // Remembered before the attempt, so that ReconnectTcp can try again after a failure;
    // Disconnect leaves both alone.
    FTcpHost = host;
    FTcpPort = port;
    const QString name = host.contains(':') ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                            : QStringLiteral("%1:%2").arg(host).arg(port);
    // A failed TLS connection ends here with the reason Tls gave. It never falls back to the plain
    // path below.
    if (!FSecurity.Insecure) {
        auto channel =
            TBrokerChannel::Tls(host, port, FSecurity, Clock::now() + kConnectTimeout, error);
        return channel && Adopt(std::move(channel), name);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host.toLocal8Bit().constData(),
                                  QByteArray::number(port).constData(), &hints, &found);
    if (gai != 0) {
        *error = QStringLiteral("Cannot find the server %1: %2.")
                     .arg(name, QString::fromLocal8Bit(::gai_strerror(gai)));
        return false;
    }
    QString why = QStringLiteral("no address");
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            why = SystemError(errno);
            continue;
        }
        if (!FinishConnect(fd, ::connect(fd, a->ai_addr, a->ai_addrlen), &why)) {
            ::close(fd);
            // The loop runs on while fd is negative; the closed number left here would end it and
            // be adopted as the connection.
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        *error = QStringLiteral("Cannot connect to the server %1: %2.").arg(name, why);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Adopt(TBrokerChannel::Plain(fd), name);
}

// Starts the state of a connection afresh. The new framer keeps half a line of the old stream from
// being joined to the new one, and the ignored ids go because their answers can no longer come.
// FHandleBase keeps handles unique over reconnects: if the last was 7, the server's job 1 becomes
// 8, while a queued completion for 3 still means the old job.
bool TBrokerSession::Adopt(std::unique_ptr<TBrokerChannel> channel, const QString& serverName)
{
    FChannel = std::move(channel);
    FServerName = serverName;
    FFramer = std::make_unique<wire::TLineFramer>(FLineLimit);
    FLost = false;
    FLossReason.clear();
    FIgnoredIds.clear();
    // The server counts its handles from 1 again on every connection.
    FHandleBase = FLastHandle;
    connect(FChannel.get(), &TBrokerChannel::Readable, this, &TBrokerSession::SocketReadable);
    return true;
}

void TBrokerSession::DropChannel()
{
    if (!FChannel)
        return;
    FChannel->disconnect(this);
    // Not under its own signal: the channel is still on the stack there.
    if (FInReadable)
        FChannel.release()->deleteLater();
    else
        FChannel.reset();
}

// Ends the connection on purpose: unlike Lose it sets no loss reason and emits no ConnectionLost.
// The host and FSignOnName are kept. Calls after it fail until Adopt has run again.
void TBrokerSession::Disconnect()
{
    DropChannel();
    FFramer.reset();
    // Jobs still running end without their reports; completions already read are delivered.
    InterruptJobs();
    FUserNumber = 0;
    FUserName.clear();
}

bool TBrokerSession::Login(const QString& user, const QString& access, const QString& verify,
                           QString* error)
{
    json result;
    QString why;
    // Request and not Call, so that a refusal goes back through error and no message is shown
    // here.
    const TOutcome outcome = Request(
        wire::kLogin, wire::EncodeLogin({Utf8(user), Utf8(access), Utf8(verify)}), result, why);
    if (outcome != TOutcome::Ok) {
        *error = why;
        return false;
    }
    wire::TLoginResult who;
    std::string bad;
    if (!wire::DecodeLoginResult(result, who, bad)) {
        *error = QStringLiteral("The server's answer to the login could not be read: %1.")
                     .arg(QString::fromStdString(bad));
        return false;
    }
    FUserNumber = who.Duz;
    FUserName = QString::fromStdString(who.Name);
    FSignOnName = user;
    return true;
}

// Must be called before a sink is destroyed, as FJobs keeps bare pointers. The server is not told,
// so the jobs run on there; their completions find no entry in FJobs and are dropped by
// DeliverOne.
void TBrokerSession::ForgetSink(IHostSessionEvents* sink)
{
    if (std::erase_if(FJobs, [sink](const auto& job) { return job.second.Sink == sink; }))
        emit JobsChanged();
}

std::chrono::steady_clock::time_point TBrokerSession::OldestJobStart() const
{
    Clock::time_point oldest{};
    for (const auto& [handle, job] : FJobs)
        if (oldest == Clock::time_point{} || job.Started < oldest)
            oldest = job.Started;
    return oldest;
}

void TBrokerSession::CancelAll()
{
    // Collected first, because CancelRPCAsync erases from FJobs and would invalidate the iterator
    // of a loop over it.
    std::vector<int> handles;
    for (const auto& [handle, job] : FJobs)
        handles.push_back(handle);
    for (int handle : handles)
        CancelRPCAsync(handle);
}

int TBrokerSession::SinkHandle(std::int64_t serverHandle) const
{
    // Compared by subtraction, since the sum could overflow. With base 7, server handle 3 gives
    // 10; zero, negative and too large ones give 0, which means no handle.
    if (serverHandle <= 0 || serverHandle > INT_MAX - FHandleBase)
        return 0;
    return FHandleBase + static_cast<int>(serverHandle);
}

// ---- Requests ---------------------------------------------------------------------------------

TBrokerSession::TOutcome TBrokerSession::Request(std::string_view method, const json& params,
                                                 json& result, QString& error)
{
    if (FLost || !FChannel) {
        error = FLost ? FLossReason : QStringLiteral("There is no connection to the server.");
        return TOutcome::Lost;
    }
    const qint64 id = FNextId++;
    if (!WriteAll(wire::MakeRequest(id, method, params))) {
        error = FLossReason;
        return TOutcome::Lost;
    }
    // The clock starts after the request is written and WriteAll has a limit of its own, so one
    // call can take up to twice FCallTimeout.
    const Clock::time_point deadline = Clock::now() + FCallTimeout;
    TReply reply;
    TakeLines(id, &reply); // lines read earlier may hold it
    while (!reply.Answered) {
        // Checked before the channel is touched: TakeLines may have called Lose, which leaves
        // FChannel null.
        if (FLost) {
            error = FLossReason;
            return TOutcome::Lost;
        }
        int waitError = 0;
        if (!FChannel->Wait(POLLIN, deadline, waitError)) {
            // A late answer may still come; TakeLines drops it by this id, and the connection
            // stays in use.
            FIgnoredIds.insert(id);
            error = QStringLiteral("The server did not answer in time.");
            return TOutcome::Failed;
        }
        if (waitError) {
            Lose(SystemError(waitError));
            continue;
        }
        QString closed;
        const bool open = ReadAvailable(&closed);
        // Lines that arrived before a close are still taken: the reply may be among them.
        TakeLines(id, &reply);
        // If the reply was among the last lines, the loop ends and this call succeeds; the loss
        // shows at the next one.
        if (!open)
            Lose(closed);
    }
    if (reply.Failed) {
        error = QString::fromStdString(reply.Error.Message);
        if (error.isEmpty())
            error =
                QStringLiteral("The server refused the request (code %1).").arg(reply.Error.Code);
        return TOutcome::Failed;
    }
    result = std::move(reply.Result);
    return TOutcome::Ok;
}

// Adds the telling of the user to Request: a refusal or timeout is shown as an error, a lost
// connection goes to ReportLoss. Callers raise FCallDepth first, so no completion is delivered
// while a message is up.
bool TBrokerSession::Call(std::string_view method, const QString& name, const TParamList& params,
                          json& result)
{
    QString error;
    const TOutcome outcome =
        Request(method, wire::EncodeCall({Utf8(name), ToWire(params)}), result, error);
    if (outcome == TOutcome::Ok)
        return true;
    if (outcome == TOutcome::Failed)
        ShowError(error);
    else
        ReportLoss();
    return false;
}

bool TBrokerSession::WriteAll(const std::string& line)
{
    const char* p = line.data();
    std::size_t left = line.size();
    const Clock::time_point deadline = Clock::now() + FCallTimeout;
    while (left > 0) {
        const ssize_t n = FChannel->Send(p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The server may be writing to us meanwhile: keep reading so neither side stalls.
            int waitError = 0;
            if (!FChannel->Wait(POLLOUT | POLLIN, deadline, waitError)) {
                Lose(QStringLiteral("the server does not read its requests"));
                return false;
            }
            if (waitError) {
                Lose(SystemError(waitError));
                return false;
            }
            int probeError = 0;
            // The wait above does not say which of the two events came, so a probe that does not
            // block asks about reading alone.
            if (FChannel->Wait(POLLIN, Clock::now(), probeError) || probeError) {
                QString closed;
                const bool open = ReadAvailable(&closed);
                // No reply is expected here, since the request is not fully sent; completions are
                // queued and the rest is dropped.
                TakeLines(0, nullptr);
                if (!open) {
                    Lose(closed);
                    return false;
                }
                // An unreadable line makes TakeLines call Lose; FChannel is gone then and the loop
                // may not use it.
                if (FLost)
                    return false;
            }
            continue;
        }
        Lose(n < 0 ? SystemError(errno) : QStringLiteral("the connection was closed"));
        return false;
    }
    return true;
}

bool TBrokerSession::ReadAvailable(QString* closed)
{
    if (!FChannel || FLost) {
        *closed = FLossReason;
        return false;
    }
    if (!FReadBuffer)
        FReadBuffer = std::make_unique<char[]>(kReadChunk);
    char* const chunk = FReadBuffer.get();
    for (;;) {
        const ssize_t n = FChannel->Recv(chunk, kReadChunk);
        if (n > 0) {
            FFramer->Feed(chunk, static_cast<std::size_t>(n));
            // Spares a recv that would only give EAGAIN. With 600000 bytes waiting, the reads are
            // 262144, 262144 and 75712, and the third ends the loop.
            if (static_cast<std::size_t>(n) < kReadChunk)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        *closed = n == 0 ? QStringLiteral("the server closed the connection") : SystemError(errno);
        return false;
    }
}

void TBrokerSession::TakeLines(qint64 waitId, TReply* reply)
{
    if (!FFramer)
        return;
    std::string line;
    for (;;) {
        // Takes every complete line the framer holds, also past the reply, so that completions
        // behind it are not left lying until more bytes arrive.
        const wire::TLineFramer::TStatus status = FFramer->Next(line);
        if (status == wire::TLineFramer::TStatus::NeedMore)
            return;
        if (status == wire::TLineFramer::TStatus::Oversize) {
            Lose(QStringLiteral("the server sent a message over the size limit"));
            return;
        }
        std::int64_t handle = 0;
        TReportText report;
        bool failed = false, refused = false;
        // Tried on the raw line first, so that a large report need not go through the general
        // message parse.
        if (ReadCompletion(line, handle, report, &failed, &refused)) {
            TakeCompletion(handle, std::move(report), failed, refused);
            continue;
        }
        wire::TMessage message;
        wire::TError bad;
        if (!wire::ParseMessage(line, message, bad)) {
            Lose(QStringLiteral("the server sent a message that could not be read (%1)")
                     .arg(QString::fromStdString(bad.Message)));
            return;
        }
        if (message.Kind == wire::TMessageKind::Notification)
            continue; // a completion without params, or a notification not ours to know
        if (message.Kind == wire::TMessageKind::Request)
            continue; // the server asks nothing of us
        if (!message.Id.is_number_integer())
            continue; // an error about a line of ours it could not read: its caller times out
        const auto id = message.Id.get<qint64>();
        // Answers to cancels and to calls that timed out. erase forgets the id as well, as it is
        // answered once.
        if (FIgnoredIds.erase(id))
            continue;
        if (reply && id == waitId) {
            reply->Answered = true;
            reply->Failed = message.Kind == wire::TMessageKind::Error;
            if (reply->Failed)
                reply->Error = message.Error;
            else
                reply->Result = std::move(message.Result);
        }
    }
}

namespace {

// Where the lines of a completion begin in the message's buffer, which becomes the report's.
class TStartsSink final : public wire::ICompleteSink
{
public:
    void Begin(std::size_t lines) override { Starts.reserve(static_cast<qsizetype>(lines)); }
    void LineAt(std::size_t start) override { Starts.push_back(static_cast<qsizetype>(start)); }

    QList<qsizetype> Starts;
};

TReportText OneLine(QByteArrayView utf8)
{
    TReportText report;
    report.AppendLine(utf8);
    return report;
}

} // namespace

bool TBrokerSession::ReadCompletion(std::string& line, std::int64_t& handle, TReportText& report,
                                    bool* failed, bool* refused)
{
    report = TReportText();
    TStartsSink sink;
    std::string error, why;
    bool refusedFlag = false;
    const wire::TCompleteRead read = wire::ReadComplete(line, sink, handle, error, why, &refusedFlag);
    if (failed)
        *failed = read == wire::TCompleteRead::Error || read == wire::TCompleteRead::Bad;
    if (refused)
        *refused = read == wire::TCompleteRead::Lines && refusedFlag;
    switch (read) {
    case wire::TCompleteRead::Other:
        return false;
    case wire::TCompleteRead::Lines:
        // The message buffer is moved into the report, along with starts that index into it. line
        // is left moved from, and TakeLines only refills it.
        report.Adopt(std::move(line), std::move(sink.Starts));
        return true;
    case wire::TCompleteRead::Error:
        report = OneLine(QByteArrayView(error.data(), static_cast<qsizetype>(error.size())));
        return true;
    case wire::TCompleteRead::Bad:
        // Some lines may have been read: they are not the report.
        report = OneLine(QStringLiteral("The server's report could not be read: %1.")
                             .arg(QString::fromStdString(why))
                             .toUtf8());
        return true;
    }
    return false;
}

void TBrokerSession::TakeCompletion(std::int64_t handle, TReportText report, bool failed,
                                    bool refused)
{
    if (!SinkHandle(handle))
        return; // nobody could be told
    // Whether a sink still waits for it is decided at delivery: a job may end before the
    // answer to its start has been read.
    emit JobFinished(SinkHandle(handle), failed, refused);
    FCompletions.push_back({SinkHandle(handle), std::move(report)});
    ScheduleDelivery();
}

// ---- Events -----------------------------------------------------------------------------------

void TBrokerSession::SocketReadable()
{
    // Tells DropChannel that the channel's signal is still running, so that a loss found below
    // deletes it later.
    FInReadable = true;
    QString closed;
    const bool open = ReadAvailable(&closed);
    TakeLines(0, nullptr);
    if (!open)
        Lose(closed);
    FInReadable = false;
}

void TBrokerSession::Lose(const QString& reason)
{
    if (FLost)
        return;
    FLost = true;
    FLossReason =
        QStringLiteral("The connection to the server (%1) was lost: %2.").arg(FServerName, reason);
    DropChannel();
    InterruptJobs();
    // Lose runs deep inside calls, so the signal waits for the event loop, when Request and
    // WriteAll have returned.
    QTimer::singleShot(0, this, [this] { emit ConnectionLost(FLossReason); });
}

void TBrokerSession::InterruptJobs()
{
    for (const auto& [handle, job] : FJobs) {
        // A job whose completion is already queued gets its real report and not an interruption on
        // top of it. Jobs stay in FJobs, since DeliverOne needs the entry to find the sink.
        const bool queued =
            std::any_of(FCompletions.begin(), FCompletions.end(),
                        [h = handle](const TCompletion& c) { return c.Handle == h; });
        if (!queued)
            FCompletions.push_back({handle, {}, true});
    }
    ScheduleDelivery();
}

void TBrokerSession::ReportLoss()
{
    const QString text =
        FLost ? FLossReason : QStringLiteral("There is no connection to the server.");
    if (FLossReporter)
        FLossReporter(text);
    else
        ShowError(text);
}

void TBrokerSession::ScheduleDelivery()
{
    // One timer at a time; the flag stays set until DeliverNext runs, which also starts the next
    // round.
    if (FDeliveryScheduled || FCompletions.empty())
        return;
    FDeliveryScheduled = true;
    QTimer::singleShot(0, this, &TBrokerSession::DeliverNext);
}

// A modal dialog runs an event loop of its own inside a handler, and completions are
// delivered there: the user may work in the dialog for long, and what it decides at its end
// must see the jobs as they are. A synchronous call's box, another delivery's nested loop and a
// pop-up menu hold them: the menu offers commands for the state it opened on.
bool TBrokerSession::CanDeliver() const
{
    return !FDelivering && FCallDepth == 0 && !QApplication::activePopupWidget();
}

bool TBrokerSession::DeliverOne()
{
    while (!FCompletions.empty()) {
        TCompletion done = std::move(FCompletions.front());
        FCompletions.pop_front();
        const auto job = FJobs.find(done.Handle);
        // Cancelled or forgotten meanwhile. With 4, 5 and 6 queued and 4 and 5 cancelled, one call
        // drops those two and delivers 6.
        if (job == FJobs.end())
            continue;
        IHostSessionEvents* sink = job->second.Sink;
        // The entry goes before the sink is told, so that the handler sees the job as ended and
        // may start another. The sink pointer was copied for this.
        FJobs.erase(job);
        FDelivering = true;
        if (sink && done.Interrupted)
            sink->OnRPCInterrupted(done.Handle);
        else if (sink)
            sink->OnRPCComplete(done.Handle, done.Report);
        FDelivering = false;
        emit JobsChanged();
        return true;
    }
    return false;
}

void TBrokerSession::DeliverNext()
{
    FDeliveryScheduled = false;
    if (!CanDeliver()) {
        // Held deliveries are tried again every 50 ms, as nothing here signals the end of a call
        // or a delivery.
        if (!FCompletions.empty()) {
            FDeliveryScheduled = true;
            QTimer::singleShot(kHeldDeliveryRetry, this, &TBrokerSession::DeliverNext);
        }
        return;
    }
    DeliverOne();
    ScheduleDelivery();
}

// A pop-up menu hides before the command chosen from it runs: what it held is delivered now,
// so that the command finds the jobs as they are ("Cancel" of a job that has just ended does
// nothing).
bool TBrokerSession::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && !FCompletions.empty() && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->windowType() == Qt::Popup) {
        // CanDeliver is asked before each one, as a handler may itself open a pop-up.
        while (CanDeliver() && DeliverOne()) {
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- IHostSession -----------------------------------------------------------------------------

QString TBrokerSession::CallRPCStr(const QString& name, const TParamList& params)
{
    const TCallScope scope(FCallDepth);
    json result;
    // A failure has been shown by now; the caller gets an empty text, the same as for an empty
    // answer.
    if (!Call(wire::kCall, name, params, result))
        return {};
    wire::TCallResult reply;
    std::string bad;
    if (!wire::DecodeCallResult(result, reply, bad)) {
        ShowError(QStringLiteral("The server's answer to %1 could not be read: %2.")
                      .arg(name, QString::fromStdString(bad)));
        return {};
    }
    // A procedure that answers lines gives its first line as text.
    if (reply.IsLines)
        return reply.Lines.empty() ? QString() : QString::fromStdString(reply.Lines.front());
    return QString::fromStdString(reply.Text);
}

bool TBrokerSession::CallRPCBool(const QString& name, const TParamList& params)
{
    const TCallScope scope(FCallDepth);
    return StrToBool(CallRPCStr(name, params));
}

QStringList& TBrokerSession::CallRPCList(const QString& name, const TParamList& params,
                                         QStringList* dest)
{
    const TCallScope scope(FCallDepth);
    // Without dest the result is the session's own list, which the next such call overwrites.
    QStringList& out = dest ? *dest : FOwnList;
    // Cleared first, so a failed call leaves an empty list and not the old lines.
    out.clear();
    json result;
    if (!Call(wire::kCall, name, params, result))
        return out;
    wire::TCallResult reply;
    std::string bad;
    if (!wire::DecodeCallResult(result, reply, bad)) {
        ShowError(QStringLiteral("The server's answer to %1 could not be read: %2.")
                      .arg(name, QString::fromStdString(bad)));
        return out;
    }
    if (!reply.IsLines) {
        // A procedure that answers a text gives it as one line.
        if (!reply.Text.empty())
            out << QString::fromStdString(reply.Text);
        return out;
    }
    out.reserve(static_cast<qsizetype>(reply.Lines.size()));
    for (const std::string& line : reply.Lines)
        out << QString::fromStdString(line);
    return out;
}

// Returns 0 on failure. The job's completion may be read together with the answer, before the job
// is in FJobs; it waits in FCompletions, and FCallDepth holds delivery until this returns, so the
// caller has the handle before the sink hears anything.
int TBrokerSession::CallRPCAsync(const QString& name, const TParamList& params,
                                 IHostSessionEvents* sink)
{
    const TCallScope scope(FCallDepth);
    json result;
    if (!Call(wire::kStart, name, params, result))
        return 0;
    std::int64_t serverHandle = 0;
    std::string bad;
    const bool read = wire::DecodeHandle(result, serverHandle, bad);
    const int handle = read ? SinkHandle(serverHandle) : 0;
    if (!handle) {
        ShowError(QStringLiteral("The server's answer to %1 could not be read: %2.")
                      .arg(name, bad.empty() ? QStringLiteral("the handle is out of range")
                                             : QString::fromStdString(bad)));
        return 0;
    }
    // The highest handle given out becomes the next connection's base in Adopt.
    FLastHandle = std::max(FLastHandle, handle);
    FJobs[handle] = {sink, Clock::now()};
    emit JobsChanged();
    return handle;
}

void TBrokerSession::CancelRPCAsync(int handle)
{
    // Only a job of this session that has not ended yet is cancelled on the server; one of an
    // earlier connection ended with it.
    if (!FJobs.erase(handle))
        return;
    emit JobsChanged();
    if (handle <= FHandleBase || FLost || !FChannel)
        return;
    // Nobody waits for the answer: the job is forgotten here whatever the server says.
    const qint64 id = FNextId++;
    // Entered before the write, so that the answer is dropped whenever it is read.
    FIgnoredIds.insert(id);
    // The server knows its own number: handle 10 with base 7 goes out as 3. A failed write has
    // already led to Lose.
    WriteAll(wire::MakeRequest(id, wire::kCancel, wire::EncodeHandle(handle - FHandleBase)));
}
