#pragma once

// The report commands: print, print preview, save as PDF and export to the spreadsheet, each
// of the report it is given, through the host's print service and spreadsheet server. The
// commands run from the window ask for a file name and tell the user of a failure; the ones
// for runs without a window ask nothing and give the reason back.

#include "mqCommaText.h"
#include "mqReportTable.h"

#include <QString>

#include <functional>

class IHostPrintService;
class QWidget;

class TmqReportCommands final
{
public:
    // Asks for the file name of an export or a PDF, starting from proposed; empty when the
    // user cancels.
    using TSaveDialogRunner = std::function<QString(const QString& proposed)>;

    // The dialogs open over owner.
    explicit TmqReportCommands(QWidget* owner);
    // Lets go of the spreadsheet server once an export has connected to it.
    ~TmqReportCommands();
    TmqReportCommands(const TmqReportCommands&) = delete;
    TmqReportCommands& operator=(const TmqReportCommands&) = delete;

    void SetSaveDialogRunner(TSaveDialogRunner runner) { FSaveDialogRunner = std::move(runner); }
    void SetPdfDialogRunner(TSaveDialogRunner runner) { FPdfDialogRunner = std::move(runner); }

    // reportName is the report type's display name, from which a file name is proposed.
    void Print(const TReportText& report) const;
    void Preview(const TReportText& report) const;
    void SavePdf(const TReportText& report, const QString& reportName) const;
    // Writes the export file and has the spreadsheet open it.
    void Export(const TReportText& report, const QString& reportName);
    // Writes the table part of report as one cell per value (mqReportTable.h), the report's
    // title lines first, and has the spreadsheet open it with the same import options.
    void ExportTable(const TReportTable& table, const TReportText& report,
                     const QString& reportName);
    // The table export of a run without a window: false with the reason.
    static bool WriteTableExport(const TReportTable& table, const TReportText& report,
                                 const QString& fileName, QString* error);
    // The report's title, run date and criteria lines, trimmed.
    static QStringList TitleLines(const TReportText& report);

    // Where an export or a PDF is proposed to go: reportName made safe as a file name, with
    // suffix, in the folder last used or the user's documents folder.
    static QString ProposedFileName(const QString& reportName, const QString& suffix);
    // The PDF of a run without a window: false with the reason.
    static bool WritePdf(const TReportText& report, const QString& fileName, QString* error);
    // The print of a run without a window on the named queue: false with the reason.
    static bool PrintOn(const TReportText& report, const QString& queue, QString* note,
                        QString* error);

private:
    // The host's print service; without one an error is shown and nullptr returned.
    static IHostPrintService* PrintService();
    static void RememberFolder(const QString& fileName);
    void OpenInSpreadsheet(const QString& fileName);

    QWidget* FOwner;
    TSaveDialogRunner FSaveDialogRunner;
    TSaveDialogRunner FPdfDialogRunner;
    bool FSpreadsheetConnected = false;
};
