#pragma once

// The host objects the shell provides besides the session and the messages.

#include "mqHost.h"

#include <QString>
#include <QStringList>

#include <functional>

class QPrinter;
class QWidget;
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

// Printing through the system's printers (or to a PDF file) with the pages of ReportPages.
class TShellPrintService final : public IHostPrintService
{
public:
    // Asks for a printer and its settings: false when the user cancels.
    using TPrintDialogRunner = std::function<bool(QPrinter&, QWidget* parent)>;
    // Asks for the name of a PDF file: empty when the user cancels.
    using TFileDialogRunner = std::function<QString(QWidget* parent)>;

    TShellPrintService();

    int PrintText(const TReportText& report, const QVariant& arg2, const QVariant& arg3,
                  const QVariant& arg4, const QString& pageBreak, QString* error) override;
    int PreviewText(const TReportText& report, const QString& pageBreak, QString* error) override;
    int SaveTextAsPdf(const TReportText& report, const QString& pageBreak, const QString& fileName,
                      QString* error) override;

    // The print dialog over parent, then the pages printed.
    int PrintReport(const TReportText& report, const QString& pageBreak, QWidget* parent,
                    QString* error);
    QString AskPdfFileName(QWidget* parent) const;
    // Prints the pages on a printer already set up; 0, or another code with the reason.
    // progress may stop it (the printer's job is then aborted, which is no failure).
    static int PrintPages(QPrinter& printer, const TReportText& report, const QString& pageBreak,
                          QString* error, const std::function<bool(int, int)>& progress = {});

    // For tests and hosts that answer the dialogs without showing them.
    void SetPrintDialogRunner(TPrintDialogRunner runner) { FPrintDialog = std::move(runner); }
    void SetFileDialogRunner(TFileDialogRunner runner) { FFileDialog = std::move(runner); }
    // Runs the preview dialog; tests drive it before it is shown.
    void SetPreviewHook(std::function<void(QWidget* preview)> hook)
    {
        FPreviewHook = std::move(hook);
    }

private:
    TPrintDialogRunner FPrintDialog;
    TFileDialogRunner FFileDialog;
    std::function<void(QWidget*)> FPreviewHook;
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

private:
    QString FProgram;
    QString FProfile;
    QStringList FExtra;
};
