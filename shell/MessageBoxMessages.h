#pragma once

// The host's messages as modal message boxes over the main window.

#include "mqMessages.h"

#include <QPointer>
#include <QWidget>

class TMessageBoxMessages final : public IHostMessages
{
public:
    // The boxes are centred on the window; without one, on the screen.
    void SetWindow(QWidget* window) { FWindow = window; }

    void ShowInfo(const QString& text) override;
    void ShowError(const QString& text) override;
    bool ConfirmYesNo(const QString& text) override;
    bool ConfirmOKCancel(const QString& text) override;

private:
    QPointer<QWidget> FWindow;
};
