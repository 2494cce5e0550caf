/*
 * Carries out the command lines that need no window: making a report, and registering or
 * unregistering the viewer control. RunShellCommand picks the command; for a report,
 * ParseReportOptions takes out the report's own options and leaves the rest to ParseShellOptions,
 * and RunReport does the work. That connects a session, puts the host services into the
 * process-wide mqHost(), creates the control, starts the job and waits in an event loop until the
 * report arrives or the connection is lost. Files are written after that, then the printer is
 * served. The services must be in mqHost() before the control is created, and the control must be
 * gone before the session and the local server stop.
 */
#include "ShellCommands.h"

#include "BrokerSession.h"
#include "ClassRegistry.h"
#include "JobProgress.h"
#include "LocalServer.h"
#include "PrintQueue.h"
#include "ReportOutput.h"
#include "ShellApp.h"
#include "ShellHostObjects.h"
#include "mqCommaText.h"
#include "mqHost.h"
#include "mqMString.h"
#include "mqMessages.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Standard error keeps standard output free for the report itself, which --text - writes there.
void Say(const QString& text)
{
    std::fprintf(stderr, "whmr report: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The progress of the report on standard error: on a terminal, one line redrawn in place (a
// bar, the percent and the time left); otherwise a plain line at most every 10 s, so that a
// log of a scheduled run stays short.
class TProgressLine final
{
public:
    explicit TProgressLine(bool terminal) : FTerminal(terminal), FStart(TClock::now()) {}

    void Update(qint64 done, qint64 total)
    {
        const TClock::time_point now = TClock::now();
        // The figures are taken in even when nothing is printed, so the next line that is due
        // starts from the latest state.
        FProgress.Update(done, total, now);
        if (FTerminal) {
            // One column is left free: a line that fills the terminal could wrap, and the carriage
            // return would then go back only to the start of its last row. At 80 columns the bar
            // gets 79.
            const QString line = ProgressBarLine(FProgress, now, Width() - 1);
            std::fprintf(stderr, "\r%s\033[K", line.toLocal8Bit().constData());
            std::fflush(stderr);
            FDrawn = true;
            return;
        }
        // FLastPlain starts at the clock's epoch, so FStart counts for the first line: a job that
        // ends within 10 s writes no progress line at all.
        if (now - std::max(FStart, FLastPlain) < kPlainEvery)
            return;
        FLastPlain = now;
        Say(QStringLiteral("progress: %1").arg(ProgressText(FProgress, now)));
    }
    // Clears the terminal's line before what follows is written.
    void Finish()
    {
        // Nothing is written when no bar was drawn, so a log file gets no escape codes.
        if (FDrawn)
            std::fputs("\r\033[K", stderr);
        FDrawn = false;
    }

private:
    using TClock = TJobProgress::TClock;
    static constexpr auto kPlainEvery = std::chrono::seconds(10);

    static int Width()
    {
        winsize size{};
        // A terminal may report 0 columns, and one of 10 or fewer has no room for a bar; both are
        // treated as 80, as is a failed call.
        return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10 ? size.ws_col
                                                                                : 80;
    }

    bool FTerminal;
    bool FDrawn = false;
    TJobProgress FProgress;
    TClock::time_point FStart;
    TClock::time_point FLastPlain;
};

// Every refusal of the criteria or the report exits 1; 2 is kept for a wrong command line.
int Fail(const QString& text)
{
    Say(text);
    return 1;
}

// Without a window every message goes to standard error; nobody answers a question, so each
// is answered No (or Cancel).
class TStderrMessages final : public IHostMessages
{
public:
    void ShowInfo(const QString& text) override { Say(text); }
    void ShowError(const QString& text) override { Say(text); }
    bool ConfirmYesNo(const QString& text) override
    {
        Say(text + QStringLiteral(" (answered No)"));
        return false;
    }
    bool ConfirmOKCancel(const QString& text) override
    {
        Say(text + QStringLiteral(" (answered Cancel)"));
        return false;
    }
};

// The line of the report type named by its number or, letter case ignored, its name.
int FindReportType(const QStringList& lines, const QString& type)
{
    for (int i = 0; i < lines.size(); ++i)
        if (Piece(lines[i], QStringLiteral("^"), 1) == type)
            return i;
    for (int i = 0; i < lines.size(); ++i)
        if (Piece(lines[i], QStringLiteral("^"), 2).compare(type, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Criteria files are small; anything bigger is not one.
bool ReadTextFile(const QString& name, QString* text, QString* error)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(name, file.errorString());
        return false;
    }
    // The limit is 1,048,576 bytes; a file of exactly that size is still read.
    if (file.size() > (1 << 20)) {
        *error = QStringLiteral("%1 is not a criteria file: it is too big.").arg(name);
        return false;
    }
    *text = QString::fromUtf8(file.readAll());
    return true;
}

// Connects the session to the private server of a local database or to a shared one. On false a
// local server may already be running; the caller's guard stops it, so nothing is undone here.
bool Connect(const TShellOptions& options, const TReportOptions& report, TLocalServer& local,
             TBrokerSession& session, QString* error)
{
    if (const QString why = NeedsSharedServer(options); !why.isEmpty()) {
        *error = why;
        return false;
    }
    if (options.ServerHost.isEmpty()) {
        const QString dir =
            options.DataDir.isEmpty() ? TLocalServer::DefaultDataDir() : options.DataDir;
        Say(QStringLiteral("local database %1").arg(TLocalServer::DisplayPath(dir)));
        // The order matters: the database must exist before its server starts, and the server must
        // run before the session can reach it. The first step that fails leaves its reason in
        // error and skips the others.
        if (!local.EnsureDatabase(dir, options.Patients, error, Say) || !local.Start(dir, error) ||
            !local.Connect(session, error))
            return false;
        QString ignored;
        session.Login({}, {}, {}, &ignored);
        return true;
    }
    TSignOnCodes codes;
    // The codes are read before any connection is made, so a missing or refused codes file ends
    // the run without contacting a server.
    if (!ReadSignOnCodes(report.CodesFile, &codes, error))
        return false;
    QStringList names;
    for (const TServerAddress& server : options.Servers)
        names << QStringLiteral("%1:%2").arg(server.Host).arg(server.Port);
    Say(QStringLiteral("connecting to %1").arg(names.join(QStringLiteral(", "))));
    // Set before ConnectServers, because it decides whether that connection uses TLS and which
    // authorities are trusted.
    session.SetTransportSecurity({options.Insecure, options.CaFile});
    return session.ConnectServers(options.Servers, error) &&
           session.Login(codes.User, codes.Access, codes.Verify, error);
}

// Makes one report from start to end and returns the exit code. The scope guards undo the steps in
// reverse order on each return, so a new resource belongs after those it depends on.
int RunReport(const TReportOptions& report, const TShellOptions& options)
{
    TStderrMessages messages;
    mqHost() = {};
    // In place before connecting, so that a message raised while connecting already goes to
    // standard error and no dialog waits for an answer.
    mqHost().Messages = &messages;
    const auto reset = qScopeGuard([] { mqHost() = {}; });

    TBrokerSession session;
    TLocalServer local;
    // Set up before Connect is called, so it also cleans up after a connection that got only
    // halfway. The session lets go before its server is stopped.
    const auto stop = qScopeGuard([&] {
        session.Disconnect();
        local.Stop();
    });
    QString error;
    if (!Connect(options, report, local, session, &error))
        return Fail(QStringLiteral("cannot connect: %1").arg(error));

    TShellUser user(session);
    TShellPatient patient;
    THeadlessPrintService printService;
    mqHost().Session = &session;
    mqHost().User = &user;
    mqHost().Patient = &patient;
    mqHost().PrintService = &printService;

    std::unique_ptr<QWidget> control(
        CreateControlByClassId(mqWHealthMR::CLASS_mqWomensHealthMRX, nullptr, &error));
    if (!control)
        return Fail(error);
    auto* reports = ControlReports(control.get(), &error);
    if (!reports)
        return Fail(error);
    // The session must forget the control before the control is destroyed, or it could pass an
    // event to a dead object. Declared after the services and the session, this guard runs while
    // they still exist.
    const auto release = qScopeGuard([&] {
        if (auto* sink = dynamic_cast<IHostSessionEvents*>(control.get()))
            session.ForgetSink(sink);
        control.reset();
    });

    const QStringList types = reports->ReportTypeLines();
    const int index = FindReportType(types, report.ReportType);
    if (index < 0)
        return Fail(QStringLiteral("the server offers no report type %1").arg(report.ReportType));
    const QString name = Piece(types[index], QStringLiteral("^"), 2);
    // Without a file the control's present criteria are checked as they stand, so a report type
    // that needs none runs without --criteria.
    if (!report.CriteriaFile.isEmpty()) {
        QString text;
        if (!ReadTextFile(report.CriteriaFile, &text, &error))
            return Fail(error);
        // Criteria of another report type are refused: the question to switch is answered No.
        if (!reports->SetCriteriaText(index, text, &error) ||
            !reports->CheckRunCriteria(index, &error))
            return Fail(QStringLiteral("%1: %2").arg(
                report.CriteriaFile,
                error.isEmpty() ? QStringLiteral("the criteria were not loaded.") : error));
    } else if (!reports->CheckRunCriteria(index, &error)) {
        return Fail(QStringLiteral("the report type %1 needs criteria: save them in the window "
                                   "(File > Save criteria as...) and give the file with "
                                   "--criteria FILE")
                        .arg(name));
    }

    // How each job ended, by handle: a job may end while its start is still being answered,
    // before its handle is known here.
    struct TJobEnd
    {
        // The two ends are told differently: for a failed job the first line of the report text is
        // given as the reason, for a refused one the whole text is written out. Failed is looked
        // at first.
        bool Failed = false;
        bool Refused = false;
    };
    std::map<int, TJobEnd> ends;
    QEventLoop loop;
    // With loop as the context object, this connection and the two below end when loop is
    // destroyed. That happens before the guards above disconnect the session, so a late signal
    // cannot reach locals that are gone.
    QObject::connect(&session, &TBrokerSession::JobFinished, &loop,
                     [&](int h, bool jobFailed, bool jobRefused) {
                         ends[h] = {jobFailed, jobRefused};
                     });
    // The loop's exit code tells the two ends of the wait apart: 0 when this report has arrived, 1
    // when the connection was lost, with the reason in error.
    reports->SetReportArrivedHandler([&](int i) {
        if (i == index)
            loop.exit(0);
    });
    QObject::connect(&session, &TBrokerSession::ConnectionLost, &loop, [&](const QString& reason) {
        error = reason;
        loop.exit(1);
    });
    TProgressLine progressLine(::isatty(STDERR_FILENO) == 1);
    int handle = 0;
    QObject::connect(&session, &TBrokerSession::JobProgress, &loop,
                     [&](int h, qint64 done, qint64 total) {
                         // handle is 0 until RetrieveReport returns, so progress sent before then,
                         // or for another job, is not drawn.
                         if (h == handle)
                             progressLine.Update(done, total);
                     });
    Say(QStringLiteral("running report %1 (%2)").arg(Piece(types[index], "^", 1), name));
    handle = reports->RetrieveReport(index);
    if (handle <= 0)
        return Fail(QStringLiteral("the report could not be started"));
    const int ended = loop.exec();
    // The bar has to be cleared before the next message, which would otherwise be appended to it.
    progressLine.Finish();
    if (ended != 0)
        return Fail(QStringLiteral("the connection to the server was lost: %1").arg(error));
    // A handle without a recorded end gets a fresh entry with both flags false, so it counts as
    // neither failed nor refused.
    const auto [failed, refused] = ends[handle];

    const TReportText text = ReadCommaText(reports->ReportText(index));
    if (failed)
        return Fail(QStringLiteral("the server could not make the report: %1")
                        .arg(text.IsEmpty() ? QString() : text.Line(0)));
    if (refused) {
        for (const QString& line : text.Lines())
            Say(line);
        return Fail(QStringLiteral("the server says the report could not be made"));
    }
    Say(QStringLiteral("report of %1 lines").arg(text.LineCount()));
    // Each output the command line names, in this order; the control writes its own files.
    using TWrite = std::function<bool(const QString& file, QString* error)>;
    // The order is that of this array, not of the command line: --pdf a --text b writes the text
    // first. The pairs only refer to the names in report, which must outlive them.
    const std::pair<const QString&, TWrite> outputs[] = {
        {report.TextFile,
         [&](const QString& file, QString* why) { return WriteTextOutput(text, file, why); }},
        {report.PdfFile, [&](const QString& file,
                             QString* why) { return reports->SaveReportPdf(index, file, why); }},
        {report.ExportFile, [&](const QString& file,
                                QString* why) { return reports->ExportReport(index, file, why); }},
        {report.TableFile,
         [&](const QString& file, QString* why) {
             return reports->SaveReportData(index, ImqWomensHealthMRXReports::TReportData::Table,
                                            file, why);
         }},
        {report.ChartFile,
         [&](const QString& file, QString* why) {
             return reports->SaveReportData(index, ImqWomensHealthMRXReports::TReportData::Chart,
                                            file, why);
         }},
    };
    for (const auto& [file, write] : outputs) {
        if (file.isEmpty())
            continue;
        // The first output that fails ends the run with 1. Files written before it stay, and
        // neither the later ones nor the printer are tried.
        if (!write(file, &error))
            return Fail(error);
        if (file != QLatin1String("-"))
            Say(QStringLiteral("wrote %1").arg(file));
    }
    // Printed last, so that a printer that fails leaves every file asked for written.
    if (!report.PrintQueue.isEmpty()) {
        QString note;
        if (!reports->PrintReportOn(index, report.PrintQueue, &note, &error))
            return Fail(QStringLiteral("the report was not printed: %1").arg(error));
        Say(note);
    }
    return 0;
}

int RunRegister(bool unregister)
{
    QString error;
    const QString module = ShippedModuleFileName();
    const QString registry = mqWHealthMR::ClassRegistryFileName();
    // Having nothing to unregister counts as success, which lets --unregister --register go on to
    // register where no registration existed before.
    if (unregister && RegisteredFileName(mqWHealthMR::CLASS_mqWomensHealthMRX).isEmpty()) {
        std::printf("Nothing to unregister: the viewer control is not registered in %s\n",
                    registry.toLocal8Bit().constData());
        return 0;
    }
    if (!RegisterModule(module, unregister, &error)) {
        std::fprintf(stderr, "whmr: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s %s in %s\n", unregister ? "Unregistered" : "Registered",
                module.toLocal8Bit().constData(), registry.toLocal8Bit().constData());
    return 0;
}

// The options before "Other options" must match the table in ParseReportOptions; those after it
// are read by ParseShellOptions.
const char* const kReportUsage =
    "Usage: whmr report TYPE [--criteria FILE] [--data DIR [--patients N] | --server "
    "HOST:PORT [--codes FILE]]\n"
    "                   (--text FILE | --pdf FILE | --export FILE | --export-table FILE |\n"
    "                    --chart FILE | --print PRINTER)...\n"
    "Runs the report type TYPE (its number or its name) without a window and writes the "
    "report.\n"
    "  --criteria FILE  criteria saved in the window with File > Save criteria as...\n"
    "  --codes FILE     sign-on codes for a shared server, lines user=, access=, verify=;\n"
    "                   the file must be readable by its owner only. Without it the codes\n"
    "                   come from WHMR_USER, WHMR_ACCESS and WHMR_VERIFY.\n"
    "  --text FILE      the report as text (- for standard output)\n"
    "  --pdf FILE       the report as PDF, pages broken where the report breaks them\n"
    "  --export FILE    the report as the text file a spreadsheet opens\n"
    "  --export-table FILE  a counting report's table, one cell per value, for a spreadsheet\n"
    "  --chart FILE     a counting report's chart: FILE.png, FILE.svg or FILE.pdf\n"
    "  --print PRINTER  prints the report on that printer queue, after the files are\n"
    "                   written; a stopped printer keeps the job queued until started\n"
    "Other options as for the window: --data DIR, --patients N, --server HOST:PORT, with it\n"
    "--ca FILE (the authorities to check the server's certificate with) or --insecure.\n"
    "--server HOST:PORT,HOST:PORT,... names the instances of a replicated set (or one name\n"
    "that resolves to each): the report is made at the one that is the primary.\n";

} // namespace

namespace {

QString What(const QString& option)
{
    return option == QLatin1String("--print") ? QStringLiteral("a printer name")
                                              : QStringLiteral("a file name");
}

} // namespace

// Expects the program name, the word report and the type in the first three places. Options not in
// the table are passed on unchecked in ShellArguments, so a misspelt one is left for
// ParseShellOptions to judge.
std::optional<TReportOptions> ParseReportOptions(const QStringList& arguments, QString* message)
{
    TReportOptions options;
    // ParseShellOptions expects the program name first. value(0) gives an empty string for an
    // empty list, where an index would be out of range.
    options.ShellArguments << arguments.value(0);
    if (arguments.size() < 3 || arguments[2].startsWith('-')) {
        *message = QStringLiteral("whmr report: which report type? (whmr report --help)");
        return std::nullopt;
    }
    options.ReportType = arguments[2];
    const std::pair<QString, QString*> own[] = {
        {QStringLiteral("--criteria"), &options.CriteriaFile},
        {QStringLiteral("--codes"), &options.CodesFile},
        {QStringLiteral("--text"), &options.TextFile},
        {QStringLiteral("--pdf"), &options.PdfFile},
        {QStringLiteral("--export"), &options.ExportFile},
        {QStringLiteral("--export-table"), &options.TableFile},
        {QStringLiteral("--chart"), &options.ChartFile},
        {QStringLiteral("--print"), &options.PrintQueue}};
    for (int i = 3; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        bool taken = false;
        // Both --text FILE and --text=FILE are accepted. The equals sign is part of the
        // comparison, so --export=x matches --export while --export-table=x does not. An option
        // given twice keeps its last value.
        for (const auto& [name, value] : own) {
            if (arg == name) {
                if (i + 1 >= arguments.size()) {
                    *message = QStringLiteral("whmr report: %1 takes %2.").arg(name, What(name));
                    return std::nullopt;
                }
                *value = arguments[++i];
                taken = true;
            } else if (arg.startsWith(name + QLatin1Char('='))) {
                *value = arg.mid(name.size() + 1);
                taken = true;
            }
            if (taken) {
                // Refused here because an empty value would later read as an option that was not
                // given: --text= together with --pdf a would silently write no text.
                if (value->isEmpty()) {
                    *message = QStringLiteral("whmr report: %1 takes %2.").arg(name, What(name));
                    return std::nullopt;
                }
                break;
            }
        }
        if (!taken)
            options.ShellArguments << arg;
    }
    if (options.TextFile.isEmpty() && options.PdfFile.isEmpty() && options.ExportFile.isEmpty() &&
        options.TableFile.isEmpty() && options.ChartFile.isEmpty() &&
        options.PrintQueue.isEmpty()) {
        *message = QStringLiteral("whmr report: say where the report goes: --text FILE, --pdf "
                                  "FILE, --export FILE, --export-table FILE, --chart FILE or "
                                  "--print PRINTER.");
        return std::nullopt;
    }
    if (!options.PrintQueue.isEmpty() && !CheckQueueName(options.PrintQueue, message)) {
        *message = QStringLiteral("whmr report: --print: %1").arg(*message);
        return std::nullopt;
    }
    // Only the text may go to standard output, so a lone dash is refused for the other files
    // before any connection is made.
    if (options.PdfFile == QLatin1String("-") || options.ExportFile == QLatin1String("-") ||
        options.TableFile == QLatin1String("-") || options.ChartFile == QLatin1String("-")) {
        *message = QStringLiteral("whmr report: --pdf, --export, --export-table and --chart need "
                                  "a file name.");
        return std::nullopt;
    }
    return options;
}

// Fills codes from the environment when codesFile is empty, otherwise from that file alone; the
// two are not mixed. The access and verify codes are required, the user may be missing.
bool ReadSignOnCodes(const QString& codesFile, TSignOnCodes* codes, QString* error)
{
    if (codesFile.isEmpty()) {
        codes->User = qEnvironmentVariable("WHMR_USER");
        codes->Access = qEnvironmentVariable("WHMR_ACCESS");
        codes->Verify = qEnvironmentVariable("WHMR_VERIFY");
        if (codes->Access.isEmpty() || codes->Verify.isEmpty()) {
            *error = QStringLiteral("a shared server needs sign-on codes: give --codes FILE or "
                                    "set WHMR_ACCESS and WHMR_VERIFY");
            return false;
        }
        return true;
    }
    const QByteArray path = QFile::encodeName(codesFile);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The checks
    // below use the open descriptor, so they apply to the very file that is read, even if the name
    // is given to another one meanwhile.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *error = QStringLiteral("cannot read the codes file %1: %2")
                     .arg(codesFile, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const auto close = qScopeGuard([fd] { ::close(fd); });
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("the codes file %1 is not a regular file").arg(codesFile);
        return false;
    }
    // The mask 077 covers the rights of group and others: mode 0600 leaves 0 and passes, mode 0640
    // leaves 040 and is refused.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        *error = QStringLiteral("the codes file %1 must belong to you and be readable by you "
                                "alone (chmod 600 %1)")
                     .arg(codesFile);
        return false;
    }
    QFile file;
    // A QFile opened on a descriptor does not close it by default, so the guard above does, after
    // file is destroyed.
    if (!file.open(fd, QIODevice::ReadOnly) || st.st_size > 4096) {
        *error = QStringLiteral("cannot read the codes file %1").arg(codesFile);
        return false;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    *codes = {};
    for (QString line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // The first equals sign divides the line, so access=a=b gives the code a=b. Spaces around
        // the key are dropped, but those in the value are kept as part of the code. A repeated key
        // keeps its last value.
        const qsizetype eq = line.indexOf('=');
        const QString key = line.left(eq).trimmed();
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        if (eq < 0 || !(key == "user" || key == "access" || key == "verify")) {
            *error = QStringLiteral("the codes file %1 holds a line other than user=, access= "
                                    "and verify=")
                         .arg(codesFile);
            return false;
        }
        (key == "user"     ? codes->User
         : key == "access" ? codes->Access
                           : codes->Verify) = line.mid(eq + 1);
    }
    if (codes->Access.isEmpty() || codes->Verify.isEmpty()) {
        *error = QStringLiteral("the codes file %1 lacks access= or verify=").arg(codesFile);
        return false;
    }
    return true;
}

// Only the first argument selects a command. nullopt means that there was none and the caller goes
// on with the arguments; a number is the exit code of a command that has run.
std::optional<int> RunShellCommand(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    const bool report = std::strcmp(argv[1], "report") == 0;
    const bool reg = std::strcmp(argv[1], "--register") == 0;
    const bool unreg = std::strcmp(argv[1], "--unregister") == 0;
    if (!report && !reg && !unreg)
        return std::nullopt;
    if (!report) {
        QCoreApplication app(argc, argv);
        // --unregister --register (in either order) registers the shipped module afresh.
        const bool both = argc == 3 && (unreg ? std::strcmp(argv[2], "--register") == 0
                                              : std::strcmp(argv[2], "--unregister") == 0);
        if (argc > 2 && !both) {
            std::fprintf(stderr, "whmr: %s takes no arguments but --%s\n", argv[1],
                         unreg ? "register" : "unregister");
            return 2;
        }
        if (both) {
            // Unregistering comes first whichever way round the two were given, and when it fails
            // the registration is not tried.
            const int code = RunRegister(true);
            return code != 0 ? code : RunRegister(false);
        }
        return RunRegister(unreg);
    }
    // Help is answered before the application object exists and before the options are checked, so
    // it also works without a report type.
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kReportUsage, stdout);
            return 0;
        }
    // No display is needed: the control is made on the offscreen platform and never shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString message;
    const auto options = ParseReportOptions(QApplication::arguments(), &message);
    if (!options) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return 2;
    }
    int code = 0;
    const auto shell = ParseShellOptions(options->ShellArguments, &message, &code);
    if (!shell) {
        std::fprintf(stderr, "whmr report: %s\n", message.toLocal8Bit().constData());
        return 2;
    }
    return RunReport(*options, *shell);
}
