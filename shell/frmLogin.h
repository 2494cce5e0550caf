#pragma once

// The sign-on dialog for a shared server: user name, access code and verify code. OK tries the
// login on the session; a refusal shows the server's reason in the dialog and lets the user
// try again.

#include <QDialog>

#include <memory>

class TBrokerSession;

namespace Ui {
class TfrmLogin;
}

class TfrmLogin final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmLogin)

public:
    TfrmLogin(TBrokerSession& session, QWidget* parent = nullptr);
    ~TfrmLogin() override;

    // Runs the dialog until a login succeeds (true) or the user cancels (false).
    static bool Execute(TBrokerSession& session, QWidget* parent = nullptr);

    // Handlers.
    void bbButtonsAccepted();
    void bbButtonsRejected();

    QString LastError() const { return FLastError; }

private:
    std::unique_ptr<Ui::TfrmLogin> FUi;
    TBrokerSession& FSession;
    QString FLastError;
};
