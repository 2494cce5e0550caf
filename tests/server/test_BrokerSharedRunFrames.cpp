// The completion a shared run hands on: the same bytes under another handle, and its lines
// counted without reading it as a document.

#include "BrokerSharedRun.h"
#include "WireJson.h"

#include <gtest/gtest.h>

namespace {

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
