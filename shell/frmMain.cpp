#include "frmMain.h"

#include "BrokerSession.h"
#include "MessageBoxMessages.h"
#include "frJobs.h"
#include "ui_frmMain.h"

#include "mqHost.h"
#include "mqMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include "mqWHealthMR1.h"

namespace {

const char* const kGeometryKey = "MainWindow/Geometry";
const char* const kStateKey = "MainWindow/State";

} // namespace

TfrmMain::TfrmMain(TBrokerSession& session, QWidget* parent)
    : QMainWindow(parent), FUi(std::make_unique<Ui::TfrmMain>()), FSession(session)
{
    FUi->setupUi(this);
    lblServer = new QLabel(this);
    lblServer->setObjectName(QStringLiteral("lblServer"));
    lblUser = new QLabel(this);
    lblUser->setObjectName(QStringLiteral("lblUser"));
    frJobs = new TfrJobs(FSession, this);
    frJobs->setObjectName(QStringLiteral("frJobs"));
    FUi->sbStatus->addWidget(lblServer, 1);
    lblPage = new QLabel(this);
    lblPage->setObjectName(QStringLiteral("lblPage"));
    FUi->sbStatus->addPermanentWidget(lblPage);
    FUi->sbStatus->addPermanentWidget(frJobs);
    FUi->sbStatus->addPermanentWidget(lblUser);
    ShowConnection();

    connect(FUi->acReconnect, &QAction::triggered, this, &TfrmMain::acReconnectExecute);
    connect(FUi->acQuit, &QAction::triggered, this, &TfrmMain::acQuitExecute);
    connect(FUi->acAbout, &QAction::triggered, this, &TfrmMain::acAboutExecute);
    connect(&FSession, &TBrokerSession::ConnectionLost, this, &TfrmMain::SessionConnectionLost);
    FSession.SetLossReporter([this](const QString& text) { SessionLossReported(text); });

    CreateControl();
    RestoreGeometry();
}

TfrmMain::~TfrmMain()
{
    FSession.SetLossReporter({});
    ReleaseControl();
}

void TfrmMain::CreateControl()
{
    auto* control = new TmqWomensHealthMRX(FUi->pnlClient);
    FControl = control;
    FUi->vlClient->addWidget(FControl);
    // The control's report commands head the File menu; where its pane is shows in the status bar.
    const QList<QAction*> commands = control->FileActions();
    commands.value(0)->setShortcut(QKeySequence::Print);
    QAction* quit = FUi->mnuFile->actions().value(0);
    FUi->mnuFile->insertActions(quit, commands);
    FUi->mnuFile->insertSeparator(quit);
    connect(control, &TmqWomensHealthMRX::OnReportPosition, lblPage, &QLabel::setText);
    frJobs->SetControl(control);
}

void TfrmMain::ReleaseControl()
{
    if (!FControl)
        return;
    QWidget* control = FControl;
    FControl = nullptr;
    frJobs->SetControl(nullptr);
    // Nothing still running is delivered to it; the control cancels its own jobs as it goes.
    if (auto* sink = dynamic_cast<IHostSessionEvents*>(control))
        FSession.ForgetSink(sink);
    delete control;
}

void TfrmMain::SetReconnector(TReconnector reconnector, bool automatic)
{
    FReconnector = std::move(reconnector);
    FAutomatic = automatic;
    ShowConnection();
}

void TfrmMain::ShowConnection()
{
    const bool lost = FSession.IsLost() || !FSession.IsConnected();
    lblServer->setText(lost ? tr("Server: %1 (connection lost)").arg(FSession.ServerName())
                            : tr("Server: %1").arg(FSession.ServerName()));
    if (!lost)
        lblServer->setToolTip(QString());
    lblUser->setText(FSession.UserName().isEmpty() ? tr("User: unknown")
                                                   : tr("User: %1").arg(FSession.UserName()));
    FUi->acReconnect->setEnabled(lost && FReconnector);
}

void TfrmMain::acReconnectExecute()
{
    QString error;
    if (Reconnect(&error) || error.isEmpty())
        return;
    if (AskReconnect(error))
        QTimer::singleShot(0, this, &TfrmMain::acReconnectExecute);
}

bool TfrmMain::Reconnect(QString* error)
{
    if (!FReconnector || FReconnecting)
        return false;
    FReconnecting = true;
    const bool ok = FReconnector(this, error);
    FReconnecting = false;
    if (ok) {
        FLossShown = false;
        FAutomaticTried = false;
        statusBar()->showMessage(tr("Connected to the server again."), 10000);
    }
    ShowConnection();
    return ok;
}

void TfrmMain::ReconnectByItself()
{
    QString error;
    if (Reconnect(&error) || !FSession.IsLost())
        return;
    FLossShown = true;
    if (AskReconnect(tr("The local server could not be started again.\n\n%1").arg(error)))
        acReconnectExecute();
}

bool TfrmMain::AskReconnect(const QString& text)
{
    if (!FReconnector) {
        ShowError(text);
        return false;
    }
    if (auto* boxes = dynamic_cast<TMessageBoxMessages*>(mqHost().Messages))
        return boxes->ConfirmReconnect(text);
    return ConfirmYesNo(text + tr("\n\nReconnect now?"));
}

void TfrmMain::SessionLossReported(const QString& text)
{
    FLossShown = true;
    if (FAutomatic && !FAutomaticTried) {
        ShowError(text + tr("\n\nThe viewer is starting its local server again; try again in a "
                            "moment."));
        return;
    }
    // The call fails whatever the answer; the reconnect comes once it has returned.
    if (AskReconnect(text + tr("\n\nReports that were running have been interrupted. Reconnect "
                               "to sign on again, then retrieve them again.")))
        QTimer::singleShot(0, this, &TfrmMain::acReconnectExecute);
}

void TfrmMain::SessionConnectionLost(const QString& reason)
{
    ShowConnection();
    lblServer->setToolTip(reason);
    if (!FSession.IsLost())
        return; // connected again meanwhile
    if (FAutomatic && !FAutomaticTried) {
        FAutomaticTried = true;
        QTimer::singleShot(0, this, &TfrmMain::ReconnectByItself);
        return;
    }
    if (FLossShown)
        return;
    FLossShown = true;
    if (AskReconnect(reason + tr("\n\nReports that were running have been interrupted. "
                                 "Reconnect to sign on again, then retrieve them again.")))
        acReconnectExecute();
}

void TfrmMain::acQuitExecute()
{
    close();
}

void TfrmMain::acAboutExecute()
{
    QMessageBox::about(
        this, tr("About %1").arg(QApplication::applicationDisplayName()),
        tr("<b>Women's Health Management Reports</b><br>Version %1<br><br>"
           "Report types, criteria and reports come from the server %2.")
            .arg(QApplication::applicationVersion(), FSession.ServerName().toHtmlEscaped()));
}

// Reports still running are the user's work: quitting asks first, then cancels them.
void TfrmMain::closeEvent(QCloseEvent* event)
{
    const int running = FSession.RunningJobs();
    if (running > 0) {
        const QString text = running == 1
                                 ? tr("1 report is still running. Quit anyway?")
                                 : tr("%1 reports are still running. Quit anyway?").arg(running);
        if (!ConfirmYesNo(text)) {
            event->ignore();
            return;
        }
        FSession.CancelAll();
    }
    SaveGeometry();
    event->accept();
}

void TfrmMain::SaveGeometry() const
{
    QSettings settings;
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kStateKey, saveState());
}

void TfrmMain::RestoreGeometry()
{
    QSettings settings;
    restoreGeometry(settings.value(kGeometryKey).toByteArray());
    restoreState(settings.value(kStateKey).toByteArray());
}
