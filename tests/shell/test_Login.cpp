#include "BrokerSession.h"
#include "ScriptServer.h"
#include "frmLogin.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(SignOnDialog, AnswersOfTheServer)
{
    enum class TAnswer
    {
        Welcome,
        Refuse,
        // No reply at all: the handler closes the connection while the login is waiting.
        Hang
    };
    struct TCase
    {
        TAnswer Answer;
        // Rejected is also the result a new QDialog starts with, so here it means that accept was
        // not reached, not that the dialog closed.
        QDialog::DialogCode Result;
        bool ErrorShown;
        // A refusal leaves OK usable for another try; a lost connection disables it.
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
        // Made after the server and before the dialog, so it is destroyed after the dialog and
        // before the server.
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
        // The dialog is never shown, so isVisible would be false for the label in every case;
        // isHidden tells only whether the label itself was hidden.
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

// An empty field is refused in the dialog, before anything is sent; the focus goes to the
// first empty field, where it also starts.
TEST(SignOnDialog, EmptyFieldsAreRefusedBeforeTheServer)
{
    struct TCase
    {
        const char* User;
        const char* Access;
        const char* Verify;
        const char* Focus;
        const char* Said;
    };
    // With several fields empty the first one decides: the first row names the user name alone,
    // though all three are missing.
    const TCase cases[] = {
        {"", "", "", "edUser", "Enter your user name."},
        {"", "a", "v", "edUser", "Enter your user name."},
        {"CLERK,BO", "", "v", "edAccess", "Enter your access code."},
        {"CLERK,BO", "a", "", "edVerify", "Enter your verify code."},
    };
    for (const TCase& c : cases) {
        TScriptServer server(TScriptServer::TTransport::Tcp);
        TBrokerSession broker;
        QString error;
        broker.SetTransportSecurity({true, {}}); // a plain test server
        ASSERT_TRUE(broker.ConnectTcp("127.0.0.1", server.Port(), &error));
        TfrmLogin dialog(broker);
        dialog.findChild<QLineEdit*>("edUser")->setText(c.User);
        dialog.findChild<QLineEdit*>("edAccess")->setText(c.Access);
        dialog.findChild<QLineEdit*>("edVerify")->setText(c.Verify);
        dialog.show();
        EXPECT_EQ(dialog.focusWidget()->objectName(), c.Focus) << c.Said << " at the start";
        // Without this the check after the handler would pass on the focus left from the start.
        dialog.focusWidget()->clearFocus();
        dialog.bbButtonsAccepted();
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.Said;
        EXPECT_TRUE(dialog.isVisible()) << c.Said;
        EXPECT_EQ(dialog.findChild<QLabel*>("lblError")->text(), c.Said);
        EXPECT_EQ(dialog.focusWidget()->objectName(), c.Focus) << c.Said;
        EXPECT_TRUE(server.Received().empty()) << c.Said;
    }
}

// Signing on again after the connection was lost asks only for the codes: the user name of the
// last sign-on is filled in and the focus starts on the access code. A failed sign-on does not
// change the name kept.
TEST(SignOnDialog, SigningOnAgainKeepsTheUserName)
{
    TScriptServer server(TScriptServer::TTransport::Tcp);
    bool welcome = true;
    server.SetHandler([&welcome](TScriptServer& s, const wire::TMessage& m) {
        if (welcome)
            s.Reply(m.Id, wire::EncodeLoginResult({7, "CLERK,BO"}));
        else
            s.ReplyError(m.Id, -32001, "Not a valid access code/verify code pair.");
    });
    TBrokerSession broker;
    QString error;
    broker.SetTransportSecurity({true, {}}); // a plain test server
    ASSERT_TRUE(broker.ConnectTcp("127.0.0.1", server.Port(), &error));
    EXPECT_EQ(TfrmLogin(broker).findChild<QLineEdit*>("edUser")->text(), "") << "first sign-on";
    // The typed name differs from the one the server returns, which shows which is kept: the
    // dialog below offers bo, not CLERK,BO.
    ASSERT_TRUE(broker.Login("bo", "a", "v", &error));
    broker.Disconnect();
    ASSERT_TRUE(broker.ConnectTcp("127.0.0.1", server.Port(), &error));
    welcome = false;
    EXPECT_FALSE(broker.Login("someone", "a", "x", &error));

    TfrmLogin dialog(broker);
    dialog.show();
    EXPECT_EQ(dialog.findChild<QLineEdit*>("edUser")->text(), "bo");
    EXPECT_EQ(dialog.focusWidget()->objectName(), "edAccess");
}

// While the server takes its time over a sign-on (it slows answers after wrong codes), the
// dialog shows "Signing on..." with a busy bar and takes no input; afterwards it is as before.
TEST(SignOnDialog, SaysItIsSigningOnWhileTheServerTakesItsTime)
{
    TScriptServer server(TScriptServer::TTransport::Tcp);
    TfrmLogin* shown = nullptr;
    bool busyShown = false, fieldsEnabled = true;
    // The GUI thread is blocked in the login call meanwhile: reading the dialog from the
    // server's thread races with nothing.
    server.SetHandler([&](TScriptServer& s, const wire::TMessage& m) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        busyShown = !shown->findChild<QWidget*>("pnlSigningOn")->isHidden() &&
                    shown->findChild<QLabel*>("lblSigningOn")->text() == "Signing on...";
        fieldsEnabled = shown->findChild<QLineEdit*>("edAccess")->isEnabled() ||
                        shown->findChild<QDialogButtonBox*>("bbButtons")->isEnabled();
        s.ReplyError(m.Id, -32001, "Not a valid access code/verify code pair.");
    });
    TBrokerSession broker;
    QString error;
    broker.SetTransportSecurity({true, {}});
    ASSERT_TRUE(broker.ConnectTcp("127.0.0.1", server.Port(), &error));
    TfrmLogin dialog(broker);
    shown = &dialog;
    dialog.show();
    dialog.findChild<QLineEdit*>("edUser")->setText("CLERK,BO");
    dialog.findChild<QLineEdit*>("edAccess")->setText("a");
    dialog.findChild<QLineEdit*>("edVerify")->setText("v");
    dialog.bbButtonsAccepted();
    EXPECT_TRUE(busyShown);
    EXPECT_FALSE(fieldsEnabled);
    EXPECT_TRUE(dialog.findChild<QWidget*>("pnlSigningOn")->isHidden());
    EXPECT_TRUE(dialog.findChild<QLineEdit*>("edAccess")->isEnabled());
    EXPECT_EQ(dialog.findChild<QLabel*>("lblError")->text(),
              "Not a valid access code/verify code pair.");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
