// The whmr program itself on the offscreen platform: first start on a new local database,
// then an end by SIGTERM that stops its private server and keeps the window geometry.

#include "ScriptServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Processes whose command line names path.
int ProcessesNaming(const QString& path)
{
    // Matches raw bytes anywhere in the arguments, so path should be unique to the test, as one
    // below its temporary directory is. Entries of /proc that are not processes have no cmdline,
    // fail to open and are passed over. A process that has ended but is not yet reaped has an
    // empty cmdline and is not counted.
    int n = 0;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(path.toUtf8()))
            ++n;
    }
    return n;
}

QString SocketIn(const QString& runtime)
{
    // QDir::System is needed because Qt lists Unix sockets as system files; with QDir::Files alone
    // the socket would not be found.
    QDirIterator it(runtime, {"server.sock"}, QDir::System | QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

} // namespace

TEST(WhmrProgram, StartsOnANewLocalDatabaseAndStopsItsServerOnSigterm)
{
    UseServerLeakSuppressions();
    QTemporaryDir temp;
    const QString runtime = temp.filePath("runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    // Mode 0700, which the XDG rules ask of a runtime directory.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString data = temp.filePath("db");

    // Declared after temp and so destroyed before it: when an ASSERT leaves the test early, the
    // process is killed before its directories are removed.
    QProcess whmr;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Runtime and configuration both lie below temp, so SocketIn can find only this run's socket
    // and the user's own settings stay untouched.
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_CONFIG_HOME", temp.filePath("config"));
    whmr.setProcessEnvironment(env);
    whmr.setProcessChannelMode(QProcess::ForwardedChannels);
    whmr.start(QDir(QCoreApplication::applicationDirPath()).filePath("whmr"),
               {"--data", data, "--patients", "20"});
    ASSERT_TRUE(whmr.waitForStarted());

    // The socket file is the sign that the server is up. The long limit leaves time to build a new
    // database.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !SocketIn(runtime).isEmpty(); }, 120000))
        << "the private server never came up";
    EXPECT_TRUE(QFile::exists(QDir(data).filePath(".whmr-ready")));
    // whmr has the data path among its own arguments and counts as one, so a second process has to
    // name it too.
    EXPECT_GE(ProcessesNaming(data), 2) << "whmr and its server";
    QTest::qWait(500); // the window is up and has read the report types

    // On Unix this sends SIGTERM. A process that died of the signal would report CrashExit, so
    // NormalExit with code 0 shows that whmr caught it and ended by itself.
    whmr.terminate();
    ASSERT_TRUE(whmr.waitForFinished(60000));
    EXPECT_EQ(whmr.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(whmr.exitCode(), 0);
    EXPECT_EQ(ProcessesNaming(data), 0) << "the private server is left behind";
    EXPECT_TRUE(SocketIn(runtime).isEmpty());
    EXPECT_TRUE(QFile::exists(temp.filePath("config/whmr/whmr.conf"))) << "geometry kept";
}

TEST(WhmrProgram, CommandLineFailuresEndWithTheirReasonAndCode)
{
    struct TCase
    {
        QStringList Args;
        int Code;
        const char* Said;
    };
    const TCase cases[] = {
        {{"--help"}, 0, "--server"},
        {{"--version"}, 0, "whmr"},
        {{"--bogus"}, 2, "bogus"},
        {{"--server", "nohost"}, 2, "HOST:PORT"},
        {{"--server", "127.0.0.1:1"}, 1, "Cannot connect"},
    };
    for (const TCase& c : cases) {
        QProcess whmr;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        whmr.setProcessEnvironment(env);
        whmr.start(QDir(QCoreApplication::applicationDirPath()).filePath("whmr"), c.Args);
        ASSERT_TRUE(whmr.waitForFinished(30000)) << c.Args.join(' ').toStdString();
        EXPECT_EQ(whmr.exitCode(), c.Code) << c.Args.join(' ').toStdString();
        // The streams are joined, so a case does not fix which of them carries the text.
        EXPECT_TRUE((whmr.readAllStandardOutput() + whmr.readAllStandardError()).contains(c.Said))
            << c.Args.join(' ').toStdString();
    }
}

// Registration by hand: unregistering says when nothing was registered, and unregister with
// register registers the shipped module afresh.
TEST(WhmrProgram, RegisterAndUnregisterSayWhatTheyDid)
{
    // One configuration directory serves all cases, so each starts from the registration the case
    // before it left.
    QTemporaryDir temp;
    struct TCase
    {
        QStringList Args;
        int Code;
        const char* Said;
        bool RegisteredAfter;
    };
    // The order of the rows matters. The first finds nothing registered, the second registers, and
    // the pair then removes and registers again. Swapping the two options still ends registered,
    // so their order on the command line does not count. The last row is refused and leaves the
    // state of the row before it.
    const TCase cases[] = {
        {{"--unregister"}, 0, "Nothing to unregister", false},
        {{"--register"}, 0, "Registered", true},
        {{"--unregister", "--register"}, 0, "Unregistered", true},
        {{"--register", "--unregister"}, 0, "Registered", true},
        {{"--unregister"}, 0, "Unregistered", false},
        {{"--register", "--bogus"}, 2, "takes no arguments", false},
    };
    const QString registry = temp.filePath("config/whmr/ClassRegistry.conf");
    for (const TCase& c : cases) {
        QProcess whmr;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", temp.filePath("config"));
        whmr.setProcessEnvironment(env);
        whmr.start(QDir(QCoreApplication::applicationDirPath()).filePath("whmr"), c.Args);
        const QString name = c.Args.join(' ');
        ASSERT_TRUE(whmr.waitForFinished(30000)) << name.toStdString();
        // Reading empties the process's buffers, so the output is kept for the check and both
        // messages.
        const QByteArray said = whmr.readAllStandardOutput() + whmr.readAllStandardError();
        EXPECT_EQ(whmr.exitCode(), c.Code) << name.toStdString() << ": " << said.toStdString();
        EXPECT_TRUE(said.contains(c.Said)) << name.toStdString() << ": " << said.toStdString();
        QFile file(registry);
        // A registry file that does not exist fails to open and counts as not registered.
        const bool registered =
            file.open(QIODevice::ReadOnly) && file.readAll().contains("mqWHealthMR.so");
        EXPECT_EQ(registered, c.RegisteredAfter) << name.toStdString();
    }
}
