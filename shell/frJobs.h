#pragma once

// The status bar's view of the report jobs: while any runs, a busy bar, how many run and for
// how long the oldest has, and Cancel for the selected report type's job or, when only one
// report runs, for that one (named in its tooltip). Hidden otherwise.

#include <QFrame>
#include <QTimer>

#include <chrono>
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

private:
    // The report type Cancel acts on; -1 when none.
    int CancelTarget() const;

    std::unique_ptr<Ui::TfrJobs> FUi;
    TBrokerSession& FSession;
    QWidget* FControl = nullptr;
    ImqWomensHealthMRXReports* FReports = nullptr;
    QTimer FTicker; // the elapsed time, while jobs run
};

// "1 report running (0:05)", "3 reports running (oldest 12:40)".
QString JobsText(int running, std::chrono::seconds oldest);
