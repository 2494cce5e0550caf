#pragma once

// The host session seam: the only road from the system to the M server.

#include "mqCommaText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <vector>

// Ordered (key, value) text pairs. As a parameter the server receives an array subscripted
// by the keys as written: "\"BWCC\",\"12\"" is the subscripts BWCC and 12, ".02" a number.
class TMultList final
{
public:
    struct TPair
    {
        QString Key;
        QString Value;
        bool operator==(const TPair&) const = default;
    };

    void Add(const QString& key, const QString& value) { FPairs.push_back({key, value}); }
    void Clear() { FPairs.clear(); }
    void Append(const TMultList& other)
    {
        FPairs.insert(FPairs.end(), other.FPairs.begin(), other.FPairs.end());
    }
    int Count() const { return static_cast<int>(FPairs.size()); }
    bool IsEmpty() const { return FPairs.empty(); }
    const TPair& operator[](int i) const { return FPairs.at(static_cast<size_t>(i)); }
    auto begin() const { return FPairs.begin(); }
    auto end() const { return FPairs.end(); }
    bool operator==(const TMultList&) const = default;

private:
    std::vector<TPair> FPairs;
};

enum class TParamKind
{
    Int,
    Chr,
    Txt,
    Int64,
    List
};

// One remote procedure parameter.
struct TParam
{
    TParamKind Kind = TParamKind::Txt;
    qint64 Number = 0; // Int, Int64
    QString Text;      // Chr (one character), Txt
    TMultList Pairs;   // List

    static TParam Int(int n) { return {TParamKind::Int, n, {}, {}}; }
    static TParam Int64(qint64 n) { return {TParamKind::Int64, n, {}, {}}; }
    static TParam Chr(QChar c) { return {TParamKind::Chr, 0, QString(c), {}}; }
    static TParam Txt(const QString& s) { return {TParamKind::Txt, 0, s, {}}; }
    static TParam List(const TMultList& l) { return {TParamKind::List, 0, {}, l}; }

    bool operator==(const TParam&) const = default;
};

using TParamList = std::vector<TParam>;

// Result of an event operation: never an exception.
enum class THostStatus
{
    Ok = 0,
    Failed = 1
};

// The sink of asynchronous calls. Implementations catch everything and return a status.
class IHostSessionEvents
{
public:
    virtual ~IHostSessionEvents() = default;
    // A finished job: the reply lines, read straight from the wire into one UTF-8 buffer that
    // the receiver may keep (copies share it).
    virtual THostStatus OnRPCComplete(int handle, const TReportText& result) noexcept = 0;
    // The table part of a counting report (JSON text of an object, see mqReportTable.h), told
    // just before OnRPCComplete of the same handle when the server sent one.
    virtual THostStatus OnRPCTable(int, const QByteArray&) noexcept { return THostStatus::Ok; }
    // A job that ended without a result because the connection to the server was lost; it can
    // be started again once the session is connected again.
    virtual THostStatus OnRPCInterrupted(int) noexcept { return THostStatus::Ok; }
    // How far a running job is: units done and their total (-1 when not known). Only while
    // the job runs; a server that does not tell sends none.
    virtual THostStatus OnRPCProgress(int, qint64 /*done*/, qint64 /*total*/) noexcept
    {
        return THostStatus::Ok;
    }
    // The two other operations of the sink: accepted and ignored.
    virtual THostStatus OnSessionEvent2(const QVariant&, const QVariant&, const QVariant&) noexcept
    {
        return THostStatus::Ok;
    }
    virtual THostStatus OnSessionEvent3(const QVariant&, const QVariant&) noexcept
    {
        return THostStatus::Ok;
    }
};

class TParamLimits;

// The host's session. A failed call is reported to the user by the session itself; the call
// then returns an empty text, false, or no lines.
class IHostSession
{
public:
    virtual ~IHostSession() = default;
    virtual QString CallRPCStr(const QString& name, const TParamList& params) = 0;
    virtual bool CallRPCBool(const QString& name, const TParamList& params) = 0;
    // Replaces the lines of dest with the reply and returns it; without dest the session's own
    // list is returned, valid until the next call.
    virtual QStringList& CallRPCList(const QString& name, const TParamList& params,
                                     QStringList* dest = nullptr) = 0;
    // Starts the call and returns its job handle (above 0) at once, or 0 when it could not start.
    virtual int CallRPCAsync(const QString& name, const TParamList& params,
                             IHostSessionEvents* sink) = 0;
    // Asks the session to stop the job; a later completion naming it is not delivered.
    virtual void CancelRPCAsync(int handle) = 0;
    // The server's table of the longest text each procedure parameter takes (mqParamLimits.h),
    // asked for once per connection without a word to the user; none when the server offers
    // none (an older server) or the host does not ask.
    virtual const TParamLimits* ParamLimits() { return nullptr; }
};
