#pragma once

// The host objects the shell provides besides the session and the messages.

#include "mqHost.h"

#include <QString>

class TBrokerSession;

// The user logged in on the session.
class TShellUser final : public IHostUser
{
public:
    explicit TShellUser(const TBrokerSession& session) : FSession(session) {}
    int Number() const override;
    QString Name() const override;

private:
    const TBrokerSession& FSession;
};

// No patient is selected in this host.
class TShellPatient final : public IHostPatient
{
public:
    QString Name() const override { return {}; }
};

// Stands in until printing is available: every request fails with a message.
class TShellPrintService final : public IHostPrintService
{
public:
    int PrintText(const QString& text, const QVariant& arg2, const QVariant& arg3,
                  const QVariant& arg4, const QString& pageBreak, QString* error) override;
};
