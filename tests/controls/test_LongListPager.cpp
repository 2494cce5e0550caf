#include "FakeLongFile.h"
#include "mqLongListPager.h"

#include <gtest/gtest.h>

namespace {

// A window of the fake file grown page by page, as a long list grows it.
class LongListPagerTest : public ::testing::Test
{
protected:
    void SetUp() override { Pager.SetKeyPiece(2); }

    // Asks for and joins one page; false when the pager asks for nothing.
    bool Step(int direction)
    {
        QString start;
        if (!Pager.Request(Window, direction, &start))
            return false;
        ++Requests;
        int joined = 0;
        const QStringList fresh = Pager.Join(Window, File.Lines(start, direction), &joined);
        EXPECT_EQ(joined, direction);
        if (direction > 0)
            Window += fresh;
        else
            Window = fresh + Window;
        return true;
    }

    // Every line is the file entry right after the line before it, from first to last.
    void ExpectWholeFile() const
    {
        ASSERT_EQ(Window.size(), File.Size);
        for (qsizetype k = 0; k < Window.size(); ++k)
            ASSERT_EQ(File.IndexOfId(Pager.IdOf(Window[k])), k) << "at line " << k;
    }

    TFakeFile File;
    TmqLongListPager Pager;
    QStringList Window;
    int Requests = 0;
};

struct TWalkCase
{
    const char* Name;
    int Share;
    bool Inclusive;
    bool NearestFirst;
    bool Numeric = false;
};

class LongListPagerWalk : public LongListPagerTest, public ::testing::WithParamInterface<TWalkCase>
{
};

// Forwards from the start and backwards from past the end, the whole file arrives in order,
// each entry once, whatever the server does at the join and in whatever order it sends the
// page before the window.
TEST_P(LongListPagerWalk, WholeFileBothWaysWithoutDuplicatesOrGaps)
{
    const TWalkCase& c = GetParam();
    File.Share = c.Share;
    File.Inclusive = c.Inclusive;
    File.NearestFirst = c.NearestFirst;
    File.Numeric = c.Numeric;

    Pager.Restart(QString());
    EXPECT_FALSE(Pager.MoreBefore());
    while (Step(1) && Requests < 1000) {
    }
    EXPECT_FALSE(Pager.MoreAfter());
    ExpectWholeFile();

    // Past the last name: nothing after it, then the pages before it back to the first entry.
    Window.clear();
    Pager.Restart(QStringLiteral("F"));
    EXPECT_TRUE(Step(1));
    EXPECT_TRUE(Window.isEmpty());
    EXPECT_FALSE(Pager.MoreAfter());
    QString start;
    ASSERT_TRUE(Pager.Request(Window, -1, &start));
    EXPECT_EQ(start, QStringLiteral("F"));
    Pager.Forget();
    while (Step(-1) && Requests < 2000) {
    }
    EXPECT_FALSE(Pager.MoreBefore());
    ExpectWholeFile();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, LongListPagerWalk,
    ::testing::Values(TWalkCase{"after_start", 1, false, false},
                      TWalkCase{"after_start_pages_cut_among_shared_names", 3, false, false},
                      TWalkCase{"from_start", 1, true, false},
                      TWalkCase{"from_start_shared_names", 3, true, false},
                      TWalkCase{"nearest_first", 1, false, true},
                      TWalkCase{"from_start_nearest_first_shared", 4, true, true},
                      TWalkCase{"numeric_names_shared", 3, false, false, true},
                      TWalkCase{"numeric_names_shared_nearest_first", 4, false, true, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A short page ends a direction, and so does a page with nothing new: a server that keeps
// sending the same full page cannot make the list ask forever. One page is asked at a time.
TEST_F(LongListPagerTest, ShortOrStalePageEndsThatDirection)
{
    File.Size = 45;
    Pager.Restart(QString());
    EXPECT_TRUE(Step(1));
    EXPECT_TRUE(Step(1));
    EXPECT_EQ(Window.size(), 45);
    EXPECT_FALSE(Pager.MoreAfter());
    EXPECT_FALSE(Step(1));
    EXPECT_FALSE(Step(-1));

    File.Size = 1000;
    Window.clear();
    Pager.Restart(QString());
    QString start;
    ASSERT_TRUE(Pager.Request(Window, 1, &start));
    EXPECT_FALSE(Pager.Request(Window, 1, &start)); // the first is still out
    int direction = 0;
    Window = Pager.Join(Window, File.Lines(QString(), 1), &direction);
    ASSERT_TRUE(Pager.Request(Window, 1, &start));
    EXPECT_TRUE(Pager.Join(Window, File.Lines(QString(), 1), &direction).isEmpty());
    EXPECT_FALSE(Pager.MoreAfter());
}

// Lines without an ID are no entries; the window's place is found by M collation.
TEST_F(LongListPagerTest, EntriesAndPlaces)
{
    EXPECT_EQ(Pager.Entries({QString(), QStringLiteral("^NO ID"), QStringLiteral("9^NINE")}),
              QStringList{QStringLiteral("9^NINE")});
    Window = {QStringLiteral("1^10"), QStringLiteral("2^A"), QStringLiteral("3^B")};
    EXPECT_EQ(Pager.FirstAtOrAfter(Window, QStringLiteral("9")), 0);
    EXPECT_EQ(Pager.FirstAtOrAfter(Window, QStringLiteral("11")), 1);
    EXPECT_EQ(Pager.FirstAtOrAfter(Window, QStringLiteral("AA")), 2);
    EXPECT_EQ(Pager.FirstAtOrAfter(Window, QStringLiteral("C")), -1);
    Pager.Restart(QStringLiteral("A"));
    EXPECT_FALSE(Pager.Covers(Window, QStringLiteral("9")));
    EXPECT_TRUE(Pager.Covers(Window, QStringLiteral("AA")));
    EXPECT_FALSE(Pager.Covers(Window, QStringLiteral("C")));
    Pager.Stop();
    EXPECT_TRUE(Pager.Covers(Window, QStringLiteral("C")));
}

} // namespace
