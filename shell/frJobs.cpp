/*
 * Refresh does all the displaying: it reads the session's job count afresh instead of tracking
 * starts and ends, so an extra call does no harm. The session's signal, the control's signal and a
 * one-second ticker all lead to it. JobsText makes the label from the count and the oldest job's
 * age.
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
    // Without this the previous control would go on calling Refresh, and setting the same one
    // twice would connect it twice.
    if (FControl)
        disconnect(FControl, nullptr, this, nullptr);
    FControl = control;
    FReports = qobject_cast<ImqWomensHealthMRXReports*>(control);
    if (FControl)
        connect(FControl, SIGNAL(ReportStatesChanged()), this, SLOT(Refresh()));
    Refresh();
}

void TfrJobs::btnCancelJobClick()
{
    if (FReports)
        FReports->CancelSelectedReport();
}

void TfrJobs::Refresh()
{
    const int running = FSession.RunningJobs();
    setVisible(running > 0);
    FUi->btnCancelJob->setEnabled(FReports &&
                                  FReports->ReportPending(FReports->SelectedReportType()));
    if (running == 0) {
        FTicker.stop();
        return;
    }
    // Read only after the return for zero, so there is a job to be the oldest.
    const auto oldest = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - FSession.OldestJobStart());
    FUi->lblJobs->setText(JobsText(running, oldest));
    if (!FTicker.isActive())
        FTicker.start();
}

QString JobsText(int running, std::chrono::seconds oldest)
{
    // A negative age counts as 0. Minutes do not roll over into hours: 65 s gives 1:05, 3725 s
    // gives 62:05.
    const long long s = std::max<long long>(0, oldest.count());
    const QString elapsed =
        QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return running == 1 ? QObject::tr("1 report running (%1)").arg(elapsed)
                        : QObject::tr("%1 reports running (oldest %2)").arg(running).arg(elapsed);
}
