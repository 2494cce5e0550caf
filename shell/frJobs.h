#pragma once

// The status bar's view of the report jobs: while any runs, how many run and for how long the
// oldest has, and Cancel for the selected report type's job or, when only one report runs, for
// that one (named in its tooltip). The bar shows that job's progress as its server tells it:
// the percent and, once steady, the time left; a busy bar with the units done without a
// total, or before any progress. The view's tooltip gives each running type's. Hidden
// otherwise.

#include <QFrame>
#include <QTimer>

#include "JobProgress.h"

#include <chrono>
#include <map>
#include <memory>

class ImqWomensHealthMRXReports;
class TBrokerSession;

namespace Ui {
class TfrJobs;
}

class TfrJobs final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrJobs)

public:
    TfrJobs(TBrokerSession& session, QWidget* parent = nullptr);
    ~TfrJobs() override;

    // The control whose report types Cancel acts on; nullptr when there is none.
    void SetControl(QWidget* control);

    // Handlers. Refresh is a slot: the control, loaded from its module, is connected to it by
    // its signal's name.
    void btnCancelJobClick();
    Q_SLOT void Refresh();
    Q_SLOT void ControlReportProgress(int index, qlonglong done, qlonglong total);

private:
    // The report type Cancel acts on; -1 when none.
    int CancelTarget() const;

    std::unique_ptr<Ui::TfrJobs> FUi;
    TBrokerSession& FSession;
    QWidget* FControl = nullptr;
    ImqWomensHealthMRXReports* FReports = nullptr;
    QTimer FTicker; // the elapsed time, while jobs run
    std::map<int, TJobProgress> FProgress; // of the running report types, by index
};

// "1 report running (0:05)", "3 reports running (oldest 12:40)".
QString JobsText(int running, std::chrono::seconds oldest);
