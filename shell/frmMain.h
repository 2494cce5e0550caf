#pragma once

// The main window of the host application: the viewer control in the middle, File > Quit and
// Help > About, and a status bar naming the server and the user. Its geometry is kept in the
// settings.

#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;
class TBrokerSession;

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

    // Handlers.
    void acSaveCriteriaExecute();
    void acLoadCriteriaExecute();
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

    std::unique_ptr<Ui::TfrmMain> FUi;
    TBrokerSession& FSession;
    QWidget* FControl = nullptr;
    QString FControlError;
    TCriteriaFileRunner FCriteriaFileRunner;
    QLabel* lblServer = nullptr;
    QLabel* lblUser = nullptr;
};
