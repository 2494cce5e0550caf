/*
 * Checks the M-style string helpers and the conversions between FileMan dates, their text and
 * QDateTime. The string tests run tables through piece access, translation, collation and truth
 * values, and expect the answers M would give. The date tests send each moment through the
 * conversions in both directions, so number, text and QDateTime have to agree with one another.
 * Invalid dates have tests of their own, because zero and an invalid QDateTime stand for "no date"
 * throughout.
 */
#include "mqFMDate.h"
#include "mqMString.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MString, PieceFollowsM)
{
    // Pieces count from 1 and a range is cut to the pieces that exist: 0 to 2 of a^b^c gives a^b,
    // 2 to 9 gives b^c. The search goes on behind each delimiter found, so in a:::b the second
    // piece is ":b", not "b".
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
    // Without piece numbers the first piece is taken.
    EXPECT_EQ(Piece("a^b", "^"), "a");
}

TEST(MString, PieceCountAndSetPiece)
{
    // An empty text still has one piece, and a delimiter at the end leaves an empty piece behind
    // it, so a^b^ has 3. An empty delimiter gives no pieces at all.
    EXPECT_EQ(PieceCount("", "^"), 1);
    EXPECT_EQ(PieceCount("a^b^", "^"), 3);
    EXPECT_EQ(PieceCount("a::b", "::"), 2);
    EXPECT_EQ(PieceCount("abc", ""), 0);
    // Delimiters do not overlap: "aaa" is "" and "a" at "aa", "aaaa" is "", "" and "".
    EXPECT_EQ(PieceCount("aaa", "aa"), 2);
    EXPECT_EQ(PieceCount("aaaa", "aa"), 3);
}

// As GT.M sets $PIECE: a missing piece is reached by appending delimiters to the text as it is,
// never by searching the padded text again; an empty delimiter sets the whole text as piece 1
// and appends the value as any later piece.
TEST(MString, SetPieceFollowsM)
{
    // With the delimiter "aa" the text "a" has one piece, so piece 3 is reached by appending two
    // delimiters and then the value: a + aa + aa + X is aaaaaX. Searching the padded aaaaa again
    // would split it as "", "" and "a" and give aaaaX. A piece number of 0 leaves the text
    // unchanged.
    struct Case
    {
        QString s, d;
        int n;
        QString value, want;
    } cases[] = {
        {"a^b^c", "^", 2, "X", "a^X^c"},
        {"a", "^", 3, "X", "a^^X"},
        {"", "^", 1, "X", "X"},
        {"a^b", "^", 0, "X", "a^b"},
        {"a^b^c", "^", 3, "", "a^b^"},
        {"a::b", "::", 3, "X", "a::b::X"},
        // Delimiters that overlap themselves.
        {"a", "aa", 3, "X", "aaaaaX"},
        {"aa", "aa", 3, "X", "aaaaX"},
        {"aaa", "aa", 2, "X", "aaX"},
        {"aaaa", "aa", 4, "X", "aaaaaaX"},
        {"aXa", "aa", 2, "Y", "aXaaaY"},
        {"abab", "aba", 3, "Y", "abababaY"},
        // An empty delimiter.
        {"a", "", 1, "Z", "Z"},
        {"a", "", 2, "Z", "aZ"},
        {"a", "", 3, "Z", "aZ"},
        {"", "", 1, "Z", "Z"},
        {"ab", "", 0, "Z", "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetPiece(c.s, c.d, c.n, c.value), c.want)
            << "SET $PIECE(\"" << c.s.toStdString() << "\",\"" << c.d.toStdString() << "\"," << c.n
            << ")=\"" << c.value.toStdString() << "\"";
}

// As $TRANSLATE in UTF-8 mode: by characters, so a character beyond U+FFFF is one character.
TEST(MString, XlateByCharacters)
{
    // A character of from with no partner at the same place in to is deleted, so abc translated
    // from abc to x leaves only x. U+1F600 and U+1F601 share their first UTF-16 unit: translating
    // unit by unit would change the first of them when only the second is asked for.
    struct Case
    {
        QString s, from, to, want;
    } cases[] = {
        {"hello", "lo", "01", "he001"},
        {"a-b-c", "-", "", "abc"},
        {"abc", "abc", "x", "x"},
        {"aa", "aa", "xy", "xx"}, // the first occurrence in from decides
        {"", "a", "b", ""},
        {"aa", "a", u"\U0001F600"_qs, u"\U0001F600\U0001F600"_qs},
        {u"x\U0001F600y\U0001F600"_qs, u"\U0001F600y"_qs, "z", "xzz"},
        {u"a\U0001F600b"_qs, u"\U0001F600"_qs, "", "ab"},
        {"ab", "ab", u"\U0001F600\U0001F601"_qs, u"\U0001F600\U0001F601"_qs},
        {u"\U0001F600\U0001F601"_qs, u"\U0001F601"_qs, "b", u"\U0001F600b"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Xlate(c.s, c.from, c.to), c.want)
            << "$TRANSLATE(\"" << c.s.toStdString() << "\",\"" << c.from.toStdString() << "\",\""
            << c.to.toStdString() << "\")";
}

TEST(MString, CollatesAsMSubscripts)
{
    struct TCase
    {
        const char* A;
        const char* B;
        int Order;
    };
    // The empty text sorts first, then numbers by value, then other texts by character code. Only
    // a number in its shortest form counts as one, so 01, -0 and 1E3 are texts: 99999 sorts before
    // 1E3, although 1E3 read as a number would be just 1000.
    const TCase cases[] = {
        {"2", "10", -1},  {"10", "A", -1},      {"-1", "0", -1}, {".5", "1", -1}, {"01", "1", 1},
        {"1.50", "1", 1}, {"A", "B", -1},       {"B", "a", -1},  {"AB", "A", 1},  {"", "0", -1},
        {"X", "X", 0},    {"99999", "1E3", -1}, {"-0", "0", 1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MCollate(QString::fromLatin1(c.A), QString::fromLatin1(c.B)), c.Order)
            << c.A << " vs " << c.B;
}

TEST(MString, BooleanText)
{
    EXPECT_EQ(BoolToStr(true), "1");
    EXPECT_EQ(BoolToStr(false), "0");
    // The number at the start of the text decides: 1abc counts as 1 and +3 as 3, while a text
    // without leading digits, such as a lone sign or point, counts as 0.
    for (const char* t : {"1", "2", "01", "-1", "0.5", "1abc", "+3"})
        EXPECT_TRUE(StrToBool(t)) << t;
    for (const char* t : {"", "0", "abc", "00", "0.0", "-", "."})
        EXPECT_FALSE(StrToBool(t)) << t;
}

TEST(FMDate, ConversionsBothWays)
{
    // The leading digits are the year less 1700, so 2026 gives 326 and 18 December 2026 is
    // 3261218. The time follows the point with its trailing zeros dropped: 14:30 is .143 and 01:00
    // is .01. Years before 1800 give shorter numbers, as 1799 does with 991231.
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
        // Compared exactly, so a fraction that binary holds slightly too low must still reach the
        // right second.
        EXPECT_EQ(FMDateToDate(c.fm), c.dt) << c.text.toStdString();
        EXPECT_EQ(DateToFMDateStr(c.dt), c.text);
        EXPECT_DOUBLE_EQ(DateToFMDate(c.dt), c.fm);
        EXPECT_EQ(FMDateStrToDate(c.text), c.dt);
        EXPECT_EQ(FMDateToFMDateStr(c.fm), c.text);
    }
}

TEST(FMDate, ImpossibleDatesAreNoDates)
{
    // Each number breaks a different rule or limit, such as month 13 in 3261318, 29 February in
    // the common year 2025, day 0 in 3261200, hour 25 in .25 and minute 60 in .1260. NaN needs its
    // own case because it compares false with everything, so a check that only rejects values too
    // small or too large would let it pass.
    for (double fm : {0.0, -1.0, 3261318.0, 3260230.0, 3250229.0, 3261200.0, 3260001.0, 3261232.0,
                      3261218.25, 3261218.1260, 99.0, 1300.0, double(NAN)})
        EXPECT_FALSE(FMDateToDate(fm).isValid()) << fm;
    // A bad end spoils the whole text: a point without digits, a seventh digit of time or a stray
    // letter gives no date, rather than the date in front of it.
    for (const char* t : {"", "0", "abc", "3261318", "326121", "32612180", "3261218.",
                          "3261218.1234567", "3261218x", "3250229"})
        EXPECT_FALSE(FMDateStrToDate(t).isValid()) << t;
    // Writing no date gives zero, and reading zero gives no date, so an empty date keeps its
    // meaning in both directions.
    EXPECT_EQ(DateToFMDateStr(QDateTime()), "0");
    EXPECT_EQ(DateToFMDate(QDateTime()), 0.0);
    EXPECT_EQ(FMDateToFMDateStr(0), "0");
}

// Dates of 1700 have three or four digits as FileMan numbers (101 is 1 January 1700), and their
// text may keep the leading zeros ("0000101"); every conversion takes them as any other year.
TEST(FMDate, Year1700RoundTrips)
{
    struct Case
    {
        QDateTime dt;
        double fm;
        QString text, padded, shown;
    } cases[] = {
        {QDateTime(QDate(1700, 1, 1), QTime(0, 0)), 101, "101", "0000101", "Jan 01, 1700"},
        {QDateTime(QDate(1700, 1, 1), QTime(8, 30)), 101.083, "101.083", "0000101.083",
         "Jan 01, 1700@08:30"},
        {QDateTime(QDate(1700, 9, 30), QTime(0, 0)), 930, "930", "0000930", "Sep 30, 1700"},
        {QDateTime(QDate(1700, 12, 31), QTime(0, 0)), 1231, "1231", "0001231", "Dec 31, 1700"},
    };
    // The padded form is only an input here; the writers must give the short form.
    for (const Case& c : cases) {
        const std::string name = c.text.toStdString();
        EXPECT_EQ(DateToFMDateStr(c.dt), c.text) << name;
        EXPECT_DOUBLE_EQ(DateToFMDate(c.dt), c.fm) << name;
        EXPECT_EQ(FMDateToDate(c.fm), c.dt) << name;
        EXPECT_EQ(FMDateStrToDate(c.text), c.dt) << name;
        EXPECT_EQ(FMDateToFMDateStr(c.fm), c.text) << name;
        EXPECT_EQ(DefaultDateFormat(c.fm), c.shown) << name;
        TFMDate parsed = 0;
        EXPECT_TRUE(ParseFMDateStr(c.text, &parsed)) << name;
        EXPECT_DOUBLE_EQ(parsed, c.fm) << name;
        // With the leading zeros of the seven-digit form.
        EXPECT_EQ(FMDateStrToDate(c.padded), c.dt) << name;
        EXPECT_TRUE(ParseFMDateStr(c.padded, &parsed)) << name;
        EXPECT_EQ(FMDateToDate(parsed), c.dt) << name;
    }
}

TEST(FMDate, DefaultDateFormat)
{
    // The time part appears only when the number has one, and .0905 reads as 09:05.
    EXPECT_EQ(DefaultDateFormat(3261218), "Dec 18, 2026");
    EXPECT_EQ(DefaultDateFormat(3260105.0905), "Jan 05, 2026@09:05");
    EXPECT_EQ(DefaultDateFormat(0), "");
}
