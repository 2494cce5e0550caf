#pragma once

// The main window of the host application: the viewer control in the middle, File with the
// control's report commands and Quit, Help > About, and a status bar naming the server and the
// user and showing where the report pane is. Its geometry is kept in the
// settings.

#include <QMainWindow>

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

    // The embedded control.
    QWidget* Control() const { return FControl; }

    // Handlers.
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
    QLabel* lblServer = nullptr;
    QLabel* lblUser = nullptr;
    QLabel* lblPage = nullptr;
};
