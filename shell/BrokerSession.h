#pragma once

// The host session over the wire protocol: JSON-RPC lines on a Unix domain socket (the private
// local server) or TCP (a shared server, after login).
//
// Everything runs on the GUI thread. A synchronous call writes its request and then waits on
// the socket alone until its reply arrives: the event loop is not entered, so no other handler
// runs meanwhile. Completions of jobs are always queued and handed to their sinks later from
// the event loop, one per turn, also while a modal dialog or message box runs; never from
// inside a synchronous call (the box of its failure included) or another delivery, and not
// while a pop-up menu is open: those held when a menu closes are handed over at once, before
// the command chosen from it runs, so that the command sees them.
//
// Failures: a failed call shows the server's message through ShowError and returns an empty
// text, false or no lines. Once the connection is lost every call fails and each failure is
// reported through the loss reporter (ShowError unless the host sets one); each job still
// running ends with OnRPCInterrupted, in turn with the completions received before the loss.
// Connecting again (the host's reconnect) gives handles that no earlier job ever had, so
// nothing of an old connection can be taken for a new job. A job that fails on the server
// completes with the server's error text as its one line (no box: the control shows whatever
// text a completion carries).
//
// The session is made of parts in files of their own: TBrokerWire (BrokerWire.h) sends each
// request and waits for its reply on the socket; TBrokerJobs (BrokerJobs.h) keeps the running
// jobs under the handles their sinks know, across connections; TBrokerDelivery
// (BrokerDelivery.h) decides when a completion is handed to its sink. Connecting, signing on
// and the host's calls are here. No JSON in this header or the parts': the wire's documents
// stay inside BrokerWire.cpp.

#include "BrokerChannel.h"
#include "BrokerDelivery.h"
#include "BrokerJobs.h"
#include "mqHostSession.h"
#include "mqParamLimits.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TBrokerWire;
namespace wire {
struct TProgressParams;
}
enum class TWireOutcome;

// A shared server as the user named it: HOST (a name or an address) and PORT.
struct TServerAddress
{
    QString Host;
    quint16 Port = 0;
    bool operator==(const TServerAddress&) const = default;
};

class TBrokerSession final : public QObject, public IHostSession
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBrokerSession)

public:
    explicit TBrokerSession(QObject* parent = nullptr);
    ~TBrokerSession() override;

    // Connecting; false with a reason in error (nothing is shown).
    bool ConnectLocal(const QString& socketPath, QString* error);
    // TLS unless the security says insecure (see BrokerChannel.h); set it before connecting.
    // Several servers (the instances of a replicated set): the first that answers, in order;
    // a name that resolves to several addresses is tried at each, each certificate checked
    // against the name. False with the reason of each server tried.
    bool ConnectServers(const QList<TServerAddress>& servers, QString* error);
    bool ConnectTcp(const QString& host, quint16 port, QString* error)
    {
        return ConnectServers({{host, port}}, error);
    }
    void SetTransportSecurity(const TTransportSecurity& security) { FSecurity = security; }
    // Connects again to the TCP servers of the last ConnectServers (the server closes a
    // connection that has not signed on within its sign-on timeout, while the user may still
    // be typing; after a loss the primary may be another instance now).
    bool ReconnectTcp(QString* error);
    // Over TCP, logs in with the codes. On the local socket, where the server knows the peer,
    // empty codes just ask who the user is. False with the server's reason (nothing is shown).
    // A server that answers "not the primary" (or closes without a word) is left for the
    // primary it names, then for the other servers in order, each tried once, the codes sent
    // to the one that answers.
    bool Login(const QString& user, const QString& access, const QString& verify, QString* error);
    void Disconnect();

    bool IsConnected() const;
    bool IsEncrypted() const;
    // The connection broke (until the next connect).
    bool IsLost() const { return FLost; }
    // How the server is named to the user: HOST:PORT, or the socket path unless set.
    QString ServerName() const { return FServerName; }
    void SetServerName(const QString& name) { FServerName = name; }
    qint64 UserNumber() const { return FUserNumber; }
    QString UserName() const { return FUserName; }
    // The keys of the signed-on user; none when the server named none (every key).
    std::optional<QStringList> UserKeys() const { return FUserKeys; }
    // The user name of the last successful sign-on, kept when the connection is lost, so that
    // signing on again asks only for the codes.
    QString SignOnName() const { return FSignOnName; }

    // The longest line read from the server (reports arrive as one line). A longer line is
    // refused once the limit is passed, without reading the rest: the connection is lost. The
    // default is the application's setting kLineLimitKey (bytes, at least kMinLineLimit), else
    // kDefaultLineLimit, above any real report (the longest measured are some 82 MB).
    static constexpr std::size_t kDefaultLineLimit = std::size_t{1} << 30;
    static constexpr std::size_t kMinLineLimit = std::size_t{1} << 20;
    static constexpr const char* kLineLimitKey = "Session/LineLimit";
    void SetLineLimit(std::size_t bytes);
    std::size_t LineLimit() const;
    // How long a synchronous call waits for its reply; a late reply is dropped.
    void SetCallTimeout(std::chrono::milliseconds timeout);
    // Forgets every job of the sink: their completions are never delivered. For a sink that is
    // about to be destroyed.
    void ForgetSink(IHostSessionEvents* sink);
    // Jobs started and not yet completed, cancelled or forgotten.
    int RunningJobs() const { return FJobs.Count(); }
    // When the oldest of them started; the epoch when none runs.
    std::chrono::steady_clock::time_point OldestJobStart() const;
    // Cancels every job (as CancelRPCAsync does each).
    void CancelAll();
    // Tells the user that a call failed for want of a connection; the text says what was lost.
    using TLossReporter = std::function<void(const QString& text)>;
    void SetLossReporter(TLossReporter reporter) { FLossReporter = std::move(reporter); }

    // Reads a message line that may be a complete notification. A completion gives true with
    // its handle (0 when it names no job) and the report its sink receives: its lines, read
    // straight into the report's buffer, or its error as the one line, or, when it is wrong,
    // the reason as the one line. False for any other line: ParseMessage is to read it.
    // failed: the job's error or a wrong completion; refused: the report says it could not be
    // made (the "refused" flag).
    static bool ReadCompletion(wire::TPageBuffer& line, std::int64_t& handle, TReportText& report,
                               bool* failed = nullptr, bool* refused = nullptr);
    // Keeps the buffers of big messages out of the heap, so that their memory goes back to the
    // system once they are freed (glibc would otherwise raise its threshold for mapped blocks
    // to 32 MiB after the first big free, and keep later buffers as free heap). For the
    // process; the session's constructor calls it.
    static void MapBigBuffers();

    // IHostSession
    QString CallRPCStr(const QString& name, const TParamList& params) override;
    bool CallRPCBool(const QString& name, const TParamList& params) override;
    QStringList& CallRPCList(const QString& name, const TParamList& params,
                             QStringList* dest = nullptr) override;
    int CallRPCAsync(const QString& name, const TParamList& params,
                     IHostSessionEvents* sink) override;
    void CancelRPCAsync(int handle) override;
    // Asks the server for its table once per connection, after sign-on; a server without the
    // call (or a failure) gives none for the connection, and nothing is shown.
    const TParamLimits* ParamLimits() override;

signals:
    // Emitted once, from the event loop, when the connection is lost.
    void ConnectionLost(const QString& reason);
    // A job's completion has arrived (it is delivered later): failed when the server sent an
    // error instead of lines, refused when its report says it could not be made.
    void JobFinished(int handle, bool failed, bool refused);
    // The set of running jobs changed.
    void JobsChanged();
    // How far running job handle is (total -1: not known); after its sink was told.
    void JobProgress(int handle, qint64 done, qint64 total);

private:
    // One address to try: where to connect, and the name given for it (checked against the
    // certificate, shown to the user).
    struct TServerTry
    {
        QString Address;
        quint16 Port = 0;
        QString Name;
    };
    bool ConnectTry(const TServerTry& target, QString* error);
    // Connects to the first untried of FTries, from first on; marks each tried.
    bool ConnectUntried(std::size_t first, std::vector<bool>& tried, QString* error);
    bool LoginHere(const QString& user, const QString& access, const QString& verify,
                   QString* error, bool* lost);
    bool Adopt(std::unique_ptr<TBrokerChannel> channel, const QString& serverName);
    // What a call that found no connection says.
    QString LossText() const;
    // True when the request of the procedure name was answered; otherwise false once the
    // failure is shown (the loss through the loss reporter).
    bool Answered(TWireOutcome outcome, const QString& name, const QString& why);
    void TakeCompletion(std::int64_t handle, TReportText report, bool failed, bool refused);
    void TakeProgress(const wire::TProgressParams& progress);
    void Lose(const QString& reason);
    void InterruptJobs();
    void ReportLoss();

    std::unique_ptr<TBrokerWire> FWire;
    TBrokerJobs FJobs;
    TBrokerDelivery FDelivery{FJobs};
    TTransportSecurity FSecurity;
    QList<TServerAddress> FServers; // of the last ConnectServers
    std::vector<TServerTry> FTries; // their addresses
    std::size_t FCurrent = 0;       // the one connected
    QString FServerName;
    qint64 FUserNumber = 0;
    QString FUserName;
    std::optional<QStringList> FUserKeys;
    std::optional<TParamLimits> FLimits; // of this connection
    bool FLimitsAsked = false;
    QString FSignOnName;
    bool FLost = false;
    QString FLossReason;
    TLossReporter FLossReporter;
    QStringList FOwnList;
};
