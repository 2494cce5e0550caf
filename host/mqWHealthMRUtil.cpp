/*
 * Wraps the server's procedures as functions: arguments are packed into a parameter list, sent
 * through the current session, and the reply text is decoded into a result. CallList, CallBool and
 * CallStr carry the calls and decide what happens without a session. List calls share one result
 * list, so a later list call overwrites the lines of an earlier one. Replies of filing calls go
 * through FilingResultOf, which separates acceptance from refusal. The record functions at the end
 * make no calls; they change or search records that the caller holds.
 */
#include "mqWHealthMRUtil.h"

#include "mqHost.h"
#include "mqMString.h"
#include "mqParamLimits.h"

namespace {

// Created when the system is loaded, freed when it is unloaded.
QStringList gResultList;
QStringList gCaptureList;
TMultList gResultParams;

QStringList& CallList(const QString& name, const TParamList& params)
{
    if (IHostSession* session = mqSession())
        return session->CallRPCList(name, params, &gResultList);
    // Without a session the list is emptied, so the caller does not take the lines of an earlier
    // call for this one's reply.
    gResultList.clear();
    return gResultList;
}

// A missing session gives false, which the caller cannot tell from a "no" by the server.
bool CallBool(const QString& name, const TParamList& params)
{
    IHostSession* session = mqSession();
    return session && session->CallRPCBool(name, params);
}

// Empty text stands for a missing session. FilingResultOf and PickDefinition read it as not
// accepted with no reason, and GetSortField as 0.
QString CallStr(const QString& name, const TParamList& params)
{
    IHostSession* session = mqSession();
    return session ? session->CallRPCStr(name, params) : QString();
}

} // namespace

QStringList& mqResultList()
{
    return gResultList;
}
QStringList& mqCaptureList()
{
    return gCaptureList;
}
TMultList& mqResultParams()
{
    return gResultParams;
}

QStringList& ListReportTypes()
{
    return CallList(kRpcListrpts, {});
}

bool ValidateAgeRange(const QString& ageRanges)
{
    if (ageRanges.isEmpty())
        return false;
    return CallBool(kRpcValagerg, {TParam::Txt(ageRanges)});
}

// Unlike ValidateAgeRange, this sends an empty range to the server and leaves the verdict to it.
bool ValidateNumRange(const QString& range)
{
    return CallBool(kRpcValnumrg, {TParam::Txt(range)});
}
bool ValidateTextRange(const QString& range)
{
    return CallBool(kRpcValtxtrg, {TParam::Txt(range)});
}

TRangeCheck CheckRange(QChar kind, const QString& text)
{
    const TParamLimits* limits = mqParamLimits();
    // The default result has Known false, which tells the caller to use ValidateAgeRange,
    // ValidateNumRange or ValidateTextRange instead. This also happens when no table of limits was
    // loaded.
    if (!limits || !limits->Offers(kRpcChkrange))
        return {};
    const QString reply = CallStr(kRpcChkrange, {TParam::Chr(kind), TParam::Txt(text)});
    TRangeCheck check;
    // Known is set once the call is made, whatever the reply. An empty reply therefore gives an
    // invalid range with no reason, and RangeRefusalText falls back to its format text.
    check.Known = true;
    check.Valid = reply == QLatin1String("1");
    // For example "0^reversed^The low end is above the high end^low-high" sets Reversed, puts the
    // sentence in Reason and "low-high" in Rule.
    if (!check.Valid && reply.startsWith(QLatin1String("0^"))) {
        const QString caret = QStringLiteral("^");
        check.Reversed = Piece(reply, caret, 2) == QLatin1String("reversed");
        check.Reason = Piece(reply, caret, 3);
        check.Rule = Piece(reply, caret, 4);
    }
    return check;
}

QString RangeRefusalText(const QString& formatText, const TRangeCheck& check)
{
    // Joining leaves a blank at one end when the reason or the rule is empty; trimming removes it,
    // and makes the text empty when both are missing.
    const QString why = QStringList{check.Reason, check.Rule}.join(u' ').trimmed();
    if (why.isEmpty())
        return formatText;
    if (check.Reversed)
        return check.Reason + (check.Rule.isEmpty() ? QString() : QChar(u'\n') + check.Rule);
    return formatText + QChar(u'\n') + why;
}

QStringList& SnapshotList(const QString& startText, int direction)
{
    return CallList(kRpcSnaplist,
                    {TParam::Txt(startText), TParam::Int(direction), TParam::Int(kLongListPage)});
}

QStringList& SourceList(const QString& fileNumber, const QString& startText, int direction)
{
    return CallList(kRpcSrclist, {TParam::Txt(fileNumber), TParam::Txt(startText),
                                  TParam::Int(direction), TParam::Int(kLongListPage)});
}

// "1^45" gives "45". A reply starting with another character, or an empty one, gives empty text,
// which CreateTmpEntry treats as a failure.
QString EntryFromCreateReply(const QString& reply)
{
    return reply.startsWith(u'1') ? Piece(reply, QStringLiteral("^"), 2) : QString();
}

TFilingResult FilingResultOf(const QString& reply)
{
    // Acceptance needs exactly "1"; longer text starting with 1 is not accepted.
    if (reply == QLatin1String("1"))
        return {true, {}};
    // The range 2 to 999 takes the rest of the reply, because Piece returns what is left when the
    // pieces run out. A reason may thus contain carets: "0^In use^try later" gives "In use^try
    // later".
    return {false, reply.startsWith(u'0') ? Piece(reply, QStringLiteral("^"), 2, 999) : QString()};
}

QString CreateTmpEntry(int userNumber, const QString& reportTypeCode, QString* reason)
{
    const QString reply =
        CallStr(kRpcCreatmp, {TParam::Int(userNumber), TParam::Txt(reportTypeCode)});
    const QString entry = EntryFromCreateReply(reply);
    // When given, reason is written on success too, as empty text, so an old message in the
    // caller's variable does not survive.
    if (reason)
        *reason = entry.isEmpty() && reply.startsWith(u'0')
                      ? Piece(reply, QStringLiteral("^"), 2, 999)
                      : QString();
    return entry;
}

TFilingResult DeleteTmpEntry(const QString& entry)
{
    return FilingResultOf(CallStr(kRpcDeltmp, {TParam::Txt(entry)}));
}

TFilingResult FileTmpEntry(const QString& entry, const TMultList& fields)
{
    return FilingResultOf(CallStr(kRpcFiletmp, {TParam::Txt(entry), TParam::List(fields)}));
}

TFilingResult UpdateTmpItem(int userNumber, const QString& entry, const QString& item,
                            QChar category, const TMultList& values)
{
    return FilingResultOf(
        CallStr(kRpcUpdttmp, {TParam::Int(userNumber), TParam::Txt(entry), TParam::Txt(item),
                              TParam::Chr(category), TParam::List(values)}));
}

TFilingResult DeleteTmpItem(const QString& entry, const QString& item, QChar category)
{
    return FilingResultOf(
        CallStr(kRpcDeltype, {TParam::Txt(entry), TParam::Txt(item), TParam::Chr(category)}));
}

TPickResult PickDefinition(int userNumber, const QString& entry)
{
    const QString reply = CallStr(kRpcPickdef, {TParam::Int(userNumber), TParam::Txt(entry)});
    const QString caret = QStringLiteral("^");
    // A "1" without an entry number is not accepted, since there would be nothing to work on.
    // "1^45^1" gives entry 45 with Created true; "1^45" gives the same entry with Created false.
    if (reply.startsWith(QLatin1String("1^")) && !Piece(reply, caret, 2).isEmpty())
        return {true, Piece(reply, caret, 2), Piece(reply, caret, 3) == QLatin1String("1"), {}};
    return {false, {}, false, reply.startsWith(u'0') ? Piece(reply, caret, 2, 999) : QString()};
}

TFilingResult SaveEntrySavepoint(const QString& entry)
{
    return FilingResultOf(CallStr(kRpcSavept, {TParam::Txt(entry)}));
}

// The result tells whether the server put its entry back; values the caller read from the entry
// earlier are not refreshed here and must be fetched again.
TFilingResult RestoreEntrySavepoint(const QString& entry)
{
    return FilingResultOf(CallStr(kRpcRestsp, {TParam::Txt(entry)}));
}

TFilingResult DropEntrySavepoint(const QString& entry)
{
    return FilingResultOf(CallStr(kRpcDropsp, {TParam::Txt(entry)}));
}

// The lines arrive in the shared result list. Copy them before calling GetStoredItems, or the
// offered items are replaced by the stored ones.
QStringList& GetOfferedItems(const QString& category, const QString& reportTypeCode)
{
    return CallList(kRpcGritems, {TParam::Txt(category), TParam::Txt(reportTypeCode)});
}

QStringList& GetStoredItems(const QString& entry, QChar category)
{
    return CallList(kRpcSpitems, {TParam::Txt(entry), TParam::Chr(category)});
}

qint64 GetSortField(const QString& entry)
{
    bool ok = false;
    // Blanks around the number are dropped before converting. Empty text from a failed call does
    // not convert, so it ends as 0 like other text that is not a number.
    const qint64 n = CallStr(kRpcGsortfld, {TParam::Txt(entry)}).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

QString GetReportData(const QString& entry)
{
    return CallStr(kRpcGrscdata, {TParam::Txt(entry)});
}

QStringList& GetScreenValues(const QString& entry, const QString& item)
{
    return CallList(kRpcGetvalft, {TParam::Txt(entry), TParam::Txt(item), TParam::Chr(u'S')});
}

TParamList ReportDescriptionParams(int reportType)
{
    return {TParam::Int(reportType)};
}

// Builds the parameters without calling; their order is the order in which the procedure receives
// them. The page length flag travels as the text "1" or "0".
TParamList GetReportParams(qint64 reportType, const TMultList& criteria, bool unlimitedPageLength)
{
    return {TParam::Int64(reportType), TParam::List(criteria),
            TParam::Txt(BoolToStr(unlimitedPageLength))};
}

// The caller owns the new record and must delete it. Flags start as rfIdle and the job handle as 0
// from the struct's defaults.
TRRecord* NewReportRecord()
{
    auto* record = new TRRecord;
    record->StateText = ReadCommaText(kStateNotRequested);
    return record;
}

void SetRecordState(TRRecord* record, const QByteArray& text, quint8 flags, qint32 handle)
{
    SetRecordState(record, ReadCommaText(text), flags, handle);
}

void SetRecordState(TRRecord* record, const TReportText& report, quint8 flags, qint32 handle)
{
    record->StateText = report;
    // The old table is dropped with the old text, so figures of an earlier report cannot stand
    // beside a new one. A caller that has a table for this report must set it after this call. The
    // criteria fields are left as they were.
    record->Table = {};
    record->Flags = flags;
    record->JobHandle = handle;
}

// Sets the state first, which also clears the table, and then replaces the criteria that
// SetRecordState leaves alone.
void SetRecord(TRRecord* record, const QByteArray& text, quint8 flags, qint32 handle,
               bool hasCriteria, const QString& criteriaText)
{
    SetRecordState(record, text, flags, handle);
    record->HasCriteria = hasCriteria;
    record->CriteriaText = criteriaText;
}

int IndexOfJob(qint32 handle, std::span<TRRecord* const> records)
{
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i] && records[i]->JobHandle == handle)
            return static_cast<int>(i);
    return -1;
}

TRRecord* RecordOfJob(qint32 handle, std::span<TRRecord* const> records)
{
    const int i = IndexOfJob(handle, records);
    // The pointer is the caller's own record, not a copy, so changes made through it show in the
    // span's record.
    return i < 0 ? nullptr : records[static_cast<size_t>(i)];
}
