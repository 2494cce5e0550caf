// Client text at and past every length and nesting limit, and text M itself would refuse in
// an error code: each call answers with its procedure's own refusal or as a bad parameter,
// never with an M error of GT.M's own, and the server keeps serving.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

namespace {

// nlohmann::json reads a list of pairs that begin with strings as an object, so Txt("R") is an
// object with the one key txt.
json Txt(const std::string& s)
{
    return {{"txt", s}};
}

} // namespace

TEST(TRefusals, LimitsAndHostileTextGetTheProceduresOwnAnswers)
{
    TTempDb db;
    TServerProcess server(db);
    TRawClient client(server.Socket());
    const json created = client.Request(
        "call", CallParams("ZEMOWHR3 CREATMP", json::array({{{"int", 1}}, Txt("R")})));
    const std::string text = created["result"].value("text", "");
    ASSERT_EQ(text.rfind("1^", 0), 0u) << created.dump();
    const std::string ien = text.substr(2);

    const std::string nearMiB = "\"" + std::string((1 << 20) - 100, 'x') + "\"";
    const std::string longItem(1500, 'x');
    const std::string deep = "I " + std::string(100, '(') + "$P(^(0),U,1)" + std::string(100, ')');
    struct TCase
    {
        const char* Name;
        const char* Rpc;
        json Params;
        int Code;            // the error's code, 0 for a result
        std::string Message; // in the error's message, or the result's text
    };
    const std::vector<TCase> cases{
        {"report type with a comma", "ZEMOWHRP GETRPT",
         json::array({{{"int64", "9,"}}, {{"list", json::array()}}, Txt("0")}), -32602, ""},
        {"unknown report type", "ZEMOWHRP GETRPT",
         json::array({{{"int64", "99"}}, {{"list", json::array()}}, Txt("0")}), -32002,
         "no such report type: 99"},
        {"criteria key of nearly 1 MiB", "ZEMOWHRP GETRPT",
         json::array({{{"int64", "1"}}, {{"list", json::array({json::array({nearMiB, ""})})}},
                      Txt("0")}),
         -32602, "parameter 2: criteria: a key is longer than 60 bytes"},
        {"lister file with commas", "ZEMOWHFM LISTER",
         json::array({Txt("1,2"), Txt(".01"), Txt("*"), Txt(""), Txt("")}), -32002,
         "unknown file: 1,2"},
        {"lister file of nearly 1 MiB", "ZEMOWHFM LISTER",
         json::array({Txt(nearMiB), Txt(".01"), Txt("*"), Txt(""), Txt("")}), -32602,
         "parameter 1 (file number) is longer than 20 bytes"},
        {"lister field with commas", "ZEMOWHFM LISTER",
         json::array({Txt(".401"), Txt(".01,x"), Txt("20"), Txt(""), Txt("")}), -32002,
         "unknown field: .01,x"},
        {"screen nested 100 deep", "ZEMOWHFM LISTER",
         json::array({Txt(".401"), Txt(".01"), Txt("20"), Txt(deep), Txt("")}), -32002,
         "screen refused: parentheses nested too deep at character 35"},
        {"source list file with a comma", "ZEMOWHRP SRCLIST",
         json::array({Txt("9,"), Txt(""), {{"int", 1}}, {{"int", 5}}}), -32002,
         "not a file with a long list: 9,"},
        {"item of 1500 characters to delete", "ZEMOWHR3 DELTYPE",
         json::array({Txt(ien), Txt(longItem), {{"chr", "S"}}}), -32602,
         "parameter 2 (item identifier) is longer than 200 bytes"},
        {"item of 201 characters to look up", "ZEMOWHR3 GETVALFT",
         json::array({Txt(ien), Txt(longItem.substr(0, 201)), {{"chr", "S"}}}), -32602,
         "parameter 2 (item identifier) is longer than 200 bytes"},
        {"category of one character of two bytes", "ZEMOWHR3 DELTYPE",
         json::array({Txt(ien), Txt("101"), {{"chr", "\xC3\xA9"}}}), 0,
         "0^the category must be P or S"},
        {"category of two characters as text", "ZEMOWHR3 DELTYPE",
         json::array({Txt(ien), Txt("101"), Txt("PS")}), -32602,
         "parameter 3 (category) is not one character"},
        {"a list past the parameters", "ZEMOWHR3 GSORTFLD",
         json::array({Txt(ien), {{"list", json::array({json::array({"1", ""})})}}}), -32602,
         "parameter 2: the procedure takes 1"},
        {"item of 200 characters to delete", "ZEMOWHR3 DELTYPE",
         json::array({Txt(ien), Txt(longItem.substr(0, 200)), {{"chr", "S"}}}), 0,
         "1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const json answer = client.Request("call", CallParams(c.Rpc, c.Params));
        ASSERT_FALSE(answer.is_null()) << "no answer";
        EXPECT_EQ(ErrorCode(answer), c.Code) << answer.dump().substr(0, 300);
        const std::string said = c.Code ? answer["error"].value("message", "")
                                        : answer["result"].value("text", "");
        EXPECT_NE(said.find(c.Message), std::string::npos) << said.substr(0, 300);
        EXPECT_EQ(said.find("GTM-"), std::string::npos) << said.substr(0, 300);
    }
    EXPECT_TRUE(client.Request("call", CallParams("ZEMOWH ECHO", json::array())).contains("result"));
}
