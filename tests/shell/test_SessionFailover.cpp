// The session against a real replicated pair: given the secondary first, it signs on at the
// primary the secondary names; once the primary is gone and the secondary promoted, the same
// session reconnects and signs on at the promoted one, without a restart.

#include "BrokerSession.h"
#include "HostFixture.h"
#include "LocalServer.h"
#include "ScriptServer.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Binding to port 0 lets the system choose a free port. The probe closes when it goes out of
// scope, so the port is free again for whoever gets the number.
quint16 UnusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class SessionFailoverTest : public HostFixture
{
protected:
    // Runs after a failed assertion too, so it copes with servers that never started or have
    // already ended. The serving processes stop first, then the replicas of both directories, all
    // before the temporary directory goes away with the fixture.
    void TearDown() override
    {
        for (QProcess* serve : {&FPrimary, &FSecondary})
            if (serve->state() != QProcess::NotRunning) {
                serve->terminate();
                serve->waitForFinished(60000);
            }
        for (const char* dir : {"p", "s"})
            QProcess::execute(TLocalServer::DefaultProgram(), {"replica", "stop", Path(dir)});
        HostFixture::TearDown();
    }

    QString Path(const QString& name) const { return FTemp.filePath(name); }

    // whmr-server with args; its exit status, its output in *out.
    int Run(const QStringList& args, QString* out = nullptr, const QByteArray& input = {})
    {
        QProcess p;
        // Errors arrive in the same stream as normal output, so *out holds the reason that a
        // failed assertion prints.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(TLocalServer::DefaultProgram(), args);
        p.write(input);
        // Ends the program's input, so that a command reading standard input does not wait for
        // more after the given bytes.
        p.closeWriteChannel();
        p.waitForFinished(120000);
        if (out)
            *out = QString::fromUtf8(p.readAll());
        // A crash gives -1, which no caller can mistake for the 0 of success.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Serves dir on plain loopback TCP; its port.
    quint16 Serve(QProcess& serve, const QString& dir, const QStringList& extra = {})
    {
        UseServerLeakSuppressions();
        // With --tcp 0 the port is not known beforehand; it has to be read from what the server
        // prints.
        serve.start(TLocalServer::DefaultProgram(),
                    QStringList{"serve", Path(dir), "--socket", Path(dir + ".sock"), "--tcp", "0",
                                "--insecure"} +
                        extra);
        quint16 port = 0;
        // Waits for output until a port is found, and gives up when the server ends or stays
        // silent for 60 seconds. The inner loop takes whole lines only, leaving a half-received
        // one for the next round.
        while (port == 0 && serve.waitForReadyRead(60000))
            while (serve.canReadLine()) {
                const QString line = QString::fromUtf8(serve.readLine()).trimmed();
                if (line.startsWith("listening on tcp:"))
                    port = static_cast<quint16>(line.section(':', -1).toUInt());
            }
        // EXPECT, because an ASSERT cannot be used in a function that returns a value; the test
        // itself stops on a port of 0.
        EXPECT_NE(port, 0) << dir.toStdString();
        return port;
    }

    // Declared before the processes and so destroyed after them.
    QTemporaryDir FTemp;
    QProcess FPrimary, FSecondary;
};

} // namespace

TEST_F(SessionFailoverTest, TheSessionFollowsThePrimaryThroughAPromotion)
{
    QString out;
    ASSERT_EQ(Run({"init", Path("p")}, &out), 0) << out.toStdString();
    ASSERT_EQ(Run({"adduser", Path("p"), "NURSE,ANN"}, &out, "access1\nverify1\n"), 0)
        << out.toStdString();
    ASSERT_EQ(Run({"replica", "init", Path("s"), "--from", Path("p"), "--port",
                   QString::number(UnusedPort())},
                  &out),
              0)
        << out.toStdString();
    // The primary has to serve first, since its port goes into the secondary's --primary-address.
    const quint16 primaryPort = Serve(FPrimary, "p");
    const quint16 secondaryPort = Serve(
        FSecondary, "s", {"--primary-address", QStringLiteral("127.0.0.1:%1").arg(primaryPort)});
    ASSERT_TRUE(primaryPort && secondaryPort);

    TBrokerSession broker;
    QString error;
    broker.SetTransportSecurity({true, {}});
    ASSERT_TRUE(
        broker.ConnectServers({{"127.0.0.1", secondaryPort}, {"127.0.0.1", primaryPort}}, &error))
        << error.toStdString();
    ASSERT_TRUE(broker.Login("NURSE,ANN", "access1", "verify1", &error)) << error.toStdString();
    EXPECT_EQ(broker.ServerName(), QStringLiteral("127.0.0.1:%1").arg(primaryPort));

    // The primary goes away; the secondary is promoted once it no longer hears it.
    FPrimary.terminate();
    ASSERT_TRUE(FPrimary.waitForFinished(60000));
    // Waiting this way keeps the event loop running, so the session can notice the closed
    // connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return broker.IsLost(); }, 20000));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int promoted = -1;
    // Promotion may be refused at first, so it is tried once a second for about a minute. The
    // command runs before the clock is looked at, so there is at least one try, and out keeps the
    // last answer for the assertion.
    while ((promoted = Run({"replica", "promote", Path("s")}, &out)) != 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(promoted, 0) << out.toStdString();

    // No addresses are given again: the session must find the promoted server among those it got
    // at ConnectServers.
    ASSERT_TRUE(broker.ReconnectTcp(&error)) << error.toStdString();
    ASSERT_TRUE(broker.Login("NURSE,ANN", "access1", "verify1", &error)) << error.toStdString();
    EXPECT_EQ(broker.ServerName(), QStringLiteral("127.0.0.1:%1").arg(secondaryPort));
    EXPECT_EQ(broker.UserName(), "NURSE,ANN");
}
