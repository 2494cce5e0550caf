#pragma once

// The print preview: a report's pages as they will be printed, drawn as they come into view,
// with Print and Save as PDF, which it hands with its report to an IPreviewPrinter (the print
// service, or a stand-in).

#include "ReportPages.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmPrintPreview;
}

// What the preview's Print and Save as PDF buttons do with its report. Each answers 0 (also
// when the user cancels its dialog), or another code with the reason in error.
class IPreviewPrinter
{
public:
    virtual ~IPreviewPrinter() = default;
    // The print dialog over parent, then the pages printed.
    virtual int PrintReport(const TReportText& report, const QString& pageBreak, QWidget* parent,
                            QString* error) = 0;
    // The file dialog over parent, then the pages saved there as PDF.
    virtual int SaveReportAsPdf(const TReportText& report, const QString& pageBreak,
                                QWidget* parent, QString* error) = 0;
};

class TfrmPrintPreview final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmPrintPreview)

public:
    TfrmPrintPreview(const TReportText& report, const QString& pageBreak, IPreviewPrinter& printer,
                     QWidget* parent = nullptr);
    ~TfrmPrintPreview() override;

    const TReportPages& Pages() const { return *FPages; }

    // Handlers.
    void btnPrintClick();
    void btnSavePdfClick();
    void edPageChange(int page);
    void pvPagesPageChange(int page);

private:
    std::unique_ptr<Ui::TfrmPrintPreview> FUi;
    IPreviewPrinter& FPrinter;
    TReportText FReport;
    QString FPageBreak;
    std::unique_ptr<TReportPages> FPages;
};
