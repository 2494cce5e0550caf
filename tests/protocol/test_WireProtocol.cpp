/*
 * Checks a line-based JSON message protocol from typed values to bytes and back. A Make function
 * wraps an encoded value as one line ending in a newline, TLineFramer cuts incoming bytes into
 * lines without it, ParseMessage sorts a line into a TMessage, and a Decode function turns its
 * Params or Result into a struct. Completions have a second, faster way through TCompleteWriter,
 * CompleteFrame and ReadComplete, which is held against the document-based functions. Refusals are
 * part of the contract: they come back as false or a result kind, with an error code or a reason
 * to show. The tests share no state, so they can run in any order.
 */
#include "WireJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace wire;

namespace {

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a failed
// parse the test goes on with whatever Params holds, so a decode failure right after may only be a
// consequence.
json Params(const std::string& line)
{
    TMessage m;
    TError e;
    EXPECT_TRUE(ParseMessage(line, m, e)) << e.Message;
    return m.Params;
}

} // namespace

TEST(WireParam, EveryKindRoundTrips)
{
    // The values sit on the edges of their kinds. 9002086 would fit in 32 bits but is still sent
    // as int64, so the kind follows the factory used and not the size of the number. The accented
    // letter is two bytes, so a chr is one character and not one byte. The list keys hold quotes
    // and commas that must survive JSON escaping.
    const TParamList params = {
        TParam::Int(5),
        TParam::Int(std::numeric_limits<std::int32_t>::min()),
        TParam::Int(std::numeric_limits<std::int32_t>::max()),
        TParam::Int64(9002086),
        TParam::Int64(std::numeric_limits<std::int64_t>::max()),
        TParam::Int64(std::numeric_limits<std::int64_t>::min()),
        TParam::Chr("P"),
        TParam::Chr("\xC3\xA9"), // é
        TParam::Txt(""),
        TParam::Txt("line\nwith \"quotes\", a caret ^ and \xE2\x82\xAC"),
        TParam::List({}),
        TParam::List({{"\"BWCC\",\"12\"", ""}, {".02", "x^y"}, {"1", "\"q\""}}),
    };
    const std::string line = MakeRequest(7, kCall, EncodeCall({"ZEMOWHRP GETRPT", params}));
    // The framer ends a message at the first newline, so a raw one inside would cut it in two. The
    // txt value above contains a newline, which must therefore travel as the two characters of its
    // JSON escape.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one message, one line";

    TCallParams back;
    std::string why;
    // The newline is dropped first, so the parser gets what the framer would hand over.
    ASSERT_TRUE(DecodeCall(Params(line.substr(0, line.size() - 1)), back, &why)) << why;
    EXPECT_EQ(back.Rpc, "ZEMOWHRP GETRPT");
    EXPECT_EQ(back.Params, params);
}

TEST(WireParam, WireFormsAreTheAgreedOnes)
{
    // A round trip would still pass if encoder and decoder changed together, so the exact text is
    // pinned here. An int64 travels as a string: beyond 2^53 a JSON reader that keeps numbers as
    // doubles would lose digits.
    EXPECT_EQ(EncodeParam(TParam::Int(5)).dump(), R"({"int":5})");
    EXPECT_EQ(EncodeParam(TParam::Int64(9002086)).dump(), R"({"int64":"9002086"})");
    EXPECT_EQ(EncodeParam(TParam::Chr("P")).dump(), R"({"chr":"P"})");
    EXPECT_EQ(EncodeParam(TParam::Txt("a")).dump(), R"({"txt":"a"})");
    EXPECT_EQ(EncodeParam(TParam::List({{"\"BWCC\"", "1"}})).dump(),
              R"({"list":[["\"BWCC\"","1"]]})");
}

TEST(WireParam, MalformedParametersAreRefused)
{
    // A parameter is an object with exactly one known member. The integer cases lie just outside
    // the range: 2147483648 is one above the 32-bit maximum, and 18446744073709551615 would turn
    // into -1 if it were narrowed before the range check. An int64 text has one accepted spelling,
    // so leading zeros, a plus sign, blanks and "-0" are refused. A list holds pairs of exactly
    // two texts.
    const char* cases[] = {
        R"([5])",
        R"({})",
        R"({"int":1,"txt":"a"})",
        R"({"bogus":1})",
        R"({"int":1.5})",
        R"({"int":"5"})",
        R"({"int":2147483648})",
        R"({"int":-2147483649})",
        R"({"int":18446744073709551615})",
        R"({"int64":5})",
        R"({"int64":""})",
        R"({"int64":"007"})",
        R"({"int64":"-0"})",
        R"({"int64":"+5"})",
        R"({"int64":" 5"})",
        R"({"int64":"5x"})",
        R"({"int64":"9223372036854775808"})",
        R"({"int64":"-9223372036854775809"})",
        R"({"chr":""})",
        R"({"chr":"ab"})",
        R"({"chr":5})",
        R"({"txt":null})",
        R"({"list":{}})",
        R"({"list":[["a"]]})",
        R"({"list":[["a","b","c"]]})",
        R"({"list":[["a",1]]})",
        R"({"list":["a","b"]})",
    };
    for (const char* text : cases) {
        // The parameter and the reason are new for each case, so a reason found below was written
        // by this refusal and not left from an earlier one.
        TParam p;
        std::string why;
        EXPECT_FALSE(DecodeParam(json::parse(text), p, &why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

TEST(WireMessage, EveryMessageKindRoundTrips)
{
    // One message object serves the whole test, so each parse must replace what the last one left.
    // The notifications further down follow a request with id 6 and must still show a null id.
    TMessage m;
    TError e;

    ASSERT_TRUE(ParseMessage(MakeRequest("a1", kLogin, EncodeLogin({"U", "ac;1", "ve\"2"})), m, e));
    EXPECT_EQ(m.Kind, TMessageKind::Request);
    EXPECT_EQ(m.Id, "a1");
    EXPECT_EQ(m.Method, kLogin);
    TLoginParams login;
    std::string why;
    ASSERT_TRUE(DecodeLogin(m.Params, login, &why));
    EXPECT_EQ(login.User, "U");
    EXPECT_EQ(login.Access, "ac;1");
    EXPECT_EQ(login.Verify, "ve\"2");

    ASSERT_TRUE(ParseMessage(MakeResult(3, EncodeLoginResult({42, "DOE,JANE"})), m, e));
    EXPECT_EQ(m.Kind, TMessageKind::Result);
    EXPECT_EQ(m.Id, 3);
    TLoginResult who;
    ASSERT_TRUE(DecodeLoginResult(m.Result, who, &why));
    EXPECT_EQ(who.Duz, 42);
    EXPECT_EQ(who.Name, "DOE,JANE");
    EXPECT_FALSE(who.HasKeys) << "a reply without keys, as from an older server: every key";

    // The keys held, none held, and keys that are not texts.
    for (const std::vector<std::string>& keys :
         {std::vector<std::string>{"WH REPORTS", "WH ADMIN"}, std::vector<std::string>{}}) {
        // The final true marks the keys as present, which keeps an empty array apart from a
        // missing one. The second pass decodes no keys into the same struct that held two, so the
        // decoder must clear the old ones.
        ASSERT_TRUE(
            ParseMessage(MakeResult(3, EncodeLoginResult({42, "DOE,JANE", keys, true})), m, e));
        ASSERT_TRUE(DecodeLoginResult(m.Result, who, &why)) << why;
        EXPECT_TRUE(who.HasKeys);
        EXPECT_EQ(who.Keys, keys);
    }
    // The first value is a text where an array belongs. In the second, {1, 2} becomes a JSON array
    // because its elements are not key and value pairs, so the shape is right but the elements are
    // not texts.
    for (const json& bad : {json{{"duz", 1}, {"name", "A"}, {"keys", "WH REPORTS"}},
                            json{{"duz", 1}, {"name", "A"}, {"keys", {1, 2}}}}) {
        EXPECT_FALSE(DecodeLoginResult(bad, who, &why)) << bad.dump();
        EXPECT_EQ(why, "\"keys\" must be an array of texts");
    }

    // A result is either one text or a set of lines. The last value has no lines at all and must
    // still come back as lines, not as an empty text.
    for (const TCallResult& r :
         {TCallResult{false, "1^ok", {}}, TCallResult{true, {}, {"a", "", "b\"c"}},
          TCallResult{true, {}, {}}}) {
        ASSERT_TRUE(ParseMessage(MakeResult(4, EncodeCallResult(r)), m, e));
        TCallResult back;
        ASSERT_TRUE(DecodeCallResult(m.Result, back, &why)) << why;
        EXPECT_EQ(back.IsLines, r.IsLines);
        EXPECT_EQ(back.Text, r.Text);
        EXPECT_EQ(back.Lines, r.Lines);
    }

    ASSERT_TRUE(ParseMessage(MakeResult(5, EncodeHandle(17)), m, e));
    std::int64_t handle = 0;
    ASSERT_TRUE(DecodeHandle(m.Result, handle, &why));
    EXPECT_EQ(handle, 17);

    // The same encoding carries a handle both ways: as the result above, and here as the params of
    // a cancel request.
    ASSERT_TRUE(ParseMessage(MakeRequest(6, kCancel, EncodeHandle(17)), m, e));
    EXPECT_EQ(m.Method, kCancel);
    ASSERT_TRUE(DecodeHandle(m.Params, handle, &why));
    EXPECT_EQ(handle, 17);

    // Refused and failed are different outcomes. A refused report counts as not failed and
    // explains itself in Lines, while a failed job leaves Lines empty and fills Error.
    for (const TCompleteParams& c :
         {TCompleteParams{9, false, {"x", "y"}, {}},
          TCompleteParams{9, false, {"The report could not be made: no snapshot"}, {}, true},
          TCompleteParams{9, true, {}, "M error: <UNDEF>"}}) {
        ASSERT_TRUE(ParseMessage(MakeNotification(kComplete, EncodeComplete(c)), m, e));
        EXPECT_EQ(m.Kind, TMessageKind::Notification);
        EXPECT_TRUE(m.Id.is_null());
        TCompleteParams back;
        ASSERT_TRUE(DecodeComplete(m.Params, back, &why)) << why;
        EXPECT_EQ(back.Handle, c.Handle);
        EXPECT_EQ(back.Failed, c.Failed);
        EXPECT_EQ(back.Lines, c.Lines);
        EXPECT_EQ(back.Error, c.Error);
        EXPECT_EQ(back.Refused, c.Refused);
        EXPECT_EQ(m.Params.contains(kRefused), c.Refused); // absent unless refused
    }

    ASSERT_TRUE(ParseMessage(MakeError(8, TErrorCode::MError, "<UNDEF>x+1^Y"), m, e));
    EXPECT_EQ(m.Kind, TMessageKind::Error);
    EXPECT_EQ(m.Id, 8);
    EXPECT_EQ(m.Error, (TError{-32002, "<UNDEF>x+1^Y"}));

    // JSON-RPC answers with a null id when the id of the request could not be read, as after a
    // parse error. The previous message had id 8, which must not linger.
    ASSERT_TRUE(ParseMessage(MakeError(nullptr, TErrorCode::ParseError, "Parse error"), m, e));
    EXPECT_TRUE(m.Id.is_null());
}

TEST(WireMessage, ErrorCodesHaveTheirNumbers)
{
    // The first four numbers are fixed by JSON-RPC 2.0. The other three lie between -32099 and
    // -32000, the range the standard leaves to servers. Peers compare the numbers, so changing one
    // breaks them even though everything here would still compile.
    EXPECT_EQ(static_cast<int>(TErrorCode::ParseError), -32700);
    EXPECT_EQ(static_cast<int>(TErrorCode::InvalidRequest), -32600);
    EXPECT_EQ(static_cast<int>(TErrorCode::MethodNotFound), -32601);
    EXPECT_EQ(static_cast<int>(TErrorCode::InvalidParams), -32602);
    EXPECT_EQ(static_cast<int>(TErrorCode::NotLoggedIn), -32001);
    EXPECT_EQ(static_cast<int>(TErrorCode::MError), -32002);
    EXPECT_EQ(static_cast<int>(TErrorCode::LimitExceeded), -32003);
}

TEST(WireMessage, BadLinesGetTheirError)
{
    struct TCase
    {
        std::string Line;
        int Code;
        json Id; // the id the error response names
    };
    // Text that is not JSON gives -32700, and JSON that is not a proper message gives -32600. The
    // explicit length 44 is 40 bytes of valid request, a zero byte and three brackets; without it
    // the string would end at the zero and the case would be a good request. Ids 1.5 and {} are
    // neither whole number nor text, so the error names null. The code 99999999999 does not fit in
    // 32 bits.
    const TCase cases[] = {
        {"", -32700, nullptr},
        {"{", -32700, nullptr},
        {"garbage", -32700, nullptr},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\"} trailing", -32700, nullptr},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xFF\"}", -32700, nullptr},
        {std::string("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\"}\0[[[", 44), -32700, nullptr},
        {"[]", -32600, nullptr},
        {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\"}]", -32600, nullptr},
        {"42", -32600, nullptr},
        {R"({"id":1,"method":"call"})", -32600, 1},
        {R"({"jsonrpc":"1.0","id":1,"method":"call"})", -32600, 1},
        {R"({"jsonrpc":2.0,"id":"x","method":"call"})", -32600, "x"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"call"})", -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":{},"method":"call"})", -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":2,"method":5})", -32600, 2},
        {R"({"jsonrpc":"2.0","id":2,"method":"call","params":"x"})", -32600, 2},
        {R"({"jsonrpc":"2.0","id":3})", -32600, 3},
        {R"({"jsonrpc":"2.0","result":{}})", -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":3,"result":{},"error":{"code":1,"message":"m"}})", -32600, 3},
        {R"({"jsonrpc":"2.0","id":3,"error":{"code":"1","message":"m"}})", -32600, 3},
        {R"({"jsonrpc":"2.0","id":3,"error":{"code":1}})", -32600, 3},
        {R"({"jsonrpc":"2.0","id":3,"error":{"code":99999999999,"message":"m"}})", -32600, 3},
    };
    for (const TCase& c : cases) {
        TMessage m;
        TError e;
        EXPECT_FALSE(ParseMessage(c.Line, m, e)) << c.Line;
        EXPECT_EQ(e.Code, c.Code) << c.Line;
        EXPECT_FALSE(e.Message.empty()) << c.Line;
        // The id is filled in even when parsing fails, so that the error response can name the
        // request. With version 2.0 sent as a number, for instance, the message is refused but the
        // id "x" is still found.
        EXPECT_EQ(m.Id, c.Id) << c.Line;
    }
}

TEST(WireMessage, MethodParamsOfTheWrongShapeAreRefused)
{
    std::string why;
    TLoginParams login;
    EXPECT_FALSE(DecodeLogin(json::array(), login, &why));
    // The verify member is missing here, and in the next case access is a number. Both are
    // refused, so no member is defaulted or converted.
    EXPECT_FALSE(DecodeLogin(json{{"user", "u"}, {"access", "a"}}, login, &why));
    EXPECT_FALSE(DecodeLogin(json{{"user", "u"}, {"access", 1}, {"verify", "v"}}, login, &why));
    TCallParams call;
    EXPECT_FALSE(DecodeCall(json{{"params", json::array()}}, call, &why));
    EXPECT_FALSE(DecodeCall(json{{"rpc", "X"}, {"params", json::object()}}, call, &why));
    // The outer shape is right, but the element 5 is not a parameter object, and one bad parameter
    // refuses the whole call.
    EXPECT_FALSE(DecodeCall(json{{"rpc", "X"}, {"params", json::array({5})}}, call, &why));
    EXPECT_TRUE(DecodeCall(json{{"rpc", "X"}}, call, &why)) << "params may be left out";
    // The struct has been through three refused decodes by now, so leaving out params must give an
    // empty list and nothing left over.
    EXPECT_TRUE(call.Params.empty());
    std::int64_t h = 0;
    // Handles are whole numbers from 1 up. 18446744073709551615 fits an unsigned 64-bit number but
    // would become -1 when cast to the signed type, so the range must be checked before the
    // conversion.
    for (const json& bad :
         {json{{"handle", 0}}, json{{"handle", -1}}, json{{"handle", "1"}}, json{{"handle", 1.5}},
          json::parse(R"({"handle":18446744073709551615})"), json::object()})
        EXPECT_FALSE(DecodeHandle(bad, h, &why)) << bad.dump();
    TCompleteParams done;
    // A completion needs exactly one of lines and error. This one has neither, and the next has
    // both.
    EXPECT_FALSE(DecodeComplete(json{{"handle", 1}}, done, &why));
    EXPECT_FALSE(
        DecodeComplete(json{{"handle", 1}, {"lines", json::array()}, {"error", "e"}}, done, &why));
    EXPECT_FALSE(DecodeComplete(json{{"handle", 1}, {"lines", json::array({1})}}, done, &why));
    TCallResult result;
    EXPECT_FALSE(DecodeCallResult(json{{"lines", "a"}}, result, &why));
    EXPECT_FALSE(DecodeCallResult(json::object(), result, &why));
}

TEST(WireMessage, ProgressRoundTripsAndIsRefusedWhenItCannotBeRight)
{
    // A total of -1 means unknown. It is not sent, so the decoder has to put -1 back when the
    // member is missing. Done may equal total, as in the last value.
    for (const TProgressParams& p : {TProgressParams{3, 500, 2000}, TProgressParams{3, 0, -1},
                                     TProgressParams{9, 2000, 2000}}) {
        TProgressParams back;
        std::string why;
        ASSERT_TRUE(DecodeProgress(EncodeProgress(p), back, &why)) << why;
        EXPECT_EQ(back, p);
    }
    EXPECT_EQ(EncodeProgress({3, 7, -1}), json({{"handle", 3}, {"done", 7}}))
        << "an unknown total is left out";
    // Done is required and must be a whole number of at least 0. A given total may not be below
    // done, so 5 of 4 is refused, and neither may it be -2.
    const json bad[] = {json{{"handle", 3}},
                        json{{"handle", 3}, {"done", -1}},
                        json{{"handle", 3}, {"done", 1.5}},
                        json{{"handle", 3}, {"done", "1"}},
                        json{{"handle", 3}, {"done", 5}, {"total", 4}},
                        json{{"handle", 3}, {"done", 5}, {"total", -2}},
                        json{{"handle", 0}, {"done", 5}},
                        json::array()};
    for (const json& params : bad) {
        TProgressParams p;
        std::string why;
        EXPECT_FALSE(DecodeProgress(params, p, &why)) << params.dump();
        EXPECT_FALSE(why.empty());
    }
    // Members it does not know are left alone.
    TProgressParams p;
    std::string why;
    EXPECT_TRUE(DecodeProgress(json{{"handle", 3}, {"done", 5}, {"phase", "walk"}}, p, &why));
}

TEST(WireMessage, InvalidUtf8InOutgoingTextIsReplacedNotFatal)
{
    // By default the JSON library throws when it writes text that is not valid UTF-8, so one odd
    // byte in a report could lose the whole answer. The byte FF must instead become the three
    // bytes EF BF BD, the replacement character.
    const std::string line = MakeResult(1, EncodeCallResult({false, "ab\xFF", {}}));
    TMessage m;
    TError e;
    ASSERT_TRUE(ParseMessage(line, m, e));
    EXPECT_EQ(m.Result["text"], "ab\xEF\xBF\xBD");
}

// A call request whose params are the given JSON text: the message, its three members and the
// params make 5 values at depth 1 before what params holds.
std::string CallWith(const std::string& params)
{
    return R"({"jsonrpc":"2.0","id":1,"method":"call","params":)" + params + "}";
}

// n values in an array (or n members of an object), each the given text.
std::string ArrayOf(std::size_t n, const std::string& item, char open = '[', char close = ']')
{
    std::string text(1, open);
    // Room for the items with a comma each and both brackets, so that a million items cause no
    // regrowth. Three times "0" reserves 3 * 2 + 2 = 8 bytes for the 7 of [0,0,0].
    text.reserve(n * (item.size() + 1) + 2);
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            text += ',';
        text += item;
    }
    return text + close;
}

// A keyed list parameter of n pairs, as criteria send them.
std::string KeyedList(std::size_t n)
{
    // The key is written already escaped for JSON. The first pair decodes to the key "BWCC","0",
    // quotes and comma included, with the value 1.
    std::string pairs;
    for (std::size_t i = 0; i < n; ++i)
        pairs +=
            (i ? "," : "") + std::string(R"(["\"BWCC\",\")") + std::to_string(i) + R"(\"","1"])";
    return R"({"rpc":"X","params":[{"list":[)" + pairs + "]}]}";
}

TEST(WireMessage, HostileShapesAreRefusedBeforeAnyDocumentAndRealOnesRead)
{
    const std::size_t d = kMaxDepth - 1;  // nesting inside params, the message being depth 1
    // With a bound of 1048576 this is 1048571. An array of that many zeros, plus the 5 values
    // CallWith adds, lands exactly on the bound, and one more zero passes it.
    const std::size_t v = kMaxValues - 5; // values inside params
    const std::string nested(8 << 20, '[');
    struct TCase
    {
        const char* Name;
        std::string Line;
        int Code; // 0: read
        const char* Says = "";
    };
    const TCase cases[] = {
        {"nested to the bound", CallWith(std::string(d, '[') + std::string(d, ']')), 0},
        {"nested one past it", CallWith(std::string(d + 1, '[') + std::string(d + 1, ']')), -32600,
         "64 levels deep"},
        {"objects nested past it",
         CallWith(std::string(d, '[') + R"({"a":1})" + std::string(d, ']')), -32600, "levels deep"},
        {"megabytes of brackets, never closed", CallWith(nested), -32600, "levels deep"},
        {"a bare run of brackets", nested, -32600, "levels deep"},
        {"values to the bound", CallWith(ArrayOf(v, "0")), 0},
        {"one value more", CallWith(ArrayOf(v + 1, "0")), -32600, "1048576 values"},
        {"empty objects past it", CallWith(ArrayOf(v + 1, "{}")), -32600, "values"},
        {"members past it", CallWith(ArrayOf(v + 1, R"("k":0)", '{', '}')), -32600, "values"},
        {"empty arrays to the bound", CallWith(ArrayOf(v, "[]")), 0},
        {"brackets and commas inside strings are text",
         CallWith(R"({"rpc":"X","params":[{"txt":")" + std::string(1 << 20, '[') +
                  std::string(1 << 20, ',') + R"("}]})"),
         0},
        {"an escaped quote does not end a string",
         CallWith(R"({"rpc":"X","params":[{"txt":"a\"[[[[)" + std::string(kMaxDepth, '[') +
                  R"(\\"}]})"),
         0},
        {"an unfinished string after brackets", CallWith(R"(["[[[)" + std::string(100, '[')),
         -32700},
        {"a keyed list of 100000 items", CallWith(KeyedList(100000)), 0},
    };
    for (const TCase& c : cases) {
        TMessage m;
        TError e;
        const bool read = ParseMessage(c.Line, m, e);
        EXPECT_EQ(read, c.Code == 0) << c.Name << ": " << e.Message;
        if (c.Code == 0)
            continue;
        EXPECT_EQ(e.Code, c.Code) << c.Name;
        // Where no wording is given, the empty text is found at position 0 and this check passes
        // for any message.
        EXPECT_NE(e.Message.find(c.Says), std::string::npos) << c.Name << ": " << e.Message;
        // CallWith sends id 1, yet null is expected: the bounds are checked before a document
        // exists, so no id is known at that point.
        EXPECT_EQ(m.Id, nullptr) << c.Name;
    }
    // The real request decodes whole.
    TMessage m;
    TError e;
    ASSERT_TRUE(ParseMessage(CallWith(KeyedList(100000)), m, e));
    TCallParams call;
    std::string why;
    ASSERT_TRUE(DecodeCall(m.Params, call, &why)) << why;
    ASSERT_EQ(call.Params.size(), 1u);
    // 100000 pairs are about 300000 values, as each is an array and two texts, which is well under
    // the bound. Looking at the last key shows that nothing was cut off and that the order was
    // kept.
    EXPECT_EQ(call.Params[0].Pairs.size(), 100000u);
    EXPECT_EQ(call.Params[0].Pairs[99999].Key, "\"BWCC\",\"99999\"");
}

TEST(WireMessage, AnswersMayHoldMillionsOfValuesButNotNestDeeper)
{
    // 1500000 lines are more than the 1048576 values allowed by default, so this answer can only
    // be read when the caller passes the wider bounds.
    std::vector<std::string> lines(1500000, "x");
    const std::string answer = MakeResult(4, EncodeCallResult({true, {}, lines}));
    TMessage m;
    TError e;
    EXPECT_FALSE(ParseMessage(answer, m, e)) << "a request may not";
    EXPECT_EQ(e.Code, -32600);
    ASSERT_TRUE(ParseMessage(answer, m, e, kAnswerBounds)) << e.Message;
    EXPECT_EQ(m.Result["lines"].size(), lines.size());
    // The brackets are never closed, so a full parse would report -32700. Getting -32600 shows
    // that the depth was refused first, with the wider value bound in force as well.
    const std::string deep = R"({"jsonrpc":"2.0","id":4,"result":)" + std::string(1 << 20, '[');
    EXPECT_FALSE(ParseMessage(deep, m, e, kAnswerBounds));
    EXPECT_EQ(e.Code, -32600);
}

TEST(LineFramer, SplitsLinesWhereverTheBytesBreak)
{
    const std::string stream = "first\nsecond\r\n\nlast\n";
    // Chunks of 1 and 3 bytes put breaks inside words and between line ends. With 3, the first
    // feed is "fir" and yields nothing, and the second is "st" with the newline and completes
    // "first".
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, stream.size()}) {
        TLineFramer framer(100);
        std::vector<std::string> lines;
        std::string line;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            framer.Feed(std::string_view(stream).substr(at, chunk));
            // One feed can complete several lines or none, so Next is called until it stops giving
            // lines.
            while (framer.Next(line) == TLineFramer::TStatus::Line)
                lines.push_back(line);
        }
        // Only the newline is removed. A carriage return before it stays in the line, and an empty
        // line is delivered like the others.
        EXPECT_EQ(lines, (std::vector<std::string>{"first", "second\r", "", "last"})) << chunk;
        EXPECT_EQ(framer.Pending(), 0u);
    }
}

TEST(LineFramer, LineAtTheLimitPassesOneByteMoreIsOversize)
{
    std::string line;
    TLineFramer ok(8);
    // The limit counts the bytes of the line without its newline, so 8 digits pass a limit of 8.
    ok.Feed("12345678\n");
    EXPECT_EQ(ok.Next(line), TLineFramer::TStatus::Line);
    EXPECT_EQ(line, "12345678");

    TLineFramer over(8);
    // The line "next" would be short enough, but it is never delivered: once a line is too long,
    // the framer stays in that state.
    over.Feed("123456789\nnext\n");
    EXPECT_EQ(over.Next(line), TLineFramer::TStatus::Oversize);
    over.Feed("more\n");
    EXPECT_EQ(over.Next(line), TLineFramer::TStatus::Oversize) << "oversize is for good";

    TLineFramer unfinished(8);
    // Eight bytes may still be a whole line if a newline comes next, so the answer is NeedMore.
    // The ninth byte settles it without waiting for the end of the line.
    unfinished.Feed("12345678");
    EXPECT_EQ(unfinished.Next(line), TLineFramer::TStatus::NeedMore);
    unfinished.Feed("9");
    EXPECT_EQ(unfinished.Next(line), TLineFramer::TStatus::Oversize);
}

TEST(LineFramer, HugeLineIsRefusedWithoutBeingStored)
{
    TLineFramer framer(16 << 10);
    std::string line;
    framer.Feed("{\"ok\":1}\n");
    const std::string chunk(1 << 20, 'x');
    std::size_t most = 0;
    for (int i = 0; i < 100; ++i) {
        framer.Feed(chunk);
        most = std::max(most, framer.Pending());
    }
    // The waiting first line takes 9 bytes with its newline, and one byte past the limit is enough
    // to know that the second is too long. That makes the 10 added to 16384, although 100 MiB were
    // fed.
    EXPECT_LE(most, std::size_t{16 << 10} + 10);
    ASSERT_EQ(framer.Next(line), TLineFramer::TStatus::Line) << "lines before it still arrive";
    EXPECT_EQ(line, "{\"ok\":1}");
    EXPECT_EQ(framer.Next(line), TLineFramer::TStatus::Oversize);
    EXPECT_TRUE(framer.IsOversize());
}

TEST(LineFramer, ItsRoomNeverOutgrowsTheLimitAndItSaysAtOnceWhenTheLimitIsPassed)
{
    // The odd 7 keeps the limit off any power of two and off the chunk size, so a buffer that
    // simply doubles would overshoot it.
    const std::size_t limit = (20 << 20) + 7;
    const std::string chunk(1 << 20, '[');
    TLineFramer framer(limit);
    std::size_t fed = 0;
    while (!framer.IsOversize()) {
        framer.Feed(chunk);
        fed += chunk.size();
        // The one extra byte leaves room for the newline of a line exactly at the limit.
        EXPECT_LE(framer.Held(), limit + 1);
        // The limit is 20971527 bytes, so 20 chunks stay below it and the 21st passes it at
        // 22020096, still within limit plus one chunk. If the framer did not notice then, the next
        // round would stop here instead of looping without end.
        ASSERT_LE(fed, limit + chunk.size()) << "said as soon as the limit is passed";
    }
    std::string line;
    EXPECT_EQ(framer.Next(line), TLineFramer::TStatus::Oversize);
    // Once the oversize has been reported, the large buffer must be given back, leaving at most 1
    // MiB.
    EXPECT_LE(framer.Held(), std::size_t{1} << 20);

    // A line at the limit still fits in that room.
    TLineFramer exact(limit);
    const std::string full = std::string(limit, 'x') + "\n";
    for (std::size_t at = 0; at < full.size(); at += chunk.size()) {
        exact.Feed(std::string_view(full).substr(at, chunk.size()));
        EXPECT_LE(exact.Held(), limit + 1);
    }
    ASSERT_EQ(exact.Next(line), TLineFramer::TStatus::Line);
    EXPECT_EQ(line.size(), limit);
}

TEST(LineFramer, BigLineComesOutWholeAndItsRoomIsNotKept)
{
    TLineFramer framer;
    // Next must replace the old content. If it appended, the first big line would come out 8 bytes
    // too long and its size would not be found below.
    std::string line = "previous";
    const std::string big(8 << 20, 'r');
    // Both streams go through the same framer, so the second also shows that it still works after
    // letting go of a large buffer. There the big line has small neighbours on both sides.
    for (const std::string& stream : {big + "\n", "a\n" + big + "\nb\n"}) {
        for (std::size_t at = 0; at < stream.size(); at += 1 << 16)
            framer.Feed(std::string_view(stream).substr(at, 1 << 16));
        std::vector<std::size_t> sizes;
        while (framer.Next(line) == TLineFramer::TStatus::Line)
            sizes.push_back(line.size());
        EXPECT_EQ(sizes.size(), stream.size() == big.size() + 1 ? 1u : 3u);
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), big.size()), sizes.end());
        // Room grown for an 8 MiB line must shrink again, or a long-lived connection would hold on
        // to the size of its largest message.
        EXPECT_LE(framer.Held(), std::size_t{1} << 20);
        EXPECT_EQ(framer.Pending(), 0u);
    }
}

TEST(LineFramer, RaisingTheLimitAfterLoginTakesBiggerLines)
{
    TLineFramer framer(kLoginLineLimit);
    std::string line;
    framer.Feed("login\n");
    ASSERT_EQ(framer.Next(line), TLineFramer::TStatus::Line);
    // The limit has to be raised before the big line is fed, because passing the old one would put
    // the framer in its oversize state for good.
    framer.SetLimit(kDefaultLineLimit);
    const std::string big(kLoginLineLimit * 4, 'y');
    framer.Feed(big);
    framer.Feed("\n");
    ASSERT_EQ(framer.Next(line), TLineFramer::TStatus::Line);
    EXPECT_EQ(line.size(), big.size());
}

namespace {

// Stores only where lines begin. No text is copied, so the offsets mean something only together
// with the buffer the reader leaves behind.
struct TOffsets final : ICompleteSink
{
    // The count is used here only to reserve room, so nothing depends on it being exact.
    void Begin(std::size_t lines) override { Starts.reserve(lines); }
    void LineAt(std::size_t start) override { Starts.push_back(start); }
    std::vector<std::size_t> Starts;
};

struct TRead
{
    TCompleteRead Kind;
    std::int64_t Handle = 0;
    std::vector<std::string> Lines;
    std::string Error, Why;
    bool Refused = false;
};

// The reader for a std::string line, of the two overloads.
constexpr TCompleteRead (*ReadCompleteOfString)(std::string&, ICompleteSink&, std::int64_t&,
                                                std::string*, std::string*, bool*) = ReadComplete;

// The line is taken by value because a reader may rewrite it in place. Each call thus works on its
// own copy, and the offsets are applied to that copy after the call.
template <typename F> TRead Read(F reader, std::string line)
{
    TOffsets sink;
    TRead r;
    r.Kind = reader(line, sink, r.Handle, &r.Error, &r.Why, &r.Refused);
    // Starts reported before a fault are ignored, so a refused completion yields no lines, even if
    // some had been read by then.
    if (r.Kind == TCompleteRead::Lines) {
        for (std::size_t i = 0; i < sink.Starts.size(); ++i) {
            // Lines lie end to end in the buffer: one stops where the next starts, and the last
            // stops at the end of the buffer. Starts 4 and 5 in a buffer of 6 bytes give two lines
            // of one byte. Two equal starts give an empty line.
            const std::size_t end = i + 1 < sink.Starts.size() ? sink.Starts[i + 1] : line.size();
            r.Lines.push_back(line.substr(sink.Starts[i], end - sink.Starts[i]));
        }
    }
    return r;
}

} // namespace

TEST(CompleteReader, ReadsCompletionsAndRefusesWhatIsWrongLikeTheDocumentReader)
{
    using K = TCompleteRead;
    const std::string head = R"({"jsonrpc":"2.0","method":"complete","params":)";
    struct TCase
    {
        const char* Name;
        std::string Line;
        K Fast, Document; // where the two differ, both are refusals
        // A refused completion still reports its handle if a valid one was read, so the job can be
        // identified. It stays 0 when the handle itself is at fault.
        std::int64_t Handle;
        std::vector<std::string> Lines;
        std::string Error;
    };
    const std::vector<TCase> cases = {
        {"lines with escapes", head + R"({"handle":7,"lines":["plain","q \" b \\ s \/","caf\u00e9 \ud83d\ude00","t\tn","",""]}})",
         K::Lines, K::Lines, 7, {"plain", "q \" b \\ s /", "caf\xC3\xA9 \xF0\x9F\x98\x80", "t\tn", "", ""}, ""},
        {"no lines", head + R"({"handle":2,"lines":[]}})", K::Lines, K::Lines, 2, {}, ""},
        {"refused report", head + R"({"handle":2,"lines":["The report could not be made: x"],"refused":true}})", K::Lines, K::Lines, 2, {"The report could not be made: x"}, ""},
        {"refused not a flag", head + R"({"handle":2,"lines":["a"],"refused":1}})", K::Bad, K::Bad, 2, {}, ""},
        {"keys in another order, blanks", R"( { "params" : { "lines" : [ "a" , "b" ] , "handle" : 3 } , "method" : "complete" , "jsonrpc" : "2.0" } )",
         K::Lines, K::Lines, 3, {"a", "b"}, ""},
        {"carriage return at the end", head + R"({"handle":5,"lines":["x"]}})" + "\r", K::Lines, K::Lines, 5, {"x"}, ""},
        {"job error", head + R"({"error":"M error","handle":4}})", K::Error, K::Error, 4, {}, "M error"},
        {"lines and error", head + R"({"error":"e","handle":4,"lines":["a"]}})", K::Bad, K::Bad, 4, {}, ""},
        {"neither", head + R"({"handle":4}})", K::Bad, K::Bad, 4, {}, ""},
        {"a line that is a number", head + R"({"handle":4,"lines":["a",5]}})", K::Bad, K::Bad, 4, {}, ""},
        {"lines not an array", head + R"({"handle":4,"lines":"a"}})", K::Bad, K::Bad, 4, {}, ""},
        {"handle 0", head + R"({"handle":0,"lines":["a"]}})", K::Bad, K::Bad, 0, {}, ""},
        {"handle a fraction", head + R"({"handle":1.5,"lines":["a"]}})", K::Bad, K::Bad, 0, {}, ""},
        {"handle too big", head + R"({"handle":9223372036854775808,"lines":["a"]}})", K::Bad, K::Bad, 0, {}, ""},
        {"params not an object", head + R"(["a"]})", K::Bad, K::Other, 0, {}, ""},
        {"a result", R"({"id":1,"jsonrpc":"2.0","result":{"lines":["x"]}})", K::Other, K::Other, 0, {}, ""},
        {"another notification", R"({"jsonrpc":"2.0","method":"progress","params":{"handle":1,"lines":["x"]}})", K::Other, K::Other, 0, {}, ""},
        {"a request named complete", R"({"id":9,"jsonrpc":"2.0","method":"complete","params":{"handle":1,"lines":["x"]}})", K::Other, K::Other, 0, {}, ""},
        {"cut inside a string", head + R"({"handle":1,"lines":["a","b)", K::Other, K::Other, 0, {}, ""},
        {"cut between lines", head + R"({"handle":1,"lines":["a","b")", K::Other, K::Other, 0, {}, ""},
        {"content after the end", head + R"({"handle":1,"lines":["a"]}} x)", K::Other, K::Other, 0, {}, ""},
        {"broken UTF-8", head + "{\"handle\":1,\"lines\":[\"a\xC3(\"]}}", K::Other, K::Other, 0, {}, ""},
        {"lone surrogate", head + R"({"handle":1,"lines":["\ud800"]}})", K::Bad, K::Other, 1, {}, ""},
        {"bad escape", head + R"({"handle":1,"lines":["\q"]}})", K::Bad, K::Other, 1, {}, ""},
        {"every escape, at the ends of lines", head + R"({"handle":8,"lines":["\\","\"x\"","\b\f\n\r\t\/","\u00C9\u00e9\u20AC\u0041","\uD83D\uDE00z","a\\\\"]}})",
         K::Lines, K::Lines, 8, {"\\", "\"x\"", "\b\f\n\r\t/", "\xC3\x89\xC3\xA9\xE2\x82\xAC" "A", "\xF0\x9F\x98\x80z", "a\\\\"}, ""},
        {"lone low surrogate", head + R"({"handle":1,"lines":["a\udc00"]}})", K::Bad, K::Other, 1, {}, ""},
        {"high surrogate before a letter", head + R"({"handle":1,"lines":["\ud800\u0041"]}})", K::Bad, K::Other, 1, {}, ""},
        {"short unicode escape", head + R"({"handle":1,"lines":["\u12"]}})", K::Bad, K::Other, 1, {}, ""},
        {"unicode escape not hex", head + R"({"handle":1,"lines":["\u12g4"]}})", K::Bad, K::Other, 1, {}, ""},
        {"lines without a comma", head + R"({"handle":1,"lines":["a" "b"]}})", K::Bad, K::Other, 1, {}, ""},
        {"a comma after the last line", head + R"({"handle":1,"lines":["a",]}})", K::Bad, K::Other, 1, {}, ""},
        {"a line that is an array", head + R"({"handle":1,"lines":["a",["b"]]}})", K::Bad, K::Bad, 1, {}, ""},
        {"blanks and escaped quotes between the lines", head + "{\"handle\":9,\"lines\":[ \n\"a\\\"\" ,\t\"\\\\\"\r\n, \"\" ] }}",
         K::Lines, K::Lines, 9, {"a\"", "\\", ""}, ""},
        {"not JSON", "complete", K::Other, K::Other, 0, {}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRead fast = Read(ReadCompleteOfString, c.Line);
        const TRead document = Read(ReadCompleteWithDocument, c.Line);
        EXPECT_EQ(fast.Kind, c.Fast);
        EXPECT_EQ(document.Kind, c.Document);
        for (const TRead* r : {&fast, &document}) {
            // Other means the line is not a completion this reader accepts, so there is nothing
            // more to compare. For a lone surrogate only the fast reader goes on, with its handle
            // of 1.
            if (r->Kind == K::Other)
                continue;
            EXPECT_EQ(r->Handle, c.Handle);
            EXPECT_EQ(r->Lines, c.Lines);
            if (r->Kind == K::Error) {
                EXPECT_EQ(r->Error, c.Error);
            }
            EXPECT_EQ(r->Refused, std::string(c.Name) == "refused report");
            // A reason must be given for Bad and must stay empty for the other kinds.
            EXPECT_EQ(r->Why.empty(), r->Kind != K::Bad) << r->Why;
        }
    }
    // Other leaves the line as it was, for ParseMessage.
    std::string line = R"({"id":1,"jsonrpc":"2.0","result":{"lines":["x"]}})";
    const std::string before = line;
    TOffsets sink;
    std::int64_t handle = 0;
    std::string error, why;
    EXPECT_EQ(ReadComplete(line, sink, handle, &error, &why, nullptr), K::Other);
    EXPECT_EQ(line, before);
}

TEST(CompleteReader, BigCompletionComesBackInItsOwnBuffer)
{
    TCompleteParams done{12, false, {}, {}};
    for (int i = 0; i < 200000; ++i)
        done.Lines.push_back(std::to_string(i) + (i % 3 ? " row \"q\"" : " row"));
    std::string line = MakeNotification(kComplete, EncodeComplete(done));
    line.pop_back();
    const TRead r = Read(ReadCompleteOfString, line);
    ASSERT_EQ(r.Kind, TCompleteRead::Lines);
    EXPECT_EQ(r.Handle, 12);
    EXPECT_EQ(r.Lines, done.Lines);
}

TEST(CompleteWriter, WritesTheBytesOfTheDocumentWriterAndItsFrameIsKnown)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Lines;
    };
    // The last case has sequences that are cut short, an encoded surrogate (ED A0 80), a value
    // above U+10FFFF (F4 90 80 80) and stray continuation bytes. The streaming writer must put in
    // as many replacement characters as the JSON library does. The text with a zero byte needs its
    // explicit length.
    const std::vector<TCase> cases{
        {"no lines", {}},
        {"one empty line", {""}},
        {"plain text", {"PATIENT NAME   SSN", "  1 DOE,JANE  000-00-0001", "~!@#$%^&*()_+`{}|[]:;'<>?,./\x7f"}},
        {"quotes and backslashes", {"say \"hi\"", "C:\\dir\\", "\"", "\\"}},
        {"control characters", {"a\tb\nc\rd", std::string("\0x", 2), "\x01\x08\x0c\x1f\x1b"}},
        {"other scripts", {"Müller", "日本語", "emoji \xF0\x9F\x98\x80"}},
        {"bytes that are not UTF-8",
         {"ab\xFF", "\xC3", "\xE6\x97", "x\xC3(y", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80\x80"}},
    };
    for (const TCase& c : cases) {
        for (const bool refused : {false, true}) {
            const std::string name = std::string(c.Name) + (refused ? ", refused" : "");
            // Bytes may be taken away between lines, so the writer cannot tell from an empty
            // buffer that it is at the first line. It must still know to put a comma before the
            // next one.
            TCompleteWriter writer(77);
            std::string written;
            for (const std::string& line : c.Lines) {
                writer.Line(line);
                // What is taken on the way makes the same line as what is taken at the end.
                if (line.size() % 2)
                    written += std::exchange(writer.Bytes(), std::string());
            }
            writer.End(refused);
            written += writer.Bytes();
            TCompleteParams p{77, false, c.Lines, {}, refused};
            // The comparison is byte for byte, covering the order of members, the escapes and the
            // closing newline.
            EXPECT_EQ(written, MakeNotification(kComplete, EncodeComplete(p))) << name;
            EXPECT_EQ(CompleteFrame(written, 77), TCompleteFrame::Lines) << name;
            // A call's answer of the same lines, by number and by text id.
            for (const json& id : {json(77), json("id \"7\" \xC3\xA9")}) {
                // The id is passed as finished JSON text, with its quotes and escapes, so a number
                // and a text go the same way.
                TCallLinesWriter answer(id.dump());
                for (const std::string& line : c.Lines)
                    answer.Line(line);
                answer.End();
                EXPECT_EQ(answer.Bytes(), MakeResult(id, EncodeCallResult({true, {}, c.Lines})))
                    << name << ", id " << id.dump();
            }
            // 7 is the beginning of 77, and 770 begins with it, so the handle must be compared as
            // a whole number and not as a prefix.
            EXPECT_EQ(CompleteFrame(written, 7), TCompleteFrame::None) << name << ": another job";
            EXPECT_EQ(CompleteFrame(written, 770), TCompleteFrame::None) << name;
            // However it is cut short, it is not a completion.
            for (std::size_t n = 0; n < written.size(); ++n)
                ASSERT_EQ(CompleteFrame(std::string_view(written).substr(0, n), 77),
                          TCompleteFrame::None)
                    << name << ": cut at " << n;
        }
    }
    const std::string failed =
        MakeNotification(kComplete, EncodeComplete({77, true, {}, "M error \"x\"", false}));
    EXPECT_EQ(CompleteFrame(failed, 77), TCompleteFrame::Error);
    EXPECT_EQ(CompleteFrame(failed, 78), TCompleteFrame::None);
    // The longest cut lacks only the newline and is still not accepted, so the newline belongs to
    // the frame and a message broken off in transit does not pass as complete.
    for (std::size_t n = 0; n < failed.size(); ++n)
        ASSERT_EQ(CompleteFrame(std::string_view(failed).substr(0, n), 77), TCompleteFrame::None)
            << "error cut at " << n;
    // The number 77 appears here both as id and as handle, but a result is not a completion.
    EXPECT_EQ(CompleteFrame(MakeResult(77, EncodeHandle(77)), 77), TCompleteFrame::None);
}

namespace {

// Overrides Table as well, which TOffsets leaves to the base class.
struct TTableSink final : wire::ICompleteSink
{
    void Begin(std::size_t) override {}
    void LineAt(std::size_t start) override { Starts.push_back(start); }
    // The view is copied into a string, so the table can still be examined after the reader has
    // returned, whatever becomes of the buffer it pointed to.
    void Table(std::string_view json) override { Tables.emplace_back(json); }
    std::vector<std::size_t> Starts;
    std::vector<std::string> Tables;
};

} // namespace

// A counting report's completion carries its table after its lines: written as the document
// writer writes it, known by its frame, and handed to the sink by both readers, which read the
// lines as before; a table of another shape, or none, reaches no sink.
TEST(CompleteWriter, TheTablePartGoesAfterTheLinesAndBothReadersHandItOn)
{
    const std::string table =
        R"({"columns":["Procedure","Total"],"rows":[["PAP, \"SMEAR\"",3],["MAMMOGRAM",0]]})";
    const std::vector<std::string> lines{"TITLE", "PAP SMEAR  3", "tab\there"};
    for (const bool refused : {false, true}) {
        TCompleteWriter writer(5);
        for (const std::string& line : lines)
            writer.Line(line);
        writer.End(refused, table);
        const std::string written = writer.Bytes();
        TCompleteParams p{5, false, lines, {}, refused, table};
        EXPECT_EQ(written, MakeNotification(kComplete, EncodeComplete(p)));
        EXPECT_EQ(CompleteFrame(written, 5), TCompleteFrame::Lines);
        for (std::size_t n = 0; n < written.size(); ++n)
            ASSERT_EQ(CompleteFrame(std::string_view(written).substr(0, n), 5), TCompleteFrame::None)
                << "cut at " << n;
        for (const auto reader : {ReadComplete, ReadCompleteWithDocument}) {
            // Each reader gets a new copy without the newline, because the call may change the
            // line.
            std::string line = written.substr(0, written.size() - 1);
            TTableSink sink;
            std::int64_t handle = 0;
            std::string error, why;
            bool wasRefused = false;
            ASSERT_EQ(reader(line, sink, handle, &error, &why, &wasRefused), TCompleteRead::Lines)
                << why;
            EXPECT_EQ(wasRefused, refused);
            ASSERT_EQ(sink.Tables.size(), 1u);
            // Compared as parsed values, so a reader may hand the table on with other spacing or
            // escapes. The quotes inside a cell and the count of 0 have to survive.
            EXPECT_EQ(json::parse(sink.Tables[0]), json::parse(table));
            ASSERT_EQ(sink.Starts.size(), lines.size());
            // The middle line is bounded by two reported starts, so this holds whatever the reader
            // leaves in the buffer after the last line.
            EXPECT_EQ(line.substr(sink.Starts[1], sink.Starts[2] - sink.Starts[1]), lines[1]);
        }
    }
    // Only an object counts as a table. An array or a text in its place is passed over and the
    // completion is still read, unlike a wrong "refused" flag, which makes it bad.
    const std::string others[] = {
        MakeNotification(kComplete, EncodeComplete({5, false, lines, {}, false})),
        R"({"jsonrpc":"2.0","method":"complete","params":{"handle":5,"lines":["a"],"table":[1]}})",
        R"({"jsonrpc":"2.0","method":"complete","params":{"handle":5,"lines":["a"],"table":"x"}})",
    };
    for (const std::string& other : others) {
        for (const auto reader : {ReadComplete, ReadCompleteWithDocument}) {
            std::string line = other;
            // Only the first text comes from MakeNotification and ends in a newline; the other two
            // are written out without one.
            if (line.back() == '\n')
                line.pop_back();
            TTableSink sink;
            std::int64_t handle = 0;
            std::string error, why;
            // The last argument is null here: a caller that does not want the refused flag may
            // leave it out.
            EXPECT_EQ(reader(line, sink, handle, &error, &why, nullptr), TCompleteRead::Lines)
                << other;
            EXPECT_TRUE(sink.Tables.empty()) << other;
            EXPECT_FALSE(sink.Starts.empty()) << other;
        }
    }
}
