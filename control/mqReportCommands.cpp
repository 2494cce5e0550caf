/*
 * Takes a finished report to the printer, a preview, a PDF or a spreadsheet. The window commands
 * get a file name from a replaceable dialog runner and show failures with ShowError, while the
 * static bool functions hand the reason back through error. An export runs in a fixed order: write
 * the file, remember its folder, then let the spreadsheet open it. The folder lives in QSettings,
 * where ProposedFileName finds it next time, and FSpreadsheetConnected tells the destructor
 * whether there is a server to let go.
 */
#include "mqReportCommands.h"

#include "mqHost.h"
#include "mqMessages.h"
#include "mqReportConstants.h"
#include "mqReportExport.h"

#include <QSaveFile>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

namespace {

// Written by RememberFolder and read by ProposedFileName; with another key the folder users have
// stored is no longer found.
const char* const kFolderKey = "Export/Folder";

// A name that every file system takes: no path separators, no characters that some refuse,
// no control characters, not hidden, not empty.
QString SafeFileName(QString name)
{
    // Each refused character becomes one underscore, so words stay apart: "a/b: c." turns into
    // "a_b_ c." here and loses its last dot below.
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    name = name.trimmed();
    // Leading dots would hide the file on Unix systems.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // Dots and spaces are taken off together in one loop, since removing one may bare the other:
    // "a. ." ends as "a".
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    // A name made of nothing but dots and spaces is empty by now. The limit of 200 leaves room for
    // a suffix under the usual 255 of file systems.
    return name.isEmpty() ? QStringLiteral("Report") : name.left(200);
}

QString OrDefault(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

// This class is no QObject and has no tr() of its own, so its texts are looked up under the
// context named here; translations must use the same one.
QString Tr(const char* text)
{
    return QCoreApplication::translate("TmqWomensHealthMRX", text);
}

} // namespace

TmqReportCommands::TmqReportCommands(QWidget* owner) : FOwner(owner)
{
    // The save dialog: no filter, no default extension, no title of its own; the platform asks
    // before an existing file is replaced.
    FSaveDialogRunner = [this](const QString& proposed) {
        // FOwner is read through the captured this, so the runner is tied to this very object,
        // which is why a copy of it would be wrong.
        return QFileDialog::getSaveFileName(FOwner, QString(), proposed);
    };
    FPdfDialogRunner = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(FOwner, Tr("Save as PDF"), proposed,
                                            Tr("PDF files (*.pdf)"));
    };
}

TmqReportCommands::~TmqReportCommands()
{
    // The host is asked for the server again because no pointer to it is kept, and it may have
    // none by now.
    if (FSpreadsheetConnected)
        if (IHostSpreadsheet* sheet = mqSpreadsheet())
            sheet->Disconnect();
}

IHostPrintService* TmqReportCommands::PrintService()
{
    IHostPrintService* printer = mqPrintService();
    if (!printer)
        ShowError(QStringLiteral("No print service is available."));
    return printer;
}

void TmqReportCommands::Print(const TReportText& report) const
{
    IHostPrintService* printer = PrintService();
    if (!printer)
        return;
    QString error;
    const int code =
        printer->PrintText(report, QVariant(), QVariant(), QVariant(), kPageBreak, &error);
    // The host's own message comes first; the code is shown just when that message is empty.
    if (code != 0)
        ShowError(OrDefault(
            error, QStringLiteral("The report could not be printed (error %1).").arg(code)));
}

void TmqReportCommands::Preview(const TReportText& report) const
{
    IHostPrintService* printer = PrintService();
    if (!printer)
        return;
    QString error;
    if (printer->PreviewText(report, kPageBreak, &error) != 0)
        ShowError(OrDefault(error, QStringLiteral("The report could not be previewed.")));
}

void TmqReportCommands::SavePdf(const TReportText& report, const QString& reportName) const
{
    IHostPrintService* printer = PrintService();
    if (!printer)
        return;
    // A runner that was set to nothing counts as a cancelled dialog: no name, no file, no message.
    const QString fileName =
        FPdfDialogRunner ? FPdfDialogRunner(ProposedFileName(reportName, QStringLiteral(".pdf")))
                         : QString();
    if (fileName.isEmpty())
        return;
    RememberFolder(fileName);
    QString error;
    if (printer->SaveTextAsPdf(report, kPageBreak, fileName, &error) != 0)
        ShowError(OrDefault(error, QStringLiteral("Cannot write %1.").arg(fileName)));
}

bool TmqReportCommands::WritePdf(const TReportText& report, const QString& fileName, QString* error)
{
    IHostPrintService* printer = mqPrintService();
    if (!printer) {
        *error = QStringLiteral("No print service is available.");
        return false;
    }
    // Emptied first, so that text left by an earlier call is not taken for the host's reason when
    // OrDefault chooses the message.
    error->clear();
    if (printer->SaveTextAsPdf(report, kPageBreak, fileName, error) == 0)
        return true;
    *error = OrDefault(*error, QStringLiteral("Cannot write %1.").arg(fileName));
    return false;
}

bool TmqReportCommands::PrintOn(const TReportText& report, const QString& queue, QString* note,
                                QString* error)
{
    IHostPrintService* printer = mqPrintService();
    if (!printer) {
        *error = QStringLiteral("No print service is available.");
        return false;
    }
    error->clear();
    // Cleared as well, so after the call the note can hold nothing from an earlier print.
    note->clear();
    if (printer->PrintTextOn(report, kPageBreak, queue, note, error) == 0)
        return true;
    *error = OrDefault(*error, QStringLiteral("The report could not be printed on %1.").arg(queue));
    return false;
}

QString TmqReportCommands::ProposedFileName(const QString& reportName, const QString& suffix)
{
    const QString name = SafeFileName(reportName);
    // The stored folder may have been deleted or be on a drive that is gone, so it is used only
    // while it is a folder. Next comes the documents folder, and the home folder when that does
    // not exist either.
    QString folder = QSettings().value(kFolderKey).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(name + suffix);
}

void TmqReportCommands::RememberFolder(const QString& fileName)
{
    QSettings().setValue(kFolderKey, QFileInfo(fileName).absolutePath());
}

void TmqReportCommands::Export(const TReportText& report, const QString& reportName)
{
    const QString fileName =
        FSaveDialogRunner ? FSaveDialogRunner(ProposedFileName(reportName, QString())) : QString();
    if (fileName.isEmpty())
        return;
    // Written in pieces from the report's own lines; an old file is replaced only once the new
    // one is whole.
    QString error;
    // On failure the method stops here, so the remembered folder stays as it was and the
    // spreadsheet is not started.
    if (!WriteReportExport(report, fileName, &error)) {
        ShowError(error);
        return;
    }
    RememberFolder(fileName);
    OpenInSpreadsheet(fileName);
}

void TmqReportCommands::ExportTable(const TReportTable& table, const TReportText& report,
                                    const QString& reportName)
{
    const QString fileName =
        FSaveDialogRunner ? FSaveDialogRunner(ProposedFileName(reportName, QString())) : QString();
    if (fileName.isEmpty())
        return;
    QString error;
    // Unlike Export, which writes the report's lines, this writes the cells of the table; the
    // steps around it are the same.
    if (!WriteTableExport(table, report, fileName, &error)) {
        ShowError(error);
        return;
    }
    RememberFolder(fileName);
    OpenInSpreadsheet(fileName);
}

QStringList TmqReportCommands::TitleLines(const TReportText& report)
{
    // The title, the run date and the criteria: the lines before the second empty line.
    QStringList lines;
    int empty = 0;
    // For the lines "Title", "", "Date", "", "Body" the loop stops after the second empty one and
    // gives "Title" and "Date". A page break ends it sooner, and a report with fewer empty lines
    // is read to its end.
    for (int i = 0; i < report.LineCount() && empty < 2; ++i) {
        const QString line = report.Line(i).trimmed();
        if (line.isEmpty())
            ++empty;
        else if (line == kPageBreak)
            break;
        else
            lines.push_back(line);
    }
    return lines;
}

bool TmqReportCommands::WriteTableExport(const TReportTable& table, const TReportText& report,
                                         const QString& fileName, QString* error)
{
    if (table.IsEmpty()) {
        *error = QStringLiteral("This report has no table to export.");
        return false;
    }
    // An old file is replaced only once the new one is whole.
    QSaveFile file(fileName);
    // The steps run from left to right and stop at the first that fails. Without a commit,
    // QSaveFile drops its temporary file and the old one stays.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(ReportTableCells(table, TitleLines(report))) < 0 || !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

void TmqReportCommands::OpenInSpreadsheet(const QString& fileName)
{
    QString error;
    IHostSpreadsheet* sheet = mqSpreadsheet();
    // The export itself has succeeded at this point, so the message says where the file is.
    if (!sheet) {
        ShowError(QStringLiteral("The report was saved as %1. No spreadsheet application is "
                                 "available to open it.")
                      .arg(QDir::toNativeSeparators(fileName)));
        return;
    }
    if (!sheet->Connect(&error)) {
        ShowError(
            OrDefault(error, QStringLiteral("The spreadsheet application cannot be reached.")));
        return;
    }
    // Set before the file is opened: even if that fails, the connection stands and the destructor
    // must end it.
    FSpreadsheetConnected = true;
    if (!sheet->OpenDelimitedText(fileName, &error))
        ShowError(OrDefault(
            error, QStringLiteral("The spreadsheet application could not open %1.").arg(fileName)));
}
