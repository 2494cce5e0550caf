/*
 * Hosts the report control, created by its class id, in the main window and keeps the window
 * usable when the server connection is lost. The constructor builds the status bar, connects the
 * session and only then creates the control, which needs both. A loss arrives as text from a
 * failed call (SessionLossReported) or as a signal (SessionConnectionLost). The two share
 * FLossShown, which keeps the signal from repeating a question, and FAutomaticTried, which limits
 * the restart without asking to one try per loss; a successful Reconnect clears both. Closing the
 * window saves its geometry and the control's layout for the next start.
 */
#include "frmMain.h"

#include "BrokerSession.h"
#include "ClassRegistry.h"
#include "MessageBoxMessages.h"
#include "ScreenFit.h"
#include "frJobs.h"
#include "ui_frmMain.h"

#include "mqHost.h"
#include "mqMessages.h"
#include "mqReportConstants.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>

#include "mqMessages.h"

namespace {

// Settings are found again by these keys, so renaming one loses what users have stored under it.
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
    frJobs = new TfrJobs(FSession, this);
    frJobs->setObjectName(QStringLiteral("frJobs"));
    FUi->sbStatus->addWidget(lblServer, 1);
    lblPage = new QLabel(this);
    lblPage->setObjectName(QStringLiteral("lblPage"));
    FUi->sbStatus->addPermanentWidget(lblPage);
    FUi->sbStatus->addPermanentWidget(frJobs);
    FUi->sbStatus->addPermanentWidget(lblUser);
    ShowConnection();

    // The default asks with a file dialog, where true means save; an empty name means the user
    // cancelled.
    FCriteriaFileRunner = [this](bool save) {
        const QString filter = tr("Report criteria (*.criteria);;All files (*)");
        return save ? QFileDialog::getSaveFileName(this, tr("Save criteria as"), QString(), filter)
                    : QFileDialog::getOpenFileName(this, tr("Load criteria"), QString(), filter);
    };
    connect(FUi->acSaveCriteria, &QAction::triggered, this, &TfrmMain::acSaveCriteriaExecute);
    connect(FUi->acLoadCriteria, &QAction::triggered, this, &TfrmMain::acLoadCriteriaExecute);
    connect(FUi->acReconnect, &QAction::triggered, this, &TfrmMain::acReconnectExecute);
    connect(FUi->acQuit, &QAction::triggered, this, &TfrmMain::acQuitExecute);
    connect(FUi->acAbout, &QAction::triggered, this, &TfrmMain::acAboutExecute);
    connect(&FSession, &TBrokerSession::ConnectionLost, this, &TfrmMain::SessionConnectionLost);
    // The session keeps a function that captures this window, so the destructor has to take it
    // back.
    FSession.SetLossReporter([this](const QString& text) { SessionLossReported(text); });

    // Needs lblPage and frJobs, which it connects to the control.
    CreateControl();
    RestoreGeometry();
}

TfrmMain::~TfrmMain()
{
    // Cleared first, so that nothing the session reports during the teardown reaches a window half
    // destroyed. The control is then released here, while frJobs and the form still exist, rather
    // than later with the child widgets.
    FSession.SetLossReporter({});
    ReleaseControl();
}

void TfrmMain::CreateControl()
{
    FControl = CreateControlByClassId(mqWHealthMR::CLASS_mqWomensHealthMRX, FUi->pnlClient,
                                      &FControlError);
    // The window stays open without a control, with the reason in FControlError; the other methods
    // allow for a null FControl.
    if (!FControl)
        return;
    FUi->vlClient->addWidget(FControl);
    // The control's report commands head the File menu (found by their names: the control is
    // known here only through its interface); where its pane is shows in the status bar.
    QList<QAction*> commands;
    // Names the control does not have are skipped. The order of this list is the order in the
    // menu, and the first action found gets the print shortcut.
    for (const char* name : {"acPrintReport", "acPrintPreview", "acSaveReportPdf", "acExportExcel"})
        if (auto* action = FControl->findChild<QAction*>(QLatin1String(name)))
            commands << action;
    if (!commands.isEmpty()) {
        commands.first()->setShortcut(QKeySequence::Print);
        // Taken before inserting, so that commands and separator land above the former first
        // entry; for an empty menu it is null and they are appended.
        QAction* first = FUi->mnuFile->actions().value(0);
        FUi->mnuFile->insertActions(first, commands);
        FUi->mnuFile->insertSeparator(first);
    }
    // Connected by name because the control's class is not known here, so a mismatch shows up as a
    // warning at run time and not when compiling.
    connect(FControl, SIGNAL(OnReportPosition(QString)), lblPage, SLOT(setText(QString)));
    frJobs->SetControl(FControl);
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
    // Cleared before the deletion, so that code called meanwhile finds no control instead of a
    // dying one.
    FControl = nullptr;
    // The jobs view holds plain pointers to the control and must drop them before it is deleted.
    frJobs->SetControl(nullptr);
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
    // A missing control and a missing selection both give -1 and the same message.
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
    // The first line names the report type, so that a load on another type can tell.
    const QString type = reports->ReportTypeLines().value(index);
    const QString caret = QStringLiteral("^");
    // Only the first two pieces of the type line are written: "7^Some report^more" becomes the
    // prefix followed by "7^Some report" and a line end.
    const QString head = kCriteriaTypePrefix + type.section(caret, 0, 0) + caret +
                         type.section(caret, 1, 1) + QStringLiteral("\r\n");
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves an existing file as it was.
    QSaveFile file(fileName);
    // Encoded before writing because the count returned by write is in bytes, which differs from
    // the number of characters outside ASCII.
    const QByteArray bytes = (head + text).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        ShowError(tr("Cannot write %1: %2").arg(fileName, file.errorString()));
}

void TfrmMain::acLoadCriteriaExecute()
{
    auto* reports = qobject_cast<ImqWomensHealthMRXReports*>(FControl);
    // Read before the file dialog opens: the criteria go to the type that was selected when the
    // command began.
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
    // Checked before reading, so that a huge file picked by mistake is not loaded into memory.
    if (file.size() > kCriteriaFileLimit) {
        ShowError(tr("%1 is not a criteria file: it is too big.").arg(fileName));
        return;
    }
    QString error;
    // A refusal that comes without a reason is passed over silently.
    if (!reports->SetCriteriaText(index, QString::fromUtf8(file.readAll()), &error) &&
        !error.isEmpty())
        ShowError(tr("%1: %2").arg(fileName, error));
}

// With automatic set, the first try after a loss is made without asking the user. The display is
// refreshed because the Reconnect command is enabled only when there is a reconnector.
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
    // The tooltip holds the reason of the loss, so it is cleared only once the connection is back.
    if (!lost)
        lblServer->setToolTip(QString());
    lblUser->setText(FSession.UserName().isEmpty() ? tr("User: unknown")
                                                   : tr("User: %1").arg(FSession.UserName()));
    FUi->acReconnect->setEnabled(lost && FReconnector);
}

void TfrmMain::acReconnectExecute()
{
    QString error;
    // A failure without text, such as a request made while another reconnect is running, ends
    // quietly.
    if (Reconnect(&error) || error.isEmpty())
        return;
    // The next try starts from the event loop, so repeated failures do not nest calls ever deeper.
    if (AskReconnect(error))
        QTimer::singleShot(0, this, &TfrmMain::acReconnectExecute);
}

bool TfrmMain::Reconnect(QString* error)
{
    // Keeps a second request from entering the reconnector if events are handled while it runs.
    // The error is left untouched, which callers can tell from a real failure.
    if (!FReconnector || FReconnecting)
        return false;
    FReconnecting = true;
    const bool ok = FReconnector(this, error);
    FReconnecting = false;
    if (ok) {
        // The next loss starts afresh, with its own automatic try and its own question.
        FLossShown = false;
        FAutomaticTried = false;
        statusBar()->showMessage(tr("Connected to the server again."), 10000);
    }
    ShowConnection();
    // Open dialogs reload the lists they paged from the lost connection.
    if (ok)
        emit mqSessionNotice().Reconnected();
    return ok;
}

// Runs from the timer set in SessionConnectionLost. When it fails and the session is still lost,
// the user decides, and a yes continues with the ordinary Reconnect command.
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
    // With nothing to reconnect with, the loss is only reported and the answer is no.
    if (!FReconnector) {
        ShowError(text);
        return false;
    }
    // The shell's own message boxes have a dedicated reconnect question; another message host gets
    // a plain yes or no.
    if (auto* boxes = dynamic_cast<TMessageBoxMessages*>(mqHost().Messages))
        return boxes->ConfirmReconnect(text);
    return ConfirmYesNo(text + tr("\n\nReconnect now?"));
}

void TfrmMain::SessionLossReported(const QString& text)
{
    // Set before any box opens, because the connection's signal may arrive while the box is on
    // screen and would ask again.
    FLossShown = true;
    // Only tells the user to wait; the restart itself is scheduled by SessionConnectionLost.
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
        // Set when the try is scheduled and not when it runs, so that a second signal in between
        // does not schedule another.
        FAutomaticTried = true;
        QTimer::singleShot(0, this, &TfrmMain::ReconnectByItself);
        return;
    }
    // SessionLossReported or ReconnectByItself has already told the user of this loss.
    if (FLossShown)
        return;
    FLossShown = true;
    if (AskReconnect(reason + tr("\n\nReports that were running have been interrupted. "
                                 "Reconnect to sign on again, then retrieve them again.")))
        acReconnectExecute();
}

void TfrmMain::acQuitExecute()
{
    // Goes through closeEvent, so quitting from the menu also asks about running reports and saves
    // the layout.
    close();
}

void TfrmMain::acAboutExecute()
{
    QMessageBox box(this);
    box.setWindowTitle(tr("About %1").arg(QApplication::applicationDisplayName()));
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.setText(
        tr("<b>Women's Health Management Reports</b><br>Version %1<br><br>"
           "Report types, criteria and reports come from the %2.")
            .arg(QApplication::applicationVersion(),
                 // The private server restarted by itself is the local database's (its name
                 // says so); a shared one is named as a server.
                 (FAutomatic ? FSession.ServerName() : tr("server %1").arg(FSession.ServerName()))
                     .toHtmlEscaped()));
    box.setStandardButtons(QMessageBox::Ok);
    // Called after the standard buttons are set, since they have to exist by then.
    GiveMnemonics(&box);
    box.exec();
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
            // The window stays open and the jobs go on untouched.
            event->ignore();
            return;
        }
        FSession.CancelAll();
    }
    // Done while the control still exists, as its layout is read from it.
    SaveGeometry();
    event->accept();
}

void TfrmMain::SaveGeometry() const
{
    QSettings settings;
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kStateKey, saveState());
    QString layout;
    // Without a control, or when it gives no layout, the one stored earlier is kept.
    if (auto* control = qobject_cast<ImqWomensHealthMRX*>(FControl);
        control && control->Get_Layout(&layout) == S_OK)
        settings.setValue(kLayoutKey, layout);
}

void TfrmMain::RestoreGeometry()
{
    QSettings settings;
    // On a first start the stored values are empty; Qt rejects them and the window keeps its
    // designed size.
    restoreGeometry(settings.value(kGeometryKey).toByteArray());
    restoreState(settings.value(kStateKey).toByteArray());
    // Comes last because the restored geometry may stem from a different screen.
    FitToScreen(this);
}
