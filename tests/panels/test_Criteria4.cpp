/*
 * Drives the criteria panel the way the host and a user do: stored lines go in through
 * SetCriteria, child controls are found by object name and changed, and the result is read from
 * the controls or from GetCriteria. The captured text is split into lines so that it can be
 * compared with a list built here and fed straight back into another panel. Position numbers
 * differ on the two sides: the capture counts sort choices from 1, the helpers here from 0. The
 * fixture holds one panel at a time, and the table-driven tests that restore criteria replace it
 * for each case so that no state carries over.
 */
#include "HostFixture.h"
#include "PanelTestSupport.h"
#include "mqCriteriaText.h"
#include "mqDateBox.h"
#include "mqFMDate.h"
#include "mqListBox.h"
#include "mqWHealthMRUtil.h"
#include "mqfrCriteria4.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString Today()
{
    // The date as the capture stores it: the year less 1700, then month and day, so March 15, 2026
    // is 3260315.
    return DateToFMDateStr(QDate::currentDate());
}

// The capture text the panel writes, as lines.
QStringList Criteria4Lines(const QString& unNeed, const QString& date, const QString& sort,
                           const QStringList& communities, const QStringList& caseManagers)
{
    // A section is a header line, its value lines and a blank line, except that the sort value is
    // followed directly by the communities header. An empty list argument leaves the header with
    // only the blank after it. The comparisons are exact, so a blank line moved here fails the
    // round trip.
    return QStringList{"[cbUnNeed^C^BWA]",        unNeed, "",
                       "[dbNeedsDate^D^BWDDATE]", date,   "",
                       "[rgSort^R^BWB]",          sort,   "[lbCommunities^L^BWCC]"} +
           communities + QStringList{"", "[lbCaseMgr^L^BWE]"} + caseManagers + QStringList{""};
}

class Criteria4Test : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // Built after the base fixture is set up, and left without criteria so that each test
        // chooses its own first SetCriteria call.
        Panel = std::make_unique<TfrCriteria4>();
    }

    // The search runs anew on each call, so a test can replace Panel and go on using the helpers;
    // a pointer kept from the old panel would dangle.
    template <typename T> T* Get(const char* name) const
    {
        auto* w = Panel->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QCheckBox* UnNeed() const { return Get<QCheckBox>("cbUnNeed"); }
    TmqDateBox* NeedsDate() const { return Get<TmqDateBox>("dbNeedsDate"); }
    QList<QRadioButton*> SortItems() const
    {
        // Only direct children are taken, so the index of a button is its place among the group's
        // own choices.
        return Get<QGroupBox>("rgSort")->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    }
    int SortIndex() const
    {
        const QList<QRadioButton*> items = SortItems();
        for (int i = 0; i < items.size(); ++i)
            if (items[i]->isChecked())
                return i;
        // With no button checked the result is -1, which differs from any real position and so
        // fails a comparison with 0.
        return -1;
    }
    TmqListBox* Communities() const { return Get<TmqListBox>("lbCommunities"); }
    TmqListBox* CaseManagers() const { return Get<TmqListBox>("lbCaseMgr"); }
    QStringList Capture() const { return CaptureTextToLines(Panel->GetCriteria()); }

    std::unique_ptr<TfrCriteria4> Panel;
};

TEST_F(Criteria4Test, DefaultsWithoutStoredCriteria)
{
    Panel->SetCriteria({});
    EXPECT_FALSE(UnNeed()->isChecked());
    EXPECT_EQ(NeedsDate()->text(), DefaultDateFormat(Today().toDouble()));
    ASSERT_EQ(SortItems().size(), 2);
    EXPECT_EQ(SortItems()[0]->text(), QStringLiteral("DATE DELINQUENT (earliest first)"));
    EXPECT_EQ(SortItems()[1]->text(), QStringLiteral("PATIENT NAME (alphabetically)"));
    EXPECT_EQ(SortIndex(), 0);
    // Compared as raw text to pin the line ends too. The unchecked box gives an empty value line,
    // and sort index 0 is written as 1.
    EXPECT_EQ(Panel->GetCriteria(),
              QStringLiteral("[cbUnNeed^C^BWA]\r\n\r\n\r\n"
                             "[dbNeedsDate^D^BWDDATE]\r\n") +
                  Today() +
                  QStringLiteral("\r\n\r\n"
                                 "[rgSort^R^BWB]\r\n1\r\n"
                                 "[lbCommunities^L^BWCC]\r\nALL^All Communities\r\n\r\n"
                                 "[lbCaseMgr^L^BWE]\r\nALL^All Case Managers\r\n\r\n"));
    // Filled beforehand so that a validation that passes but still writes to the message is
    // noticed.
    QString message = QStringLiteral("untouched");
    EXPECT_TRUE(Panel->ValidateCriteria(message));
    EXPECT_EQ(message, QStringLiteral("untouched"));
}

// What GetCriteria writes, SetCriteria on a new panel gives back, the listing order included.
TEST_F(Criteria4Test, CaptureRestoreRoundTrip)
{
    struct TCase
    {
        const char* Name;
        bool UnNeed;
        QString Typed;
        int Sort;
        QStringList Communities;
        QStringList CaseManagers;
        QString Date; // captured
    };
    // The lists are deliberately out of order by number and by name, so a panel that sorted them
    // would fail. An empty date box is captured as "0", not as an empty line.
    const TCase cases[] = {
        {"patient name order",
         true,
         "3/15/2026",
         1,
         {"12^NORTH FORK", "3^CEDAR FLATS"},
         {"7^O'NEIL,MARY", "2^BAKER,LINDA"},
         "3260315"},
        {"date order, all entries",
         false,
         "T-30",
         0,
         {"ALL^All Communities"},
         {"ALL^All Case Managers"},
         DateToFMDateStr(QDate::currentDate().addDays(-30))},
        {"empty date box", false, "", 1, {"5^EAGLE BUTTE"}, {"ALL^All Case Managers"}, "0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Panel = std::make_unique<TfrCriteria4>();
        Panel->SetCriteria({});
        UnNeed()->setChecked(c.UnNeed);
        // Set without moving the focus, so the capture must cope with text as typed: "T-30" has to
        // come out as the date thirty days back.
        NeedsDate()->setText(c.Typed);
        SortItems()[c.Sort]->setChecked(true);
        Communities()->Items().SetLines(c.Communities);
        CaseManagers()->Items().SetLines(c.CaseManagers);
        const QStringList captured = Capture();
        EXPECT_EQ(captured, Criteria4Lines(c.UnNeed ? "1" : "", c.Date, QString::number(c.Sort + 1),
                                           c.Communities, c.CaseManagers));

        // A second new panel, so the values checked below can have come only from the captured
        // lines.
        Panel = std::make_unique<TfrCriteria4>();
        Panel->SetCriteria(captured);
        EXPECT_EQ(UnNeed()->isChecked(), c.UnNeed);
        EXPECT_EQ(SortIndex(), c.Sort);
        EXPECT_EQ(NeedsDate()->GetFMDate(), c.Date.toDouble());
        EXPECT_EQ(Communities()->Items().Lines(), c.Communities);
        EXPECT_EQ(CaseManagers()->Items().Lines(), c.CaseManagers);
        // Capturing the restored panel must give the same lines again, so saving repeatedly does
        // not alter the criteria.
        EXPECT_EQ(Capture(), captured);
    }
}

// Stored values the panel cannot use leave its defaults; an empty list section is completed
// with its ALL line; a list running to the end of the text keeps every line.
TEST_F(Criteria4Test, RestoreOfOddStoredValues)
{
    struct TCase
    {
        const char* Name;
        QStringList Stored;
        int Sort;
        QString Shown; // the date box
        QStringList Communities;
        QStringList CaseManagers;
    };
    const QString today = DefaultDateFormat(Today().toDouble());
    // Stored sort positions count from 1 and there are two choices, so 0 and 3 both fall outside
    // and index 0 stays. For "2^x" only the first piece counts: 2 becomes index 1. In 3261340 the
    // month would be 13 and the day 40. The last case has no date or sort section, so today and
    // index 0 remain.
    const TCase cases[] = {
        {"sort position 0",
         Criteria4Lines("", Today(), "0", {}, {}),
         0,
         today,
         {"ALL^All Communities"},
         {"ALL^All Case Managers"}},
        {"sort position past the items",
         Criteria4Lines("", Today(), "3", {}, {}),
         0,
         today,
         {"ALL^All Communities"},
         {"ALL^All Case Managers"}},
        {"sort position no number",
         Criteria4Lines("", Today(), "x", {}, {}),
         0,
         today,
         {"ALL^All Communities"},
         {"ALL^All Case Managers"}},
        {"sort position with more pieces",
         Criteria4Lines("", Today(), "2^x", {}, {}),
         1,
         today,
         {"ALL^All Communities"},
         {"ALL^All Case Managers"}},
        {"a date that is not a date empties the box",
         Criteria4Lines("", "3261340", "1", {"4^DEER RIVER"}, {}),
         0,
         "",
         {"4^DEER RIVER"},
         {"ALL^All Case Managers"}},
        {"case managers to the end of the text",
         {"[lbCaseMgr^L^BWE]", "3^CHAVEZ,MARIA", "9^SMITH-JONES,ANN"},
         0,
         today,
         {"ALL^All Communities"},
         {"3^CHAVEZ,MARIA", "9^SMITH-JONES,ANN"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Panel = std::make_unique<TfrCriteria4>();
        // The first call on this panel, with no SetCriteria({}) before it, so the defaults must
        // hold even when the stored lines cover only some of the controls.
        Panel->SetCriteria(c.Stored);
        EXPECT_EQ(SortIndex(), c.Sort);
        EXPECT_EQ(NeedsDate()->text(), c.Shown);
        EXPECT_EQ(Communities()->Items().Lines(), c.Communities);
        EXPECT_EQ(CaseManagers()->Items().Lines(), c.CaseManagers);
    }
}

// Leaving the date box for another control shows a date in the box's form and takes away
// text that is no date, saying so beside the box until a date is left there; leaving the
// window keeps what is half typed.
TEST_F(Criteria4Test, LeavingTheDateBox)
{
    Panel->SetCriteria({});
    Panel->show();
    Panel->activateWindow();
    // Activation is asynchronous, and a control gets the keyboard focus only in an active window;
    // typing earlier could miss the box.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Panel.get()));
    struct TCase
    {
        const char* Name;
        QString Typed;
        bool LeaveWindow;
        QString Shown;
        QString Note; // beside the box afterwards
    };
    const QString cleared = "3/45/26 is not a date: the box was emptied. Enter the past-due date.";
    // The order of the cases matters, as they share one panel. The third expects the note left by
    // the second, which shows that leaving the window neither checks the text nor clears the note;
    // the fourth then leaves a date and the note goes.
    const TCase cases[] = {
        {"valid date", "3/5/26", false, "Mar 05, 2026", ""},
        {"not a date", "3/45/26", false, "", cleared},
        {"half typed, window left", "3/4", true, "3/4", cleared},
        {"relative date", "t-1", false,
         DefaultDateFormat(DateToFMDate(QDate::currentDate().addDays(-1))), ""},
    };
    auto* note = Get<QLabel>("lblNeedsDateNote");
    // It has no parent, so it is a window of its own and activating it takes the focus out of the
    // panel's window.
    QWidget elsewhere;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case before may have ended with the other window active, so the panel is brought
        // back before the box is given the focus.
        Panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Panel.get()));
        NeedsDate()->setFocus(Qt::TabFocusReason);
        // The box still holds the text of the case before. Clearing it must not touch the note, or
        // the third case would fail.
        NeedsDate()->clear();
        QTest::keyClicks(NeedsDate(), c.Typed);
        if (c.LeaveWindow) {
            elsewhere.show();
            elsewhere.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
            elsewhere.hide();
        } else {
            QTest::keyClick(NeedsDate(), Qt::Key_Tab);
            // Makes sure the Tab really left the box; otherwise the checks below would look at
            // text that was never examined.
            EXPECT_FALSE(NeedsDate()->hasFocus());
        }
        EXPECT_EQ(NeedsDate()->text(), c.Shown);
        EXPECT_EQ(note->text(), c.Note);
    }
}

// The clicking and checking are in the shared helper; a row names the click panel, its list box
// and the dialog title, among other values. The lists start from their defaults.
TEST_F(Criteria4Test, ClickPanelsRunTheSelectionDialog)
{
    Panel->SetCriteria({});
    ExpectClickPanelsSelect(
        Panel.get(), Session,
        {{"pnlComm", "lbCommunities", "9999999.05", "Community Selection Dialog"},
         {"pnlCaseMgr", "lbCaseMgr", "9002086.01", "Case Manager Selection Dialog"}});
}

} // namespace
