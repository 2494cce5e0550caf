#include "mqFMDate.h"
#include "mqMString.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MString, PieceFollowsM)
{
    struct Case
    {
        QString s, d;
        int from, to;
        QString want;
    } cases[] = {
        {"a^b^c", "^", 1, 1, "a"},    {"a^b^c", "^", 2, 2, "b"},       {"a^b^c", "^", 3, 3, "c"},
        {"a^b^c", "^", 4, 4, ""},     {"a^b^c", "^", 0, 0, ""},        {"a^b^c", "^", 2, 3, "b^c"},
        {"a^b^c", "^", 0, 2, "a^b"},  {"a^b^c", "^", 2, 9, "b^c"},     {"a^b^c", "^", 3, 2, ""},
        {"a^^c", "^", 2, 2, ""},      {"abc", "", 1, 1, ""},           {"", "^", 1, 1, ""},
        {"a::b::c", "::", 2, 2, "b"}, {"a::b::c", "::", 2, 3, "b::c"}, {"a:::b", "::", 2, 2, ":b"},
        {"^a", "^", 1, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Piece(c.s, c.d, c.from, c.to), c.want)
            << c.s.toStdString() << " " << c.from << "," << c.to;
    EXPECT_EQ(Piece("a^b", "^"), "a");
}

TEST(MString, PieceCountAndSetPiece)
{
    EXPECT_EQ(PieceCount("", "^"), 1);
    EXPECT_EQ(PieceCount("a^b^", "^"), 3);
    EXPECT_EQ(PieceCount("a::b", "::"), 2);
    EXPECT_EQ(PieceCount("abc", ""), 0);
    // Delimiters do not overlap: "aaa" is "" and "a" at "aa", "aaaa" is "", "" and "".
    EXPECT_EQ(PieceCount("aaa", "aa"), 2);
    EXPECT_EQ(PieceCount("aaaa", "aa"), 3);
    EXPECT_EQ(SetPiece("a^b^c", "^", 2, "X"), "a^X^c");
    EXPECT_EQ(SetPiece("a", "^", 3, "X"), "a^^X");
    EXPECT_EQ(SetPiece("", "^", 1, "X"), "X");
}

TEST(MString, Xlate)
{
    EXPECT_EQ(Xlate("hello", "lo", "01"), "he001");
    EXPECT_EQ(Xlate("a-b-c", "-"), "abc");
    EXPECT_EQ(Xlate("abc", "abc", "x"), "x");
    EXPECT_EQ(Xlate("aa", "aa", "xy"), "xx"); // the first occurrence in from decides
    EXPECT_EQ(Xlate("", "a", "b"), "");
}

TEST(MString, CollatesAsMSubscripts)
{
    struct TCase
    {
        const char* A;
        const char* B;
        int Order;
    };
    const TCase cases[] = {
        {"2", "10", -1},  {"10", "A", -1},      {"-1", "0", -1}, {".5", "1", -1}, {"01", "1", 1},
        {"1.50", "1", 1}, {"A", "B", -1},       {"B", "a", -1},  {"AB", "A", 1},  {"", "0", -1},
        {"X", "X", 0},    {"99999", "1E3", -1}, {"-0", "0", 1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MCollate(QString::fromLatin1(c.A), QString::fromLatin1(c.B)),
                  c.Order)
            << c.A << " vs " << c.B;
}

TEST(MString, BooleanText)
{
    EXPECT_EQ(BoolToStr(true), "1");
    EXPECT_EQ(BoolToStr(false), "0");
    for (const char* t : {"1", "2", "01", "-1", "0.5", "1abc", "+3"})
        EXPECT_TRUE(StrToBool(t)) << t;
    for (const char* t : {"", "0", "abc", "00", "0.0", "-", "."})
        EXPECT_FALSE(StrToBool(t)) << t;
}

TEST(FMDate, ConversionsBothWays)
{
    struct Case
    {
        double fm;
        QDateTime dt;
        QString text;
    } cases[] = {
        {3261218, QDateTime(QDate(2026, 12, 18), QTime(0, 0)), "3261218"},
        {3261218.143, QDateTime(QDate(2026, 12, 18), QTime(14, 30)), "3261218.143"},
        {3261218.143015, QDateTime(QDate(2026, 12, 18), QTime(14, 30, 15)), "3261218.143015"},
        {2000101, QDateTime(QDate(1900, 1, 1), QTime(0, 0)), "2000101"},
        {3000229, QDateTime(QDate(2000, 2, 29), QTime(0, 0)), "3000229"},
        {3240229.01, QDateTime(QDate(2024, 2, 29), QTime(1, 0)), "3240229.01"},
        {991231, QDateTime(QDate(1799, 12, 31), QTime(0, 0)), "991231"},
        {10704, QDateTime(QDate(1701, 7, 4), QTime(0, 0)), "10704"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FMDateToDate(c.fm), c.dt) << c.text.toStdString();
        EXPECT_EQ(DateToFMDateStr(c.dt), c.text);
        EXPECT_DOUBLE_EQ(DateToFMDate(c.dt), c.fm);
        EXPECT_EQ(FMDateStrToDate(c.text), c.dt);
        EXPECT_EQ(FMDateToFMDateStr(c.fm), c.text);
    }
}

TEST(FMDate, ImpossibleDatesAreNoDates)
{
    for (double fm : {0.0, -1.0, 3261318.0, 3260230.0, 3250229.0, 3261200.0, 3260001.0, 3261232.0,
                      3261218.25, 3261218.1260, 123.0, double(NAN)})
        EXPECT_FALSE(FMDateToDate(fm).isValid()) << fm;
    for (const char* t : {"", "0", "abc", "3261318", "326121", "32612180", "3261218.",
                          "3261218.1234567", "3261218x", "3250229"})
        EXPECT_FALSE(FMDateStrToDate(t).isValid()) << t;
    EXPECT_EQ(DateToFMDateStr(QDateTime()), "0");
    EXPECT_EQ(DateToFMDate(QDateTime()), 0.0);
    EXPECT_EQ(FMDateToFMDateStr(0), "0");
}

TEST(FMDate, DefaultDateFormat)
{
    EXPECT_EQ(DefaultDateFormat(3261218), "Dec 18, 2026");
    EXPECT_EQ(DefaultDateFormat(3260105.0905), "Jan 05, 2026@09:05");
    EXPECT_EQ(DefaultDateFormat(0), "");
}
