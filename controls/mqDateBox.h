#pragma once

// The framework date box: an edit box that reads dates as users type them and gives FileMan
// dates.
//
// Accepted (letters in any case): 12/18/2026, 12-18-26, 12/18 (this year), 121826, 12182026,
// 2026-12-18, 18-Dec-2026, 18 DEC 26, Dec 18, 2026, December 18 2026, T or TODAY, N or NOW,
// either with an offset (T-365, T+30, T+2W, T-3M, T+1Y), and FileMan date text (3261218,
// 3261218.143). A time follows "@" (14:30, 1430, 2:30PM, 14:30:15) where times are allowed.
// A two-digit year is the one within 20 years ahead or 80 years back of this year.

#include "mqFMDate.h"

#include <QDateTime>
#include <QLineEdit>
#include <QString>

struct TUserDate
{
    bool Valid = false;
    TFMDate FMDate = 0;
    bool HasTime = false;
};

// Reads typed date text as of the moment now. allowTime false refuses a time.
TUserDate ParseUserDate(const QString& text, bool allowTime, const QDateTime& now);

// Translates a format such as "dd-mmm-yyyy" or "mmm dd, yyyy@hh:nn" (d, m, y for day, month
// and year; h, n, s for hour, minute and second; m right after an hour is the minute; am/pm;
// quoted text kept as it is) into a Qt date-time format.
QString FormatToQt(const QString& format);
// The FileMan date rendered in such a format; empty for no date.
QString FormatFMDateTime(const QString& format, TFMDate fmDate);

class TmqDateBox final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqDateBox)
    Q_PROPERTY(bool DateOnly READ DateOnly WRITE SetDateOnly)
    Q_PROPERTY(bool RequireTime READ RequireTime WRITE SetRequireTime)
    Q_PROPERTY(QString DisplayFormat READ DisplayFormat WRITE SetDisplayFormat)

public:
    explicit TmqDateBox(QWidget* parent = nullptr);
    ~TmqDateBox() override;

    // A date-only box refuses a time; a box requiring a time refuses a date without one.
    bool DateOnly() const { return FDateOnly; }
    void SetDateOnly(bool on) { FDateOnly = on; }
    bool RequireTime() const { return FRequireTime; }
    void SetRequireTime(bool on) { FRequireTime = on; }
    // The date part of the display format ("mmm dd, yyyy" unless set); a time is shown after
    // "@" as hh:nn.
    QString DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString& format) { FDisplayFormat = format; }

    // The FileMan date of the text; 0 when the text is empty or not a valid date.
    TFMDate GetFMDate() const;
    // Shows the date in the display format; 0 empties the box.
    void SetFMDate(TFMDate fmDate);
    // The text is a valid date for this box.
    bool IsValid() const;
    // The date as this box shows it.
    QString DisplayText(TFMDate fmDate) const;

signals:
    // The focus moved from the box to another control of the same window; a valid date has
    // been shown again in the display format by then. Leaving the window
    // (another window activated, a message box opened), opening a pop-up menu or going to the
    // menu bar is no exit: the user comes back to the box as it was.
    void OnExit();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    TUserDate Parse() const;

    bool FDateOnly = false;
    bool FRequireTime = false;
    QString FDisplayFormat = QStringLiteral("mmm dd, yyyy");
};
