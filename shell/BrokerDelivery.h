#pragma once

// When the completions of jobs reach their sinks. Completions are queued as they are read and
// handed over from the event loop, one per turn, also inside the loop of a modal dialog or
// message box (the user may work in a dialog for long, and what it decides at its end must see
// the jobs as they are). Never inside a synchronous call (the box of its failure included),
// inside another delivery, or while a pop-up menu is open: the menu offers commands for the
// state it opened on. What a menu held is handed over when it hides, before the command chosen
// from it runs. Whether a sink still waits is decided at delivery, from the job table: a job
// cancelled or forgotten in the meantime gets nothing.

#include "mqCommaText.h"

#include <QObject>

#include <deque>
#include <map>

class TBrokerJobs;

class TBrokerDelivery final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBrokerDelivery)

public:
    // Watches the application's pop-up menus from now on.
    explicit TBrokerDelivery(TBrokerJobs& jobs);

    // Counts a synchronous call under way for as long as it lives: nothing is delivered inside.
    class TCallScope final
    {
        Q_DISABLE_COPY_MOVE(TCallScope)

    public:
        explicit TCallScope(TBrokerDelivery& delivery) : FDepth(delivery.FCallDepth) { ++FDepth; }
        ~TCallScope() { --FDepth; }

    private:
        int& FDepth;
    };

    // The report of a job, by the handle its sink knows.
    void Queue(int handle, TReportText report);
    // The table part of the completion of handle that is queued next.
    void SetTable(int handle, QByteArray table) { FTables[handle] = std::move(table); }
    // The end of every job in the table that has no completion queued yet: its connection is
    // gone, and its sink is told it was interrupted.
    void InterruptAll();

signals:
    // A job has left the table with its delivery.
    void Delivered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TCompletion
    {
        int Handle;
        TReportText Report;
        bool Interrupted = false; // the job ended with its connection
        QByteArray Table;         // the report's table part, when it came with one
    };
    std::map<int, QByteArray> FTables; // table parts waiting for their completion

    bool CanDeliver() const;
    // Delivers the first completion whose sink still waits; false when none was left.
    bool DeliverOne();
    void ScheduleDelivery();
    void DeliverNext();

    TBrokerJobs& FJobs;
    std::deque<TCompletion> FCompletions;
    bool FDeliveryScheduled = false;
    bool FDelivering = false;
    int FCallDepth = 0; // inside a synchronous call (its failure's box included)
};
