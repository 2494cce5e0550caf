#pragma once

// The report records and their jobs. Each line of the report type list carries one TRRecord,
// owned here from Load to Free. A job is started for a line with its criteria parameters and
// its handle kept in the line's record; its completion, its end with the connection and its
// cancel each set the record's state whole. Nothing here shows anything: the control repaints
// and refreshes the pane after each change.

#include "mqHostSession.h"
#include "mqWHealthMRUtil.h"

#include <QString>
#include <QStringList>

#include <vector>

class TmqListBox;

// Asked before a running job gives way to another start or to new criteria.
inline const QString kMsgJobPending =
    QStringLiteral("An active job is currently pending. Do you wish to cancel it?");
// Told when criteria are asked of a report type that takes none: the window shows it in
// double quotes, an unattended run's error gives the sentence alone.
inline const QString kTextNoCriteria =
    QStringLiteral("This report does not require any criteria to be specified.");
inline const QString kMsgNoCriteria = QLatin1Char('"') + kTextNoCriteria + QLatin1Char('"');

// The key a user must hold to run any report type, and the refusal when it is missing (the
// server's own text for a call without its key).
inline const QString kReportsKey = QStringLiteral("WH REPORTS");
inline QString MissingKeyText(const QString& key)
{
    return QStringLiteral("You do not hold the key this needs: %1.").arg(key);
}

class TmqReportJobs final
{
public:
    explicit TmqReportJobs(TmqListBox* list);
    TmqReportJobs(const TmqReportJobs&) = delete;
    TmqReportJobs& operator=(const TmqReportJobs&) = delete;

    // Adds each line to the list with a new record, in order.
    void Load(const QStringList& lines);
    // Releases every record (LoadReportTypes's counterpart).
    void Free();

    // The record of line i; nullptr outside the list.
    TRRecord* Record(int i) const;
    std::vector<TRRecord*> Records() const;
    // Line i's criteria panel name (piece 6); empty outside the list.
    QString Panel(int i) const;
    // Whether line i's report type needs criteria: its panel is not kNoCriteria.
    bool TakesCriteria(int i) const;
    bool Running(int i) const;

    // Starts line i's job, whose record shows the retrieval in progress already, and keeps its
    // handle in the record. A start the session could not make (it has said why) leaves the
    // record idle, saying so; then 0.
    int Start(int i, const TMultList& params, bool unlimitedPageLength, IHostSessionEvents* sink);
    // A finished job: its record takes the report (and drops its criteria where the line says
    // so). The line's index; -1 when no record holds the handle.
    int Complete(int handle, const TReportText& result);
    // A job that ended with the connection: its record is idle again. The line's index, or -1.
    int Interrupt(int handle);
    // Cancels the record's job, if it runs, leaving the record idle.
    void Cancel(TRRecord* record);
    // Cancels every running job without a word, so that no completion reaches freed records.
    void CancelAll() noexcept;
    // Criteria accepted for the record: kept, and the record idle again.
    static void AcceptCriteria(TRRecord* record, const QString& captureText);

private:
    TmqListBox* FList;
};
