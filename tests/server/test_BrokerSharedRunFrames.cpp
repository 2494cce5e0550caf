// Which requests share a run (the same report, criteria and keys, on the same data; a general
// retrieval only for its own user; never a register report saving a snapshot), and the
// completion a shared run hands on: the same bytes under another handle, its lines counted
// without reading it as a document.

#include "BrokerSharedRun.h"
#include "WireJson.h"

#include <gtest/gtest.h>

namespace {

wire::TCallParams Report(std::int64_t type, std::vector<wire::TPair> criteria)
{
    return {"ZEMOWHRP GETRPT",
            {wire::TParam::Int64(type), wire::TParam::List(std::move(criteria)),
             wire::TParam::Txt("1")}};
}

TEST(TSharedRunKeys, OnlyTheSameReportForTheSameKeysOnTheSameDataSharesARun)
{
    const std::vector<std::string> keys{"WH MGR", "WH CLERK"};
    const wire::TCallParams due = Report(5, {{"\"BWDDATE\"", "3991231"}});
    const std::string key = SharedRunKey(due, keys, "t42", 1);
    EXPECT_EQ(key.size(), 64u);
    struct TCase
    {
        const char* Name;
        std::string Other;
        bool Same;
    };
    const std::vector<TCase> cases{
        {"another user with the same keys, in another order",
         SharedRunKey(due, {"WH CLERK", "WH MGR"}, "t42", 2), true},
        {"other keys", SharedRunKey(due, {"WH CLERK"}, "t42", 1), false},
        {"a change to the data", SharedRunKey(due, keys, "t43", 1), false},
        {"other criteria", SharedRunKey(Report(5, {{"\"BWDDATE\"", "3991230"}}), keys, "t42", 1),
         false},
        {"another report", SharedRunKey(Report(4, {{"\"BWDDATE\"", "3991231"}}), keys, "t42", 1),
         false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Other == key, c.Same) << c.Name;
    // A general retrieval's definition may be its owner's own.
    const wire::TCallParams gr = Report(6, {{"\"BWGRRPT\"", "7"}});
    EXPECT_EQ(SharedRunKey(gr, keys, "t42", 1), SharedRunKey(gr, keys, "t42", 1));
    EXPECT_NE(SharedRunKey(gr, keys, "t42", 1), SharedRunKey(gr, keys, "t42", 2));

    EXPECT_TRUE(IsShareableRun(due));
    EXPECT_TRUE(IsShareableRun(Report(3, {{"\"BWA\"", "0"}})));
    EXPECT_FALSE(IsShareableRun(Report(3, {{"\"BWA\"", "1"}}))) << "it saves a snapshot";
    EXPECT_FALSE(IsShareableRun({"ZEMOWH ECHO", {}}));
}

TEST(TSharedRunFrames, ACompletionChangesOnlyItsHandleAndItsLinesAreCounted)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Lines;
        bool Refused;
        std::string Table;
    };
    const std::vector<TCase> cases{
        {"no lines", {}, false, ""},
        {"one empty line", {""}, false, ""},
        {"commas, quotes, brackets and backslashes",
         {"a,b", "\"q\",\"r\"", "x\\", "\\\"", "],[", "tab\there"}, false, ""},
        {"refused, with a table",
         {"NOT MADE", "why, and how"}, true, R"({"columns":["A","B"],"rows":[["x,y",1]]})"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        wire::TCompleteWriter writer(7);
        for (const std::string& line : c.Lines)
            writer.Line(line);
        writer.End(c.Refused, c.Table);
        const std::string from = writer.Bytes();
        const wire::TCompleteParams p{12345, false, c.Lines, {}, c.Refused, c.Table};
        EXPECT_EQ(RehandleCompletion(from, 7, 12345),
                  wire::MakeNotification(wire::kComplete, wire::EncodeComplete(p)));
        bool refused = !c.Refused;
        EXPECT_EQ(CompletionLineCount(from, &refused), static_cast<long>(c.Lines.size()));
        EXPECT_EQ(refused, c.Refused);
    }
    const std::string failed = wire::MakeNotification(
        wire::kComplete, wire::EncodeComplete({7, true, {}, "M error \"x\", handle 7", false}));
    EXPECT_EQ(RehandleCompletion(failed, 7, 70),
              wire::MakeNotification(wire::kComplete,
                                     wire::EncodeComplete({70, true, {}, "M error \"x\", handle 7",
                                                           false})));
    // Another job's completion, or one cut short, is none to hand on.
    EXPECT_EQ(RehandleCompletion(failed, 8, 70), "");
    EXPECT_EQ(RehandleCompletion(failed.substr(0, failed.size() - 2), 7, 70), "");
}

} // namespace
