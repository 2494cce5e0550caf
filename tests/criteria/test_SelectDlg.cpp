#include "HostFixture.h"
#include "mqComboBox.h"
#include "mqListBox.h"
#include "mqSelectDlg.h"
#include "mqWHealthMRUtil.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kCommunitiesList = QStringLiteral("ZEMOWHRP SRCLIST^9999999.05");
const QString kAllCommunities = QStringLiteral("ALL^All Communities");

class SelectDlgTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        Session.SetLines(kRpcSrclist,
                         {QStringLiteral("56^EAST"), QStringLiteral("12^NORTH"),
                          QStringLiteral("34^SOUTH"), QStringLiteral("007^WEST"),
                          QStringLiteral("X1^WEST END"), QStringLiteral("X2^WEST FIELD")});
    }

    void Open(const QStringList& lines)
    {
        Dlg = std::make_unique<TfrmSelectDlg>();
        Dlg->Setup(kCommunitiesList, QStringLiteral("All Communities"),
                   QStringLiteral("Community Selection Dialog"), lines);
        Combo = Dlg->findChild<TmqComboBox*>(QStringLiteral("mqComboBox2"));
        List = Dlg->findChild<TmqListBox*>(QStringLiteral("mqListBox1"));
        ASSERT_NE(Combo, nullptr);
        ASSERT_NE(List, nullptr);
    }

    // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value.
    template <typename T = QPushButton> T* Button(const char* name) const
    {
        auto* b = Dlg->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    // QAbstractButton covers push buttons and tool buttons alike. In Qt, click() does nothing on a
    // disabled button, so a click also respects the enabled state.
    void Click(const char* name) const { Button<QAbstractButton>(name)->click(); }

    // Chooses the combo line of that name and presses ">".
    void Add(const QString& name)
    {
        // Names are compared whole, so WEST does not pick WEST END. If nothing matches, the old
        // choice stays, and the check after the loop stops the add.
        for (int i = 0; i < Combo->Count(); ++i)
            if (Combo->GetDisplayText(i) == name)
                Combo->SetItemIndex(i);
        ASSERT_EQ(Combo->GetDisplayText(Combo->GetItemIndex()), name);
        Click("btnAddSel");
    }

    QStringList Lines() const { return List->Items().Lines(); }
    bool Enabled(const char* name) const { return Button<QAbstractButton>(name)->isEnabled(); }
    // Asks isHidden because the dialog is usually never shown here, and isVisible would then be
    // false for every child widget.
    bool AddAllShown() const { return !Button("btnAddAll")->isHidden(); }

    std::unique_ptr<TfrmSelectDlg> Dlg;
    // Combo and List are children of the dialog that Dlg owns, and are valid only until the next
    // Open.
    TmqComboBox* Combo = nullptr;
    TmqListBox* List = nullptr;
};

TEST_F(SelectDlgTest, OpensOnTheCallersLinesAndPagesThroughTheProcedure)
{
    Open({QStringLiteral("12^NORTH"), QStringLiteral("34^SOUTH")});
    EXPECT_EQ(Dlg->windowTitle(), QStringLiteral("Community Selection Dialog"));
    EXPECT_EQ(Lines(), (QStringList{"12^NORTH", "34^SOUTH"}));
    EXPECT_EQ(List->GetDisplayText(1), QStringLiteral("SOUTH"));
    EXPECT_FALSE(AddAllShown());
    EXPECT_FALSE(Dlg->AllState());
    EXPECT_FALSE(Enabled("btnUp"));
    EXPECT_FALSE(Enabled("btnDown"));
    EXPECT_TRUE(Enabled("btnOK"));

    ASSERT_EQ(Session.CountOf(kRpcSrclist), 1);
    const TParamList p = Session.CallsOf(kRpcSrclist)[0].Params;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0], TParam::Txt(QStringLiteral("9999999.05")));
    EXPECT_EQ(p[1], TParam::Txt(QString()));
    EXPECT_EQ(p[2], TParam::Int(1));
    EXPECT_EQ(p[3], TParam::Int(30));
    EXPECT_EQ(Combo->Count(), 6);
    EXPECT_EQ(Combo->GetDisplayText(0), QStringLiteral("EAST"));
}

// The two lists share the width, so that a name shown whole on the left is not cut on the
// right.
TEST_F(SelectDlgTest, ChosenListAsWideAsTheFileEntries)
{
    Open({QStringLiteral("12^NORTH")});
    Dlg->show();
    // Widget sizes are settled only once the dialog is shown and its layout events have run. The
    // width check allows 6 pixels of difference.
    QApplication::processEvents();
    EXPECT_EQ(Dlg->size(), QSize(435, 341));
    EXPECT_NEAR(List->width(), Combo->ListView()->width(), 6);
}

TEST_F(SelectDlgTest, SpecWithoutCaretSendsEmptyFirstParameter)
{
    // The reply is registered under the whole spec, since without a caret all of it is the
    // procedure name.
    Session.SetLines(QStringLiteral("ZEMOWH OTHER"), {QStringLiteral("1^ONE")});
    TfrmSelectDlg dlg;
    dlg.Setup(QStringLiteral("ZEMOWH OTHER"), QString(), QString(), {});
    const auto calls = Session.CallsOf(QStringLiteral("ZEMOWH OTHER"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Params[0], TParam::Txt(QString()));
    EXPECT_EQ(calls[0].Params[3], TParam::Int(30));
}

// The ALL entry: current at opening, replaced by the first entry added, offered again by ">>";
// with ">>" shown an empty list cannot be confirmed.
TEST_F(SelectDlgTest, AllEntryRules)
{
    Open({kAllCommunities});
    EXPECT_TRUE(Dlg->AllState());
    EXPECT_EQ(List->ItemIndex(), 0);
    EXPECT_TRUE(AddAllShown());

    Add(QStringLiteral("NORTH"));
    EXPECT_EQ(Lines(), QStringList{"12^NORTH"});
    EXPECT_FALSE(Dlg->AllState());
    EXPECT_TRUE(AddAllShown()); // shown for the whole call
    Add(QStringLiteral("SOUTH"));
    EXPECT_EQ(Lines(), (QStringList{"12^NORTH", "34^SOUTH"}));

    Click("btnAddAll");
    EXPECT_EQ(Lines(), QStringList{kAllCommunities});
    EXPECT_TRUE(Dlg->AllState());
    EXPECT_EQ(List->ItemIndex(), 0);
    EXPECT_TRUE(List->Selected(0));

    // Removing the ALL line ends the ALL state: later entries are kept together.
    Click("btnRemoveSel");
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_FALSE(Enabled("btnOK"));
    Add(QStringLiteral("EAST"));
    EXPECT_TRUE(Enabled("btnOK"));
    Add(QStringLiteral("WEST"));
    EXPECT_EQ(Lines(), (QStringList{"56^EAST", "007^WEST"}));

    Messages.QueueAnswer(true);
    Click("btnRemoveAllSel");
    EXPECT_FALSE(Enabled("btnOK"));
    Click("btnAddAll");
    EXPECT_TRUE(Enabled("btnOK"));
    EXPECT_TRUE(Messages.TextsOf(FakeMessages::TKind::Info).isEmpty());
}

TEST_F(SelectDlgTest, DuplicatesAreIgnoredSilently)
{
    // The list already holds 7 and the combo offers 007. As numbers they are equal, so the add is
    // dropped and the line keeps its original spelling, 7^WEST.
    Open({QStringLiteral("7^WEST")});
    Add(QStringLiteral("WEST")); // "007" and "7" are one entry
    Add(QStringLiteral("NORTH"));
    Add(QStringLiteral("NORTH"));
    // IDs that are not numbers are told apart by their text.
    Add(QStringLiteral("WEST END"));
    // X1 and X2 must both be kept: a comparison that turned any non-number into 0 would take the
    // second for a duplicate.
    Add(QStringLiteral("WEST FIELD"));
    Add(QStringLiteral("WEST END"));
    EXPECT_EQ(Lines(), (QStringList{"7^WEST", "12^NORTH", "X1^WEST END", "X2^WEST FIELD"}));
    EXPECT_TRUE(Messages.Boxes().empty());
}

TEST_F(SelectDlgTest, AddingNeedsAChosenEntry)
{
    Open({QStringLiteral("12^NORTH")});
    // Index -1 clears the choice, which makes the button report instead of adding.
    Combo->SetItemIndex(-1);
    Click("btnAddSel");
    EXPECT_EQ(Messages.Texts(), QStringList{"Please select an item to Add."});
    EXPECT_EQ(Lines(), QStringList{"12^NORTH"});
}

// "<<" on an empty list informs; otherwise it asks, and Yes removes every line, selected
// or not.
TEST_F(SelectDlgTest, RemoveAllAsksFirst)
{
    struct TCase
    {
        const char* Name;
        QStringList Start;
        bool Answer;
        QStringList Texts;
        QStringList After;
        bool OKEnabled;
    };
    const QString ask = QStringLiteral("This button will remove all selected items. OK?");
    const TCase cases[] = {
        {"empty", {}, true, {"There are no items to remove."}, {}, true},
        {"no", {"12^NORTH", "34^SOUTH"}, false, {ask}, {"12^NORTH", "34^SOUTH"}, true},
        {"yes", {"12^NORTH", "34^SOUTH"}, true, {ask}, {}, true},
        {"yes_with_all", {kAllCommunities}, true, {ask}, {}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Messages.Clear();
        Open(c.Start);
        if (List->Count() > 0)
            List->SetSelected(0, false);
        Messages.SetDefaultAnswer(c.Answer);
        Click("btnRemoveAllSel");
        EXPECT_EQ(Messages.Texts(), c.Texts);
        EXPECT_EQ(Lines(), c.After);
        EXPECT_EQ(Enabled("btnOK"), c.OKEnabled);
        if (!c.Texts.isEmpty() && c.Texts[0] == ask) {
            EXPECT_EQ(Messages.Boxes()[0].Kind, FakeMessages::TKind::YesNo);
        }
    }
}

TEST_F(SelectDlgTest, RemoveSelectedTakesEverySelectedLine)
{
    Open({QStringLiteral("12^NORTH"), QStringLiteral("34^SOUTH"), QStringLiteral("56^EAST"),
          QStringLiteral("7^WEST")});
    // Rows 2 and 3 are neighbours on purpose: removing row 2 moves 7^WEST up into its place, and a
    // loop that ignored the shift would leave it behind.
    List->SetSelected(0, true);
    List->SetSelected(2, true);
    List->SetSelected(3, true);
    Click("btnRemoveSel");
    EXPECT_EQ(Lines(), QStringList{"34^SOUTH"});
    EXPECT_TRUE(Messages.Boxes().empty());
}

TEST_F(SelectDlgTest, MovingAndArrowStates)
{
    Open({});
    Add(QStringLiteral("EAST"));
    // A single line has nowhere to move, so both arrows are off.
    EXPECT_FALSE(Enabled("btnUp"));
    EXPECT_FALSE(Enabled("btnDown"));
    Add(QStringLiteral("NORTH"));
    Add(QStringLiteral("SOUTH"));
    // An added line becomes the current one, so the moves below start from SOUTH at index 2.
    EXPECT_EQ(List->ItemIndex(), 2);
    EXPECT_TRUE(Enabled("btnUp"));
    EXPECT_FALSE(Enabled("btnDown")); // the last line cannot go down

    Click("btnUp");
    EXPECT_EQ(Lines(), (QStringList{"56^EAST", "34^SOUTH", "12^NORTH"}));
    // The current index follows the moved line from 2 to 1, and the selection moves along with it.
    // A selection count of 1 shows the old row was released, so a second click moves the same line
    // again.
    EXPECT_EQ(List->ItemIndex(), 1);
    EXPECT_TRUE(List->Selected(1));
    EXPECT_EQ(List->SelCount(), 1);
    Click("btnUp");
    EXPECT_EQ(Lines(), (QStringList{"34^SOUTH", "56^EAST", "12^NORTH"}));
    EXPECT_FALSE(Enabled("btnUp")); // the first line cannot go up
    EXPECT_TRUE(Enabled("btnDown"));
    Click("btnDown");
    EXPECT_EQ(Lines(), (QStringList{"56^EAST", "34^SOUTH", "12^NORTH"}));

    // Moving to another line sets the arrows for it.
    List->SetItemIndex(2);
    EXPECT_TRUE(Enabled("btnUp"));
    EXPECT_FALSE(Enabled("btnDown"));
}

TEST_F(SelectDlgTest, EnterAddsTheEntryNamedInTheBox)
{
    Open({});
    struct TCase
    {
        const char* Typed;
        QStringList After;
    };
    // The cases build on one another in a single dialog, so After lists everything added so far.
    // Matching ignores case, WEST E is completed to WEST END, and Enter in an empty box adds
    // nothing.
    const TCase cases[] = {
        {"south", {"34^SOUTH"}},
        {"NOR", {"34^SOUTH", "12^NORTH"}}, // completed to NORTH while typing
        {"WEST E", {"34^SOUTH", "12^NORTH", "X1^WEST END"}},
        {"", {"34^SOUTH", "12^NORTH", "X1^WEST END"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        // Starts each case from an empty box, because completion depends on the text already
        // there.
        Combo->EditBox()->clear();
        QTest::keyClicks(Combo->EditBox(), QString::fromLatin1(c.Typed));
        QTest::keyClick(Combo->EditBox(), Qt::Key_Return);
        EXPECT_EQ(Lines(), c.After);
    }
    // Text that names no line adds nothing.
    Combo->EditBox()->setText(QStringLiteral("NOWHERE"));
    QTest::keyClick(Combo->EditBox(), Qt::Key_Return);
    EXPECT_EQ(Lines().size(), 3);
}

// After an entry is added (here by a double click) the search box is empty: what is typed
// next is a search of its own, and Enter adds what it finds.
TEST_F(SelectDlgTest, SearchStartsAfreshAfterAnAdd)
{
    Open({});
    Dlg->show();
    Combo->SetItemIndex(2);
    ASSERT_EQ(Combo->GetText(), QStringLiteral("SOUTH"));
    emit Combo->OnDblClick();
    ASSERT_EQ(Lines(), QStringList{"34^SOUTH"});
    EXPECT_EQ(Combo->GetText(), QString());
    // A double click, like ">", goes on to OK; Enter in the search box stays there.
    EXPECT_EQ(Dlg->focusWidget(), Button("btnOK"));
    QTest::keyClicks(Combo->EditBox(), QStringLiteral("east"));
    EXPECT_EQ(Combo->GetText(), QStringLiteral("EAST"));
    QTest::keyClick(Combo->EditBox(), Qt::Key_Return);
    EXPECT_EQ(Lines(), (QStringList{"34^SOUTH", "56^EAST"}));
    EXPECT_EQ(Dlg->focusWidget(), Combo->EditBox());
    Combo->SetItemIndex(1);
    Click("btnAddSel");
    EXPECT_EQ(Dlg->focusWidget(), Button("btnOK"));
}

// Entries stored in capitals: what is typed shows in capitals at once, matching or not. A list
// with small letters in its entries keeps the letters as typed.
TEST_F(SelectDlgTest, TypedTextTakesTheCaseOfTheEntries)
{
    struct TCase
    {
        QStringList Entries;
        const char* Typed;
        const char* Shown;
    };
    const TCase cases[] = {
        {{"56^EAST", "12^NORTH", "34^SOUTH", "7^GREY WOLF"}, "grey abc", "GREY ABC"},
        {{"56^EAST", "12^NORTH", "34^SOUTH", "7^GREY WOLF"}, "zzq", "ZZQ"},
        {{"56^EAST", "12^NORTH", "34^SOUTH", "7^GREY WOLF"}, "sou", "SOUTH"},
        {{"1^Blue ridge", "2^Cedar Hill"}, "zzq", "zzq"},
        {{"1^Blue ridge", "2^Cedar Hill"}, "GREY abc", "GREY abc"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        Session.SetLines(kRpcSrclist, c.Entries);
        Open({});
        QTest::keyClicks(Combo->EditBox(), QString::fromLatin1(c.Typed));
        EXPECT_EQ(Combo->EditBox()->text(), QString::fromLatin1(c.Shown));
    }
    // The cursor stays at the end of the typing: the next letters follow.
    Session.SetLines(kRpcSrclist, {"56^EAST", "7^GREY WOLF"});
    Open({});
    QTest::keyClicks(Combo->EditBox(), QStringLiteral("gr"));
    QTest::keyClick(Combo->EditBox(), Qt::Key_Delete); // the completed tail
    QTest::keyClicks(Combo->EditBox(), QStringLiteral("x y"));
    EXPECT_EQ(Combo->EditBox()->text(), QStringLiteral("GRX Y"));
}

// Runs ExecuteSelectDlg, acting on the dialog once it shows.
int Execute(QStringList& lines, const std::function<void(QWidget*)>& act)
{
    QTimer::singleShot(0, [&act]() {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        act(w);
    });
    return ExecuteSelectDlg(kCommunitiesList, QStringLiteral("All Communities"),
                            QStringLiteral("Community Selection Dialog"), lines);
}

// Takes an index in the combo's order and finds the widgets from the window itself, as the
// fixture's Combo and List are not set for a dialog made by ExecuteSelectDlg.
void ChooseAndAdd(QWidget* w, int comboLine)
{
    w->findChild<TmqComboBox*>(QStringLiteral("mqComboBox2"))->SetItemIndex(comboLine);
    w->findChild<QPushButton*>(QStringLiteral("btnAddSel"))->click();
}

TEST_F(SelectDlgTest, OkReturnsTheChosenLinesCancelKeepsTheCallers)
{
    QStringList lines{kAllCommunities};
    QString caption;
    int result = Execute(lines, [&](QWidget* w) {
        caption = w->windowTitle();
        ChooseAndAdd(w, 1);
        ChooseAndAdd(w, 0);
        w->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(caption, QStringLiteral("Community Selection Dialog"));
    EXPECT_EQ(lines, (QStringList{"12^NORTH", "56^EAST"}));

    const QStringList before = lines;
    bool comboEmptied = false;
    result = Execute(lines, [&](QWidget* w) {
        for (int i = 2; i < 6; ++i)
            ChooseAndAdd(w, i);
        w->findChild<QPushButton*>(QStringLiteral("btnAddAll"))->click(); // hidden, still works
        w->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        comboEmptied = w->findChild<TmqComboBox*>(QStringLiteral("mqComboBox2"))->Count() == 0;
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(comboEmptied);
    EXPECT_EQ(lines, before);

    // Enter in the combo box adds the entry it names and leaves the dialog open; the focus
    // stays in the search box, where a second Enter does nothing. Enter on a button presses
    // that one, and in the chosen list does nothing.
    bool openAfterEnter = false;
    result = Execute(lines, [&](QWidget* w) {
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        QLineEdit* edit = w->findChild<TmqComboBox*>(QStringLiteral("mqComboBox2"))->EditBox();
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("WEST"));
        QTest::keyClick(edit, Qt::Key_Return);
        auto* list = w->findChild<TmqListBox*>(QStringLiteral("mqListBox1"));
        w->findChild<TmqComboBox*>(QStringLiteral("mqComboBox2"))->SetItemIndex(2); // SOUTH
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return); // neither closes nor adds
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(list->Count(), 3);
        auto* remove = w->findChild<QPushButton*>(QStringLiteral("btnRemoveSel"));
        remove->setFocus();
        QTest::keyClick(remove, Qt::Key_Return);
        edit->clear();
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("SOUTH"));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(edit->hasFocus());
        EXPECT_EQ(list->Count(), 3);
        QTest::keyClick(edit, Qt::Key_Return);
        openAfterEnter = w->isVisible();
        EXPECT_EQ(list->Count(), 3);
        auto* ok = w->findChild<QPushButton*>(QStringLiteral("btnOK"));
        ok->setFocus();
        QTest::keyClick(ok, Qt::Key_Return);
        if (w->isVisible())
            static_cast<QDialog*>(w)->reject();
    });
    EXPECT_TRUE(openAfterEnter);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(lines, (QStringList{"12^NORTH", "56^EAST", "34^SOUTH"}));

    // Without the ALL entry the list may be emptied and confirmed.
    result = Execute(lines, [&](QWidget* w) {
        Messages.QueueAnswer(true);
        w->findChild<QPushButton*>(QStringLiteral("btnRemoveAllSel"))->click();
        auto* ok = w->findChild<QPushButton*>(QStringLiteral("btnOK"));
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(lines.isEmpty());
}

} // namespace

// The dialog opens wide enough for the longest entry of the first page: no name is cut.
TEST_F(SelectDlgTest, OpensWideEnoughForTheLongestEntry)
{
    Session.SetLines(kRpcSrclist, {QStringLiteral("1^BREAST CYST ASPIRATION, LEFT"),
                                   QStringLiteral("2^PAP")});
    Open({});
    Dlg->show();
    QCoreApplication::processEvents();
    QListView* view = Combo->ListView();
    EXPECT_GE(view->viewport()->width(),
              view->fontMetrics().horizontalAdvance(Combo->GetDisplayText(0)));
    EXPECT_GE(List->width(), view->width() - 2);
}
