/*
 * Runs whmr-server as a child process, both for its one-off commands and as the server this
 * program connects to. EnsureDatabase creates and seeds a data folder through RunTool, with marker
 * files recording how far it got. Start then launches the server on a Unix socket in a private
 * temporary folder, and Connect attaches a session to it. Start, Connect, Output and Stop share
 * the process, the socket paths and the log position; Stop may be called in any state and also
 * cleans up after a failed Start.
 */
#include "LocalServer.h"

#include "BrokerSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr qsizetype kOutputKept = 64 << 10;
constexpr qint64 kLogRotateBytes = 1 << 20;
constexpr int kStopWaitMs = 30000;

// The server goes when we go, also when we do not get to stop it.
void DieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

QString Tail(const QByteArray& output)
{
    const QString text = QString::fromLocal8Bit(output).trimmed();
    return text.isEmpty() ? QString() : QStringLiteral("\n\n") + text;
}

// The log of the server's standard error (its audit lines and diagnostics) in the data folder,
// for this user only. One over kLogRotateBytes becomes the previous log, replacing that one.
bool OpenServerLog(const QString& dir, QString* log, qint64* start, QString* error)
{
    *log = QDir(dir).filePath(QString::fromLatin1(TLocalServer::kLogName));
    QFile file(*log);
    // A log that does not exist yet has size 0 and is not rotated.
    if (file.size() > kLogRotateBytes) {
        const QString previous = *log + QStringLiteral(".1");
        // QFile::rename does not overwrite an existing file, so the older log must go first.
        QFile::remove(previous);
        QFile::rename(*log, previous);
    }
    if (!file.open(QIODevice::Append) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error =
            QStringLiteral("Cannot write the server log %1: %2.").arg(*log, file.errorString());
        return false;
    }
    *start = file.size();
    return true;
}

} // namespace

QString TLocalServer::DefaultProgram()
{
#ifdef WHMR_INSTALLED_SERVER
    return QStringLiteral(WHMR_INSTALLED_SERVER); // a package installs it apart from whmr
#else
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("whmr-server"));
#endif
}

QString TLocalServer::DefaultDataDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("database"));
}

QString TLocalServer::DisplayPath(const QString& dir)
{
    const QString path = QDir::cleanPath(QDir(dir).absolutePath());
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The slash keeps a sibling folder out: with the home /home/abc, /home/abcd/x is shown in
    // full.
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

TLocalServer::TLocalServer(const QString& program) : FProgram(program) {}

TLocalServer::~TLocalServer()
{
    // QProcess's own destructor would kill a running server outright; Stop lets it end on SIGTERM
    // first.
    Stop();
}

bool TLocalServer::RunTool(const QStringList& args, QString* error,
                           const std::function<bool()>& stop, bool* stopped)
{
    // A stop callback needs a non-null stopped as well, since that is written once the callback
    // returns true.
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setChildProcessModifier(DieWithParent);
    tool.start(FProgram, args);
    if (!tool.waitForStarted()) {
        *error = QStringLiteral("Cannot run %1: %2.").arg(FProgram, tool.errorString());
        return false;
    }
    QByteArray output;
    // The events handled meanwhile may take in the tool's exit themselves: waitForFinished
    // then returns false at once, for ever.
    while (tool.state() != QProcess::NotRunning && !tool.waitForFinished(100)) {
        // Emptied on each round and cut to its last 64 KiB, so a talkative tool cannot grow the
        // buffer without bound and the end of its output is kept for the error text.
        output += tool.readAll();
        if (output.size() > kOutputKept)
            output = output.right(kOutputKept);
        // Without a stop callback, events are handled here to keep the windows painted, but user
        // input is held back. With one, it is called about every 100 ms instead, and any event
        // handling is left to it.
        if (!stop) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        } else if (stop()) {
            // SIGTERM: GT.M halts cleanly, rolling back the transaction it is in.
            tool.terminate();
            tool.waitForFinished(kStopWaitMs);
            // A tool that finished just before the stop reached it has done all its work.
            *stopped = tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0;
            // A tool that has ended after a stop counts as success whatever its exit code;
            // *stopped tells the caller the work was cut short.
            return tool.state() == QProcess::NotRunning;
        }
    }
    // Takes in what arrived between the last read and the exit.
    output += tool.readAll();
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        *error = QStringLiteral("whmr-server %1 failed.%2").arg(args.value(0), Tail(output));
        return false;
    }
    return true;
}

bool TLocalServer::EnsureDatabase(const QString& dir, int patients, QString* error,
                                  const std::function<void(const QString&)>& status,
                                  const std::function<bool()>& stopSeeding, bool* seedingStopped)
{
    bool stopped = false;
    if (seedingStopped)
        *seedingStopped = false;
    QDir data(dir);
    // The ready marker means a finished database and the seeding marker an unfinished one. A
    // folder with files but neither marker is left untouched and used as it is.
    if (data.exists(kReadyMarker))
        return true;
    if (data.exists(kSeedingMarker)) {
        // Made by an earlier first use that did not finish: ours, and never used.
        if (!data.removeRecursively()) {
            *error = QStringLiteral("Cannot remove the unfinished database in %1.").arg(dir);
            return false;
        }
    } else if (data.exists() && !data.isEmpty()) {
        return true; // a database made some other way
    }
    if (!QDir().mkpath(dir) ||
        !QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner)) {
        *error = QStringLiteral("Cannot create the folder %1.").arg(dir);
        return false;
    }
    // Written before init runs, so a failure or crash from here on leaves a folder that the next
    // call recognises as unfinished and removes.
    QFile seeding(data.filePath(kSeedingMarker));
    if (!seeding.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot write in %1: %2.").arg(dir, seeding.errorString());
        return false;
    }
    seeding.close();
    if (status)
        status(QStringLiteral("Creating the database in %1...").arg(dir));
    if (!RunTool({QStringLiteral("init"), dir}, error))
        return false;
    if (status)
        status(QStringLiteral("Adding demonstration data for %1 patients...").arg(patients));
    if (!RunTool(
            {QStringLiteral("seed"), dir, QStringLiteral("--patients"), QString::number(patients)},
            error, stopSeeding, &stopped)) {
        if (stopped)
            *error = QStringLiteral("whmr-server seed did not stop in time.");
        return false;
    }
    // Seeding commits its patients in batches: those filed before the stop are a whole,
    // smaller database, journaled like any other.
    if (stopped && seedingStopped)
        *seedingStopped = true;
    // Renaming turns one marker into the other in a single step, after all the work is done, so an
    // interrupted run is not taken for a ready database.
    if (!QFile::rename(data.filePath(kSeedingMarker), data.filePath(kReadyMarker))) {
        *error = QStringLiteral("Cannot write in %1.").arg(dir);
        return false;
    }
    return true;
}

bool TLocalServer::Start(const QString& dir, QString* error, const std::function<void()>& waiting)
{
    // Ends a server from an earlier Start and removes its socket folder before the paths are
    // overwritten.
    Stop();
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, which afterwards holds the
    // real name.
    QByteArray pattern = QFile::encodeName(QDir(runtime).filePath(QStringLiteral("whmr-XXXXXX")));
    if (!::mkdtemp(pattern.data())) { // mode 0700
        *error = QStringLiteral("Cannot create a private folder in %1.").arg(runtime);
        return false;
    }
    FSocketDir = QFile::decodeName(pattern);
    FSocketPath = QDir(FSocketDir).filePath(QStringLiteral("server.sock"));
    // From here on the socket folder exists, so each failure goes through Stop to remove it.
    if (!OpenServerLog(dir, &FLogFile, &FLogStart, error)) {
        Stop();
        return false;
    }
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.setStandardOutputFile(QProcess::nullDevice());
    // The server writes straight to the file, so there is no pipe that this program must keep
    // draining for the server not to block.
    FProcess.setStandardErrorFile(FLogFile, QIODevice::Append);
    // The kernel sends the parent-death signal when the thread that started the child ends, so
    // Start belongs on a thread that outlives the server.
    FProcess.setChildProcessModifier(DieWithParent);
    FProcess.start(FProgram,
                   {QStringLiteral("serve"), dir, QStringLiteral("--socket"), FSocketPath});
    if (!FProcess.waitForStarted()) {
        *error = QStringLiteral("Cannot run %1: %2.").arg(FProgram, FProcess.errorString());
        Stop();
        return false;
    }
    const QDeadlineTimer deadline(
        std::chrono::duration_cast<std::chrono::milliseconds>(FStartTimeout));
    // The socket's file appearing is the sign that the server is up.
    while (!QFileInfo::exists(FSocketPath)) {
        // The wait also paces the loop at 50 ms. The state is checked as well because events
        // handled in waiting() may already have taken in the exit, and then waitForFinished
        // returns false.
        if (FProcess.waitForFinished(50) || FProcess.state() == QProcess::NotRunning) {
            *error = QStringLiteral("The server stopped at start (exit code %1).%2")
                         .arg(FProcess.exitCode())
                         .arg(ServerOutput());
            Stop();
            return false;
        }
        if (deadline.hasExpired()) {
            *error = QStringLiteral("The server did not start in time.%1").arg(ServerOutput());
            Stop();
            return false;
        }
        if (waiting)
            waiting();
    }
    return true;
}

bool TLocalServer::Connect(TBrokerSession& session, QString* error)
{
    // A socket's file can exist before the server accepts connections, so a refused attempt is
    // repeated for up to 10 seconds. At least one attempt is made, and on failure *error is what
    // the last one left.
    const QDeadlineTimer deadline(10000);
    for (;;) {
        if (session.ConnectLocal(FSocketPath, error))
            return true;
        if (deadline.hasExpired() || !IsRunning())
            return false;
        // Pauses between attempts, but returns early when the server exits.
        FProcess.waitForFinished(50);
    }
}

QByteArray TLocalServer::Output() const
{
    QFile file(FLogFile);
    // Reading starts where the log ended when this server was started, so lines of earlier runs
    // are left out.
    if (FLogFile.isEmpty() || !file.open(QIODevice::ReadOnly) || !file.seek(FLogStart))
        return {};
    // Gives the first 64 KiB of this run, unlike RunTool, which keeps the last.
    return file.read(kOutputKept);
}

QString TLocalServer::ServerOutput()
{
    return Tail(Output());
}

void TLocalServer::Stop()
{
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.terminate(); // SIGTERM: the server ends its connections and jobs cleanly
        // Blocks the caller for up to 30 seconds; after that only a message is written and the
        // cleanup below goes on.
        if (!FProcess.waitForFinished(kStopWaitMs))
            std::fprintf(stderr, "whmr: the server (process %lld) did not stop in time\n",
                         static_cast<long long>(FProcess.processId()));
    }
    // The socket's file must go first, as rmdir removes only an empty folder.
    if (!FSocketPath.isEmpty())
        QFile::remove(FSocketPath);
    if (!FSocketDir.isEmpty())
        QDir().rmdir(FSocketDir);
    // Cleared so that another Stop has nothing to remove. The log's name and start stay, so Output
    // still works after the server has gone.
    FSocketPath.clear();
    FSocketDir.clear();
}
