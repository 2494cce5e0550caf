// The Sort Field and Summary tabs.

#include "mqfrCriteria5.h"

#include "mqListBox.h"
#include "mqWHealthMRUtil.h"
#include "ui_mqfrCriteria5.h"

void TfrCriteria5::tsSortShow()
{
    // Without a working entry nothing could be filed: the list stays empty.
    if (FUi->lbSortItems->Count() != 0 || FTmpFileIEN.isEmpty())
        return;
    const int refusals = FRefusalCount;
    {
        const TRefusalGathering gathering(this);
        FLoadingLists = true;
        TmqListBox* list = FUi->lbSortItems;
        list->Items().SetLines(GetOfferedItems(QStringLiteral("R"), ReportTypeCode()));
        if (list->Count() > 0) {
            // The stored field, or the first offered one, is checked and so filed again.
            if (list->SelectByIEN(GetSortField(FTmpFileIEN)) < 0)
                list->SetItemIndex(0);
            list->SetChecked(list->ItemIndex(), true);
            FUi->lblSortBy->setText(list->GetDisplayText(list->ItemIndex()));
        }
        FLoadingLists = false;
    }
    if (FRefusalCount != refusals)
        ResyncSortItem();
}

void TfrCriteria5::lbSortItemsClick()
{
    TmqListBox* list = FUi->lbSortItems;
    const int current = list->ItemIndex();
    if (current < 0)
        return;
    UncheckAllExcept(list, current, false);
    list->SetChecked(current, true);
    FileSortItem(current);
}

void TfrCriteria5::lbSortItemsClickCheck(int index)
{
    if (FQuietChecks)
        return;
    if (FLoadingLists) {
        lbSortItemsClick();
        return;
    }
    TmqListBox* list = FUi->lbSortItems;
    if (index >= 0 && list->GetChecked(index) && list->ItemIndex() >= 0)
        FUi->lblSortBy->setText(list->GetDisplayText(list->ItemIndex()));
}

void TfrCriteria5::FileSortItem(int index)
{
    TmqListBox* list = FUi->lbSortItems;
    FEntryParams.Clear();
    FEntryParams.Add(QStringLiteral(".07"), list->GetStrID(index));
    FEntryParams.Add(QStringLiteral(".08"), list->GetDisplayText(index));
    if (!Filed(FileTmpEntry(FTmpFileIEN, FEntryParams)) && FGatherDepth == 0)
        ResyncSortItem();
}

void TfrCriteria5::ResyncSortItem()
{
    TmqListBox* list = FUi->lbSortItems;
    const qint64 stored = GetSortField(FTmpFileIEN);
    int shown = -1;
    FQuietChecks = true;
    for (int i = 0; i < list->Count(); ++i) {
        const bool isStored = stored != 0 && list->GetIEN(i) == stored;
        list->SetChecked(i, isStored);
        if (isStored)
            shown = i;
    }
    FQuietChecks = false;
    FUi->lblSortBy->setText(shown < 0 ? QString() : list->GetDisplayText(shown));
}

void TfrCriteria5::tsSummaryShow() {}
