/*
 * Implements what the viewer control asks of its host: the signed-on user, printing, preview,
 * saving as PDF, and opening a delimited file in LibreOffice Calc. Printing and saving first take
 * their own share of the report, because their dialogs run event loops, and then pass a progress
 * box down as a callback that says whether to go on. PrintReport asks for the printer and leaves
 * the drawing to PrintPages. The print and file dialogs are held as replaceable functions.
 */
#include "ShellHostObjects.h"

#include "BrokerSession.h"
#include "ReportPages.h"
#include "frmPrintPreview.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>

#include <climits>

namespace {

// soffice's import filter for delimited text: separators 9 (tab) and 44 (comma), text
// qualifier 34 (double quote), character set 76 (UTF-8), first row 1.
const QString kCalcImport = QStringLiteral("--infilter=Text - txt - csv (StarCalc):9/44,34,76,1");

// Null when no window of the program is active; a dialog then opens without a parent.
QWidget* DialogParent()
{
    return QApplication::activeWindow();
}

// A progress box for long prints, shown only when printing takes more than a moment; its
// Cancel stops the print.
class TPrintProgress final
{
public:
    // The range 0 to 1 only holds until the first call brings the real page total.
    TPrintProgress(const QString& label, QWidget* parent)
        : FBox(label, QObject::tr("Cancel"), 0, 1, parent)
    {
        // For a modal box setValue also processes events, which is how a click on Cancel gets
        // through while pages are being drawn.
        FBox.setWindowModality(Qt::WindowModal);
        FBox.setMinimumDuration(700);
        // Without these two the box would hide or reset itself on reaching its maximum; here it
        // lasts as long as this object.
        FBox.setAutoClose(false);
        FBox.setAutoReset(false);
        FBox.setValue(0);
    }
    bool operator()(int done, int total)
    {
        // Updates every eighth page and on the last one: with 20 pages, at 0, 8, 16 and 19. The
        // maximum is set first so that done is measured against the right total.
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

int TShellUser::Number() const
{
    // The session's number is 64 bits wide; one that is not positive or does not fit an int
    // becomes 0 and is not cut off.
    const qint64 n = FSession.UserNumber();
    return n > 0 && n <= INT_MAX ? static_cast<int>(n) : 0;
}

QString TShellUser::Name() const
{
    return FSession.UserName();
}

// ---- Printing

TShellPrintService::TShellPrintService()
{
    FPrintDialog = [](QPrinter& printer, QWidget* parent) {
        QPrintDialog dialog(&printer, parent);
        // Lets the user choose a page range, which PrintPages reads back from the printer.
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
    // Set before the dialog, so the user starts from the default layout and a change made there is
    // kept.
    printer.setPageLayout(DefaultPageLayout());
    if (!FPrintDialog || !FPrintDialog(printer, parent))
        return 0; // cancelled: not a failure
    // Created after the dialog has closed, so the time spent in it does not count towards the
    // box's delay.
    TPrintProgress progress(QObject::tr("Printing the report..."), parent);
    // Passed by reference because the box cannot be copied, as std::function would otherwise need.
    return PrintPages(printer, kept, pageBreak, error, std::ref(progress));
}

int TShellPrintService::PrintPages(QPrinter& printer, const TReportText& report,
                                   const QString& pageBreak, QString* error,
                                   const std::function<bool(int, int)>& progress)
{
    // The pages are laid out for the layout chosen in the dialog, and the printer then takes the
    // layout they report. Both happen before painting begins.
    const TReportPages pages(report, pageBreak.toUtf8(), printer.pageLayout());
    printer.setPageLayout(pages.PageLayout());
    const QString name = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName()
                                                                       : printer.printerName();
    int from = 1;
    int to = pages.PageCount();
    // A range is cut to the pages there are: 3 to 20 of a 10-page report prints 3 to 10. An end of
    // 0 means up to the last page.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::max(1, printer.fromPage());
        to = std::min(to, printer.toPage() > 0 ? printer.toPage() : to);
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        *error = QObject::tr("The printer %1 could not be started.").arg(name);
        return 2;
    }
    TReportPages::ScaleToUnits(painter, printer);
    // Pages count from 1 in the range but from 0 here. Printing 3 to 10 runs i from 2 to 9, and
    // progress gets 0 to 7 of 8.
    for (int i = from - 1; i < to; ++i) {
        if (progress && !progress(i - from + 1, to - from + 1)) {
            printer.abort();
            break;
        }
        // Starting the painter already opened the first page, so a new one is asked for only
        // between pages; otherwise the output would begin with a blank sheet.
        if (i > from - 1 && !printer.newPage())
            break;
        pages.PaintPage(painter, i);
        if (printer.printerState() == QPrinter::Aborted ||
            printer.printerState() == QPrinter::Error)
            break;
    }
    // Ended before the state is checked, so an error while the output is finished is seen too. An
    // aborted print is not an error and returns 0.
    painter.end();
    if (printer.printerState() == QPrinter::Error) {
        *error = QObject::tr("Printing on %1 failed.").arg(name);
        return 3;
    }
    return 0;
}

int TShellPrintService::PreviewText(const TReportText& report, const QString& pageBreak, QString*)
{
    // The preview gets this service itself, so it can use the same printing and file dialogs.
    TfrmPrintPreview preview(report, pageBreak, *this, DialogParent());
    // Called before exec, which returns only when the preview is closed.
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

// Empty when the user cancels or no file dialog is set.
QString TShellPrintService::AskPdfFileName(QWidget* parent) const
{
    return FFileDialog ? FFileDialog(parent) : QString();
}

// ---- Spreadsheet

TShellSpreadsheet::TShellSpreadsheet(QString program, QString profile, QStringList extra)
    : FProgram(std::move(program)), FProfile(std::move(profile)), FExtra(std::move(extra))
{
}

bool TShellSpreadsheet::Connect(QString*)
{
    // soffice is started by the first file it is to open; there is nothing to attach to first.
    return true;
}

// The order is profile, extra arguments, Calc with its import filter, and the file last. An empty
// profile leaves soffice on its default one.
QStringList TShellSpreadsheet::Arguments(const QString& fileName) const
{
    QStringList args;
    if (!FProfile.isEmpty())
        args << QStringLiteral("-env:UserInstallation=%1").arg(FProfile);
    args << FExtra << QStringLiteral("--calc") << kCalcImport;
    // An absolute path: a name beginning with "-" is never read as an option.
    args << QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    return args;
}

bool TShellSpreadsheet::OpenDelimitedText(const QString& fileName, QString* error)
{
    // The file exists before this call, so both failure messages give its full path and the user
    // can still open it by hand.
    const QString saved = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    // A program given to the constructor wins; otherwise soffice is looked up on the search path,
    // and an empty result means it was not found.
    const QString program =
        FProgram.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("soffice")) : FProgram;
    if (program.isEmpty()) {
        *error = QObject::tr("The report was saved as %1.\n\nLibreOffice Calc opens it as a "
                             "spreadsheet, but it is not installed here (package "
                             "libreoffice-calc).")
                     .arg(saved);
        return false;
    }
    // Detached: Calc stays under the user's control after this program ends.
    if (!QProcess::startDetached(program, Arguments(fileName))) {
        *error = QObject::tr("The report was saved as %1, but LibreOffice Calc (%2) could not "
                             "be started.")
                     .arg(saved, program);
        return false;
    }
    return true;
}
