#include "mqPanelSelect.h"

#include "mqListBox.h"
#include "mqSelectDlg.h"
#include "mqWHealthMRUtil.h"

#include <QDialog>

bool SelectIntoList(TmqListBox* list, const QString& fileNumber, const QString& allLabel,
                    const QString& caption)
{
    QStringList lines = list->Items().Lines();
    if (ExecuteSelectDlg(kRpcSrclist + u'^' + fileNumber, allLabel, caption, lines) !=
        QDialog::Accepted)
        return false;
    // Nothing chosen means every entry: the list says so with the ALL line it starts with.
    if (lines.isEmpty())
        lines.append(QStringLiteral("ALL^") + allLabel);
    list->Items().SetLines(lines);
    list->scrollToTop();
    return true;
}
