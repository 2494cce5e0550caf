/*
 * Holds finished jobs in a queue and hands them to their sinks from zero timers, one per event
 * loop turn. Queue and InterruptAll fill it, DeliverNext empties it, and TBrokerJobs says at that
 * moment who still waits. A delivery that may not happen yet is retried by timer, or made when a
 * pop-up hides.
 */
#include "BrokerDelivery.h"

#include "BrokerJobs.h"
#include "mqHostSession.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace {

// How soon a held delivery is tried again; no signal tells that a call has ended.
constexpr std::chrono::milliseconds kHeldDeliveryRetry{50};

} // namespace

TBrokerDelivery::TBrokerDelivery(TBrokerJobs& jobs) : FJobs(jobs)
{
    // Pop-up menus closing, see eventFilter.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void TBrokerDelivery::Queue(int handle, TReportText report)
{
    QByteArray table;
    if (auto it = FTables.find(handle); it != FTables.end()) {
        table = std::move(it->second);
        FTables.erase(it);
    }
    FCompletions.push_back({handle, std::move(report), false, std::move(table)});
    ScheduleDelivery();
}

void TBrokerDelivery::InterruptAll()
{
    for (const int handle : FJobs.Handles()) {
        // A job whose report has already been read keeps it; a second entry would find the job
        // gone from the table.
        const bool queued =
            std::any_of(FCompletions.begin(), FCompletions.end(),
                        [handle](const TCompletion& c) { return c.Handle == handle; });
        if (!queued)
            FCompletions.push_back({handle, {}, true});
    }
    ScheduleDelivery();
}

void TBrokerDelivery::ScheduleDelivery()
{
    if (FDeliveryScheduled || FCompletions.empty())
        return;
    FDeliveryScheduled = true;
    QTimer::singleShot(0, this, &TBrokerDelivery::DeliverNext);
}

bool TBrokerDelivery::CanDeliver() const
{
    return !FDelivering && FCallDepth == 0 && !QApplication::activePopupWidget();
}

bool TBrokerDelivery::DeliverOne()
{
    while (!FCompletions.empty()) {
        TCompletion done = std::move(FCompletions.front());
        FCompletions.pop_front();
        IHostSessionEvents* sink = nullptr;
        // Taking the job out before its sink is called means the sink sees a table without it, and
        // a later entry for the same handle is skipped.
        if (!FJobs.Take(done.Handle, &sink))
            continue;
        FDelivering = true;
        if (sink && done.Interrupted)
            sink->OnRPCInterrupted(done.Handle);
        else if (sink && !done.Table.isEmpty())
            sink->OnRPCTable(done.Handle, done.Table);
        if (sink && !done.Interrupted)
            sink->OnRPCComplete(done.Handle, done.Report);
        // Cleared before the signal, whose receivers may run code that asks for a delivery.
        FDelivering = false;
        emit Delivered();
        return true;
    }
    return false;
}

void TBrokerDelivery::DeliverNext()
{
    FDeliveryScheduled = false;
    if (!CanDeliver()) {
        if (!FCompletions.empty()) {
            FDeliveryScheduled = true;
            QTimer::singleShot(kHeldDeliveryRetry, this, &TBrokerDelivery::DeliverNext);
        }
        return;
    }
    DeliverOne();
    ScheduleDelivery();
}

// A pop-up menu hides before the command chosen from it runs: what it held is delivered now,
// so that the command finds the jobs as they are ("Cancel" of a job that has just ended does
// nothing).
bool TBrokerDelivery::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && !FCompletions.empty() && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->windowType() == Qt::Popup) {
        // CanDeliver is asked again each time, because a sink may open a pop-up itself.
        while (CanDeliver() && DeliverOne()) {
        }
    }
    return QObject::eventFilter(watched, event);
}
