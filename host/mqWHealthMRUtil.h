#pragma once

// The utility module: one routine per remote procedure, the shared lists, and the routines of
// the per-report-type records.

#include "mqReportTable.h"
#include "mqHostSession.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>

// Procedure names.
inline const QString kRpcListrpts = QStringLiteral("ZEMOWHRP LISTRPTS");
inline const QString kRpcListrpds = QStringLiteral("ZEMOWHRP LISTRPDS");
inline const QString kRpcGetrpt = QStringLiteral("ZEMOWHRP GETRPT");
inline const QString kRpcValagerg = QStringLiteral("ZEMOWHRP VALAGERG");
inline const QString kRpcValnumrg = QStringLiteral("ZEMOWHRP VALNUMRG");
inline const QString kRpcValtxtrg = QStringLiteral("ZEMOWHRP VALTXTRG");
inline const QString kRpcChkrange = QStringLiteral("ZEMOWHRP CHKRANGE");
inline const QString kRpcLimits = QStringLiteral("ZEMOWH LIMITS");
inline const QString kRpcSnaplist = QStringLiteral("ZEMOWHRP SNAPLIST");
inline const QString kRpcSrclist = QStringLiteral("ZEMOWHRP SRCLIST");
inline const QString kRpcCreatmp = QStringLiteral("ZEMOWHR3 CREATMP");
inline const QString kRpcDeltmp = QStringLiteral("ZEMOWHR3 DELTMP");
inline const QString kRpcFiletmp = QStringLiteral("ZEMOWHR3 FILETMP");
inline const QString kRpcUpdttmp = QStringLiteral("ZEMOWHR3 UPDTTMP");
inline const QString kRpcDeltype = QStringLiteral("ZEMOWHR3 DELTYPE");
inline const QString kRpcGritems = QStringLiteral("ZEMOWHR3 GRITEMS");
inline const QString kRpcSpitems = QStringLiteral("ZEMOWHR3 SPITEMS");
inline const QString kRpcGsortfld = QStringLiteral("ZEMOWHR3 GSORTFLD");
inline const QString kRpcGrscdata = QStringLiteral("ZEMOWHR3 GRSCDATA");
inline const QString kRpcGetvalft = QStringLiteral("ZEMOWHR3 GETVALFT");
inline const QString kRpcPickdef = QStringLiteral("ZEMOWHR3 PICKDEF");
inline const QString kRpcSavept = QStringLiteral("ZEMOWHR3 SAVEPT");
inline const QString kRpcRestsp = QStringLiteral("ZEMOWHR3 RESTSP");
inline const QString kRpcDropsp = QStringLiteral("ZEMOWHR3 DROPSP");

// The page size of every long-list request.
inline constexpr int kLongListPage = 30;

// The shared result list: every list call of this module puts its reply here, replacing what
// it held. Copy lines out before the next such call.
QStringList& mqResultList();
// The result list's pairs: where the criteria conversion delivers its parameter list.
TMultList& mqResultParams();
// The scratch list in which panels assemble their criteria capture text.
QStringList& mqCaptureList();

// ZEMOWHRP LISTRPTS: the report type lines.
QStringList& ListReportTypes();
// ZEMOWHRP VALAGERG: false without a call when the text is empty.
bool ValidateAgeRange(const QString& ageRanges);
// ZEMOWHRP VALNUMRG, ZEMOWHRP VALTXTRG.
bool ValidateNumRange(const QString& range);
bool ValidateTextRange(const QString& range);
// ZEMOWHRP CHKRANGE, where the server has it (its table of limits names it): the range check
// of kind ('A' age groups, 'N' numeric, 'F' text) with what is wrong. Known false when the
// server has no such call (the caller then uses the check of its kind, as before) and then
// nothing was asked.
struct TRangeCheck
{
    bool Known = false;
    bool Valid = false;
    bool Reversed = false; // the ends (or an age group's ages) are in the wrong order
    QString Reason;        // what is wrong, empty when the server did not say
    QString Rule;          // the format of the kind, empty when the server did not say
};
TRangeCheck CheckRange(QChar kind, const QString& text);
// The text of a refused range: for a reversed one the reason and the rule; else the given
// text (the check's own), then the reason and rule on a line of their own when known.
QString RangeRefusalText(const QString& formatText, const TRangeCheck& check);
// ZEMOWHRP SNAPLIST, ZEMOWHRP SRCLIST: one long-list page of kLongListPage lines at most.
QStringList& SnapshotList(const QString& startText, int direction);
QStringList& SourceList(const QString& fileNumber, const QString& startText, int direction);
// The answer of a filing procedure: "1" when it filed, "0^reason" when it refused. A failed
// call (reported to the user by the session) answers nothing: not accepted, no reason.
struct TFilingResult
{
    bool Accepted = false;
    QString Reason;
};
TFilingResult FilingResultOf(const QString& reply);

// ZEMOWHR3 CREATMP: the new entry number, or empty text when the reply is not "1^number"; then
// reason (when given) receives the server's reason, empty when it gave none.
QString CreateTmpEntry(int userNumber, const QString& reportTypeCode, QString* reason = nullptr);
// ZEMOWHR3 DELTMP, FILETMP, UPDTTMP, DELTYPE.
TFilingResult DeleteTmpEntry(const QString& entry);
TFilingResult FileTmpEntry(const QString& entry, const TMultList& fields);
TFilingResult UpdateTmpItem(int userNumber, const QString& entry, const QString& item,
                            QChar category, const TMultList& values);
TFilingResult DeleteTmpItem(const QString& entry, const QString& item, QChar category);
// ZEMOWHR3 PICKDEF: the entry to work on once a saved definition is picked. The owner works
// on the definition itself, of which the server keeps a savepoint; anyone else works on a
// private copy the server makes (Created). Accepted false with the server's reason when it
// refuses; false without a reason when the call failed (the session reported it).
struct TPickResult
{
    bool Accepted = false;
    QString Entry;
    bool Created = false;
    QString Reason;
};
TPickResult PickDefinition(int userNumber, const QString& entry);
// ZEMOWHR3 SAVEPT, RESTSP, DROPSP: keeps a savepoint of the entry on the server, puts the
// entry back as it was then, or drops the savepoint.
TFilingResult SaveEntrySavepoint(const QString& entry);
TFilingResult RestoreEntrySavepoint(const QString& entry);
TFilingResult DropEntrySavepoint(const QString& entry);
// ZEMOWHR3 GRITEMS: the items of a category offered for a report type code.
QStringList& GetOfferedItems(const QString& category, const QString& reportTypeCode);
// ZEMOWHR3 SPITEMS: the items of a category stored in the entry.
QStringList& GetStoredItems(const QString& entry, QChar category);
// ZEMOWHR3 GSORTFLD: the stored sort field's number, 0 when the reply is not a number.
qint64 GetSortField(const QString& entry);
// ZEMOWHR3 GRSCDATA: report name ^ separate-page flag ^ count type code.
QString GetReportData(const QString& entry);
// ZEMOWHR3 GETVALFT: the values stored for a screen item.
QStringList& GetScreenValues(const QString& entry, const QString& item);

// Parameters of the two procedures called outside this module.
TParamList ReportDescriptionParams(int reportType);
TParamList GetReportParams(qint64 reportType, const TMultList& criteria, bool unlimitedPageLength);

// CREATMP's reply rule, on its own so that it can be read without a session.
QString EntryFromCreateReply(const QString& reply);

// Per-report-type state.
enum TRFlag : quint8
{
    rfIdle = 1,
    rfPending = 2,
    rfHasReport = 4,
    rfNotViewed = 8
};

inline const QByteArray kStateNotRequested =
    QByteArrayLiteral("\"A request for report generation has not been made...\"");
inline const QByteArray kStateInProgress =
    QByteArrayLiteral("\"Report Retrieval is in progress...\"");
inline const QByteArray kStateNewCriteria =
    QByteArrayLiteral("\"New criteria has been defined but report not yet retrieved.\"");
// A job that ended with the connection to the server, and a start the server refused: the
// record is idle again and its report can be asked for again.
inline const QByteArray kStateInterrupted =
    QByteArrayLiteral("\"Report retrieval was interrupted: the connection to the server was "
                      "lost. Retrieve the report again.\"");
inline const QByteArray kStateNotStarted =
    QByteArrayLiteral("\"The report could not be started. Retrieve the report to try again.\"");

struct TRRecord
{
    TReportText StateText; // the lines of a state text or of the report received
    quint8 Flags = rfIdle;
    qint32 JobHandle = 0;
    bool HasCriteria = false;
    QString CriteriaText;
    TReportTable Table; // the report's table part, when the server sent one with it
};

TRRecord* NewReportRecord();
// A state text arrives as comma text and is kept as the lines it reads as; a report is kept as
// it arrived, sharing its buffer.
void SetRecordState(TRRecord* record, const QByteArray& text, quint8 flags, qint32 handle);
void SetRecordState(TRRecord* record, const TReportText& report, quint8 flags, qint32 handle);
void SetRecord(TRRecord* record, const QByteArray& text, quint8 flags, qint32 handle,
               bool hasCriteria, const QString& criteriaText);
// The first record, from the top, holding the job handle; -1 / nullptr when none does.
int IndexOfJob(qint32 handle, std::span<TRRecord* const> records);
TRRecord* RecordOfJob(qint32 handle, std::span<TRRecord* const> records);
