#pragma once

// The sign-on dialog for a shared server: user name, access code and verify code. OK tries the
// login on the session once every field is filled (the focus starts, and returns, on the first
// empty one; the user name of the session's last sign-on is filled in); while the server
// answers, the dialog shows "Signing on..." with a busy bar; a refusal shows the server's
// reason in the dialog and lets the user try again.

#include <QDialog>

#include <memory>

class QLineEdit;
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The first of user name, access and verify code that is empty; nullptr when none is.
    QLineEdit* FirstEmptyField() const;
    // While a login is being answered: "Signing on..." with a busy bar and cursor, the fields
    // and buttons disabled.
    void ShowSigningOn(bool on);

    std::unique_ptr<Ui::TfrmLogin> FUi;
    TBrokerSession& FSession;
    QString FLastError;
};
