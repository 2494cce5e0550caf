#pragma once

// The snapshot-saving criteria panel: whether the register counts of the report are saved as
// a snapshot.

#include "mqCriteriaPanel.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrCriteria2;
}

class TfrCriteria2 final : public QFrame, public ICriteriaPanel
{
    Q_OBJECT
    Q_INTERFACES(ICriteriaPanel)
    Q_DISABLE_COPY_MOVE(TfrCriteria2)

public:
    explicit TfrCriteria2(QWidget* parent = nullptr);
    ~TfrCriteria2() override;

    void CancelCriteria() override;
    QString GetCriteria() override;
    void SetCriteria(const QStringList& lines) override;
    bool ValidateCriteria(QString& message) override;

private:
    std::unique_ptr<Ui::TfrCriteria2> FUi;
};
