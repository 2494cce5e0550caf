/*
 * Checks how typed dates become FileMan numbers and back, first through the parsing and formatting
 * functions alone, then through a single date box, then through the date range dialog built on two
 * such boxes. A FileMan date is a number YYYMMDD whose first part is the year less 1700, with the
 * time as decimals, so 18 Dec 2026 14:30 is 3261218.143. The parser tests pass in their own clock,
 * while boxes and dialogs are given none, so what they make of "T" is compared with the real
 * current date. The dialog tests queue their answer before the dialog opens, because running it
 * blocks until it is closed. Tests that depend on focus first wait for their window to become
 * active, since focus moves inside an inactive window send no focus events.
 */
#include "mqDateBox.h"
#include "mqDateRangeDlg.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A fixed clock keeps the relative entries below stable on whatever day the tests run. The 42
// seconds show that "N" stops at the minute: it reads as 3261218.1015.
const QDateTime Now(QDate(2026, 12, 18), QTime(10, 15, 42));

struct TDateCase
{
    const char* Typed;
    double DateOnly; // FileMan date read by a date-only box; 0 = refused
    double WithTime; // read where a time is allowed; 0 = refused
};

// The FileMan dates that typed texts give, as of 18 Dec 2026 10:15.
TEST(DateBoxParse, TypedTextsGiveFileManDates)
{
    // Relative entries count from Now: T+2w is 18 Dec plus 14 days, 1 Jan 2027, or 3270101. A
    // two-digit year lands at most 20 years ahead, so 46 is 2046 (346) but 47 falls back to 1947
    // (247). Among the refused, 3261340 has month 13 and day 40, 3261218.25 has hour 25, and 1600
    // lies before the year 1700 from which FileMan counts.
    const TDateCase cases[] = {
        {"12/18/2026", 3261218, 3261218},
        {"12/18/26", 3261218, 3261218},
        {"12-18-2026", 3261218, 3261218},
        {"12.18.2026", 3261218, 3261218},
        {"12/18", 3261218, 3261218},
        {"1/2/2027", 3270102, 3270102},
        {"  18-Dec-2026 ", 3261218, 3261218},
        {"18 dec 26", 3261218, 3261218},
        {"18DEC2026", 3261218, 3261218},
        {"Dec 18, 2026", 3261218, 3261218},
        {"December 18 2026", 3261218, 3261218},
        {"sept 3,2026", 3260903, 3260903},
        {"dec 18", 3261218, 3261218},
        {"2026-12-18", 3261218, 3261218},
        {"121826", 3261218, 3261218},
        {"12182026", 3261218, 3261218},
        {"T", 3261218, 3261218},
        {"today", 3261218, 3261218},
        {"T-365", 3251218, 3251218},
        {"T+30", 3270117, 3270117},
        {"t+2w", 3270101, 3270101},
        {"T-3M", 3260918, 3260918},
        {"T+1Y", 3271218, 3271218},
        {"N", 3261218, 3261218.1015},
        {"3261218", 3261218, 3261218},
        {"3261218.143", 0, 3261218.143},
        {"12/18/2026@14:30", 0, 3261218.143},
        {"12/18/2026@2:30pm", 0, 3261218.143},
        {"T@0915", 0, 3261218.0915},
        {"1/1/46", 3460101, 3460101}, // two-digit years: up to 20 years ahead
        {"1/1/47", 2470101, 2470101},
        {"2/29/2028", 3280229, 3280229},
        // refused
        {"", 0, 0},
        {"abc", 0, 0},
        {"13/45/2026", 0, 0},
        {"2/30/2026", 0, 0},
        {"2/29/2027", 0, 0},
        {"00/10/2026", 0, 0},
        {"12/18/1600", 0, 0},
        {"Dec 32, 2026", 0, 0},
        {"18-Foo-2026", 0, 0},
        {"De 18, 2026", 0, 0},
        {"3261340", 0, 0},
        {"3261218.25", 0, 0},
        {"T-", 0, 0},
        {"T+X", 0, 0},
        {"12/18/2026@25:00", 0, 0},
        {"12/18/2026@13:00PM", 0, 0},
        {"12/18/2026@", 0, 0},
        {"12/18-2026", 0, 0},
    };
    // Each text is read twice, without and with a time allowed, because the same text can be good
    // for one and refused by the other: "T@0915" gives 0 in the first column and 3261218.0915 in
    // the second.
    for (const TDateCase& c : cases) {
        const QString typed = QString::fromLatin1(c.Typed);
        const TUserDate d = ParseUserDate(typed, false, Now);
        const TUserDate t = ParseUserDate(typed, true, Now);
        EXPECT_EQ(d.Valid, c.DateOnly != 0) << c.Typed;
        // A refused result is compared as 0, whatever its FMDate holds, so validity and value are
        // judged apart. The comparison allows for rounding because decimals such as .143 have no
        // exact binary form.
        EXPECT_DOUBLE_EQ(d.Valid ? d.FMDate : 0, c.DateOnly) << c.Typed;
        EXPECT_EQ(t.Valid, c.WithTime != 0) << c.Typed;
        EXPECT_DOUBLE_EQ(t.Valid ? t.FMDate : 0, c.WithTime) << c.Typed;
    }
}

// Formatting takes the number straight to text, without a box.
TEST(DateBoxFormat, SpecFormatsRenderAsWritten)
{
    struct TCase
    {
        const char* Format;
        double Date;
        const char* Shown;
    };
    // The letters mm depend on their place: month in "mm/dd/yyyy", minutes after hours in
    // "hh:mm:ss", while nn is minutes in either setting. With am/pm the hour runs to 12, so .143
    // shows as 2:30 PM. Zero and an impossible date such as 3261340 both give empty text instead
    // of a partial one.
    const TCase cases[] = {
        {"dd-mmm-yyyy", 3261218, "18-Dec-2026"},
        {"mmm dd, yyyy", 3260105, "Jan 05, 2026"},
        {"m/d/yy", 3260105, "1/5/26"},
        {"mm/dd/yyyy", 3260105, "01/05/2026"},
        {"mmm dd, yyyy@hh:nn", 3261218.143, "Dec 18, 2026@14:30"},
        {"hh:mm:ss", 3261218.143005, "14:30:05"},
        {"h:nn am/pm", 3261218.143, "2:30 PM"},
        {"dddd d mmmm", 3261218, "Friday 18 December"},
        {"'day' d", 3261218, "day 18"},
        {"dd-mmm-yyyy", 0, ""},
        {"dd-mmm-yyyy", 3261340, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FormatFMDateTime(QString::fromLatin1(c.Format), c.Date),
                  QString::fromLatin1(c.Shown))
            << c.Format;
}

// Goes back and forth between number and text, and shows that validity and the returned number are
// separate answers.
TEST(DateBox, SetGetAndValidity)
{
    TmqDateBox box;
    box.SetDateOnly(true);
    box.SetDisplayFormat(QStringLiteral("dd-mmm-yyyy"));
    box.SetFMDate(3261218.143); // a date-only box drops the time
    EXPECT_EQ(box.text(), QStringLiteral("18-Dec-2026"));
    EXPECT_DOUBLE_EQ(box.GetFMDate(), 3261218);
    EXPECT_TRUE(box.IsValid());
    // Zero stands for no date: it empties the box, and an empty box is not valid.
    box.SetFMDate(0);
    EXPECT_EQ(box.text(), QString());
    EXPECT_FALSE(box.IsValid());
    EXPECT_DOUBLE_EQ(box.GetFMDate(), 0);
    box.setText(QStringLiteral("2/30/2026"));
    EXPECT_FALSE(box.IsValid());
    EXPECT_DOUBLE_EQ(box.GetFMDate(), 0);

    // No display format is set here, so the text expected below is the box's own default with a
    // time.
    TmqDateBox timed;
    timed.SetRequireTime(true);
    timed.SetFMDate(3261218.143);
    EXPECT_EQ(timed.text(), QStringLiteral("Dec 18, 2026@14:30"));
    EXPECT_TRUE(timed.IsValid());
    EXPECT_DOUBLE_EQ(timed.GetFMDate(), 3261218.143);
    timed.setText(QStringLiteral("12/18/2026"));
    EXPECT_FALSE(timed.IsValid()); // a time is required
    // The date part still comes back although the box is invalid, so a nonzero number does not
    // prove that the entry is acceptable; IsValid must be asked as well.
    EXPECT_DOUBLE_EQ(timed.GetFMDate(), 3261218);
}

// The exit event comes when the focus goes to another control of the box's window, not when
// the window is left, a pop-up or message box opens or the menu bar takes the keyboard.
TEST(DateBox, ExitOnlyWhenTheFocusMovesInsideTheWindow)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QMenuBar(&window);
    bar->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("Quit"));
    layout->setMenuBar(bar);
    // The box and its neighbour belong to the window, which deletes them. The neighbour is created
    // second, which puts it next in the tab order for the first case.
    auto* box = new TmqDateBox(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(box);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QWidget elsewhere;
    QMenu popup;
    popup.addAction(QStringLiteral("Copy"));
    struct TCase
    {
        const char* Name;
        std::function<void()> Leave;
        int Exits;
    };
    // The first two cases move the focus to the neighbour and expect one exit; the others take the
    // keyboard away from the box without choosing another field.
    const TCase cases[] = {
        {"tab to the next control", [&] { QTest::keyClick(box, Qt::Key_Tab); }, 1},
        {"click on another control", [&] { other->setFocus(Qt::MouseFocusReason); }, 1},
        {"another window activated",
         [&] {
             elsewhere.show();
             elsewhere.activateWindow();
             // Waiting until the other window is really active ensures that the box's window has
             // lost activation before it is hidden again.
             EXPECT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
             elsewhere.hide();
         },
         0},
        {"message box",
         [&] {
             QMessageBox message(QMessageBox::Information, QStringLiteral("Note"),
                                 QStringLiteral("Something"), QMessageBox::Ok, &window);
             // open() returns at once, where exec() would block here until somebody answered the
             // box.
             message.open();
             EXPECT_TRUE(QTest::qWaitForWindowActive(&message));
             message.close();
         },
         0},
        {"pop-up menu",
         [&] {
             popup.popup(box->mapToGlobal(QPoint(4, 4)));
             EXPECT_TRUE(QTest::qWaitForWindowExposed(&popup));
             popup.close();
         },
         0},
        {"menu bar", [&] { bar->setFocus(Qt::MenuBarFocusReason); }, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case before may have left another window active or the focus elsewhere, so each one
        // starts by bringing both back.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        box->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
        // This text differs from the box's display format, so any rewriting on exit can be seen.
        box->setText(QStringLiteral("12/1"));
        // The typed text has no year, so the expected text is taken from the box itself instead of
        // being written out. It must be read before leaving, while the box still holds what was
        // typed.
        const QString shown = box->DisplayText(box->GetFMDate());
        // The spy is attached after the focus and text are set up, so it counts just what Leave
        // causes.
        QSignalSpy exits(box, &TmqDateBox::OnExit);
        c.Leave();
        // Focus and activation events still waiting are delivered before the exits are counted.
        QApplication::processEvents();
        EXPECT_EQ(exits.count(), c.Exits);
        // An exit shows the date in the box's format; anything else leaves the text as typed.
        EXPECT_EQ(box->text(), c.Exits ? shown : QStringLiteral("12/1"));
    }
    // Text that is no date stays for the box's owner to judge.
    box->setFocus(Qt::TabFocusReason);
    // Month 13 cannot be read, so there is no date to show in the box's format and the exit leaves
    // the text alone.
    box->setText(QStringLiteral("13/45"));
    other->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(box->text(), QStringLiteral("13/45"));
}

// Runs the dialog, answering it with `answer` once it is the active modal window.
bool RunDialog(TmqDateRangeDlg& dlg, const std::function<void(QWidget*)>& answer)
{
    // Execute does not return until the dialog closes, so the answer is queued first and runs from
    // the dialog's own event loop. It must end by closing the dialog, or the test would hang.
    // Holding it by reference works because this function waits in Execute meanwhile.
    QTimer::singleShot(0, [&answer]() {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        answer(w);
    });
    return dlg.Execute();
}

// Finds a box by its object name and replaces its whole text. No key is pressed and no focus
// moves, so this alone does not count as leaving the box. The assertion returns early, which
// Google Test permits just in functions returning void.
void Type(QWidget* form, const char* box, const char* text)
{
    auto* b = form->findChild<TmqDateBox*>(QString::fromLatin1(box));
    ASSERT_NE(b, nullptr) << box;
    b->setText(QString::fromLatin1(text));
}

// click() runs the button's handlers before it returns, so callers can look at the dialog's
// reaction on the next line.
void Press(QWidget* form, const char* button)
{
    auto* b = form->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

class DateRangeDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dlg.SetInstruction(QStringLiteral("Enter a date range -"));
        Dlg.SetLabelStart(QStringLiteral("Begin Date"));
        Dlg.SetLabelStop(QStringLiteral("End Date"));
        Dlg.SetFormat(QStringLiteral("dd-mmm-yyyy"));
        Dlg.SetDateOnly(true);
        Dlg.SetRequireTime(false);
        // This range, 18 Dec 2025 to 18 Dec 2026, is what the dialog opens with and what it must
        // still hold after a cancelled run.
        Dlg.SetFMDateStart(3251218);
        Dlg.SetFMDateStop(3261218);
    }
    TmqDateRangeDlg Dlg;
};

TEST_F(DateRangeDlgTest, ShowsSettingsAndReturnsConfirmedDates)
{
    QString shown[5];
    const bool ok = RunDialog(Dlg, [&](QWidget* w) {
        // The texts are copied before anything is typed, while the form still shows the settings
        // it was given.
        shown[0] = w->findChild<QLabel*>(QStringLiteral("lblInstruction"))->text();
        shown[1] = w->findChild<QLabel*>(QStringLiteral("lblStart"))->text();
        shown[2] = w->findChild<QLabel*>(QStringLiteral("lblStop"))->text();
        shown[3] = w->findChild<TmqDateBox*>(QStringLiteral("dbStart"))->text();
        shown[4] = w->findChild<TmqDateBox*>(QStringLiteral("dbStop"))->text();
        Type(w, "dbStart", "1/1/2026");
        Type(w, "dbStop", "T");
        Press(w, "btnOK");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(shown[0], QStringLiteral("Enter a date range -"));
    EXPECT_EQ(shown[1], QStringLiteral("Begin Date"));
    EXPECT_EQ(shown[2], QStringLiteral("End Date"));
    EXPECT_EQ(shown[3], QStringLiteral("18-Dec-2025"));
    EXPECT_EQ(shown[4], QStringLiteral("18-Dec-2026"));
    EXPECT_DOUBLE_EQ(Dlg.FMDateStart(), 3260101);
    // The dialog reads "T" by the real clock, so the stop date is compared with today and not with
    // the fixed Now.
    EXPECT_DOUBLE_EQ(Dlg.FMDateStop(), DateToFMDate(QDate::currentDate()));
}

// The reason OK gave goes once the box it named is left holding a date, which the box shows
// in its own format; a fault that remains is told instead.
TEST_F(DateRangeDlgTest, LeavingABoxTellsTheFaultAsItNowStands)
{
    QStringList reasons;
    QString shown;
    const bool ok = RunDialog(Dlg, [&](QWidget* w) {
        auto* error = w->findChild<QLabel*>(QStringLiteral("lblError"));
        auto* start = w->findChild<TmqDateBox*>(QStringLiteral("dbStart"));
        auto* stop = w->findChild<TmqDateBox*>(QStringLiteral("dbStop"));
        // Leaving a box is noticed through focus events, which need an active window.
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        Type(w, "dbStart", "2/30/2026");
        Type(w, "dbStop", "1/1/2026");
        // Both faults can be found here: 30 February, and a stop date that the start will soon
        // pass. The unreadable start date is the one told.
        Press(w, "btnOK");
        reasons << error->text();
        start->setFocus(Qt::TabFocusReason);
        // The start is now readable, but 2 Jan lies after the stop date of 1 Jan, so leaving the
        // box replaces the first reason with the one about order.
        start->setText(QStringLiteral("1/2/2026"));
        stop->setFocus(Qt::TabFocusReason); // leaves the start box: now the order is wrong
        shown = start->text();
        reasons << error->text();
        // Moving the stop to 1 Feb puts the range in order, and leaving that box clears the reason
        // without OK being pressed.
        stop->setText(QStringLiteral("2/1/2026"));
        start->setFocus(Qt::TabFocusReason);
        reasons << error->text();
        Press(w, "btnCancel");
    });
    EXPECT_FALSE(ok);
    ASSERT_EQ(reasons.size(), 3);
    EXPECT_TRUE(reasons[0].contains("enter a valid date")) << reasons[0].toStdString();
    EXPECT_TRUE(reasons[1].contains("must not be after")) << reasons[1].toStdString();
    EXPECT_EQ(reasons[2], QString());
    EXPECT_EQ(shown, QStringLiteral("02-Jan-2026")) << shown.toStdString();
}

// Cancel, Esc, and OK pressed on a bad range (then cancelled) all keep the dates as they were;
// a bad range keeps the dialog open with a reason shown.
TEST_F(DateRangeDlgTest, UnconfirmedOrBadRangesKeepDates)
{
    struct TCase
    {
        const char* Name;
        const char* Start;
        const char* Stop;
        bool StaysOpen; // OK is refused
    };
    // Every bad row fails for a different reason: an impossible day, an empty box, a start after
    // the stop, and a time typed where dates alone are taken.
    const TCase cases[] = {
        {"cancel", "1/1/2026", "2/1/2026", false},
        {"bad_start", "2/30/2026", "3/1/2026", true},
        {"empty_stop", "1/1/2026", "", true},
        {"reversed", "3/1/2026", "2/1/2026", true},
        {"time_in_date_only", "1/1/2026@10:00", "2/1/2026", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool open = false;
        QString reason;
        const bool ok = RunDialog(Dlg, [&](QWidget* w) {
            Type(w, "dbStart", c.Start);
            Type(w, "dbStop", c.Stop);
            if (c.StaysOpen) {
                Press(w, "btnOK");
                // A refused OK leaves the form visible. This has to be read before Cancel closes
                // it.
                open = w->isVisible();
                reason = w->findChild<QLabel*>(QStringLiteral("lblError"))->text();
            }
            Press(w, "btnCancel");
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(open, c.StaysOpen);
        EXPECT_EQ(!reason.isEmpty(), c.StaysOpen);
        // One dialog object serves all the rows, so a date wrongly kept from one row would also
        // show up in those after it.
        EXPECT_DOUBLE_EQ(Dlg.FMDateStart(), 3251218);
        EXPECT_DOUBLE_EQ(Dlg.FMDateStop(), 3261218);
    }
}

TEST_F(DateRangeDlgTest, RequiredTimeIsKept)
{
    // Replaces the fixture's date-only settings before the form opens.
    Dlg.SetDateOnly(false);
    Dlg.SetRequireTime(true);
    bool refusedWithoutTime = false;
    const bool ok = RunDialog(Dlg, [&](QWidget* w) {
        Type(w, "dbStart", "1/1/2026");
        Type(w, "dbStop", "1/2/2026@08:00");
        Press(w, "btnOK");
        refusedWithoutTime = w->isVisible();
        // Just the start is typed again: the refused OK has left the stop box's text in place, and
        // the second OK uses it.
        Type(w, "dbStart", "1/1/2026@17:45");
        Press(w, "btnOK");
    });
    EXPECT_TRUE(refusedWithoutTime);
    EXPECT_TRUE(ok);
    // Trailing zeros of the time vanish in the number: 17:45 is .1745, and 08:00 is .08.
    EXPECT_DOUBLE_EQ(Dlg.FMDateStart(), 3260101.1745);
    EXPECT_DOUBLE_EQ(Dlg.FMDateStop(), 3260102.08);
}

} // namespace
