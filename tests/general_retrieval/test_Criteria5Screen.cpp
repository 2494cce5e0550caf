// Screen criteria: the dispatch by value kind, the value editors and their filings, the summary.

#include "Criteria5Fixture.h"
#include "mqFMDate.h"
#include "mqWHealthMRUtil.h"

#include <QTest>

namespace {

// Follows a screen criterion from its check mark to the editor that fits its kind, then to the
// filing on the server and the lines of the summary. Checking an item opens at most one of the
// panels named here, and that panel's save button files the values, with ranges first put to the
// server for validation. The fixture adds readers for the open editor, the stored item and the
// summary, so that the panel can be compared with the server. Calls and messages pile up during a
// test, so they are cleared before an act whose effects are counted.
const char* const kEditors[] = {"pnlNumeric",   "pnlText",       "pnlYesNo",
                                "pnlDateRange", "pnlSetOfCodes", "pnlPointer"};

// Keys are given by the caller rather than numbered here, so a test can expect gaps, such as keys
// 1 and 3 without 2.
TMultList Pairs(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    TMultList l;
    for (auto [k, v] : pairs)
        l.Add(k, v);
    return l;
}

class Criteria5ScreenTest : public Criteria5Fixture
{
protected:
    // The one value editor showing, or "" when none does.
    QString OpenEditor() const
    {
        // The names of all visible editors are joined, so two open at once give a text like
        // "pnlNumericpnlText", which equals no single expected name and fails the check.
        QString open;
        for (const char* e : kEditors)
            if (Get<QWidget>(e)->isVisibleTo(Panel.get()))
                open += QString::fromLatin1(e);
        return open;
    }
    // Null means either that there is no working entry or that it does not hold the item. The
    // result points into the entry itself, so fetch it again after each filing instead of keeping
    // it.
    const FakeDefinitionServer::TItemValues* Stored(const QString& item) const
    {
        if (const auto* e = WorkingEntry())
            for (const auto& s : e->Screen)
                if (s.Item == item)
                    return &s;
        return nullptr;
    }
    // Empty lines are kept by the split, so a blank line in the summary has to appear as "" in
    // what a test expects.
    QStringList Summary() const
    {
        return Get<QPlainTextEdit>("memSummary")->toPlainText().split(u'\n');
    }
};

TEST_F(Criteria5ScreenTest, DispatchByValueKind)
{
    struct TCase
    {
        const char* Item;
        const char* Editor; // opened when checked
        // True only for 103, which has no value to enter: its check mark is the whole criterion,
        // so it is filed without a save button.
        bool FiledWhenChecked;
        bool RemovedWhenUnchecked;
        bool Error;
    };
    // The last two rows are kinds that cannot be screened on. 113 says so with an error, while 115
    // opens nothing, files nothing and stays silent.
    const TCase cases[] = {
        {"101", "pnlDateRange", false, true, false},
        {"102", "pnlText", false, true, false},
        {"103", "", true, true, false},
        {"104", "pnlNumeric", false, true, false},
        {"105", "pnlYesNo", false, true, false},
        {"106", "pnlPointer", false, true, false},
        {"107", "pnlPointer", false, true, false},
        {"108", "pnlSetOfCodes", false, true, false},
        {"114", "pnlSetOfCodes", false, true, false},
        {"113", "", false, false, true},
        {"115", "", false, false, false},
    };
    ShowTab("tsScreen");
    for (const TCase& c : cases) {
        const int i = IndexOfID("lbScreenItems", c.Item);
        Session.ClearCalls();
        Messages.Clear();
        Check("lbScreenItems", c.Item);
        EXPECT_EQ(OpenEditor(), c.Editor) << c.Item;
        EXPECT_EQ(Get<QLabel>("pnlScreenItemHdr")->text(), List("lbScreenItems")->GetDisplayText(i))
            << c.Item;
        EXPECT_EQ(Session.CountOf(kRpcUpdttmp), c.FiledWhenChecked ? 1 : 0) << c.Item;
        // An item with an editor is not in the entry after checking alone. It gets there only when
        // its value is saved.
        EXPECT_EQ(Stored(c.Item) != nullptr, c.FiledWhenChecked) << c.Item;
        EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error),
                  c.Error ? QStringList{"Capture of criteria for this type is not supported."}
                          : QStringList())
            << c.Item;
        // The mark stays even for the unsupported kinds, which is how the summary can later list
        // them as not applied.
        EXPECT_TRUE(List("lbScreenItems")->GetChecked(i)) << c.Item;

        Session.ClearCalls();
        Messages.Clear();
        Check("lbScreenItems", c.Item, false);
        EXPECT_EQ(OpenEditor(), "") << c.Item;
        // The removal is sent even for items whose value was never saved, because the panel does
        // not first ask whether the entry holds them.
        EXPECT_EQ(Session.CountOf(kRpcDeltype), c.RemovedWhenUnchecked ? 1 : 0) << c.Item;
        EXPECT_EQ(Stored(c.Item), nullptr) << c.Item;
        // Messages were cleared before the uncheck, so the one box expected for 113 is a second
        // one: unchecking it raises a message again.
        EXPECT_EQ(Messages.Boxes().size(), c.Error ? 1u : 0u) << c.Item;
    }
    // Selecting a checked flag item files it again.
    Check("lbScreenItems", "103");
    QCoreApplication::processEvents(); // a later click, not the one that toggled the mark
    Session.ClearCalls();
    Click("lbScreenItems", IndexOfID("lbScreenItems", "103"));
    EXPECT_EQ(Session.CountOf(kRpcUpdttmp), 1);
}

TEST_F(Criteria5ScreenTest, StoredItemsLoadCheckedWithTheLastEditorOpen)
{
    const int saved = AddSaved("P", "D");
    // 999 is not offered and is ignored. 104 is the last item stored and the only offered one here
    // with an editor, so its editor is the one left open.
    Server->Entries()[saved].Screen = {{"103", {"1"}}, {"999", {"x"}}, {"104", {"10-20^x", "3"}}};
    PickSaved(saved);
    ShowTab("tsScreen");
    EXPECT_EQ(CheckedIDs("lbScreenItems"), (QStringList{"104", "103"}));
    EXPECT_EQ(OpenEditor(), "pnlNumeric");
    // Only the first value counts for a number range, and of that only the part before the caret:
    // "10-20^x" shows as 10-20.
    EXPECT_EQ(Get<QLineEdit>("edNumeric")->text(), "10-20");
    // Filling the editor from the entry is not an edit, so there is nothing to save yet.
    EXPECT_FALSE(Get<QPushButton>("btnSaveNumeric")->isEnabled());
    ShowTab("tsGeneral");
    Session.ClearCalls();
    ShowTab("tsScreen");
    // Coming back to the tab uses the list already loaded and leaves the same editor open.
    EXPECT_EQ(Session.CountOf(kRpcGritems), 0);
    EXPECT_EQ(OpenEditor(), "pnlNumeric");
}

// What is typed or chosen in each editor is what Save files, under the keys of its lines.
TEST_F(Criteria5ScreenTest, SaveFilesTheValueAsEdited)
{
    ShowTab("tsScreen");
    struct TCase
    {
        const char* Label;
        const char* Item;
        std::function<void()> Edit;
        const char* Save;
        QStringList Filed; // values in key order; empty with Refused
        QStringList Keys;
    };
    // Typing goes through key events so that the editor can turn keys away: "1a2 -.5" loses the
    // letter, the space and the point and leaves "12-5". Text put in with setText does not show
    // which keys are accepted.
    const std::vector<TCase> cases = {
        {"numeric keeps digits and -",
         "104",
         [&] { QTest::keyClicks(Get<QLineEdit>("edNumeric"), "1a2 -.5"); },
         "btnSaveNumeric",
         {"12-5"},
         {"1"}},
        {"text range",
         "102",
         [&] { Get<QLineEdit>("edText")->setText("A:C"); },
         "btnSaveText",
         {"A:C"},
         {"1"}},
        {"text range in small letters, as typed",
         "102",
         [&] {
             // The editor still holds the range of the case before, and typed keys would be added
             // to it.
             Get<QLineEdit>("edText")->clear();
             QTest::keyClicks(Get<QLineEdit>("edText"), "a:c");
         },
         "btnSaveText",
         {"a:c"},
         {"1"}},
        {"yes/no second label files 0",
         "105",
         [&] { Radio("rgYesNo")->SetItemIndex(1); },
         "btnSaveYesNo",
         {"0"},
         {"1"}},
        {"date range filed as given, end first",
         "101",
         [&] {
             // Dates are filed in FileMan form, the year less 1700 followed by month and day:
             // 12/18/2026 gives 326, 12 and 18, so 3261218. The later date stands first here and
             // is not swapped.
             Get<TmqDateBox>("dtBeginDate")->setText("12/18/2026");
             Get<TmqDateBox>("dtEndDate")->setText("01/02/2026");
         },
         "btnSaveDateRange",
         {"3261218^3260102"},
         {"1"}},
    };
    for (const TCase& c : cases) {
        Check("lbScreenItems", c.Item);
        c.Edit();
        Get<QPushButton>(c.Save)->click();
        const auto* stored = Stored(c.Item);
        ASSERT_NE(stored, nullptr) << c.Label;
        EXPECT_EQ(stored->Values, c.Filed) << c.Label;
        const TParamList params = Session.CallsOf(kRpcUpdttmp).back().Params;
        QStringList keys;
        // The fifth parameter holds the values, and its keys are checked apart from them because
        // the stored item keeps only the values.
        for (const auto& p : params.at(4).Pairs)
            keys << p.Key;
        EXPECT_EQ(keys, c.Keys) << c.Label;
    }
    // The labels are made from the item's name, and the second, at index 1, is the one that filed
    // "0" above.
    EXPECT_EQ(Radio("rgYesNo")->Items(), (QStringList{"Pregnant", "NO Pregnant"}));

    // Set of codes: positions in the list as shown (sorted by name) are the keys.
    Check("lbScreenItems", "114");
    TmqListBox* codes = List("lbSetOfCodes");
    ASSERT_EQ(codes->Count(), 3);
    EXPECT_EQ(codes->GetDisplayText(0), "ABNORMAL");
    EXPECT_FALSE(Get<QPushButton>("btnSaveSetOfCodes")->isEnabled());
    codes->SetChecked(0, true);
    codes->SetChecked(2, true);
    EXPECT_TRUE(Get<QPushButton>("btnSaveSetOfCodes")->isEnabled());
    Get<QPushButton>("btnSaveSetOfCodes")->click();
    // Rows 0 and 2 become keys 1 and 3, and the unmarked row between them leaves a gap. What is
    // filed is the code, "A" for ABNORMAL, not the name shown.
    EXPECT_EQ(Session.CallsOf(kRpcUpdttmp).back().Params.at(4),
              TParam::List(Pairs({{"1", "A"}, {"3", "U"}})));

    // Pointers: every line in the list's order; an empty list files the item with no values.
    Check("lbScreenItems", "107");
    List("lbPointer")->Items().SetLines({"12^NORTH", "3^EAST", "ALL^Community"});
    Get<QPushButton>("btnSavePtr")->click();
    // The lines were given as NORTH, EAST, Community but the list sorts them by name, so
    // Community's ALL gets key 1, EAST's 3 key 2 and NORTH's 12 key 3.
    EXPECT_EQ(Session.CallsOf(kRpcUpdttmp).back().Params.at(4),
              TParam::List(Pairs({{"1", "ALL"}, {"2", "3"}, {"3", "12"}})));
    List("lbPointer")->Items().Clear();
    Get<QPushButton>("btnSavePtr")->click();
    // An empty list does not remove the item. It stays in the entry without values, which the
    // summary reports as matching nothing.
    ASSERT_NE(Stored("107"), nullptr);
    EXPECT_EQ(Stored("107")->Values, QStringList());
}

TEST_F(Criteria5ScreenTest, RefusedRangeKeepsTheTextAndFilesNothing)
{
    ShowTab("tsScreen");
    Check("lbScreenItems", "104");
    // The server now turns down both number and text ranges, so either save has to stop at
    // validation, before any filing.
    Server->SetRangesValid(false);
    Get<QLineEdit>("edNumeric")->setText("5-");
    Get<QPushButton>("btnSaveNumeric")->click();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error),
              QStringList{"The numeric range is not formatted correctly (i.e. nnn-nnn)"});
    EXPECT_EQ(Get<QLineEdit>("edNumeric")->text(), "5-");
    EXPECT_EQ(Session.CountOf(kRpcUpdttmp), 0);
    EXPECT_EQ(Session.CallsOf(kRpcValnumrg).back().Params, (TParamList{TParam::Txt("5-")}));

    Check("lbScreenItems", "102");
    // A line edit reports a change only when its text differs, so setting an empty box to "" would
    // not count as an edit. Passing through "x" makes it one, and the save button can then be
    // clicked.
    Get<QLineEdit>("edText")->setText("x");
    Get<QLineEdit>("edText")->setText("");
    Get<QPushButton>("btnSaveText")->click(); // empty text goes to the server too
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error).last(),
              "The text range is not formatted correctly (i.e. text:text)");
    EXPECT_EQ(Session.CallsOf(kRpcValtxtrg).back().Params, (TParamList{TParam::Txt("")}));

    // The server refusing the filing itself: its reason, the value kept in the editor.
    Server->SetRangesValid(true);
    Messages.Clear();
    // Validation passes this time and the filing itself is refused, so the message carries the
    // server's own words instead of the fixed text about the format.
    Server->RefuseNext(kRpcUpdttmp, "The value of \"Patient Name\" is not a valid range.");
    Get<QLineEdit>("edText")->setText("A:B");
    Get<QPushButton>("btnSaveText")->click();
    EXPECT_EQ(Messages.Texts(),
              QStringList{"The server did not file the change: The value of \"Patient Name\" is not a valid range."});
    EXPECT_EQ(Get<QLineEdit>("edText")->text(), "A:B");
    EXPECT_EQ(Stored("102"), nullptr);

    // A refused flag item: unchecked again, since the entry does not hold it.
    Messages.Clear();
    Server->RefuseNext(kRpcUpdttmp, "the entry belongs to another user");
    Check("lbScreenItems", "103");
    EXPECT_EQ(Messages.Boxes().size(), 1u);
    // Without an editor there is no typed value to keep, so the mark is the only thing to put
    // back.
    EXPECT_FALSE(List("lbScreenItems")->GetChecked(IndexOfID("lbScreenItems", "103")));
}

TEST_F(Criteria5ScreenTest, EditorSetupsReadTheStoredValue)
{
    const int saved = AddSaved("P", "D");
    Server->Entries()[saved].Screen = {
        {"105", {"x"}}, {"101", {"3260101^3261231"}}, {"108", {"M", "Q"}}, {"106", {"", ""}}};
    PickSaved(saved);
    ShowTab("tsScreen");
    Click("lbScreenItems", IndexOfID("lbScreenItems", "105"));
    // A stored value that fits neither choice leaves both unselected rather than falling back to
    // one of them.
    EXPECT_EQ(Radio("rgYesNo")->ItemIndex(), -1); // neither 1 nor 0
    EXPECT_FALSE(Get<QPushButton>("btnSaveYesNo")->isEnabled());
    Click("lbScreenItems", IndexOfID("lbScreenItems", "101"));
    EXPECT_EQ(Get<TmqDateBox>("dtBeginDate")->GetFMDate(), 3260101);
    EXPECT_EQ(Get<TmqDateBox>("dtEndDate")->GetFMDate(), 3261231);
    EXPECT_FALSE(Get<QPushButton>("btnSaveDateRange")->isEnabled());
    Get<TmqDateBox>("dtEndDate")->clear();
    // Clearing one end is an edit, yet the button stays disabled because a range needs both dates.
    EXPECT_FALSE(Get<QPushButton>("btnSaveDateRange")->isEnabled());
    Click("lbScreenItems", IndexOfID("lbScreenItems", "108"));
    EXPECT_EQ(CheckedIDs("lbSetOfCodes"), QStringList{"M"}); // Q is no code of the list
    Click("lbScreenItems", IndexOfID("lbScreenItems", "106"));
    EXPECT_EQ(List("lbPointer")->Count(), 0); // only empty lines
}

// Leaving a date box rewrites a date in the box's own form and empties anything else.
TEST_F(Criteria5ScreenTest, DateBoxExit)
{
    ShowTab("tsScreen");
    Check("lbScreenItems", "101");
    auto* begin = Get<TmqDateBox>("dtBeginDate");
    auto* end = Get<TmqDateBox>("dtEndDate");
    const std::pair<const char*, bool> cases[] = {
        {"12/18/2026", true}, {"T-30", true}, {"2026-02-30", false}, {"soon", false}};
    // The end date is valid throughout, so the save button below depends on the begin date alone.
    end->setText("12/31/2026");
    for (auto [typed, valid] : cases) {
        begin->setText(typed);
        // The date is read before leaving the box, because leaving rewrites or empties the text it
        // comes from. OnExit is raised by hand, so no focus has to move.
        const TFMDate date = begin->GetFMDate();
        emit begin->OnExit();
        EXPECT_EQ(begin->text(), valid ? begin->DisplayText(date) : QString()) << typed;
        EXPECT_EQ(Get<QPushButton>("btnSaveDateRange")->isEnabled(), valid) << typed;
    }
    // The visit dates of the Report Type tab follow the same rule.
    auto* visit = Get<TmqDateBox>("dbBeginDt");
    visit->setText("not a date");
    emit visit->OnExit();
    EXPECT_EQ(visit->text(), "");
}

TEST_F(Criteria5ScreenTest, SummaryOfEveryKind)
{
    const int saved = AddSaved("P", "D");
    auto& e = Server->Entries()[saved];
    e.Print = {{"4", 3}, {"1", 30}};
    e.Screen = {{"101", {"3260101^3261231"}},
                {"102", {"A:C"}},
                {"103", {"1"}},
                {"104", {"15-45"}},
                {"105", {"0"}},
                {"107", {"12", "ALL"}},
                {"108", {"F"}},
                {"114", {"A", "U"}}};
    e.SortItem = "204";
    PickSaved(saved);
    ShowTab("tsScreen");
    // These three are checked by hand because the entry cannot hold them as they stand: one has no
    // saved value and the other two cannot be filed.
    Check("lbScreenItems", "106"); // checked, its value never saved
    Check("lbScreenItems", "113"); // a kind the report cannot screen on
    Check("lbScreenItems", "115");
    EXPECT_TRUE(List("lbScreenItems")->GetChecked(IndexOfID("lbScreenItems", "113")));
    ShowTab("tsSummary");
    // This note follows the items filed with a value, but not the flag item, which has none, nor
    // the one whose value was not saved.
    const QString none = "      (entries without a value are not included)";
    // Criteria come in order of name, not as stored, so Age (104) leads although it was stored
    // fourth. Codes appear by name, and "0" for 105 as NO Pregnant. The print total is 3 + 30 + 2
    // = 35.
    const QStringList want = {
        "Selection Criteria:",
        "   Age",
        "      15-45",
        none,
        "   Case Manager (value not saved)",
        "   Community",
        "      Entry 12",
        "      Entry ALL",
        none,
        "   Date of Birth",
        "      " + DefaultDateFormat(3260101) + " to " + DefaultDateFormat(3261231),
        none,
        "   History of Abnormal Results",
        "      History of Abnormal Results",
        "   Last Procedure Result",
        "      ABNORMAL",
        "      UNSATISFACTORY",
        none,
        "   Patient Name",
        "      A:C",
        none,
        "   Pregnant",
        "      NO Pregnant",
        none,
        "   Sex",
        "      FEMALE",
        none,
        "Not applied:",
        "   Chart Note Text",
        "   Odd",
        "REPORT/OUTPUT Type:",
        "   PRINT Items Selected:",
        "      Age- column width 3",
        "      Patient Name- column width 30",
        "      Total Report width (including column margins - 2 spaces):  35",
        "",
        "SORT Item: ",
        "   Patients will be sorted by:  Age",
    };
    EXPECT_EQ(Summary(), want);
}

// A list item saved with no values: the summary says nothing can match.
TEST_F(Criteria5ScreenTest, SummaryOfAnItemWithNoValues)
{
    const int saved = AddSaved("P", "D");
    Server->Entries()[saved].Screen = {{"107", {}}, {"114", {}}};
    PickSaved(saved);
    ShowTab("tsSummary");
    // Six lines cover the heading, two for each item and the next section's heading. That last one
    // shows that no further note follows an item without values.
    EXPECT_EQ(Summary().mid(0, 6),
              (QStringList{"Selection Criteria:", "   Community",
                           "      (no values: nothing can match)", "   Last Procedure Result",
                           "      (no values: nothing can match)", "REPORT/OUTPUT Type:"}));
}

// Right after a pick the summary describes the definition, not the empty lists.
TEST_F(Criteria5ScreenTest, SummaryAfterAPickFillsTheListsFirst)
{
    PickSaved(AddSaved("P", "D"));
    // No other tab was shown since the pick, so the summary itself has to load the lists before it
    // can name their items.
    ShowTab("tsSummary");
    const QStringList summary = Summary();
    EXPECT_FALSE(summary.contains("   No Selection Criteria entered!"));
    EXPECT_TRUE(summary.contains("      Patient Name- column width 30"));
    EXPECT_TRUE(summary.contains("   Patients will be sorted by:  Community"));

    // With no screen items offered at all, no criteria and no print items are said.
    Server->SetOffered(u'S', "P", {});
    Server->SetOffered(u'P', "P", {});
    NewPanel();
    ShowTab("tsSummary");
    EXPECT_EQ(Summary().mid(0, 5),
              (QStringList{"Selection Criteria:", "   No Selection Criteria entered!",
                           "REPORT/OUTPUT Type:", "   PRINT Items Selected:",
                           "      No Print Items have been entered!"}));
}

} // namespace
