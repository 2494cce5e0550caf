// whmr built without whmr-server (WHMR_BUILD_SERVER off): only a shared server will do.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(WhmrWithoutServer, AsksForASharedServerWhereItWouldStartALocalOne)
{
    // Only the outer directory is made here; "db" and "out.txt" are just names in it, so either
    // one existing later would be whmr's doing.
    QTemporaryDir data;
    struct TCase
    {
        QStringList Args;
        int Code;
        const char* Said;
    };
    // The first three rows would need a local database, with and without a named directory and for
    // a report, and end with code 1. The row with --server gets past that refusal and fails only
    // on connecting; help still works.
    const TCase cases[] = {
        {{}, 1, "needs a shared server"},
        {{"--data", data.filePath("db")}, 1, "needs a shared server"},
        {{"report", "1", "--data", data.filePath("db"), "--text", data.filePath("out.txt")},
         1,
         "needs a shared server"},
        {{"--server", "127.0.0.1:1"}, 1, "Cannot connect"},
        {{"--help"}, 0, "--server"},
    };
    for (const TCase& c : cases) {
        QProcess whmr;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        whmr.setProcessEnvironment(env);
        whmr.start(QDir(QCoreApplication::applicationDirPath()).filePath("whmr"), c.Args);
        ASSERT_TRUE(whmr.waitForFinished(30000)) << c.Args.join(' ').toStdString();
        EXPECT_EQ(whmr.exitCode(), c.Code) << c.Args.join(' ').toStdString();
        const QByteArray said = whmr.readAllStandardOutput() + whmr.readAllStandardError();
        EXPECT_TRUE(said.contains(c.Said)) << c.Args.join(' ').toStdString() << ": "
                                           << said.toStdString();
    }
    // Checked once after the loop, so it covers every row that named these paths.
    EXPECT_FALSE(QDir(data.filePath("db")).exists()) << "nothing is made for a local database";
    EXPECT_FALSE(QFile::exists(data.filePath("out.txt"))) << "no report is written";
}
