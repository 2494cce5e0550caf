/*
 * Lets the user enter a start and a stop date, each in a date box paired with a calendar. Typing
 * moves the calendar and clicking the calendar rewrites the text; both directions use signals that
 * just the user's action raises, so neither sets off the other. The date boxes hold the values,
 * and the calendars only follow or feed them. The component copies its stored dates into a fresh
 * form for each run and takes them back only after OK has found no fault.
 */
#include "mqDateRangeDlg.h"

#include "mqDateBox.h"
#include "ui_mqDateRangeDlg.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QPushButton>

TmqDateRangeForm::TmqDateRangeForm(QWidget* parent) : QDialog(parent), FUi(new Ui::TmqDateRangeForm)
{
    FUi->setupUi(this);
    connect(FUi->btnOK, &QPushButton::clicked, this, &TmqDateRangeForm::btnOKClick);
    connect(FUi->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // QLineEdit's textEdited is not emitted by setText, so dates shown from code or from a
    // calendar click do not come back here.
    connect(FUi->dbStart, &QLineEdit::textEdited, this, &TmqDateRangeForm::dbStartTextEdited);
    connect(FUi->dbStop, &QLineEdit::textEdited, this, &TmqDateRangeForm::dbStopTextEdited);
    connect(FUi->dbStart, &TmqDateBox::OnExit, this, &TmqDateRangeForm::dbDateExit);
    connect(FUi->dbStop, &TmqDateBox::OnExit, this, &TmqDateRangeForm::dbDateExit);
    connect(FUi->calStart, &QCalendarWidget::clicked, this, &TmqDateRangeForm::calStartClicked);
    connect(FUi->calStop, &QCalendarWidget::clicked, this, &TmqDateRangeForm::calStopClicked);
}

TmqDateRangeForm::~TmqDateRangeForm()
{
    delete FUi;
}

void TmqDateRangeForm::Setup(const QString& instruction, const QString& labelStart,
                             const QString& labelStop, const QString& format, bool dateOnly,
                             bool requireTime)
{
    FUi->lblInstruction->setText(instruction);
    FUi->lblInstruction->setVisible(!instruction.isEmpty());
    FUi->lblStart->setText(labelStart);
    FUi->lblStop->setText(labelStop);
    for (TmqDateBox* box : {FUi->dbStart, FUi->dbStop}) {
        box->SetDisplayFormat(format);
        // A required time overrides date-only: with both set, the box would refuse every text.
        box->SetDateOnly(dateOnly && !requireTime);
        box->SetRequireTime(requireTime);
    }
}

void TmqDateRangeForm::SetDates(TFMDate start, TFMDate stop)
{
    FUi->dbStart->SetFMDate(start);
    FUi->dbStop->SetFMDate(stop);
    // Setting the boxes from code raises no textEdited, so the calendars have to be moved here.
    SyncCalendar(FUi->dbStart, FUi->calStart);
    SyncCalendar(FUi->dbStop, FUi->calStop);
}

TFMDate TmqDateRangeForm::FMDateStart() const
{
    return FUi->dbStart->GetFMDate();
}

TFMDate TmqDateRangeForm::FMDateStop() const
{
    return FUi->dbStop->GetFMDate();
}

// Reports the first fault found: start, then stop, then their order, which is compared only once
// both are valid. FileMan dates sort as plain numbers, and equal dates pass.
QString TmqDateRangeForm::Fault() const
{
    const auto invalid = [](const TmqDateBox* box, const QLabel* label) {
        return box->RequireTime() ? tr("%1: enter a valid date with a time.").arg(label->text())
                                  : tr("%1: enter a valid date.").arg(label->text());
    };
    QString reason;
    if (!FUi->dbStart->IsValid())
        reason = invalid(FUi->dbStart, FUi->lblStart);
    else if (!FUi->dbStop->IsValid())
        reason = invalid(FUi->dbStop, FUi->lblStop);
    else if (FMDateStart() > FMDateStop())
        reason = tr("%1 must not be after %2.").arg(FUi->lblStart->text(), FUi->lblStop->text());
    return reason;
}

void TmqDateRangeForm::btnOKClick()
{
    const QString reason = Fault();
    FUi->lblError->setText(reason);
    if (reason.isEmpty())
        accept();
}

void TmqDateRangeForm::dbDateExit()
{
    // With no fault on display nothing is checked, so the user is not corrected before the first
    // OK.
    if (!FUi->lblError->text().isEmpty())
        FUi->lblError->setText(Fault());
}

void TmqDateRangeForm::SyncCalendar(const TmqDateBox* box, QCalendarWidget* calendar)
{
    const QDateTime dt = FMDateToDate(box->GetFMDate());
    // While the text is empty or half typed the calendar stays where it was.
    if (dt.isValid())
        calendar->setSelectedDate(dt.date());
}

void TmqDateRangeForm::ShowDate(TmqDateBox* box, const QCalendarWidget* calendar)
{
    // A time already typed stays with the date picked.
    QDateTime dt = FMDateToDate(box->GetFMDate());
    // Without a valid date in the box, midnight stands for no time, and DisplayText then shows the
    // date alone.
    const QTime time = dt.isValid() ? dt.time() : QTime(0, 0);
    box->SetFMDate(DateToFMDate(QDateTime(calendar->selectedDate(), time)));
}

void TmqDateRangeForm::dbStartTextEdited()
{
    SyncCalendar(FUi->dbStart, FUi->calStart);
}

void TmqDateRangeForm::dbStopTextEdited()
{
    SyncCalendar(FUi->dbStop, FUi->calStop);
}

void TmqDateRangeForm::calStartClicked()
{
    ShowDate(FUi->dbStart, FUi->calStart);
}

void TmqDateRangeForm::calStopClicked()
{
    ShowDate(FUi->dbStop, FUi->calStop);
}

// ---- TmqDateRangeDlg

TmqDateRangeDlg::TmqDateRangeDlg(QObject* parent) : QObject(parent) {}

TmqDateRangeDlg::~TmqDateRangeDlg() = default;

bool TmqDateRangeDlg::Execute()
{
    QWidget* owner = qobject_cast<QWidget*>(parent());
    // A component whose parent is not a widget opens over the active window, or without a parent
    // if there is none.
    if (!owner)
        owner = QApplication::activeWindow();
    TmqDateRangeForm form(owner ? owner->window() : nullptr);
    form.Setup(FInstruction, FLabelStart, FLabelStop, FFormat, FDateOnly, FRequireTime);
    form.SetDates(FStart, FStop);
    if (form.exec() != QDialog::Accepted)
        return false;
    // Read while the form still exists; any other way out has returned already and left the stored
    // dates alone.
    FStart = form.FMDateStart();
    FStop = form.FMDateStop();
    return true;
}
