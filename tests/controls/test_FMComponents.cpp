/*
 * Checks that the lister, the combo boxes, the radio group and the check box turn settings,
 * replies and user input into the right calls, entries and signals. The session-backed tests share
 * one path: a scripted reply goes into Session, a control asks through Lister and Broker, and the
 * test then reads both the control's state and the parameters recorded in Session.Calls(). The
 * reply has to be set before the control asks. The recorded calls pile up until ClearCalls, so an
 * index into them depends on what ran before. The last two tests need no session.
 */
#include "HostFixture.h"
#include "mqFMComponents.h"
#include "mqHost.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Flattens the parameters so that a whole call can be compared as one list. A parameter of another
// kind is reported but its text is still added, which keeps the positions aligned. The check is an
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
QStringList TextsOf(const TParamList& params)
{
    QStringList texts;
    for (const TParam& p : params) {
        EXPECT_EQ(p.Kind, TParamKind::Txt);
        texts.append(p.Text);
    }
    return texts;
}

class FMComponentsTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        Lister.SetRPCBroker(&Broker);
    }

    // Saved report definitions: .01 name and .03 report title, shown title first.
    void DefinitionLister()
    {
        Lister.SetFileNumber(QStringLiteral("9002086.88"));
        Lister.SetFieldNumbers({QStringLiteral(".01"), QStringLiteral(".03")});
        Lister.SetDisplayFields({QStringLiteral(".03"), QStringLiteral(".01")});
        // Piece 1 is the IEN and the rest follow the order of SetFieldNumbers, so .01 is piece 2
        // and .03 is piece 3. BETA has no title and GAMMA has a piece too many, to show that
        // uneven lines still give entries.
        Session.SetLines(kRpcFmlister, {QStringLiteral("12^ALPHA^Alpha Counts"), QString(),
                                        QStringLiteral("^orphan^no ien"), QStringLiteral("7^BETA"),
                                        QStringLiteral("30^GAMMA^Gamma List^extra")});
    }

    // Declared before Lister, which is given its address: members are destroyed in reverse order,
    // so the broker outlives the lister that points to it.
    TmqRPCBShim Broker;
    TFMLister Lister;
};

TEST_F(FMComponentsTest, ListerAsksForItsFieldsAndReadsEntries)
{
    Lister.SetFileNumber(QStringLiteral(".401"));
    Lister.SetFieldNumbers({QStringLiteral(".01"), QStringLiteral("2")});
    Lister.SetDisplayFields({QStringLiteral(".01"), QStringLiteral("4")}); // 4 is fetched too
    Lister.SetNumber(QStringLiteral("20"));
    Lister.SetScreen(QStringLiteral("I $P(^(0),U,4)=2!($P(^(0),U,4)=9000001)"));
    Session.SetLines(kRpcFmlister, {QStringLiteral("3^WH TEMPLATE^2^x"), QStringLiteral("5^B")});

    const std::vector<TFMEntry> entries = Lister.GetList(QStringLiteral("WH"));
    ASSERT_EQ(Session.CountOf(kRpcFmlister), 1);
    // The order is file number, fields, count, screen, search text. Display field 4 is added
    // behind the fetched fields, while .01, present in both lists, is sent once: .01 and 2 plus
    // .01 and 4 give ".01;2;4".
    EXPECT_EQ(
        TextsOf(Session.Calls()[0].Params),
        (QStringList{".401", ".01;2;4", "20", "I $P(^(0),U,4)=2!($P(^(0),U,4)=9000001)", "WH"}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].IEN, QStringLiteral("3"));
    EXPECT_EQ(Lister.FieldValue(entries[0], QStringLiteral("2")), QStringLiteral("2"));
    // The display fields .01 and 4 are joined by two spaces. Field 2 was fetched but is not a
    // display field, so its value is left out.
    EXPECT_EQ(Lister.DisplayText(entries[0]), QStringLiteral("WH TEMPLATE  x"));
    EXPECT_EQ(Lister.DisplayText(entries[1]), QStringLiteral("B")); // missing pieces are empty
    // A field that was not requested reads as empty instead of failing.
    EXPECT_EQ(Lister.FieldValue(entries[1], QStringLiteral(".09")), QString());

    Lister.GetList(QString(), QStringLiteral("*")); // an explicit count replaces Number
    EXPECT_EQ(Session.Calls()[1].Params[2].Text, QStringLiteral("*"));
    EXPECT_EQ(Session.Calls()[1].Params[4].Text, QString());
}

TEST_F(FMComponentsTest, NoSessionOrBrokerListsNothing)
{
    // The chain is broken at a different link each time: no session behind the broker, no broker
    // behind the lister, no lister behind the box. Every break has to end in an empty list.
    mqHost().Session = nullptr;
    EXPECT_FALSE(Broker.Connected());
    EXPECT_TRUE(Lister.GetList().empty());
    TFMLister unwired;
    EXPECT_TRUE(unwired.GetList().empty());
    TFMComboBox box;
    box.GetList(); // no lister
    EXPECT_EQ(box.count(), 0);
}

TEST_F(FMComponentsTest, ComboBoxShowsEntriesAndFindsThemByIEN)
{
    DefinitionLister();
    TFMComboBox box;
    box.SetFMFile(QStringLiteral("9002086.88"));
    box.SetFMLister(&Lister);
    // A chosen leftover entry makes the refill visible: it must vanish, and the index must go from
    // 0 to -1. The spy is created after this setup so that it counts the refill's signals alone.
    box.addItem(QStringLiteral("stale"));
    box.setCurrentIndex(0);
    QSignalSpy changed(&box, &QComboBox::currentIndexChanged);

    box.GetList();
    ASSERT_EQ(box.count(), 3); // the empty line and the line without IEN are left out
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(box.CurrentIEN(), QString());
    EXPECT_EQ(box.itemText(0), QStringLiteral("ALPHA"));
    EXPECT_EQ(box.itemText(1), QStringLiteral("BETA"));

    // The drop-down list shows the display fields.
    EXPECT_EQ(box.ListText(0), QStringLiteral("Alpha Counts  ALPHA"));
    // BETA has an empty title, and no separator is put in front of the name for it.
    EXPECT_EQ(box.ListText(1), QStringLiteral("BETA"));

    struct TCase
    {
        QString IEN;
        int Index;
    };
    // IENs match by numeric value, not by spelling: "007" finds 7 at index 1 and "12.0" finds 12
    // at index 0. An empty or non-numeric text gives -1, just like the absent number 99.
    const TCase cases[] = {{"30", 2},  {"7", 1}, {"007", 1}, {"12.0", 0},
                           {"99", -1}, {"", -1}, {"x", -1}};
    for (const TCase& c : cases)
        EXPECT_EQ(box.SelectByIEN(c.IEN), c.Index) << c.IEN.toStdString();
    EXPECT_EQ(box.currentIndex(), -1); // finding does not choose
    box.setCurrentIndex(box.SelectByIEN(qint64(30)));
    EXPECT_EQ(box.CurrentIEN(), QStringLiteral("30"));
    EXPECT_EQ(box.currentText(), QStringLiteral("GAMMA"));
}

// A reconnect refills a box that was filled: the entries the server lists now, the chosen one
// kept without a change signal; an entry gone leaves none chosen, and that is signalled. A
// box never filled asks nothing.
TEST_F(FMComponentsTest, ComboBoxFilledAgainAfterAReconnect)
{
    DefinitionLister();
    TFMComboBox box;
    box.SetFMLister(&Lister);
    TFMComboBox unfilled;
    unfilled.SetFMLister(&Lister);
    box.GetList();
    box.setCurrentIndex(box.SelectByIEN(qint64(7)));
    QSignalSpy changed(&box, &QComboBox::currentIndexChanged);

    // BETA is at index 1 in the old list and in the new one, although the entry before it has
    // changed.
    Session.SetLines(kRpcFmlister, {QStringLiteral("5^AARDVARK"), QStringLiteral("7^BETA")});
    // Drops the call made by the first fill. Both boxes share one lister, so a request from the
    // unfilled box would raise the count below to 2.
    Session.ClearCalls();
    emit mqSessionNotice().Reconnected();
    EXPECT_EQ(Session.CountOf(kRpcFmlister), 1) << "the filled box only";
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(0), QStringLiteral("AARDVARK"));
    EXPECT_EQ(box.CurrentIEN(), QStringLiteral("7"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(unfilled.count(), 0);

    Session.SetLines(kRpcFmlister, {QStringLiteral("5^AARDVARK")});
    emit mqSessionNotice().Reconnected();
    EXPECT_EQ(box.currentIndex(), -1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), -1);

    // Told while the box asks for its list (the failed call's box runs the reconnect): the
    // box fills itself again once that call has returned its empty reply.
    bool lost = true;
    // Returning false leaves the call to the scripted lines, returning true makes the cleared
    // reply the answer. The flag is reset before the signal is emitted, because a call made from
    // within the signal would otherwise come back here and announce another reconnect, without
    // end.
    Session.SetResponder([&](const QString&, const TParamList&, QStringList& reply) {
        if (!lost)
            return false;
        lost = false;
        emit mqSessionNotice().Reconnected();
        reply.clear();
        return true;
    });
    box.GetList();
    // Proves that the responder did step in. Its own reply was empty, so the single entry counted
    // next must come from the second fill.
    EXPECT_FALSE(lost);
    EXPECT_EQ(box.count(), 1);
}

TEST_F(FMComponentsTest, LookUpShowsTheMatchingEntry)
{
    Lister.SetFileNumber(QStringLiteral(".401"));
    Lister.SetFieldNumbers({QStringLiteral(".01"), QStringLiteral("2")});
    Lister.SetDisplayFields({QStringLiteral(".01"), QStringLiteral("2")});
    TFMComboBoxLookUp box;
    box.SetFMLister(&Lister);
    box.SetFinderNumber(QStringLiteral("20"));

    struct TCase
    {
        const char* Name;
        QString Text;
        QStringList Reply;
        int Found;
        QString Shown;
        QString IEN;
    };
    // An entry equal to the text wins over longer ones: "wh pap" picks index 1 of three. A lone
    // match is taken even if the text is just its beginning. With several matches and none equal,
    // or with no match, nothing is chosen and the typed text stays.
    const TCase cases[] = {
        {"exact_ignoring_case",
         "wh pap",
         {"4^WH PAP LIST^2", "5^WH PAP^2", "6^WH PAP OLD^9000001"},
         1,
         "WH PAP",
         "5"},
        {"single_match", "WH B", {"8^WH BREAST^2"}, 0, "WH BREAST", "8"},
        {"several_none_equal", "WH", {"4^WH PAP LIST^2", "8^WH BREAST^2"}, -1, "WH", ""},
        {"nothing_found", "ZZZ", {}, -1, "ZZZ", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Session.SetLines(kRpcFmlister, c.Reply);
        Session.ClearCalls();
        EXPECT_EQ(box.LookUp(c.Text), c.Found);
        ASSERT_EQ(Session.CountOf(kRpcFmlister), 1);
        EXPECT_EQ(Session.Calls()[0].Params[2].Text, QStringLiteral("20"));
        EXPECT_EQ(Session.Calls()[0].Params[4].Text, c.Text.trimmed());
        EXPECT_EQ(box.currentText(), c.Shown);
        EXPECT_EQ(box.CurrentIEN(), c.IEN);
        EXPECT_EQ(box.HasSelection(), c.Found >= 0);
        // The matches stay in the list even when none of them is chosen, so the user can pick one.
        EXPECT_EQ(box.count(), c.Reply.size());
    }

    Session.ClearCalls();
    // Blank text is not sent to the server; it clears the text and the choice.
    EXPECT_EQ(box.LookUp(QStringLiteral("  ")), -1);
    EXPECT_EQ(Session.CountOf(kRpcFmlister), 0);
    EXPECT_EQ(box.currentText(), QString());
    EXPECT_FALSE(box.HasSelection());

    // Typing and leaving the box looks the text up; editing a found entry's text unchooses it.
    Session.SetLines(kRpcFmlister, {QStringLiteral("8^WH BREAST^2")});
    box.lineEdit()->setText(QStringLiteral("wh b"));
    EXPECT_FALSE(box.HasSelection());
    // The box is not shown in this test and has no focus to lose, so the signal is emitted by
    // hand.
    emit box.lineEdit()->editingFinished();
    EXPECT_TRUE(box.HasSelection());
    EXPECT_EQ(box.CurrentIEN(), QStringLiteral("8"));
    box.lineEdit()->setText(QStringLiteral("WH BREASTX"));
    EXPECT_FALSE(box.HasSelection());
}

// The arrow (or Alt+Down) opens the list with its first page while nothing is typed; Enter
// chooses the entry the text names and does not press the dialog's default button.
TEST_F(FMComponentsTest, LookUpOpensWithAPageAndKeepsEnter)
{
    Lister.SetFileNumber(QStringLiteral(".401"));
    QDialog dialog;
    auto* box = new TFMComboBoxLookUp(&dialog);
    box->SetFMLister(&Lister);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(box);
    layout->addWidget(ok);
    dialog.show();
    QApplication::setActiveWindow(&dialog); // the dialog takes the keys a box leaves

    // Enter is sent once to the box and once to its line edit, since both must keep the key from
    // the dialog.
    for (QWidget* target : {static_cast<QWidget*>(box), static_cast<QWidget*>(box->lineEdit())}) {
        SCOPED_TRACE(target->metaObject()->className());
        // Empties the box without a call, so the second round does not start with the entry found
        // in the first.
        box->LookUp(QString());
        Session.SetLines(kRpcFmlister, {QStringLiteral("8^WH BREAST^2")});
        box->setFocus();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("wh b"));
        QTest::keyClick(target, Qt::Key_Return);
        // Rejected is also the result a dialog starts with, so the visibility check is needed to
        // show that it was not closed.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(box->HasSelection());
        EXPECT_EQ(box->CurrentIEN(), QStringLiteral("8"));
    }
    box->LookUp(QString());
    Session.ClearCalls();
    Session.SetLines(kRpcFmlister, {QStringLiteral("4^WH PAP LIST^2"), QStringLiteral("8^WH BREAST^2")});
    box->showPopup();
    ASSERT_EQ(Session.CountOf(kRpcFmlister), 1);
    // No count was set on this box or its lister, so 20 is the default page size.
    EXPECT_EQ(Session.Calls()[0].Params[2].Text, QStringLiteral("20"));
    EXPECT_EQ(Session.Calls()[0].Params[4].Text, QString());
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentText(), QString()); // nothing chosen by opening
    box->hidePopup();
    box->showPopup(); // a list already there is not asked for again
    EXPECT_EQ(Session.CountOf(kRpcFmlister), 1);
    box->hidePopup();

    // Away from the box, Enter is the dialog's again.
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(FMRadioGroup, CodesChooseItemsAndClicksFollowChoices)
{
    TFMRadioGroup group;
    group.SetItems({QStringLiteral("Total Count Only"),
                    QStringLiteral("Sub-counts and Total Count"), QStringLiteral("Detailed")});
    group.SetFMInternalCodes({QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("D")});
    QSignalSpy clicks(&group, &TFMRadioGroup::OnClick);
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_EQ(group.Code(), QString());

    struct TCase
    {
        QString Code;
        int Index;
        int Clicks; // raised by this choice
    };
    // The rows build on each other, as the group keeps its choice between them. D raises a click
    // the first time and none when repeated. An unknown or empty code removes the choice silently,
    // which is why T raises a click again after X. Codes are case-sensitive, so "d" does not find
    // D.
    const TCase cases[] = {{"D", 2, 1}, {"D", 2, 0}, {"S", 1, 1}, {"X", -1, 0},
                           {"T", 0, 1}, {"", -1, 0}, {"d", -1, 0}};
    for (const TCase& c : cases) {
        clicks.clear();
        EXPECT_EQ(group.SelectByCode(c.Code), c.Index) << c.Code.toStdString();
        EXPECT_EQ(group.ItemIndex(), c.Index);
        EXPECT_EQ(group.Code(), c.Index < 0 ? QString() : c.Code);
        EXPECT_EQ(clicks.count(), c.Clicks) << c.Code.toStdString();
    }

    // A user's click raises it too, and the code is read at the clicked index.
    clicks.clear();
    auto buttons = group.findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 3);
    // The group has no choice at this point, because the last row above removed it, so this click
    // is a real change.
    buttons[1]->click();
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(group.Code(), QStringLiteral("S"));

    // An item without a code gives an empty code.
    group.SetFMInternalCodes({QStringLiteral("T")});
    EXPECT_EQ(group.Code(), QString());
    // An index beyond the three items counts as no choice.
    group.SetItemIndex(7);
    EXPECT_EQ(group.ItemIndex(), -1);
}

TEST(FMCheckBox, ClickFollowsEveryChange)
{
    TFMCheckBox box;
    QSignalSpy clicks(&box, &TFMCheckBox::OnClick);
    box.setChecked(true);
    // Repeating the same state raises nothing, so the count of 2 comes from the first setChecked
    // and from click(), which turns the box off again. Qt's own clicked signal would miss the
    // first, as setChecked does not emit it.
    box.setChecked(true);
    box.click();
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_FALSE(box.isChecked());
}

} // namespace
