#pragma once

// Printing on a queue of the print system (the scheduler that CUPS_SERVER or the user's
// client.conf names, otherwise the system's). The pages are written as a PDF document and
// handed to the queue as one job; a queue that does not exist, that refuses jobs or that
// cannot be reached gives a reason and the report is not printed; a queue that is stopped
// (disabled) takes the job and holds it until it is started again, which the note says.
//
// The print dialog's own settings (copies, sides, the options of its printer properties) go
// with the job as its options; the page range and the paper are those of the pages written.

#include "ReportPages.h"
#include "mqCommaText.h"

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QPair>
#include <QString>

class QPrinter;

// What a queue says of itself.
struct TQueueState
{
    bool Accepting = false; // takes new jobs
    bool Stopped = false;   // holds the jobs it takes
    QString Message;        // the reason its administrator gave, or the printer's own
};

// A job to hand to a queue: where, the pages, and the job's options.
struct TQueueJobSettings
{
    QString Queue;
    QString Title;
    QPageLayout Layout = DefaultPageLayout();
    int FirstPage = 0; // 0 and 0: every page
    int LastPage = 0;
    QList<QPair<QByteArray, QByteArray>> Options;

    // The settings a print dialog left in printer (it must name a queue).
    static TQueueJobSettings FromPrinter(const QPrinter& printer);
};

// What became of a job the queue took.
struct TQueueJob
{
    int Id = 0;
    bool Held = false; // waits in the queue (stopped, or the job held)
    QString Note;      // one sentence for the user
};

// Whether name can name a queue at all (printable, no space, slash, '#', quote or backslash,
// at most 127 bytes); false with the reason.
bool CheckQueueName(const QString& name, QString* error);

// The queue's state; false with the reason (no such queue, the print system unreachable).
bool ReadQueueState(const QString& queue, TQueueState* state, QString* error);

// Prints the report's pages on settings.Queue. True when the queue took the job (job says
// what became of it); false with the reason, the report then not printed. progress may stop
// the writing of the pages: true is then returned with no job (Id 0).
bool PrintOnQueue(const TReportText& report, const QString& pageBreak,
                  const TQueueJobSettings& settings, TQueueJob* job, QString* error,
                  const TPageProgress& progress = {});
