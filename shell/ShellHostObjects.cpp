#include "ShellHostObjects.h"

#include "BrokerSession.h"

#include <climits>

int TShellUser::Number() const
{
    const qint64 n = FSession.UserNumber();
    return n > 0 && n <= INT_MAX ? static_cast<int>(n) : 0;
}

QString TShellUser::Name() const
{
    return FSession.UserName();
}

int TShellPrintService::PrintText(const QString&, const QVariant&, const QVariant&, const QVariant&,
                                  const QString&, QString* error)
{
    if (error)
        *error = QStringLiteral("Printing is not available in this version.");
    return 1;
}
