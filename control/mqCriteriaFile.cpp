/*
 * Splits criteria text into a type id and the remaining lines, and decides whether such lines suit
 * a panel. A panel's control names come from building it once without a parent and destroying it
 * on return. The fit check works on plain name lists and builds no widget itself.
 */
#include "mqCriteriaFile.h"

#include "mqCriteriaPanel.h"
#include "mqCriteriaText.h"
#include "mqMString.h"
#include "mqReportConstants.h"

#include <QObject>
#include <QWidget>

#include <memory>

namespace {

// Headers of code Z carry values of no control.
const QString kNoControl = QStringLiteral("Empty");

} // namespace

TCriteriaFile ReadCriteriaFile(const QString& text)
{
    TCriteriaFile file;
    file.Lines = CaptureTextToLines(text);
    // Without the prefix on the first line, TypeId keeps its default and no line is removed.
    if (!file.Lines.isEmpty() && file.Lines.first().startsWith(kCriteriaTypePrefix)) {
        file.TypeId =
            Piece(file.Lines.first().mid(kCriteriaTypePrefix.size()), QStringLiteral("^"), 1)
                .trimmed();
        file.Lines.removeFirst();
    }
    return file;
}

QStringList PanelControlNames(const QString& panel)
{
    const TCriteriaPanelFactory factory = CriteriaPanelFactory(panel);
    if (!factory)
        return {};
    // A panel's constructor asks the server nothing; its controls are its children.
    const std::unique_ptr<QWidget> made(factory(nullptr));
    QStringList names;
    // findChildren searches recursively, so controls nested inside containers are listed too.
    if (made)
        for (const QObject* child : made->findChildren<QObject*>())
            if (!child->objectName().isEmpty())
                names << child->objectName();
    return names;
}

bool CriteriaFitPanel(const QStringList& lines, const QStringList& panelNames,
                      const QStringList& knownNames)
{
    for (int h = FindCriteriaHeader(lines, 0); h >= 0; h = FindCriteriaHeader(lines, h + 1)) {
        const QString inner =
            Piece(Piece(lines.at(h), QStringLiteral("["), 2), QStringLiteral("]"), 1);
        const QString control = Piece(inner, QStringLiteral("^"), 1);
        // Only a name in knownNames that the panel lacks refuses the text; names in neither list
        // are passed over, and text without headers fits.
        if (control.compare(kNoControl, Qt::CaseInsensitive) != 0 &&
            knownNames.contains(control, Qt::CaseInsensitive) &&
            !panelNames.contains(control, Qt::CaseInsensitive))
            return false;
    }
    return true;
}
