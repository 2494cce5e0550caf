#include "BrokerWire.h"

#include "WireJson.h"

#include <cerrno>
#include <cstring>
#include <malloc.h>
#include <poll.h>

using wire::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kReadChunk = std::size_t{256} << 10;

QString SystemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Where the lines of a completion begin in the message's buffer, which becomes the report's.
class TStartsSink final : public wire::ICompleteSink
{
public:
    // The index is reserved at once for the most lines the message can hold (each line is
    // a string of two quotes and a comma at least), so that it is never grown and moved; the
    // room not used is given back at the end.
    void Begin(std::size_t lines) override
    {
        Starts.ReserveMost(static_cast<qsizetype>(lines ? lines : Most));
    }
    void LineAt(std::size_t start) override { Starts.push_back(static_cast<qsizetype>(start)); }
    void Table(std::string_view json) override
    {
        TablePart = QByteArray(json.data(), static_cast<qsizetype>(json.size()));
    }

    std::size_t Most = 0;
    TLineStarts Starts;
    QByteArray TablePart;
};

TReportText OneLine(QByteArrayView utf8)
{
    TReportText report;
    report.AppendLine(utf8);
    return report;
}

} // namespace

TBrokerWire::TBrokerWire(TCompletionHook completed, TBreakHook broke)
    : FCompleted(std::move(completed)), FBroke(std::move(broke))
{
}

TBrokerWire::~TBrokerWire() = default;

void TBrokerWire::MapBigBuffers()
{
    static const bool done = ::mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0;
    (void)done;
}

void TBrokerWire::Adopt(std::unique_ptr<TBrokerChannel> channel)
{
    FChannel = std::move(channel);
    FFramer = std::make_unique<wire::TLineFramer>(FLineLimit);
    FIgnoredIds.clear();
    FNotice.clear();
    connect(FChannel.get(), &TBrokerChannel::Readable, this, &TBrokerWire::ChannelReadable);
}

void TBrokerWire::DropChannel()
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

void TBrokerWire::Close()
{
    DropChannel();
    FFramer.reset();
}

void TBrokerWire::SetLineLimit(std::size_t bytes)
{
    FLineLimit = bytes;
    if (FFramer)
        FFramer->SetLimit(bytes);
}

// ---- Requests ---------------------------------------------------------------------------------

struct TBrokerWire::TExchange
{
    explicit TExchange(json params) : Params(std::move(params)) {}

    json Params;
    bool Answered = false;
    bool Failed = false;
    json Result;
    wire::TError Error;
    json ErrorData; // the error's data, when it has an object
};

namespace {

// The result of an answered request as decode reads it, or Unreadable with its reason.
template <class TValue, class TDecode>
TBrokerWire::TOutcome Decoded(TBrokerWire::TOutcome outcome, const json& result, TDecode decode,
                              TValue* value, QString* error)
{
    if (outcome != TBrokerWire::TOutcome::Ok)
        return outcome;
    std::string bad;
    if (!decode(result, *value, &bad)) {
        *error = QString::fromStdString(bad);
        return TBrokerWire::TOutcome::Unreadable;
    }
    return outcome;
}

} // namespace

TBrokerWire::TOutcome TBrokerWire::Login(const wire::TLoginParams& codes, wire::TLoginResult* who,
                                         QString* error, TLoginRefusal* refusal)
{
    TExchange x(wire::EncodeLogin(codes));
    const TOutcome outcome = Exchange(wire::kLogin, &x, error);
    if (refusal && outcome == TOutcome::Failed && x.ErrorData.is_object()) {
        const auto number = [&](const char* key) {
            const json& v = x.ErrorData.value(key, json());
            return v.is_number_integer() && v.get<long long>() >= 0 && v.get<long long>() < 1 << 30
                       ? v.get<int>()
                       : -1;
        };
        refusal->LockedSeconds = number("lockedSeconds");
        refusal->TriesLeft = number("triesLeft");
        refusal->LockSeconds = number("lockSeconds");
    }
    return Decoded(outcome, x.Result, wire::DecodeLoginResult, who, error);
}

TBrokerWire::TOutcome TBrokerWire::Call(const wire::TCallParams& call, wire::TCallResult* reply,
                                        QString* error)
{
    TExchange x(wire::EncodeCall(call));
    return Decoded(Exchange(wire::kCall, &x, error), x.Result, wire::DecodeCallResult, reply,
                   error);
}

TBrokerWire::TOutcome TBrokerWire::Start(const wire::TCallParams& call, std::int64_t* handle,
                                         QString* error)
{
    TExchange x(wire::EncodeCall(call));
    return Decoded(Exchange(wire::kStart, &x, error), x.Result, wire::DecodeHandle, handle, error);
}

void TBrokerWire::Cancel(std::int64_t handle)
{
    if (!FChannel)
        return;
    // Nobody waits for the answer: the job is forgotten whatever the server says.
    const qint64 id = FNextId++;
    FIgnoredIds.insert(id);
    WriteAll(wire::MakeRequest(id, wire::kCancel, wire::EncodeHandle(handle)));
}

TBrokerWire::TOutcome TBrokerWire::Exchange(std::string_view method, TExchange* x, QString* error)
{
    if (!FChannel)
        return TOutcome::Lost;
    const qint64 id = FNextId++;
    if (!WriteAll(wire::MakeRequest(id, method, x->Params)))
        return TOutcome::Lost;
    const Clock::time_point deadline = Clock::now() + FCallTimeout;
    TakeLines(id, x); // lines read earlier may hold it
    while (!x->Answered) {
        if (!FChannel)
            return TOutcome::Lost;
        int waitError = 0;
        if (!FChannel->Wait(POLLIN, deadline, waitError)) {
            FIgnoredIds.insert(id);
            *error = QStringLiteral("The server did not answer in time.");
            return TOutcome::Failed;
        }
        if (waitError) {
            FBroke(SystemError(waitError));
            continue;
        }
        QString closed;
        const bool open = ReadAvailable(&closed);
        // Lines that arrived before a close are still taken: the reply may be among them.
        TakeLines(id, x);
        if (!open)
            FBroke(closed);
    }
    if (x->Failed) {
        *error = QString::fromStdString(x->Error.Message);
        if (error->isEmpty())
            *error = QStringLiteral("The server refused the request (code %1).").arg(x->Error.Code);
        return TOutcome::Failed;
    }
    return TOutcome::Ok;
}

bool TBrokerWire::WriteAll(const std::string& line)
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
                FBroke(QStringLiteral("the server does not read its requests"));
                return false;
            }
            if (waitError) {
                FBroke(SystemError(waitError));
                return false;
            }
            int probeError = 0;
            if (FChannel->Wait(POLLIN, Clock::now(), probeError) || probeError) {
                QString closed;
                const bool open = ReadAvailable(&closed);
                TakeLines(0, nullptr);
                if (!open) {
                    FBroke(closed);
                    return false;
                }
                if (!FChannel)
                    return false;
            }
            continue;
        }
        FBroke(n < 0 ? SystemError(errno) : QStringLiteral("the connection was closed"));
        return false;
    }
    return true;
}

// ---- Reading ----------------------------------------------------------------------------------

bool TBrokerWire::ReadAvailable(QString* closed)
{
    if (!FChannel) {
        *closed = QStringLiteral("there is no connection");
        return false;
    }
    for (;;) {
        // Into the framer's buffer: a big message is read where it becomes the report.
        std::size_t room = 0;
        char* const to = FFramer->Space(kReadChunk, &room);
        const ssize_t n = FChannel->Recv(to, room);
        if (n > 0) {
            FFramer->Commit(static_cast<std::size_t>(n));
            // Past the line limit nothing more is read: the lines before the long one are
            // taken, then the connection is dropped.
            if (FFramer->IsOversize() || static_cast<std::size_t>(n) < room)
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

void TBrokerWire::TakeLines(qint64 waitId, TExchange* reply)
{
    if (!FFramer)
        return;
    wire::TPageBuffer line;
    for (;;) {
        const wire::TLineFramer::TStatus status = FFramer->Next(line);
        if (status == wire::TLineFramer::TStatus::NeedMore)
            return;
        if (status == wire::TLineFramer::TStatus::Oversize) {
            FBroke(QStringLiteral("the server sent a message over the size limit"));
            return;
        }
        std::int64_t handle = 0;
        TReportText report;
        bool failed = false, refused = false;
        QByteArray table;
        if (ReadCompletion(line, handle, report, &failed, &refused, &table)) {
            if (!table.isEmpty() && FTableHook)
                FTableHook(handle, std::move(table));
            FCompleted(handle, std::move(report), failed, refused);
            continue;
        }
        wire::TMessage message;
        wire::TError bad;
        if (!wire::ParseMessage(line, message, bad, wire::kAnswerBounds)) {
            FBroke(QStringLiteral("the server sent a message that could not be read (%1)")
                       .arg(QString::fromStdString(bad.Message)));
            return;
        }
        if (message.Kind == wire::TMessageKind::Notification) {
            // Progress only informs: one that cannot be read is dropped, not a broken wire.
            wire::TProgressParams progress;
            std::string why;
            if (message.Method == wire::kProgress && FProgress &&
                wire::DecodeProgress(message.Params, progress, &why))
                FProgress(progress);
            continue; // a completion without params, or a notification not ours to know
        }
        if (message.Kind == wire::TMessageKind::Request)
            continue; // the server asks nothing of us
        if (!message.Id.is_number_integer()) {
            // The server's own word before it closes (it turned the connection away), or an
            // error about a line of ours it could not read: that caller times out.
            if (message.Kind == wire::TMessageKind::Error)
                FNotice = QString::fromStdString(message.Error.Message);
            continue;
        }
        const auto id = message.Id.get<qint64>();
        if (FIgnoredIds.erase(id))
            continue;
        if (reply && id == waitId) {
            reply->Answered = true;
            reply->Failed = message.Kind == wire::TMessageKind::Error;
            if (reply->Failed) {
                reply->Error = message.Error;
                const json whole = json::parse(std::string_view(line), nullptr, false);
                if (whole.is_object() && whole.contains("error") && whole["error"].is_object())
                    reply->ErrorData = whole["error"].value("data", json());
            }
            else
                reply->Result = std::move(message.Result);
        }
    }
}

void TBrokerWire::ChannelReadable()
{
    FInReadable = true;
    QString closed;
    const bool open = ReadAvailable(&closed);
    TakeLines(0, nullptr);
    if (!open)
        FBroke(closed);
    FInReadable = false;
}

bool TBrokerWire::ReadCompletion(wire::TPageBuffer& line, std::int64_t& handle, TReportText& report,
                                 bool* failed, bool* refused, QByteArray* table)
{
    report = TReportText();
    TStartsSink sink;
    sink.Most = line.size() / 3 + 1;
    std::string error, why;
    bool refusedFlag = false;
    const wire::TCompleteRead read =
        wire::ReadComplete(line, sink, handle, &error, &why, &refusedFlag);
    if (failed)
        *failed = read == wire::TCompleteRead::Error || read == wire::TCompleteRead::Bad;
    if (refused)
        *refused = read == wire::TCompleteRead::Lines && refusedFlag;
    switch (read) {
    case wire::TCompleteRead::Other:
        return false;
    case wire::TCompleteRead::Lines:
        if (table)
            *table = std::move(sink.TablePart);
        sink.Starts.ShrinkToFit();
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
