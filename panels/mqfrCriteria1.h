#pragma once

// The procedures and communities criteria panel: a date range, optional age groups, and the
// procedures and communities the report is limited to.

#include "mqCriteriaPanel.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrCriteria1;
}

class TmqDateRangeDlg;

class TfrCriteria1 final : public QFrame, public ICriteriaPanel
{
    Q_OBJECT
    Q_INTERFACES(ICriteriaPanel)
    Q_DISABLE_COPY_MOVE(TfrCriteria1)

public:
    explicit TfrCriteria1(QWidget* parent = nullptr);
    ~TfrCriteria1() override;

    void CancelCriteria() override;
    QString GetCriteria() override;
    void SetCriteria(const QStringList& lines) override;
    bool ValidateCriteria(QString& message) override;

    TmqDateRangeDlg* DateRangeDlg() const { return FDateRangeDlg; }
    // "begin to end", each date in the host's display form.
    QString RangeText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void acGetDateRangeExecute();
    bool edAgeRangeKeyPress(QChar key);
    void cbAgeClick();
    void pnlProcClick();
    void pnlCommClick();

    std::unique_ptr<Ui::TfrCriteria1> FUi;
    TmqDateRangeDlg* FDateRangeDlg = nullptr;
};
