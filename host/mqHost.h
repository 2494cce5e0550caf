#pragma once

// The host objects, fetched at each use from the one place the host (the shell or a test) fills.

#include "mqCommaText.h"
#include "mqHostSession.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class IHostMessages;

class IHostUser
{
public:
    virtual ~IHostUser() = default;
    virtual int Number() const = 0; // the user's number (DUZ)
    virtual QString Name() const = 0;
    // The keys the user holds ("WH REPORTS", "WH MANAGER", "WH ADMIN"); none known (a host or
    // server that has no keys) means every key.
    virtual std::optional<QStringList> Keys() const { return std::nullopt; }
};

class IHostPatient
{
public:
    virtual ~IHostPatient() = default;
    virtual QString Name() const = 0;
};

// Patient context notifications the host sends to a control: three operations, each
// reporting a status and never letting an exception out.
class IHostPatientEvents
{
public:
    virtual ~IHostPatientEvents() = default;
    virtual THostStatus OnPatientEvent1(const QVariant& argument, int* result) noexcept = 0;
    virtual THostStatus OnPatientEvent2() noexcept = 0;
    virtual THostStatus OnPatientEvent3() noexcept = 0;
};

// Prints a report, starting a new page at each line equal to the page-break marker (the
// marker line itself is not printed). The report is read where it is held, line by line: a
// report is never copied whole to be printed.
class IHostPrintService
{
public:
    virtual ~IHostPrintService() = default;
    // Asks for a printer and prints. Returns 0 on success and when the user cancels, another
    // code (with the reason in error) on failure.
    virtual int PrintText(const TReportText& report, const QVariant& arg2, const QVariant& arg3,
                          const QVariant& arg4, const QString& pageBreak, QString* error) = 0;
    // Shows the pages as they will be printed, from where they can be printed.
    virtual int PreviewText(const TReportText& report, const QString& pageBreak,
                            QString* error) = 0;
    // Writes the pages as a PDF file.
    virtual int SaveTextAsPdf(const TReportText& report, const QString& pageBreak,
                              const QString& fileName, QString* error) = 0;
    // Prints on the named printer queue without asking anything. 0 when the queue took the
    // job, with note saying what became of it (sent, or queued on a stopped printer); another
    // code with the reason when it did not. A service without queues refuses.
    virtual int PrintTextOn(const TReportText& /*report*/, const QString& /*pageBreak*/,
                            const QString& queue, QString* /*note*/, QString* error)
    {
        *error = QStringLiteral("This print service cannot print on the printer %1.").arg(queue);
        return 1;
    }
};

// The spreadsheet application: opens a text file as tab- and comma-delimited text with the
// double quote as text qualifier, attaching to a running instance or starting one.
class IHostSpreadsheet
{
public:
    virtual ~IHostSpreadsheet() = default;
    virtual bool Connect(QString* error) = 0; // nothing happens when already connected
    virtual bool OpenDelimitedText(const QString& fileName, QString* error) = 0;
    virtual void Disconnect() = 0; // leaves the application running
};

struct THostObjects
{
    IHostSession* Session = nullptr;
    IHostUser* User = nullptr;
    IHostPatient* Patient = nullptr;
    IHostPrintService* PrintService = nullptr;
    IHostSpreadsheet* Spreadsheet = nullptr;
    IHostMessages* Messages = nullptr;
};

// The one place: the host sets its members, the system reads them at each use.
THostObjects& mqHost();

// What the host tells of its session beyond the calls. Reconnected: the session is connected
// and signed on again after a loss (told by the host once its reconnect has succeeded). Lists
// paged from the old connection may have been cut short by the loss or be out of date, so
// whatever holds one reloads it from the new connection.
class TmqSessionNotice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqSessionNotice)

public:
    TmqSessionNotice() = default;
    ~TmqSessionNotice() override = default;

signals:
    void Reconnected();
};

TmqSessionNotice& mqSessionNotice();

IHostSession* mqSession();
int mqUser(); // the current user's number, 0 when there is no user
// True when the current user holds key, or when the host knows no keys.
bool mqUserHoldsKey(const QString& key);
// The session's table of parameter limits; none without a session or a table.
const TParamLimits* mqParamLimits();
IHostPatient* mqPatient();
IHostPrintService* mqPrintService();
IHostSpreadsheet* mqSpreadsheet();
