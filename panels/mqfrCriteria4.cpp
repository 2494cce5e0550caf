/*
 * Gathers the options of a treatment needs report and converts them to and from capture lines.
 * SetCriteria starts from today's date, restores the stored lines over it, and gives an empty list
 * its ALL line. GetCriteria then reads the controls as they stand, while the click panels change
 * the two lists through SelectIntoList. Nothing is refused on validation; a bad date is dealt with
 * earlier, when the user leaves the date box.
 */
#include "mqfrCriteria4.h"

#include "mqReportConstants.h"

#include "mqCriteriaText.h"
#include "mqDateBox.h"
#include "mqFMDate.h"
#include "mqPanelRestore.h"
#include "mqPanelSelect.h"
#include "mqWHealthMRUtil.h"
#include "ui_mqfrCriteria4.h"

#include <QLabel>
#include <QRadioButton>

namespace {

const QString kAllCommunities = QStringLiteral("ALL^All Communities");
const QString kAllCaseManagers = QStringLiteral("ALL^All Case Managers");

} // namespace

TfrCriteria4::TfrCriteria4(QWidget* parent) : QFrame(parent), FUi(new Ui::TfrCriteria4)
{
    FUi->setupUi(this);
    FUi->dbNeedsDate->SetDateOnly(true);
    FUi->dbNeedsDate->SetRequireTime(false);

    connect(FUi->pnlComm, &TmqClickPanel::OnClick, this, &TfrCriteria4::pnlCommClick);
    connect(FUi->pnlCaseMgr, &TmqClickPanel::OnClick, this, &TfrCriteria4::pnlCaseMgrClick);
    connect(FUi->dbNeedsDate, &TmqDateBox::OnExit, this, &TfrCriteria4::dbNeedsDateExit);
}

TfrCriteria4::~TfrCriteria4() = default;

void TfrCriteria4::CancelCriteria() {}

// The index is the button's place among the direct children of rgSort, so reordering the buttons
// in the form changes what stored criteria mean.
int TfrCriteria4::SortIndex() const
{
    const QList<QRadioButton*> items =
        FUi->rgSort->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i)->isChecked())
            return i;
    return -1;
}

QString TfrCriteria4::GetCriteria()
{
    QStringList& capture = mqCaptureList();
    capture.clear();
    // An unticked box still writes its section, with an empty value line.
    capture << QStringLiteral("[cbUnNeed^C^BWA]")
            << (FUi->cbUnNeed->isChecked() ? QStringLiteral("1") : QString()) << QString();
    capture << QStringLiteral("[dbNeedsDate^D^BWDDATE]")
            << FMDateToFMDateStr(FUi->dbNeedsDate->GetFMDate()) << QString();
    // Captured counting from 1: the second button has index 1 and is written as "2". With none
    // chosen, -1 becomes "0".
    capture << QStringLiteral("[rgSort^R^BWB]") << QString::number(SortIndex() + 1);
    capture << QStringLiteral("[lbCommunities^L^BWCC]") << FUi->lbCommunities->Items().Lines()
            << QString();
    capture << QStringLiteral("[lbCaseMgr^L^BWE]") << FUi->lbCaseMgr->Items().Lines() << QString();
    return LinesToCaptureText(capture);
}

void TfrCriteria4::SetCriteria(const QStringList& lines)
{
    // Set before Run, so that a stored date replaces today's.
    FUi->dbNeedsDate->SetFMDate(DateToFMDate(QDate::currentDate()));

    TPanelRestore restore(this, QStringLiteral("DTCMELR"));
    restore.SetAction(u'D', &TPanelRestore::RestoreDateBox);
    restore.SetAction(u'C', &TPanelRestore::RestoreCheck);
    // The listing order comes back too, not only the first item.
    restore.SetAction(u'R', &TPanelRestore::RestoreRadioGroup);
    restore.Run(lines);

    // Checked after Run, since an empty list is only then known to have had no stored entries.
    if (FUi->lbCommunities->Count() == 0)
        FUi->lbCommunities->Items().Add(kAllCommunities);
    if (FUi->lbCaseMgr->Count() == 0)
        FUi->lbCaseMgr->Items().Add(kAllCaseManagers);
}

bool TfrCriteria4::ValidateCriteria(QString&)
{
    return true;
}

void TfrCriteria4::pnlCommClick()
{
    SelectIntoList(FUi->lbCommunities, kCommunityFile,
                   QStringLiteral("All Communities"), QStringLiteral("Community Selection Dialog"));
}

void TfrCriteria4::pnlCaseMgrClick()
{
    SelectIntoList(FUi->lbCaseMgr, kCaseManagerFile,
                   QStringLiteral("All Case Managers"),
                   QStringLiteral("Case Manager Selection Dialog"));
}

// A date is shown again in the box's own form; text that is no date is taken away.
// A date is shown again in the box's own form; text that is no date is taken away, and the
// note beside the box says what was taken.
void TfrCriteria4::dbNeedsDateExit()
{
    // A box that is empty and not valid takes neither branch, so an earlier note stays until a
    // valid date is entered.
    TmqDateBox* box = FUi->dbNeedsDate;
    if (box->IsValid()) {
        box->setText(FormatFMDateTime(box->DisplayFormat(), box->GetFMDate()));
        FUi->lblNeedsDateNote->clear();
    } else if (!box->text().isEmpty()) {
        // The note is built before clear() because it quotes the box's text, cut to 40 characters
        // so that a long paste does not flood the label.
        FUi->lblNeedsDateNote->setText(
            tr("%1 is not a date: the box was emptied. Enter the past-due date.")
                .arg(box->text().left(40)));
        box->clear();
    }
}
