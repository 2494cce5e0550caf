#include "FakeLongFile.h"
#include "mqComboBox.h"
#include "mqHost.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

struct TRequest
{
    QString Start;
    int Direction;
    int Position;
    int CountBefore;
};

class ComboBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Combo.SetStyle(TmqComboBox::csSimple);
        Combo.SetPieces(QStringLiteral("2"));
        Combo.SetLongList(true);
        Combo.resize(300, 200);
        QObject::connect(&Combo, &TmqComboBox::OnNeedData,
                         [this](const QString& start, int direction, int position) {
                             Requests.push_back({start, direction, position, Combo.Count()});
                             Combo.ForDataUse(File.Lines(start, direction));
                         });
    }

    // Makes the window's last (first) line current, as arrow keys reach it; that asks for the
    // next page beyond it.
    void ToLastLoaded() { Combo.SetItemIndex(Combo.Count() - 1); }
    void ToFirstLoaded() { Combo.SetItemIndex(0); }

    // Moves to the last line until the file ends; returns the number of moves.
    int WalkToEnd()
    {
        int presses = 0;
        while (Combo.MoreAfter() && presses < 100000) {
            ToLastLoaded();
            ++presses;
        }
        return presses;
    }
    int WalkToStart()
    {
        int presses = 0;
        while (Combo.MoreBefore() && presses < 100000) {
            ToFirstLoaded();
            ++presses;
        }
        return presses;
    }

    // Every line is the file entry right after the line before it.
    void ExpectContiguous(int expectFirst = -1, int expectLast = -1)
    {
        const QStringList items = Combo.Items();
        ASSERT_FALSE(items.isEmpty());
        for (qsizetype k = 1; k < items.size(); ++k) {
            const int prev = File.IndexOfId(items[k - 1].section(u'^', 0, 0));
            const int here = File.IndexOfId(items[k].section(u'^', 0, 0));
            ASSERT_EQ(here, prev + 1) << "at line " << k << ": " << items[k].toStdString();
        }
        if (expectFirst >= 0) {
            EXPECT_EQ(File.IndexOfId(items.first().section(u'^', 0, 0)), expectFirst);
        }
        if (expectLast >= 0) {
            EXPECT_EQ(File.IndexOfId(items.last().section(u'^', 0, 0)), expectLast);
        }
    }

    TFakeFile File;
    TmqComboBox Combo;
    std::vector<TRequest> Requests;
};

// Forwards from the start and backwards from past the end, the list asks for each page next to
// its window, at the place it will take, until the whole file is there once and in order.
TEST_F(ComboBoxTest, WholeFileBothWaysPageByPage)
{
    File.Size = 1000;
    File.Share = 3;

    Combo.InitLongList(QString());
    ASSERT_EQ(Combo.Count(), 30);
    EXPECT_FALSE(Combo.MoreBefore());
    WalkToEnd();
    EXPECT_EQ(Combo.Count(), File.Size);
    ExpectContiguous(0, File.Size - 1);
    for (const TRequest& r : Requests) {
        EXPECT_EQ(r.Direction, 1);
        EXPECT_EQ(r.Position, r.CountBefore);
    }

    // Past the last name: nothing after it, then the pages before it back to the first entry.
    Requests.clear();
    Combo.InitLongList(QStringLiteral("F"));
    ASSERT_GE(Requests.size(), 2u);
    EXPECT_EQ(Requests[0].Direction, 1);
    EXPECT_EQ(Requests[1].Direction, -1);
    EXPECT_EQ(Requests[1].Start, QStringLiteral("F"));
    EXPECT_FALSE(Combo.MoreAfter());
    WalkToStart();
    EXPECT_EQ(Combo.Count(), File.Size);
    ExpectContiguous(0, File.Size - 1);
    for (size_t k = 2; k < Requests.size(); ++k) {
        EXPECT_EQ(Requests[k].Direction, -1);
        EXPECT_EQ(Requests[k].Position, 0);
    }
}

// A million entries: browsed a page at a time from the start, from the middle after typing a
// start text, and at the end; never more than one page per request.
TEST_F(ComboBoxTest, MillionEntryFileBrowsedByPages)
{
    File.Size = 1000000;
    Combo.InitLongList(QString());
    for (int k = 0; k < 40; ++k)
        ToLastLoaded();
    EXPECT_EQ(Combo.Count(), 30 + 40 * 29); // each page repeats the line it joins
    ExpectContiguous(0);

    Requests.clear();
    Combo.show();
    Combo.EditBox()->clear();
    QTest::keyClicks(Combo.EditBox(), QStringLiteral("E0500000"));
    ASSERT_FALSE(Requests.empty());
    EXPECT_EQ(Combo.GetStrID(Combo.GetItemIndex()), File.Id(500000));
    EXPECT_EQ(Combo.GetText(), QStringLiteral("E0500000"));
    for (int k = 0; k < 30; ++k)
        ToFirstLoaded();
    for (int k = 0; k < 30; ++k)
        ToLastLoaded();
    ExpectContiguous();
    EXPECT_GT(Combo.Count(), 60 * 29);
    const int first = File.IndexOfId(Combo.GetStrID(0));
    EXPECT_LT(first, 500000 - 29 * 30);

    Combo.InitLongList(QStringLiteral("E0999990"));
    WalkToEnd();
    ExpectContiguous(-1, File.Size - 1);
    EXPECT_FALSE(Combo.MoreAfter());
    for (const TRequest& r : Requests)
        EXPECT_LE(File.Lines(r.Start, r.Direction).size(), 30);
}

// Home and End reach the ends of the file, not of the window: End asks for the last page
// (an empty start text backwards) and Home restarts at the first; from the last page the
// list pages up to the first entry with no gap. Ctrl+End and Ctrl+Home in the edit box too.
TEST_F(ComboBoxTest, HomeAndEndReachTheEndsOfTheFile)
{
    struct TCase
    {
        const char* Name;
        int Size;
        int Share;
        bool Numeric;
        bool NearestFirst;
    };
    const TCase cases[] = {
        {"125 communities", 125, 1, false, false},
        {"names shared across page cuts", 1000, 4, false, false},
        {"numeric names, nearest first", 200, 1, true, true},
        {"shorter than a page", 20, 1, false, false},
    };
    Combo.resize(200, 300);
    Combo.show();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        File.Size = c.Size;
        File.Share = c.Share;
        File.Numeric = c.Numeric;
        File.NearestFirst = c.NearestFirst;
        Combo.InitLongList(QString());
        QApplication::processEvents();
        Requests.clear();
        Combo.ListView()->setFocus();
        QTest::keyClick(Combo.ListView(), Qt::Key_End);
        EXPECT_EQ(Combo.GetStrID(Combo.GetItemIndex()), File.Id(c.Size - 1));
        EXPECT_EQ(Combo.GetText(), File.Name(c.Size - 1));
        EXPECT_FALSE(Combo.MoreAfter());
        if (c.Size > File.Page) {
            ASSERT_FALSE(Requests.empty());
            EXPECT_EQ(Requests[0].Start, QString());
            EXPECT_EQ(Requests[0].Direction, -1);
            EXPECT_LE(Combo.Count(), 2 * File.Page);
        } else {
            EXPECT_TRUE(Requests.empty()); // the whole file was there already
        }
        ExpectContiguous(-1, c.Size - 1);
        WalkToStart();
        EXPECT_EQ(Combo.Count(), c.Size);
        ExpectContiguous(0, c.Size - 1);

        // From the last page Home goes back to the first entry.
        QTest::keyClick(Combo.ListView(), Qt::Key_End);
        QTest::keyClick(Combo.ListView(), Qt::Key_Home);
        EXPECT_EQ(Combo.GetStrID(Combo.GetItemIndex()), File.Id(0));
        ExpectContiguous(0);
        Combo.InitLongList(QString());
        QTest::keyClick(Combo.EditBox(), Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(Combo.GetStrID(Combo.GetItemIndex()), File.Id(c.Size - 1));
        QTest::keyClick(Combo.EditBox(), Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(Combo.GetStrID(Combo.GetItemIndex()), File.Id(0));
    }
    // End without Ctrl in the edit box moves its cursor, as in any edit box.
    Combo.EditBox()->setCursorPosition(0);
    QTest::keyClick(Combo.EditBox(), Qt::Key_End);
    EXPECT_EQ(Combo.EditBox()->cursorPosition(), Combo.GetText().size());
    EXPECT_EQ(Combo.GetItemIndex(), 0);
}

// A reconnect told by the host: a list that paging left short (the connection was lost while
// it asked) fetches its pages again from the new connection around its current entry, which
// stays current; a list that is not paging (cleared, or given its lines) is left alone.
TEST_F(ComboBoxTest, ReconnectReloadsAroundTheCurrentEntry)
{
    File.Size = 1000;
    bool lost = false;
    QObject::disconnect(&Combo, &TmqComboBox::OnNeedData, nullptr, nullptr);
    QObject::connect(&Combo, &TmqComboBox::OnNeedData,
                     [&](const QString& start, int direction, int position) {
                         Requests.push_back({start, direction, position, Combo.Count()});
                         Combo.ForDataUse(lost ? QStringList() : File.Lines(start, direction));
                     });
    Combo.InitLongList(QStringLiteral("E0000500"));
    Combo.SetItemIndex(Combo.Count() - 1); // asks for the next page
    const QString chosen = Combo.GetStrID(5);
    lost = true;
    ToLastLoaded();
    ToFirstLoaded();
    Combo.SetItemIndex(5);
    EXPECT_FALSE(Combo.MoreAfter());
    EXPECT_FALSE(Combo.MoreBefore());

    lost = false;
    File.Size = 1001; // the file grew meanwhile
    Requests.clear();
    emit mqSessionNotice().Reconnected();
    ASSERT_FALSE(Requests.empty());
    EXPECT_EQ(Combo.GetStrID(Combo.GetItemIndex()), chosen);
    EXPECT_EQ(Combo.GetText(), Combo.GetItemText(Combo.GetItemIndex()));
    EXPECT_TRUE(Combo.MoreAfter());
    EXPECT_TRUE(Combo.MoreBefore());
    ExpectContiguous();
    WalkToEnd();
    ExpectContiguous(-1, File.Size - 1);

    // The reconnect told while a page is fetched (the failed call's box runs it): the list
    // reloads once that request has returned its empty page.
    bool reconnectInside = true;
    QObject::disconnect(&Combo, &TmqComboBox::OnNeedData, nullptr, nullptr);
    QObject::connect(&Combo, &TmqComboBox::OnNeedData,
                     [&](const QString& start, int direction, int position) {
                         Requests.push_back({start, direction, position, Combo.Count()});
                         if (reconnectInside) {
                             reconnectInside = false;
                             emit mqSessionNotice().Reconnected();
                             Combo.ForDataUse({});
                             return;
                         }
                         Combo.ForDataUse(File.Lines(start, direction));
                     });
    Combo.SetText(QString());
    Combo.InitLongList(QString());
    EXPECT_FALSE(reconnectInside);
    EXPECT_GE(Combo.Count(), File.Page);
    EXPECT_TRUE(Combo.MoreAfter());
    ExpectContiguous(0);

    for (const auto& stop :
         {+[](TmqComboBox& c) { c.Clear(); }, +[](TmqComboBox& c) { c.SetItems({"1^ONE"}); }}) {
        Combo.InitLongList(QString());
        stop(Combo);
        const QStringList before = Combo.Items();
        Requests.clear();
        emit mqSessionNotice().Reconnected();
        EXPECT_TRUE(Requests.empty());
        EXPECT_EQ(Combo.Items(), before);
    }
}

// Typing moves to the first entry at or after the typed text, inside the window without a
// request and outside it by restarting the list at that text.
TEST_F(ComboBoxTest, TypingMovesToFirstEntryAtOrAfterText)
{
    File.Size = 500;
    Combo.show();
    Combo.InitLongList(QString());
    const int loaded = Combo.Count();

    struct TCase
    {
        QString Typed;
        int Entry; // -1: no entry at or after it
        bool Fetches;
    };
    const TCase cases[] = {
        {QStringLiteral("E0000005"), 5, false},
        {QStringLiteral("E00000055"), 6, false},
        {QStringLiteral("E0000"), 0, false},
        {QStringLiteral("E0000400"), 400, true},
        {QStringLiteral("E0000499"), 499, true},
        {QStringLiteral("E00004995"), -1, true},
        {QStringLiteral("A"), 0, true},
        // Names are kept in capitals: small letters find them too.
        {QStringLiteral("e0000005"), 5, false},
        {QStringLiteral("e0000450"), 450, true},
        {QStringLiteral("e00004995"), -1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        Requests.clear();
        Combo.EditBox()->clear();
        QTest::keyClicks(Combo.EditBox(), c.Typed);
        EXPECT_EQ(!Requests.empty(), c.Fetches);
        if (c.Entry < 0) {
            EXPECT_EQ(Combo.GetItemIndex(), -1);
        } else {
            ASSERT_GE(Combo.GetItemIndex(), 0);
            EXPECT_EQ(Combo.GetStrID(Combo.GetItemIndex()), File.Id(c.Entry));
            EXPECT_EQ(Combo.GetItemIEN(), 500000 + c.Entry);
        }
        ExpectContiguous();
        if (!c.Fetches) {
            EXPECT_GE(Combo.Count(), loaded);
        }
    }
    // The typed prefix is completed with the rest selected; Backspace takes the completion off.
    Combo.EditBox()->clear();
    QTest::keyClicks(Combo.EditBox(), QStringLiteral("E000001"));
    EXPECT_EQ(Combo.GetText(), QStringLiteral("E0000010"));
    EXPECT_EQ(Combo.EditBox()->selectedText(), QStringLiteral("0"));
    QTest::keyClick(Combo.EditBox(), Qt::Key_Backspace);
    EXPECT_EQ(Combo.GetText(), QStringLiteral("E000001"));
    // A completion shows the name as the list has it.
    Combo.EditBox()->clear();
    QTest::keyClicks(Combo.EditBox(), QStringLiteral("e000002"));
    EXPECT_EQ(Combo.GetText(), QStringLiteral("E0000020"));
    EXPECT_EQ(Combo.EditBox()->selectedText(), QStringLiteral("0"));
    // Also when the last key typed completes the name.
    Combo.EditBox()->clear();
    QTest::keyClicks(Combo.EditBox(), QStringLiteral("e0000020"));
    EXPECT_EQ(Combo.GetText(), QStringLiteral("E0000020"));
    EXPECT_EQ(Combo.EditBox()->cursorPosition(), 8);
}

// Scrolling the list to its bottom asks for the next page; first showing fills the list.
TEST_F(ComboBoxTest, ScrollBarAtBottomFetchesNextPage)
{
    File.Size = 5000;
    File.Page = 30;
    Combo.resize(200, 600);
    Combo.show();
    QApplication::processEvents();
    EXPECT_GE(Combo.Count(), 30); // showing started the list
    QScrollBar* bar = Combo.ListView()->verticalScrollBar();
    for (int k = 0; k < 5; ++k) {
        const int before = Combo.Count();
        QApplication::processEvents();
        bar->setValue(bar->maximum());
        EXPECT_EQ(Combo.Count(), before + 29);
    }
    ExpectContiguous(0);
}

TEST_F(ComboBoxTest, ItemLinesIdsAndSelection)
{
    QObject::disconnect(&Combo, &TmqComboBox::OnNeedData, nullptr, nullptr);
    Combo.SetLongList(false);
    Combo.SetPieces(QStringLiteral("2,3"));
    Combo.SetSynonymChars(QStringLiteral("<>"));
    Combo.SetItems({QStringLiteral("12^NORTH^CLINIC"), QStringLiteral("ALL^All Communities"),
                    QStringLiteral("007^ASA <ASPIRIN>^"), QStringLiteral("x12^SOUTH^")});
    QSignalSpy changes(&Combo, &TmqComboBox::OnChange);

    EXPECT_EQ(Combo.GetDisplayText(0), QStringLiteral("NORTH CLINIC"));
    EXPECT_EQ(Combo.GetItemIndex(), -1);
    EXPECT_EQ(Combo.GetItemIEN(), 0);

    EXPECT_EQ(Combo.SelectByID(QStringLiteral("ALL")), 1);
    EXPECT_EQ(Combo.GetText(), QStringLiteral("All Communities"));
    EXPECT_EQ(Combo.GetItemIEN(), 0);
    EXPECT_EQ(Combo.SelectByIEN(7), 2);                // "007" reads as 7
    EXPECT_EQ(Combo.GetText(), QStringLiteral("ASA")); // the synonym stays in the list only
    EXPECT_EQ(Combo.SelectByID(QStringLiteral("12")), 0);
    EXPECT_EQ(Combo.GetItemIEN(), 12);
    EXPECT_EQ(Combo.SelectByID(QStringLiteral("99")), -1);
    EXPECT_EQ(Combo.GetItemIndex(), -1);
    EXPECT_EQ(Combo.GetText(), QString());
    EXPECT_EQ(Combo.SelectByIEN(12), 0); // "x12" is no number
    EXPECT_EQ(changes.count(), 5);

    Combo.SetItemIndex(3);
    EXPECT_EQ(Combo.GetText(), QStringLiteral("SOUTH"));
    Combo.SetItemIndex(9);
    EXPECT_EQ(Combo.GetItemIndex(), -1);

    // A short list is searched by its shown texts, letter case ignored.
    QTest::keyClicks(Combo.EditBox(), QStringLiteral("so"));
    EXPECT_EQ(Combo.GetItemIndex(), 3);

    // Lines without an ID are no entries.
    Combo.ForDataUse({QString(), QStringLiteral("^NO ID"), QStringLiteral("9^NINE")});
    EXPECT_EQ(Combo.Count(), 5);
    EXPECT_EQ(Combo.Line(4), QStringLiteral("9^NINE"));

    Combo.Clear();
    EXPECT_EQ(Combo.Count(), 0);
    EXPECT_EQ(Combo.GetItemIndex(), -1);
    EXPECT_EQ(Combo.GetText(), QString());
}

// Item tips show a line the list cuts off, and no tip for a line shown whole.
TEST_F(ComboBoxTest, ItemTipsOnlyForCutLines)
{
    QObject::disconnect(&Combo, &TmqComboBox::OnNeedData, nullptr, nullptr);
    Combo.SetLongList(false);
    Combo.SetItemTipEnable(true);
    const QString longName = QStringLiteral("A NAME FAR TOO LONG FOR THIS NARROW LIST TO SHOW");
    Combo.SetItems({QStringLiteral("1^SHORT"), u"2^"_qs + longName});
    Combo.resize(120, 200);
    Combo.show();
    QApplication::processEvents();
    const auto tipAt = [this](int row) {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        QWidget* viewport = Combo.ListView()->viewport();
        const QPoint pos =
            Combo.ListView()->visualRect(Combo.ListView()->model()->index(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(1), longName);
    EXPECT_EQ(tipAt(0), QString());
    Combo.SetItemTipEnable(false);
    EXPECT_EQ(tipAt(1), QString());
}

TEST_F(ComboBoxTest, DropDownStyleShowsListOnDemand)
{
    File.Size = 100;
    Combo.SetStyle(TmqComboBox::csDropDown);
    Combo.resize(200, 24);
    Combo.show();
    EXPECT_FALSE(Combo.DroppedDown());
    QTest::keyClick(Combo.EditBox(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(Combo.DroppedDown());
    EXPECT_GE(Combo.Count(), 30);
    Combo.SetDroppedDown(false);
    EXPECT_FALSE(Combo.DroppedDown());
}

} // namespace
