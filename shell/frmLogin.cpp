#include "frmLogin.h"

#include "BrokerSession.h"
#include "ui_frmLogin.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

TfrmLogin::TfrmLogin(TBrokerSession& session, QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TfrmLogin>()), FSession(session)
{
    FUi->setupUi(this);
    FUi->lblServer->setText(tr("Server: %1").arg(session.ServerName()));
    FUi->edUser->setText(session.SignOnName()); // signing on again: only the codes are asked
    FUi->bbButtons->button(QDialogButtonBox::Ok)->setText(tr("&OK"));
    FUi->bbButtons->button(QDialogButtonBox::Cancel)->setText(tr("&Cancel"));
    connect(FUi->bbButtons, &QDialogButtonBox::accepted, this, &TfrmLogin::bbButtonsAccepted);
    connect(FUi->bbButtons, &QDialogButtonBox::rejected, this, &TfrmLogin::bbButtonsRejected);
}

TfrmLogin::~TfrmLogin() = default;

bool TfrmLogin::Execute(TBrokerSession& session, QWidget* parent)
{
    TfrmLogin dialog(session, parent);
    return dialog.exec() == QDialog::Accepted;
}

QLineEdit* TfrmLogin::FirstEmptyField() const
{
    for (QLineEdit* field : {FUi->edUser, FUi->edAccess, FUi->edVerify})
        if (field->text().isEmpty())
            return field;
    return nullptr;
}

void TfrmLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QLineEdit* empty = FirstEmptyField())
        empty->setFocus(Qt::OtherFocusReason);
}

void TfrmLogin::bbButtonsAccepted()
{
    // An empty field could only be refused by the server, a slowed failed login later.
    if (QLineEdit* empty = FirstEmptyField()) {
        FLastError = empty == FUi->edUser     ? tr("Enter your user name.")
                     : empty == FUi->edAccess ? tr("Enter your access code.")
                                              : tr("Enter your verify code.");
        FUi->lblError->setText(FLastError);
        FUi->lblError->setVisible(true);
        empty->setFocus(Qt::OtherFocusReason);
        return;
    }
    QString error;
    // The server closes a connection that has not signed on within a short time; the dialog
    // may have been open longer, so a closed one is opened again (once, with the codes given).
    const auto login = [&] {
        return FSession.Login(FUi->edUser->text(), FUi->edAccess->text(), FUi->edVerify->text(),
                              &error);
    };
    // After a wrong code the server answers later each time (seconds): the dialog says it
    // waits. The call blocks, so what it shows is painted before.
    ShowSigningOn(true);
    bool ok = (FSession.IsConnected() || FSession.ReconnectTcp(&error)) && login();
    if (!ok && !FSession.IsConnected() && FSession.ReconnectTcp(&error))
        ok = login();
    ShowSigningOn(false);
    // The codes are not kept longer than needed.
    FUi->edAccess->clear();
    FUi->edVerify->clear();
    if (ok) {
        accept();
        return;
    }
    FLastError = error;
    FUi->lblError->setText(error);
    FUi->lblError->setVisible(true);
    if (!FSession.IsConnected()) {
        // Nothing more can be tried on this connection: the reason stays, Cancel ends.
        FUi->bbButtons->button(QDialogButtonBox::Ok)->setEnabled(false);
        return;
    }
    FUi->edAccess->setFocus();
}

void TfrmLogin::ShowSigningOn(bool on)
{
    FUi->pnlSigningOn->setVisible(on);
    if (on)
        FUi->lblError->setVisible(false);
    for (QWidget* w : {static_cast<QWidget*>(FUi->edUser), static_cast<QWidget*>(FUi->edAccess),
                       static_cast<QWidget*>(FUi->edVerify), static_cast<QWidget*>(FUi->bbButtons)})
        w->setEnabled(!on);
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        repaint();
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TfrmLogin::bbButtonsRejected()
{
    reject();
}
