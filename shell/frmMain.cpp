#include "frmMain.h"

#include "BrokerSession.h"
#include "ClassRegistry.h"
#include "ui_frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSaveFile>
#include <QSettings>

#include "mqMessages.h"

namespace {

const char* const kGeometryKey = "MainWindow/Geometry";
const char* const kStateKey = "MainWindow/State";
const char* const kLayoutKey = "Control/Layout";
// Criteria files are small; anything bigger is not one.
constexpr qint64 kCriteriaFileLimit = 1 << 20;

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
    FUi->sbStatus->addPermanentWidget(lblUser);
    lblServer->setText(tr("Server: %1").arg(session.ServerName()));
    lblUser->setText(session.UserName().isEmpty() ? tr("User: unknown")
                                                  : tr("User: %1").arg(session.UserName()));

    FCriteriaFileRunner = [this](bool save) {
        const QString filter = tr("Report criteria (*.criteria);;All files (*)");
        return save ? QFileDialog::getSaveFileName(this, tr("Save criteria as"), QString(), filter)
                    : QFileDialog::getOpenFileName(this, tr("Load criteria"), QString(), filter);
    };
    connect(FUi->acSaveCriteria, &QAction::triggered, this, &TfrmMain::acSaveCriteriaExecute);
    connect(FUi->acLoadCriteria, &QAction::triggered, this, &TfrmMain::acLoadCriteriaExecute);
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
    FControl = CreateControlByClassId(mqWHealthMR::CLASS_mqWomensHealthMRX, FUi->pnlClient,
                                      &FControlError);
    if (!FControl)
        return;
    FUi->vlClient->addWidget(FControl);
    // The layout the control had when the window last closed.
    const QSettings settings;
    if (auto* control = qobject_cast<ImqWomensHealthMRX*>(FControl);
        control && settings.contains(kLayoutKey))
        control->Set_Layout(settings.value(kLayoutKey).toString());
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

// The selected report type's criteria, as capture text, into a file that "whmr report
// --criteria" and Load criteria... read.
void TfrmMain::acSaveCriteriaExecute()
{
    auto* reports = qobject_cast<ImqWomensHealthMRXReports*>(FControl);
    const int index = reports ? reports->SelectedReportType() : -1;
    if (index < 0) {
        ShowInfo(tr("Select a report type first."));
        return;
    }
    const QString text = reports->CriteriaText(index);
    if (text.isEmpty()) {
        ShowInfo(tr("No criteria have been defined for this report type."));
        return;
    }
    const QString fileName = FCriteriaFileRunner ? FCriteriaFileRunner(true) : QString();
    if (fileName.isEmpty())
        return;
    QSaveFile file(fileName);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        ShowError(tr("Cannot write %1: %2").arg(fileName, file.errorString()));
}

void TfrmMain::acLoadCriteriaExecute()
{
    auto* reports = qobject_cast<ImqWomensHealthMRXReports*>(FControl);
    const int index = reports ? reports->SelectedReportType() : -1;
    if (index < 0) {
        ShowInfo(tr("Select a report type first."));
        return;
    }
    const QString fileName = FCriteriaFileRunner ? FCriteriaFileRunner(false) : QString();
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowError(tr("Cannot read %1: %2").arg(fileName, file.errorString()));
        return;
    }
    if (file.size() > kCriteriaFileLimit) {
        ShowError(tr("%1 is not a criteria file: it is too big.").arg(fileName));
        return;
    }
    QString error;
    if (!reports->SetCriteriaText(index, QString::fromUtf8(file.readAll()), &error) &&
        !error.isEmpty())
        ShowError(tr("%1: %2").arg(fileName, error));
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
    QString layout;
    if (auto* control = qobject_cast<ImqWomensHealthMRX*>(FControl);
        control && control->Get_Layout(&layout) == S_OK)
        settings.setValue(kLayoutKey, layout);
}

void TfrmMain::RestoreGeometry()
{
    QSettings settings;
    restoreGeometry(settings.value(kGeometryKey).toByteArray());
    restoreState(settings.value(kStateKey).toByteArray());
}
