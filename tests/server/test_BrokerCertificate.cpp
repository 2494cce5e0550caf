// The server's certificate is checked as serve starts: an expired one is refused, one not valid
// yet or expiring within 30 days is served with a warning on standard error and in the audit
// trail.

#include "BrokerTestSupport.h"
#include "TlsCert.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string Text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Writes a key and a certificate for 127.0.0.1 valid from..until (seconds from now) under
// root; returns the serve options that use them.
std::vector<std::string> CertificateOptions(const TTempDb& db, const std::string& name, long from,
                                            long until)
{
    TCertificateSpec spec;
    spec.Names = {"127.0.0.1"};
    spec.ValidFromSec = from;
    spec.ValidUntilSec = until;
    std::string cert, key, err;
    EXPECT_TRUE(MakeCertificate(spec, &cert, &key, &err)) << err;
    const std::string certPath = db.Root() + "/" + name + "-cert.pem";
    const std::string keyPath = db.Root() + "/" + name + "-key.pem";
    std::ofstream(certPath) << cert;
    std::ofstream(keyPath) << key;
    return {"--tls-cert", certPath, "--tls-key", keyPath};
}

} // namespace

TEST(TBrokerCertificate, AnExpiredCertificateIsRefusedAndOneNearItsEndsIsServedWithAWarning)
{
    TTempDb db;
    std::string output;
    std::vector<std::string> args{"serve", db.Dir(), "--tcp", "0"};
    const std::vector<std::string> expired = CertificateOptions(db, "expired", -90 * 86400, -86400);
    args.insert(args.end(), expired.begin(), expired.end());
    EXPECT_EQ(RunServer(args, &output), 1);
    EXPECT_NE(output.find("has expired"), std::string::npos) << output;

    struct TCase
    {
        const char* Name;
        long From;
        long Until;
        const char* State;
        const char* Says;
    };
    for (const TCase& c : {TCase{"soon", -86400, 10 * 86400, "expires-soon", "expires in"},
                           TCase{"future", 3 * 3600, 400 * 86400, "not-yet-valid", "not valid yet"},
                           TCase{"fine", -86400, 400 * 86400, "", ""}}) {
        const std::string err = db.Root() + "/" + c.Name + ".err";
        {
            TServerProcess server(db, CertificateOptions(db, c.Name, c.From, c.Until), err);
            EXPECT_GT(server.TcpPort(), 0) << c.Name;
        }
        const std::string audit = Text(db.Dir() + "/audit.log");
        if (*c.State) {
            EXPECT_NE(Text(err).find(c.Says), std::string::npos) << c.Name << ": " << Text(err);
            EXPECT_NE(audit.find(std::string("\"state\":\"") + c.State + "\""), std::string::npos)
                << c.Name << ": " << audit;
        } else {
            EXPECT_EQ(Text(err).find("certificate"), std::string::npos) << Text(err);
        }
    }
}
