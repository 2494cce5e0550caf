/*
 * Checks how the shell turns its command line into options and decides whether it can run with
 * them. Single addresses go through ParseHostPort and whole argument lists through
 * ParseShellOptions, which returns options or else a message and an exit code. NeedsSharedServer
 * then judges finished options against what the build contains.
 */
#include "ShellApp.h"

#include <gtest/gtest.h>

TEST(ShellOptions, HostAndPort)
{
    struct TCase
    {
        const char* Text;
        bool Ok;
        const char* Host;
        quint16 Port;
    };
    // Ports run from 1 to 65535, with 0 and 65536 just outside. An IPv6 address needs brackets,
    // which are dropped from the host; without them "::1:9430" does not show where the address
    // ends.
    const TCase cases[] = {
        {"server.example:9430", true, "server.example", 9430},
        {"127.0.0.1:1", true, "127.0.0.1", 1},
        {"[::1]:65535", true, "::1", 65535},
        {"::1:9430", false, "", 0},
        {"host", false, "", 0},
        {":9430", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:-1", false, "", 0},
        {"host:12ab", false, "", 0},
        {"[]:80", false, "", 0},
    };
    for (const TCase& c : cases) {
        QString host;
        quint16 port = 0;
        EXPECT_EQ(ParseHostPort(c.Text, &host, &port), c.Ok) << c.Text;
        // Refused rows carry only placeholders for host and port, so these are compared on success
        // alone.
        if (c.Ok) {
            EXPECT_EQ(host, c.Host) << c.Text;
            EXPECT_EQ(port, c.Port) << c.Text;
        }
    }
}

TEST(ShellOptions, CommandLines)
{
    QString message;
    // Starts as neither 0 nor 2, the codes checked below.
    int code = -1;
    auto options = ParseShellOptions({"whmr"}, &message, &code);
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->ServerHost.isEmpty());
    EXPECT_TRUE(options->DataDir.isEmpty());
    EXPECT_EQ(options->Patients, 5000);

    options = ParseShellOptions({"whmr", "--server", "[::1]:9430"}, &message, &code);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->ServerHost, "::1");
    EXPECT_EQ(options->ServerPort, 9430);

    options = ParseShellOptions({"whmr", "--data", "/tmp/db", "--patients", "20"}, &message, &code);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->DataDir, "/tmp/db");
    EXPECT_EQ(options->Patients, 20);

    const QStringList refused[] = {
        {"whmr", "--server", "nohost"},
        {"whmr", "--server", "h:1", "--data", "/tmp/db"},
        {"whmr", "--patients", "-3"},
        {"whmr", "--patients", "many"},
        {"whmr", "--bogus"},
        {"whmr", "stray"},
    };
    for (const QStringList& args : refused) {
        // Cleared so that each refusal must bring its own message.
        message.clear();
        EXPECT_FALSE(ParseShellOptions(args, &message, &code)) << args.join(' ').toStdString();
        EXPECT_EQ(code, 2);
        EXPECT_FALSE(message.isEmpty());
    }

    // Help yields no options either, so only code 0 tells it from a refusal.
    EXPECT_FALSE(ParseShellOptions({"whmr", "--help"}, &message, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(message.contains("--server"));
}

// A build without whmr-server cannot start a local one: it asks for a shared server instead.
TEST(ShellOptions, ABuildWithoutTheServerNeedsASharedOne)
{
    TShellOptions local;
    local.DataDir = QStringLiteral("/tmp/db");
    TShellOptions shared;
    shared.ServerHost = QStringLiteral("server.example");
    shared.ServerPort = 9430;
    // An empty answer means the shell may go on; the flag says whether the build has the server.
    EXPECT_TRUE(NeedsSharedServer(local, true).isEmpty());
    EXPECT_TRUE(NeedsSharedServer(shared, true).isEmpty());
    EXPECT_TRUE(NeedsSharedServer(shared, false).isEmpty());
    const QString why = NeedsSharedServer(local, false);
    EXPECT_TRUE(why.contains(QStringLiteral("needs a shared server"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("--server HOST:PORT"))) << why.toStdString();
}
