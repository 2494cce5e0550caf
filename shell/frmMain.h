#pragma once

// The main window of the host application: the viewer control in the middle, File with the
// control's report commands, Reconnect and Quit, Help > About, and a status bar naming the
// server and the user and showing the running reports and where the report pane is. Its
// geometry is kept in the settings.
//
// A lost connection: the running reports end as interrupted (the session tells the control),
// every call that fails meanwhile says so and offers Reconnect, and File > Reconnect is enabled.
// With automatic reconnection (the private local server) the window reconnects by itself once
// per loss and offers Reconnect only when that fails. A reconnect that succeeds is told to the
// control's dialogs through mqSessionNotice (mqHost.h), so that their lists reload.

#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;
class TBrokerSession;
class TfrJobs;

namespace Ui {
class TfrmMain;
}

class TfrmMain final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmMain)

public:
    // The host objects are to be filled before the window is made: the control reads the
    // report types from the session as it is created.
    explicit TfrmMain(TBrokerSession& session, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The embedded control, created by its class id; nullptr with ControlError() when it
    // could not be.
    QWidget* Control() const { return FControl; }
    const QString& ControlError() const { return FControlError; }

    // Asks for the file of saved criteria (save: to write); empty when the user cancels.
    using TCriteriaFileRunner = std::function<QString(bool save)>;
    void SetCriteriaFileRunner(TCriteriaFileRunner runner)
    {
        FCriteriaFileRunner = std::move(runner);
    }

    // Connects the session again (signing on where the server asks for it), with parent as the
    // owner of what it shows; false with a reason, or with none when the user gave up.
    using TReconnector = std::function<bool(QWidget* parent, QString* error)>;
    // automatic: the window reconnects by itself once per loss.
    void SetReconnector(TReconnector reconnector, bool automatic);

    // Handlers.
    void acSaveCriteriaExecute();
    void acLoadCriteriaExecute();
    void acReconnectExecute();
    void acQuitExecute();
    void acAboutExecute();
    void SessionConnectionLost(const QString& reason);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControl();
    void ReleaseControl();
    void SaveGeometry() const;
    void RestoreGeometry();
    void ShowConnection();
    // A call failed for want of a connection (see BrokerSession.h).
    void SessionLossReported(const QString& text);
    // Offers Reconnect with the text; true when the user took it.
    bool AskReconnect(const QString& text);
    bool Reconnect(QString* error);
    void ReconnectByItself();

    std::unique_ptr<Ui::TfrmMain> FUi;
    TBrokerSession& FSession;
    QWidget* FControl = nullptr;
    QString FControlError;
    TCriteriaFileRunner FCriteriaFileRunner;
    QLabel* lblServer = nullptr;
    QLabel* lblUser = nullptr;
    QLabel* lblPage = nullptr;
    TfrJobs* frJobs = nullptr;
    TReconnector FReconnector;
    bool FAutomatic = false;
    bool FAutomaticTried = false; // for the present loss
    bool FLossShown = false;      // the present loss has been told
    bool FReconnecting = false;
};
