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
    list->Items().SetLines(lines);
    return true;
}
