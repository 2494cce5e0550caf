#pragma once

// Printing through the system's printers (or to a PDF file) with the pages of ReportPages: the
// host's print service, and what the preview's buttons do. The system's printers are the
// queues of the print system (PrintQueue.h), which the print dialog lists. The print and file dialogs can be
// replaced so that tests and hosts answer them without showing them.

#include "frmPrintPreview.h"
#include "mqHost.h"

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

class TShellPrintService final : public IHostPrintService, public IPreviewPrinter
{
public:
    // Asks for a printer and its settings: false when the user cancels.
    using TPrintDialogRunner = std::function<bool(QPrinter&, QWidget* parent)>;
    // Asks for the name of a PDF file: empty when the user cancels.
    using TFileDialogRunner = std::function<QString(QWidget* parent)>;

    TShellPrintService();

    int PrintText(const TReportText& report, const QVariant& arg2, const QVariant& arg3,
                  const QVariant& arg4, const QString& pageBreak, QString* error) override;
    int PreviewText(const TReportText& report, const QString& pageBreak, QString* error) override;
    int SaveTextAsPdf(const TReportText& report, const QString& pageBreak, const QString& fileName,
                      QString* error) override;
    int PrintTextOn(const TReportText& report, const QString& pageBreak, const QString& queue,
                    QString* note, QString* error) override;

    // The print dialog over parent, then the pages printed: on the queue it chose (a job held
    // by a stopped queue is told in a box), or into the file it named.
    int PrintReport(const TReportText& report, const QString& pageBreak, QWidget* parent,
                    QString* error) override;
    // The file dialog over parent, then the pages saved there; 0 also when the user cancels.
    int SaveReportAsPdf(const TReportText& report, const QString& pageBreak, QWidget* parent,
                        QString* error) override;
    QString AskPdfFileName(QWidget* parent) const;
    // Prints the pages on a printer already set up; 0, or another code with the reason.
    // progress may stop it (the printer's job is then aborted, which is no failure).
    static int PrintPages(QPrinter& printer, const TReportText& report, const QString& pageBreak,
                          QString* error, const std::function<bool(int, int)>& progress = {});

    // For tests and hosts that answer the dialogs without showing them.
    void SetPrintDialogRunner(TPrintDialogRunner runner) { FPrintDialog = std::move(runner); }
    void SetFileDialogRunner(TFileDialogRunner runner) { FFileDialog = std::move(runner); }
    // Runs the preview dialog; tests drive it before it is shown.
    void SetPreviewHook(std::function<void(QWidget* preview)> hook)
    {
        FPreviewHook = std::move(hook);
    }

private:
    TPrintDialogRunner FPrintDialog;
    TFileDialogRunner FFileDialog;
    std::function<void(QWidget*)> FPreviewHook;
};
