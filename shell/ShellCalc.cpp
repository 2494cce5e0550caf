/*
 * Opens a saved export in LibreOffice Calc as a child process and follows that process without
 * blocking the window for long. OpenDelimitedText notes whether a lock file exists, spawns the
 * program and polls it until it ends or the watch runs out. A child still running then goes into
 * FRunning, where the FReaper timer has ReapEnded collect its exit status later. Ended is the
 * shared last step for both ways, and it relies on the lock file having been looked for before the
 * start.
 */
#include "ShellCalc.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kReapEveryMs = 5000;

// Status is the raw value from waitpid, not an exit code: exit 0 gives false, while exit 3 or
// death by signal 9 gives true.
bool Failed(int status)
{
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

QString ExitText(int status)
{
    return WIFEXITED(status)
               ? QObject::tr("exit code %1").arg(WEXITSTATUS(status))
               : QObject::tr("signal %1").arg(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Starts program in a session of its own (a Ctrl+C in our terminal does not reach it),
// reading nothing; 0 with errno when it could not be started.
pid_t Spawn(const QString& program, const QStringList& arguments)
{
    // argv points into these byte arrays, so they are all filled first and must live until
    // posix_spawn returns.
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : arguments)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path. An exec that fails is either
    // returned here or shows up as a child that exits with 127, which Failed catches.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno, and the destroy calls above may
    // change errno, so it is set last.
    if (rc != 0) {
        errno = rc;
        return 0;
    }
    return pid;
}

} // namespace

TShellCalc::TShellCalc(QString program, QString profile, int watchMs)
    : FArguments({}, std::move(profile)), FProgram(std::move(program)), FWatchMs(watchMs)
{
    FReaper.setInterval(kReapEveryMs);
    QObject::connect(&FReaper, &QTimer::timeout, [this] { ReapEnded(); });
}

TShellCalc::~TShellCalc()
{
    ReapEnded(); // the others outlive us
}

bool TShellCalc::Connect(QString*)
{
    // Calc is started by the first file it is to open; there is nothing to attach to first.
    return true;
}

QString TShellCalc::LockFileName(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.absoluteDir().filePath(QStringLiteral(".~lock.%1#").arg(info.fileName()));
}

// After a good end the lock file stays, because the running instance that took the file over may
// own it.
void TShellCalc::Ended(const TStarted& started, int status)
{
    if (Failed(status) && !started.LockFile.isEmpty())
        QFile::remove(started.LockFile);
}

void TShellCalc::ReapEnded()
{
    for (auto it = FRunning.begin(); it != FRunning.end();) {
        int status = 0;
        const pid_t done = ::waitpid(it->Pid, &status, WNOHANG);
        if (done == 0) {
            ++it;
            continue;
        }
        // A result of -1 means the child was reaped elsewhere. Its status is unknown, so it is
        // dropped without touching its lock file.
        if (done == it->Pid)
            Ended(*it, status);
        it = FRunning.erase(it);
    }
    if (FRunning.empty())
        FReaper.stop();
}

bool TShellCalc::OpenDelimitedText(const QString& fileName, QString* error)
{
    const QString saved = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    const QString program = TShellSpreadsheet::Program(FProgram, fileName, error);
    if (program.isEmpty())
        return false;
    TStarted started;
    const QString lock = LockFileName(fileName);
    if (!QFileInfo::exists(lock))
        started.LockFile = lock;
    started.Pid = Spawn(program, FArguments.Arguments(fileName));
    if (started.Pid == 0) {
        *error = QObject::tr("The report was saved as %1, but LibreOffice Calc (%2) could not "
                             "be started: %3.")
                     .arg(saved, program, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A hand-over to a running instance ends at once; a start that fails ends within moments.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const QDeadlineTimer watch(FWatchMs);
    int status = 0;
    pid_t done = 0;
    // waitpid runs before the deadline is tested, so a watch of 0 ms still polls once. The child
    // is not in FRunning yet, so a timer event handled here cannot reap it first. User input is
    // held back, so no click can start a second export meanwhile.
    while ((done = ::waitpid(started.Pid, &status, WNOHANG)) == 0 && !watch.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(20);
    }
    QApplication::restoreOverrideCursor();
    if (done == 0) {
        FRunning.push_back(started);
        FReaper.start();
        return true;
    }
    if (done < 0) // reaped elsewhere: its end is not known, so it is taken as started
        return true;
    Ended(started, status);
    if (!Failed(status))
        return true;
    *error = QObject::tr("The report was saved as %1, but LibreOffice Calc (%2) ended at "
                         "start (%3) without opening it. A desktop needs the package "
                         "libreoffice-calc to show the spreadsheet.")
                 .arg(saved, program, ExitText(status));
    return false;
}
