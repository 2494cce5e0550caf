#pragma once

// The report type's description frame: one read-only memo. As a criteria panel it has no
// criteria: the text stays empty and it is always valid.

#include "mqCriteriaPanel.h"

#include <QWidget>

#include <memory>

class QPlainTextEdit;

namespace Ui {
class TfrReportTypeDesc;
}

class TfrReportTypeDesc final : public QWidget, public ICriteriaPanel
{
    Q_OBJECT
    Q_INTERFACES(ICriteriaPanel)
    Q_DISABLE_COPY_MOVE(TfrReportTypeDesc)

public:
    explicit TfrReportTypeDesc(QWidget* parent = nullptr);
    ~TfrReportTypeDesc() override;

    QPlainTextEdit* memRTypeDesc() const;

    void CancelCriteria() override {}
    QString GetCriteria() override { return {}; }
    void SetCriteria(const QStringList&) override {}
    bool ValidateCriteria(QString&) override { return true; }

private:
    std::unique_ptr<Ui::TfrReportTypeDesc> FUi;
};
