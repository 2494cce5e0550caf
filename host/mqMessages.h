#pragma once

// The message seam: every box the system shows goes through here.

#include <QString>

class IHostMessages
{
public:
    virtual ~IHostMessages() = default;
    virtual void ShowInfo(const QString& text) = 0;
    virtual void ShowError(const QString& text) = 0;
    virtual bool ConfirmYesNo(const QString& text) = 0;    // true on Yes
    virtual bool ConfirmOKCancel(const QString& text) = 0; // true on OK
    // A warning with OK and Cancel, Cancel the default; true on OK. A host without a box of
    // its own asks as ConfirmOKCancel does.
    virtual bool WarnOKCancel(const QString& text) { return ConfirmOKCancel(text); }
};

// Through the host's messages; without one, nothing is shown and confirmations answer no.
void ShowInfo(const QString& text);
void ShowError(const QString& text);
bool ConfirmYesNo(const QString& text);
bool ConfirmOKCancel(const QString& text);
bool WarnOKCancel(const QString& text);
