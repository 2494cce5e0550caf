// The Report Type tab and the life of the working entry.

#include "Criteria5Fixture.h"
#include "mqCriteriaText.h"
#include "mqWHealthMRUtil.h"

#include <QAbstractItemView>

namespace {

using Criteria5Definition = Criteria5Fixture;

// Compared whole with the text of the warning box, so the wording and the "\r\n" must match
// exactly. The two constants differ in one phrase, which shows whether the report type or the
// definition choice raised the question.
const QString kMsgType =
    "This action will remove the current report definitions.\r\nReport Type: Are you sure?";
const QString kMsgDef =
    "This action will remove the current report definitions.\r\nReport Def: Are you sure?";

// Three tab changes yield one create call: the first finds no working entry and has one made, and
// the later ones reuse it. Cancel then sends the matching delete.
TEST_F(Criteria5Definition, FirstTabChangeCreatesOneEntryThatCancelDeletes)
{
    EXPECT_EQ(Panel->TmpFileIEN(), "");
    ShowTab("tsPrint");
    ShowTab("tsGeneral");
    ShowTab("tsSort");
    EXPECT_EQ(Session.CountOf(kRpcCreatmp), 1);
    // Copied now because CancelCriteria empties TmpFileIEN, and the number is still needed to ask
    // the server whether the entry is gone.
    const QString ien = Panel->TmpFileIEN();
    ASSERT_TRUE(Server->Exists(ien));
    EXPECT_TRUE(Panel->CreatedNewEntry());
    // The comparison covers order and kind as well: the user number as an integer first, then the
    // report type, which is "P" on a panel where no type was chosen.
    EXPECT_EQ(Session.CallsOf(kRpcCreatmp)[0].Params,
              (TParamList{TParam::Int(User.FNumber), TParam::Txt("P")}));

    Panel->CancelCriteria();
    EXPECT_FALSE(Server->Exists(ien));
    EXPECT_EQ(Panel->TmpFileIEN(), "");
    EXPECT_FALSE(Panel->CreatedNewEntry());
    Panel->CancelCriteria(); // nothing more to delete
    EXPECT_EQ(Session.CountOf(kRpcDeltmp), 1);
}

TEST_F(Criteria5Definition, DestroyingThePanelDeletesNothing)
{
    ShowTab("tsScreen");
    const QString ien = Panel->TmpFileIEN();
    // Destroys the panel without CancelCriteria, the call that does delete a created entry. The
    // number has to be copied before this, since Panel is null afterwards.
    Panel.reset();
    EXPECT_TRUE(Server->Exists(ien));
    EXPECT_EQ(Session.CountOf(kRpcDeltmp), 0);
}

TEST_F(Criteria5Definition, NoEntryFromTheServerIsSaidOnceAndLeavesTheListsEmpty)
{
    // Set up before the tab change because the create call is made inside it. It refuses a single
    // call, so the later change to the sort tab succeeds.
    Server->RefuseNext(kRpcCreatmp, "the user number is not the caller's");
    ShowTab("tsPrint");
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error),
              QStringList{"The report definition could not be started on the server: the user "
                          "number is not the caller's"});
    EXPECT_EQ(Panel->TmpFileIEN(), "");
    EXPECT_EQ(List("lbPrintItems")->Count(), 0);
    // With no entry the print tab does not even ask the server for its items, which is why its
    // list stays empty.
    EXPECT_EQ(Session.CountOf(kRpcGritems), 0);
    // The next tab change tries again, and the tab then loads.
    ShowTab("tsSort");
    // Still the one box from the refused call: the successful retry adds no message.
    EXPECT_EQ(Messages.Boxes().size(), 1u);
    EXPECT_TRUE(Server->Exists(Panel->TmpFileIEN()));
    EXPECT_EQ(List("lbSortItems")->Count(), 3);
}

TEST_F(Criteria5Definition, ReportTypeChange)
{
    auto* selAll = Get<QCheckBox>("ckbSelAll");
    EXPECT_EQ(selAll->text(), "Search All WH Patients"); // set by the restore
    EXPECT_FALSE(Get<QWidget>("gbVisitDate")->isVisibleTo(Panel.get()));

    // Before any tab change: no question, the definition controls reset.
    Radio("rgCountType")->SelectByCode("S");
    // The count type was set to "S" just before, so finding "D" below proves that the type change
    // resets it.
    Radio("rgReportType")->SelectByCode("R");
    EXPECT_TRUE(Messages.Boxes().empty());
    EXPECT_EQ(selAll->text(), "Search All WH Procedures");
    EXPECT_TRUE(Get<QWidget>("gbVisitDate")->isVisibleTo(Panel.get()));
    EXPECT_EQ(Radio("rgCountType")->Code(), "D");

    ShowTab("tsPrint");
    const QString ien = Panel->TmpFileIEN();
    EXPECT_EQ(List("lbPrintItems")->Count(), 2);
    ShowTab("tsGeneral");
    // Any nonzero date will do here: it makes the 0 read after the accepted change a sign of
    // clearing and not of a box that was empty all along.
    Get<TmqDateBox>("dbBeginDt")->SetFMDate(3260101);

    // Declined: asked once as a warning, the previous choice back, nothing else changes.
    Messages.QueueAnswer(false);
    // The question is asked inside this call, so the answer must already be queued. Putting the
    // choice back to "R" is a change of the same radio group, and the count of one box shows that
    // it does not ask again.
    Radio("rgReportType")->SelectByCode("P");
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::WarnOKCancel), QStringList{kMsgType});
    EXPECT_EQ(Messages.Boxes().size(), 1u);
    EXPECT_EQ(Radio("rgReportType")->Code(), "R");
    EXPECT_EQ(Panel->TmpFileIEN(), ien);
    EXPECT_EQ(List("lbPrintItems")->Count(), 2);
    EXPECT_EQ(selAll->text(), "Search All WH Procedures");

    // Accepted: the entry is deleted, the lists and dates cleared.
    Messages.QueueAnswer(true);
    Radio("rgReportType")->SelectByCode("P");
    EXPECT_FALSE(Server->Exists(ien));
    EXPECT_EQ(Panel->TmpFileIEN(), "");
    EXPECT_EQ(List("lbPrintItems")->Count(), 0);
    EXPECT_EQ(Get<TmqDateBox>("dbBeginDt")->GetFMDate(), 0);
    EXPECT_FALSE(Get<QWidget>("gbVisitDate")->isVisibleTo(Panel.get()));
    ShowTab("tsPrint");
    // The deleted entry was made for "R". The next tab change makes a new one, which must carry
    // the type chosen since.
    EXPECT_EQ(Server->Entry(Panel->TmpFileIEN())->ReportType, "P");
}

// Total Count Only hides Print Fields and Sort Field; sub-counts hide Print Fields.
TEST_F(Criteria5Definition, CountTypeRule)
{
    struct TCase
    {
        const char* Code;
        bool Print, Sort, SaveLogic;
    };
    // The order matters: "T" hides both tabs, "S" must bring the sort tab back, and "D" must bring
    // back the print tab, so showing again is tested as well as hiding.
    const TCase cases[] = {
        {"T", false, false, false}, {"S", false, true, false}, {"D", true, true, true}};
    // Checked before the loop to show that "T" and "S" only disable the box: the tick survives and
    // is still there when "D" enables it again.
    Get<QCheckBox>("ckbSaveLogic")->setChecked(true);
    for (const TCase& c : cases) {
        Radio("rgCountType")->SelectByCode(c.Code);
        EXPECT_EQ(TabVisible("tsPrint"), c.Print) << c.Code;
        EXPECT_EQ(TabVisible("tsSort"), c.Sort) << c.Code;
        EXPECT_TRUE(TabVisible("tsScreen") && TabVisible("tsSummary")) << c.Code;
        EXPECT_EQ(Get<QCheckBox>("ckbSaveLogic")->isEnabled(), c.SaveLogic) << c.Code;
        EXPECT_TRUE(Get<QCheckBox>("ckbSaveLogic")->isChecked()) << c.Code;
    }
}

TEST_F(Criteria5Definition, SavedDefinitionsOfferedAndPicked)
{
    const int saved = AddSaved("P", "S");
    AddSaved("R"); // another report type
    const int temp = AddSaved("P");
    // Of the three entries, one has the wrong type and this one has its saved flag taken away, so
    // exactly one is left to offer.
    Server->Entries()[temp].SaveLogic = false; // not saved

    // No entry yet: no question.
    Radio("rgReportDef")->SelectByCode("U");
    EXPECT_TRUE(Messages.Boxes().empty());
    auto* box = Get<TFMComboBox>("cbExRepDef");
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(Get<QCheckBox>("ckbSaveLogic")->isEnabled());
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->IENOf(0), QString::number(saved));
    // In M the comma between the two conditions means "and": piece 2 of the zero node must be true
    // and piece 6 must equal the current report type, "P".
    EXPECT_EQ(Panel->findChild<TFMLister*>("lstrExRepDef")->Screen(),
              "I $P(^(0),U,2),$P(^(0),U,6)=\"P\"");

    PickSaved(saved);
    // The box names the definition, not its entry ("WH GR 7").
    EXPECT_EQ(box->currentText(), "Pregnant patients by community");
    EXPECT_EQ(Panel->TmpFileIEN(), QString::number(saved));
    // The picked entry becomes the working entry but does not count as created by this panel. That
    // is why the Cancel below leaves it on the server.
    EXPECT_FALSE(Panel->CreatedNewEntry());
    EXPECT_EQ(Get<QLineEdit>("edReportName")->text(), "Pregnant patients by community");
    EXPECT_TRUE(Get<QCheckBox>("cbSeparatePage")->isChecked());
    EXPECT_EQ(Radio("rgCountType")->Code(), "S");
    EXPECT_TRUE(Get<QCheckBox>("ckbSaveLogic")->isChecked());
    EXPECT_FALSE(Get<QWidget>("gbReportName")->isEnabled());

    // Its lists fill from the saved definition; Cancel deletes nothing.
    ShowTab("tsSort");
    EXPECT_EQ(CheckedIDs("lbSortItems"), QStringList{"202"});
    // The sort tab works on the picked entry, so the tab change has no need to create one.
    EXPECT_EQ(Session.CountOf(kRpcCreatmp), 0);
    Panel->CancelCriteria();
    EXPECT_TRUE(Server->Exists(QString::number(saved)));
    EXPECT_EQ(Session.CountOf(kRpcDeltmp), 0);

    // Back to a new definition: no entry, and the name can be given again.
    ShowTab("tsGeneral");
    Radio("rgReportDef")->SelectByCode("C");
    EXPECT_EQ(Panel->TmpFileIEN(), "");
    EXPECT_TRUE(Get<QWidget>("gbReportName")->isEnabled());
    EXPECT_FALSE(Get<QWidget>("cbExRepDef")->isEnabled());
}

TEST_F(Criteria5Definition, PickingASavedDefinitionDeletesTheEntryThisRunCreated)
{
    // The unknown code must not disturb the radio group: the "S" selected next is still expected
    // after the pick.
    const int saved = AddSaved("P", "X"); // a count type that is none of T, S, D
    Radio("rgCountType")->SelectByCode("S");
    ShowTab("tsScreen");
    const QString temp = Panel->TmpFileIEN();
    ShowTab("tsGeneral");
    Messages.QueueAnswer(true);
    Radio("rgReportDef")->SelectByCode("U");
    EXPECT_EQ(Messages.Texts(), QStringList{kMsgDef});
    EXPECT_FALSE(Server->Exists(temp));

    // A tab change before the pick makes another entry, which the pick deletes.
    ShowTab("tsScreen");
    const QString second = Panel->TmpFileIEN();
    ASSERT_TRUE(Server->Exists(second));
    ShowTab("tsGeneral");
    PickSaved(saved);
    // Replacing the working entry deletes the old one because this run created it. The saved
    // definition that takes its place must survive the Cancel below.
    EXPECT_FALSE(Server->Exists(second));
    EXPECT_EQ(Radio("rgCountType")->Code(), "S"); // unchanged
    Panel->CancelCriteria();
    EXPECT_TRUE(Server->Exists(QString::number(saved)));
}

TEST_F(Criteria5Definition, DecliningTheDefinitionChangeAsksOnce)
{
    ShowTab("tsScreen");
    ShowTab("tsGeneral");
    Messages.QueueAnswer(false);
    Radio("rgReportDef")->SelectByCode("U");
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::WarnOKCancel), QStringList{kMsgDef});
    EXPECT_EQ(Messages.Boxes().size(), 1u);
    // The choice goes back to "C" without a second question, and both the entry and the disabled
    // definition box stay as they were.
    EXPECT_EQ(Radio("rgReportDef")->Code(), "C");
    EXPECT_TRUE(Server->Exists(Panel->TmpFileIEN()));
    EXPECT_FALSE(Get<QWidget>("cbExRepDef")->isEnabled());
}

TEST_F(Criteria5Definition, SearchAllAndSaveLogicBoxes)
{
    auto* all = Get<QCheckBox>("ckbSelAll");
    auto* templ = Get<TFMComboBoxLookUp>("cblkSearchTemplate");
    EXPECT_FALSE(templ->isEnabled());
    all->setChecked(false);
    EXPECT_TRUE(templ->isEnabled());
    // Gives the lookup some text, so that the check below shows ticking "search all" empties it as
    // well as disabling it.
    templ->setEditText("PREGNANT");
    all->setChecked(true);
    EXPECT_FALSE(templ->isEnabled());
    EXPECT_EQ(templ->currentText(), "");

    auto* logic = Get<QCheckBox>("ckbSaveLogic");
    EXPECT_FALSE(Get<QLineEdit>("edReportName")->isEnabled());
    logic->setChecked(true);
    EXPECT_TRUE(Get<QLineEdit>("edReportName")->isEnabled());
    logic->setChecked(false);
    EXPECT_FALSE(Get<QLineEdit>("edReportName")->isEnabled());
}

// A definition restored, then let go by a report type change: the new definition has no name,
// and the name box can be used again.
TEST_F(Criteria5Definition, NewDefinitionAfterATypeChangeHasNoName)
{
    const int saved = AddSaved("P", "D");
    PickSaved(saved);
    QString message;
    ASSERT_TRUE(Panel->ValidateCriteria(message)) << message.toStdString();
    // Round trip: the criteria text of the first panel is split into lines and a new panel is
    // restored from them, with the saved definition as its working entry.
    NewPanel(CaptureTextToLines(Panel->GetCriteria()));
    ASSERT_EQ(Get<QLineEdit>("edReportName")->text(), "Pregnant patients by community");
    EXPECT_FALSE(Get<QWidget>("gbReportName")->isEnabled()); // as when it was picked

    Messages.QueueAnswer(true);
    Radio("rgReportType")->SelectByCode("R");
    EXPECT_EQ(Get<QLineEdit>("edReportName")->text(), "");
    EXPECT_TRUE(Get<QWidget>("gbReportName")->isEnabled());
    EXPECT_EQ(Panel->TmpFileIEN(), "");
    Get<TmqDateBox>("dbBeginDt")->SetFMDate(3260101);
    Get<TmqDateBox>("dbEndDt")->SetFMDate(3261231);
    ShowTab("tsPrint");
    Check("lbPrintItems", "8");
    ShowTab("tsSort");
    ASSERT_TRUE(Panel->ValidateCriteria(message)) << message.toStdString();
    // Stops the test if the panel still works on the saved definition, so the empty name and type
    // "R" below are known to belong to a new entry.
    ASSERT_NE(Panel->TmpFileIEN(), QString::number(saved));
    EXPECT_EQ(WorkingEntry()->ReportName, "");
    EXPECT_EQ(WorkingEntry()->ReportType, "R");
}

// A refused pick leaves the entry, its lists and the box as they were.
TEST_F(Criteria5Definition, RefusedPickLeavesThePanelAsItWas)
{
    const int saved = AddSaved("P", "D");
    // Chosen while there is no entry, so no question comes up. The tab change that follows then
    // creates the entry that the refused pick must not lose.
    Radio("rgReportDef")->SelectByCode("U");
    ShowTab("tsPrint");
    const QString temp = Panel->TmpFileIEN();
    Check("lbPrintItems", "2");
    ShowTab("tsGeneral");
    Server->RefuseNext(kRpcPickdef, "no such report definition entry");
    PickSaved(saved);
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error),
              QStringList{"The report definition cannot be used: no such report definition entry"});
    EXPECT_EQ(Panel->TmpFileIEN(), temp);
    EXPECT_TRUE(Panel->CreatedNewEntry());
    EXPECT_TRUE(Server->Exists(temp));
    EXPECT_EQ(CheckedIDs("lbPrintItems"), QStringList{"2"});
    // Nothing had been picked before, so the box returns to no selection instead of showing the
    // refused definition.
    EXPECT_EQ(Get<TFMComboBox>("cbExRepDef")->currentIndex(), -1);
    EXPECT_EQ(Get<QLineEdit>("edReportName")->text(), "");
    ShowTab("tsSort");
    EXPECT_EQ(Session.CountOf(kRpcCreatmp), 1);
    QString message;
    EXPECT_TRUE(Panel->ValidateCriteria(message)) << message.toStdString();
    // Item 2 was checked before the refusal and still reaches the same entry, which shows that the
    // panel remains usable and not just unchanged to look at.
    EXPECT_EQ(StoredPrint(), QStringList{"2^10"});

    // Refused after another definition was picked: that one stays shown and worked on.
    const int other = AddSaved("P", "S");
    NewPanel();
    PickSaved(saved);
    Server->RefuseNext(kRpcPickdef, "no such report definition entry");
    PickSaved(other);
    EXPECT_EQ(Panel->TmpFileIEN(), QString::number(saved));
    EXPECT_EQ(Get<TFMComboBox>("cbExRepDef")->CurrentIEN(), QString::number(saved));
    // "D" comes from the first definition and "S" from the refused one, so this shows that none of
    // the refused values were loaded.
    EXPECT_EQ(Radio("rgCountType")->Code(), "D");
}

} // namespace

// The drop-down shows every saved definition's name whole, however narrow the box.
TEST_F(Criteria5Definition, SavedDefinitionListIsAsWideAsItsLongestName)
{
    // Built by hand to get a long name. The saved flag and type "P" are needed for the definition
    // to be offered at all.
    FakeDefinitionServer::TEntry e;
    e.SaveLogic = true;
    e.ReportType = "P";
    e.ReportName = "Patients with an abnormal result in the last two years, by community";
    const int saved = Server->AddEntry(e);
    NewPanel();
    Radio("rgReportDef")->SelectByCode("U");
    auto* box = Get<TFMComboBox>("cbExRepDef");
    Panel->show();
    // Far narrower than the name, so a list merely as wide as its box would fail the check.
    box->setFixedWidth(80);
    box->showPopup();
    const int i = box->SelectByIEN(saved);
    ASSERT_GE(i, 0);
    // Measured with the list's own font while the popup is open. The index was checked first
    // because a missing entry would leave no text to measure.
    EXPECT_GE(box->view()->width(), box->view()->fontMetrics().horizontalAdvance(box->ListText(i)));
    box->hidePopup();
}
