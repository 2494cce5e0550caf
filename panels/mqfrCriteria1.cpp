/*
 * Collects report criteria on a panel and turns them into text lines and back. SetCriteria sets a
 * default date range, lets TPanelRestore apply the stored lines over it, then fills in what is
 * still empty. GetCriteria writes the controls out as sections: a header in brackets, the value
 * lines, and an empty line. The dates live in the range dialog and the panel shows them only as
 * text, so code that changes them must also refresh pnlDateRange. The age groups are the one input
 * that ValidateCriteria checks.
 */
#include "mqfrCriteria1.h"

#include "mqReportConstants.h"

#include "mqCriteriaText.h"
#include "mqDateRangeDlg.h"
#include "mqFMDate.h"
#include "mqHost.h"
#include "mqMessages.h"
#include "mqParamLimits.h"
#include "mqPanelRestore.h"
#include "mqPanelSelect.h"
#include "mqTextLimit.h"
#include "mqWHealthMRUtil.h"
#include "ui_mqfrCriteria1.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

namespace {

// The same form as the line SelectIntoList puts back for an empty choice, so an untouched list and
// a confirmed empty choice are captured alike.
const QString kAllProcedures = QStringLiteral("ALL^All Procedures");
const QString kAllCommunities = QStringLiteral("ALL^All Communities");

// A FileMan date as date text, by way of its calendar date.
QString FMText(TFMDate d)
{
    return DateToFMDateStr(FMDateToDate(d));
}

} // namespace

TfrCriteria1::TfrCriteria1(QWidget* parent) : QFrame(parent), FUi(new Ui::TfrCriteria1)
{
    FUi->setupUi(this);

    // A child of the panel, which deletes it. Its object name is the one GetCriteria writes in the
    // date section's header, so the two must stay the same.
    FDateRangeDlg = new TmqDateRangeDlg(this);
    FDateRangeDlg->setObjectName(QStringLiteral("mqDateRangeDlg"));
    FDateRangeDlg->SetDateOnly(true);
    FDateRangeDlg->SetRequireTime(false);
    FDateRangeDlg->SetInstruction(QStringLiteral("Enter a date range -"));
    FDateRangeDlg->SetLabelStart(QStringLiteral("Begin Date"));
    FDateRangeDlg->SetLabelStop(QStringLiteral("End Date"));
    FDateRangeDlg->SetFormat(QStringLiteral("dd-mmm-yyyy"));

    // Pasted text follows the rule of the keys.
    FUi->edAgeRange->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,-]*")), this));
    FUi->edAgeRange->installEventFilter(this);
    FUi->edAgeRange->setPlaceholderText(QStringLiteral("15-29,30-39"));
    TmqTextLimit::Apply(FUi->edAgeRange,
                        SmallestLimit(mqParamLimits(), {{kRpcValagerg, 1},
                                                        {kRpcChkrange, 2},
                                                        {kRpcGetrpt, 2}}),
                        tr("The age groups"));

    // Being an action of the panel too, it can answer a shortcut as well as the button; both end
    // in acGetDateRangeExecute.
    addAction(FUi->acGetDateRange);
    connect(FUi->btnDateRange, &QPushButton::clicked, FUi->acGetDateRange, &QAction::trigger);
    connect(FUi->acGetDateRange, &QAction::triggered, this, &TfrCriteria1::acGetDateRangeExecute);
    connect(FUi->cbAge, &QCheckBox::toggled, this, &TfrCriteria1::cbAgeClick);
    connect(FUi->pnlProc, &TmqClickPanel::OnClick, this, &TfrCriteria1::pnlProcClick);
    connect(FUi->pnlComm, &TmqClickPanel::OnClick, this, &TfrCriteria1::pnlCommClick);
}

// Defined here because the unique_ptr needs the complete Ui::TfrCriteria1 to delete it, and the
// header only declares that type.
TfrCriteria1::~TfrCriteria1() = default;

void TfrCriteria1::CancelCriteria() {}

QString TfrCriteria1::GetCriteria()
{
    QStringList& capture = mqCaptureList();
    capture.clear();
    capture << QStringLiteral("[mqDateRangeDlg^T^BWBEGDT:BWENDDT]")
            << FMText(FDateRangeDlg->FMDateStart()) + u'^' + FMText(FDateRangeDlg->FMDateStop())
            << QString();
    // With the box unticked the value is "1", whatever text the disabled edit still holds.
    capture << QStringLiteral("[edAgeRange^E^BWAGRG]")
            << (FUi->cbAge->isChecked() ? FUi->edAgeRange->text() : QStringLiteral("1"))
            << QString();
    capture << QStringLiteral("[lbProcedures^L^BWARR]") << FUi->lbProcedures->Items().Lines()
            << QString();
    capture << QStringLiteral("[lbCommunities^L^BWCC]") << FUi->lbCommunities->Items().Lines()
            << QString();
    return LinesToCaptureText(capture);
}

void TfrCriteria1::SetCriteria(const QStringList& lines)
{
    // The defaults go in before Run, so that stored dates can replace them. On 1 March 2024 the
    // range would begin on 2 March 2023, 365 days earlier.
    const QDate today = QDate::currentDate();
    FDateRangeDlg->SetFMDateStart(DateToFMDate(today.addDays(-365)));
    FDateRangeDlg->SetFMDateStop(DateToFMDate(today));

    TPanelRestore(this, QStringLiteral("DTCMELR")).Run(lines);

    // Only after Run is it known whether the stored lines filled the list. Left empty, it would be
    // captured as a header with no entry under it.
    if (FUi->lbProcedures->Count() == 0)
        FUi->lbProcedures->Items().Add(kAllProcedures);
    if (FUi->lbCommunities->Count() == 0)
        FUi->lbCommunities->Items().Add(kAllCommunities);
    // The tick has no section of its own in the capture, so it follows from the text. When the
    // state changes, toggled runs cbAgeClick, which enables the edit.
    if (!FUi->edAgeRange->text().isEmpty())
        FUi->cbAge->setChecked(true);
    FUi->pnlDateRange->setText(RangeText());
}

// A refused range is told in the dialog's one box: this text, then the dialog's own line,
// rather than a box of the panel followed by the dialog's.
bool TfrCriteria1::ValidateCriteria(QString& message)
{
    // Text left in an unticked edit does not matter, as GetCriteria does not write it.
    if (!FUi->cbAge->isChecked())
        return true;
    const QString ranges = FUi->edAgeRange->text();
    // An empty range is no valid range either: the box says so rather than the dialog's
    // line alone, and the server need not be asked.
    if (ranges.isEmpty()) {
        message = QStringLiteral("A valid Age Range was not entered.");
        return false;
    }
    // A known answer from CheckRange decides; ValidateAgeRange is consulted only when there is
    // none.
    const TRangeCheck check = CheckRange(u'A', ranges);
    if (!(check.Known ? check.Valid : ValidateAgeRange(ranges))) {
        message = QStringLiteral("A valid Age Range was not entered.");
        // The server's reason, when it gives one, on a line of its own.
        const QString why = QStringList{check.Reason, check.Rule}.join(u' ').trimmed();
        if (!why.isEmpty())
            message += QChar(u'\n') + why;
        return false;
    }
    return true;
}

QString TfrCriteria1::RangeText() const
{
    return DefaultDateFormat(FDateRangeDlg->FMDateStart()) + QStringLiteral(" to ") +
           DefaultDateFormat(FDateRangeDlg->FMDateStop());
}

void TfrCriteria1::acGetDateRangeExecute()
{
    if (FDateRangeDlg->Execute())
        FUi->pnlDateRange->setText(RangeText());
}

void TfrCriteria1::cbAgeClick()
{
    // Only the enabled state changes: the text stays, and ticking the box again brings it back
    // into use.
    FUi->edAgeRange->setEnabled(FUi->cbAge->isChecked());
}

// Keeps Backspace, ",", "-" and the digits; every other character typed is discarded.
bool TfrCriteria1::edAgeRangeKeyPress(QChar key)
{
    return key == QChar(8) || key == u',' || key == u'-' || (key >= u'0' && key <= u'9');
}

bool TfrCriteria1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FUi->edAgeRange && event->type() == QEvent::KeyPress) {
        // Only typed characters are filtered: editing, moving, Tab and shortcuts work as usual.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Returning true swallows the key: "a" stops here, "5" goes on to the edit. Backspace is
        // not printable, so it passes before edAgeRangeKeyPress is asked.
        if (!text.isEmpty() && text.at(0).isPrint() && !edAgeRangeKeyPress(text.at(0)))
            return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TfrCriteria1::pnlProcClick()
{
    SelectIntoList(FUi->lbProcedures, kProcedureFile, QStringLiteral("All Procedures"),
                   QStringLiteral("Procedure Selection Dialog"));
}

void TfrCriteria1::pnlCommClick()
{
    SelectIntoList(FUi->lbCommunities, kCommunityFile,
                   QStringLiteral("All Communities"), QStringLiteral("Community Selection Dialog"));
}
