#pragma once

// The framework date range dialog: a component holding a begin and an end FileMan date that
// Execute lets the user change in a modal dialog.

#include "mqFMDate.h"

#include <QDialog>
#include <QObject>
#include <QString>

namespace Ui {
class TmqDateRangeForm;
}

class QCalendarWidget;
class TmqDateBox;

// The dialog Execute shows; it refuses OK until both dates are valid and in order.
class TmqDateRangeForm final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqDateRangeForm)

public:
    explicit TmqDateRangeForm(QWidget* parent = nullptr);
    ~TmqDateRangeForm() override;

    void Setup(const QString& instruction, const QString& labelStart, const QString& labelStop,
               const QString& format, bool dateOnly, bool requireTime);
    void SetDates(TFMDate start, TFMDate stop);
    TFMDate FMDateStart() const;
    TFMDate FMDateStop() const;

private:
    // What keeps OK from closing the dialog; empty when nothing does.
    QString Fault() const;
    void btnOKClick();
    // Leaving a date box: a fault shown at OK is told again as it now stands (gone, or the
    // other box's).
    void dbDateExit();
    void dbStartTextEdited();
    void dbStopTextEdited();
    void calStartClicked();
    void calStopClicked();
    static void SyncCalendar(const TmqDateBox* box, QCalendarWidget* calendar);
    static void ShowDate(TmqDateBox* box, const QCalendarWidget* calendar);

    Ui::TmqDateRangeForm* FUi;
};

class TmqDateRangeDlg final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqDateRangeDlg)
    Q_PROPERTY(QString Instruction READ Instruction WRITE SetInstruction)
    Q_PROPERTY(QString LabelStart READ LabelStart WRITE SetLabelStart)
    Q_PROPERTY(QString LabelStop READ LabelStop WRITE SetLabelStop)
    Q_PROPERTY(QString Format READ Format WRITE SetFormat)
    Q_PROPERTY(bool DateOnly READ DateOnly WRITE SetDateOnly)
    Q_PROPERTY(bool RequireTime READ RequireTime WRITE SetRequireTime)

public:
    explicit TmqDateRangeDlg(QObject* parent = nullptr);
    ~TmqDateRangeDlg() override;

    QString Instruction() const { return FInstruction; }
    void SetInstruction(const QString& text) { FInstruction = text; }
    QString LabelStart() const { return FLabelStart; }
    void SetLabelStart(const QString& text) { FLabelStart = text; }
    QString LabelStop() const { return FLabelStop; }
    void SetLabelStop(const QString& text) { FLabelStop = text; }
    // The display format of the two dates, written as "dd-mmm-yyyy" (see FormatToQt).
    QString Format() const { return FFormat; }
    void SetFormat(const QString& format) { FFormat = format; }
    bool DateOnly() const { return FDateOnly; }
    void SetDateOnly(bool on) { FDateOnly = on; }
    bool RequireTime() const { return FRequireTime; }
    void SetRequireTime(bool on) { FRequireTime = on; }

    TFMDate FMDateStart() const { return FStart; }
    TFMDate FMDateStop() const { return FStop; }
    void SetFMDateStart(TFMDate d) { FStart = d; }
    void SetFMDateStop(TFMDate d) { FStop = d; }

    // Shows the dialog modally over the owning window; true, with the new dates taken, when
    // the user confirms. The dates stay as they were otherwise.
    bool Execute();

private:
    QString FInstruction;
    QString FLabelStart = QStringLiteral("Start Date");
    QString FLabelStop = QStringLiteral("Stop Date");
    QString FFormat = QStringLiteral("mmm dd, yyyy");
    bool FDateOnly = true;
    bool FRequireTime = false;
    TFMDate FStart = 0;
    TFMDate FStop = 0;
};
