// The general retrieval panel in the application's criteria dialog against a real server:
// what the panel files is read back from the database itself.

#include "E2eCriteria.h"
#include "mqFMComponents.h"
#include "mqMString.h"
#include "mqWHealthMR2.h"
#include "mqfrCriteria5.h"

#include "mqComboBox.h"
#include "mqDateBox.h"
#include "mqFMDate.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>

#include <functional>

namespace {

// Drives the criteria dialog's general retrieval panel with synthesized clicks and keys, then
// compares what the widgets show with what the server holds for the entry. Define opens the dialog
// and hands its panel to the test's callback; the callback edits, checks and ends with OK or
// Cancel. The entry number from TmpFileIEN is carried out of the callback, so that the test body
// can look the entry up again once the dialog is gone. OK is expected to keep the entry and its
// criteria, Cancel to delete a new entry or put an existing one back.
constexpr int kGeneralRetrieval = 6;
// The demonstration's saved definition of patients: fields 1, 2 and 5 of widths 30, 10, 20.
const QString kSavedPatients = QStringLiteral("1");
// A saved definition of procedures that user 2 owns: fields 1, 8, 9 and 12.
const QString kOthersProcedures = QStringLiteral("4");

// The static helpers act on the panel's widgets, found by object name. The const ones ask Server
// and not Broker, the session given to the viewer, so they show what was really filed, and they
// serve equally while the dialog is open and after it has closed.
class E2eGeneralRetrievalTest : public E2eSuite<200>
{
protected:
    // Opens the criteria dialog of General Retrieval; act runs on its panel and closes the
    // dialog with OK or Cancel.
    void Define(TViewer& viewer, const std::function<void(TfrmReportCriteria*, TfrCriteria5*)>& act)
    {
        // The line is selected and the callback armed before the click, because the click opens a
        // modal dialog and the tests count on it returning only after the dialog has closed. The
        // callback holds its own copy of act.
        viewer.Select(viewer.LineOf(kGeneralRetrieval));
        WhenModal([act](QWidget* w) {
            auto* dialog = qobject_cast<TfrmReportCriteria*>(w);
            // A wrong window or a wrong panel both end as a null panel, so the one check below
            // covers the two cases.
            auto* panel = dialog ? qobject_cast<TfrCriteria5*>(dialog->PanelWidget()) : nullptr;
            if (!panel) {
                ADD_FAILURE() << "not the general retrieval panel";
                // The window is closed even on failure: left open, its modal loop would keep the
                // click that opened it from returning.
                w->close();
                return;
            }
            act(dialog, panel);
        });
        QTest::mouseClick(viewer.Button("btnDCriteria"), Qt::LeftButton);
    }

    // Clicks the tab as a user does.
    static void ClickTab(QWidget* panel, const char* name)
    {
        auto* pages = In<QTabWidget>(panel, "pgGR");
        QTabBar* bar = pages->tabBar();
        // The page is found by name and turned into its tab's index, so the order of the tabs does
        // not matter here. tabRect is in the tab bar's coordinates, which is why the bar receives
        // the click.
        const int i = pages->indexOf(In<QWidget>(panel, name));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    }
    // Clicks line i of the list; on its check box too when check.
    static void ClickLine(TmqListBox* list, int i, bool check)
    {
        // visualItemRect is in the viewport's coordinates, so the click goes to the viewport and
        // not to the list. A point 10 pixels in from the left edge meets the check box, the centre
        // meets the text: for a line from x = 0 to 199 that is x = 10 against x = 99.
        const QRect r = list->visualItemRect(list->item(i));
        const QPoint where = check ? QPoint(r.left() + 10, r.center().y()) : r.center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where);
    }
    // Finds a line by identifier, so that the tests do not depend on how a list is sorted.
    // Identifiers are compared as whole texts (\"1\" does not match \"10\"), the first match wins,
    // and -1 means that there is none.
    static int LineOfID(TmqListBox* list, const QString& id)
    {
        for (int i = 0; i < list->Count(); ++i)
            if (list->GetStrID(i) == id)
                return i;
        return -1;
    }

    // Clicks the screen item of that identifier and gives its line.
    static int ShowItem(QWidget* panel, const QString& id, bool toggle)
    {
        // With toggle the click lands on the check box and changes it; without, it lands on the
        // text and only brings the item's editor up. Tests that look at restored values pass
        // false, so that looking does not untick anything.
        auto* screens = In<TmqListBox>(panel, "lbScreenItems");
        const int i = LineOfID(screens, id);
        // An EXPECT and not an ASSERT, since a fatal assertion can only be used in a function that
        // returns void. The test below then keeps a missing item from being clicked.
        EXPECT_GE(i, 0) << id.toStdString();
        if (i >= 0)
            ClickLine(screens, i, toggle);
        return i;
    }
    // What a call printed, no line when it printed nothing.
    static QStringList Lines(const QStringList& printed)
    {
        // Only a list of exactly one empty text becomes an empty list. An empty line among others
        // is kept, so {\"\", \"F\"} comes back unchanged.
        return printed == QStringList{QString()} ? QStringList() : printed;
    }
    // The value lines the server holds for a screen item of the entry.
    QStringList StoredValues(const QString& ien, const QString& item) const
    {
        // For entry 12 and item 104 the call is given txt:12, txt:104 and chr:S. An item with
        // nothing stored gives an empty list, which the tests use to show that a refused value was
        // not filed.
        return Lines(Server->Call(QStringLiteral("ZEMOWHR3 GETVALFT"),
                                  {"txt:" + ien, "txt:" + item, QStringLiteral("chr:S")}));
    }

    // The print items the server holds for the entry, "item^width" each.
    QStringList PrintItems(const QString& ien) const
    {
        // The tests compare the whole list with one taken earlier, so a field added, a field
        // removed, a changed width or a changed order would each count as a difference.
        return Lines(Server->Call(QStringLiteral("ZEMOWHR3 SPITEMS"),
                                  {"txt:" + ien, QStringLiteral("chr:P")}));
    }

    // Reads one node of the entry. The node is put into the global reference as it stands, so a
    // text subscript must bring its own quotes: \"P\",1 in quotes reads
    // ^ZEMO(9002086.88,ien,\"P\",1), while 0 reads the entry's zero node. $get gives an empty text
    // for a node that is not there, so an unset node and an empty one look alike.
    QString Entry(const QString& ien, const QString& node) const
    {
        return Server->Eval(QStringLiteral("$get(^ZEMO(9002086.88,%1,%2))").arg(ien, node));
    }
    bool EntryExists(const QString& ien) const
    {
        // $data is 0 only when the entry has neither a value nor anything below it. A single node
        // left behind gives another number and still counts as existing, so a deletion must be
        // complete to pass.
        return Server->Eval(QStringLiteral("$data(^ZEMO(9002086.88,%1))").arg(ien)) != "0";
    }
};

// Each change is looked up on the server while the dialog is still open and before any OK, which
// shows that the panel files as it goes. Cancel must therefore delete what was already written,
// not merely forget it.
TEST_F(E2eGeneralRetrievalTest, NewDefinitionFiledAtOnceAndDeletedByCancel)
{
    TViewer viewer(Broker);
    QString ien;
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        EXPECT_EQ(In<QTabWidget>(panel, "pgGR")->count(), 5);
        ClickTab(panel, "tsPrint");
        // The number is read only after the move to the Print tab; by then the new definition must
        // have its entry.
        ien = panel->TmpFileIEN();
        ASSERT_FALSE(ien.isEmpty());
        auto* print = In<TmqListBox>(panel, "lbPrintItems");
        const int name = LineOfID(print, "1");
        ASSERT_GE(name, 0);
        ClickLine(print, name, true);
        EXPECT_TRUE(print->GetChecked(name));
        // The width goes to the field whose line was just clicked, so the click on field 1 has to
        // come first. Saved, it reads 1^25: the field, then its width.
        In<QSpinBox>(panel, "spnWidth")->setValue(25);
        QTest::mouseClick(In<QPushButton>(panel, "btnSaveValue"), Qt::LeftButton);
        EXPECT_EQ(Entry(ien, "\"P\",1"), "1^25");
        // The total is two more than the widths: 25 + 2 = 27.
        EXPECT_EQ(In<QLabel>(panel, "pnlTW")->text(), "    Total Report Width: 27");

        ClickTab(panel, "tsSort");
        auto* sort = In<TmqListBox>(panel, "lbSortItems");
        const int community = LineOfID(sort, "202");
        // This click falls on the text, not the check box, and that alone already makes the field
        // the sort field. Pieces 7 and 8 of the zero node hold its identifier and its name.
        ClickLine(sort, community, false);
        EXPECT_EQ(In<QLabel>(panel, "lblSortBy")->text(), "Community");
        EXPECT_EQ(Piece(Entry(ien, "0"), "^", 7, 8), "202^Community");
        // A click on another field's check mark chooses that field.
        const int patient = LineOfID(sort, "201");
        ClickLine(sort, patient, true);
        EXPECT_TRUE(sort->GetChecked(patient));
        // One sort field at a time: ticking field 201 must take the mark from 202, and pieces 7
        // and 8 are overwritten, not added to.
        EXPECT_FALSE(sort->GetChecked(community));
        EXPECT_EQ(In<QLabel>(panel, "lblSortBy")->text(), "Patient Name");
        EXPECT_EQ(Piece(Entry(ien, "0"), "^", 7, 8), "201^Patient Name");
        ClickTab(panel, "tsGeneral");
        EXPECT_EQ(panel->TmpFileIEN(), ien); // one entry for the whole run

        QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    // An ASSERT within the callback leaves only the callback, so the number is checked again here
    // before it is used to look for the entry.
    ASSERT_FALSE(ien.isEmpty());
    EXPECT_FALSE(EntryExists(ien));
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join(" | ").toStdString();
}

// The server's limits and range rules are told at the boxes: a text range longer than the
// server files is refused as it is pasted, not at Save; one value is a range of one, filed as
// typed; a reversed range is named as reversed.
TEST_F(E2eGeneralRetrievalTest, LimitsAndRangeRulesAreToldAtTheBox)
{
    TViewer viewer(Broker);
    QString ien;
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        ClickTab(panel, "tsScreen");
        ien = panel->TmpFileIEN();
        ASSERT_FALSE(ien.isEmpty());

        ShowItem(panel, "102", true); // Patient Name: a text range
        auto* text = In<QLineEdit>(panel, "edText");
        EXPECT_EQ(text->placeholderText(), "A:C");
        text->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("A:"));
        QTest::keySequence(text, QKeySequence::Paste);
        EXPECT_EQ(text->text(), "A:");
        QApplication::clipboard()->setText(QString(219, u'B')); // 221 characters in all
        // The box already holds the 2 characters of A: and the paste would add 219. It is refused
        // as a whole: had the box cut it to length, some of the B characters would follow the
        // colon.
        QTest::keySequence(text, QKeySequence::Paste);
        EXPECT_EQ(text->text(), "A:");
        text->clear();
        QTest::keyClicks(text, "C:A");
        QTest::mouseClick(In<QPushButton>(panel, "btnSaveText"), Qt::LeftButton);
        // The whole list of boxes is compared, so this also shows that the refused paste raised no
        // box of its own.
        EXPECT_EQ(ErrorBoxes(),
                  QStringList{"The range is reversed: \"C\" comes after \"A\".\nA text range "
                              "is one text (A) or two joined by \":\", the first coming first "
                              "in alphabetical order, letter case ignored (A:C)."});
        EXPECT_EQ(StoredValues(ien, "102"), QStringList());
        // setText replaces the refused C:A, where typed keys would have been added to it. The
        // single value is then stored as EATON, not widened to EATON:EATON.
        text->setText("EATON");
        QTest::mouseClick(In<QPushButton>(panel, "btnSaveText"), Qt::LeftButton);
        EXPECT_EQ(StoredValues(ien, "102"), QStringList{"EATON"});

        ShowItem(panel, "104", true); // Age: a numeric range
        auto* numeric = In<QLineEdit>(panel, "edNumeric");
        EXPECT_EQ(numeric->placeholderText(), "50-64");
        QTest::keyClicks(numeric, "50");
        QTest::mouseClick(In<QPushButton>(panel, "btnSaveNumeric"), Qt::LeftButton);
        EXPECT_EQ(StoredValues(ien, "104"), QStringList{"50"});
        // The boxes add up over the test, so a count still at 1 means that only the reversed range
        // was complained of and both single values passed.
        EXPECT_EQ(ErrorBoxes().size(), 1);

        QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    ASSERT_FALSE(ien.isEmpty());
}

// The counterpart of the new definition's test: this entry was there before the dialog opened, so
// Cancel must leave it in place with its contents unchanged.
TEST_F(E2eGeneralRetrievalTest, SavedDefinitionShownAndNotDeletedByCancel)
{
    const QString before = Entry(kSavedPatients, "0");
    // Checks the seeded data first, so that a database without this definition fails here and not
    // in some later, less telling comparison.
    ASSERT_TRUE(before.contains("Pregnant patients by community")) << before.toStdString();
    TViewer viewer(Broker);
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        In<TFMRadioGroup>(panel, "rgReportDef")->SelectByCode("U");
        auto* box = In<TFMComboBox>(panel, "cbExRepDef");
        const int i = box->SelectByIEN(kSavedPatients);
        ASSERT_GE(i, 0);
        box->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user.
        // The test emits it itself, so that the panel takes the definition up as if it had been
        // picked.
        emit box->activated(i);
        EXPECT_EQ(In<QLineEdit>(panel, "edReportName")->text(), "Pregnant patients by community");
        ClickTab(panel, "tsPrint");
        auto* print = In<TmqListBox>(panel, "lbPrintItems");
        QStringList checked;
        for (int k = 0; k < print->Count(); ++k)
            if (print->GetChecked(k))
                checked << print->GetStrID(k);
        // The list need not be in the order of the identifiers, so they are sorted before the
        // comparison. The sort is by text: an identifier 10 would come before 2, and the expected
        // list must follow that.
        checked.sort();
        EXPECT_EQ(checked, (QStringList{"1", "2", "5"}));
        // Widths 30, 10 and 20 make 60, and the total is again two more: 62.
        EXPECT_EQ(panel->TotalWidth(), 62);
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    EXPECT_TRUE(EntryExists(kSavedPatients));
    // Only pieces 1 to 8 are compared; a change in a later piece of the zero node does not fail
    // the test.
    EXPECT_EQ(Piece(Entry(kSavedPatients, "0"), "^", 1, 8), Piece(before, "^", 1, 8));
}

// Screen values of every editor kind saved, a refused range, OK; the report retrieved; the
// dialog opened again shows every tab as it was left.
TEST_F(E2eGeneralRetrievalTest, DefinitionBuiltRetrievedAndRestored)
{
    TViewer viewer(Broker);
    const int line = viewer.LineOf(kGeneralRetrieval);
    QString ien;
    QString community;
    const QDate begin(1960, 1, 1), end(1990, 12, 31);
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        In<QLineEdit>(panel, "edCustomTitle")->setText("Women of the demonstration");
        ClickTab(panel, "tsScreen");
        ien = panel->TmpFileIEN();
        ASSERT_FALSE(ien.isEmpty());

        ShowItem(panel, "104", true); // Age: a numeric range
        auto* numeric = In<QLineEdit>(panel, "edNumeric");
        // The x must not reach the server: what is filed is 20-45.
        QTest::keyClicks(numeric, "20x-45");
        QTest::mouseClick(In<QPushButton>(panel, "btnSaveNumeric"), Qt::LeftButton);
        EXPECT_EQ(StoredValues(ien, "104"), QStringList{"20-45"});
        // A range the server refuses keeps the text and files nothing.
        numeric->clear();
        QTest::keyClicks(numeric, "45-");
        QTest::mouseClick(In<QPushButton>(panel, "btnSaveNumeric"), Qt::LeftButton);
        EXPECT_EQ(ErrorBoxes(),
                  QStringList{"The numeric range is not formatted correctly (i.e. nnn-nnn)\nOne "
                              "end of the range is missing. A numeric range is one number (50) "
                              "or two joined by \"-\", the lower first (50-64)."});
        EXPECT_EQ(numeric->text(), "45-");
        EXPECT_EQ(StoredValues(ien, "104"), QStringList{"20-45"});
        // The refused text is replaced and saved again, so that the editor ends with a filed
        // value. The summary checked further down must not mark any value as not saved.
        numeric->setText("20-45");
        QTest::mouseClick(In<QPushButton>(panel, "btnSaveNumeric"), Qt::LeftButton);

        ShowItem(panel, "101", true); // Date of Birth: a date range
        QTest::keyClicks(In<TmqDateBox>(panel, "dtBeginDate"), "01/01/1960");
        QTest::keyClicks(In<TmqDateBox>(panel, "dtEndDate"), "12/31/1990");
        QTest::mouseClick(In<QPushButton>(panel, "btnSaveDateRange"), Qt::LeftButton);
        EXPECT_EQ(StoredValues(ien, "101"),
                  QStringList{DateToFMDateStr(begin) + "^" + DateToFMDateStr(end)});

        ShowItem(panel, "108", true); // Sex: a set of codes
        auto* codes = In<TmqListBox>(panel, "lbSetOfCodes");
        ClickLine(codes, LineOfID(codes, "F"), true);
        QTest::mouseClick(In<QPushButton>(panel, "btnSaveSetOfCodes"), Qt::LeftButton);
        EXPECT_EQ(StoredValues(ien, "108"), QStringList{"F"});

        ShowItem(panel, "107", true); // Community: a pointer list
        WhenModal([&](QWidget* select) {
            EXPECT_EQ(select->windowTitle(), "Community Selection Dialog");
            auto* combo = In<TmqComboBox>(select, "mqComboBox2");
            ASSERT_GT(combo->Count(), 1);
            combo->SetItemIndex(1);
            community = combo->Items().value(1);
            In<QPushButton>(select, "btnAddSel")->click();
            In<QPushButton>(select, "btnOK")->click();
        });
        QTest::mouseClick(In<QPushButton>(panel, "btnSelectPtr"), Qt::LeftButton);
        // The chosen community is only shown in the panel's list at this point; btnSavePtr is what
        // files it.
        EXPECT_EQ(In<TmqListBox>(panel, "lbPointer")->Items().Lines(), QStringList{community});
        QTest::mouseClick(In<QPushButton>(panel, "btnSavePtr"), Qt::LeftButton);
        EXPECT_EQ(StoredValues(ien, "107"), QStringList{community});

        ClickTab(panel, "tsPrint");
        auto* print = In<TmqListBox>(panel, "lbPrintItems");
        for (const char* id : {"1", "4"})
            ClickLine(print, LineOfID(print, id), true);
        ClickTab(panel, "tsSort");
        ClickTab(panel, "tsSummary");
        const QString summary = In<QPlainTextEdit>(panel, "memSummary")->toPlainText();
        EXPECT_TRUE(summary.contains("   Age\n      20-45")) << summary.toStdString();
        EXPECT_FALSE(summary.contains("(value not saved)")) << summary.toStdString();
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    ASSERT_FALSE(ien.isEmpty());
    // The one box is that of the refused range 45-, so neither the other editors nor OK raised
    // another.
    EXPECT_EQ(ErrorBoxes().size(), 1) << ErrorBoxes().join(" | ").toStdString();
    EXPECT_TRUE(EntryExists(ien));
    const QString stored = viewer.Control->Record(line)->CriteriaText;
    // The line ends around the number make it match as a whole: entry 12 would not be found in a
    // record that holds 123.
    EXPECT_TRUE(stored.contains("[Empty^Z^BWGRRPT^FTmpFileIEN]\r\n" + ien + "\r\n"));

    // The report of the definition arrives.
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    ASSERT_TRUE(viewer.WaitForReport(line));
    EXPECT_FALSE(viewer.Pane()->Lines().isEmpty());

    // Opened again: every tab as it was left, the values from the server.
    QStringList printBefore;
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        // The entry number comes back from the stored criteria, so the dialog goes on with the
        // same entry and does not make a new one.
        EXPECT_EQ(panel->TmpFileIEN(), ien);
        EXPECT_EQ(In<QLineEdit>(panel, "edCustomTitle")->text(), "Women of the demonstration");
        auto* screens = In<TmqListBox>(panel, "lbScreenItems");
        QStringList checked;
        for (int i = 0; i < screens->Count(); ++i)
            if (screens->GetChecked(i))
                checked << screens->GetStrID(i);
        checked.sort();
        EXPECT_EQ(checked, (QStringList{"101", "104", "107", "108"}));
        ClickTab(panel, "tsScreen");
        ShowItem(panel, "104", false);
        EXPECT_EQ(In<QLineEdit>(panel, "edNumeric")->text(), "20-45");
        ShowItem(panel, "101", false);
        EXPECT_EQ(In<TmqDateBox>(panel, "dtBeginDate")->GetFMDate(), DateToFMDate(begin));
        EXPECT_EQ(In<TmqDateBox>(panel, "dtEndDate")->GetFMDate(), DateToFMDate(end));
        ShowItem(panel, "108", false);
        auto* codes = In<TmqListBox>(panel, "lbSetOfCodes");
        EXPECT_TRUE(codes->GetChecked(LineOfID(codes, "F")));
        EXPECT_FALSE(codes->GetChecked(LineOfID(codes, "M")));
        ShowItem(panel, "107", false);
        EXPECT_EQ(In<TmqListBox>(panel, "lbPointer")->Items().Lines(), QStringList{community});
        auto* print = In<TmqListBox>(panel, "lbPrintItems");
        EXPECT_TRUE(print->GetChecked(LineOfID(print, "1")) &&
                    print->GetChecked(LineOfID(print, "4")));
        auto* sort = In<TmqListBox>(panel, "lbSortItems");
        // No sort field was chosen in the first run, so the label is compared with the list's
        // current line and not with a fixed name.
        EXPECT_EQ(In<QLabel>(panel, "lblSortBy")->text(), sort->GetDisplayText(sort->ItemIndex()));
        // Edits filed at once, then cancelled.
        printBefore = PrintItems(ien);
        ClickTab(panel, "tsPrint");
        // Field 4 is ticked already, so this click unticks it. The same holds for screen item 108
        // below, whose stored values go with its tick.
        ClickLine(print, LineOfID(print, "4"), true);
        ClickTab(panel, "tsScreen");
        ShowItem(panel, "108", true);
        // Shows that the edits did reach the server. Without this, finding the old values after
        // Cancel would prove nothing.
        EXPECT_NE(PrintItems(ien), printBefore);
        EXPECT_TRUE(StoredValues(ien, "108").isEmpty());
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    // Cancel on the restored entry deletes nothing, puts it back and keeps the criteria.
    EXPECT_TRUE(EntryExists(ien));
    // Compared with the list taken in the second run before its edits: Cancel goes back to the
    // state at that opening, including what the first run filed.
    EXPECT_EQ(PrintItems(ien), printBefore);
    EXPECT_EQ(StoredValues(ien, "108"), QStringList{"F"});
    EXPECT_EQ(viewer.Control->Record(line)->CriteriaText, stored);
    EXPECT_EQ(StoredValues(ien, "104"), QStringList{"20-45"});
}

// The print order: moved in the order control, filed into the entry, followed by the report
// and shown again when the dialog opens on it.
TEST_F(E2eGeneralRetrievalTest, PrintOrderFiledAndReportFollowsIt)
{
    TViewer viewer(Broker);
    const int line = viewer.LineOf(kGeneralRetrieval);
    QString ien;
    const auto shown = [](QListWidget* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    };
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        ClickTab(panel, "tsPrint");
        ien = panel->TmpFileIEN();
        ASSERT_FALSE(ien.isEmpty());
        auto* print = In<TmqListBox>(panel, "lbPrintItems");
        for (const char* id : {"1", "2", "4"})
            ClickLine(print, LineOfID(print, id), true);
        auto* order = In<QListWidget>(panel, "lbPrintOrder");
        // Ticked as 1, 2, 4, the fields stand in alphabetical order until one is moved: Age (4),
        // Chart Number (2), Patient Name (1). The PO node is still empty then.
        EXPECT_EQ(shown(order), (QStringList{"Age", "Chart Number", "Patient Name"}));
        EXPECT_EQ(Entry(ien, "\"PO\""), "");
        order->setCurrentRow(2);
        QTest::mouseClick(In<QPushButton>(panel, "btnMoveUp"), Qt::LeftButton);
        // The second click relies on the moved line staying the current one. Patient Name goes
        // from row 2 to 1 and then to 0, and the order filed is 1,4,2.
        QTest::mouseClick(In<QPushButton>(panel, "btnMoveUp"), Qt::LeftButton);
        EXPECT_EQ(shown(order), (QStringList{"Patient Name", "Age", "Chart Number"}));
        EXPECT_EQ(Entry(ien, "\"PO\""), "1,4,2");
        ClickTab(panel, "tsSort");
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    ASSERT_FALSE(ien.isEmpty());

    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    ASSERT_TRUE(viewer.WaitForReport(line));
    QString heading;
    // The last line that starts this way is kept. With no such line the heading stays empty and
    // the comparison below fails. simplified() reduces the column padding to single spaces, so
    // only the order of the columns counts.
    for (const QString& text : viewer.Pane()->Lines())
        if (text.startsWith("  Patient Name"))
            heading = text;
    EXPECT_EQ(heading.simplified(), "Patient Name Age Chart Number");

    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        ClickTab(panel, "tsPrint");
        EXPECT_EQ(shown(In<QListWidget>(panel, "lbPrintOrder")),
                  (QStringList{"Patient Name", "Age", "Chart Number"}));
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
}

// Another user's saved definition is used through a private copy: changes reach the copy
// only, the report runs, and Cancel deletes the copy.
TEST_F(E2eGeneralRetrievalTest, AnotherUsersDefinitionWorksThroughAPrivateCopy)
{
    const QString entryBefore = Entry(kOthersProcedures, "0");
    const QString printBefore = Entry(kOthersProcedures, "\"P\",4");
    // Piece 9 of the zero node holds the owner. The test means something only if that is user 2
    // and not the user signed on, whose copy shows 1 there.
    ASSERT_EQ(Piece(entryBefore, "^", 9), "2") << entryBefore.toStdString();
    TViewer viewer(Broker);
    const int line = viewer.LineOf(kGeneralRetrieval);
    QString copy;
    // Used in both runs, and each time it writes the panel's entry number into copy. The report
    // type is chosen before the definition, since a change of type drops the definition in use.
    const auto pick = [&](TfrCriteria5* panel) {
        In<TFMRadioGroup>(panel, "rgReportType")->SelectByCode("R");
        In<TFMRadioGroup>(panel, "rgReportDef")->SelectByCode("U");
        auto* box = In<TFMComboBox>(panel, "cbExRepDef");
        const int i = box->SelectByIEN(kOthersProcedures);
        ASSERT_GE(i, 0);
        box->setCurrentIndex(i);
        emit box->activated(i);
        copy = panel->TmpFileIEN();
    };
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        pick(panel);
        ASSERT_FALSE(copy.isEmpty());
        EXPECT_NE(copy, kOthersProcedures);
        EXPECT_EQ(Piece(Entry(copy, "0"), "^", 9), "1"); // the copy is the caller's
        EXPECT_EQ(In<QLineEdit>(panel, "edReportName")->text(), "Open colposcopy and biopsy needs");
        ClickTab(panel, "tsPrint");
        auto* print = In<TmqListBox>(panel, "lbPrintItems");
        int checked = 0;
        for (int k = 0; k < print->Count(); ++k)
            checked += print->GetChecked(k) ? 1 : 0;
        // The four fields of the original, 1, 8, 9 and 12, came over into the copy.
        EXPECT_EQ(checked, 4);
        ClickLine(print, LineOfID(print, "10"), true); // Result, into the copy only
        In<TmqDateBox>(panel, "dbBeginDt")->SetFMDate(DateToFMDate(QDate(2000, 1, 1)));
        In<TmqDateBox>(panel, "dbEndDt")->SetFMDate(DateToFMDate(QDate::currentDate()));
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join(" | ").toStdString();
    EXPECT_TRUE(EntryExists(copy));
    EXPECT_EQ(Entry(kOthersProcedures, "0"), entryBefore);
    EXPECT_EQ(Entry(kOthersProcedures, "\"P\",4"), printBefore);
    // Field 10 was ticked in the copy, so the original must have no node for it. Comparing the
    // zero node and field 4 alone would not show a field added by mistake.
    EXPECT_EQ(Server->Eval("$data(^ZEMO(9002086.88," + kOthersProcedures + ",\"P\",\"B\",10))"),
              "0");

    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    ASSERT_TRUE(viewer.WaitForReport(line));
    const QStringList report = viewer.Pane()->Lines();
    EXPECT_TRUE(report.join("\n").contains("Open colposcopy and biopsy needs"))
        << report.mid(0, 20).join("\n").toStdString();

    // Opened again on the report's copy and the definition chosen again: the run goes on with
    // that copy, a change to it is put back by Cancel, and nothing else is made or deleted.
    const QString first = copy;
    // Taken after the first run's OK, so it includes field 10. Cancel in the second run must
    // return to this list and not to the copy as it was first made.
    const QStringList copyPrint = PrintItems(first);
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        pick(panel);
        ClickTab(panel, "tsPrint");
        auto* print = In<TmqListBox>(panel, "lbPrintItems");
        ClickLine(print, LineOfID(print, "11"), true);
        EXPECT_NE(PrintItems(first), copyPrint);
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    // pick has written copy again in the second run, so equal numbers mean that the panel took up
    // the existing copy and did not make another.
    EXPECT_EQ(copy, first);
    EXPECT_TRUE(EntryExists(first));
    EXPECT_EQ(PrintItems(first), copyPrint);
    EXPECT_EQ(Entry(kOthersProcedures, "0"), entryBefore);
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join(" | ").toStdString();
}

// A saved definition restored, a field ticked into it, then the report type changed and a new
// definition built: the new one is filed without the old name and its report is not titled
// with it, and the definition let go is back as it was.
TEST_F(E2eGeneralRetrievalTest, NewDefinitionAfterATypeChangeIsNotTitledWithTheOldName)
{
    const QString before = Entry(kSavedPatients, "0");
    const QStringList printBefore = PrintItems(kSavedPatients);
    ASSERT_TRUE(before.contains("Pregnant patients by community")) << before.toStdString();
    TViewer viewer(Broker);
    const int line = viewer.LineOf(kGeneralRetrieval);
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        In<TFMRadioGroup>(panel, "rgReportDef")->SelectByCode("U");
        auto* box = In<TFMComboBox>(panel, "cbExRepDef");
        const int i = box->SelectByIEN(kSavedPatients);
        ASSERT_GE(i, 0);
        box->setCurrentIndex(i);
        emit box->activated(i);
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    // The first run only picks the definition and presses OK, so that the second run opens on the
    // saved entry itself and its edits go straight into it.
    ASSERT_TRUE(viewer.Control->Record(line)->CriteriaText.contains(
        "[Empty^Z^BWGRRPT^FTmpFileIEN]\r\n" + kSavedPatients + "\r\n"));

    QString ien;
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        EXPECT_EQ(In<QLineEdit>(panel, "edReportName")->text(), "Pregnant patients by community");
        ClickTab(panel, "tsPrint");
        auto* print = In<TmqListBox>(panel, "lbPrintItems");
        ClickLine(print, LineOfID(print, "4"), true);
        EXPECT_NE(PrintItems(kSavedPatients), printBefore); // filed into it at once
        ClickTab(panel, "tsGeneral");
        // The answer is queued before the type changes, because that change asks for confirmation
        // at once. The warning's text is checked after the dialog has closed.
        Messages.QueueAnswer(true);
        In<TFMRadioGroup>(panel, "rgReportType")->SelectByCode("R");
        EXPECT_EQ(In<QLineEdit>(panel, "edReportName")->text(), "");
        In<TmqDateBox>(panel, "dbBeginDt")->SetFMDate(DateToFMDate(QDate(2000, 1, 1)));
        In<TmqDateBox>(panel, "dbEndDt")->SetFMDate(DateToFMDate(QDate::currentDate()));
        ClickTab(panel, "tsPrint");
        // Read only now: the change of type let the saved entry go, and the new definition has its
        // own entry by the time the Print tab is open.
        ien = panel->TmpFileIEN();
        ClickLine(print, LineOfID(print, "8"), true);
        ClickTab(panel, "tsSort");
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::WarnOKCancel),
              QStringList{"This action will remove the current report definitions.\r\n"
                          "Report Type: Are you sure?"});
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join(" | ").toStdString();
    ASSERT_FALSE(ien.isEmpty());
    ASSERT_NE(ien, kSavedPatients);
    // Piece 3 of the zero node is the definition's name. It must be empty, or the report would
    // carry the old title.
    EXPECT_EQ(Piece(Entry(ien, "0"), "^", 3), "");
    // Field 4 had been filed into the saved definition, so equality here means that it was taken
    // out again although this run ended with OK and not with Cancel.
    EXPECT_EQ(PrintItems(kSavedPatients), printBefore);
    EXPECT_EQ(Piece(Entry(kSavedPatients, "0"), "^", 1, 8), Piece(before, "^", 1, 8));

    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    ASSERT_TRUE(viewer.WaitForReport(line));
    const QString report = viewer.Pane()->Lines().join("\n");
    EXPECT_FALSE(report.contains("Pregnant patients by community"))
        << report.left(800).toStdString();
    EXPECT_TRUE(report.contains("GENERAL RETRIEVAL REPORT")) << report.left(800).toStdString();
}

// The session signs on again in the middle of a run: Cancel still puts the picked definition
// back as it was, since its savepoint is the user's, not the first connection's.
TEST_F(E2eGeneralRetrievalTest, DefinitionPutBackAfterAReconnect)
{
    const QStringList printBefore = PrintItems(kSavedPatients);
    TViewer viewer(Broker);
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        In<TFMRadioGroup>(panel, "rgReportDef")->SelectByCode("U");
        auto* box = In<TFMComboBox>(panel, "cbExRepDef");
        const int i = box->SelectByIEN(kSavedPatients);
        ASSERT_GE(i, 0);
        box->setCurrentIndex(i);
        emit box->activated(i);
        ClickTab(panel, "tsPrint");
        auto* print = In<TmqListBox>(panel, "lbPrintItems");
        ClickLine(print, LineOfID(print, "4"), true);
        EXPECT_NE(PrintItems(kSavedPatients), printBefore);
        // The connection is replaced under the open dialog, after the tick was filed and before
        // Cancel. The same Broker object is connected and signed on again, so the panel goes on
        // using it without being told.
        Broker.Disconnect();
        QString error;
        EXPECT_TRUE(Server->Local.Connect(Broker, &error)) << error.toStdString();
        QString ignored;
        Broker.Login({}, {}, {}, &ignored);
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join(" | ").toStdString();
    // The tick was filed over the first connection and must be undone over the second. A savepoint
    // tied to the first would leave field 4 in the definition.
    EXPECT_EQ(PrintItems(kSavedPatients), printBefore);
}

} // namespace
