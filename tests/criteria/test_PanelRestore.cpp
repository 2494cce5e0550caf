/*
 * Tests TPanelRestore, which writes stored criteria lines back into the controls of a panel. A
 * bracketed header names a control and a code, the code selects the action, and the action takes
 * its value from the lines after the header. SetAction changes or removes the action of a code.
 * Controls keep their state from one Run to the next within a test, so later checks build on
 * earlier runs.
 */
#include "mqComboBox.h"
#include "mqDateBox.h"
#include "mqListBox.h"
#include "mqPanelRestore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A panel with one control of each kind the restore knows, nested as designed panels are.
class PanelRestoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Edit, Check and Combo sit one level down and the others directly on the panel, so names
        // have to be found at both depths.
        auto* group = new QWidget(&Panel);
        Edit = new QLineEdit(group);
        Edit->setObjectName(QStringLiteral("edText"));
        Other = new QLineEdit(&Panel);
        Other->setObjectName(QStringLiteral("edOther"));
        Check = new QCheckBox(group);
        Check->setObjectName(QStringLiteral("cbSaveSnapshot"));
        Date = new TmqDateBox(&Panel);
        Date->setObjectName(QStringLiteral("dbDate"));
        Date->SetDisplayFormat(QStringLiteral("mm/dd/yyyy"));
        List = new TmqListBox(&Panel);
        List->setObjectName(QStringLiteral("lbItems"));
        Combo = new TmqComboBox(group);
        Combo->setObjectName(QStringLiteral("cbPick"));
        Combo->SetPieces(QStringLiteral("2"));
        // Records the start text and direction of each request as "text/direction" and supplies
        // the same two lines at once, while the signal is still being handled.
        QObject::connect(Combo, &TmqComboBox::OnNeedData, [this](const QString& s, int d, int) {
            Asked.append(s + u'/' + QString::number(d));
            Combo->ForDataUse({QStringLiteral("12^NORTH"), QStringLiteral("34^SOUTH")});
        });
    }

    // Owns the controls below, which are its children and are deleted with it.
    QWidget Panel;
    QLineEdit* Edit = nullptr;
    QLineEdit* Other = nullptr;
    QCheckBox* Check = nullptr;
    TmqDateBox* Date = nullptr;
    TmqListBox* List = nullptr;
    TmqComboBox* Combo = nullptr;
    QStringList Asked;
};

TEST_F(PanelRestoreTest, StandardActions)
{
    List->Items().Add(QStringLiteral("1^KEPT"));
    TPanelRestore(&Panel).Run({
        "[cbPick^M^BWP]",
        "34^whatever",
        "[edText^E^BWE]",
        "[edOther^E^BWO]", // a value line shaped like a header is visited as one
        "second",
        "[lbItems^L^BWL]",
        "2^A",
        "3^B",
        "",
        "4^NOT IN THE LIST",
    });
    EXPECT_EQ(Asked, QStringList{"/1"}); // restarted from the beginning
    EXPECT_EQ(Combo->GetItemIndex(), 1);
    EXPECT_EQ(Edit->text(), QStringLiteral("[edOther^E^BWO]"));
    EXPECT_EQ(Other->text(), QStringLiteral("second"));
    EXPECT_EQ(List->Items().Lines(), (QStringList{"1^KEPT", "2^A", "3^B"})); // appended
}

TEST_F(PanelRestoreTest, CodesOutsideTheStringOrWithoutActionAreSkipped)
{
    Edit->setText(QStringLiteral("before"));
    Check->setChecked(true);
    // The string lists the codes this restore knows. A listed code may still have no action, as C
    // and D show here.
    TPanelRestore restore(&Panel, QStringLiteral("DTCMELR"));
    // Were C acted on, the value 0 would clear the box; the name in small letters also differs
    // from the control's own.
    restore.Run({"[cbsavesnapshot^C^BWA]", "0", "[dbDate^D^BWD]", "3261218", "[edText^Z^X]", "z"});
    EXPECT_TRUE(Check->isChecked());                   // C has no action by default
    EXPECT_EQ(Date->text(), QString());                // nor has D
    EXPECT_EQ(Edit->text(), QStringLiteral("before")); // Z is not in the code string

    restore.SetAction(u'C', &TPanelRestore::RestoreCheck);
    restore.SetAction(u'D', &TPanelRestore::RestoreDateBox);
    // A null action switches off a code that works by default.
    restore.SetAction(u'E', nullptr);
    // An empty value clears the check box. Only the first piece of the date counts: 3261218 is
    // year 1700 + 326 = 2026, month 12, day 18.
    restore.Run(
        {"[cbSaveSnapShot^C^BWA]", "", "[dbDate^D^BWD]", "3261218^x", "[edText^E^X]", "gone"});
    EXPECT_FALSE(Check->isChecked());
    EXPECT_EQ(Date->text(), QStringLiteral("12/18/2026"));
    EXPECT_EQ(Edit->text(), QStringLiteral("before"));
    restore.Run({"[cbSaveSnapShot^C^BWA]", "1^extra"});
    EXPECT_TRUE(Check->isChecked());
}

TEST_F(PanelRestoreTest, EdgesOfTheText)
{
    Edit->setText(QStringLiteral("before"));
    TPanelRestore restore(&Panel);
    restore.Run({});
    restore.Run({QString()});
    EXPECT_EQ(Edit->text(), QStringLiteral("before"));

    restore.Run({"[edText^E^BWE]"}); // a header on the last line has an empty value
    EXPECT_EQ(Edit->text(), QString());
    restore.Run({"[edText^EL^BWE]", "run"}); // a run of codes counts as its first letter
    EXPECT_EQ(Edit->text(), QStringLiteral("run"));
    // Headers without a code or a name are passed over, and the list header after them is still
    // carried out.
    restore.Run({"[edText^^BWE]", "no code", "[]", "x", "[lbItems^L^BWL]", "5^END"});
    EXPECT_EQ(Edit->text(), QStringLiteral("run"));
    EXPECT_EQ(List->Items().Lines(), QStringList{"5^END"});
    restore.Run({"[edText^L^BWE]", "kind", "[lbItems^E^BWL]", "kind"}); // wrong kinds
    EXPECT_EQ(Edit->text(), QStringLiteral("run"));
    EXPECT_EQ(List->Count(), 1);

    // The panels' own actions skip controls of another kind too.
    TPanelRestore wide(&Panel, QStringLiteral("DTCMELRZKB"));
    // Adds an action for B, which has none of its own yet, and sets others for R and M, so that
    // each can be aimed at a control it does not fit.
    wide.SetAction(u'B', &TPanelRestore::RestoreFMComboBox);
    wide.SetAction(u'R', &TPanelRestore::RestoreRadioGroup);
    wide.SetAction(u'M', &TPanelRestore::RestoreLongListByIEN);
    wide.Run({"[edText^B^X]", "1", "[edText^R^X]", "2", "[lbItems^M^X]", "5",
              "[cbSaveSnapshot^R^X]", "1"});
    EXPECT_EQ(Edit->text(), QStringLiteral("run"));
    EXPECT_EQ(List->Count(), 1);
    EXPECT_FALSE(Check->isChecked());
}

} // namespace
