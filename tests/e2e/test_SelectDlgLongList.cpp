// The selection dialog's long list against a server whose community file holds 100,000
// entries, a few of them sharing a name.

#include "E2eFixture.h"
#include "mqComboBox.h"
#include "mqSelectDlg.h"

#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include <functional>

namespace {

constexpr int kCommunities = 100000;

// Entry i is named "COMMUNITY" and its number in six digits, except that each thousandth
// entry lends its name to the two after it. Listed by name, then by number.
QString CommunityName(int i)
{
    const int named = (i >= 1000 && i % 1000 < 3) ? i - i % 1000 : i;
    return QStringLiteral("COMMUNITY %1").arg(named, 6, 10, QLatin1Char('0'));
}

// Every community line as the server lists them.
QStringList AllCommunities()
{
    QStringList lines;
    lines.reserve(kCommunities);
    for (int i = 1; i <= kCommunities; ++i)
        lines << QStringLiteral("%1^%2").arg(i).arg(CommunityName(i));
    std::stable_sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
        return a.section(u'^', 1) < b.section(u'^', 1);
    });
    return lines;
}

// Runs act on the community selection dialog, then cancels it.
void InCommunityDialog(const std::function<void(QWidget*, TmqComboBox*)>& act)
{
    QTimer::singleShot(0, [&act] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) {
            ADD_FAILURE() << "the selection dialog did not open";
            return;
        }
        act(dialog, dialog->findChild<TmqComboBox*>(QStringLiteral("mqComboBox2")));
        dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    QStringList chosen{"ALL^All Communities"};
    EXPECT_EQ(ExecuteSelectDlg(QStringLiteral("ZEMOWHRP SRCLIST^9999999.05"),
                               QStringLiteral("All Communities"),
                               QStringLiteral("Community Selection Dialog"), chosen),
              0);
    EXPECT_EQ(chosen, QStringList{"ALL^All Communities"});
}

class E2eSelectDlgTest : public E2eSuite<50>
{
protected:
    static void SetUpTestSuite()
    {
        Prepare = QStringLiteral(
                      "kill ^ZEMO(9999999.05)\n"
                      "for i=1:1:%1 set n=\"COMMUNITY \"_$translate($justify($select(i'<1000&"
                      "(i#1000<3):i-(i#1000),1:i),6),\" \",\"0\"),^ZEMO(9999999.05,i,0)=n_\"^C\"_i,"
                      "^ZEMO(9999999.05,\"B\",n,i)=\"\"\n"
                      "set ^ZEMO(9999999.05,0)=\"COMMUNITY^9999999.05^%1^%1\"")
                      .arg(kCommunities);
        E2eSuite::SetUpTestSuite();
    }

    void SetUp() override
    {
        E2eSuite::SetUp();
        mqHost().Session = &Counting;
    }

    TCountingSession Counting{Broker};
};

} // namespace

// Scrolling from the first community to the last fetches pages of 30 and lists every
// community once, in order.
TEST_F(E2eSelectDlgTest, ScrollingToTheEndListsEveryCommunityOnce)
{
    ASSERT_EQ(Server->Eval(QStringLiteral("$order(^ZEMO(9999999.05,\" \"),-1)")).toStdString(),
              std::to_string(kCommunities));
    const QStringList expected = AllCommunities();
    QStringList listed;
    int firstShown = -1;
    bool reachedEnd = false;
    InCommunityDialog([&](QWidget*, TmqComboBox* combo) {
        QScrollBar* bar = combo->ListView()->verticalScrollBar();
        QApplication::processEvents();
        firstShown = combo->ListView()->indexAt(QPoint(2, 2)).row();
        for (int k = 0; k <= kCommunities && combo->MoreAfter(); ++k) {
            bar->setValue(bar->maximum());
            QApplication::processEvents();
        }
        reachedEnd = !combo->MoreAfter();
        listed = combo->Items();
    });

    EXPECT_EQ(firstShown, 0);
    EXPECT_TRUE(reachedEnd);
    EXPECT_EQ(listed.size(), kCommunities);
    EXPECT_TRUE(listed == expected)
        << "first difference at line "
        << std::distance(
               listed.begin(),
               std::mismatch(listed.begin(), listed.end(), expected.begin(), expected.end()).first);

    // One page of 30 per request, the list asking only as far as it was scrolled.
    const auto& calls = Counting.Params[kRpcSrclist];
    const auto& replies = Counting.Replies[kRpcSrclist];
    ASSERT_FALSE(calls.empty());
    for (size_t k = 0; k < calls.size(); ++k) {
        ASSERT_EQ(calls[k].size(), 4u);
        EXPECT_EQ(calls[k][0], TParam::Txt("9999999.05"));
        EXPECT_EQ(calls[k][2], TParam::Int(1)) << "call " << k;
        EXPECT_EQ(calls[k][3], TParam::Int(30));
        EXPECT_LE(replies[k].size(), 30);
    }
    // Each page after the first repeats the line it joins at.
    EXPECT_GE(calls.size(), static_cast<size_t>(kCommunities / 29));
    EXPECT_LE(calls.size(), static_cast<size_t>(kCommunities / 29 + 3));
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// Typing a name far down the list restarts it there; scrolling up from it brings the entries
// before it back to the first, across names shared at page cuts, and down again goes on.
TEST_F(E2eSelectDlgTest, TypedStartThenScrollingUpToTheFirst)
{
    const QStringList expected = AllCommunities();
    QStringList listed;
    QString typedAt;
    InCommunityDialog([&](QWidget*, TmqComboBox* combo) {
        QApplication::processEvents();
        QTest::keyClicks(combo->EditBox(), QStringLiteral("COMMUNITY 0030"));
        typedAt = combo->Line(combo->GetItemIndex());
        QScrollBar* bar = combo->ListView()->verticalScrollBar();
        for (int k = 0; k <= kCommunities && combo->MoreBefore(); ++k) {
            bar->setValue(bar->minimum());
            QApplication::processEvents();
        }
        for (int k = 0; k < 5; ++k) {
            bar->setValue(bar->maximum());
            QApplication::processEvents();
        }
        listed = combo->Items();
    });
    EXPECT_EQ(typedAt, QStringLiteral("3000^COMMUNITY 003000"));
    ASSERT_GT(listed.size(), 3000);
    EXPECT_TRUE(listed == expected.mid(0, listed.size()))
        << "first difference at line "
        << std::distance(
               listed.begin(),
               std::mismatch(listed.begin(), listed.end(), expected.begin(), expected.end()).first);
    const auto& calls = Counting.Params[kRpcSrclist];
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const TParamList& p) {
        return p[2] == TParam::Int(-1);
    })) << "no page was asked backwards";
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// The server going away while the list is browsed: one error, the lines already fetched stay,
// and the list stops asking.
TEST_F(E2eSelectDlgTest, ServerLostWhileBrowsing)
{
    int before = 0;
    int after = 0;
    size_t callsAfterLoss = 0;
    InCommunityDialog([&](QWidget*, TmqComboBox* combo) {
        QScrollBar* bar = combo->ListView()->verticalScrollBar();
        QApplication::processEvents();
        for (int k = 0; k < 3; ++k) {
            bar->setValue(bar->maximum());
            QApplication::processEvents();
        }
        before = combo->Count();
        Server->Local.Stop();
        const size_t calls = Counting.Params[kRpcSrclist].size();
        for (int k = 0; k < 5; ++k) {
            bar->setValue(bar->maximum());
            QApplication::processEvents();
        }
        callsAfterLoss = Counting.Params[kRpcSrclist].size() - calls;
        after = combo->Count();
    });
    EXPECT_EQ(before, 30 + 3 * 29);
    EXPECT_EQ(after, before);
    EXPECT_EQ(callsAfterLoss, 1u);
    EXPECT_EQ(ErrorBoxes().size(), 1);
    QString error;
    EXPECT_TRUE(Server->Start(&error)) << error.toStdString();
}
