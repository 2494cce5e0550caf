// Print fields with their widths and the total against the margin; the sort field.

#include "Criteria5Fixture.h"
#include "mqFixedColours.h"
#include "mqWHealthMRUtil.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLayout>
#include <QPalette>

namespace {

using Criteria5PrintSort = Criteria5Fixture;

// Tests the print and sort tabs of the criteria panel against a fake server whose entries the
// tests can read and change directly. A test acts on the widgets, then compares what they show
// with what the panel reports and what the server holds or was sent. Checking a field files it at
// once, while a width waits for its save button, so a refusal is queued just before the act it is
// meant for. The total is 2 plus the widths of the checked fields, and its caption is compared
// exactly, leading spaces included.
QString TotalCaption(int total)
{
    return "    Total Report Width: " + QString::number(total);
}

// Save Value says "Saved." beside the button once the width is filed, and nothing once the
// width or the field changes, or when the server refuses the width.
TEST_F(Criteria5PrintSort, SaveValueSaysSaved)
{
    ShowTab("tsPrint");
    auto* spin = Get<QSpinBox>("spnWidth");
    auto* save = Get<QPushButton>("btnSaveValue");
    // The label is looked up again on each call, and one that does not exist yet counts as no
    // note. isVisibleTo asks whether it would show if the panel did, so the panel itself need not
    // be on screen.
    const auto note = [&] {
        const auto* label = save->parentWidget()->findChild<QLabel*>("lblValueSaved");
        return label && label->isVisibleTo(Panel.get()) ? label->text() : QString();
    };
    Check("lbPrintItems", "1");
    spin->setValue(25);
    EXPECT_EQ(note(), QString());
    save->click();
    EXPECT_EQ(note(), QStringLiteral("Saved."));
    EXPECT_EQ(StoredPrint(), QStringList{"1^25"});
    const auto* label = save->parentWidget()->findChild<QLabel*>("lblValueSaved");
    ASSERT_NE(label, nullptr);
    QLayout* row = save->parentWidget()->layout();
    ASSERT_NE(row, nullptr);
    // Layout positions are compared rather than coordinates, so the check does not depend on the
    // panel having been laid out. The note must be the very next item after the button.
    EXPECT_EQ(row->indexOf(const_cast<QLabel*>(label)), row->indexOf(save) + 1)
        << "beside the button";
    spin->setValue(26);
    EXPECT_EQ(note(), QString());
    save->click();
    EXPECT_EQ(note(), QStringLiteral("Saved."));
    // Checking another field makes it the one being edited, so a note about the first field's
    // width must go.
    Check("lbPrintItems", "2");
    EXPECT_EQ(note(), QString());
    spin->setValue(12);
    // The refusal is queued after the check above, because checking a field files through the same
    // call and would use it up.
    Server->RefuseNext(kRpcUpdttmp, "the entry belongs to another user");
    save->click();
    EXPECT_EQ(note(), QString());
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error).size(), 1);
}

// Checking, saving a width, unchecking: each filed at once, the total following.
TEST_F(Criteria5PrintSort, WidthArithmetic)
{
    ShowTab("tsPrint");
    auto* total = Get<QLabel>("pnlTW");
    auto* spin = Get<QSpinBox>("spnWidth");
    auto* save = Get<QPushButton>("btnSaveValue");
    // With nothing checked the total is already 2, the base that every sum below starts from.
    EXPECT_EQ(total->text(), TotalCaption(2));

    // One act with the total and the stored fields expected after it. The steps build on each
    // other, so moving or dropping one changes what the later ones must expect.
    struct TStep
    {
        const char* Label;
        std::function<void()> Act;
        int Total;
        QStringList Stored;
    };
    const std::vector<TStep> steps = {
        {"check Patient Name (default 30)", [&] { Check("lbPrintItems", "1"); }, 32, {"1^30"}},
        {"check Chart Number (default 10)",
         [&] { Check("lbPrintItems", "2"); },
         42,
         {"1^30", "2^10"}},
        {"check Pregnant (no default: 2)",
         [&] { Check("lbPrintItems", "7"); },
         44,
         {"1^30", "2^10", "7^2"}},
        {"spinner change alone files nothing",
         [&] {
             // The spinner edits the current field, which is Pregnant after the step before, so
             // Chart Number has to be clicked first or the width would go to the wrong field.
             Click("lbPrintItems", IndexOfID("lbPrintItems", "2"));
             spin->setValue(20);
         },
         44,
         {"1^30", "2^10", "7^2"}},
        {"save width 20", [&] { save->click(); }, 54, {"1^30", "2^20", "7^2"}},
        {"uncheck Chart Number", [&] { Check("lbPrintItems", "2", false); }, 34, {"1^30", "7^2"}},
        {"check it again: default width",
         [&] { Check("lbPrintItems", "2"); },
         44,
         {"1^30", "7^2", "2^10"}},
    };
    // Worked through for Chart Number: saving 20 over 10 takes 44 to 54, unchecking takes 54 to
    // 34, and checking again adds the default 10, not the saved 20, for 44. The field also comes
    // back at the end of the stored list, after 7.
    for (const TStep& s : steps) {
        s.Act();
        EXPECT_EQ(Panel->TotalWidth(), s.Total) << s.Label;
        EXPECT_EQ(total->text(), TotalCaption(s.Total)) << s.Label;
        EXPECT_EQ(StoredPrint(), s.Stored) << s.Label;
    }
    EXPECT_FALSE(save->isEnabled());
    // The last filing came from checking Chart Number again. A field's width travels as a list
    // with the single key 1, and the list is built in place because it is filled through Add.
    EXPECT_EQ(Session.CallsOf(kRpcUpdttmp).back().Params,
              (TParamList{TParam::Int(1), TParam::Txt(Panel->TmpFileIEN()), TParam::Txt("2"),
                          TParam::Chr(u'P'), TParam::List([] {
                              TMultList l;
                              l.Add("1", "10");
                              return l;
                          }())}));

    // Unselect All Fields: every field removed, total 2, editor hidden, box unchecked again.
    Get<QCheckBox>("ckbPUnSel")->setChecked(true);
    EXPECT_EQ(StoredPrint(), QStringList());
    EXPECT_EQ(Panel->TotalWidth(), 2);
    // The widths run parallel to the offered fields, four here, with "0" for a field that is not
    // checked.
    EXPECT_EQ(Panel->PrintWidths(), QStringList(4, "0"));
    // The box works as a command rather than a state: it clears itself so that it can be used
    // again.
    EXPECT_FALSE(Get<QCheckBox>("ckbPUnSel")->isChecked());
    EXPECT_FALSE(Get<QWidget>("pnlWidth")->isVisibleTo(Panel.get()));
    Click("lbPrintItems", 0);
    EXPECT_TRUE(Get<QWidget>("pnlWidth")->isVisibleTo(Panel.get()));
    // Clicking an unchecked field brings the width editor back, but its spinner stays disabled
    // because there is no filed width to change.
    EXPECT_FALSE(spin->isEnabled());
}

// The total turns red only when it is greater than the margin: 80 against 80 stays black and 81 is
// red. The same 81 is black against 132, so the colour depends on both numbers.
TEST_F(Criteria5PrintSort, MarginColours)
{
    struct TCase
    {
        const char* Margin;
        int Total;
        bool Red;
    };
    const TCase cases[] = {{"80", 80, false},
                           {"80", 81, true},
                           {"132", 81, false},
                           {"132", 133, true},
                           {"999999999", 1001, false}};
    for (const TCase& c : cases) {
        // A saved definition holding one field whose width makes the total.
        const int saved = AddSaved("P", "D");
        // The base of 2 is taken off to get the width: a total of 81 needs a field 79 wide, and
        // 1001 needs 999.
        Server->Entries()[saved].Print = {{"1", c.Total - 2}};
        NewPanel();
        PickSaved(saved);
        Radio("rgMargin")->SelectByCode(c.Margin);
        ShowTab("tsPrint");
        // The colour means nothing if the total is not the one intended, so a wrong total ends the
        // test here.
        ASSERT_EQ(Panel->TotalWidth(), c.Total) << c.Margin;
        EXPECT_EQ(Get<QLabel>("pnlTW")->text(), TotalCaption(c.Total)) << c.Margin;
        EXPECT_EQ(Get<QLabel>("pnlTW")->palette().color(QPalette::WindowText),
                  c.Red ? QColor(0xc0, 0x00, 0x00) : QColor(Qt::black))
            << c.Margin << " " << c.Total;
    }
    // Switching the margin repaints at once: 1001 is red against 132.
    Radio("rgMargin")->SelectByCode("132");
    // This still uses the panel of the last case, whose total is 1001. No tab is shown again, so
    // the colour must follow the margin's own change.
    EXPECT_EQ(Get<QLabel>("pnlTW")->palette().color(QPalette::WindowText),
              QColor(0xc0, 0x00, 0x00));
}

// The cream summary and the red total keep to a light palette; in a dark one they take the
// palette's colours, the total staying red and readable.
TEST_F(Criteria5PrintSort, FixedColoursFollowThePalette)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that run afterwards.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    auto* summary = Get<QPlainTextEdit>("memSummary");
    EXPECT_EQ(summary->palette().color(QPalette::Base), QColor(0xff, 0xfb, 0xf0));
    EXPECT_EQ(summary->palette().color(QPalette::Text), QColor(Qt::black));

    QApplication::setPalette(dark);
    // This is the same widget as before the switch, so an open panel has to give up its cream
    // colour without being rebuilt.
    EXPECT_EQ(summary->palette().color(QPalette::Base), dark.color(QPalette::Base));
    EXPECT_EQ(summary->palette().color(QPalette::Text), dark.color(QPalette::Text));
    const int saved = AddSaved("P", "D");
    // 99 plus 2 makes 101, over the margin of 80 chosen below, so the total must be red.
    Server->Entries()[saved].Print = {{"1", 99}};
    NewPanel();
    PickSaved(saved);
    Radio("rgMargin")->SelectByCode("80");
    ShowTab("tsPrint");
    const QColor total = Get<QLabel>("pnlTW")->palette().color(QPalette::WindowText);
    // The exact shade is left open in a dark palette. It only has to be clearly red and to stand
    // out enough from the window behind it.
    EXPECT_GT(total.red(), 2 * total.green()) << total.name().toStdString();
    EXPECT_GE(ColourContrast(total, dark.color(QPalette::Window)), 4.5) << total.name().toStdString();
    // The checks above are EXPECTs, which do not leave the test, so the palette is restored even
    // when one fails. An ASSERT between the two setPalette calls could skip this.
    QApplication::setPalette(before);
}

// A stored field that is not offered is dropped from both the marks and the total: 5 + 20 + 2 is
// 27, where counting the 7 of field 99 would give 34.
TEST_F(Criteria5PrintSort, StoredFieldsLoadOnceWithTheirWidths)
{
    const int saved = AddSaved("P", "D");
    Server->Entries()[saved].Print = {{"4", 5}, {"99", 7}, {"1", 20}}; // 99 is not offered
    PickSaved(saved);
    ShowTab("tsPrint");
    EXPECT_EQ(CheckedIDs("lbPrintItems"), (QStringList{"4", "1"}));
    EXPECT_EQ(Panel->TotalWidth(), 27);
    EXPECT_EQ(Panel->PrintWidths().at(IndexOfID("lbPrintItems", "4")), "5");
    EXPECT_EQ(Session.CountOf(kRpcUpdttmp), 0); // loading files nothing
    ShowTab("tsGeneral");
    ShowTab("tsPrint");
    // Coming back to the tab must neither fetch the items again nor add the loaded widths a second
    // time.
    EXPECT_EQ(Session.CountOf(kRpcGritems), 1);
    EXPECT_EQ(Panel->TotalWidth(), 27);
}

// A refused filing shows the server's reason once and the panel shows what the server holds.
TEST_F(Criteria5PrintSort, RefusedPrintFilingsPutThePanelBack)
{
    ShowTab("tsPrint");
    Check("lbPrintItems", "1");
    Server->RefuseNext(kRpcUpdttmp, "the entry belongs to another user");
    Check("lbPrintItems", "2");
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error),
              QStringList{"The server did not file the change: the entry belongs to another user"});
    // The list had already taken the mark when the refusal came, so the panel has to remove it
    // again. The total stays at 30 + 2.
    EXPECT_EQ(CheckedIDs("lbPrintItems"), QStringList{"1"});
    EXPECT_EQ(Panel->TotalWidth(), 32);

    Messages.Clear();
    Click("lbPrintItems", IndexOfID("lbPrintItems", "1"));
    Get<QSpinBox>("spnWidth")->setValue(40);
    Server->RefuseNext(kRpcUpdttmp, "the width must be a whole number from 1 to 999");
    Get<QPushButton>("btnSaveValue")->click();
    EXPECT_EQ(Messages.Boxes().size(), 1u);
    EXPECT_EQ(Panel->PrintWidths().at(IndexOfID("lbPrintItems", "1")), "30");
    // The typed 40 is dropped from the spinner as well, so the editor does not show a width the
    // server never took.
    EXPECT_EQ(Get<QSpinBox>("spnWidth")->value(), 30);
    EXPECT_EQ(Panel->TotalWidth(), 32);

    Messages.Clear();
    Server->RefuseNext(kRpcDeltype, "the entry belongs to another user");
    Check("lbPrintItems", "1", false);
    EXPECT_EQ(Messages.Boxes().size(), 1u);
    EXPECT_EQ(CheckedIDs("lbPrintItems"), QStringList{"1"});
    EXPECT_EQ(Panel->TotalWidth(), 32);

    // Unselect All with every removal refused: one message, the fields still there.
    Check("lbPrintItems", "2");
    Messages.Clear();
    // Each field is removed by its own call, so two refusals are needed. With only one, the second
    // removal would go through.
    Server->RefuseNext(kRpcDeltype, "the entry belongs to another user");
    Server->RefuseNext(kRpcDeltype, "the entry belongs to another user");
    Get<QCheckBox>("ckbPUnSel")->setChecked(true);
    EXPECT_EQ(Messages.Boxes().size(), 1u);
    // Marks are read in list order, by name, so Chart Number (2) comes before Patient Name (1)
    // although it was checked later.
    EXPECT_EQ(CheckedIDs("lbPrintItems"), (QStringList{"2", "1"}));
    EXPECT_EQ(Panel->TotalWidth(), 42);
}

TEST_F(Criteria5PrintSort, SortFieldStoredOrFirstFiledOnFirstShowing)
{
    struct TCase
    {
        const char* Stored;
        const char* Checked;
        const char* Label;
    };
    const TCase cases[] = {{"202", "202", "Community"},
                           {"", "204", "Age"}, // none stored: the first in the sorted list
                           {"999", "204", "Age"}};
    for (const TCase& c : cases) {
        NewPanel();
        ShowTab("tsSort");
        // The first showing has already created the working entry and filed a default, so the
        // stored value is planted over it. Emptying the list then makes the next showing load
        // again and meet that value.
        Server->Entries()[Panel->TmpFileIEN().toInt()].SortItem = c.Stored;
        List("lbSortItems")->Items().Clear();
        ShowTab("tsGeneral");
        ShowTab("tsSort");
        EXPECT_EQ(CheckedIDs("lbSortItems"), QStringList{c.Checked}) << c.Stored;
        EXPECT_EQ(Get<QLabel>("lblSortBy")->text(), c.Label) << c.Stored;
        // The fallback is filed as well as shown: an empty or unknown stored field is replaced by
        // 204 in the entry, along with its caption.
        EXPECT_EQ(WorkingEntry()->SortItem, c.Checked) << c.Stored;
        EXPECT_EQ(WorkingEntry()->SortText, c.Label) << c.Stored;
    }
    // A click on another field unchecks the first and files it.
    Click("lbSortItems", IndexOfID("lbSortItems", "201"));
    EXPECT_EQ(CheckedIDs("lbSortItems"), QStringList{"201"});
    EXPECT_EQ(Get<QLabel>("lblSortBy")->text(), "Patient Name");
    EXPECT_EQ(WorkingEntry()->SortItem, "201");
}

TEST_F(Criteria5PrintSort, RefusedSortFilingDuringTheLoadIsShownOnceAndUndone)
{
    ShowTab("tsScreen");
    List("lbSortItems")->Items().Clear();
    Server->RefuseNext(kRpcFiletmp, "the entry belongs to another user");
    ShowTab("tsSort");
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error),
              QStringList{"The server did not file the change: the entry belongs to another user"});
    // The load tried to file the first field by itself. Once that is refused no field stays
    // checked and the caption is empty, matching an entry without a sort field.
    EXPECT_EQ(CheckedIDs("lbSortItems"), QStringList());
    EXPECT_EQ(Get<QLabel>("lblSortBy")->text(), "");
}

// A click on another field's check mark leaves the current line where it was; the field
// whose mark was checked is the one chosen, and the line's click that follows keeps it.
TEST_F(Criteria5PrintSort, ClickOnASortCheckMarkChoosesItsField)
{
    ShowTab("tsSort");
    ASSERT_EQ(CheckedIDs("lbSortItems"), QStringList{"204"});
    TmqListBox* sort = List("lbSortItems");
    const int current = sort->ItemIndex();
    const int name = IndexOfID("lbSortItems", "201");
    ASSERT_NE(current, name);
    // Showing the tab filed the default field, and that call must not be counted below.
    Session.ClearCalls();
    sort->SetChecked(name, true); // the mark, as the mouse toggles it
    emit sort->OnClick();         // then the line's click
    EXPECT_EQ(CheckedIDs("lbSortItems"), QStringList{"201"});
    EXPECT_EQ(Get<QLabel>("lblSortBy")->text(), "Patient Name");
    EXPECT_EQ(WorkingEntry()->SortItem, "201");
    // The toggle and the click report the same choice, so together they may file only once.
    EXPECT_EQ(Session.CountOf(kRpcFiletmp), 1);

    // A key toggling a mark files it as well; no click follows.
    QCoreApplication::processEvents();
    // Only the toggle is raised here, without OnClick, so the filing has to come from the mark
    // alone. The earlier field 201 loses its mark.
    sort->SetChecked(IndexOfID("lbSortItems", "202"), true);
    EXPECT_EQ(CheckedIDs("lbSortItems"), QStringList{"202"});
    EXPECT_EQ(WorkingEntry()->SortItem, "202");
    EXPECT_EQ(Get<QLabel>("lblSortBy")->text(), "Community");
}

} // namespace
