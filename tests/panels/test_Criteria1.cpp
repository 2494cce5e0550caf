/*
 * Drives a criteria panel through its widgets and through the text it stores. SetCriteria fills
 * the panel from lines, GetCriteria writes them back as blocks of a bracketed header, value lines
 * and a blank line, and ValidateCriteria says whether the age groups can be used, asking the
 * server when needed. Most tests begin with SetCriteria({}) to put the defaults in place. The date
 * and selection dialogs are modal, so the steps to take inside them are queued before the click
 * that opens them. The final test checks that four panels can be made by name.
 */
#include "HostFixture.h"
#include "PanelTestSupport.h"
#include "mqCriteriaPanel.h"
#include "mqCriteriaText.h"
#include "mqDateBox.h"
#include "mqDateRangeDlg.h"
#include "mqListBox.h"
#include "mqTextLimit.h"
#include "mqPanelRegistry.h"
#include "mqWHealthMRUtil.h"
#include "mqfrCriteria1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Counts days, not calendar years: 365 days before January 1, 2025 is January 2, 2024, because
// 2024 had 366 days. The expected default begin must be worked out the same way as the panel's.
QString Today(int offsetDays = 0)
{
    return DateToFMDateStr(QDate::currentDate().addDays(offsetDays));
}

class Criteria1Test : public HostFixture
{
protected:
    void SetUp() override
    {
        // The base set-up goes first, so that the panel is built on the host the fixture prepares.
        HostFixture::SetUp();
        Panel = std::make_unique<TfrCriteria1>();
    }

    // A missing child is recorded as a failure under its name and null is returned, since the
    // ASSERT macros work only in functions that return void.
    template <typename T> T* Get(const char* name) const
    {
        auto* w = Panel->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QCheckBox* Age() const { return Get<QCheckBox>("cbAge"); }
    QLineEdit* AgeRange() const { return Get<QLineEdit>("edAgeRange"); }
    TmqListBox* Procedures() const { return Get<TmqListBox>("lbProcedures"); }
    TmqListBox* Communities() const { return Get<TmqListBox>("lbCommunities"); }
    // The stored text as the lines SetCriteria takes. With one date line and one age line the
    // positions are fixed: 0 is the date header, 1 the dates, 2 blank, 3 the age header and 4 the
    // ages.
    QStringList Capture() const { return CaptureTextToLines(Panel->GetCriteria()); }

    // Some tests replace the panel halfway. Its widgets go with it, which is why the accessors
    // above look them up on every call and keep no pointer.
    std::unique_ptr<TfrCriteria1> Panel;
};

TEST_F(Criteria1Test, DefaultsWithoutStoredCriteria)
{
    Panel->SetCriteria({});
    EXPECT_FALSE(Age()->isChecked());
    EXPECT_FALSE(AgeRange()->isEnabled());
    EXPECT_EQ(Get<QLabel>("pnlDateRange")->text(), Panel->RangeText());
    EXPECT_EQ(Panel->RangeText(), DefaultDateFormat(Today(-365).toDouble()) + " to " +
                                      DefaultDateFormat(Today().toDouble()));
    const QString text = Panel->GetCriteria();
    // An unchecked age box is still written, as "1", and a list without a choice is written as its
    // ALL line, so all four blocks appear even when nothing is restricted.
    EXPECT_EQ(text, QStringLiteral("[mqDateRangeDlg^T^BWBEGDT:BWENDDT]\r\n") + Today(-365) + u'^' +
                        Today() +
                        QStringLiteral("\r\n\r\n"
                                       "[edAgeRange^E^BWAGRG]\r\n1\r\n\r\n"
                                       "[lbProcedures^L^BWARR]\r\nALL^All Procedures\r\n\r\n"
                                       "[lbCommunities^L^BWCC]\r\nALL^All Communities\r\n\r\n"));
    EXPECT_EQ(Panel->GetCriteria(), text); // the shared scratch list is emptied each time
}

// What GetCriteria writes, SetCriteria on a new panel gives back.
TEST_F(Criteria1Test, CaptureRestoreRoundTrip)
{
    struct TCase
    {
        const char* Name;
        bool Checked;
        QString Ages;
        bool RestoredChecked;
        QString RestoredAges;
    };
    // "1" is what an unchecked box writes, so typing it with the box checked comes back as
    // unchecked and empty. Text left in an unchecked box is not stored either: "20-30" is captured
    // as "1" and is gone after the restore.
    const TCase cases[] = {
        {"ages", true, "15-29,30-39,40-105", true, "15-29,30-39,40-105"},
        {"one_is_no_restriction", true, "1", false, ""},
        {"unchecked_keeps_text_captures_one", false, "20-30", false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Panel = std::make_unique<TfrCriteria1>();
        Panel->SetCriteria({});
        Panel->DateRangeDlg()->SetFMDateStart(3250301);
        Panel->DateRangeDlg()->SetFMDateStop(3251130);
        Age()->setChecked(c.Checked);
        AgeRange()->setText(c.Ages);
        Procedures()->Items().SetLines({"12^PAP SMEAR", "3^MAMMOGRAM", "40^COLPOSCOPY"});
        Communities()->Items().SetLines({"ALL^All Communities"});
        const QStringList captured = Capture();
        EXPECT_EQ(captured.value(4), c.Checked ? c.Ages : QStringLiteral("1"));
        EXPECT_EQ(AgeRange()->text(), c.Ages); // unchecking does not clear the text

        // A second panel, so that whatever it shows can only have come from the captured lines.
        Panel = std::make_unique<TfrCriteria1>();
        Panel->SetCriteria(captured);
        EXPECT_DOUBLE_EQ(Panel->DateRangeDlg()->FMDateStart(), 3250301);
        EXPECT_DOUBLE_EQ(Panel->DateRangeDlg()->FMDateStop(), 3251130);
        EXPECT_EQ(Age()->isChecked(), c.RestoredChecked);
        EXPECT_EQ(AgeRange()->isEnabled(), c.RestoredChecked);
        EXPECT_EQ(AgeRange()->text(), c.RestoredAges);
        EXPECT_EQ(Procedures()->Items().Lines(),
                  (QStringList{"12^PAP SMEAR", "3^MAMMOGRAM", "40^COLPOSCOPY"}));
        EXPECT_EQ(Communities()->Items().Lines(), QStringList{"ALL^All Communities"});
        if (c.RestoredChecked) {
            // Capturing the restored panel must give the same lines again, so storing a report's
            // criteria repeatedly does not change them.
            EXPECT_EQ(Capture(), captured);
        }
    }
}

// Headers the panel cannot apply are skipped and the later ones still restore; a list that
// runs to the end of the text restores every line; the name ignores letter case.
TEST_F(Criteria1Test, RestoreSkipsWhatItCannotApply)
{
    // The blocks that cannot be applied come before good ones for the same or other controls, so a
    // reader that stopped at the first bad header would fail. Several headers have no blank line
    // before them: a header itself also ends the block above it.
    Panel->SetCriteria({
        "[nosuch^E^BWX]",
        "ignored",
        "",
        "[lbProcedures^D^BWARR]", // a code this panel skips
        "99^SKIPPED",
        "",
        "[edAgeRange^Q^BWAGRG]", // no such code
        "50-60",
        "[pnlDateRange^E^BWX]", // a control of another kind
        "text",
        "[mqDateRangeDlg^T^BWBEGDT:BWENDDT]",
        "not a date^3251231", // a bad begin keeps the default
        "[EDAGERANGE^E^BWAGRG]",
        "20-30",
        "[lbCommunities^L^BWCC]",
        "12^NORTH",
        "34^SOUTH",
    });
    // The earlier block for this box, with 50-60, had an unknown code and left no trace. Restoring
    // an age range also checks the box and enables the edit.
    EXPECT_EQ(AgeRange()->text(), QStringLiteral("20-30"));
    EXPECT_TRUE(Age()->isChecked());
    EXPECT_TRUE(AgeRange()->isEnabled());
    EXPECT_EQ(Procedures()->Items().Lines(), QStringList{"ALL^All Procedures"});
    EXPECT_EQ(Communities()->Items().Lines(), (QStringList{"12^NORTH", "34^SOUTH"}));
    // The two dates of a line are judged separately: the unreadable begin stays at its default
    // while the end beside it is taken.
    EXPECT_EQ(Panel->DateRangeDlg()->FMDateStart(), Today(-365).toDouble());
    EXPECT_DOUBLE_EQ(Panel->DateRangeDlg()->FMDateStop(), 3251231);
    EXPECT_EQ(Get<QLabel>("pnlDateRange")->text(), Panel->RangeText());
}

TEST_F(Criteria1Test, ValidationWithTheServersAgeCheck)
{
    Panel->SetCriteria({});
    struct TCase
    {
        const char* Name;
        bool Checked;
        QString Ages;
        bool ServerSays;
        bool Valid;
        int Calls;
        QString Message; // given to the dialog, which shows it in its one box
    };
    // In the first two rows the server's answer is the opposite of the expected result, which
    // shows that the panel decides alone: an unchecked box is valid whatever its text, and a
    // checked but empty one is refused without a call.
    const TCase cases[] = {
        {"unchecked", false, "abc", false, true, 0, "untouched"},
        {"checked_empty", true, "", true, false, 0, "A valid Age Range was not entered."},
        {"refused", true, "30-20", false, false, 1, "A valid Age Range was not entered."},
        {"accepted", true, "15-29,30-39", true, true, 1, "untouched"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // One panel and one session serve all the rows, so calls and messages are cleared to keep
        // the counts per row.
        Session.ClearCalls();
        Messages.Clear();
        Session.SetBool(kRpcValagerg, c.ServerSays);
        Age()->setChecked(c.Checked);
        AgeRange()->setText(c.Ages);
        // A marker, to show that a valid result leaves the caller's message as it was and does not
        // empty it.
        QString message = QStringLiteral("untouched");
        EXPECT_EQ(Panel->ValidateCriteria(message), c.Valid);
        EXPECT_EQ(message, c.Message);
        ASSERT_EQ(Session.CountOf(kRpcValagerg), c.Calls);
        // Rows without a call have nothing at index 0 to look at.
        if (c.Calls) {
            EXPECT_EQ(Session.Calls()[0].Params, TParamList{TParam::Txt(c.Ages)});
        }
        EXPECT_TRUE(Messages.Texts().isEmpty()) << "the panel shows no box of its own";
    }
}

TEST_F(Criteria1Test, AgeRangeTakesDigitsCommasAndDashesOnly)
{
    Panel->SetCriteria({});
    // The edit is disabled until the box is checked, and a disabled widget takes no typed keys.
    Age()->setChecked(true);
    // Letters, the blanks and the period are dropped one by one as they are typed, and the rest
    // stays in order: 1, 5, dash, 2, 9, comma, 4, 0. Backspace must still get through the filter,
    // as the next step shows.
    QTest::keyClicks(AgeRange(), QStringLiteral("1a5-B2 9,x4.0"));
    EXPECT_EQ(AgeRange()->text(), QStringLiteral("15-29,40"));
    QTest::keyClick(AgeRange(), Qt::Key_Backspace);
    EXPECT_EQ(AgeRange()->text(), QStringLiteral("15-29,4"));
    Age()->setChecked(false);
    EXPECT_FALSE(AgeRange()->isEnabled());
    EXPECT_EQ(AgeRange()->text(), QStringLiteral("15-29,4"));
}

TEST_F(Criteria1Test, ClickPanelsRunTheSelectionDialog)
{
    // Needed first: the shared steps expect both lists to start at their ALL line and to return to
    // it once the choice is emptied.
    Panel->SetCriteria({});
    ExpectClickPanelsSelect(
        Panel.get(), Session,
        {{"pnlProc", "lbProcedures", "9002086.2", "Procedure Selection Dialog"},
         {"pnlComm", "lbCommunities", "9999999.05", "Community Selection Dialog"}});
}

TEST_F(Criteria1Test, ModifyDateRangeShowsTheNewRange)
{
    Panel->SetCriteria({});
    auto* label = Get<QLabel>("pnlDateRange");
    const QString before = label->text();

    QString instruction;
    // Queued before the click because the click returns only after the dialog has closed. That
    // also makes it sound to capture local variables by reference.
    WhenShown([&](QWidget* w) {
        instruction = w->findChild<QLabel*>(QStringLiteral("lblInstruction"))->text();
        EXPECT_EQ(w->findChild<TmqDateBox*>(QStringLiteral("dbStart"))->text(),
                  FormatFMDateTime(QStringLiteral("dd-mmm-yyyy"), Today(-365).toDouble()));
        w->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    Get<QPushButton>("btnDateRange")->click();
    EXPECT_EQ(instruction, QStringLiteral("Enter a date range -"));
    EXPECT_EQ(label->text(), before);

    // The typed dates reach both the label and the stored text. In the stored form the year is
    // counted from 1700: 2025 gives 325, so January 1 becomes 3250101 and June 30 becomes 3250630.
    WhenShown([](QWidget* w) {
        w->findChild<TmqDateBox*>(QStringLiteral("dbStart"))->setText(QStringLiteral("1/1/2025"));
        w->findChild<TmqDateBox*>(QStringLiteral("dbStop"))->setText(QStringLiteral("6/30/2025"));
        w->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    Get<QPushButton>("btnDateRange")->click();
    EXPECT_EQ(label->text(), QStringLiteral("Jan 01, 2025 to Jun 30, 2025"));
    EXPECT_EQ(Capture().value(1), QStringLiteral("3250101^3250630"));
}

// A server with a table of limits and the range check with reasons: the age groups box takes
// its limit and the check's reason goes on a line of its own under the panel's own text.
TEST_F(Criteria1Test, AgeRangeTellsTheServersLimitAndReason)
{
    Session.SetParamLimits({"ZEMOWHRP VALAGERG^1^txt^1207^^^age groups",
                            "ZEMOWHRP CHKRANGE^2^txt^1207^^^range"});
    // Built again because the panel from SetUp was made before the limits were set. The fourth
    // piece of the VALAGERG row, 1207, is the limit the age box must report.
    Panel = std::make_unique<TfrCriteria1>();
    Panel->SetCriteria({});
    EXPECT_EQ(TmqTextLimit::Of(AgeRange()), 1207);
    EXPECT_EQ(AgeRange()->placeholderText(), QStringLiteral("15-29,30-39"));
    Age()->setChecked(true);
    AgeRange()->setText(QStringLiteral("30-20"));
    // The reply holds a status, a short code, the reason and a hint. The message below joins the
    // reason and the hint with a blank and leaves the code "reversed" out.
    Session.SetText(kRpcChkrange,
                    QStringLiteral("0^reversed^Group 1 (30-20) is reversed: enter 20-30.^Age "
                                   "groups are two ages joined by \"-\"."));
    QString message;
    EXPECT_FALSE(Panel->ValidateCriteria(message));
    EXPECT_EQ(message, QStringLiteral("A valid Age Range was not entered.\nGroup 1 (30-20) is "
                                      "reversed: enter 20-30. Age groups are two ages joined "
                                      "by \"-\"."));
    EXPECT_EQ(Session.CallsOf(kRpcChkrange).back().Params,
              (TParamList{TParam::Chr(u'A'), TParam::Txt(QStringLiteral("30-20"))}));
    // When the check with reasons is offered, it takes the place of the plain yes or no check; the
    // server is not asked both.
    EXPECT_EQ(Session.CountOf(kRpcValagerg), 0);
    Session.SetText(kRpcChkrange, QStringLiteral("1"));
    EXPECT_TRUE(Panel->ValidateCriteria(message));
}

TEST(FixedPanels, RegisteredByName)
{
    RegisterFixedPanels();
    // The letter case varies on purpose: a panel must be found however its name is written.
    for (const char* name : {"FRCRITERIA1", "frCriteria2", "frcriteria3", "frCriteria4"}) {
        SCOPED_TRACE(name);
        const TCriteriaPanelFactory factory = CriteriaPanelFactory(QString::fromLatin1(name));
        ASSERT_TRUE(factory);
        // The parent owns the panel made for it, so both are destroyed at the end of the round and
        // nothing is deleted by hand.
        QWidget parent;
        QWidget* w = factory(&parent);
        ASSERT_NE(w, nullptr);
        // The factory returns a plain widget, so callers reach the criteria methods through this
        // cast, and a panel without the interface would give null.
        EXPECT_NE(dynamic_cast<ICriteriaPanel*>(w), nullptr);
        EXPECT_EQ(w->parent(), &parent);
    }
}

} // namespace
