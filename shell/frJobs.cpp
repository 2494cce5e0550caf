/*
 * Shows the running report jobs in the status bar and cancels one of them. Refresh does the work:
 * it is called on the session's job changes, the control's signals and a one-second ticker, and
 * rebuilds the display from the session and the control each time. Between calls only the progress
 * of each running type is kept, by type index. The control is held by plain pointers, so
 * SetControl(nullptr) must come before the control is deleted.
 */
#include "frJobs.h"

#include "BrokerSession.h"
#include "ui_frJobs.h"

#include "mqWHealthMR_TLB.h"

#include <algorithm>

TfrJobs::TfrJobs(TBrokerSession& session, QWidget* parent)
    : QFrame(parent), FUi(std::make_unique<Ui::TfrJobs>()), FSession(session)
{
    FUi->setupUi(this);
    FTicker.setInterval(1000);
    connect(&FTicker, &QTimer::timeout, this, &TfrJobs::Refresh);
    connect(&FSession, &TBrokerSession::JobsChanged, this, &TfrJobs::Refresh);
    connect(FUi->btnCancelJob, &QToolButton::clicked, this, &TfrJobs::btnCancelJobClick);
    Refresh();
}

TfrJobs::~TfrJobs() = default;

void TfrJobs::SetControl(QWidget* control)
{
    // A control that is replaced must not go on refreshing this view with its signals.
    if (FControl)
        disconnect(FControl, nullptr, this, nullptr);
    FControl = control;
    // Null when the control lacks this interface; CancelTarget then finds nothing to cancel.
    FReports = qobject_cast<ImqWomensHealthMRXReports*>(control);
    // The indexes belong to the previous control's list of types.
    FProgress.clear();
    if (FControl) {
        connect(FControl, SIGNAL(ReportStatesChanged()), this, SLOT(Refresh()));
        // A control without progress (an older module) has no such signal: the bar stays busy.
        if (FControl->metaObject()->indexOfSignal("ReportProgress(int,qlonglong,qlonglong)") >= 0)
            connect(FControl, SIGNAL(ReportProgress(int, qlonglong, qlonglong)), this,
                    SLOT(ControlReportProgress(int, qlonglong, qlonglong)));
    }
    Refresh();
}

// The selected type wins when its job is pending; otherwise a single pending type is taken. With
// type 2 selected but idle, type 5 pending alone gives 5, while 5 and 7 together give -1.
int TfrJobs::CancelTarget() const
{
    if (!FReports)
        return -1;
    const int selected = FReports->SelectedReportType();
    if (selected >= 0 && FReports->ReportPending(selected))
        return selected;
    int only = -1;
    const int types = static_cast<int>(FReports->ReportTypeLines().size());
    for (int i = 0; i < types; ++i) {
        if (!FReports->ReportPending(i))
            continue;
        if (only >= 0)
            return -1; // several run: the user picks one
        only = i;
    }
    return only;
}

void TfrJobs::btnCancelJobClick()
{
    const int target = CancelTarget();
    if (target < 0)
        return;
    // The control cancels the selected type's job: the target is selected for it, and the
    // user's selection comes back afterwards.
    const int selected = FReports->SelectedReportType();
    if (target != selected)
        FReports->SelectReportType(target);
    FReports->CancelSelectedReport();
    if (target != selected)
        FReports->SelectReportType(selected);
    Refresh();
}

void TfrJobs::ControlReportProgress(int index, qlonglong done, qlonglong total)
{
    // The first report for an index creates its entry. The time goes along because the time left
    // is worked out from it, and Refresh drops the entry again if the type is no longer pending.
    FProgress[index].Update(done, total, std::chrono::steady_clock::now());
    Refresh();
}

void TfrJobs::Refresh()
{
    const int running = FSession.RunningJobs();
    setVisible(running > 0);
    const int target = CancelTarget();
    FUi->btnCancelJob->setEnabled(target >= 0);
    // A type line is split at its carets and the second piece is shown, so "7^Some report" gives
    // "Some report".
    FUi->btnCancelJob->setToolTip(
        target >= 0
            ? tr("Cancel the retrieval of %1")
                  .arg(FReports->ReportTypeLines().value(target).section(QLatin1Char('^'), 1, 1))
            : tr("Select the running report type to cancel"));
    // A type whose job ended, or was cancelled, starts afresh.
    for (auto it = FProgress.begin(); it != FProgress.end();)
        it = FReports && FReports->ReportPending(it->first) ? std::next(it) : FProgress.erase(it);
    // This comes after the pruning, so progress of finished jobs does not survive into the next
    // run. The start of the oldest job is read only past this point, where a job exists.
    if (running == 0) {
        FTicker.stop();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto oldest =
        std::chrono::duration_cast<std::chrono::seconds>(now - FSession.OldestJobStart());
    const auto shown = FProgress.find(target);
    const TJobProgress none;
    const TJobProgress& progress = shown != FProgress.end() ? shown->second : none;
    const int percent = progress.Percent();
    // A negative percent means it is not known. A maximum of 0 makes QProgressBar show its busy
    // animation, and the value is raised to 0 below.
    FUi->pbJobs->setMaximum(percent >= 0 ? 100 : 0);
    FUi->pbJobs->setValue(std::max(percent, 0));
    FUi->pbJobs->setTextVisible(percent >= 0);
    const QString told = ProgressText(progress, now);
    FUi->lblJobs->setText(told.isEmpty() ? JobsText(running, oldest)
                                         : JobsText(running, oldest) + QStringLiteral(" \u2013 ") + told);
    QStringList tips;
    // Entries outlive the pruning above only while FReports is set, so it is used here without a
    // check.
    for (const auto& [index, each] : FProgress) {
        const QString text = ProgressText(each, now);
        if (!text.isEmpty())
            tips << QStringLiteral("%1: %2").arg(
                        FReports->ReportTypeLines().value(index).section(QLatin1Char('^'), 1, 1),
                        text);
    }
    setToolTip(tips.join(QLatin1Char('\n')));
    // Starting an active timer would restart its interval, and frequent progress signals could
    // then keep putting off the tick.
    if (!FTicker.isActive())
        FTicker.start();
}

QString JobsText(int running, std::chrono::seconds oldest)
{
    // A negative duration is shown as 0:00.
    const long long s = std::max<long long>(0, oldest.count());
    // Minutes are not carried into hours: 65 s gives 1:05 and 3700 s gives 61:40.
    const QString elapsed =
        QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return running == 1 ? QObject::tr("1 report running (%1)").arg(elapsed)
                        : QObject::tr("%1 reports running (oldest %2)").arg(running).arg(elapsed);
}
