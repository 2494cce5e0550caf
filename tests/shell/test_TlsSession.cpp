// The session over TLS against a real whmr-server, with an authority made here: trusted,
// untrusted (its fingerprint shown), expired, for another host; and each side refusing plain
// TCP unless both ask for it.

#include "BrokerSession.h"
#include "HostFixture.h"
#include "LocalServer.h"
#include "ScriptServer.h"
#include "frmLogin.h"
#include "TlsCert.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A certificate and its private key, both as PEM text.
struct TPem
{
    std::string Cert;
    std::string Key;
};

TPem Make(const TCertificateSpec& spec)
{
    TPem pem;
    std::string err;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one. After a failure the caller still gets a pair, and the test is marked failed.
    EXPECT_TRUE(MakeCertificate(spec, &pem.Cert, &pem.Key, &err)) << err;
    return pem;
}

class TlsSessionTest : public HostFixture
{
protected:
    static void SetUpTestSuite()
    {
        // This comes first, since Path, and through it Write, reads FTemp.
        FTemp = new QTemporaryDir;
        const QString program = TLocalServer::DefaultProgram();
        ASSERT_EQ(QProcess::execute(program, {"init", Path("db")}), 0);
        QProcess adduser;
        adduser.start(program, {"adduser", Path("db"), "NURSE,ANN"});
        // The two codes are given on standard input, one per line, and closing the channel tells
        // the program that no more follows.
        adduser.write("access1\nverify1\n");
        adduser.closeWriteChannel();
        ASSERT_TRUE(adduser.waitForFinished(60000));

        TCertificateSpec authority;
        authority.CommonName = "whmr test authority";
        authority.Authority = true;
        // The authority must exist before the first leaf is made, because leaf signs with its
        // certificate and key.
        FAuthority = Make(authority);
        Write("ca.pem", FAuthority.Cert);
        // The times are seconds counted from now: -60 to 86400 is valid from a minute ago until
        // tomorrow, and -2 * 86400 to -86400 ended a day ago.
        const auto leaf = [](std::vector<std::string> names, long from, long until) {
            TCertificateSpec spec;
            spec.Names = std::move(names);
            spec.ValidFromSec = from;
            spec.ValidUntilSec = until;
            spec.IssuerCertPem = FAuthority.Cert;
            spec.IssuerKeyPem = FAuthority.Key;
            return Make(spec);
        };
        // Both names are needed, as the trusted test connects once by address and once by
        // localhost. The pair is kept in a member because its fingerprint is compared later.
        FGood = leaf({"127.0.0.1", "localhost"}, -60, 86400);
        WritePair("good", FGood);
        WritePair("expired", leaf({"127.0.0.1"}, -2 * 86400, -86400));
        // In date and signed by the same authority, so the host name is the one thing wrong with
        // it.
        WritePair("otherhost", leaf({"db.other.example"}, -60, 86400));
    }
    static void TearDownTestSuite()
    {
        // Deleting the folder object also removes the database and the key files from disk.
        delete FTemp;
        FTemp = nullptr;
    }

    static QString Path(const QString& name) { return FTemp->filePath(name); }
    static void Write(const QString& name, const std::string& text)
    {
        QFile file(Path(name));
        // A failed ASSERT leaves Write alone; the caller goes on, with the failure recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    static void WritePair(const QString& name, const TPem& pem)
    {
        // Serve builds the same two file names from the pair's name, so the endings must agree.
        Write(name + "-cert.pem", pem.Cert);
        Write(name + "-key.pem", pem.Key);
    }

    void TearDown() override
    {
        // Some tests leave their server running, and a failed ASSERT can leave one in any of them.
        // It has to be gone before the next test starts another on the same database and socket
        // path.
        if (FServe.state() != QProcess::NotRunning) {
            FServe.terminate();
            FServe.waitForFinished(30000);
        }
        HostFixture::TearDown();
    }

    // Starts the server with certificate pair name ("" for --insecure); its TCP port.
    quint16 Serve(const QString& name, const QStringList& extra = {})
    {
        UseServerLeakSuppressions();
        // Port 0 lets the system choose a free port, so the real number has to be read from what
        // the server prints.
        QStringList args{"serve", Path("db"), "--socket", Path("s.sock"), "--tcp", "0"};
        if (name.isEmpty())
            args << "--insecure";
        else
            args << "--tls-cert" << Path(name + "-cert.pem") << "--tls-key"
                 << Path(name + "-key.pem");
        args << extra;
        FServe.start(TLocalServer::DefaultProgram(), args);
        quint16 port = 0;
        // The outer loop waits for more output and the inner one takes the complete lines. It
        // gives up when the server ends or stays silent for 30 seconds; the port is then still 0
        // and the check below fails.
        while (port == 0 && FServe.waitForReadyRead(30000))
            while (FServe.canReadLine()) {
                const QString line = QString::fromUtf8(FServe.readLine()).trimmed();
                if (line.startsWith("listening on tcp:"))
                    port = static_cast<quint16>(line.section(':', -1).toUInt());
            }
        EXPECT_NE(port, 0);
        return port;
    }

    // whmr-server refuses to serve an expired certificate: a plain TLS 1.3 server (OpenSSL's
    // own) serves pair name instead, for the client's side of the check. Its TCP port.
    quint16 ServeWithOpenSsl(const QString& name)
    {
        FServe.start("openssl", {"s_server", "-accept", "127.0.0.1:0", "-tls1_3", "-cert",
                                 Path(name + "-cert.pem"), "-key", Path(name + "-key.pem")});
        quint16 port = 0;
        while (port == 0 && FServe.waitForReadyRead(30000))
            while (FServe.canReadLine()) {
                const QString line = QString::fromUtf8(FServe.readLine()).trimmed();
                if (line.startsWith("ACCEPT "))
                    port = static_cast<quint16>(line.section(':', -1).toUInt());
            }
        EXPECT_NE(port, 0);
        return port;
    }

    static QTemporaryDir* FTemp;
    static TPem FAuthority;
    static TPem FGood;
    QProcess FServe;
};

QTemporaryDir* TlsSessionTest::FTemp = nullptr;
TPem TlsSessionTest::FAuthority;
TPem TlsSessionTest::FGood;

} // namespace

TEST_F(TlsSessionTest, TrustedCertificateSignsOnEncrypted)
{
    const quint16 port = Serve("good");
    for (const QString host : {"127.0.0.1", "localhost"}) {
        TBrokerSession broker;
        // The first value says whether plain TCP is accepted, the second names the file of the
        // authority to trust.
        broker.SetTransportSecurity({false, Path("ca.pem")});
        QString error;
        ASSERT_TRUE(broker.ConnectTcp(host, port, &error)) << error.toStdString();
        EXPECT_TRUE(broker.IsEncrypted());
        ASSERT_TRUE(broker.Login("NURSE,ANN", "access1", "verify1", &error)) << error.toStdString();
        EXPECT_EQ(broker.UserName(), "NURSE,ANN");
        // A call that returns data shows that the session works after signing on, beyond the
        // sign-on itself.
        EXPECT_FALSE(broker.CallRPCList("ZEMOWHRP LISTRPTS", {}).isEmpty());
    }
}

TEST_F(TlsSessionTest, UntrustedExpiredAndWrongHostAreRefusedBeforeAnythingIsSent)
{
    struct TCase
    {
        QString Pair;
        QString Ca; // empty: the system's authorities
        QString Expected;
    };
    const QString fingerprint = QString::fromStdString(CertificateFingerprint(FGood.Cert));
    for (const TCase& c : {TCase{"good", "", fingerprint}, TCase{"expired", "ca.pem", "expired"},
                           TCase{"otherhost", "ca.pem", "host name"}}) {
        SCOPED_TRACE(c.Pair.toStdString());
        const quint16 port = c.Pair == "expired" ? ServeWithOpenSsl(c.Pair) : Serve(c.Pair);
        TBrokerSession broker;
        broker.SetTransportSecurity({false, c.Ca.isEmpty() ? QString() : Path(c.Ca)});
        QString error;
        EXPECT_FALSE(broker.ConnectTcp("127.0.0.1", port, &error));
        EXPECT_FALSE(broker.IsConnected());
        EXPECT_TRUE(error.contains(c.Expected, Qt::CaseInsensitive)) << error.toStdString();
        EXPECT_TRUE(error.contains("fingerprint")) << error.toStdString();
        FServe.terminate();
        ASSERT_TRUE(FServe.waitForFinished(30000));
        // Nobody signed on: the server's audit trail names only the refused handshake.
        EXPECT_FALSE(FServe.readAllStandardError().contains("\"event\":\"signon\""));
    }
}

// One address of a name is reached by its number and its certificate checked against the
// name: it holds when the certificate names it, and a name the certificate lacks is refused
// even though the address is right.
TEST_F(TlsSessionTest, AnAddressIsVerifiedAgainstTheNameGivenForIt)
{
    const quint16 port = Serve("otherhost");
    const TTransportSecurity security{false, Path("ca.pem")};
    const auto deadline = [] {
        return std::chrono::steady_clock::now() + std::chrono::seconds(20);
    };
    QString error;
    EXPECT_TRUE(
        TBrokerChannel::Tls("127.0.0.1", port, security, deadline(), &error, "db.other.example"))
        << error.toStdString();
    EXPECT_FALSE(TBrokerChannel::Tls("127.0.0.1", port, security, deadline(), &error,
                                     "whmr.clinic.example"));
    EXPECT_TRUE(error.contains("host name", Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_TRUE(error.contains("whmr.clinic.example")) << error.toStdString();
}

TEST_F(TlsSessionTest, PlainTcpNeedsInsecureOnBothSides)
{
    {
        // A TLS client meets a plain server: refused, saying why.
        const quint16 port = Serve("");
        TBrokerSession broker;
        broker.SetTransportSecurity({false, Path("ca.pem")});
        QString error;
        EXPECT_FALSE(broker.ConnectTcp("127.0.0.1", port, &error));
        EXPECT_TRUE(error.contains("--insecure")) << error.toStdString();
        // The same session object is used again: changing its setting is enough for the next
        // connection to go through in plain text.
        broker.SetTransportSecurity({true, {}});
        ASSERT_TRUE(broker.ConnectTcp("127.0.0.1", port, &error)) << error.toStdString();
        EXPECT_FALSE(broker.IsEncrypted());
        EXPECT_TRUE(broker.Login("NURSE,ANN", "access1", "verify1", &error));
        FServe.terminate();
        ASSERT_TRUE(FServe.waitForFinished(30000));
        EXPECT_TRUE(FServe.readAllStandardError().contains("--insecure"));
    }
    {
        // A plain client meets a TLS server: the server says it speaks TLS only.
        const quint16 port = Serve("good");
        TBrokerSession broker;
        broker.SetTransportSecurity({true, {}});
        QString error;
        // Connecting succeeds because a plain client makes no handshake, so the mismatch first
        // shows when Login expects an answer.
        ASSERT_TRUE(broker.ConnectTcp("127.0.0.1", port, &error));
        EXPECT_FALSE(broker.Login("NURSE,ANN", "access1", "verify1", &error));
        EXPECT_FALSE(broker.UserNumber());
    }
    // A TCP server without a certificate or --insecure does not start.
    EXPECT_NE(QProcess::execute(TLocalServer::DefaultProgram(),
                                {"serve", Path("db"), "--socket", Path("t.sock"), "--tcp", "0"}),
              0);
}

TEST_F(TlsSessionTest, SigningOnAfterTheSignOnTimeoutConnectsAgain)
{
    // The server closes a connection that has not signed on within a second; the user took
    // longer to type.
    const quint16 port = Serve("good", {"--signon-timeout", "1"});
    TBrokerSession broker;
    broker.SetTransportSecurity({false, Path("ca.pem")});
    QString error;
    ASSERT_TRUE(broker.ConnectTcp("127.0.0.1", port, &error)) << error.toStdString();
    // The server closes the connection once the timeout has passed; the session sees it go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return broker.IsLost(); }, 20000));
    TfrmLogin dialog(broker);
    dialog.findChild<QLineEdit*>("edUser")->setText("NURSE,ANN");
    dialog.findChild<QLineEdit*>("edAccess")->setText("access1");
    dialog.findChild<QLineEdit*>("edVerify")->setText("verify1");
    dialog.bbButtonsAccepted();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(broker.UserName(), "NURSE,ANN");
    EXPECT_TRUE(broker.IsEncrypted());
}

TEST_F(TlsSessionTest, ABusyServerAndALockAreToldInTheServersWords)
{
    const quint16 port = Serve("good", {"--signon-queue", "1", "--lockout-failures", "3",
                                        "--lockout-time", "600", "--failure-delay", "0"});
    // One sign-on under way fills the queue: the next connection is told, over TLS, why it
    // is turned away.
    TBrokerSession first;
    first.SetTransportSecurity({false, Path("ca.pem")});
    QString error;
    ASSERT_TRUE(first.ConnectTcp("127.0.0.1", port, &error)) << error.toStdString();
    EXPECT_FALSE(first.Login("NURSE,ANN", "access1", "wrong", &error));
    {
        TBrokerSession second;
        second.SetTransportSecurity({false, Path("ca.pem")});
        ASSERT_TRUE(second.ConnectTcp("127.0.0.1", port, &error)) << error.toStdString();
        EXPECT_FALSE(second.Login("NURSE,ANN", "access1", "verify1", &error));
        EXPECT_EQ(error, "The server is busy: too many connections are waiting to sign on. Try "
                         "again in a moment.");
    }
    // The first connection's next failure is the last before the lock, and says so.
    EXPECT_FALSE(first.Login("NURSE,ANN", "access1", "wrong", &error));
    EXPECT_EQ(error, "Wrong user name or codes. One more failed sign-on locks this account for "
                     "10 minutes.");
    EXPECT_FALSE(first.Login("NURSE,ANN", "access1", "wrong", &error));
    EXPECT_EQ(error, "Too many failed sign-ons: this account is locked for 10 minutes.");
    EXPECT_FALSE(first.Login("NURSE,ANN", "access1", "verify1", &error));
    EXPECT_EQ(error, "Too many failed sign-ons: this account is locked for 10 minutes.");
    // The lock is kept in the database folder: lifted for whatever runs next on it.
    EXPECT_EQ(QProcess::execute(TLocalServer::DefaultProgram(), {"unlock", Path("db"), "NURSE,ANN"}),
              0);
}
