#include "BrokerSession.h"
#include "HostFixture.h"
#include "LocalServer.h"
#include "ScriptServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

// Creates an empty file, or empties an existing one; the file is closed as f goes out of scope. It
// fails if the folder does not exist.
bool Touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

class LocalServerTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // Done before a test starts any server, so that the exit status of each is its own.
        UseServerLeakSuppressions();
    }

    // Must stay above Dir, whose initial value is built from it. The folder and all that the test
    // made in it are removed with the fixture.
    QTemporaryDir Temp;
    QString Dir = Temp.filePath("db");
    QStringList Status;
    std::function<void(const QString&)> Record = [this](const QString& s) { Status << s; };
};

} // namespace

TEST_F(LocalServerTest, FirstUseCreatesAndSeedsTheDatabaseOnceAndLaterUsesIt)
{
    TLocalServer local;
    QString error;
    ASSERT_TRUE(local.EnsureDatabase(Dir, 5, &error, Record)) << error.toStdString();
    EXPECT_EQ(Status.size(), 2);
    EXPECT_TRUE(QFile::exists(QDir(Dir).filePath(TLocalServer::kReadyMarker)));
    // Only the ready marker may remain after success; a seeding marker would make the folder look
    // unfinished.
    EXPECT_FALSE(QFile::exists(QDir(Dir).filePath(TLocalServer::kSeedingMarker)));
    EXPECT_EQ(QFile::permissions(Dir) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0)
        << "patient data is for this user only";

    Status.clear();
    ASSERT_TRUE(local.EnsureDatabase(Dir, 5, &error, Record));
    EXPECT_TRUE(Status.isEmpty()) << "nothing is made a second time";
}

TEST_F(LocalServerTest, UnfinishedFirstUseIsMadeAgainAndOtherDatabasesAreLeftAlone)
{
    ASSERT_TRUE(QDir().mkpath(Dir));
    // A seeding marker without a ready marker is what a broken-off first use leaves behind. The
    // folder is then made anew, so the stray file in it has to disappear.
    ASSERT_TRUE(Touch(QDir(Dir).filePath(TLocalServer::kSeedingMarker)));
    ASSERT_TRUE(Touch(QDir(Dir).filePath("half-made")));
    TLocalServer local;
    QString error;
    ASSERT_TRUE(local.EnsureDatabase(Dir, 5, &error, Record)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(Dir).filePath("half-made")));
    EXPECT_TRUE(QFile::exists(QDir(Dir).filePath(TLocalServer::kReadyMarker)));

    // A folder with neither marker was made by someone else. It is accepted as it stands: no
    // status, no file removed and not even a ready marker added.
    const QString other = Temp.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(Touch(QDir(other).filePath("keep")));
    Status.clear();
    ASSERT_TRUE(local.EnsureDatabase(other, 5, &error, Record));
    EXPECT_TRUE(Status.isEmpty());
    EXPECT_TRUE(QFile::exists(QDir(other).filePath("keep")));
    EXPECT_FALSE(QFile::exists(QDir(other).filePath(TLocalServer::kReadyMarker)));
}

TEST_F(LocalServerTest, FailuresSayWhatWentWrong)
{
    QString error;
    TLocalServer missing(Temp.filePath("no-such-program"));
    // No status function is passed here, so that argument may be left out.
    EXPECT_FALSE(missing.EnsureDatabase(Dir, 5, &error));
    EXPECT_TRUE(error.contains("Cannot run")) << error.toStdString();

    // A database that cannot be made leaves its folder unfinished for the next try.
    TLocalServer local;
    // The blank in the path makes the init step fail after the folder and its seeding marker
    // exist. The marker stays, and the next try starts over instead of using a partial database.
    const QString bad = Temp.filePath("with blank");
    EXPECT_FALSE(local.EnsureDatabase(bad, 5, &error));
    EXPECT_TRUE(error.contains("init failed")) << error.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(bad).filePath(TLocalServer::kSeedingMarker)));
}

TEST_F(LocalServerTest, ServesTheDatabaseAndStopsCleanly)
{
    TLocalServer local;
    QString error;
    ASSERT_TRUE(local.EnsureDatabase(Dir, 5, &error)) << error.toStdString();
    ASSERT_TRUE(local.Start(Dir, &error)) << error.toStdString();
    // The folder and the process id are noted while the server runs, as they are needed for the
    // checks after Stop.
    const QString socketDir = QFileInfo(local.SocketPath()).path();
    EXPECT_EQ(QFile::permissions(socketDir) & (QFileDevice::ReadOther | QFileDevice::ExeOther), 0);
    const qint64 pid = local.ProcessId();
    {
        // In a block of its own, so that the session is gone before the server is stopped.
        TBrokerSession session;
        ASSERT_TRUE(local.Connect(session, &error)) << error.toStdString();
        EXPECT_FALSE(session.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty());
    }
    local.Stop();
    EXPECT_FALSE(local.IsRunning());
    // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
    // nobody has waited for would still count as existing, so this also shows that it was reaped.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "the server process is gone";
    EXPECT_FALSE(QFileInfo::exists(socketDir));
    EXPECT_TRUE(Messages.Boxes().empty());
}

TEST_F(LocalServerTest, ServerThatCannotStartGivesItsReason)
{
    TLocalServer local;
    QString error;
    // The folder was never made: Start does not create a database, it reports the failure and
    // leaves no process running.
    EXPECT_FALSE(local.Start(Temp.filePath("no-database"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(local.IsRunning());
}

// A second viewer on the same database runs a server of its own beside the first one's: it
// leaves the open database alone (no rundown, no warning) and stopping it leaves the first.
TEST_F(LocalServerTest, TwoServersOnOneDatabaseWorkSideBySide)
{
    TLocalServer first;
    QString error;
    ASSERT_TRUE(first.EnsureDatabase(Dir, 5, &error)) << error.toStdString();
    ASSERT_TRUE(first.Start(Dir, &error)) << error.toStdString();
    TBrokerSession one;
    ASSERT_TRUE(first.Connect(one, &error)) << error.toStdString();
    ASSERT_FALSE(one.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty()); // the database is open

    {
        TLocalServer second;
        // Started without EnsureDatabase, since the first server already has this database open.
        ASSERT_TRUE(second.Start(Dir, &error)) << error.toStdString();
        TBrokerSession two;
        ASSERT_TRUE(second.Connect(two, &error)) << error.toStdString();
        EXPECT_FALSE(two.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty());
        two.Disconnect();
        second.Stop();
        // Its audit trail (JSON lines) aside, it wrote nothing.
        QByteArray warnings;
        // Lines that begin with a brace are the audit trail and are skipped. The empty piece that
        // split gives after a final line feed adds nothing, so a quiet server leaves warnings
        // empty.
        for (const QByteArray& line : second.Output().split('\n'))
            if (!line.startsWith('{'))
                warnings += line;
        EXPECT_EQ(warnings, QByteArray()) << "the second server wrote a warning";
    }
    EXPECT_TRUE(first.IsRunning());
    // The first server must still answer from the database, not merely be running, after the
    // second has stopped.
    EXPECT_FALSE(one.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty());
    EXPECT_TRUE(Messages.Boxes().empty());
}

// Seeding stopped part way (Cancel of the first-start box) keeps the patients filed so far: the
// database is marked ready, passes its integrity check, is journaled and serves.
TEST_F(LocalServerTest, SeedingStoppedPartWayKeepsAUsableSmallerDatabase)
{
    TLocalServer local;
    QString error;
    QElapsedTimer asked;
    asked.start();
    bool stopped = false;
    ASSERT_TRUE(local.EnsureDatabase(
        Dir, 200000, &error, Record, [&] { return asked.elapsed() > 1500; }, &stopped))
        << error.toStdString();
    EXPECT_TRUE(stopped);
    EXPECT_LT(asked.elapsed(), 30000) << "the stop took effect late";
    EXPECT_TRUE(QFile::exists(QDir(Dir).filePath(TLocalServer::kReadyMarker)));
    EXPECT_FALSE(QFile::exists(QDir(Dir).filePath(TLocalServer::kSeedingMarker)));
    EXPECT_FALSE(QDir(Dir).entryList({"*.mjl"}).isEmpty()) << "journaling is on";

    QProcess integ;
    integ.setProcessChannelMode(QProcess::MergedChannels);
    integ.start(TLocalServer::DefaultProgram(), {"integ", Dir});
    ASSERT_TRUE(integ.waitForFinished(120000));
    EXPECT_EQ(integ.exitCode(), 0) << integ.readAll().toStdString();

    ASSERT_TRUE(local.Start(Dir, &error)) << error.toStdString();
    TBrokerSession session;
    ASSERT_TRUE(local.Connect(session, &error)) << error.toStdString();
    EXPECT_FALSE(session.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty());
    session.Disconnect();
    local.Stop();

    // Used as it is from then on: nothing is seeded again.
    Status.clear();
    ASSERT_TRUE(local.EnsureDatabase(Dir, 5, &error, Record));
    EXPECT_TRUE(Status.isEmpty());
}

// The server's standard error goes to server.log in the data folder, for this user only; a log
// over 1 MiB becomes the previous one at the next start, and Output() holds this start's lines.
// Its audit trail goes to a file of its own.
TEST_F(LocalServerTest, TheServersStandardErrorGoesToARotatedLogInTheDataFolder)
{
    TLocalServer local;
    QString error;
    ASSERT_TRUE(local.EnsureDatabase(Dir, 5, &error)) << error.toStdString();
    const QString log = QDir(Dir).filePath("server.log");
    {
        QFile old(log);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray((1 << 20) + 10, 'x') + "\n");
    }
    ASSERT_TRUE(local.Start(Dir, &error)) << error.toStdString();
    TBrokerSession session;
    ASSERT_TRUE(local.Connect(session, &error)) << error.toStdString();
    session.CallRPCList("ZEMOWHRP LISTRPTS", {});
    session.Disconnect();
    local.Stop();
    EXPECT_EQ(QFileInfo(log + ".1").size(), (1 << 20) + 11);
    EXPECT_LT(QFileInfo(log).size(), 1 << 20);
    EXPECT_EQ(local.LogFileName(), log);
    EXPECT_FALSE(local.Output().contains("xxx"));
    // The audit trail has a file of its own beside the database, never the log.
    QFile audit(QDir(Dir).filePath("audit.log"));
    ASSERT_TRUE(audit.open(QIODevice::ReadOnly));
    EXPECT_TRUE(audit.readAll().contains("\"event\":\"signon\""));
    EXPECT_FALSE(local.Output().contains("\"event\""));
    EXPECT_EQ(QFile::permissions(log) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

// The data folder as the About box and the status bar name it: absolute, home as ~.
TEST(LocalServerPaths, TheDataFolderIsNamedWithTildeForHome)
{
    const QString home = QDir::homePath();
    const struct
    {
        QString Dir;
        QString Shown;
    } cases[] = {
        {home + "/.local/share/whmr/whmr/database", "~/.local/share/whmr/whmr/database"},
        {home, "~"},
        {home + "/a/../b/", "~/b"},
        {home + "x/db", home + "x/db"}, // a sibling of home is not in it
        {"/srv/whmr", "/srv/whmr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TLocalServer::DisplayPath(c.Dir), c.Shown) << c.Dir.toStdString();
}
