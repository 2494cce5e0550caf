#pragma once

// The snapshot comparison criteria panel: the saved register snapshot to compare with today's
// counts, chosen among the entries of the snapshot file.

#include "mqCriteriaPanel.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrCriteria3;
}

class TFMLister;
class TmqRPCBShim;

class TfrCriteria3 final : public QFrame, public ICriteriaPanel
{
    Q_OBJECT
    Q_INTERFACES(ICriteriaPanel)
    Q_DISABLE_COPY_MOVE(TfrCriteria3)

public:
    explicit TfrCriteria3(QWidget* parent = nullptr);
    ~TfrCriteria3() override;

    void CancelCriteria() override;
    QString GetCriteria() override;
    void SetCriteria(const QStringList& lines) override;
    bool ValidateCriteria(QString& message) override;

private:
    void cbSnapShotsNeedData(const QString& startText, int direction, int position);

    std::unique_ptr<Ui::TfrCriteria3> FUi;
    TmqRPCBShim* FRPCBShim = nullptr;
    TFMLister* FLister = nullptr;
};
