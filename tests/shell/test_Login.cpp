#include "BrokerSession.h"
#include "ScriptServer.h"
#include "frmLogin.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

TEST(SignOnDialog, AnswersOfTheServer)
{
    enum class TAnswer
    {
        Welcome,
        Refuse,
        Hang
    };
    struct TCase
    {
        TAnswer Answer;
        QDialog::DialogCode Result;
        bool ErrorShown;
        bool OkEnabled;
    };
    const TCase cases[] = {
        {TAnswer::Welcome, QDialog::Accepted, false, true},
        {TAnswer::Refuse, QDialog::Rejected, true, true},
        {TAnswer::Hang, QDialog::Rejected, true, false},
    };
    for (const TCase& c : cases) {
        TScriptServer server(TScriptServer::TTransport::Tcp);
        server.SetHandler([&c](TScriptServer& s, const wire::TMessage& m) {
            if (c.Answer == TAnswer::Welcome)
                s.Reply(m.Id, wire::EncodeLoginResult({7, "CLERK,BO"}));
            else if (c.Answer == TAnswer::Refuse)
                s.ReplyError(m.Id, -32001, "Not a valid access code/verify code pair.");
            else
                s.CloseClient();
        });
        TBrokerSession broker;
        QString error;
        broker.SetTransportSecurity({true, {}}); // a plain test server
        ASSERT_TRUE(broker.ConnectTcp("127.0.0.1", server.Port(), &error));
        TfrmLogin dialog(broker);
        dialog.findChild<QLineEdit*>("edUser")->setText("CLERK,BO");
        dialog.findChild<QLineEdit*>("edAccess")->setText("a");
        dialog.findChild<QLineEdit*>("edVerify")->setText("v");
        dialog.bbButtonsAccepted();
        const int n = static_cast<int>(c.Answer);
        EXPECT_EQ(dialog.result(), c.Result) << n;
        EXPECT_EQ(!dialog.findChild<QLabel*>("lblError")->isHidden(), c.ErrorShown) << n;
        EXPECT_EQ(dialog.findChild<QDialogButtonBox*>("bbButtons")
                      ->button(QDialogButtonBox::Ok)
                      ->isEnabled(),
                  c.OkEnabled)
            << n;
        EXPECT_TRUE(dialog.findChild<QLineEdit*>("edAccess")->text().isEmpty()) << n;
        EXPECT_TRUE(dialog.findChild<QLineEdit*>("edVerify")->text().isEmpty()) << n;
        EXPECT_EQ(broker.UserName(), c.Answer == TAnswer::Welcome ? "CLERK,BO" : "") << n;
    }
}
