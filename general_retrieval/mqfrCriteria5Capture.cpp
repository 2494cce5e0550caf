// The panel's contract with the criteria dialog: the capture text of the Report Type tab and
// the working entry's number, its restore, the validation at OK and Cancel.

#include "mqfrCriteria5.h"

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

const QString CARET = QStringLiteral("^");
const QString CRLF = QStringLiteral("\r\n");

const QString H_CREATED = QStringLiteral("[Empty^Z^FCreatedNewEntry]");
const QString H_ENTRY = QStringLiteral("[Empty^Z^BWGRRPT^FTmpFileIEN]");
const QString H_REPORT_TYPE = QStringLiteral("[rgReportType^G^BWGRPTVS]");
const QString H_REPORT_DEF = QStringLiteral("[rgReportDef^G^BWBRACT]");
const QString H_TEMPLATE = QStringLiteral("[cblkSearchTemplate^K^BWGRSEAT]");
const QString H_SAVE_LOGIC = QStringLiteral("[ckbSaveLogic^C^BWUNK]");
const QString H_SEL_ALL = QStringLiteral("[ckbSelAll^C^BWGRSALL]");
const QString H_BEGIN = QStringLiteral("[dbBeginDt^D^BWGRBD]");
const QString H_END = QStringLiteral("[dbEndDt^D^BWGRED]");
const QString H_TITLE = QStringLiteral("[edCustomTitle^E^BWGRTITL]");
const QString H_COUNT_TYPE = QStringLiteral("[rgCountType^G^BWGRCTYP]");
const QString H_SEPARATE = QStringLiteral("[cbSeparatePage^C^BWGRSPAG]");
const QString H_SAVED = QStringLiteral("[cbExRepDef^B^BWUNK]");
const QString H_NAME = QStringLiteral("[edReportName^E^BWUNK]");
const QString H_OPTION = QStringLiteral("[Empty^Z^BWGROPT]");
const QString H_TYPE = QStringLiteral("[Empty^Z^BWGRTYPE]");
const QString H_WIDTH = QStringLiteral("[Empty^Z^BWGRTCW]");

// A FileMan date as date text, by way of its calendar date; "0" for no date.
QString FMText(TFMDate d)
{
    return DateToFMDateStr(FMDateToDate(d));
}

// K: the value line is looked up and the box shows what it resolves to.
void RestoreLookUp(QObject* control, const QStringList& lines, int header)
{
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
    QStringList& capture = mqCaptureList();
    capture.clear();
    const auto section = [&capture](const QString& header, const QString& value) {
        capture << header << value << QString();
    };
    const QString type = ReportTypeCode();
    const bool all = FUi->ckbSelAll->isChecked();
    section(H_CREATED, BoolToStr(FCreatedNewEntry));
    section(H_ENTRY, FTmpFileIEN);
    section(H_REPORT_TYPE, type);
    section(H_REPORT_DEF, FUi->rgReportDef->Code());
    section(H_TEMPLATE, FUi->cblkSearchTemplate->currentText());
    section(H_SAVE_LOGIC, BoolToStr(FUi->ckbSaveLogic->isChecked()));
    section(H_SEL_ALL, BoolToStr(all));
    section(H_BEGIN, FMText(FUi->dbBeginDt->GetFMDate()));
    section(H_END, FMText(FUi->dbEndDt->GetFMDate()));
    section(H_TITLE, FUi->edCustomTitle->text());
    section(H_COUNT_TYPE, FUi->rgCountType->Code());
    section(H_SEPARATE, BoolToStr(FUi->cbSeparatePage->isChecked()));
    if (!FUi->cbExRepDef->currentText().isEmpty())
        capture << H_SAVED << FUi->cbExRepDef->CurrentIEN();
    if (FUi->gbReportName->isEnabled())
        section(H_NAME, FUi->edReportName->text());
    section(H_OPTION, QStringLiteral("P"));
    // The second letter of a procedure report is the reverse of a patient report's.
    const bool procedures = type == QLatin1String("R");
    section(H_TYPE, type + (all != procedures ? QStringLiteral("P") : QStringLiteral("S")));
    section(H_WIDTH, QString::number(FTotalWidth));
    return LinesToCaptureText(capture);
}

// ---- Restore

void TfrCriteria5::SetCriteria(const QStringList& lines)
{
    FSuppressClicks = true;
    FCreatedNewEntry = false;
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
    const QString inner =
        Piece(Piece(lines.at(header), QStringLiteral("["), 2), QStringLiteral("]"), 1);
    QObject* control = TPanelRestore::FindControl(this, Piece(inner, CARET, 1));
    if (!control)
        return;
    const QString code = Piece(inner, CARET, 2);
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
    const int h = FindCriteriaHeader(lines, 0, header);
    if (h >= 0)
        RestoreControl(lines, h);
}

void TfrCriteria5::RestoreCriteria(const QStringList& lines)
{
    const int created = FindCriteriaHeader(lines, 0, H_CREATED);
    FCreatedNewEntry = created >= 0 && StrToBool(lines.value(created + 1));

    RestoreSection(lines, H_REPORT_TYPE);
    ApplyReportType();
    RestoreSection(lines, H_REPORT_DEF);
    FUi->rgReportDef->SetTag(FUi->rgReportDef->ItemIndex());
    UpdateReportDefControls();
    RestoreSection(lines, H_SAVE_LOGIC);
    if (FUi->ckbSaveLogic->isChecked())
        FUi->edReportName->setEnabled(true);
    for (const QString& header :
         {H_TEMPLATE, H_SEL_ALL, H_BEGIN, H_END, H_TITLE, H_COUNT_TYPE, H_SEPARATE})
        RestoreSection(lines, header);
    if (FindCriteriaHeader(lines, 0, H_SAVED) >= 0) {
        RestoreSection(lines, H_SAVED);
        if (!FUi->cbExRepDef->currentText().isEmpty()) {
            // As when it was picked: a private copy may still be saved, the owner's
            // definition is saved already.
            const bool copy = FCreatedNewEntry;
            FUi->ckbSaveLogic->setEnabled(copy && FUi->rgCountType->Code() == QLatin1String("D"));
            FUi->gbReportName->setEnabled(copy);
        }
        FPickedDef = FUi->cbExRepDef->CurrentIEN();
    }
    RestoreSection(lines, H_NAME);

    const int entry = FindCriteriaHeader(lines, 0, H_ENTRY);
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
    FUi->edReportName->setText(Piece(data, CARET, 1));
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
    FUi->acDeleteTMPEntry->trigger();
    EndSavepoints(false);
}

void TfrCriteria5::CheckDefinition(QString* message)
{
    const auto fail = [message](const QString& text) { *message += CRLF + text; };
    // Lists whose tab was never shown (a definition just picked, a tab hidden by the count
    // type) are read from the entry now, so that the checks and the capture see what the
    // report will run.
    tsPrintShow();
    tsSortShow();
    tsScreenShow();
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
            const QString kind = Piece(screens->Items()[i], CARET, 3).left(1);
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
            QStringLiteral("9002086.88"), {QStringLiteral(".01"), QStringLiteral(".03")},
            QStringLiteral("*"),
            QStringLiteral("I $P(^(0),U,2),$P(^(0),U,6)=\"%1\",$P(^(0),U,9)=%2")
                .arg(ReportTypeCode())
                .arg(mqUser()),
            QString());
        for (const QString& line : mine)
            if (Piece(line, CARET, 1) != FTmpFileIEN &&
                Piece(line, CARET, 3).trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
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
                CRLF + QStringLiteral("Screen %1 has no values, so no entry can match.").arg(name);
            return false;
        }
    }
    return true;
}

bool TfrCriteria5::ValidateCriteria(QString& message)
{
    message.clear();
    if (!OfferUnsavedChanges(message))
        return false;
    if (FTmpFileIEN.isEmpty()) {
        message = CRLF + QStringLiteral("Creation of report criteria has not yet started.");
        return false;
    }
    CheckDefinition(&message);
    if (!message.isEmpty() || !AcceptEmptyScreens(&message))
        return false;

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
        message += CRLF + (filed.Reason.isEmpty()
                               ? QStringLiteral("The report definition could not be filed.")
                               : QStringLiteral("The report definition could not be filed: ") +
                                     filed.Reason);
        return false;
    }
    EndSavepoints(true);
    return true;
}
