#pragma once

// Writing a report the way the window's commands do, for reports run without a window. Each
// writes the whole file or leaves what was there; false with a reason. (The export file is
// the control's own: ImqWomensHealthMRXReports::ExportReport.)

#include "mqCommaText.h"

#include <QString>

// The report's lines as UTF-8 text, each ending in a line feed. "-" is standard output.
bool WriteTextOutput(const TReportText& report, const QString& fileName, QString* error);
// The report printed to a PDF file, a new page at each page-break line.
bool WritePdfOutput(const TReportText& report, const QString& fileName, QString* error);
