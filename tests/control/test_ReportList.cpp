/*
 * Checks what the report list shows before and between retrievals: its lines, captions, buttons
 * and fonts. Each test calls Make() first to create the control, then selects a line or changes a
 * record directly and looks at the widgets. The list, the records and the buttons are tied
 * together by the line's index. Two small fixtures override Lines() to give the control an empty
 * list or a line that is cut short.
 */
#include "ControlFixture.h"
#include "mqCriteriaPanel.h"

#include <QTest>

namespace {

// What the pane shows for a line whose report has not been asked for.
const QStringList kNotRequested = {"A request for report generation has not been made..."};

} // namespace

class ReportListTest : public ControlFixture
{
};

TEST_F(ReportListTest, LoadsTheReportTypesOnceWithNothingSelected)
{
    Make();
    ASSERT_EQ(List()->Count(), 3);
    EXPECT_EQ(List()->GetDisplayText(0), "Pap Smear Due");
    EXPECT_EQ(List()->GetDisplayText(1), "Procedures");
    EXPECT_EQ(List()->GetDisplayText(2), "Snapshot");
    EXPECT_EQ(Control->ReportTypes(), kReportTypes);
    // -1 means that no line is selected, which is why both buttons are disabled.
    EXPECT_EQ(List()->ItemIndex(), -1);
    EXPECT_FALSE(Criteria()->isEnabled());
    EXPECT_FALSE(Retrieve()->isEnabled());
    ASSERT_EQ(Session.CountOf(kRpcListrpts), 1);
    EXPECT_TRUE(Session.CallsOf(kRpcListrpts)[0].Params.empty());
    // One call in all: creating the control asks the session for the report types and nothing
    // else.
    EXPECT_EQ(Session.Calls().size(), 1u);
    for (int i = 0; i < 3; ++i) {
        const TRRecord* r = Control->Record(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Flags, rfIdle);
        // A handle of 0 means that the record has no job.
        EXPECT_EQ(r->JobHandle, 0);
        EXPECT_FALSE(r->HasCriteria);
    }
    EXPECT_EQ(Control->HasReportFStyle(), fsBold);
    EXPECT_EQ(Control->HasReportNotViewedFStyle(), fsItalic);
}

// The control fills the table of criteria panels itself: no host has to register them.
TEST_F(ReportListTest, CreatingTheControlFillsThePanelTable)
{
    Make();
    // The lookup comes after Make() because creating the control is what fills the table.
    EXPECT_TRUE(CriteriaPanelFactory(QStringLiteral("frCriteria1")));
}

TEST_F(ReportListTest, LayoutAndCaptions)
{
    Make();
    EXPECT_EQ(Child<QLabel>("lblReportTypes")->text(), "&Management Reports"); // Alt+M: the list
    EXPECT_EQ(Criteria()->text(), "&Define Report Criteria"); // Alt+D, clashing with nothing
    EXPECT_EQ(Retrieve()->text(), "Retrieve R&eport");
    auto* page = Child<QCheckBox>("ckbPageLength");
    EXPECT_EQ(page->text(), "Unlimited Page Length");
    EXPECT_EQ(page->toolTip(), "Check to set screen length to 99999999.");
    EXPECT_EQ(Child<QWidget>("pnlLeft")->width(), 185);
    EXPECT_EQ(Child<QWidget>("pnlHeader")->height(), 25);
    EXPECT_EQ(Child<QWidget>("pnlBottom")->height(), 41);
    EXPECT_EQ(List()->height(), 200);
    // The height of a row is fixed here at 13 pixels.
    EXPECT_EQ(List()->visualItemRect(List()->item(0)).height(), 13);
    EXPECT_EQ(Pane()->LineCount(), 0);
    // Every caption fits its control, inside the left pane.
    for (QWidget* w : {static_cast<QWidget*>(Criteria()), static_cast<QWidget*>(Retrieve()),
                       static_cast<QWidget*>(page)}) {
        // A control narrower than its size hint would cut its caption; 185 is the width of the
        // left pane checked above.
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
        EXPECT_GE(w->x(), 0);
        EXPECT_LE(w->x() + w->width(), 185) << w->objectName().toStdString();
    }
}

// Which button each kind of line enables, on a user's click.
TEST_F(ReportListTest, SelectionSetsHeaderPaneAndButtons)
{
    struct TCase
    {
        int Line;
        bool DefineEnabled;
        bool RetrieveEnabled;
    };
    Make();
    for (const TCase c : {TCase{0, false, true}, TCase{1, true, false}, TCase{2, true, false}}) {
        // A real click in the middle of the row takes the user's path through the list.
        const QRect r = List()->visualItemRect(List()->item(c.Line));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, r.center());
        EXPECT_EQ(List()->ItemIndex(), c.Line);
        EXPECT_EQ(Criteria()->isEnabled(), c.DefineEnabled) << c.Line;
        EXPECT_EQ(Retrieve()->isEnabled(), c.RetrieveEnabled) << c.Line;
        EXPECT_EQ(Child<QLabel>("pnlHeader")->text(), List()->GetDisplayText(c.Line));
        EXPECT_EQ(Pane()->Lines(), kNotRequested);
    }
    // Criteria accepted for a line enable its retrieval.
    Control->Record(2)->HasCriteria = true;
    // The record was changed behind the control's back, so the line is selected again to have the
    // buttons worked out anew.
    Select(2);
    EXPECT_TRUE(Retrieve()->isEnabled());
}

TEST_F(ReportListTest, LineStylesFollowFlagsAndStyleValues)
{
    struct TCase
    {
        quint8 Flags;
        int HasReportStyle;
        int NotViewedStyle;
        bool Bold, Italic, Underline;
    };
    // Flags 4 brings in the report style, and 12 adds the not viewed style to it; 1 and 2 bring in
    // neither. The two styles are judged apart: with 12 and a report style of 9, the line loses
    // its bold but keeps its italic.
    const TCase cases[] = {
        {12, fsBold, fsItalic, true, true, false},
        {4, fsBold, fsItalic, true, false, false},
        {1, fsBold, fsItalic, false, false, false},
        {2, fsBold, fsItalic, false, false, false},
        {4, 9, fsItalic, false, false, false}, // above 7: no style
        {12, 9, fsItalic, false, true, false},
        {12, 5, fsUnderLine, false, false, true}, // 4 to 7 name no style
    };
    Make();
    for (const TCase& c : cases) {
        Control->Record(1)->Flags = c.Flags;
        Control->SetHasReportFStyle(c.HasReportStyle);
        Control->SetHasReportNotViewedFStyle(c.NotViewedStyle);
        const QFont f = PaintedFont(1);
        EXPECT_EQ(f.bold(), c.Bold) << int(c.Flags) << " " << c.HasReportStyle;
        EXPECT_EQ(f.italic(), c.Italic) << int(c.Flags) << " " << c.HasReportStyle;
        EXPECT_EQ(f.underline(), c.Underline) << int(c.Flags) << " " << c.HasReportStyle;
        EXPECT_FALSE(PaintedFont(0).bold()); // the other lines stay plain
    }
    // 0x102 is 258; its low byte is 0x02, so 2 is read back.
    Control->SetHasReportFStyle(0x102); // the low byte is kept
    EXPECT_EQ(Control->HasReportFStyle(), 2);
}

TEST_F(ReportListTest, SelectingClearsNotViewedOnly)
{
    Make();
    Control->Record(0)->Flags = rfHasReport | rfNotViewed;
    Control->Record(0)->StateText = ReadCommaText("\"line one\",\"line two\"");
    Select(0);
    // Only the not viewed flag goes, so the line stays bold and loses its italic.
    EXPECT_EQ(Control->Record(0)->Flags, rfHasReport);
    EXPECT_EQ(Pane()->Lines(), QStringList({"line one", "line two"}));
    EXPECT_TRUE(PaintedFont(0).bold());
    EXPECT_FALSE(PaintedFont(0).italic());
}

class EmptyListTest : public ControlFixture
{
protected:
    QStringList Lines() const override { return {}; }
};

TEST_F(EmptyListTest, NothingCanBeSelectedOrRetrieved)
{
    Make();
    EXPECT_EQ(List()->Count(), 0);
    // The handlers are called directly, as disabled buttons would not run them. With no line
    // selected each must return without a call or a message.
    Control->lbReportTypesClick();
    Control->acRetrieveReportExecute();
    Control->acDefineRptCriteriaExecute();
    Control->mnuCancelReportClick();
    EXPECT_FALSE(Criteria()->isEnabled());
    EXPECT_FALSE(Retrieve()->isEnabled());
    EXPECT_EQ(Session.CountOf(kRpcGetrpt), 0);
    EXPECT_TRUE(Messages.Boxes().empty());
}

class ShortLineTest : public ControlFixture
{
protected:
    // Three pieces only; the panel name would be the sixth.
    QStringList Lines() const override { return {"4^Short line^x"}; }
};

// A line with fewer than six pieces names no panel, which is not "noCriteria".
TEST_F(ShortLineTest, NeedsCriteriaBeforeRetrieval)
{
    Make();
    Select(0);
    EXPECT_EQ(Child<QLabel>("pnlHeader")->text(), "Short line");
    // A missing panel name counts as needing criteria, so the report cannot be retrieved before
    // they are defined.
    EXPECT_TRUE(Criteria()->isEnabled());
    EXPECT_FALSE(Retrieve()->isEnabled());
}
