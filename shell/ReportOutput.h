#pragma once

// Writing a report the way the window's commands do, for reports run without a window. Each
// writes the whole file or leaves what was there; false (or a non-zero code) with a reason.
// (The export file is the control's own: ImqWomensHealthMRXReports::ExportReport.)

#include "mqCommaText.h"
#include "mqHost.h"

#include <QString>

// The report's lines as UTF-8 text, each ending in a line feed. "-" is standard output.
bool WriteTextOutput(const TReportText& report, const QString& fileName, QString* error);

// The print service of a run without a window: the control saves its PDF through it, a new
// page at each page-break line. With nobody to choose a printer or look at a preview, it
// prints and previews nothing.
class THeadlessPrintService final : public IHostPrintService
{
public:
    int PrintText(const TReportText& report, const QVariant& arg2, const QVariant& arg3,
                  const QVariant& arg4, const QString& pageBreak, QString* error) override;
    int PreviewText(const TReportText& report, const QString& pageBreak, QString* error) override;
    int SaveTextAsPdf(const TReportText& report, const QString& pageBreak, const QString& fileName,
                      QString* error) override;
};
