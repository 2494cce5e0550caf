/*
 * Puts a report on paper or into a PDF file, asking the user through dialogs that can be replaced.
 * PrintReport shows the print dialog and then takes one of two routes: a PDF file or a nameless
 * printer is painted here by PrintPages, while a named queue gets its job through PrintOnQueue.
 * The preview receives this service itself, so its requests come back to the same methods. A
 * cancelled dialog returns 0 just as a finished print does; other codes mean failure. Since
 * dialogs and progress boxes run an event loop, the methods that show them before using the report
 * hold their own share of it.
 */
#include "ShellPrintService.h"

#include "PrintQueue.h"
#include "ReportOutput.h"
#include "ReportPages.h"
#include "frmPrintPreview.h"
#include "mqMessages.h"

#include <QApplication>
#include <QFileDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QStandardPaths>

namespace {

// Null when no window of the application is active; a dialog then opens without a parent.
QWidget* DialogParent()
{
    return QApplication::activeWindow();
}

// A progress box for long prints, shown only when printing takes more than a moment; its
// Cancel stops the print.
class TPrintProgress final
{
public:
    TPrintProgress(const QString& label, QWidget* parent)
        : FBox(label, QObject::tr("&Cancel"), 0, 1, parent)
    {
        // For a modal box setValue also processes pending events, which is how a click on Cancel
        // is noticed while the pages are made in this same thread.
        FBox.setWindowModality(Qt::WindowModal);
        FBox.setMinimumDuration(700);
        // Reaching the maximum must neither hide nor reset the box, as a reset also forgets a
        // cancel. The box goes when this object is destroyed.
        FBox.setAutoClose(false);
        FBox.setAutoReset(false);
        FBox.setValue(0);
    }
    // Called before a page with the number of pages already done; false asks the caller to stop.
    bool operator()(int done, int total)
    {
        // Redrawing for each page would slow the print, so 20 pages update the box at 0, 8, 16 and
        // 19. A cancel is therefore noticed at one of these updates, not at once.
        if (done % 8 == 0 || done + 1 == total) {
            FBox.setMaximum(total);
            FBox.setValue(done);
        }
        return !FBox.wasCanceled();
    }

private:
    QProgressDialog FBox;
};

} // namespace

TShellPrintService::TShellPrintService()
{
    // The dialog writes the user's choices into the printer passed by reference; PrintPages later
    // reads the page range from there.
    FPrintDialog = [](QPrinter& printer, QWidget* parent) {
        QPrintDialog dialog(&printer, parent);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange);
        dialog.setOption(QAbstractPrintDialog::PrintToFile);
        return dialog.exec() == QDialog::Accepted;
    };
    FFileDialog = [](QWidget* parent) {
        return QFileDialog::getSaveFileName(
            parent, QObject::tr("Save as PDF"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QObject::tr("PDF files (*.pdf)"));
    };
}

// The three variant arguments are ignored; the active window becomes the dialog's parent.
int TShellPrintService::PrintText(const TReportText& report, const QVariant&, const QVariant&,
                                  const QVariant&, const QString& pageBreak, QString* error)
{
    return PrintReport(report, pageBreak, DialogParent(), error);
}

int TShellPrintService::PrintReport(const TReportText& report, const QString& pageBreak,
                                    QWidget* parent, QString* error)
{
    // The dialog runs an event loop in which a completion may replace the caller's report:
    // the pages keep their own (shared, not copied) bytes.
    const TReportText kept = report;
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog, so that it opens with this layout and the user's own choice replaces
    // it.
    printer.setPageLayout(DefaultPageLayout());
    if (!FPrintDialog || !FPrintDialog(printer, parent))
        return 0; // cancelled: not a failure
    // Declared outside the block because its note is shown after the progress box has been
    // destroyed.
    TQueueJob job;
    {
        // Gone before any box is shown, which would otherwise show it too.
        TPrintProgress progress(QObject::tr("Printing the report..."), parent);
        // The progress object goes by std::ref because it owns a dialog that cannot be copied,
        // while std::function copies what it holds.
        if (printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty())
            return PrintPages(printer, kept, pageBreak, error, std::ref(progress));
        // A queue: the job goes through PrintQueue, which tells what the queue did with it.
        TQueueJobSettings settings = TQueueJobSettings::FromPrinter(printer);
        if (settings.Title.isEmpty())
            settings.Title = ReportTitle(kept);
        // PrintPages uses 2 and 3, so 4 tells a caller that the queue route failed.
        if (!PrintOnQueue(kept, pageBreak, settings, &job, error, std::ref(progress)))
            return 4;
    }
    // A held job was accepted, so the user is told and the result is still 0.
    if (job.Held)
        ShowInfo(job.Note);
    return 0;
}

int TShellPrintService::PrintTextOn(const TReportText& report, const QString& pageBreak,
                                    const QString& queue, QString* note, QString* error)
{
    return PrintTextOnQueue(report, pageBreak, queue, note, error);
}

int TShellPrintService::PrintPages(QPrinter& printer, const TReportText& report,
                                   const QString& pageBreak, QString* error,
                                   const std::function<bool(int, int)>& progress)
{
    const TReportPages pages(report, pageBreak.toUtf8(), printer.pageLayout());
    // The pages may settle on another layout than the printer's, so it is handed back before
    // painting begins and the first page already has it.
    printer.setPageLayout(pages.PageLayout());
    const QString name = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName()
                                                                       : printer.printerName();
    int from = 1;
    int to = pages.PageCount();
    // Page numbers are 1-based and inclusive, and a first page of 0 means no range was set. Pages
    // 3 to 5 of 10 give from 3 and to 5, so the loop paints indexes 2, 3 and 4; an end past the
    // last page is cut to it.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::max(1, printer.fromPage());
        to = std::min(to, printer.toPage() > 0 ? printer.toPage() : to);
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        *error = QObject::tr("The printer %1 could not be started.").arg(name);
        return 2;
    }
    // Beginning a painter resets its transformation, so the scale can only be set after begin.
    TReportPages::ScaleToUnits(painter, printer);
    for (int i = from - 1; i < to; ++i) {
        if (progress && !progress(i - from + 1, to - from + 1)) {
            // Aborting leaves the printer in a state other than Error, so a stopped print ends
            // with 0 below.
            printer.abort();
            break;
        }
        // Starting the painter opened the first page already; a new one is asked for only between
        // pages, or the print would begin with a blank sheet.
        if (i > from - 1 && !printer.newPage())
            break;
        pages.PaintPage(painter, i);
        if (printer.printerState() == QPrinter::Aborted ||
            printer.printerState() == QPrinter::Error)
            break;
    }
    // Ending the painter finishes the document, so the state is read only after it.
    painter.end();
    if (printer.printerState() == QPrinter::Error) {
        *error = QObject::tr("Printing on %1 failed.").arg(name);
        return 3;
    }
    return 0;
}

int TShellPrintService::PreviewText(const TReportText& report, const QString& pageBreak, QString*)
{
    TfrmPrintPreview preview(report, pageBreak, *this, DialogParent());
    // The hook has to run first, since exec returns only when the preview is closed.
    if (FPreviewHook)
        FPreviewHook(&preview);
    preview.exec();
    return 0;
}

int TShellPrintService::SaveTextAsPdf(const TReportText& report, const QString& pageBreak,
                                      const QString& fileName, QString* error)
{
    // The progress box runs the event loop: the pages keep their own share of the lines.
    const TReportText kept = report;
    TPrintProgress progress(QObject::tr("Saving the report as PDF..."), DialogParent());
    return SaveReportPdf(kept, pageBreak, fileName, error, std::ref(progress)) ? 0 : 1;
}

// The parent serves the file dialog only; the progress box that follows takes the active window.
int TShellPrintService::SaveReportAsPdf(const TReportText& report, const QString& pageBreak,
                                        QWidget* parent, QString* error)
{
    // The file dialog runs the event loop too.
    const TReportText kept = report;
    const QString fileName = AskPdfFileName(parent);
    return fileName.isEmpty() ? 0 : SaveTextAsPdf(kept, pageBreak, fileName, error);
}

// Without a runner the name is empty, which callers treat as a cancel.
QString TShellPrintService::AskPdfFileName(QWidget* parent) const
{
    return FFileDialog ? FFileDialog(parent) : QString();
}
