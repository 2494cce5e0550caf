/*
 * Sends a report to a text file, standard output, a PDF or a print queue when there is no window.
 * THeadlessPrintService answers the host's print calls by passing them on and returning 0 or 1,
 * and refuses those that need a person to choose or look. Queue printing goes through
 * PrintTextOnQueue, which builds the settings for PrintOnQueue.
 */
#include "ReportOutput.h"

#include "PrintQueue.h"
#include "ReportPages.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {

bool WriteBytes(const QByteArray& bytes, const QString& fileName, QString* error)
{
    if (fileName == QLatin1String("-")) {
        // fwrite may only fill a buffer; flushing here makes a full disk or closed pipe show up as
        // an error now, not after success was reported.
        if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) !=
                static_cast<size_t>(bytes.size()) ||
            std::fflush(stdout) != 0) {
            *error = QStringLiteral("Cannot write the report to standard output.");
            return false;
        }
        return true;
    }
    // QSaveFile writes to a temporary file and commit() renames it over the target. A failed open,
    // a short write or a failed commit therefore leaves the old file in place.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

} // namespace

bool WriteTextOutput(const TReportText& report, const QString& fileName, QString* error)
{
    return WriteBytes(report.Utf8Text("\n"), fileName, error);
}

int THeadlessPrintService::PrintText(const TReportText&, const QVariant&, const QVariant&,
                                     const QVariant&, const QString&, QString* error)
{
    *error = QStringLiteral("There is no printer to choose without a window.");
    return 1;
}

int THeadlessPrintService::PreviewText(const TReportText&, const QString&, QString* error)
{
    *error = QStringLiteral("There is no preview without a window.");
    return 1;
}

int THeadlessPrintService::SaveTextAsPdf(const TReportText& report, const QString& pageBreak,
                                         const QString& fileName, QString* error)
{
    return SaveReportPdf(report, pageBreak, fileName, error) ? 0 : 1;
}

int THeadlessPrintService::PrintTextOn(const TReportText& report, const QString& pageBreak,
                                       const QString& queue, QString* note, QString* error)
{
    return PrintTextOnQueue(report, pageBreak, queue, note, error);
}

QString ReportTitle(const TReportText& report)
{
    // Only the first 20 lines are searched. Runs of spaces shrink to one, so "  Monthly   Summary
    // " gives "Monthly Summary", cut at 100 characters. When nothing is found the result is empty
    // and PrintOnQueue puts in its own title.
    for (int i = 0; i < report.LineCount() && i < 20; ++i) {
        const QString line = report.Line(i).simplified();
        if (!line.isEmpty())
            return line.left(100);
    }
    return {};
}

int PrintTextOnQueue(const TReportText& report, const QString& pageBreak, const QString& queue,
                     QString* note, QString* error)
{
    // The layout and page range keep their defaults, which print every page, and no options are
    // set, so the queue's own apply.
    TQueueJobSettings settings;
    settings.Queue = queue;
    settings.Title = ReportTitle(report);
    TQueueJob job;
    // No progress callback is passed, so nothing here asks for the writing to stop; note is set
    // only on success.
    if (!PrintOnQueue(report, pageBreak, settings, &job, error))
        return 1;
    *note = job.Note;
    return 0;
}
