#pragma once

// Writing a report the way the window's commands do, for reports run without a window. Each
// writes the whole file or leaves what was there; false (or a non-zero code) with a reason.
// (The export file is the control's own: ImqWomensHealthMRXReports::ExportReport.)

#include "mqCommaText.h"
#include "mqHost.h"

#include <QString>

// The report's lines as UTF-8 text, each ending in a line feed. "-" is standard output.
bool WriteTextOutput(const TReportText& report, const QString& fileName, QString* error);

// The report's first line that is not empty, trimmed: the title of its print job.
QString ReportTitle(const TReportText& report);

// Prints the report on the named queue with the default pages (PrintQueue.h): 0 with the note
// of what became of the job, or 1 with the reason.
int PrintTextOnQueue(const TReportText& report, const QString& pageBreak, const QString& queue,
                     QString* note, QString* error);

// The print service of a run without a window: the control saves its PDF through it, a new
// page at each page-break line, and prints on a queue named to it. With nobody to choose a
// printer or look at a preview, it asks for neither.
class THeadlessPrintService final : public IHostPrintService
{
public:
    int PrintText(const TReportText& report, const QVariant& arg2, const QVariant& arg3,
                  const QVariant& arg4, const QString& pageBreak, QString* error) override;
    int PreviewText(const TReportText& report, const QString& pageBreak, QString* error) override;
    int SaveTextAsPdf(const TReportText& report, const QString& pageBreak, const QString& fileName,
                      QString* error) override;
    int PrintTextOn(const TReportText& report, const QString& pageBreak, const QString& queue,
                    QString* note, QString* error) override;
};
