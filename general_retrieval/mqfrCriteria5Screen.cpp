// The Screen Criteria tab: the screen items offered for the report type and their dispatch.

#include "mqfrCriteria5.h"

#include "ui_mqfrCriteria5.h"

void TfrCriteria5::tsScreenShow() {}

void TfrCriteria5::HideValueEditors()
{
    for (QWidget* editor : {FUi->pnlNumeric, FUi->pnlText, FUi->pnlYesNo, FUi->pnlDateRange,
                            FUi->pnlSetOfCodes, FUi->pnlPointer})
        editor->setVisible(false);
}
