// Capture, restore and validation of the general retrieval panel; savepoints and copies.

#include "Criteria5Fixture.h"
#include "mqCriteriaText.h"
#include "mqWHealthMRUtil.h"

namespace {

class Criteria5Capture : public Criteria5Fixture
{
protected:
    // The captured text cut into the lines that SetCriteria takes, so that a capture can be fed
    // straight into a new panel.
    QStringList Capture() const { return CaptureTextToLines(Panel->GetCriteria()); }
    // The value line of a header in the capture.
    QString Captured(const QString& header) const
    {
        const QStringList lines = Capture();
        const int h = FindCriteriaHeader(lines, 0, header);
        return h < 0 ? QStringLiteral("<none>") : lines.value(h + 1);
    }
    bool Validate(QString* message = nullptr)
    {
        QString m;
        const bool ok = Panel->ValidateCriteria(m);
        if (message)
            *message = m;
        return ok;
    }
    // Restores a new panel from the capture of the current one.
    void Reopen() { NewPanel(Capture()); }
};

TEST_F(Criteria5Capture, CaptureOfANewDefinition)
{
    // Line ends become bars on both sides, which keeps a failure message on one line. The order of
    // the headers is part of what is compared. The last value, 2, is the total width before any
    // print item is chosen.
    EXPECT_EQ(Panel->GetCriteria().replace("\r\n", "|"),
              QString("[Empty^Z^FCreatedNewEntry]\r\n0\r\n\r\n"
                      "[Empty^Z^BWGRRPT^FTmpFileIEN]\r\n\r\n\r\n"
                      "[rgReportType^G^BWGRPTVS]\r\nP\r\n\r\n"
                      "[rgReportDef^G^BWBRACT]\r\nC\r\n\r\n"
                      "[cblkSearchTemplate^K^BWGRSEAT]\r\n\r\n\r\n"
                      "[ckbSaveLogic^C^BWUNK]\r\n0\r\n\r\n"
                      "[ckbSelAll^C^BWGRSALL]\r\n1\r\n\r\n"
                      "[dbBeginDt^D^BWGRBD]\r\n0\r\n\r\n" // no date
                      "[dbEndDt^D^BWGRED]\r\n0\r\n\r\n"
                      "[edCustomTitle^E^BWGRTITL]\r\n\r\n\r\n"
                      "[rgCountType^G^BWGRCTYP]\r\nD\r\n\r\n"
                      "[cbSeparatePage^C^BWGRSPAG]\r\n0\r\n\r\n"
                      "[edReportName^E^BWUNK]\r\n\r\n\r\n"
                      "[Empty^Z^BWGROPT]\r\nP\r\n\r\n"
                      "[Empty^Z^BWGRTYPE]\r\nPP\r\n\r\n"
                      "[Empty^Z^BWGRTCW]\r\n2\r\n\r\n")
                  .replace("\r\n", "|"));
}

// The second letter: P with all patients, S with a template; the reverse for procedures.
TEST_F(Criteria5Capture, ReportTypeLetters)
{
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"P", true, "PP"}, {"P", false, "PS"}, {"R", true, "RS"}, {"R", false, "RP"}};
    for (auto [type, all, want] : cases) {
        // A fresh panel for each case, so that neither the type nor the box carries over from the
        // one before.
        NewPanel();
        Radio("rgReportType")->SelectByCode(type);
        Get<QCheckBox>("ckbSelAll")->setChecked(all);
        EXPECT_EQ(Captured("[Empty^Z^BWGRTYPE]"), want) << type << all;
    }
}

TEST_F(Criteria5Capture, RoundTripOfTheReportTypeTab)
{
    // The report type comes first, since the caption of the box below it and the visit date group
    // depend on it.
    Radio("rgReportType")->SelectByCode("R");
    Get<QCheckBox>("ckbSelAll")->setChecked(false);
    // The beginning of the name is enough: the lookup settles on "WH PREGNANT", which is what
    // comes back after reopening.
    Get<TFMComboBoxLookUp>("cblkSearchTemplate")->LookUp("WH PREG");
    // Dates are numbers made of the year less 1700, the month and the day: 326 is 2026, so 3260101
    // is January 1, 2026.
    Get<TmqDateBox>("dbBeginDt")->SetFMDate(3260101);
    Get<TmqDateBox>("dbEndDt")->SetFMDate(3261231);
    Get<QLineEdit>("edCustomTitle")->setText("Last year's visits");
    Radio("rgCountType")->SelectByCode("S");
    Get<QCheckBox>("cbSeparatePage")->setChecked(true);
    Reopen();
    EXPECT_EQ(Radio("rgReportType")->Code(), "R");
    EXPECT_EQ(Get<QCheckBox>("ckbSelAll")->text(), "Search All WH Procedures");
    EXPECT_TRUE(Get<QWidget>("gbVisitDate")->isVisibleTo(Panel.get()));
    EXPECT_FALSE(Get<QCheckBox>("ckbSelAll")->isChecked());
    EXPECT_TRUE(Get<QWidget>("cblkSearchTemplate")->isEnabled());
    EXPECT_EQ(Get<TFMComboBoxLookUp>("cblkSearchTemplate")->currentText(), "WH PREGNANT");
    EXPECT_EQ(Get<TmqDateBox>("dbBeginDt")->GetFMDate(), 3260101);
    EXPECT_EQ(Get<TmqDateBox>("dbEndDt")->GetFMDate(), 3261231);
    EXPECT_EQ(Get<QLineEdit>("edCustomTitle")->text(), "Last year's visits");
    EXPECT_EQ(Radio("rgCountType")->Code(), "S");
    // With count type S the print page is hidden, and a restored panel has to hide it as well.
    EXPECT_FALSE(TabVisible("tsPrint"));
    EXPECT_TRUE(Get<QCheckBox>("cbSeparatePage")->isChecked());

    // A title of exactly "1" is captured as it is and comes back empty.
    Get<QLineEdit>("edCustomTitle")->setText("1");
    EXPECT_EQ(Captured("[edCustomTitle^E^BWGRTITL]"), "1");
    Reopen();
    EXPECT_EQ(Get<QLineEdit>("edCustomTitle")->text(), "");
}

TEST_F(Criteria5Capture, RestoredEntryFillsItsListsAndIsPutBackOnCancel)
{
    ShowTab("tsPrint");
    for (const auto& [id, width] : {std::pair{"1", 10}, {"2", 20}, {"4", 30}}) {
        Check("lbPrintItems", id);
        Get<QSpinBox>("spnWidth")->setValue(width);
        Get<QPushButton>("btnSaveValue")->click();
    }
    ShowTab("tsSort");
    ASSERT_TRUE(Validate());
    const QString ien = Panel->TmpFileIEN();
    Reopen(); // the stored criteria name the entry, created in an earlier run
    EXPECT_EQ(Panel->TmpFileIEN(), ien);
    EXPECT_TRUE(Panel->CreatedNewEntry());
    EXPECT_EQ(CheckedIDs("lbPrintItems").size(), 3);
    EXPECT_EQ(Panel->TotalWidth(), 62);
    EXPECT_EQ(Captured("[Empty^Z^BWGRTCW]"), "62");
    EXPECT_EQ(CheckedIDs("lbSortItems"), QStringList{"204"});
    EXPECT_EQ(Pages()->currentWidget()->objectName(), "tsGeneral");
    EXPECT_EQ(Server->Savepoints(), QList<int>{ien.toInt()});

    // Edits, then Cancel: the entry is back as it was and still there.
    const auto before = *Server->Entry(ien);
    ShowTab("tsPrint");
    Check("lbPrintItems", "1", false);
    Check("lbPrintItems", "7");
    ASSERT_FALSE(*Server->Entry(ien) == before);
    Panel->CancelCriteria();
    ASSERT_TRUE(Server->Exists(ien));
    EXPECT_TRUE(*Server->Entry(ien) == before);
    EXPECT_EQ(Session.CountOf(kRpcDeltmp), 0);
    EXPECT_TRUE(Server->Savepoints().isEmpty());
}

TEST_F(Criteria5Capture, OKDropsTheSavepointAndKeepsTheEdits)
{
    ShowTab("tsPrint");
    Check("lbPrintItems", "2");
    ASSERT_TRUE(Validate());
    const QString ien = Panel->TmpFileIEN();
    Reopen();
    ShowTab("tsPrint");
    Check("lbPrintItems", "1");
    QString message;
    ASSERT_TRUE(Validate(&message)) << message.toStdString();
    EXPECT_TRUE(Server->Savepoints().isEmpty());
    // Item 2 was checked in the first session and stays ahead of item 1, added after reopening.
    // Both have the widths the server offers.
    EXPECT_EQ(StoredPrint(), (QStringList{"2^10", "1^30"}));
}

TEST_F(Criteria5Capture, RestoredEntryThatIsGoneIsNoEntry)
{
    ShowTab("tsSort");
    // Captured while the entry still exists, so the lines name an entry that is gone by the time
    // they are restored.
    const QStringList lines = Capture();
    Server->Entries().erase(Panel->TmpFileIEN().toInt());
    NewPanel(lines);
    EXPECT_EQ(Panel->TmpFileIEN(), "");
    QString message;
    EXPECT_FALSE(Validate(&message));
    EXPECT_EQ(message, "\r\nCreation of report criteria has not yet started.");
    // Showing a page starts a new entry, as in a panel that was never restored.
    ShowTab("tsScreen");
    EXPECT_TRUE(Server->Exists(Panel->TmpFileIEN()));
}

TEST_F(Criteria5Capture, ValidationMessagesInOrder)
{
    QString message;
    EXPECT_FALSE(Validate(&message));
    EXPECT_EQ(message, "\r\nCreation of report criteria has not yet started.");
    EXPECT_EQ(Session.CountOf(kRpcFiletmp), 0);

    Server->SetOffered(u'R', "R", {}); // no sort field to check
    Radio("rgReportType")->SelectByCode("R");
    Get<QCheckBox>("ckbSelAll")->setChecked(false);
    Get<TmqDateBox>("dbBeginDt")->SetFMDate(3260101);
    ShowTab("tsScreen");
    Check("lbScreenItems", "111"); // a date range never saved
    EXPECT_FALSE(Validate(&message));
    EXPECT_EQ(message, "\r\nOne or more Print items must be selected"
                       "\r\nA sort item must be checked."
                       "\r\nA Visit Date Range must be selected."
                       "\r\nA Patient Search Template was not selected."
                       "\r\nNo value has been saved for the screen item \"Visit Date\".");
    EXPECT_EQ(Session.CountOf(kRpcFiletmp), 0);
}

TEST_F(Criteria5Capture, TotalCountOnlyBeforeTheSortTabWasShownStillValidates)
{
    Radio("rgCountType")->SelectByCode("T");
    ShowTab("tsScreen");
    QString message;
    // Nothing was chosen to print either, which a report of the total count does not need. The
    // default sort item 204 reaches the entry although its page was never shown.
    EXPECT_TRUE(Validate(&message)) << message.toStdString();
    EXPECT_EQ(WorkingEntry()->SortItem, "204");
    EXPECT_EQ(WorkingEntry()->CountType, "T");
}

TEST_F(Criteria5Capture, SuccessfulValidationFiles)
{
    ShowTab("tsSort");
    ShowTab("tsGeneral");
    Get<QCheckBox>("ckbSaveLogic")->setChecked(true);
    Get<QLineEdit>("edReportName")->setText("My patients");
    Get<QCheckBox>("cbSeparatePage")->setChecked(true);
    ShowTab("tsPrint");
    Check("lbPrintItems", "1");
    Session.ClearCalls();
    ASSERT_TRUE(Validate());
    TMultList want;
    want.Add(".02", "1");
    want.Add(".03", "My patients");
    want.Add(".04", "1");
    want.Add(".05", "D");
    EXPECT_EQ(Session.CallsOf(kRpcFiletmp).back().Params.at(1), TParam::List(want));
    EXPECT_TRUE(WorkingEntry()->SaveLogic);

    // With the save-logic box disabled only .04 and .05 are filed.
    Radio("rgCountType")->SelectByCode("S");
    Session.ClearCalls();
    ASSERT_TRUE(Validate());
    EXPECT_EQ(Session.CallsOf(kRpcFiletmp).back().Params.at(1).Pairs.Count(), 2);
}

TEST_F(Criteria5Capture, RefusedFilingAtOKFailsWithTheReason)
{
    ShowTab("tsPrint");
    Check("lbPrintItems", "1");
    ShowTab("tsGeneral");
    Get<QCheckBox>("ckbSaveLogic")->setChecked(true);
    // The caret separates the pieces of a stored record, so the server refuses it inside a name.
    // The refusal has to come back as the message of a failed validation.
    Get<QLineEdit>("edReportName")->setText("a^b");
    QString message;
    EXPECT_FALSE(Validate(&message));
    EXPECT_EQ(message, "\r\nThe report definition could not be filed: bad value for key .03");
}

TEST_F(Criteria5Capture, AnotherUsersDefinitionIsWorkedOnAsAPrivateCopy)
{
    const int saved = AddSaved("P", "D");
    Server->Entries()[saved].Owner = 2;
    const auto original = *Server->Entry(QString::number(saved));
    PickSaved(saved);
    const QString copy = Panel->TmpFileIEN();
    ASSERT_NE(copy, QString::number(saved));
    EXPECT_TRUE(Panel->CreatedNewEntry());
    ShowTab("tsPrint");
    EXPECT_EQ(CheckedIDs("lbPrintItems").size(), 2);
    Check("lbPrintItems", "4");
    EXPECT_TRUE(Messages.Boxes().empty());
    // Chosen again: the same copy, with its edits.
    ShowTab("tsGeneral");
    PickSaved(saved);
    EXPECT_EQ(Panel->TmpFileIEN(), copy);
    EXPECT_EQ(Session.CountOf(kRpcPickdef), 1);
    EXPECT_EQ(StoredPrint().size(), 3);
    Panel->CancelCriteria();
    EXPECT_FALSE(Server->Exists(copy));
    EXPECT_TRUE(*Server->Entry(QString::number(saved)) == original);
}

TEST_F(Criteria5Capture, OwnDefinitionPickedIsPutBackOnCancel)
{
    const int saved = AddSaved("P", "D");
    const auto original = *Server->Entry(QString::number(saved));
    PickSaved(saved);
    EXPECT_EQ(Panel->TmpFileIEN(), QString::number(saved));
    ShowTab("tsPrint");
    Check("lbPrintItems", "4");
    PickSaved(saved); // the same definition again: the first savepoint stays
    EXPECT_EQ(Session.CountOf(kRpcPickdef), 1);
    Panel->CancelCriteria();
    EXPECT_TRUE(*Server->Entry(QString::number(saved)) == original);
}

TEST_F(Criteria5Capture, UnsavedValueAtOK)
{
    ShowTab("tsSort");
    ShowTab("tsPrint");
    Check("lbPrintItems", "1");
    ShowTab("tsScreen");
    Check("lbScreenItems", "104");
    // Typed but not saved with the button, so the panel holds a value that the entry does not have
    // yet.
    Get<QLineEdit>("edNumeric")->setText("20-30");
    // The answer is queued first because the question comes up during the validation.
    Messages.QueueAnswer(true);
    EXPECT_TRUE(Validate());
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::YesNo),
              QStringList{"The value of \"Age\" has not been saved. Save it now?"});
    ASSERT_EQ(WorkingEntry()->Screen.size(), 1u);
    EXPECT_EQ(WorkingEntry()->Screen[0].Values, QStringList{"20-30"});

    // Declined: the value is not filed, and the item without a value fails validation.
    Check("lbScreenItems", "102");
    Get<QLineEdit>("edText")->setText("A:C");
    Messages.Clear();
    Messages.QueueAnswer(false);
    QString message;
    EXPECT_FALSE(Validate(&message));
    EXPECT_EQ(message, "\r\nNo value has been saved for the screen item \"Patient Name\".");

    // A width changed and not saved.
    Check("lbScreenItems", "102", false);
    ShowTab("tsPrint");
    // Makes the item current without touching its check mark, so that the width box belongs to it.
    Click("lbPrintItems", IndexOfID("lbPrintItems", "1"));
    Get<QSpinBox>("spnWidth")->setValue(44);
    Messages.Clear();
    Messages.QueueAnswer(true);
    EXPECT_TRUE(Validate());
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::YesNo),
              QStringList{"The column width of \"Patient Name\" has not been saved. Save it now?"});
    // Saying yes files the width before the validation ends: 44 replaces the 30 that item 1
    // started with.
    EXPECT_EQ(StoredPrint(), QStringList{"1^44"});
}

// Another user's definition, picked and confirmed at once: the private copy's print fields
// count without the Print Fields tab ever shown, and its width is captured.
TEST_F(Criteria5Capture, AnotherUsersDefinitionValidatesAtOnce)
{
    const int saved = AddSaved("P", "D");
    Server->Entries()[saved].Owner = 2;
    PickSaved(saved);
    QString message;
    EXPECT_TRUE(Validate(&message)) << message.toStdString();
    EXPECT_EQ(Captured("[Empty^Z^BWGRTCW]"), "42");
    EXPECT_EQ(CheckedIDs("lbPrintItems").size(), 2);
}

// A private copy becomes a saved definition only when the user checks the box; a name the
// user already gave one of their saved definitions is refused, letter case ignored.
TEST_F(Criteria5Capture, PrivateCopyIsSavedOnlyWhenAsked)
{
    const int saved = AddSaved("P", "D");
    Server->Entries()[saved].Owner = 2;
    PickSaved(saved);
    auto* logic = Get<QCheckBox>("ckbSaveLogic");
    EXPECT_FALSE(logic->isChecked());
    Radio("rgCountType")->SelectByCode("S");
    Radio("rgCountType")->SelectByCode("D");
    EXPECT_FALSE(logic->isChecked());
    EXPECT_TRUE(logic->isEnabled());
    ASSERT_TRUE(Validate());
    EXPECT_FALSE(WorkingEntry()->SaveLogic);
    EXPECT_EQ(WorkingEntry()->ReportName, "Pregnant patients by community");
    EXPECT_TRUE(Get<QWidget>("gbReportName")->isEnabled());
    EXPECT_FALSE(Get<QLineEdit>("edReportName")->isEnabled());
    // Opened again, the copy can still be saved; it is still not.
    Reopen();
    logic = Get<QCheckBox>("ckbSaveLogic");
    EXPECT_TRUE(logic->isEnabled());
    EXPECT_FALSE(logic->isChecked());
    EXPECT_TRUE(Get<QWidget>("gbReportName")->isEnabled());
    EXPECT_EQ(Get<QLineEdit>("edReportName")->text(), "Pregnant patients by community");

    // Asked for, under a name of the user's own saved definitions: refused, nothing filed.
    FakeDefinitionServer::TEntry mine;
    mine.SaveLogic = true;
    mine.ReportName = "MY PATIENTS";
    Server->AddEntry(mine);
    logic->setChecked(true);
    Get<QLineEdit>("edReportName")->setText("My patients");
    QString message;
    EXPECT_FALSE(Validate(&message));
    EXPECT_EQ(message, "\r\nYou already have a saved report definition named My patients.");
    EXPECT_FALSE(WorkingEntry()->SaveLogic);
    // Another user's name is not in the user's list.
    Server->Entries()[saved].ReportName = "Mine too";
    Get<QLineEdit>("edReportName")->setText("Mine too");
    ASSERT_TRUE(Validate(&message)) << message.toStdString();
    EXPECT_TRUE(WorkingEntry()->SaveLogic);
    EXPECT_EQ(WorkingEntry()->ReportName, "Mine too");
    // Its own name is no duplicate of itself.
    EXPECT_TRUE(Validate(&message)) << message.toStdString();
}

// Definitions let go during the run are put back at OK; the one reported on keeps its edits.
TEST_F(Criteria5Capture, DefinitionLetGoIsPutBackAtOK)
{
    const int saved = AddSaved("P", "D");
    const int second = AddSaved("P", "D");
    const auto original = *Server->Entry(QString::number(saved));
    PickSaved(saved);
    ShowTab("tsPrint");
    Check("lbPrintItems", "4"); // filed into the definition at once
    ASSERT_NE(*Server->Entry(QString::number(saved)), original);
    ShowTab("tsGeneral");
    PickSaved(second);
    ShowTab("tsPrint");
    Check("lbPrintItems", "7");
    ShowTab("tsGeneral");
    Radio("rgReportDef")->SelectByCode("C");
    ShowTab("tsPrint");
    Check("lbPrintItems", "1");
    ShowTab("tsGeneral");
    // Back to the second: its first savepoint stays, its edits are the ones reported on.
    Messages.QueueAnswer(true);
    PickSaved(second);
    ShowTab("tsPrint");
    Check("lbPrintItems", "4");
    ASSERT_TRUE(Validate());
    EXPECT_EQ(*Server->Entry(QString::number(saved)), original);
    EXPECT_EQ(Panel->TmpFileIEN(), QString::number(second));
    EXPECT_EQ(StoredPrint(), (QStringList{"1^30", "2^10", "7^2", "4^3"}));
    EXPECT_TRUE(Server->Savepoints().isEmpty());
}

// A list of entries saved with no values matches nothing: OK says so and asks.
TEST_F(Criteria5Capture, ScreenWithNoValuesIsConfirmedAtOK)
{
    ShowTab("tsPrint");
    Check("lbPrintItems", "1");
    ShowTab("tsScreen");
    Check("lbScreenItems", "107");
    Get<QPushButton>("btnSavePtr")->click(); // Save stays enabled with no entries
    const QString warning =
        "Screen Community has no values, so no entry can match. Run the report anyway?";
    Messages.QueueAnswer(false);
    QString message;
    EXPECT_FALSE(Validate(&message));
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::WarnOKCancel), QStringList{warning});
    EXPECT_EQ(message, "\r\nScreen Community has no values, so no entry can match.");
    for (const auto& call : Session.CallsOf(kRpcFiletmp)) // the sort field only
        EXPECT_EQ(call.Params.at(1).Pairs.Count(), 2);

    Messages.Clear();
    Messages.QueueAnswer(true);
    EXPECT_TRUE(Validate(&message)) << message.toStdString();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::WarnOKCancel), QStringList{warning});
    // With values, no question.
    List("lbPointer")->Items().SetLines({"12^NORTH"});
    Get<QPushButton>("btnSavePtr")->click();
    Messages.Clear();
    EXPECT_TRUE(Validate(&message)) << message.toStdString();
    EXPECT_TRUE(Messages.Boxes().empty());
}

} // namespace
