/*
 * Gives the application a session with the server: it connects, signs on, makes blocking calls,
 * and starts or cancels jobs. Bytes and messages go through FWire, running jobs are kept in FJobs,
 * and FDelivery decides when a sink hears of an end. Connecting hands a channel to Adopt, which
 * resets what belonged to the former connection; LoginHere then fills in the user. Blocking calls
 * hold a TCallScope, so reports read meanwhile wait until the call is over. A loss reported by the
 * wire goes through Lose, which interrupts the jobs and announces it from the event loop.
 */
#include "BrokerSession.h"

#include "BrokerWire.h"
#include "mqMString.h"
#include "mqMessages.h"

#include <QDebug>
#include <QSettings>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using TOutcome = TWireOutcome;
using TCallScope = TBrokerDelivery::TCallScope;

namespace {

// Limits one attempt, not the whole search: over plain TCP each address found gets its own 10
// seconds, so two silent ones take 20.
constexpr std::chrono::seconds kConnectTimeout{10};

// The line limit the application's settings give, or the default; a setting that is not a
// number of bytes at least the minimum is named on standard error and not used.
std::size_t SettingLineLimit()
{
    const QSettings settings;
    const QVariant value = settings.value(QLatin1String(TBrokerSession::kLineLimitKey));
    if (!value.isValid())
        return TBrokerSession::kDefaultLineLimit;
    bool ok = false;
    const qulonglong bytes = value.toString().trimmed().toULongLong(&ok);
    // Text after the number, as in 64k, makes the conversion fail, and the value is refused like
    // one that is too small.
    if (ok && bytes >= TBrokerSession::kMinLineLimit)
        return static_cast<std::size_t>(bytes);
    qWarning().noquote() << QStringLiteral("The setting %1 must be a number of bytes of at least "
                                           "%2, not \"%3\"; the default of %4 is used.")
                                .arg(QLatin1String(TBrokerSession::kLineLimitKey))
                                .arg(TBrokerSession::kMinLineLimit)
                                .arg(value.toString())
                                .arg(TBrokerSession::kDefaultLineLimit);
    return TBrokerSession::kDefaultLineLimit;
}

QString SystemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

std::string Utf8(const QString& s)
{
    return s.toStdString();
}

// Turns the application's parameters into the wire's, texts as UTF-8 and in the same order. An Int
// is narrowed to 32 bits, and a Chr keeps at most the first character of its text.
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
        // A failed poll returns true with the error set, so that false means a timeout and nothing
        // else.
        if (n < 0 && errno != EINTR) {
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
    // errno is still the one connect left; a call between connect and this test could overwrite
    // it.
    if (errno != EINPROGRESS && errno != EAGAIN) {
        *error = SystemError(errno);
        return false;
    }
    int waitError = 0;
    if (!WaitFor(fd, POLLOUT, Clock::now() + kConnectTimeout, waitError)) {
        *error = QStringLiteral("timed out");
        return false;
    }
    // Becoming writable says that the attempt has ended, not how. SO_ERROR holds the result, 0 for
    // a connection made.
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

// "15 minutes", "1 minute": how long a sign-on lock holds.
QString LockMinutes(int seconds)
{
    // Rounded up, so that the user is not told too short a time: 60 seconds give 1 minute, 61 give
    // 2, 900 give 15.
    const int minutes = (seconds + 59) / 60;
    return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
}

// The words for a refused sign-on: a lock and a warning before one from the answer's fields;
// without them (an older server), the server's own text.
QString LoginRefusalText(const QString& why, const TLoginRefusal& refusal)
{
    // A lock already in force comes before the warning, which would be pointless by then.
    if (refusal.LockedSeconds > 0)
        return QStringLiteral("Too many failed sign-ons: this account is locked for %1.")
            .arg(LockMinutes(refusal.LockedSeconds));
    if (refusal.TriesLeft == 1 && refusal.LockSeconds > 0)
        return QStringLiteral("Wrong user name or codes. One more failed sign-on locks this "
                              "account for %1.")
            .arg(LockMinutes(refusal.LockSeconds));
    return why;
}

} // namespace

// The wire's callbacks hold this session's address and may run while a call is reading. They
// therefore queue or post what they learn instead of calling a sink directly.
TBrokerSession::TBrokerSession(QObject* parent)
    : QObject(parent),
      FWire(std::make_unique<TBrokerWire>(
          [this](std::int64_t handle, TReportText report, bool failed, bool refused) {
              TakeCompletion(handle, std::move(report), failed, refused);
          },
          [this](const QString& reason) { Lose(reason); }))
{
    MapBigBuffers();
    FWire->SetLineLimit(SettingLineLimit());
    // The table part is parked under the sink's handle until the report of the same job is queued,
    // which picks it up. A handle out of range has no sink, and its table is dropped.
    FWire->SetTableHook([this](std::int64_t handle, QByteArray table) {
        if (const int sinkHandle = FJobs.SinkHandle(handle))
            FDelivery.SetTable(sinkHandle, std::move(table));
    });
    FWire->SetProgressHook([this](const wire::TProgressParams& p) { TakeProgress(p); });
    connect(&FDelivery, &TBrokerDelivery::Delivered, this, &TBrokerSession::JobsChanged);
}

void TBrokerSession::MapBigBuffers()
{
    TBrokerWire::MapBigBuffers();
}

bool TBrokerSession::ReadCompletion(wire::TPageBuffer& line, std::int64_t& handle, TReportText& report,
                                    bool* failed, bool* refused)
{
    return TBrokerWire::ReadCompletion(line, handle, report, failed, refused);
}

TBrokerSession::~TBrokerSession()
{
    Disconnect();
}

bool TBrokerSession::IsConnected() const
{
    return FWire->IsOpen();
}

bool TBrokerSession::IsEncrypted() const
{
    return FWire->IsTls();
}

void TBrokerSession::SetLineLimit(std::size_t bytes)
{
    FWire->SetLineLimit(bytes);
}

std::size_t TBrokerSession::LineLimit() const
{
    return FWire->LineLimit();
}

void TBrokerSession::SetCallTimeout(std::chrono::milliseconds timeout)
{
    FWire->SetCallTimeout(timeout);
}

bool TBrokerSession::ConnectLocal(const QString& socketPath, QString* error)
{
    // The old connection is given up before the new one is tried, so a failed attempt leaves the
    // session disconnected and without a user.
    Disconnect();
    const QByteArray path = socketPath.toLocal8Bit();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for a closing zero, which the cleared addr supplies. Where sun_path
    // has 108 bytes, as on Linux, 107 is the longest path.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof addr.sun_path) {
        *error = QStringLiteral("The socket path %1 is empty or too long.").arg(socketPath);
        return false;
    }
    std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    // Non-blocking, so that connect returns at once and FinishConnect can limit the wait.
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

bool TBrokerSession::ConnectTry(const TServerTry& target, QString* error)
{
    Disconnect();
    const QString& host = target.Address;
    const quint16 port = target.Port;
    const QString& shown = target.Name;
    const QString name = shown.contains(':') ? QStringLiteral("[%1]:%2").arg(shown).arg(port)
                                             : QStringLiteral("%1:%2").arg(shown).arg(port);
    if (!FSecurity.Insecure) {
        // A name is passed for the certificate check only when the address differs from it; an
        // empty one makes Tls check against the address itself.
        auto channel = TBrokerChannel::Tls(host, port, FSecurity, Clock::now() + kConnectTimeout,
                                           error, host == shown ? QString() : shown);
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
    // The addresses are tried in the resolver's order until one connects. A failed one leaves fd
    // at -1, which keeps the loop going, and its reason in why, so the message gives the last
    // failure.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            why = SystemError(errno);
            continue;
        }
        if (!FinishConnect(fd, ::connect(fd, a->ai_addr, a->ai_addrlen), &why)) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        *error = QStringLiteral("Cannot connect to the server %1: %2.").arg(name, why);
        return false;
    }
    // Sends small requests at once instead of holding them back until earlier data is
    // acknowledged.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Adopt(TBrokerChannel::Plain(fd), name);
}

// Starts the new connection with a clean state. Clearing FLost lets Lose act again, and dropping
// the limits makes ParamLimits ask this server. NewConnection has to run before a handle of this
// connection is converted, or it could name a job of the previous one.
bool TBrokerSession::Adopt(std::unique_ptr<TBrokerChannel> channel, const QString& serverName)
{
    FWire->Adopt(std::move(channel));
    FServerName = serverName;
    FLost = false;
    FLossReason.clear();
    FLimits.reset();
    FLimitsAsked = false;
    FJobs.NewConnection();
    return true;
}

// Closes the wire and forgets the user. FLost and its reason stay until the next Adopt, so calls
// made in between still say why the connection went.
void TBrokerSession::Disconnect()
{
    FWire->Close();
    // Jobs still running end without their reports; completions already read are delivered.
    InterruptJobs();
    FUserNumber = 0;
    FUserName.clear();
    FUserKeys.reset();
}

bool TBrokerSession::LoginHere(const QString& user, const QString& access, const QString& verify,
                               QString* error, bool* lost)
{
    *lost = false;
    wire::TLoginResult who;
    QString why;
    TLoginRefusal refusal;
    // The user's fields are changed after an Ok alone; the other outcomes return with a message.
    // lost is set just for a broken connection, so the caller can tell it from a refusal.
    switch (FWire->Login({Utf8(user), Utf8(access), Utf8(verify)}, &who, &why, &refusal)) {
    case TOutcome::Ok:
        break;
    case TOutcome::Failed:
        *error = LoginRefusalText(why, refusal);
        return false;
    case TOutcome::Unreadable:
        *error = QStringLiteral("The server's answer to the login could not be read: %1.").arg(why);
        return false;
    case TOutcome::Lost:
        *lost = true;
        // A server that turns the connection away says why before it closes.
        *error = FWire->ServerNotice().isEmpty() ? LossText() : FWire->ServerNotice();
        return false;
    }
    FUserNumber = who.Duz;
    FUserName = QString::fromStdString(who.Name);
    // An answer without keys leaves FUserKeys unset, while one with an empty list sets an empty
    // list, so the two can be told apart.
    FUserKeys.reset();
    if (who.HasKeys) {
        QStringList keys;
        for (const std::string& key : who.Keys)
            keys << QString::fromStdString(key);
        FUserKeys = keys;
    }
    FSignOnName = user;
    return true;
}

void TBrokerSession::ForgetSink(IHostSessionEvents* sink)
{
    // A report already queued for such a job is dropped at delivery, since the job is no longer in
    // the table.
    if (FJobs.ForgetSink(sink))
        emit JobsChanged();
}

std::chrono::steady_clock::time_point TBrokerSession::OldestJobStart() const
{
    return FJobs.OldestStart();
}

void TBrokerSession::CancelAll()
{
    // Handles returns a copy, so the table may shrink while the loop cancels.
    for (int handle : FJobs.Handles())
        CancelRPCAsync(handle);
}

// ---- Failures and completions -----------------------------------------------------------------

QString TBrokerSession::LossText() const
{
    return FLost ? FLossReason : QStringLiteral("There is no connection to the server.");
}

// Common end of the calls: true means the reply may be used, otherwise the user has been told and
// the caller returns its empty value. The callers' TCallScope is still alive here, so no job is
// delivered while a message is open.
bool TBrokerSession::Answered(TOutcome outcome, const QString& name, const QString& why)
{
    switch (outcome) {
    case TOutcome::Ok:
        return true;
    case TOutcome::Failed:
        ShowError(why);
        break;
    case TOutcome::Unreadable:
        ShowError(
            QStringLiteral("The server's answer to %1 could not be read: %2.").arg(name, why));
        break;
    case TOutcome::Lost:
        ReportLoss();
        break;
    }
    return false;
}

void TBrokerSession::ReportLoss()
{
    const QString text = LossText();
    // A reporter, when set, takes the place of the error message.
    if (FLossReporter)
        FLossReporter(text);
    else
        ShowError(text);
}

void TBrokerSession::TakeCompletion(std::int64_t handle, TReportText report, bool failed,
                                    bool refused)
{
    // JobFinished goes out as soon as the end is read, possibly inside a call. The sink hears of
    // it later, when FDelivery hands over the report, and JobsChanged follows that.
    const int sinkHandle = FJobs.SinkHandle(handle);
    if (!sinkHandle)
        return; // nobody could be told
    // Whether a sink still waits for it is decided at delivery: a job may end before the
    // answer to its start has been read.
    emit JobFinished(sinkHandle, failed, refused);
    FDelivery.Queue(sinkHandle, std::move(report));
}

void TBrokerSession::TakeProgress(const wire::TProgressParams& progress)
{
    const int handle = FJobs.SinkHandle(progress.Handle);
    if (!handle)
        return;
    // Told from the event loop, as completions are: a progress may arrive inside a call. A job
    // that has ended or been cancelled meanwhile is no longer in the table: nothing is told.
    const qint64 done = progress.Done;
    const qint64 total = progress.Total;
    // The numbers are copied because progress does not outlive this call. With this as the timer's
    // context, nothing runs once the session is destroyed.
    QTimer::singleShot(0, this, [this, handle, done, total] {
        // Sink returns nullptr both for a missing job and for one without a sink, so Has is asked
        // first: a job nobody waits for still emits JobProgress.
        if (!FJobs.Has(handle))
            return;
        if (IHostSessionEvents* sink = FJobs.Sink(handle))
            sink->OnRPCProgress(handle, done, total);
        emit JobProgress(handle, done, total);
    });
}

void TBrokerSession::Lose(const QString& reason)
{
    // The first reason is kept; later failures of the same connection would only be its
    // consequences.
    if (FLost)
        return;
    FLost = true;
    FLossReason =
        QStringLiteral("The connection to the server (%1) was lost: %2.").arg(FServerName, reason);
    FWire->DropChannel();
    // This only queues the ends of the jobs. The sinks are called from the event loop, as the loss
    // may have been noticed deep inside a call.
    InterruptJobs();
    QTimer::singleShot(0, this, [this] { emit ConnectionLost(FLossReason); });
}

void TBrokerSession::InterruptJobs()
{
    FDelivery.InterruptAll();
}

// ---- IHostSession -----------------------------------------------------------------------------

QString TBrokerSession::CallRPCStr(const QString& name, const TParamList& params)
{
    // Holds back deliveries until the reply has been converted, an error message included. A
    // failed call returns an empty string, which looks the same as an empty answer.
    const TCallScope scope(FDelivery);
    wire::TCallResult reply;
    QString why;
    if (!Answered(FWire->Call({Utf8(name), ToWire(params)}, &reply, &why), name, why))
        return {};
    // A procedure that answers lines gives its first line as text.
    if (reply.IsLines)
        return reply.Lines.empty() ? QString() : QString::fromStdString(reply.Lines.front());
    return QString::fromStdString(reply.Text);
}

bool TBrokerSession::CallRPCBool(const QString& name, const TParamList& params)
{
    // CallRPCStr opens a scope too. Scopes are counted, so deliveries resume when the outer one
    // ends.
    const TCallScope scope(FDelivery);
    return StrToBool(CallRPCStr(name, params));
}

QStringList& TBrokerSession::CallRPCList(const QString& name, const TParamList& params,
                                         QStringList* dest)
{
    const TCallScope scope(FDelivery);
    // Without dest the result lies in FOwnList, and the reference returned shows the new contents
    // after the next such call. The list is cleared before the call, so a failure leaves it empty.
    QStringList& out = dest ? *dest : FOwnList;
    out.clear();
    wire::TCallResult reply;
    QString why;
    if (!Answered(FWire->Call({Utf8(name), ToWire(params)}, &reply, &why), name, why))
        return out;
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

int TBrokerSession::CallRPCAsync(const QString& name, const TParamList& params,
                                 IHostSessionEvents* sink)
{
    // A short job may end while the answer to its start is still being read. The scope keeps that
    // report in the queue until Add has entered the job; delivered earlier, it would find no job
    // and be lost.
    const TCallScope scope(FDelivery);
    std::int64_t serverHandle = 0;
    QString why;
    if (!Answered(FWire->Start({Utf8(name), ToWire(params)}, &serverHandle, &why), name, why))
        return 0;
    const int handle = FJobs.SinkHandle(serverHandle);
    // 0 means that no job was started, so a handle that cannot be converted is reported as a
    // failure and not entered in the table.
    if (!handle) {
        ShowError(QStringLiteral("The server's answer to %1 could not be read: %2.")
                      .arg(name, QStringLiteral("the handle is out of range")));
        return 0;
    }
    FJobs.Add(handle, sink);
    emit JobsChanged();
    return handle;
}

// Asks the server once per connection and keeps the answer. The pointer leads into FLimits and is
// no longer valid after the next Adopt; it is null while no limits are known.
const TParamLimits* TBrokerSession::ParamLimits()
{
    // Before sign-on the server answers nothing but the login; a lost connection is told by
    // the next call of the user's, and asked again once connected again.
    if (FLimitsAsked || FUserNumber <= 0 || FLost || !FWire->IsOpen())
        return FLimits ? &*FLimits : nullptr;
    const TCallScope scope(FDelivery);
    wire::TCallResult reply;
    QString why;
    // Answered is not used here: the user did not ask for this call, so a failure stays silent and
    // the limits remain unknown.
    const TOutcome outcome = FWire->Call({"ZEMOWH LIMITS", {}}, &reply, &why);
    // A refusal or an unreadable answer also counts as asked, so such a server is not asked again.
    // After a loss the question stays open.
    FLimitsAsked = outcome != TOutcome::Lost;
    if (outcome == TOutcome::Ok && reply.IsLines) {
        QStringList lines;
        lines.reserve(static_cast<qsizetype>(reply.Lines.size()));
        for (const std::string& line : reply.Lines)
            lines << QString::fromStdString(line);
        TParamLimits limits = TParamLimits::FromLines(lines);
        if (!limits.IsEmpty())
            FLimits = std::move(limits);
    }
    return FLimits ? &*FLimits : nullptr;
}

// The job leaves the table first, so a report already queued for it is not delivered, even if the
// server finished the job before the cancel arrived.
void TBrokerSession::CancelRPCAsync(int handle)
{
    // Only a job of this session that has not ended yet is cancelled on the server; one of an
    // earlier connection ended with it.
    if (!FJobs.Remove(handle))
        return;
    emit JobsChanged();
    // 0 marks a job of an earlier connection. Sending its number could hit a job of the current
    // one, as the server counts from 1 again.
    const std::int64_t serverHandle = FJobs.ServerHandle(handle);
    if (!serverHandle || FLost || !FWire->IsOpen())
        return;
    // Nobody waits for the answer: the job is forgotten here whatever the server says.
    FWire->Cancel(serverHandle);
}
