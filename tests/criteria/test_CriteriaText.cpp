/*
 * Checks how captured criteria text becomes key and value pairs, along with the two steps
 * underneath: splitting text into lines and finding the next header. The table cases hand
 * ready-made lines to CriteriaToParams, while the fixed panel case starts from raw text and passes
 * it through CaptureTextToLines first. The result is a reference to one shared list that the next
 * conversion refills, so the tests copy it with PairsOf and compare the copies, order included.
 */
#include "mqCriteriaText.h"
#include "mqWHealthMRUtil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

using TPairs = std::vector<std::pair<QString, QString>>;

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the global
// namespace beside QString. Moved into the unnamed namespace below, it would no longer be found
// and failures would print strings in a far less readable form.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Copies the shared list into a plain vector, which has an equality operator and a printable form.
// Order and repeated keys survive the copy, so a comparison notices both.
TPairs PairsOf(const TMultList& list)
{
    TPairs pairs;
    for (const TMultList::TPair& p : list)
        pairs.emplace_back(p.Key, p.Value);
    return pairs;
}

struct TConversionCase
{
    // Doubles as the test name suffix, so it must be unique in the table and made of characters
    // GoogleTest accepts in names, which excludes spaces and hyphens.
    const char* Label;
    QStringList Lines;
    // Keys are written with their quotes, and a list entry has two subscripts joined by a comma,
    // as in "BWCC","12".
    TPairs Expected;
};

// Must share the namespace of TConversionCase to be found by GoogleTest; otherwise a failing case
// is shown as raw bytes.
void PrintTo(const TConversionCase& c, std::ostream* os)
{
    *os << c.Label;
}

// A header reads [name^code^variable], and the first letter of the code picks the conversion. For
// T, BWBEGDT:BWENDDT is split at the colon and 3250101^3251231 at the caret, giving two pairs. For
// L, the lines up to an empty one or the end of the text each give a key: 12^North becomes
// "BWCC","12" with an empty value. The other known codes take one line up to its caret, so
// 17^SMITH,JANE gives 17. Codes are case-sensitive: d adds nothing where D does.
const std::vector<TConversionCase> ConversionCases = {
    {"EmptyText", {}, {}},
    {"OnlyEmptyLines", {"", ""}, {}},
    {"DateRange",
     {"[mqDateRangeDlg^T^BWBEGDT:BWENDDT]", "3250101^3251231", ""},
     {{"\"BWBEGDT\"", "3250101"}, {"\"BWENDDT\"", "3251231"}}},
    {"ListWithLines",
     {"[lbCommunities^L^BWCC]", "12^North", "34^South", "", "[edX^E^BWX]", "x"},
     {{"\"BWCC\",\"12\"", ""}, {"\"BWCC\",\"34\"", ""}, {"\"BWX\"", "x"}}},
    {"ListWithNoLines", {"[lbCommunities^L^BWCC]", "", "[edX^E^BWX]", "x"}, {{"\"BWX\"", "x"}}},
    {"ListToEndOfText",
     {"[lbProcedures^L^BWARR]", "5^PAP", "6^MAM"},
     {{"\"BWARR\",\"5\"", ""}, {"\"BWARR\",\"6\"", ""}}},
    {"EmptyValueLine", {"[edAgeRange^E^BWAGRG]", "", ""}, {{"\"BWAGRG\"", ""}}},
    {"ValueCutAtCaret", {"[cbxCM^M^BWCM]", "17^SMITH,JANE"}, {{"\"BWCM\"", "17"}}},
    {"FourthPieceIgnored", {"[Empty^Z^BWGRRPT^FTmpFileIEN]", "42", ""}, {{"\"BWGRRPT\"", "42"}}},
    {"RepeatedVariable",
     {"[rgA^R^BWUNK]", "1", "", "[rgB^R^BWUNK]", "0", ""},
     {{"\"BWUNK\"", "1"}, {"\"BWUNK\"", "0"}}},
    // An edit box's text shaped like a header is visited by the next search.
    {"ValueShapedLikeHeaderWithoutCode",
     {"[edName^E^BWNAME]", "[ab]cd", "[edX^E^BWX]", "x"},
     {{"\"BWNAME\"", "[ab]cd"}, {"\"BWX\"", "x"}}},
    {"ValueShapedLikeHeaderWithCode",
     {"[edName^E^BWNAME]", "[q^C^BWQ]", "1"},
     {{"\"BWNAME\"", "[q"}, {"\"BWQ\"", "1"}}},
    {"BracketsAloneAreNotAHeader", {"[]", "[^E^BWA]", "v"}, {{"\"BWA\"", "v"}}},
    {"EveryCodeKnown",
     {"[a^D^V1]", "1", "[a^C^V2]", "2", "[a^M^V3]", "3", "[a^E^V4]", "4", "[a^R^V5]", "5",
      "[a^Z^V6]", "6", "[a^K^V7]", "7", "[a^B^V8]", "8", "[a^G^V9]", "9"},
     {{"\"V1\"", "1"},
      {"\"V2\"", "2"},
      {"\"V3\"", "3"},
      {"\"V4\"", "4"},
      {"\"V5\"", "5"},
      {"\"V6\"", "6"},
      {"\"V7\"", "7"},
      {"\"V8\"", "8"},
      {"\"V9\"", "9"}}},
    {"MultiLetterCodeTakesFirstLetter",
     {"[a^TC^B:E]", "1^2", "[b^LR^BWL]", "7^x", "", "[c^GX^BWG]", "9"},
     {{"\"B\"", "1"}, {"\"E\"", "2"}, {"\"BWL\",\"7\"", ""}}},
    {"UnknownOrEmptyCodeAddsNothing",
     {"[a^X^V1]", "1", "[a^^V2]", "2", "[a^d^V3]", "3", "[a]", "4"},
     {}},
    {"NonHeaderLinesBetweenSectionsSkipped",
     {"stray", "", "[a^E^V1]", "1", "more stray", "[a^E^V2]", "2"},
     {{"\"V1\"", "1"}, {"\"V2\"", "2"}}},
    // A header on the last line reads as one whose value line is empty.
    {"SingleValueHeaderOnLastLine",
     {"[a^E^V1]", "1", "[a^E^V2]"},
     {{"\"V1\"", "1"}, {"\"V2\"", ""}}},
    {"DateRangeHeaderOnLastLine", {"[a^T^B:E]"}, {{"\"B\"", ""}, {"\"E\"", ""}}},
    {"ListHeaderOnLastLine", {"[a^L^BWCC]"}, {}},
    // Quotes inside a name or an ID are doubled, so the server reads the subscript it was given.
    {"QuoteInsideIdDoubled", {"[lb^L^BWCC]", "1\"2^x"}, {{"\"BWCC\",\"1\"\"2\"", ""}}},
};

class CriteriaToParamsTest : public ::testing::TestWithParam<TConversionCase>
{
};

TEST_P(CriteriaToParamsTest, GivesThePairsInOrder)
{
    const TConversionCase& c = GetParam();
    EXPECT_EQ(PairsOf(CriteriaToParams(c.Lines)), c.Expected);
}

// The label replaces the default numeric suffix, so a failure names its row, for example
// GivesThePairsInOrder/DateRange.
INSTANTIATE_TEST_SUITE_P(Cases, CriteriaToParamsTest, ::testing::ValuesIn(ConversionCases),
                         [](const auto& info) { return std::string(info.param.Label); });

} // namespace

// The capture text of a procedures-and-communities panel: a date range, an age group, two
// procedure lines and the ALL community line.
TEST(CriteriaToParams, FixedPanelTextGivesPrescribedPairs)
{
    // The empty line after each list matters: it ends the list, so the header that follows is not
    // taken as another entry.
    const QString text = "[mqDateRangeDlg^T^BWBEGDT:BWENDDT]\r\n3241218^3251218\r\n\r\n"
                         "[edAgeRange^E^BWAGRG]\r\n15-29,30-39\r\n\r\n"
                         "[lbProcedures^L^BWARR]\r\n3^PAP SMEAR\r\n7^MAMMOGRAM\r\n\r\n"
                         "[lbCommunities^L^BWCC]\r\nALL^All Communities\r\n\r\n";
    // ALL is handled like any other ID, and the age groups stay in one value because only a caret
    // cuts it, not a comma.
    const TPairs expected = {{"\"BWBEGDT\"", "3241218"},    {"\"BWENDDT\"", "3251218"},
                             {"\"BWAGRG\"", "15-29,30-39"}, {"\"BWARR\",\"3\"", ""},
                             {"\"BWARR\",\"7\"", ""},       {"\"BWCC\",\"ALL\"", ""}};
    EXPECT_EQ(PairsOf(CriteriaToParams(CaptureTextToLines(text))), expected);
}

TEST(CriteriaToParams, DeliversIntoTheSharedListReplacingIt)
{
    // A leftover entry is planted first, so the test fails if a conversion appends to the list
    // instead of replacing its contents.
    mqResultParams().Add("\"OLD\"", "x");
    TMultList& result = CriteriaToParams({"[a^E^V]", "1"});
    EXPECT_EQ(&result, &mqResultParams());
    EXPECT_EQ(PairsOf(result), (TPairs{{"\"V\"", "1"}}));
    // Input without lines must still empty the list, or the pair from the previous call would be
    // left behind.
    CriteriaToParams({});
    EXPECT_TRUE(mqResultParams().IsEmpty());
}

TEST(CaptureText, ReadsEveryLineEnd)
{
    // A line end closes a line and does not open another, so "a\r\n" is one line, while "\r\n"
    // alone is one empty line and empty text is none. CR followed by LF counts once; in "a\r\r\nb"
    // the first CR stands alone and the next two characters form a pair.
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\r\n", {""}},
        {"a\n\rb", {"a", "", "b"}}, // LF then CR: two line ends
        {"a\r\r\nb", {"a", "", "b"}},
        {"last line without end", {"last line without end"}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(CaptureTextToLines(text), lines) << text.toStdString();
}

TEST(CaptureText, WritesCrLfAfterEveryLineAndReadsItBack)
{
    // The lists {} and {""} must stay distinct through the round trip, as must {"a"} and {"a",
    // ""}, since trailing empty lines carry meaning for lists and values.
    const std::vector<QStringList> cases = {
        {}, {""}, {"a"}, {"a", ""}, {"", "", ""}, {"[a^E^V]", "x", "", "[b^L^W]", "1^y", ""}};
    for (const QStringList& lines : cases) {
        const QString text = LinesToCaptureText(lines);
        EXPECT_EQ(text.count("\r\n"), lines.size());
        EXPECT_TRUE(text.isEmpty() || text.endsWith("\r\n"));
        EXPECT_EQ(CaptureTextToLines(text), lines) << text.toStdString();
    }
    EXPECT_EQ(LinesToCaptureText({"a", ""}), "a\r\n\r\n");
}

TEST(FindCriteriaHeader, EmptyTargetFindsHeaderShapedLines)
{
    // A header shape needs an opening bracket at the start of the line and at least one character
    // before the closing one. That character may be a caret, so index 5 counts while "[]" does
    // not.
    const QStringList lines = {"x[a]", "[]", "[a]", "v", "[ab", "[^E^V]", "[a^E^V]"};
    EXPECT_EQ(FindCriteriaHeader(lines, 0), 2);
    EXPECT_EQ(FindCriteriaHeader(lines, 2), 2);
    EXPECT_EQ(FindCriteriaHeader(lines, 3), 5);
    EXPECT_EQ(FindCriteriaHeader(lines, 6), 6);
    // A start beyond the last line gives -1, and a negative start (below) searches from the first
    // line, so callers may step past the end without a check.
    EXPECT_EQ(FindCriteriaHeader(lines, 7), -1);
    EXPECT_EQ(FindCriteriaHeader(lines, 100), -1);
    EXPECT_EQ(FindCriteriaHeader(lines, -3), 2);
    EXPECT_EQ(FindCriteriaHeader({}, 0), -1);
    EXPECT_EQ(FindCriteriaHeader({"[]", "[", "a]"}, 0), -1);
}

TEST(FindCriteriaHeader, TargetMatchesWholeLineExactly)
{
    // From index 1 the search passes the lower-case twin and, at index 3, the copy with a trailing
    // space, and stops at 4: neither case nor spaces are forgiven.
    const QStringList lines = {"[Empty^Z^BWGRRPT]", "[empty^z^bwgrrpt]", "v", "[Empty^Z^BWGRRPT] ",
                               "[Empty^Z^BWGRRPT]"};
    const QString target = "[Empty^Z^BWGRRPT]";
    EXPECT_EQ(FindCriteriaHeader(lines, 0, target), 0);
    EXPECT_EQ(FindCriteriaHeader(lines, 1, target), 4);
    EXPECT_EQ(FindCriteriaHeader(lines, 5, target), -1);
    EXPECT_EQ(FindCriteriaHeader(lines, 0, "[empty^z^bwgrrpt]"), 1);
    EXPECT_EQ(FindCriteriaHeader(lines, 0, "v"), 2); // any line, not only headers
    EXPECT_EQ(FindCriteriaHeader(lines, 0, "[nothing]"), -1);
}
