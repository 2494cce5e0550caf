#include "mqListBox.h"

#include <QHelpEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The ID 12 occurs twice and X1 is not a number, which lets the tests tell the first match from a
// later one and text IDs from numeric ones.
const QStringList kLines = {"12^Pap smear^a^b", "7^Mammogram^c^d", "X1^Other^e", "12^Duplicate"};

struct TPiecesCase
{
    const char* Pieces;
    const char* Delimiter;
    const char* Line;
    const char* Shown;
};

} // namespace

TEST(ListBox, ShowsTheChosenPieces)
{
    // Pieces count from 1 and are joined by a space in the order given, so 3,2 turns the line
    // round. No pieces means the whole line, and a piece past the end shows as empty. With | as
    // delimiter the caret is ordinary text, so five^x stays together.
    const TPiecesCase cases[] = {
        {"2", "^", "12^Pap smear^a", "Pap smear"},
        {"2,3", "^", "12^Pap smear^a", "Pap smear a"},
        {"3,2", "^", "12^Pap smear^a", "a Pap smear"},
        {"", "^", "12^Pap smear", "12^Pap smear"},
        {"4", "^", "12^Pap smear", ""},
        {"2", "|", "5|five^x", "five^x"},
    };
    for (const TPiecesCase& c : cases) {
        TmqListBox lb;
        lb.SetDelimiter(c.Delimiter);
        lb.SetPieces(c.Pieces);
        lb.Items().Add(c.Line);
        EXPECT_EQ(lb.GetDisplayText(0), c.Shown) << c.Pieces << " " << c.Line;
        EXPECT_EQ(lb.Items()[0], c.Line);
    }
    // Changing the pieces afterwards re-renders lines already there.
    TmqListBox lb;
    lb.Items().SetLines(kLines);
    lb.SetPieces("2");
    EXPECT_EQ(lb.GetDisplayText(1), "Mammogram");
}

TEST(ListBox, IdAccessorsAndSelection)
{
    TmqListBox lb;
    lb.SetPieces("2");
    lb.Items().SetLines(kLines);
    EXPECT_EQ(lb.GetStrID(0), "12");
    EXPECT_EQ(lb.GetID(1).toString(), "7");
    EXPECT_EQ(lb.GetIEN(1), 7);
    EXPECT_EQ(lb.GetIEN(2), 0); // "X1" is no integer
    EXPECT_EQ(lb.GetStrID(99), "");
    EXPECT_EQ(lb.ItemIndex(), -1);
    EXPECT_FALSE(lb.GetItemID().isValid());
    EXPECT_EQ(lb.GetItemIEN(), 0);

    EXPECT_EQ(lb.SelectByID(QString("12")), 0); // the first of two equal IDs
    EXPECT_EQ(lb.ItemIndex(), 0);
    EXPECT_EQ(lb.SelectByID(QString("X1")), 2);
    EXPECT_EQ(lb.GetItemID().toString(), "X1");
    EXPECT_EQ(lb.SelectByIEN(7), 1);
    EXPECT_EQ(lb.GetItemIEN(), 7);
    EXPECT_EQ(lb.SelectByIEN(0), -1); // a line that is no number does not read as 0
    EXPECT_EQ(lb.ItemIndex(), -1);
    EXPECT_EQ(lb.SelectByID(QString("nope")), -1);
    EXPECT_EQ(lb.ItemIndex(), -1);
}

TEST(ListBox, ObjectsTravelWithTheirLinesInASortedList)
{
    // The list is handed addresses of local variables, so it must not delete the objects it
    // carries.
    int a = 1, b = 2, c = 3;
    TmqListBox lb;
    lb.SetPieces("2");
    lb.SetSorted(true);
    // Add returns the place the line was sorted into, not the end of the list. The order follows
    // the shown piece: alpha goes in front of beta although its line starts with 3.
    EXPECT_EQ(lb.Items().Add("1^beta", &b), 0);
    EXPECT_EQ(lb.Items().Add("2^Gamma", &c), 1);
    EXPECT_EQ(lb.Items().Add("3^alpha", &a), 0); // letter case does not decide the order
    EXPECT_EQ(lb.Items().Lines(), QStringList({"3^alpha", "1^beta", "2^Gamma"}));
    EXPECT_EQ(lb.Items().ObjectAs<int>(0), &a);
    EXPECT_EQ(lb.Items().ObjectAs<int>(2), &c);
    // Filling the list at once sorts it too. Ordering by whole lines would put a^Y first, and so
    // would a case-sensitive order, because a capital Y comes before w and x.
    lb.Items().SetLines({"b^x", "a^Y", "c^w"});
    EXPECT_EQ(lb.Items().Lines(), QStringList({"c^w", "b^x", "a^Y"}));
    EXPECT_EQ(lb.Items().Add("d^z"), 3);
    lb.Items().Clear();
    lb.Items().Add("1^beta", &b);
    lb.Items().Add("3^alpha", &a);
    lb.Items().Delete(0);
    EXPECT_EQ(lb.Items().ObjectAs<int>(0), &b);
    EXPECT_EQ(lb.Items().Objects(5), nullptr);
}

TEST(ListBox, CheckMarksRaiseOnClickCheckOnlyWhenTheyChange)
{
    TmqListBox lb;
    lb.SetCheckBoxes(true);
    lb.Items().SetLines(kLines);
    QSignalSpy spy(&lb, &TmqListBox::OnClickCheck);

    lb.SetChecked(1, true);
    lb.SetChecked(1, true); // no change
    lb.SetChecked(2, false);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(lb.GetChecked(1));
    EXPECT_FALSE(lb.GetChecked(0));

    // A user's key press toggles the mark through the same event.
    lb.show();
    lb.setCurrentRow(3);
    QTest::keyClick(&lb, Qt::Key_Space);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 3);
    EXPECT_TRUE(lb.GetChecked(3));

    // Other changes of a line are no mark change.
    lb.SetPieces("2");
    lb.Items().SetObject(3, &lb);
    EXPECT_EQ(spy.count(), 2);

    lb.SetChecked(1, false);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(lb.GetChecked(1));
}

TEST(ListBox, MultiSelect)
{
    TmqListBox lb;
    lb.SetMultiSelect(true);
    lb.Items().SetLines(kLines);
    lb.SetSelected(0, true);
    lb.SetSelected(2, true);
    EXPECT_EQ(lb.SelCount(), 2);
    EXPECT_TRUE(lb.Selected(2));
    EXPECT_FALSE(lb.Selected(1));
}

TEST(ListBox, OnClickComesFromTheUserOnly)
{
    TmqListBox lb;
    lb.Items().SetLines(kLines);
    lb.show();
    QSignalSpy spy(&lb, &TmqListBox::OnClick);
    lb.SetItemIndex(0);
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(&lb, Qt::Key_Down);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(lb.ItemIndex(), 1);
    QTest::mouseClick(lb.viewport(), Qt::LeftButton, {}, lb.visualItemRect(lb.item(2)).center());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(lb.ItemIndex(), 2);
    // Space selects the line that has the focus but no selection, as after tabbing in.
    lb.SetItemIndex(-1);
    lb.selectionModel()->setCurrentIndex(lb.model()->index(0, 0), QItemSelectionModel::NoUpdate);
    ASSERT_EQ(lb.ItemIndex(), -1);
    QTest::keyClick(&lb, Qt::Key_Space);
    EXPECT_EQ(lb.ItemIndex(), 0);
    EXPECT_EQ(spy.count(), 3);
    // With nothing chosen the first Down chooses the first line, not the one after the line
    // the focus made current unseen.
    lb.SetItemIndex(-1);
    lb.selectionModel()->setCurrentIndex(lb.model()->index(0, 0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(&lb, Qt::Key_Down);
    EXPECT_EQ(lb.ItemIndex(), 0);
    EXPECT_EQ(spy.count(), 4);
}

// What the user does with the mouse or keys in a single-selection list, starting on line 1:
// where the line ends up and whether OnClick says so.
TEST(ListBox, UserGesturesKeepTheLineOrRaiseOnClickForTheNewOne)
{
    struct TCase
    {
        const char* Gesture;
        std::function<void(TmqListBox&)> Act;
        int Line;
        int Clicks;
    };
    auto at = [](TmqListBox& lb, int i) { return lb.visualItemRect(lb.item(i)).center(); };
    const TCase cases[] = {
        {"click below the last line",
         [](TmqListBox& lb) {
             QTest::mouseClick(lb.viewport(), Qt::LeftButton, {}, QPoint(10, 180));
         },
         1, 0},
        {"control-click on the selected line",
         [&](TmqListBox& lb) {
             QTest::mouseClick(lb.viewport(), Qt::LeftButton, Qt::ControlModifier, at(lb, 1));
         },
         1, 1},
        {"drag from line 1 to line 3",
         [&](TmqListBox& lb) {
             QTest::mousePress(lb.viewport(), Qt::LeftButton, {}, at(lb, 1));
             QTest::mouseMove(lb.viewport(), at(lb, 2));
             QTest::mouseMove(lb.viewport(), at(lb, 3));
             QTest::mouseRelease(lb.viewport(), Qt::LeftButton, {}, at(lb, 3));
         },
         3, 1},
        {"right-click on line 3",
         [&](TmqListBox& lb) { QTest::mouseClick(lb.viewport(), Qt::RightButton, {}, at(lb, 3)); },
         3, 1},
        {"control-down",
         [](TmqListBox& lb) { QTest::keyClick(&lb, Qt::Key_Down, Qt::ControlModifier); }, 2, 1},
    };
    for (const TCase& c : cases) {
        TmqListBox lb;
        lb.resize(200, 200);
        lb.Items().SetLines(kLines);
        lb.show();
        lb.SetItemIndex(1);
        // Created after SetItemIndex, so it counts nothing but the gesture.
        QSignalSpy spy(&lb, &TmqListBox::OnClick);
        c.Act(lb);
        EXPECT_EQ(lb.ItemIndex(), c.Line) << c.Gesture;
        EXPECT_EQ(spy.count(), c.Clicks) << c.Gesture;
    }
}

TEST(ListBox, BeforeDrawSetsTheFontOfEachPaintedLine)
{
    // Paints a new list into an image without showing it and notes the lines the handler was
    // called for. The handler gets the font by reference, so changing it there changes how the
    // line is drawn.
    auto render = [](bool bold, QList<int>* painted) {
        TmqListBox lb;
        lb.resize(200, 100);
        lb.SetItemHeight(13);
        lb.Items().SetLines({"1^WWWWWW", "2^WWWWWW"});
        QObject::connect(&lb, &TmqListBox::OnBeforeDraw,
                         [&](int index, const QRect&, QStyle::State, QFont& font) {
                             painted->append(index);
                             font.setBold(bold && index == 1);
                         });
        return lb.grab().toImage();
    };
    QList<int> plain, withBold;
    const QImage a = render(false, &plain);
    const QImage b = render(true, &withBold);
    // Tests for presence and not for a count, because a line may be painted more than once.
    EXPECT_TRUE(plain.contains(0) && plain.contains(1));
    EXPECT_NE(a, b); // the font chosen by the handler is the one painted

    TmqListBox lb;
    lb.SetItemHeight(13);
    lb.Items().Add("1^x");
    EXPECT_EQ(lb.visualItemRect(lb.item(0)).height(), 13);
}

TEST(ListBox, HintsShowOnlyForClippedLines)
{
    TmqListBox lb;
    lb.SetPieces("2");
    lb.resize(120, 80);
    lb.Items().SetLines({"1^short", "2^a display name far too long to fit in this narrow list"});
    lb.show();
    EXPECT_FALSE(lb.IsLineClipped(0));
    EXPECT_TRUE(lb.IsLineClipped(1));

    // Sends the tooltip event straight to the viewport instead of waiting for the mouse to rest
    // there. An empty result means that no tip is visible.
    auto hintAt = [&](int i) {
        const QPoint pos = lb.visualItemRect(lb.item(i)).center();
        QHelpEvent help(QEvent::ToolTip, pos, lb.viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(lb.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hintAt(1), lb.GetDisplayText(1));
    hintAt(0); // a hidden tip goes after a short delay
    // The old tip must be gone before hints are switched off, or it could be taken for a new one
    // below.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    lb.SetLongLineHints(false);
    hintAt(1);
    EXPECT_FALSE(QToolTip::isVisible());
}

// A line that fits in the list's font but not in the bolder one it is painted with is clipped.
TEST(ListBox, HintFollowsTheFontTheLineIsPaintedWith)
{
    TmqListBox lb;
    lb.Items().Add("Register Snapshot Comparison");
    lb.show();
    int width = 400;
    lb.resize(width, 60);
    // Narrows the list one pixel at a time until the line no longer fits; the bound of 20 ends the
    // loop if that never happens. Going back one pixel leaves no room to spare, so the wider bold
    // text cannot fit.
    while (width > 20 && !lb.IsLineClipped(0))
        lb.resize(--width, 60);
    lb.resize(width + 1, 60); // the widest width at which it just fits
    lb.grab();
    ASSERT_FALSE(lb.IsLineClipped(0));
    QObject::connect(&lb, &TmqListBox::OnBeforeDraw,
                     [](int, const QRect&, QStyle::State, QFont& font) { font.setBold(true); });
    // The handler runs only while painting, so the line has to be painted again before its bold
    // width can count.
    lb.grab();
    EXPECT_TRUE(lb.IsLineClipped(0));
}

// With no line chosen yet, the first arrow key chooses the first line; Home chooses it too, and
// the arrow after it moves on.
TEST(ListBox, ArrowsAfterHomeMoveOn)
{
    struct TCase
    {
        const char* Keys;
        std::vector<Qt::Key> Press;
        int Line;
    };
    const TCase cases[] = {
        {"Down", {Qt::Key_Down}, 0},
        {"Home", {Qt::Key_Home}, 0},
        {"Home, Down", {Qt::Key_Home, Qt::Key_Down}, 1},
        {"End", {Qt::Key_End}, 3},
        {"End, Up", {Qt::Key_End, Qt::Key_Up}, 2},
    };
    for (const TCase& c : cases) {
        TmqListBox lb;
        lb.resize(200, 200);
        lb.Items().SetLines(kLines);
        lb.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&lb));
        lb.setFocus();
        for (const Qt::Key key : c.Press)
            QTest::keyClick(&lb, key);
        EXPECT_EQ(lb.ItemIndex(), c.Line) << c.Keys;
    }
}
