#pragma once

// The commands of whmr that open no window:
//   whmr --register | --unregister
//       registers (unregisters) the viewer control's module shipped beside whmr in the
//       class registry.
//   whmr report TYPE [--criteria FILE] [--data DIR [--patients N] | --server HOST:PORT[,...]
//       [--codes FILE] [--ca FILE | --insecure]] (--text FILE | --pdf FILE | --export FILE |
//       --print PRINTER)...
//       runs the report type TYPE (its number or its name) with the criteria of a file saved
//       from the window (File > Save criteria as...) and writes the report. FILE "-" is
//       standard output for --text. --print PRINTER prints it on that queue of the print
//       system after every file is written: a queue that is missing or refuses jobs fails the
//       command (the files stay written); a stopped queue holds the job, which is said.
//       Progress goes to standard error: on a terminal one line redrawn (a bar, the percent,
//       the time left), otherwise a plain line at most every 10 s. On a shared server the
//       codes come from --codes FILE (lines user=, access=, verify=; readable by its owner
//       only) or from WHMR_USER, WHMR_ACCESS and WHMR_VERIFY. Exit status 0 when the report
//       was written (and printed or queued); 1 when it could not be made or printed (the
//       reason on standard error); 2 for a wrong command line. Needs no display.

#include <QString>
#include <QStringList>

#include <optional>

// Runs the command the arguments name; nullopt when they name none (the window then opens).
// Sets up its own application object.
std::optional<int> RunShellCommand(int argc, char** argv);

// The report command's own options, taken out of the arguments after "report".
struct TReportOptions
{
    QString ReportType;
    QString CriteriaFile;
    QString CodesFile;
    QString TextFile;
    QString PdfFile;
    QString ExportFile;
    QString TableFile; // the table part, one cell per value
    QString ChartFile; // the chart, .png, .svg or .pdf
    QString PrintQueue;         // the printer queue to print on
    QStringList ShellArguments; // the rest, program name first: read as the window's options
};

// nullopt with a reason for a wrong command line. arguments start with the program name, then
// "report".
std::optional<TReportOptions> ParseReportOptions(const QStringList& arguments, QString* message);

// The sign-on codes of a shared server: from the codes file, which must be a regular file
// that only its owner may read or write, or else from the environment. False with a reason.
struct TSignOnCodes
{
    QString User;
    QString Access;
    QString Verify;
};
bool ReadSignOnCodes(const QString& codesFile, TSignOnCodes* codes, QString* error);
