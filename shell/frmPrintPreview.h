#pragma once

// The print preview: a report's pages as they will be printed, drawn as they come into view,
// with Print and Save as PDF.

#include "ReportPages.h"

#include <QDialog>

#include <memory>

class TShellPrintService;

namespace Ui {
class TfrmPrintPreview;
}

class TfrmPrintPreview final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmPrintPreview)

public:
    TfrmPrintPreview(const TReportText& report, const QString& pageBreak,
                     TShellPrintService& service, QWidget* parent = nullptr);
    ~TfrmPrintPreview() override;

    const TReportPages& Pages() const { return *FPages; }

    // Handlers.
    void btnPrintClick();
    void btnSavePdfClick();
    void edPageChange(int page);
    void pvPagesPageChange(int page);

private:
    std::unique_ptr<Ui::TfrmPrintPreview> FUi;
    TShellPrintService& FService;
    TReportText FReport;
    QString FPageBreak;
    std::unique_ptr<TReportPages> FPages;
};
