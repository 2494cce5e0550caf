#pragma once

// The host objects the shell provides besides the session, the messages and the print service
// (ShellPrintService.h): the user, the patient and the spreadsheet.

#include "mqHost.h"

#include <QString>
#include <QStringList>

class TBrokerSession;

// The user logged in on the session.
class TShellUser final : public IHostUser
{
public:
    explicit TShellUser(const TBrokerSession& session) : FSession(session) {}
    int Number() const override;
    QString Name() const override;
    std::optional<QStringList> Keys() const override;

private:
    const TBrokerSession& FSession;
};

// No patient is selected in this host.
class TShellPatient final : public IHostPatient
{
public:
    QString Name() const override { return {}; }
};

// LibreOffice Calc, started with the file and the import options of delimited text (tab and
// comma, double quote as text qualifier, UTF-8, from row 1). The first file starts Calc; later
// ones are handed by soffice to the instance already running for the same profile.
class TShellSpreadsheet final : public IHostSpreadsheet
{
public:
    // program: the soffice to run (found on PATH when empty); profile: a LibreOffice user
    // profile URL (the user's own when empty); extra: arguments put before the file.
    explicit TShellSpreadsheet(QString program = {}, QString profile = {}, QStringList extra = {});

    bool Connect(QString* error) override;
    bool OpenDelimitedText(const QString& fileName, QString* error) override;
    void Disconnect() override {}

    // The arguments soffice is given for fileName.
    QStringList Arguments(const QString& fileName) const;
    // The soffice to run (program, or the one on PATH), or empty with the reason, which names
    // where fileName was saved.
    static QString Program(const QString& program, const QString& fileName, QString* error);

private:
    QString FProgram;
    QString FProfile;
    QStringList FExtra;
};
