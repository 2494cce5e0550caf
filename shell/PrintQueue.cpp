/*
 * Turns a report into a temporary PDF, hands it to a CUPS queue as one job and words the outcome
 * for the user. PrintOnQueue goes in a fixed order: read the queue's state, write the PDF, submit
 * it, then ask again whether the job is waiting. TQueueJobSettings carries the queue, the page
 * range and the options, filled from a print dialog's QPrinter or by the caller. Reasons for
 * failure come from the CUPS library's last error, which the next request replaces, so they are
 * read before another request is made.
 */
#include "PrintQueue.h"

#include <QPrintEngine>
#include <QPrinter>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <memory>

namespace {

// The print dialog keeps the options of its printer properties page under this key of the
// print engine, as name, value, name, value...
constexpr auto kCupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(QPrintEngine::PPK_CustomBase);

// Lets the smart pointer release an IPP message with ippDelete on each return path.
struct TIppFree
{
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using TIpp = std::unique_ptr<ipp_t, TIppFree>;

QString Server()
{
    return QString::fromLocal8Bit(cupsServer());
}

QString LastError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

bool Unreachable(ipp_status_t status)
{
    // The library sets such a status itself when it gets no connection, which separates that case
    // from an answer given by the queue.
    return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
}

QString UnreachableText()
{
    return QStringLiteral("The print system (%1) cannot be reached: %2.")
        .arg(Server(), LastError());
}

QString NoQueueText(const QString& queue)
{
    return QStringLiteral("There is no printer %1 on the print system (%2).").arg(queue, Server());
}

QString NotAcceptingText(const QString& queue, const QString& message)
{
    // An empty message drops the brackets too; with one, the text reads "The printer lab is not
    // accepting jobs (out of toner)."
    return QStringLiteral("The printer %1 is not accepting jobs%2.")
        .arg(queue, message.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(message));
}

QByteArray PrinterUri(const QString& queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue.toUtf8().constData());
    return uri;
}

// The queue's attributes, or null with cupsLastError() telling why.
TIpp PrinterAttributes(const QString& queue)
{
    static const char* const kWanted[] = {"printer-is-accepting-jobs", "printer-state",
                                          "printer-state-message"};
    // ippNewRequest already adds the charset and language, which IPP wants ahead of the other
    // operation attributes; the URI follows them.
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri(queue).constData());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kWanted)), nullptr, kWanted);
    // cupsDoRequest frees the request whether it succeeds or not, so only the response needs an
    // owner.
    TIpp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    // Statuses up to ok-conflicting are successes, some with attributes ignored or substituted. An
    // error reply is freed here, while the last error stays readable for the caller.
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        return nullptr;
    return response;
}

// The state of the job the queue took: held (waiting to be released) or not.
bool JobHeld(int id)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/jobs/%d", id);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    const TIpp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    ipp_attribute_t* state =
        response ? ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM) : nullptr;
    // No reply or no job-state counts as not held. The queue has the job by then, so only the
    // wording of the note depends on this.
    return state && ippGetInteger(state, 0) == IPP_JSTATE_HELD;
}

} // namespace

TQueueJobSettings TQueueJobSettings::FromPrinter(const QPrinter& printer)
{
    TQueueJobSettings settings;
    // A saved instance ("queue/instance") prints on its queue.
    settings.Queue = printer.printerName().section(QLatin1Char('/'), 0, 0);
    settings.Title = printer.docName();
    settings.Layout = printer.pageLayout();
    // Pages count from 1 and a fromPage of 0 means none was set; the range then stays 0 and 0,
    // which is every page.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        settings.FirstPage = printer.fromPage();
        settings.LastPage = printer.toPage();
    }
    const auto add = [&settings](const QByteArray& name, const QByteArray& value) {
        settings.Options.emplaceBack(name, value);
    };
    // The page size's key is its PPD name, such as A4 or Letter.
    add("media", settings.Layout.pageSize().key().toUtf8());
    if (printer.copyCount() > 1) {
        add("copies", QByteArray::number(printer.copyCount()));
        // Two copies of three pages come out as 1 2 3 1 2 3 when collated, and as 1 1 2 2 3 3 when
        // not.
        add("multiple-document-handling", printer.collateCopies()
                                              ? "separate-documents-collated-copies"
                                              : "separate-documents-uncollated-copies");
    }
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        add("sides", "one-sided");
        break;
    case QPrinter::DuplexLongSide:
        add("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        add("sides", "two-sided-short-edge");
        break;
    case QPrinter::DuplexAuto:
        break; // the queue's default
    }
    const QStringList cups = printer.printEngine()
                                 ? printer.printEngine()->property(kCupsOptionsKey).toStringList()
                                 : QStringList();
    // Stops before a last name that has no value: five strings give two pairs. These pairs are
    // added last, and cupsAddOption replaces an earlier option of the same name, so a "sides" set
    // here wins over the one taken from duplex().
    for (qsizetype i = 0; i + 1 < cups.size(); i += 2)
        add(cups[i].toUtf8(), cups[i + 1].toUtf8());
    return settings;
}

bool CheckQueueName(const QString& name, QString* error)
{
    // The limit counts UTF-8 bytes, not characters: a name of 64 two-byte letters is 128 bytes and
    // is refused.
    const QByteArray bytes = name.toUtf8();
    bool ok = !bytes.isEmpty() && bytes.size() <= 127;
    // The cast matters for non-ASCII names: where char is signed their bytes are negative and
    // would fail the test against the space, which is meant for blanks and control characters.
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '/' || c == '#' ||
            c == '\\' || c == '\'' || c == '"')
            ok = false;
    if (!ok)
        *error = QStringLiteral("%1 is not the name of a printer: a name is printable, at most "
                                "127 bytes, with no spaces, slashes, '#', quotes or "
                                "backslashes.")
                     .arg(name.isEmpty() ? QStringLiteral("An empty name") : name);
    return ok;
}

bool ReadQueueState(const QString& queue, TQueueState* state, QString* error)
{
    // The name is checked before it goes into a URI; PrintOnQueue relies on this call for its own
    // check.
    if (!CheckQueueName(queue, error))
        return false;
    const TIpp response = PrinterAttributes(queue);
    if (!response) {
        // On failure only the error is written, and state keeps what it held.
        const ipp_status_t status = cupsLastError();
        *error = status == IPP_STATUS_ERROR_NOT_FOUND ? NoQueueText(queue)
                 : Unreachable(status)
                     ? UnreachableText()
                     : QStringLiteral("The printer %1: %2.").arg(queue, LastError());
        return false;
    }
    ipp_attribute_t* accepting =
        ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    ipp_attribute_t* printerState = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
    ipp_attribute_t* message =
        ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT);
    *state = {};
    // A missing attribute takes the cautious or the quiet side: without printer-is-accepting-jobs
    // the queue counts as refusing, without printer-state as not stopped.
    state->Accepting = accepting && ippGetBoolean(accepting, 0);
    state->Stopped = printerState && ippGetInteger(printerState, 0) == IPP_PSTATE_STOPPED;
    if (message)
        state->Message = QString::fromUtf8(ippGetString(message, 0, nullptr)).trimmed();
    return true;
}

bool PrintOnQueue(const TReportText& report, const QString& pageBreak,
                  const TQueueJobSettings& settings, TQueueJob* job, QString* error,
                  const TPageProgress& progress)
{
    *job = {};
    // Asked first, so that a queue that cannot print is told before the pages are written.
    TQueueState state;
    if (!ReadQueueState(settings.Queue, &state, error))
        return false;
    if (!state.Accepting) {
        *error = NotAcceptingText(settings.Queue, state.Message);
        return false;
    }

    // The document is whole before the queue sees it: a job is never left half sent. The
    // file is the user's alone and goes when this returns.
    QTemporaryFile file;
    if (!file.open()) {
        *error = QStringLiteral("The pages for %1 could not be written: %2")
                     .arg(settings.Queue, file.errorString());
        return false;
    }
    // Tells a stop asked for by progress from a failed write, since WriteReportPdf returns false
    // for both.
    bool stopped = false;
    // The flush matters because CUPS opens the file by its name and would miss bytes still in Qt's
    // buffer. It runs only after the pages were written in full.
    if (!WriteReportPdf(file, report, pageBreak, settings.Layout, settings.FirstPage,
                        settings.LastPage, &stopped, progress) ||
        !file.flush()) {
        // A stop is not an error: the caller gets true with the job cleared at the top, so Id 0 is
        // what marks it.
        if (stopped)
            return true;
        *error = QStringLiteral("The pages for %1 could not be written.").arg(settings.Queue);
        return false;
    }

    cups_option_t* options = nullptr;
    int count = 0;
    // cupsAddOption may move the array and returns its new count, so both are carried from one
    // call to the next.
    for (const auto& [name, value] : settings.Options)
        count = cupsAddOption(name.constData(), value.constData(), count, &options);
    // Kept in a variable so that the bytes behind constData() last through the call.
    const QByteArray title =
        (settings.Title.isEmpty() ? QStringLiteral("Women's Health report") : settings.Title)
            .toUtf8();
    // The file's contents are sent before this returns, so the temporary file may go afterwards.
    // The result is the job's number, or 0 on failure.
    const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, settings.Queue.toUtf8().constData(),
                                  QFile::encodeName(file.fileName()).constData(), title.constData(),
                                  count, options);
    // Freeing makes no request, so the last error read below is still that of the print call.
    cupsFreeOptions(count, options);
    if (id <= 0) {
        // The queue may have been removed or closed to jobs while the pages were written, so these
        // cases are told apart again. The earlier message is not reused, as it dates from when the
        // queue was accepting.
        const ipp_status_t status = cupsLastError();
        if (status == IPP_STATUS_ERROR_NOT_FOUND)
            *error = NoQueueText(settings.Queue);
        else if (status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
            *error = NotAcceptingText(settings.Queue, QString());
        else if (Unreachable(status))
            *error = UnreachableText();
        else
            *error = QStringLiteral("The printer %1 refused the report: %2.")
                         .arg(settings.Queue, LastError());
        return false;
    }

    // The queue has the job from here on, so a failed query below changes only the note, not the
    // result.
    job->Id = id;
    QString ignored;
    // A stopped queue is looked at first because it holds back the job whatever the job's own
    // state; JobHeld is asked only when the queue runs or its state could not be read.
    if (ReadQueueState(settings.Queue, &state, &ignored) && state.Stopped) {
        job->Held = true;
        job->Note =
            QStringLiteral("The printer %1 is stopped%2: the report is queued there as job %3 "
                           "and prints when the printer is started again.")
                .arg(settings.Queue, state.Message.isEmpty()
                                         ? QString()
                                         : QStringLiteral(" (%1)").arg(state.Message))
                .arg(id);
    } else if (JobHeld(id)) {
        job->Held = true;
        job->Note = QStringLiteral("The report is queued on the printer %1 as job %2, held "
                                   "until it is released.")
                        .arg(settings.Queue)
                        .arg(id);
    } else {
        job->Note = QStringLiteral("The report was sent to the printer %1 as job %2.")
                        .arg(settings.Queue)
                        .arg(id);
    }
    return true;
}
