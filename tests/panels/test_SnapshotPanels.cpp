/*
 * Runs two snapshot panels against scripted replies: one with a single check box, the other with a
 * snapshot list loaded through the session. Replies are set before a panel is built, then criteria
 * are restored, and the tests look at the controls, the captured text and the calls the session
 * recorded. The recorded calls matter as much as the values, since they show which list was asked
 * for, with what parameters, and that restoring a choice does not load the long list again.
 */
#include "HostFixture.h"
#include "mqComboBox.h"
#include "mqCriteriaText.h"
#include "mqFMComponents.h"
#include "mqWHealthMRUtil.h"
#include "mqfrCriteria2.h"
#include "mqfrCriteria3.h"

#include <QCheckBox>
#include <QGroupBox>

#include <gtest/gtest.h>

namespace {

// The snapshot file as the lister gives it: ien^name^date, in name order.
const QStringList kSnapshots = {
    "4^Register snapshot 2026-03-20 09:00^MAR 20, 2026@09:00",
    "2^Register snapshot 2026-06-18 09:00^JUN 18, 2026@09:00",
    "9^Register snapshot 2026-09-16 09:00^SEP 16, 2026@09:00",
};

// The same lines a capture gives, with no blank between the entry number and the PFLAG header. An
// empty ien still makes a section with an empty value, which is not the same as having no section
// at all.
QStringList Criteria3Lines(const QString& ien)
{
    return {"[cbFMSnapShots^B^BWDT]", ien, "[Empty^Z^PFLAG]", "1", ""};
}

class SnapshotPanelsTest : public HostFixture
{
protected:
    // Takes the panel as an argument because these tests build panels of two types as local
    // variables.
    template <typename T> static T* Get(QWidget* panel, const char* name)
    {
        auto* w = panel->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(SnapshotPanelsTest, SaveSnapshotCaptureAndRestore)
{
    struct TCase
    {
        const char* Name;
        QStringList Stored;
        bool Checked;
    };
    // The first piece alone decides, so "1^x" checks the box and is captured again as plain "1".
    // In the last case the name and value would fit, but the code R in place of C makes the panel
    // pass the section over.
    const TCase cases[] = {
        {"no stored criteria", {}, false},
        {"saved checked, the header's name in other letter case",
         {"[cbSaveSnapShot^C^BWA]", "1", ""},
         true},
        {"saved unchecked", {"[cbSaveSnapShot^C^BWA]", "", ""}, false},
        {"true text with more pieces", {"[cbSaveSnapShot^C^BWA]", "1^x", ""}, true},
        {"a code the panel skips", {"[cbSaveSnapShot^R^BWA]", "1", ""}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TfrCriteria2 panel;
        panel.SetCriteria(c.Stored);
        // The control's own name has a small s in "Snapshot" while the header has a capital one.
        // This lookup is case-sensitive, so the two spellings must not be made alike here.
        EXPECT_EQ(Get<QCheckBox>(&panel, "cbSaveSnapshot")->isChecked(), c.Checked);
        const QString text = panel.GetCriteria();
        EXPECT_EQ(text, c.Checked ? QStringLiteral("[cbSaveSnapShot^C^BWA]\r\n1\r\n\r\n")
                                  : QStringLiteral("[cbSaveSnapShot^C^BWA]\r\n\r\n\r\n"));
        TfrCriteria2 again;
        again.SetCriteria(CaptureTextToLines(text));
        EXPECT_EQ(again.GetCriteria(), text);
        QString message = QStringLiteral("untouched");
        EXPECT_TRUE(panel.ValidateCriteria(message));
        EXPECT_EQ(message, QStringLiteral("untouched"));
    }
}

// The newest snapshot is offered unless the stored criteria choose another; a stored entry no
// longer on file, or an empty file, leaves none chosen. PFLAG is always "1".
TEST_F(SnapshotPanelsTest, PreviousSnapshotCaptureAndRestore)
{
    struct TCase
    {
        const char* Name;
        QStringList File;
        QStringList Stored;
        QString Captured;
    };
    // Without a section the last entry, 9, is chosen; an empty stored value chooses none. The
    // newest is last because the names hold the date, not because of the numbers, which run 4, 2,
    // 9.
    const TCase cases[] = {
        {"no stored criteria: the last entry", kSnapshots, {}, "9"},
        {"stored entry chosen again", kSnapshots, Criteria3Lines("4"), "4"},
        {"stored entry no longer on file", kSnapshots, Criteria3Lines("7"), ""},
        {"stored empty choice", kSnapshots, Criteria3Lines(""), ""},
        {"stored text that is no entry number", kSnapshots, Criteria3Lines("abc"), ""},
        {"empty file", {}, {}, ""},
        {"empty file, stored entry", {}, Criteria3Lines("4"), ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The session outlives the loop's panels, so old calls are dropped; the count of 1 below
        // then belongs to this case alone.
        Session.ClearCalls();
        // Must come before the panel is built and filled, because the list has been asked for by
        // the time SetCriteria returns.
        Session.SetLines(kRpcFmlister, c.File);
        TfrCriteria3 panel;
        panel.SetCriteria(c.Stored);
        // Stops the test here if there was no call, as the next check reads the first one.
        ASSERT_EQ(Session.CountOf(kRpcFmlister), 1);
        EXPECT_EQ(Session.CallsOf(kRpcFmlister)[0].Params,
                  (TParamList{TParam::Txt("9002086.71"), TParam::Txt(".01;.02"), TParam::Txt("*"),
                              TParam::Txt(""), TParam::Txt("")}));
        EXPECT_EQ(Session.CountOf(kRpcSnaplist), 0) << "the hidden long list asks for nothing";
        auto* combo = Get<TFMComboBox>(&panel, "cbFMSnapShots");
        // The count equals the number of lines on file, so no blank choice is added for "none
        // chosen".
        EXPECT_EQ(combo->count(), c.File.size());
        EXPECT_EQ(combo->CurrentIEN(), c.Captured);
        const QString text = panel.GetCriteria();
        EXPECT_EQ(text, QStringLiteral("[cbFMSnapShots^B^BWDT]\r\n") + c.Captured +
                            QStringLiteral("\r\n[Empty^Z^PFLAG]\r\n1\r\n\r\n"));
        QString message;
        EXPECT_TRUE(panel.ValidateCriteria(message));
    }
}

// The list the user picks from shows name and date; the box shows the name.
TEST_F(SnapshotPanelsTest, SnapshotChoicesShowNameAndDate)
{
    Session.SetLines(kRpcFmlister, kSnapshots);
    TfrCriteria3 panel;
    panel.SetCriteria({});
    auto* combo = Get<TFMComboBox>(&panel, "cbFMSnapShots");
    EXPECT_EQ(combo->currentText(), QStringLiteral("Register snapshot 2026-09-16 09:00"));
    // The second and third pieces joined by two spaces; the entry number is not shown.
    EXPECT_EQ(combo->ListText(0),
              QStringLiteral("Register snapshot 2026-03-20 09:00  MAR 20, 2026@09:00"));
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(Get<QGroupBox>(&panel, "gbPrevSS")->title(),
              QStringLiteral("Select a previous SnapShot"));
}

// The hidden long list pages the snapshots through SNAPLIST, 30 at a time; an M section for
// it chooses a line among those it holds, without starting the list again.
TEST_F(SnapshotPanelsTest, HiddenLongListOfSnapshots)
{
    // These lines put the date before the name, the reverse of the other list, so the pieces "2,3"
    // show date, then name.
    Session.SetLines(kRpcSnaplist, {"4^MAR 20, 2026@09:00^Quarterly", "2^JUN 18, 2026@09:00^Q2"});
    TfrCriteria3 panel;
    panel.SetCriteria({});
    auto* list = Get<TmqComboBox>(&panel, "cbSnapShots");
    // isHidden is true only for a control hidden explicitly. Testing for not visible would prove
    // nothing, as the panel itself is never shown.
    EXPECT_TRUE(list->isHidden());
    EXPECT_TRUE(list->LongList());
    EXPECT_EQ(list->Pieces(), QStringLiteral("2,3"));
    // Nothing loads this list until it is started here; an empty string starts it from the
    // beginning.
    list->InitLongList(QString());
    ASSERT_GE(Session.CountOf(kRpcSnaplist), 1);
    EXPECT_EQ(Session.CallsOf(kRpcSnaplist)[0].Params,
              (TParamList{TParam::Txt(""), TParam::Int(1), TParam::Int(30)}));
    ASSERT_EQ(list->Count(), 2);

    // Taken after the start, which may ask more than once, so that only calls caused by the
    // restores below would change it.
    const int asked = Session.CountOf(kRpcSnaplist);
    // Matched by the first piece only: 2 finds the second line although the text after it differs.
    panel.SetCriteria({"[cbSnapShots^M^X]", "2^whatever"});
    EXPECT_EQ(list->GetItemIEN(), 2);
    // Follows a successful choice on purpose: a value that is no number must clear the earlier
    // selection, giving index -1, while both lines stay in the list.
    panel.SetCriteria({"[cbSnapShots^M^X]", "not a number"});
    EXPECT_EQ(list->GetItemIndex(), -1);
    EXPECT_EQ(Session.CountOf(kRpcSnaplist), asked) << "the list was started again";
    EXPECT_EQ(list->Count(), 2);
}

} // namespace
