#include "mqRunCriteria.h"

#include "mqCriteriaText.h"
#include "mqFMComponents.h"
#include "mqMString.h"
#include "mqReportConstants.h"

#include <QStringList>

namespace {

// The general retrieval panel, and the variable under which its capture text names the
// definition entry it runs.
const QString kGeneralRetrievalPanel = QStringLiteral("frCriteria5");
const QString kDefinitionVariable = QStringLiteral("BWGRRPT");
// The definition file's field that tells a saved entry from a temporary one.
const QString kSavedField = QStringLiteral(".02");

// The value line after the header that names variable among its variables (piece 3 of the
// header, ":" between them, letter case ignored); empty when no header names it.
QString CriteriaValue(const QStringList& lines, const QString& variable)
{
    for (int i = FindCriteriaHeader(lines, 0); i >= 0 && i + 1 < lines.size();
         i = FindCriteriaHeader(lines, i + 1)) {
        const QString& line = lines[i];
        if (!line.endsWith(QLatin1Char(']')))
            continue;
        const QString variables = Piece(line.mid(1, line.size() - 2), QStringLiteral("^"), 3);
        if (variables.split(QLatin1Char(':')).contains(variable, Qt::CaseInsensitive))
            return lines[i + 1];
    }
    return {};
}

bool CheckSavedDefinition(const QStringList& criteria, QString* error)
{
    const QString entry = CriteriaValue(criteria, kDefinitionVariable).trimmed();
    if (entry.isEmpty()) {
        *error = QStringLiteral("The criteria name no report definition (%1): save the "
                                "definition on the server, then save the criteria again.")
                     .arg(kDefinitionVariable);
        return false;
    }
    const QStringList entries = TmqRPCBShim().ListEntries(
        kReportDefinitionFile, {kSavedField}, QStringLiteral("*"), QString(), QString());
    for (const QString& line : entries) {
        if (Piece(line, QStringLiteral("^"), 1) != entry)
            continue;
        const QString saved = Piece(line, QStringLiteral("^"), 2);
        if (saved == QLatin1String("1") || saved.startsWith(QLatin1Char('Y'), Qt::CaseInsensitive))
            return true;
        *error = QStringLiteral("The criteria name the temporary report definition %1, which "
                                "the server purges: save the definition on the server, then "
                                "save the criteria again.")
                     .arg(entry);
        return false;
    }
    *error = QStringLiteral("The report definition %1 that the criteria name is not on the "
                            "server.")
                 .arg(entry);
    return false;
}

} // namespace

bool CheckRunCriteria(const QString& panel, const TRRecord& record, QString* error)
{
    if (panel == kNoCriteria)
        return true;
    if (!record.HasCriteria) {
        *error = QStringLiteral("The report type needs criteria.");
        return false;
    }
    const QStringList lines = CaptureTextToLines(record.CriteriaText);
    const bool generalRetrieval = panel.compare(kGeneralRetrievalPanel, Qt::CaseInsensitive) == 0 ||
                                  !CriteriaValue(lines, kDefinitionVariable).isEmpty();
    return !generalRetrieval || CheckSavedDefinition(lines, error);
}
