#pragma once

// The treatment needs criteria panel: whether needs not yet determined are included, the past
// due date, the order of the listing, and the communities and case managers the report is
// limited to.

#include "mqCriteriaPanel.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrCriteria4;
}

class TfrCriteria4 final : public QFrame, public ICriteriaPanel
{
    Q_OBJECT
    Q_INTERFACES(ICriteriaPanel)
    Q_DISABLE_COPY_MOVE(TfrCriteria4)

public:
    explicit TfrCriteria4(QWidget* parent = nullptr);
    ~TfrCriteria4() override;

    void CancelCriteria() override;
    QString GetCriteria() override;
    void SetCriteria(const QStringList& lines) override;
    bool ValidateCriteria(QString& message) override;

private:
    void pnlCommClick();
    void pnlCaseMgrClick();
    void dbNeedsDateExit();
    // The chosen item of rgSort counted from 0; -1 when none is.
    int SortIndex() const;

    std::unique_ptr<Ui::TfrCriteria4> FUi;
};
