#pragma once

// One connection's traffic for the session (see BrokerSession.h): requests with ids, each
// caller waiting on the socket alone for its reply up to a deadline, and the lines read
// between, which are replies or complete notifications. A completion is read straight into its
// report's buffer and handed to the completion hook; a reply nobody waits for any more (its
// caller timed out, or it answers a cancel) is dropped. When the connection breaks, the break
// hook is told why (perhaps more than once for one break) and is to drop the channel. Nothing
// here enters the event loop; the channel's Readable signal brings what arrives between calls.
// The JSON documents of the messages stay inside BrokerWire.cpp.

#include "BrokerChannel.h"
#include "WireProtocol.h"
#include "mqCommaText.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

// How a request ended.
enum class TWireOutcome
{
    Ok,
    Failed,     // the server answered with an error, or not in time: error says which
    Unreadable, // the answer came but is not what the method gives: error says why
    Lost        // no connection, or it broke (error is left as it was)
};

// What a refused sign-on says beyond its text (-1: not said; an older server says neither): a
// lock and the seconds it still holds, or that one more failure locks for LockSeconds.
struct TLoginRefusal
{
    int LockedSeconds = -1;
    int TriesLeft = -1;
    int LockSeconds = -1;
};

class TBrokerWire final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBrokerWire)

public:
    using TOutcome = TWireOutcome;

    // A completion: its handle on this connection, its report, failed (the job's error or a
    // completion that could not be read) and refused (see ReadCompletion).
    using TCompletionHook =
        std::function<void(std::int64_t handle, TReportText report, bool failed, bool refused)>;
    using TBreakHook = std::function<void(const QString& reason)>;
    // A progress notification, read and checked (one that is not well formed is dropped).
    using TProgressHook = std::function<void(const wire::TProgressParams& progress)>;

    TBrokerWire(TCompletionHook completed, TBreakHook broke);
    ~TBrokerWire() override;

    // A new connection: a new framer, no replies awaited.
    void Adopt(std::unique_ptr<TBrokerChannel> channel);
    // Lets the channel go (later when inside its own signal); what was framed stays.
    void DropChannel();
    // Lets the channel go with everything read from it.
    void Close();
    bool IsOpen() const { return FChannel != nullptr; }
    bool IsTls() const { return FChannel && FChannel->IsTls(); }

    void SetProgressHook(TProgressHook hook) { FProgress = std::move(hook); }
    void SetLineLimit(std::size_t bytes);
    std::size_t LineLimit() const { return FLineLimit; }
    void SetCallTimeout(std::chrono::milliseconds timeout) { FCallTimeout = timeout; }

    // Each sends its request and waits for the reply, but Cancel, whose reply nobody waits
    // for. A reply that comes too late is dropped.
    TOutcome Login(const wire::TLoginParams& codes, wire::TLoginResult* who, QString* error,
                   TLoginRefusal* refusal = nullptr);
    // The error the server sent on its own before closing (it turned the connection away, e.g.
    // when busy); empty when none came on this connection.
    const QString& ServerNotice() const { return FNotice; }
    TOutcome Call(const wire::TCallParams& call, wire::TCallResult* reply, QString* error);
    // handle: the job's handle on this connection.
    TOutcome Start(const wire::TCallParams& call, std::int64_t* handle, QString* error);
    void Cancel(std::int64_t handle);

    // See TBrokerSession::ReadCompletion and TBrokerSession::MapBigBuffers.
    // table (when given) receives the table part of a completion with lines, else is left empty.
    static bool ReadCompletion(wire::TPageBuffer& line, std::int64_t& handle, TReportText& report,
                               bool* failed, bool* refused, QByteArray* table = nullptr);
    // Told a completion's table part just before the completion hook is told the completion.
    using TTableHook = std::function<void(std::int64_t handle, QByteArray table)>;
    void SetTableHook(TTableHook hook) { FTableHook = std::move(hook); }
    static void MapBigBuffers();

private:
    struct TExchange; // one request's params, and its reply once read

    // Sends a request of the method and waits for its reply.
    TOutcome Exchange(std::string_view method, TExchange* x, QString* error);
    bool WriteAll(const std::string& line);
    // Reads what the socket holds into the framer; false with a reason when the connection
    // closed (the lines read before it are still to be taken).
    bool ReadAvailable(QString* closed);
    // Handles the lines read; stores the reply to waitId when it is among them.
    void TakeLines(qint64 waitId, TExchange* reply);
    void ChannelReadable();

    TCompletionHook FCompleted;
    TTableHook FTableHook;
    TBreakHook FBroke;
    TProgressHook FProgress;
    std::unique_ptr<TBrokerChannel> FChannel;
    bool FInReadable = false; // inside the channel's signal: it is deleted later
    std::unique_ptr<wire::TLineFramer> FFramer;
    std::size_t FLineLimit = std::size_t{1} << 30;
    std::chrono::milliseconds FCallTimeout{std::chrono::minutes(2)};
    qint64 FNextId = 1;
    std::set<qint64> FIgnoredIds; // replies nobody waits for any more
    QString FNotice;
};
