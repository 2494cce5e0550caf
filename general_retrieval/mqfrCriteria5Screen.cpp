// The Screen Criteria tab: the screen items offered for the report type and their dispatch.

#include "mqfrCriteria5.h"

#include "mqHost.h"
#include "mqListBox.h"
#include "mqMString.h"
#include "mqMessages.h"
#include "mqWHealthMRUtil.h"
#include "ui_mqfrCriteria5.h"

#include <QTimer>

namespace {

const QString kCaret = QStringLiteral("^");
const QString kBar = QStringLiteral("|");
const QString kMsgNotSupported =
    QStringLiteral("Capture of criteria for this type is not supported.");

} // namespace

void TfrCriteria5::tsScreenShow()
{
    TmqListBox* list = FUi->lbScreenItems;
    // Without a working entry nothing could be filed: the list stays empty.
    if (list->Count() != 0 || FTmpFileIEN.isEmpty())
        return;
    const TRefusalGathering gathering(this);
    FLoadingLists = true;
    list->Items().SetLines(GetOfferedItems(QStringLiteral("S"), ReportTypeCode()));
    HideValueEditors();
    // A copy: the dispatches below call the server again.
    const QStringList stored = GetStoredItems(FTmpFileIEN, u'S');
    for (const QString& id : stored) {
        const int i = list->SelectByID(id);
        if (i >= 0)
            list->SetChecked(i, true); // dispatches it: its editor opens with its value
    }
    FLoadingLists = false;
}

void TfrCriteria5::lbScreenItemsClick()
{
    // The click that toggled a check mark has dispatched its line already.
    if (FCheckDispatched >= 0 && FCheckDispatched == FUi->lbScreenItems->ItemIndex())
        return;
    HideValueEditors();
    DispatchScreenItem(FUi->lbScreenItems->ItemIndex());
}

void TfrCriteria5::lbScreenItemsClickCheck(int index)
{
    if (FQuietChecks)
        return;
    if (FLoadingLists) {
        lbScreenItemsClick();
        return;
    }
    // A click on a check mark leaves the line unselected; the editors and their Save work on
    // the current line, so the line toggled becomes it.
    FUi->lbScreenItems->SetItemIndex(index);
    HideValueEditors();
    DispatchScreenItem(index);
    // A mouse click raises the line's click right after its check; a key raises none.
    FCheckDispatched = index;
    QTimer::singleShot(0, this, [this] { FCheckDispatched = -1; });
}

void TfrCriteria5::HideValueEditors()
{
    for (QWidget* editor : {FUi->pnlNumeric, FUi->pnlText, FUi->pnlYesNo, FUi->pnlDateRange,
                            FUi->pnlSetOfCodes, FUi->pnlPointer})
        editor->setVisible(false);
    FValueUnsaved = false;
}

void TfrCriteria5::DispatchScreenItem(int index)
{
    TmqListBox* list = FUi->lbScreenItems;
    if (index < 0 || index >= list->Count())
        return;
    const QString descriptor = Piece(list->Items()[index], kCaret, 3);
    const QChar kind = descriptor.isEmpty() ? QChar() : descriptor.at(0);
    const QChar variant = descriptor.size() > 2 ? descriptor.at(2) : QChar();
    FUi->pnlScreenItemHdr->setText(list->GetDisplayText(index));
    const bool checked = list->GetChecked(index);

    if (kind == u'X') {
        ShowError(kMsgNotSupported);
        return;
    }
    if (!QStringLiteral("DFJNQRY").contains(kind) || kind.isNull())
        return;
    const QString item = list->GetStrID(index);
    if (!checked) {
        if (!Filed(DeleteTmpItem(FTmpFileIEN, item, u'S')) && FGatherDepth == 0)
            ResyncScreenMark(index);
        return;
    }
    switch (kind.unicode()) {
    case u'D':
        FUi->acSetupDate->trigger();
        break;
    case u'F':
        FUi->acSetupTxtValue->trigger();
        break;
    case u'N':
        FUi->acSetupNumValue->trigger();
        break;
    case u'Y':
        FUi->acSetupYNValue->trigger();
        break;
    case u'J':
        FEntryParams.Clear();
        FEntryParams.Add(QStringLiteral("1"), QStringLiteral("1"));
        if (!Filed(UpdateTmpItem(mqUser(), FTmpFileIEN, item, u'S', FEntryParams)) &&
            FGatherDepth == 0)
            ResyncScreenMark(index);
        break;
    case u'Q':
    case u'R':
        if (variant == u'P') {
            FUi->acSetupPointer->trigger();
        } else if (variant == u'S') {
            const QString codes = Piece(descriptor, kBar, 2);
            FUi->lbSetOfCodes->Items().SetLines(codes.split(u';', Qt::SkipEmptyParts));
            FUi->acSetupSetOfCodes->trigger();
        }
        break;
    default:
        break;
    }
}

QString TfrCriteria5::ScreenItemFile(int index) const
{
    const QString line = FUi->lbScreenItems->Items()[index];
    return Piece(Piece(line, kBar, 2, 999), QStringLiteral(","), 1);
}

void TfrCriteria5::ResyncScreenMark(int index)
{
    TmqListBox* list = FUi->lbScreenItems;
    const bool stored = GetStoredItems(FTmpFileIEN, u'S').contains(list->GetStrID(index));
    FQuietChecks = true;
    list->SetChecked(index, stored);
    FQuietChecks = false;
}
