#include "frmMain.h"

#include "BrokerSession.h"
#include "ui_frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>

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
    FUi->sbStatus->addWidget(lblServer, 1);
    lblPage = new QLabel(this);
    lblPage->setObjectName(QStringLiteral("lblPage"));
    FUi->sbStatus->addPermanentWidget(lblPage);
    FUi->sbStatus->addPermanentWidget(lblUser);
    lblServer->setText(tr("Server: %1").arg(session.ServerName()));
    lblUser->setText(session.UserName().isEmpty() ? tr("User: unknown")
                                                  : tr("User: %1").arg(session.UserName()));

    connect(FUi->acQuit, &QAction::triggered, this, &TfrmMain::acQuitExecute);
    connect(FUi->acAbout, &QAction::triggered, this, &TfrmMain::acAboutExecute);
    connect(&FSession, &TBrokerSession::ConnectionLost, this, &TfrmMain::SessionConnectionLost);

    CreateControl();
    RestoreGeometry();
}

TfrmMain::~TfrmMain()
{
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
}

void TfrmMain::ReleaseControl()
{
    if (!FControl)
        return;
    QWidget* control = FControl;
    FControl = nullptr;
    // Nothing still running is delivered to it; the control cancels its own jobs as it goes.
    if (auto* sink = dynamic_cast<IHostSessionEvents*>(control))
        FSession.ForgetSink(sink);
    delete control;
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

void TfrmMain::SessionConnectionLost(const QString& reason)
{
    lblServer->setText(tr("Server: %1 (connection lost)").arg(FSession.ServerName()));
    lblServer->setToolTip(reason);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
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
