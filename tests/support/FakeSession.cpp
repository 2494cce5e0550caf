/*
 * Answers procedure calls from a script and logs each one before any reply is sought, so refused
 * starts show up too. A synchronous call asks the responder first, then the queue for that name,
 * then the fixed reply. Asynchronous calls skip all three: they only record a job, which waits
 * until Complete or CompleteRaw hands its sink a reply.
 */
#include "FakeSession.h"

#include "mqCommaText.h"
#include "mqMString.h"

namespace {

// The last entry stays in the queue, so "a", "b" gives a, b, b, and a fixed reply for that name is
// no longer reached.
template <typename T>
bool TakeQueued(QHash<QString, std::vector<T>>& queues, const QString& name, T* out)
{
    auto it = queues.find(name);
    if (it == queues.end() || it->empty())
        return false;
    *out = it->front();
    if (it->size() > 1)
        it->erase(it->begin());
    return true;
}

} // namespace

std::vector<FakeSession::TCall> FakeSession::CallsOf(const QString& name) const
{
    std::vector<TCall> calls;
    for (const TCall& c : FCalls)
        if (c.Name == name)
            calls.push_back(c);
    return calls;
}

// The pointer lasts only until CallRPCAsync next adds a job, which may move the vector's storage.
const FakeSession::TJob* FakeSession::Job(int handle) const
{
    for (const TJob& j : FJobs)
        if (j.Handle == handle)
            return &j;
    return nullptr;
}

QString FakeSession::CallRPCStr(const QString& name, const TParamList& params)
{
    FCalls.push_back({TCallKind::Str, name, params});
    if (QStringList lines; FResponder && FResponder(name, params, lines))
        return lines.value(0);
    QString reply;
    if (TakeQueued(FTextQueue, name, &reply))
        return reply;
    return FTexts.value(name);
}

bool FakeSession::CallRPCBool(const QString& name, const TParamList& params)
{
    FCalls.push_back({TCallKind::Bool, name, params});
    if (QStringList lines; FResponder && FResponder(name, params, lines))
        return StrToBool(lines.value(0));
    bool reply = false;
    if (TakeQueued(FBoolQueue, name, &reply))
        return reply;
    return FBools.value(name, false);
}

QStringList& FakeSession::CallRPCList(const QString& name, const TParamList& params,
                                      QStringList* dest)
{
    FCalls.push_back({TCallKind::List, name, params});
    QStringList reply;
    const bool answered = FResponder && FResponder(name, params, reply);
    if (!answered && !TakeQueued(FLineQueue, name, &reply))
        reply = FLines.value(name);
    // Without dest the result lives in FOwnList, which the next such call overwrites.
    QStringList& target = dest ? *dest : FOwnList;
    target = reply;
    return target;
}

int FakeSession::CallRPCAsync(const QString& name, const TParamList& params,
                              IHostSessionEvents* sink)
{
    const int handle = FNextHandle;
    FCalls.push_back({TCallKind::Async, name, params, handle});
    // A handle of 0 or less makes no job and stays in FNextHandle, so later starts return it too
    // until SetNextHandle.
    if (handle > 0) {
        FJobs.push_back({handle, name, params, sink});
        FNextHandle = handle + 1;
    }
    return handle;
}

// The job is only flagged, so a test can still complete it and deliver a late reply.
void FakeSession::CancelRPCAsync(int handle)
{
    FCancelled.push_back(handle);
    for (TJob& j : FJobs)
        if (j.Handle == handle)
            j.Cancelled = true;
}

THostStatus FakeSession::Complete(int handle, const QStringList& lines)
{
    return CompleteRaw(handle, WriteCommaText(lines));
}

THostStatus FakeSession::CompleteRaw(int handle, const QByteArray& commaText)
{
    // Return at once after the sink runs, since it may start a job and invalidate this loop's
    // iterators.
    for (const TJob& j : FJobs)
        if (j.Handle == handle && j.Sink)
            return j.Sink->OnRPCComplete(handle, ReadCommaText(commaText));
    return THostStatus::Failed;
}
