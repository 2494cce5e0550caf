// The panel's contract with the criteria dialog: the capture text of the Report Type tab and
// the working entry's number, its restore, the validation at OK and Cancel.

#include "mqfrCriteria5.h"

#include "mqReportConstants.h"

#include "mqCriteriaText.h"
#include "mqFMComponents.h"
#include "mqFMDate.h"
#include "mqHost.h"
#include "mqListBox.h"
#include "mqMString.h"
#include "mqMessages.h"
#include "mqPanelRestore.h"
#include "mqWHealthMRUtil.h"
#include "ui_mqfrCriteria5.h"

namespace {

const QString kCaret = QStringLiteral("^");
const QString kCrlf = QStringLiteral("\r\n");

// A header holds a control name, a type code and one more name, split by carets inside brackets.
// GetCriteria writes each section under the same constant that RestoreCriteria searches for, so a
// changed text no longer finds sections captured before the change. Type Z has no branch in
// RestoreControl; the created flag and the entry number are read directly in RestoreCriteria.
const QString kHCreated = QStringLiteral("[Empty^Z^FCreatedNewEntry]");
const QString kHEntry = QStringLiteral("[Empty^Z^BWGRRPT^FTmpFileIEN]");
const QString kHReportType = QStringLiteral("[rgReportType^G^BWGRPTVS]");
const QString kHReportDef = QStringLiteral("[rgReportDef^G^BWBRACT]");
const QString kHTemplate = QStringLiteral("[cblkSearchTemplate^K^BWGRSEAT]");
const QString kHSaveLogic = QStringLiteral("[ckbSaveLogic^C^BWUNK]");
const QString kHSelAll = QStringLiteral("[ckbSelAll^C^BWGRSALL]");
const QString kHBegin = QStringLiteral("[dbBeginDt^D^BWGRBD]");
const QString kHEnd = QStringLiteral("[dbEndDt^D^BWGRED]");
const QString kHTitle = QStringLiteral("[edCustomTitle^E^BWGRTITL]");
const QString kHCountType = QStringLiteral("[rgCountType^G^BWGRCTYP]");
const QString kHSeparate = QStringLiteral("[cbSeparatePage^C^BWGRSPAG]");
const QString kHSaved = QStringLiteral("[cbExRepDef^B^BWUNK]");
const QString kHName = QStringLiteral("[edReportName^E^BWUNK]");
// Written by GetCriteria but not looked up by RestoreCriteria, like the two headers below. The
// type's two letters follow from rgReportType and ckbSelAll, which have sections of their own.
const QString kHOption = QStringLiteral("[Empty^Z^BWGROPT]");
const QString kHType = QStringLiteral("[Empty^Z^BWGRTYPE]");
const QString kHWidth = QStringLiteral("[Empty^Z^BWGRTCW]");

// A FileMan date as date text, by way of its calendar date; "0" for no date.
QString FMText(TFMDate d)
{
    return DateToFMDateStr(FMDateToDate(d));
}

// K: the value line is looked up and the box shows what it resolves to.
void RestoreLookUp(QObject* control, const QStringList& lines, int header)
{
    // A control of another class makes the cast null, and the section is then skipped without a
    // message.
    if (auto* box = qobject_cast<TFMComboBoxLookUp*>(control))
        box->LookUp(TPanelRestore::ValueLine(lines, header));
}

// G: the item of that code is chosen; none when no item has it.
void RestoreRadioGroup(QObject* control, const QStringList& lines, int header)
{
    if (auto* group = qobject_cast<TFMRadioGroup*>(control))
        group->SelectByCode(TPanelRestore::ValueLine(lines, header));
}

} // namespace

// ---- Capture

QString TfrCriteria5::GetCriteria()
{
    // The list is a shared one taken by reference, so it must be emptied before the sections are
    // added.
    QStringList& capture = mqCaptureList();
    capture.clear();
    const auto section = [&capture](const QString& header, const QString& value) {
        capture << header << value << QString();
    };
    const QString type = ReportTypeCode();
    const bool all = FUi->ckbSelAll->isChecked();
    section(kHCreated, BoolToStr(FCreatedNewEntry));
    section(kHEntry, FTmpFileIEN);
    section(kHReportType, type);
    section(kHReportDef, FUi->rgReportDef->Code());
    section(kHTemplate, FUi->cblkSearchTemplate->currentText());
    section(kHSaveLogic, BoolToStr(FUi->ckbSaveLogic->isChecked()));
    section(kHSelAll, BoolToStr(all));
    section(kHBegin, FMText(FUi->dbBeginDt->GetFMDate()));
    section(kHEnd, FMText(FUi->dbEndDt->GetFMDate()));
    section(kHTitle, FUi->edCustomTitle->text());
    section(kHCountType, FUi->rgCountType->Code());
    section(kHSeparate, BoolToStr(FUi->cbSeparatePage->isChecked()));
    // Left out when the box shows nothing, so RestoreCriteria can take the header's presence as
    // the sign that a definition was picked. This pair has no blank line after it, unlike the
    // sections written by the lambda.
    if (!FUi->cbExRepDef->currentText().isEmpty())
        capture << kHSaved << FUi->cbExRepDef->CurrentIEN();
    if (FUi->gbReportName->isEnabled())
        section(kHName, FUi->edReportName->text());
    section(kHOption, QStringLiteral("P"));
    // The second letter of a procedure report is the reverse of a patient report's.
    const bool procedures = type == QLatin1String("R");
    // With type R, ckbSelAll checked gives RS and unchecked gives RP. With any other type the
    // letters swap: checked adds P, unchecked adds S.
    section(kHType, type + (all != procedures ? QStringLiteral("P") : QStringLiteral("S")));
    section(kHWidth, QString::number(FTotalWidth));
    return LinesToCaptureText(capture);
}

// ---- Restore

void TfrCriteria5::SetCriteria(const QStringList& lines)
{
    // Stays set until the whole restore is over, because the restore changes the same controls the
    // user clicks. The entry fields are reset before RestoreCriteria, which fills most of them
    // again.
    FSuppressClicks = true;
    FCreatedNewEntry = false;
    // Unlike FCreatedNewEntry, this is not restored from the text: an entry named by stored
    // criteria was made in an earlier run and must not be deleted by this one.
    FCreatedInThisRun = false;
    FTmpFileIEN.clear();
    FTotalWidth = 2;
    FSavepoints.clear();
    FPickedDef.clear();
    RestoreCriteria(lines);
    FUi->pgGR->setCurrentWidget(FUi->tsGeneral);
    FLoadingLists = false;
    FSuppressClicks = false;
}

void TfrCriteria5::RestoreControl(const QStringList& lines, int header)
{
    // For [rgReportType^G^BWGRPTVS] the two Piece calls strip the brackets, leaving rgReportType
    // as the control to find and G as the code that picks the branch below.
    const QString inner =
        Piece(Piece(lines.at(header), QStringLiteral("["), 2), QStringLiteral("]"), 1);
    QObject* control = TPanelRestore::FindControl(this, Piece(inner, kCaret, 1));
    if (!control)
        return;
    const QString code = Piece(inner, kCaret, 2);
    if (code == QLatin1String("D"))
        TPanelRestore::RestoreDateBox(control, lines, header);
    else if (code == QLatin1String("C"))
        TPanelRestore::RestoreCheck(control, lines, header);
    else if (code == QLatin1String("E"))
        TPanelRestore::RestoreEdit(control, lines, header);
    else if (code == QLatin1String("K"))
        RestoreLookUp(control, lines, header);
    else if (code == QLatin1String("B"))
        TPanelRestore::RestoreFMComboBox(control, lines, header);
    else if (code == QLatin1String("G"))
        RestoreRadioGroup(control, lines, header);
}

void TfrCriteria5::RestoreSection(const QStringList& lines, const QString& header)
{
    // A missing header gives a negative index, and the control then keeps the state it already
    // has.
    const int h = FindCriteriaHeader(lines, 0, header);
    if (h >= 0)
        RestoreControl(lines, h);
}

void TfrCriteria5::RestoreCriteria(const QStringList& lines)
{
    const int created = FindCriteriaHeader(lines, 0, kHCreated);
    FCreatedNewEntry = created >= 0 && StrToBool(lines.value(created + 1));

    // The report type goes first and is applied before the other sections, so that their values
    // are set on controls already arranged for that type.
    RestoreSection(lines, kHReportType);
    ApplyReportType();
    RestoreSection(lines, kHReportDef);
    FUi->rgReportDef->SetTag(FUi->rgReportDef->ItemIndex());
    UpdateReportDefControls();
    RestoreSection(lines, kHSaveLogic);
    if (FUi->ckbSaveLogic->isChecked())
        FUi->edReportName->setEnabled(true);
    // The count type has to be restored in this loop, before the saved definition, because the
    // enabling of ckbSaveLogic further down reads its code.
    for (const QString& header :
         {kHTemplate, kHSelAll, kHBegin, kHEnd, kHTitle, kHCountType, kHSeparate})
        RestoreSection(lines, header);
    if (FindCriteriaHeader(lines, 0, kHSaved) >= 0) {
        RestoreSection(lines, kHSaved);
        if (!FUi->cbExRepDef->currentText().isEmpty()) {
            // As when it was picked: a private copy may still be saved, the owner's
            // definition is saved already.
            const bool copy = FCreatedNewEntry;
            FUi->ckbSaveLogic->setEnabled(copy && FUi->rgCountType->Code() == QLatin1String("D"));
            FUi->gbReportName->setEnabled(copy);
        }
        FPickedDef = FUi->cbExRepDef->CurrentIEN();
    }
    // This name lasts only when no entry is found; otherwise the first piece of the entry's own
    // data replaces it below.
    RestoreSection(lines, kHName);

    const int entry = FindCriteriaHeader(lines, 0, kHEntry);
    FTmpFileIEN = entry >= 0 ? lines.value(entry + 1) : QString();
    if (FTmpFileIEN.isEmpty())
        return;
    const QString data = GetReportData(FTmpFileIEN);
    if (data.isEmpty()) {
        // The entry is gone (purged or deleted): no entry, so the next tab change makes one.
        FTmpFileIEN.clear();
        FCreatedNewEntry = false;
        return;
    }
    FUi->edReportName->setText(Piece(data, kCaret, 1));
    // Lives to the end of the method, so a refused savepoint and refusals from loading the three
    // tabs are told in one message. The tabs load even if the savepoint was refused, but the entry
    // is then not listed for being put back.
    const TRefusalGathering gathering(this);
    // Cancel puts the entry back as it is now; this run did not create it.
    if (Filed(SaveEntrySavepoint(FTmpFileIEN)))
        FSavepoints << FTmpFileIEN;
    tsSortShow();
    tsPrintShow();
    tsScreenShow();
}

// ---- Validation, Cancel

void TfrCriteria5::EndSavepoints(bool keepWorkingEntry)
{
    const TRefusalGathering gathering(this);
    for (const QString& entry : std::as_const(FSavepoints)) {
        // A definition let go is put back even at OK: only the one reported on keeps its edits.
        const bool keep = keepWorkingEntry && entry == FTmpFileIEN;
        Filed(keep ? DropEntrySavepoint(entry) : RestoreEntrySavepoint(entry));
    }
    FSavepoints.clear();
}

void TfrCriteria5::CancelCriteria()
{
    // The entry created in this run is dealt with first; then false makes every listed savepoint
    // go back, the working entry's included.
    FUi->acDeleteTMPEntry->trigger();
    EndSavepoints(false);
}

void TfrCriteria5::CheckDefinition(QString* message)
{
    // Each failure is added behind a line break and the checks go on, so the user sees them all at
    // once. An empty message at the end means that nothing failed.
    const auto fail = [message](const QString& text) { *message += kCrlf + text; };
    // Lists whose tab was never shown (a definition just picked, a tab hidden by the count
    // type) are read from the entry now, so that the checks and the capture see what the
    // report will run.
    tsPrintShow();
    tsSortShow();
    tsScreenShow();
    // A print field is demanded only for an entry flagged as new and while the Print tab is
    // visible; another user's or a saved definition worked on directly is not held to it.
    if (FCreatedNewEntry && FUi->pgGR->isTabVisible(FUi->pgGR->indexOf(FUi->tsPrint)) &&
        CheckedCount(FUi->lbPrintItems) == 0)
        fail(QStringLiteral("One or more Print items must be selected"));
    if (CheckedCount(FUi->lbSortItems) == 0)
        fail(QStringLiteral("A sort item must be checked."));
    if (ReportTypeCode() == QLatin1String("R") &&
        (FUi->dbBeginDt->GetFMDate() < 1 || FUi->dbEndDt->GetFMDate() < 1))
        fail(QStringLiteral("A Visit Date Range must be selected."));
    if (!FUi->ckbSelAll->isChecked() && !FUi->cblkSearchTemplate->HasSelection())
        fail(QStringLiteral("A Patient Search Template was not selected."));
    // A checked value item whose value was never saved is not in the entry: the report would
    // ignore it.
    TmqListBox* screens = FUi->lbScreenItems;
    if (screens->Count() > 0) {
        const QStringList stored = GetStoredItems(FTmpFileIEN, u'S');
        for (int i = 0; i < screens->Count(); ++i) {
            // The kind is the first letter of the item's third piece. The test for an empty kind
            // is needed because contains() is true for an empty string, which would report items
            // that take no value.
            const QString kind = Piece(screens->Items()[i], kCaret, 3).left(1);
            if (screens->GetChecked(i) && !kind.isEmpty() &&
                QStringLiteral("DFNYQR").contains(kind) && !stored.contains(screens->GetStrID(i)))
                fail(QStringLiteral("No value has been saved for the screen item \"%1\".")
                         .arg(screens->GetDisplayText(i)));
        }
    }
    // A name this user has already given to a saved definition of this report type.
    const QString name = FUi->edReportName->text();
    if (FUi->ckbSaveLogic->isEnabled() && FUi->ckbSaveLogic->isChecked() &&
        !name.trimmed().isEmpty()) {
        const QStringList mine = mqRPCBShim1->ListEntries(
            kReportDefinitionFile, {QStringLiteral(".01"), QStringLiteral(".03")},
            QStringLiteral("*"),
            QStringLiteral("I $P(^(0),U,2),$P(^(0),U,6)=\"%1\",$P(^(0),U,9)=%2")
                .arg(ReportTypeCode())
                .arg(mqUser()),
            QString());
        // Piece 1 is the entry number and piece 3 the name. The working entry is passed over so
        // that it can keep its own name; case and outer blanks are ignored, so "Weekly " clashes
        // with "WEEKLY".
        for (const QString& line : mine)
            if (Piece(line, kCaret, 1) != FTmpFileIEN &&
                Piece(line, kCaret, 3).trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
                fail(QStringLiteral("You already have a saved report definition named %1.")
                         .arg(name));
                break;
            }
    }
}

bool TfrCriteria5::AcceptEmptyScreens(QString* message)
{
    TmqListBox* screens = FUi->lbScreenItems;
    const QStringList stored = GetStoredItems(FTmpFileIEN, u'S');
    // Asks once for each checked and stored screen without values; the first refusal ends the loop
    // and its text becomes the message.
    for (int i = 0; i < screens->Count(); ++i) {
        if (!screens->GetChecked(i) || !stored.contains(screens->GetStrID(i)) ||
            !ScreenHasNoValues(i))
            continue;
        const QString name = screens->GetDisplayText(i);
        if (!WarnOKCancel(
                QStringLiteral("Screen %1 has no values, so no entry can match. Run the report "
                               "anyway?")
                    .arg(name))) {
            *message =
                kCrlf + QStringLiteral("Screen %1 has no values, so no entry can match.").arg(name);
            return false;
        }
    }
    return true;
}

bool TfrCriteria5::ValidateCriteria(QString& message)
{
    message.clear();
    // Comes before the checks because saving a pending value changes the entry they read.
    if (!OfferUnsavedChanges(message))
        return false;
    if (FTmpFileIEN.isEmpty()) {
        message = kCrlf + QStringLiteral("Creation of report criteria has not yet started.");
        return false;
    }
    CheckDefinition(&message);
    // The question about empty screens is put only when no check failed, so the user is not asked
    // about a report that cannot run yet.
    if (!message.isEmpty() || !AcceptEmptyScreens(&message))
        return false;

    // The value editors file through this same list, so their leftovers must go first. Fields
    // whose controls are disabled are not sent.
    FEntryParams.Clear();
    if (FUi->ckbSaveLogic->isEnabled()) {
        FEntryParams.Add(QStringLiteral(".02"), BoolToStr(FUi->ckbSaveLogic->isChecked()));
        FEntryParams.Add(QStringLiteral(".03"), FUi->edReportName->text());
    }
    if (FUi->cbSeparatePage->isEnabled()) {
        FEntryParams.Add(QStringLiteral(".04"), BoolToStr(FUi->cbSeparatePage->isChecked()));
        FEntryParams.Add(QStringLiteral(".05"), FUi->rgCountType->Code());
    }
    const TFilingResult filed = FileTmpEntry(FTmpFileIEN, FEntryParams);
    if (!filed.Accepted) {
        message += kCrlf + (filed.Reason.isEmpty()
                               ? QStringLiteral("The report definition could not be filed.")
                               : QStringLiteral("The report definition could not be filed: ") +
                                     filed.Reason);
        return false;
    }
    // Reached only once the filing is accepted. After a refusal the savepoints are still listed,
    // so Cancel can put the definitions back.
    EndSavepoints(true);
    return true;
}
