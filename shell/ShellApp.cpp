/*
 * Reads the viewer's command line and runs the program from connection to shutdown. The parsed
 * options choose between a private local server, which is prepared and started here, and a list of
 * shared servers that the user signs on to. RunShell then publishes the session and its helper
 * objects through mqHost(), opens the main window and runs the event loop, giving the window a
 * function to reconnect with. Teardown goes the other way: window first, then the host objects,
 * the session and last the local server.
 */
#include "ShellApp.h"

#include "BrokerSession.h"
#include "LocalServer.h"
#include "MessageBoxMessages.h"
#include "ShellCalc.h"
#include "ShellHostObjects.h"
#include "ShellPrintService.h"
#include "frmLogin.h"
#include "frmMain.h"
#include "mqHost.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

// Returns the control's report interface, or null with the reason in error. A null control also
// fails the cast, so the two failures are told apart afterwards.
ImqWomensHealthMRXReports* ControlReports(QWidget* control, QString* error)
{
    auto* reports = qobject_cast<ImqWomensHealthMRXReports*>(control);
    if (reports)
        return reports;
    if (!control) {
        *error = QStringLiteral("There is no viewer control.");
        return nullptr;
    }
    // An older module answers to the interface of its own version only.
    *error = QStringLiteral("The viewer control's module registered in %1 is older than this "
                            "whmr: it does not offer version %2 of the report interface. Run "
                            "\"whmr --register\" to register the module shipped with whmr.")
                 .arg(mqWHealthMR::ClassRegistryFileName(),
                      QString(mqWHealthMR::ReportsInterfaceVersion));
    return nullptr;
}

// Splits at the last colon, so that an IPv6 address can be given in brackets: "[::1]:5000" gives
// "::1" and 5000, while "::1:5000" is refused. host and port are written only on success.
bool ParseHostPort(const QString& text, QString* host, quint16* port)
{
    const qsizetype colon = text.lastIndexOf(':');
    // Refuses a text without a colon as well as one with nothing before it.
    if (colon <= 0)
        return false;
    QString name = text.left(colon);
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.mid(1, name.size() - 2);
    else if (name.contains(':'))
        return false; // an IPv6 address goes in brackets
    bool ok = false;
    const uint n = text.mid(colon + 1).toUInt(&ok);
    // The name is tested here because removing the brackets from "[]" leaves it empty.
    if (!ok || n == 0 || n > 65535 || name.isEmpty())
        return false;
    *host = name;
    *port = static_cast<quint16>(n);
    return true;
}

// One bad piece rejects the whole list and is handed back in bad as it was typed. An empty piece,
// as after a trailing comma, is bad too, so success means at least one server.
bool ParseServerList(const QString& text, QList<TServerAddress>* servers, QString* bad)
{
    servers->clear();
    for (const QString& piece : text.split(QLatin1Char(','))) {
        TServerAddress server;
        if (!ParseHostPort(piece.trimmed(), &server.Host, &server.Port)) {
            *bad = piece;
            servers->clear();
            return false;
        }
        // A repeated address is kept once, at its first place; the order given is otherwise
        // preserved.
        if (!servers->contains(server))
            servers->append(server);
    }
    return true;
}

// Returns an empty text when the options can be served: there is a local server, or a shared one
// was named.
QString NeedsSharedServer(const TShellOptions& options, bool hasLocalServer)
{
    if (hasLocalServer || !options.ServerHost.isEmpty())
        return {};
    return QStringLiteral("this build has no local server (it was built without "
                          "whmr-server): it needs a shared server. Connect to one with "
                          "--server HOST:PORT.");
}

// Returns the options, or nothing with the text to show in message and the code to exit with: 0
// for help and version, 2 for a usage error. The code is set to 2 before parsing, so each error
// return only has to fill in the message.
std::optional<TShellOptions> ParseShellOptions(const QStringList& arguments, QString* message,
                                               int* exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Women's Health management reports viewer. Without options it uses the "
                       "local database in the user's data folder, creating it on first use.\n"
                       "Without a window: whmr report TYPE ... (see whmr report --help); "
                       "whmr --register and whmr --unregister register the viewer control."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Connect to the shared server at HOST:PORT; "
                                                   "to a replicated set, its instances "
                                                   "HOST:PORT,HOST:PORT,... (or a name that "
                                                   "resolves to each), signing on at the "
                                                   "primary and following it after a loss."),
                                    QStringLiteral("HOST:PORT[,...]"));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Use the local database in DIR."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption patients(
        QStringLiteral("patients"),
        QStringLiteral("Demonstration patients to seed a new local database with (default "
                       "5000)."),
        QStringLiteral("N"));
    const QCommandLineOption ca(
        QStringLiteral("ca"),
        QStringLiteral("Trust the server certificates signed by the authorities in FILE (PEM; "
                       "for a self-signed server, a copy of its certificate) instead of the "
                       "system's."),
        QStringLiteral("FILE"));
    const QCommandLineOption insecure(
        QStringLiteral("insecure"),
        QStringLiteral("Connect to a server started with --insecure, without TLS: codes and "
                       "patient data travel in the clear."));
    parser.addOption(server);
    parser.addOption(ca);
    parser.addOption(insecure);
    parser.addOption(data);
    parser.addOption(patients);
    *exitCode = 2;
    // parse, unlike process, neither prints nor exits, which leaves both to the caller.
    if (!parser.parse(arguments)) {
        *message = parser.errorText();
        return std::nullopt;
    }
    // Handled before the other checks, so help is shown even beside a stray argument or options
    // that exclude each other. An unknown option has already failed in parse.
    if (parser.isSet(help) || parser.isSet(version)) {
        *exitCode = 0;
        *message = parser.isSet(help)
                       ? parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                   QCoreApplication::applicationName())
                       : QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                       QCoreApplication::applicationVersion());
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *message = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments()[0]);
        return std::nullopt;
    }
    TShellOptions options;
    if (parser.isSet(server)) {
        if (parser.isSet(data)) {
            *message = QStringLiteral("--server and --data cannot be used together.");
            return std::nullopt;
        }
        QString bad;
        if (!ParseServerList(parser.value(server), &options.Servers, &bad)) {
            *message = QStringLiteral("--server takes HOST:PORT or several separated by commas, "
                                      "not %1.")
                           .arg(bad);
            return std::nullopt;
        }
        // The first server is repeated in ServerHost and ServerPort. A filled ServerHost is what
        // tells RunShell to use shared servers instead of the local one.
        options.ServerHost = options.Servers.front().Host;
        options.ServerPort = options.Servers.front().Port;
    }
    // Both options concern the connection to a shared server, so they are refused without one
    // rather than silently ignored.
    if ((parser.isSet(ca) || parser.isSet(insecure)) && !parser.isSet(server)) {
        *message = QStringLiteral("--ca and --insecure go with --server.");
        return std::nullopt;
    }
    if (parser.isSet(ca) && parser.isSet(insecure)) {
        *message = QStringLiteral("--ca and --insecure cannot be used together.");
        return std::nullopt;
    }
    options.CaFile = parser.value(ca);
    options.Insecure = parser.isSet(insecure);
    // An option that was not given has an empty value here, and LocalDataDir takes an empty
    // DataDir as the default folder.
    options.DataDir = parser.value(data);
    // Without the option, Patients keeps the value TShellOptions starts with. 0 is accepted; a
    // negative number or a text that is no number is not.
    if (parser.isSet(patients)) {
        bool ok = false;
        options.Patients = parser.value(patients).toInt(&ok);
        if (!ok || options.Patients < 0) {
            *message = QStringLiteral("--patients takes a number of 0 or more.");
            return std::nullopt;
        }
    }
    *exitCode = 0;
    return options;
}

namespace {

// The read end, then the write end; -1 means not open. It is global because a signal handler is
// passed nothing but the signal number.
int gSignalPipe[2] = {-1, -1};

// Runs in the middle of whatever was interrupted, where few calls are allowed, so it only writes a
// byte to wake the event loop. The pipe does not block: when it is full the byte is lost, which
// does no harm as others are already waiting.
void SignalArrived(int)
{
    const char c = 1;
    (void)!::write(gSignalPipe[1], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP end the event loop, so that the window and the private server
// close as on File > Quit.
class TQuitOnSignal final
{
    Q_DISABLE_COPY_MOVE(TQuitOnSignal)

public:
    TQuitOnSignal()
    {
        // If there is no pipe, the handlers are not installed and the signals keep the effect they
        // had.
        if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        FNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [] {
            char c;
            // Reads until the pipe is empty, so several signals arriving together lead to one
            // quit. This relies on the read end not blocking; otherwise the loop would hang here.
            while (::read(gSignalPipe[0], &c, 1) > 0) {
            }
            QCoreApplication::quit();
        });
        // The handlers go in only after the pipe and its notifier exist, so an early signal is not
        // lost.
        struct sigaction sa = {};
        sa.sa_handler = SignalArrived;
        sigemptyset(&sa.sa_mask);
        // Lets system calls that can be restarted carry on after the handler instead of failing
        // with EINTR.
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(sig, &sa, nullptr);
    }
    ~TQuitOnSignal()
    {
        // The order matters: first the handlers go, so that no signal writes to a closed
        // descriptor, then the notifier, and only then the pipe it watches.
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            ::signal(sig, SIG_DFL);
        FNotifier.reset();
        for (int& fd : gSignalPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

private:
    std::unique_ptr<QSocketNotifier> FNotifier;
};

// Empties the host objects whatever way the run ends.
struct THostObjectsReset
{
    ~THostObjectsReset() { mqHost() = {}; }
};

// Used for the first start and for each reconnect, so both open the same database.
QString LocalDataDir(const TShellOptions& options)
{
    return options.DataDir.isEmpty() ? TLocalServer::DefaultDataDir() : options.DataDir;
}

// Starts the private server and signs on to it; parent owns the progress shown meanwhile.
bool StartLocal(const QString& dir, TLocalServer& local, TBrokerSession& session, QWidget* parent,
                QString* error)
{
    QProgressDialog progress(parent);
    progress.setWindowTitle(QApplication::applicationDisplayName());
    // An empty range shows a busy bar, as the length of the start is not known.
    progress.setRange(0, 0);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(1000);
    progress.setWindowModality(Qt::ApplicationModal);
    // show() below would ignore the dialog's own minimum duration, so the callback keeps the
    // one-second delay itself.
    const QDeadlineTimer shown(1000);
    QElapsedTimer elapsed;
    elapsed.start();
    // A quick start shows nothing; a long one (a database being recovered) shows its progress.
    const auto waiting = [&] {
        if (!shown.hasExpired())
            return;
        progress.setLabelText(
            QObject::tr("Starting the local server. A database that was not closed cleanly is "
                        "recovered first, which can take a minute or more (%1 s)...")
                .arg(elapsed.elapsed() / 1000));
        progress.show();
        // Lets the dialog repaint while holding back clicks and keys, so the user cannot set off
        // anything else during the start.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    // Start stops what is left of an earlier server first.
    if (!local.Start(dir, error, waiting) || !local.Connect(session, error))
        return false;
    session.SetServerName(QStringLiteral("local database %1").arg(TLocalServer::DisplayPath(dir)));
    // The server knows who we are from the socket; ask it for the name it knows us by.
    QString ignored;
    // The result is ignored on purpose: the connection is already made, and failing to learn the
    // name does not fail the start.
    session.Login({}, {}, {}, &ignored);
    return true;
}

// The owner of what a reconnect shows: the dialog the user is in, else the window.
QWidget* OwnerOf(QWidget* window)
{
    // While a modal dialog is open the window behind it is blocked, so a box shown during a
    // reconnect has to belong to that dialog.
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : window;
}

// Makes sure the database exists, seeding a new one with demonstration patients, and then starts
// the server on it. False leaves the reason in error; a seeding stopped by the user is no failure,
// and the start goes on with the smaller database.
bool ConnectLocal(const TShellOptions& options, TLocalServer& local, TBrokerSession& session,
                  QString* error)
{
    const QString dir = LocalDataDir(options);
    QProgressDialog progress;
    progress.setWindowTitle(QApplication::applicationDisplayName());
    progress.setRange(0, 0);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    const auto status = [&progress](const QString& text) {
        progress.setLabelText(text);
        progress.show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    // While the demonstration data is added the box counts the seconds and offers Cancel
    // (its close button cancels too): the patients added so far are kept.
    QElapsedTimer seeding;
    const auto stopSeeding = [&] {
        // The timer is not valid until started, so the first call starts the clock and adds the
        // Cancel button, which the earlier steps do not offer.
        if (!seeding.isValid()) {
            seeding.start();
            progress.setCancelButtonText(QObject::tr("&Cancel"));
        }
        progress.setLabelText(
            QObject::tr("Adding demonstration data for %1 patients... (%2 s)\n"
                        "Cancel keeps the patients added so far as a smaller database.")
                .arg(options.Patients)
                .arg(seeding.elapsed() / 1000));
        // User input is let in here, unlike in status, or a click on Cancel would never arrive.
        QCoreApplication::processEvents();
        return progress.wasCanceled();
    };
    bool stopped = false;
    if (!local.EnsureDatabase(dir, options.Patients, error, status, stopSeeding, &stopped))
        return false;
    // Hidden before the message below and before StartLocal shows a progress box of its own.
    progress.hide();
    if (stopped)
        ShowInfo(QObject::tr("Adding demonstration data was stopped. The local database in %1 "
                             "keeps the patients added so far, journaled like any other; to "
                             "start again with all %2, quit and remove that folder.")
                     .arg(TLocalServer::DisplayPath(dir))
                     .arg(options.Patients));
    return StartLocal(dir, local, session, nullptr, error);
}

// Said on the terminal too; on a platform without a screen nobody could close a box.
void StartFailed(const QString& text)
{
    std::fprintf(stderr, "whmr: %s\n", text.toLocal8Bit().constData());
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        ShowError(text);
}

} // namespace

// Returns 1 when the connection or the viewer control fails, 0 when the sign-on is given up, and
// otherwise the exit code of the event loop.
int RunShell(const TShellOptions& options)
{
    // Covers the early returns below, which leave before the host objects are cleared at the end.
    THostObjectsReset reset;
    TMessageBoxMessages messages;
    // Set before connecting because a box may be needed before there is a window; SetWindow
    // supplies the window later.
    mqHost().Messages = &messages;

    TBrokerSession session;
    TLocalServer local;
    QString error;
    if (options.ServerHost.isEmpty()) {
        if (!ConnectLocal(options, local, session, &error)) {
            StartFailed(QStringLiteral("The local server could not be started.\n\n%1").arg(error));
            return 1;
        }
    } else {
        // Has to precede ConnectServers, which opens the connection under these settings.
        session.SetTransportSecurity({options.Insecure, options.CaFile});
        if (!session.ConnectServers(options.Servers, &error)) {
            StartFailed(error);
            return 1;
        }
        // Not signing on is the user's choice, so the program ends without an error message.
        if (!TfrmLogin::Execute(session))
            return 0;
    }

    // mqHost() receives plain pointers to these locals. They are declared outside the window's
    // block so that they outlive the window.
    TShellUser user(session);
    TShellPatient patient;
    TShellPrintService printService;
    TShellCalc spreadsheet;
    mqHost().Session = &session;
    mqHost().User = &user;
    mqHost().Patient = &patient;
    mqHost().PrintService = &printService;
    mqHost().Spreadsheet = &spreadsheet;

    int code = 0;
    {
        // Declared before the window and so destroyed after it: signals are still caught while the
        // window is taken down. During the connecting above they have their default effect.
        TQuitOnSignal quitOnSignal;
        TfrmMain window(session);
        if (!window.Control()) {
            StartFailed(window.ControlError());
            code = 1;
        } else if (!ControlReports(window.Control(), &error)) {
            StartFailed(error);
            code = 1;
        } else {
            messages.SetWindow(&window);
            if (options.ServerHost.isEmpty()) {
                // The private server is ours: it is started again by itself after a loss.
                window.SetReconnector(
                    [&](QWidget* parent, QString* error) {
                        // Captures by reference are valid here because options, local and session
                        // all outlive the window that holds the function.
                        return StartLocal(LocalDataDir(options), local, session, OwnerOf(parent),
                                          error);
                    },
                    true);
            } else {
                window.SetReconnector(
                    [&](QWidget* parent, QString* error) {
                        // Tries the whole list again, not just the server that was lost, and the
                        // user then signs on anew.
                        if (!session.ConnectServers(options.Servers, error))
                            return false;
                        if (TfrmLogin::Execute(session, OwnerOf(parent)))
                            return true;
                        session.Disconnect(); // given up: no half signed-on connection is kept
                        // An empty error with false marks a sign-on given up, as opposed to a
                        // failed connection, whose reason stays in error.
                        error->clear();
                        return false;
                    },
                    false);
            }
            window.show();
            code = QApplication::exec();
            // A window the user closed is no longer visible at this point; one still showing means
            // the loop was ended by quit().
            if (window.isVisible()) {
                // Ended by a signal: the reports are cancelled unasked, the geometry kept.
                session.CancelAll();
                window.close();
            }
        }
    }
    // The window is gone by now. The pointers are cleared while their objects still exist, and the
    // session is disconnected before the server it may be using is stopped.
    mqHost() = {};
    session.Disconnect();
    local.Stop();
    return code;
}
