#include "ShellHostObjects.h"

#include "BrokerSession.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <climits>

namespace {

// soffice's import filter for delimited text: separators 9 (tab) and 44 (comma), text
// qualifier 34 (double quote), character set 76 (UTF-8), first row 1.
const QString kCalcImport = QStringLiteral("--infilter=Text - txt - csv (StarCalc):9/44,34,76,1");

} // namespace

int TShellUser::Number() const
{
    // The session's number is 64 bits wide; one that is not positive or does not fit an int
    // becomes 0 and is not cut off.
    const qint64 n = FSession.UserNumber();
    return n > 0 && n <= INT_MAX ? static_cast<int>(n) : 0;
}

QString TShellUser::Name() const
{
    return FSession.UserName();
}

std::optional<QStringList> TShellUser::Keys() const
{
    return FSession.UserKeys();
}

// ---- Spreadsheet

TShellSpreadsheet::TShellSpreadsheet(QString program, QString profile, QStringList extra)
    : FProgram(std::move(program)), FProfile(std::move(profile)), FExtra(std::move(extra))
{
}

bool TShellSpreadsheet::Connect(QString*)
{
    // soffice is started by the first file it is to open; there is nothing to attach to first.
    return true;
}

// The order is profile, extra arguments, Calc with its import filter, and the file last. An empty
// profile leaves soffice on its default one.
QStringList TShellSpreadsheet::Arguments(const QString& fileName) const
{
    QStringList args;
    if (!FProfile.isEmpty())
        args << QStringLiteral("-env:UserInstallation=%1").arg(FProfile);
    args << FExtra << QStringLiteral("--calc") << kCalcImport;
    // An absolute path: a name beginning with "-" is never read as an option.
    args << QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    return args;
}

QString TShellSpreadsheet::Program(const QString& program, const QString& fileName,
                                   QString* error)
{
    const QString found =
        program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("soffice")) : program;
    if (found.isEmpty())
        *error = QObject::tr("The report was saved as %1.\n\nLibreOffice Calc opens it as a "
                             "spreadsheet, but it is not installed here (package "
                             "libreoffice-calc).")
                     .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()));
    return found;
}

bool TShellSpreadsheet::OpenDelimitedText(const QString& fileName, QString* error)
{
    const QString saved = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    const QString program = TShellSpreadsheet::Program(FProgram, fileName, error);
    if (program.isEmpty())
        return false;
    // Detached: Calc stays under the user's control after this program ends.
    if (!QProcess::startDetached(program, Arguments(fileName))) {
        *error = QObject::tr("The report was saved as %1, but LibreOffice Calc (%2) could not "
                             "be started.")
                     .arg(saved, program);
        return false;
    }
    return true;
}
