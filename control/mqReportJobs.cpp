/*
 * Tracks background report jobs through the handle kept in each list line's record; there is no
 * separate table of jobs. Start stores the handle, and Complete and Interrupt look through the
 * records for it, so a call for a handle that no record holds returns -1 and changes nothing.
 * CancelAll has to run before Free, because it reads the handles from the records that Free
 * deletes.
 */
#include "mqReportJobs.h"

#include "mqHost.h"
#include "mqListBox.h"
#include "mqMString.h"
#include "mqReportConstants.h"

namespace {

constexpr int kDiscardPiece = 5;
constexpr int kCriteriaPiece = 6;

} // namespace

TmqReportJobs::TmqReportJobs(TmqListBox* list) : FList(list) {}

void TmqReportJobs::Load(const QStringList& lines)
{
    for (const QString& line : lines)
        FList->Items().Add(line, NewReportRecord());
}

void TmqReportJobs::Free()
{
    // The pointer is cleared as soon as its record is deleted, so a second Free deletes only nulls
    // and Record gives nullptr for the line.
    for (int i = 0; i < FList->Count(); ++i) {
        delete FList->Items().ObjectAs<TRRecord>(i);
        FList->Items().SetObject(i, nullptr);
    }
}

TRRecord* TmqReportJobs::Record(int i) const
{
    if (i < 0 || i >= FList->Count())
        return nullptr;
    return FList->Items().ObjectAs<TRRecord>(i);
}

std::vector<TRRecord*> TmqReportJobs::Records() const
{
    // Null records keep their place, so a position in this vector is also the line's index in the
    // list. Complete and Interrupt rely on that.
    std::vector<TRRecord*> records;
    const int n = FList->Count();
    records.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        records.push_back(Record(i));
    return records;
}

QString TmqReportJobs::Panel(int i) const
{
    if (i < 0 || i >= FList->Count())
        return {};
    return Piece(FList->Items()[i], FList->Delimiter(), kCriteriaPiece);
}

bool TmqReportJobs::TakesCriteria(int i) const
{
    return Panel(i) != kNoCriteria;
}

bool TmqReportJobs::Running(int i) const
{
    const TRRecord* record = Record(i);
    return record && (record->Flags & rfPending);
}

int TmqReportJobs::Start(int i, const TMultList& params, bool unlimitedPageLength,
                         IHostSessionEvents* sink)
{
    // The record must not hold an old handle on entry: without a session the handle is tested as
    // it stands, and an old one would pass for a started job.
    TRRecord* record = Record(i);
    if (!record)
        return 0;
    if (IHostSession* session = mqSession())
        record->JobHandle = session->CallRPCAsync(
            kRpcGetrpt, GetReportParams(FList->GetIEN(i), params, unlimitedPageLength), sink);
    if (record->JobHandle <= 0) {
        SetRecordState(record, kStateNotStarted, rfIdle, 0);
        return 0;
    }
    return record->JobHandle;
}

int TmqReportJobs::Complete(int handle, const TReportText& result)
{
    // Idle records hold handle 0: only a real handle can name a job.
    if (handle <= 0)
        return -1;
    const std::vector<TRRecord*> records = Records();
    TRRecord* record = RecordOfJob(handle, records);
    if (!record)
        return -1;
    // Both lookups come before SetRecordState, which ends the record's hold on the handle they
    // search by.
    const int i = IndexOfJob(handle, records);
    SetRecordState(record, result, rfHasReport | rfNotViewed, 0);
    if (i != -1 && StrToBool(Piece(FList->Items()[i], FList->Delimiter(), kDiscardPiece))) {
        record->HasCriteria = false;
        record->CriteriaText.clear();
    }
    return i;
}

int TmqReportJobs::Interrupt(int handle)
{
    const int i = handle > 0 ? IndexOfJob(handle, Records()) : -1;
    if (i >= 0)
        SetRecordState(Record(i), kStateInterrupted, rfIdle, 0);
    return i;
}

void TmqReportJobs::Cancel(TRRecord* record)
{
    if (!record || record->JobHandle <= 0)
        return;
    if (IHostSession* session = mqSession())
        session->CancelRPCAsync(record->JobHandle);
    SetRecordState(record, kStateNotRequested, rfIdle, 0);
}

void TmqReportJobs::CancelAll() noexcept
{
    try {
        IHostSession* session = mqSession();
        for (TRRecord* record : Records())
            if (record && record->JobHandle > 0) {
                if (session)
                    session->CancelRPCAsync(record->JobHandle);
                record->JobHandle = 0;
            }
    } catch (...) {
    }
}

void TmqReportJobs::AcceptCriteria(TRRecord* record, const QString& captureText)
{
    // A running job has to be cancelled before this, since the record gives up its handle here and
    // a later completion would find no record.
    SetRecord(record, kStateNewCriteria, rfIdle, 0, true, captureText);
}
