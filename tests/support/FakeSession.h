#pragma once

// A scripted host session: replies per procedure name, a log of every call, and async jobs
// that a test completes or fails by hand.

#include "mqHostSession.h"
#include "mqParamLimits.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class FakeSession final : public IHostSession
{
public:
    enum class TCallKind
    {
        Str,
        Bool,
        List,
        Async
    };

    struct TCall
    {
        TCallKind Kind;
        QString Name;
        TParamList Params;
        int Handle = 0; // Async only
    };

    struct TJob
    {
        int Handle;
        QString Name;
        TParamList Params;
        IHostSessionEvents* Sink;
        bool Cancelled = false;
    };

    // Scripted replies. A procedure without one answers empty text, false, or no lines.
    void SetText(const QString& name, const QString& reply) { FTexts[name] = reply; }
    void SetBool(const QString& name, bool reply) { FBools[name] = reply; }
    void SetLines(const QString& name, const QStringList& reply) { FLines[name] = reply; }
    // Replies taken in order, one per call; the last repeats.
    void QueueText(const QString& name, const QString& reply) { FTextQueue[name].push_back(reply); }
    void QueueBool(const QString& name, bool reply) { FBoolQueue[name].push_back(reply); }
    void QueueLines(const QString& name, const QStringList& reply)
    {
        FLineQueue[name].push_back(reply);
    }
    // Answers calls before the scripted replies: returning true with the reply lines answers
    // the call (a text or Boolean call takes the first line, read as M truth for a Boolean).
    using TResponder =
        std::function<bool(const QString& name, const TParamList& params, QStringList& reply)>;
    void SetResponder(TResponder responder) { FResponder = std::move(responder); }
    // Answers to CallRPCAsync; 0 makes the next start fail.
    void SetNextHandle(int handle) { FNextHandle = handle; }

    // The log.
    const std::vector<TCall>& Calls() const { return FCalls; }
    std::vector<TCall> CallsOf(const QString& name) const;
    int CountOf(const QString& name) const { return static_cast<int>(CallsOf(name).size()); }
    void ClearCalls() { FCalls.clear(); }

    // Jobs.
    const std::vector<TJob>& Jobs() const { return FJobs; }
    const TJob* Job(int handle) const;
    QList<int> Cancelled() const { return FCancelled; }
    // Delivers the lines (written as comma text) or raw comma text to the job's sink.
    THostStatus Complete(int handle, const QStringList& lines);
    THostStatus CompleteRaw(int handle, const QByteArray& commaText);

    // IHostSession
    QString CallRPCStr(const QString& name, const TParamList& params) override;
    bool CallRPCBool(const QString& name, const TParamList& params) override;
    QStringList& CallRPCList(const QString& name, const TParamList& params,
                             QStringList* dest) override;
    int CallRPCAsync(const QString& name, const TParamList& params,
                     IHostSessionEvents* sink) override;
    void CancelRPCAsync(int handle) override;
    // The table of limits, as the server's lines give it; none until set (an older server).
    void SetParamLimits(const QStringList& lines) { FLimits = TParamLimits::FromLines(lines); }
    void ClearParamLimits() { FLimits.reset(); }
    const TParamLimits* ParamLimits() override { return FLimits ? &*FLimits : nullptr; }

private:
    std::optional<TParamLimits> FLimits;
    QHash<QString, QString> FTexts;
    QHash<QString, bool> FBools;
    QHash<QString, QStringList> FLines;
    QHash<QString, std::vector<QString>> FTextQueue;
    QHash<QString, std::vector<bool>> FBoolQueue;
    QHash<QString, std::vector<QStringList>> FLineQueue;
    std::vector<TCall> FCalls;
    std::vector<TJob> FJobs;
    QList<int> FCancelled;
    QStringList FOwnList;
    TResponder FResponder;
    int FNextHandle = 1;
};
