#pragma once

// The host's messages as modal message boxes. Each box belongs to the window the user is in:
// the modal dialog that is open (criteria, selection, sign-on), else the main window, so that
// nothing drops behind; when it closes the focus goes back to where it was.

#include "mqMessages.h"

#include <QPointer>
#include <QWidget>

class QMessageBox;

// Gives a box's OK, Cancel and Close buttons mnemonics (the platform gives them none).
void GiveMnemonics(QMessageBox* box);

class TMessageBoxMessages final : public IHostMessages
{
public:
    // The main window, owner of the boxes raised outside any dialog; without one, the screen.
    void SetWindow(QWidget* window) { FWindow = window; }

    void ShowInfo(const QString& text) override;
    void ShowError(const QString& text) override;
    bool ConfirmYesNo(const QString& text) override;
    bool ConfirmOKCancel(const QString& text) override;
    bool WarnOKCancel(const QString& text) override;
    // An error that the host can mend by connecting again: true when the user chose Reconnect.
    bool ConfirmReconnect(const QString& text);

    // The window a box raised now belongs to.
    QWidget* Owner() const;

private:
    QPointer<QWidget> FWindow;
};
