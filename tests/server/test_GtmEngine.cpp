// The call-in layer through the dispatcher's diagnostic procedure ZEMOWH ECHO. GT.M starts
// once per process, so each test opens its own temporary database.

#include "GtmEngine.h"
#include "ServerTestDb.h"

#include <gtest/gtest.h>

namespace {

using TItems = std::vector<std::pair<std::string, std::string>>;

const char* const kEcho = "ZEMOWH ECHO";
// The text a caller gets for an M error; tests compare it whole, so any M detail leaking into the
// answer would fail them.
const char* const kIncomplete = "The server could not complete the request.";

// SetUp gives every test a fresh database and an engine on it; Echo and Fails then wrap the two
// outcomes of a call.
class TEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string err;
        FEngine = TGtmEngine::Open(FDb.Dir(), &err);
        // A fatal failure here keeps the test body from running, so Echo and Fails can use FEngine
        // without checking it for null.
        ASSERT_TRUE(FEngine) << err;
    }

    // Returns what the procedure saw: first "duz^" with the user number, then a line for each
    // scalar parameter and for each node of a list. An empty list gives the bare line "list".
    std::vector<std::string> Echo(const std::vector<TRpcParam>& params, long duz = 7)
    {
        TRpcResult result;
        TRpcFailure failure;
        EXPECT_TRUE(FEngine->Call(kEcho, duz, params, &result, &failure)) << failure.Message;
        EXPECT_TRUE(result.IsLines);
        return result.Lines;
    }

    // The call must fail; the failure is handed back so that the test can check its status and
    // message.
    TRpcFailure Fails(const std::string& rpc, const std::vector<TRpcParam>& params)
    {
        TRpcResult result;
        TRpcFailure failure;
        EXPECT_FALSE(FEngine->Call(rpc, 7, params, &result, &failure));
        return failure;
    }

    TTempDb FDb;
    // Declared after FDb, so it is destroyed first, while the database still exists.
    std::unique_ptr<TGtmEngine> FEngine;
};

TEST_F(TEngineTest, EveryParameterKindArrivesAsItWasSent)
{
    // The explicit length 7 keeps the zero byte; without it the string would end after "a".
    const std::string binary("a\0b\nc\"d", 7);
    const auto lines =
        Echo({TRpcParam::Int(-5), TRpcParam::Int64(9002086), TRpcParam::Int64(INT64_MAX),
              TRpcParam::Chr("P"), TRpcParam::Chr("\xC3\xA9"), TRpcParam::Txt(""),
              TRpcParam::Txt(binary),
              TRpcParam::List({{"\"BWCC\",\"12\"", ""}, {".02", "1"}, {"\"a\"\"b\",-1.5", "x^y"}}),
              TRpcParam::List({})},
             42);
    // Numeric subscripts sort before strings and "B" before "a", so .02, sent second, comes first.
    // The key sent as "12" in quotes returns as the number 12, since M holds both as the same
    // subscript.
    const std::vector<std::string> expected{
        "duz^42", "int^-5", "int64^9002086", "int64^9223372036854775807", "chr^P", "chr^\xC3\xA9",
        "txt^", "txt^" + binary,
        // a list comes back in M collation order
        "list^.02^1", "list^\"BWCC\",12^", "list^\"a\"\"b\",-1.5^x^y", "list"};
    EXPECT_EQ(lines, expected);
}

TEST_F(TEngineTest, ClientTextArrivesInNfcAndInvalidUtf8IsRefused)
{
    // E and U followed by combining marks arrive as the composed letters, in text, list
    // keys and list values alike; text already composed and ASCII are left as they are.
    const auto lines = Echo({TRpcParam::Txt("JOSE\xCC\x81"), TRpcParam::Txt("SAN JOS\xC3\x89"),
                             TRpcParam::List({{"\"A\xCC\x8A\"", "MU\xCC\x88LLER"}})});
    const std::vector<std::string> expected{"duz^7", "txt^JOS\xC3\x89", "txt^SAN JOS\xC3\x89",
                                            // $query writes the second byte of Å as $C(133)
                                            "list^\"\xC3\"_$C(133)^M\xC3\x9CLLER"};
    EXPECT_EQ(lines, expected);

    struct TCase
    {
        const char* Name;
        std::vector<TRpcParam> Params;
    };
    // A lead byte with nothing after it, a continuation byte with no lead, a byte UTF-8 never
    // uses, and an overlong form of "/". The literal "a\x89" "b" is split because b is a hex digit
    // and would be read into the escape.
    const std::vector<TCase> bad{
        {"txt of a cut sequence", {TRpcParam::Txt("JOS\xC3")}},
        {"txt with a lone continuation byte", {TRpcParam::Txt("a\x89" "b")}},
        {"list value not UTF-8", {TRpcParam::List({{"1", "\xFF"}})}},
        {"list key not UTF-8", {TRpcParam::List({{"\"\xC0\xAF\"", "v"}})}},
    };
    for (const TCase& c : bad) {
        const TRpcFailure f = Fails(kEcho, c.Params);
        EXPECT_EQ(f.Status, TRpcStatus::BadParams) << c.Name;
        EXPECT_NE(f.Message.find("not valid UTF-8"), std::string::npos) << c.Name << ": " << f.Message;
    }
}

TEST_F(TEngineTest, ResultsLongerThanOneStringComeBackWhole)
{
    // 30,000 lines of 100 characters: several chunks.
    auto lines = Echo({TRpcParam::Chr("R"), TRpcParam::Int(30000)});
    // Three lines echo the user number and the two parameters, then come the 30,000 generated
    // ones; so line i is at index i + 2.
    ASSERT_EQ(lines.size(), 30003u);
    for (size_t i = 1; i <= 30000; ++i) {
        const std::string& line = lines[i + 2];
        ASSERT_EQ(line.size(), 100u) << i;
        ASSERT_EQ(line.substr(line.find_first_not_of('x')), std::to_string(i));
    }
    // One line as long as GT.M allows, alone and between others.
    const std::string longText(TGtmEngine::kMaxString - 4, 'z');
    // The echo puts "txt^" in front, four characters, so the middle line is exactly kMaxString
    // long.
    lines = Echo({TRpcParam::Txt("a"), TRpcParam::Txt(longText), TRpcParam::Txt("b")});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "txt^a");
    EXPECT_EQ(lines[2], "txt^" + longText);
    EXPECT_EQ(lines[3], "txt^b");
}

TEST_F(TEngineTest, FailuresAreReportedAndTheNextCallWorks)
{
    // An M error of the procedure's code: the caller gets a plain text, standard error the
    // error with its place in the routine.
    testing::internal::CaptureStderr();
    TRpcFailure f = Fails(kEcho, {TRpcParam::Chr("!")});
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.Status, TRpcStatus::MError);
    EXPECT_EQ(f.Message, kIncomplete);
    EXPECT_NE(diagnostics.find("M error in ZEMOWH ECHO: %GTM-E-DIVZERO"), std::string::npos)
        << diagnostics;
    EXPECT_NE(diagnostics.find("^ZEMOWHDI)"), std::string::npos) << diagnostics;

    f = Fails("ZEMOWH NOSUCH", {});
    EXPECT_EQ(f.Status, TRpcStatus::UnknownProcedure);
    EXPECT_EQ(Fails("", {}).Status, TRpcStatus::UnknownProcedure);

    struct TCase
    {
        const char* Name;
        std::vector<TRpcParam> Params;
    };
    // Chr counts characters, not bytes: the two bytes of é pass in the first test, while "PP"
    // fails. The malformed numbers are built field by field because the Int factory takes a
    // number; 1 << 40 does not fit in 32 bits.
    const std::vector<TCase> bad{
        {"chr of two characters", {TRpcParam::Chr("PP")}},
        {"empty chr", {TRpcParam::Chr("")}},
        {"chr of a cut UTF-8 sequence", {TRpcParam::Chr("\xC3")}},
        {"int not a number", {{TRpcParam::TKind::Int, "12x", {}}}},
        {"int out of range", {TRpcParam::Int(int64_t{1} << 40)}},
        {"int64 with blanks", {{TRpcParam::TKind::Int64, " 5", {}}}},
        {"txt over 1 MiB", {TRpcParam::Txt(std::string(TGtmEngine::kMaxString + 1, 'a'))}},
        {"too many", std::vector<TRpcParam>(TGtmEngine::kMaxParams + 1, TRpcParam::Txt("a"))},
    };
    for (const TCase& c : bad)
        EXPECT_EQ(Fails(kEcho, c.Params).Status, TRpcStatus::BadParams) << c.Name;

    // A line longer than M strings may be is an M error, not a crash or a cut line.
    testing::internal::CaptureStderr();
    // The parameter itself is within the limit, so it is not BadParams; the echoed line, with
    // "txt^" in front, is four characters too long.
    f = Fails(kEcho, {TRpcParam::Txt(std::string(TGtmEngine::kMaxString, 'q'))});
    diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.Status, TRpcStatus::MError);
    EXPECT_EQ(f.Message, kIncomplete);
    EXPECT_NE(diagnostics.find("MAXSTRLEN"), std::string::npos) << diagnostics;

    EXPECT_EQ(Echo({TRpcParam::Txt("still here")}),
              (std::vector<std::string>{"duz^7", "txt^still here"}));
}

TEST_F(TEngineTest, SubscriptTextIsParsedStrictlyAndNeverRun)
{
    // The routine named by the hostile keys really runs when M is asked to run it.
    ASSERT_NE(FDb.Direct("write \"<\",$$evil^x(),\">\",!\nkill ^ZEMOWHEVIL").find("<1>"),
              std::string::npos);

    // Each key as sent, then as M shows it. "12" becomes a number but "012" stays a string, as it
    // is not how M writes a number. Commas, parentheses and $$ inside quotes are plain data, and
    // 31 subscripts are the most accepted.
    const std::vector<std::pair<std::string, std::string>> accepted{
        {"\"BWBEGDT\"", "\"BWBEGDT\""},
        {"\"BWCC\",\"12\"", "\"BWCC\",12"},
        {"\"BWCC\",12", "\"BWCC\",12"},
        {"\"BWCC\",\"012\"", "\"BWCC\",\"012\""},
        {".02", ".02"},
        {"-3", "-3"},
        {"\"\"\"\"", "\"\"\"\""},
        {"\"a,b\",\"c)d\"", "\"a,b\",\"c)d\""},
        {"\"$$evil^x()\"", "\"$$evil^x()\""},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31",
         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31"},
    };
    for (const auto& [key, shown] : accepted) {
        const auto lines = Echo({TRpcParam::List({{key, "v"}})});
        EXPECT_EQ(lines, (std::vector<std::string>{"duz^7", "list^" + shown + "^v"})) << key;
    }

    // Code outside quotes, text that would close the subscript list early, broken quoting, stray
    // blanks or commas, and an empty key. Bare numbers must be in M's own form, so 012, 1.50, +1,
    // 1E3 and -0 fail; the last three are too long or have 32 subscripts.
    const std::vector<std::string> refused{
        "\"BWCC\",$$evil^x()",
        "$$evil^x()",
        "\"x\"),usr(\"admin\"",
        "\"x\",@y",
        "BWCC",
        "\"abc",
        "\"a\"\"",
        "\"a\"b\"",
        "\"a\" ,1",
        "\"a\",",
        ",\"a\"",
        "\"a\",,1",
        "",
        "012",
        "1.50",
        "+1",
        "1E3",
        "-0",
        "1" + std::string(60, '0'),
        "\"" + std::string(9000, 'a') + "\"",
        "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32",
    };
    for (const std::string& key : refused) {
        // The refused key may follow good items; the whole call is refused.
        const TRpcFailure f = Fails(kEcho, {TRpcParam::List({{"\"ok\"", "1"}, {key, "v"}})});
        EXPECT_EQ(f.Status, TRpcStatus::BadParams) << key;
    }
    // The global was killed before the first key was sent, so $data of 0 shows that no key,
    // accepted or refused, set it.
    EXPECT_NE(FDb.Direct("write \"<\",$data(^ZEMOWHEVIL),\">\",!").find("<0>"), std::string::npos);
}

// Without the fixture, whose SetUp would already have started the engine.
TEST(TEngineOpen, RefusesAMissingDatabaseAndASecondStart)
{
    TTempDb missing(false);
    std::string err;
    EXPECT_FALSE(TGtmEngine::Open(missing.Dir(), &err));
    EXPECT_NE(err.find("no database"), std::string::npos) << err;

    TTempDb db;
    // The refused open above must not use up the process's one start. This engine stays open while
    // the second start is tried.
    auto engine = TGtmEngine::Open(db.Dir(), &err);
    ASSERT_TRUE(engine) << err;
    EXPECT_FALSE(TGtmEngine::Open(db.Dir(), &err));
}

} // namespace
