// Every parameter of every procedure the server offers, at its limit, one past it and at
// 1 MiB: each answer is the procedure's result or a clean refusal (never an M error, hidden
// or shown), and comes at once. The procedures and their limits are read from the server's
// own table (ZEMOWH LIMITS), so the test follows the catalogue. Each answer is timed and the
// slowest are printed; no time is asserted.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace {

using TClock = std::chrono::steady_clock;

const std::string kIncomplete = "The server could not complete the request.";
constexpr size_t kMiB = 1048576;

struct TLimit
{
    std::string Rpc;
    int Number = 0;
    std::string Kind;
    size_t Max = 0;
    size_t Items = 0;
    size_t KeyMax = 0;
    std::string Name;
};

std::vector<std::string> Pieces(const std::string& line)
{
    std::vector<std::string> out(1);
    for (char c : line)
        if (c == '^')
            out.emplace_back();
        else
            out.back() += c;
    return out;
}

// A text of n bytes made of fill repeated (cut at n).
std::string Filled(const std::string& fill, size_t n)
{
    std::string s;
    s.reserve(n + fill.size());
    while (s.size() < n)
        s += fill;
    s.resize(n);
    return s;
}

// A quoted subscript text of exactly n bytes.
std::string QuotedKey(size_t n)
{
    return "\"" + std::string(n > 2 ? n - 2 : 0, 'k') + "\"";
}

json Param(const std::string& kind, const std::string& text)
{
    if (kind == "int")
        return {{"int", 1}};
    if (kind == "int64")
        return {{"int64", "1"}};
    if (kind == "chr")
        return {{"chr", "P"}};
    if (kind == "list")
        return {{"list", json::array()}};
    return {{"txt", text}};
}

json List(size_t items, const std::string& key, const std::string& value)
{
    json pairs = json::array();
    for (size_t i = 1; i <= items; ++i)
        pairs.push_back(json::array({items == 1 ? key : key + "," + std::to_string(i), value}));
    return {{"list", pairs}};
}

struct TProbe
{
    std::string Name;
    json Value;
    bool OverLimit; // must be refused as a bad parameter
};

// The probes of one parameter: at its limits, one past them, and 1 MiB of text shapes that
// cost the most to check (digits, ranges, quotes). Other than lists, a parameter is sent as
// text: M takes every kind but a list alike, so text is what reaches its checks.
std::vector<TProbe> Probes(const TLimit& l)
{
    std::vector<TProbe> out;
    if (l.Kind == "list") {
        const std::string key = QuotedKey(l.KeyMax);
        out.push_back({"key and value at their limits", List(1, key, std::string(l.Max, '1')),
                       false});
        out.push_back({"value one past its limit", List(1, "1", std::string(l.Max + 1, '1')),
                       true});
        out.push_back({"key one past its limit", List(1, QuotedKey(l.KeyMax + 1), ""), true});
        out.push_back({"value of 1 MiB of digits", List(1, "1", std::string(kMiB, '1')), true});
        out.push_back({"key of 1 MiB of digits", List(1, std::string(kMiB, '1'), ""), true});
        out.push_back({"key of 1 MiB quoted", List(1, QuotedKey(kMiB), ""), true});
        // Subscripts after the first make the keys longer: "1,n" for the count.
        out.push_back({"items at their limit", List(l.Items, "1", "1"), false});
        out.push_back({"items one past their limit", List(l.Items + 1, "1", "1"), true});
        return out;
    }
    const size_t limit = l.Kind == "chr" ? 1 : l.Max;
    out.push_back({"at its limit", Param("txt", std::string(limit, '1')), false});
    out.push_back({"one past its limit", Param("txt", std::string(limit + 1, '1')), true});
    out.push_back({"1 MiB of digits", Param("txt", std::string(kMiB, '1')), true});
    out.push_back({"1 MiB of ranges", Param("txt", Filled("1-22,", kMiB)), true});
    out.push_back({"1 MiB of quotes", Param("txt", Filled("\"\",", kMiB)), true});
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(TBounds, EveryParameterOfEveryProcedureIsBoundedAndAnsweredCleanly)
{
    TTempDb db;
    const std::string errPath = db.Root() + "/server.err";
    TServerProcess server(db, {}, errPath);
    TRawClient client(server.Socket());

    const json table = client.Request("call", CallParams("ZEMOWH LIMITS", json::array()));
    ASSERT_TRUE(table["result"].contains("lines")) << table.dump();
    std::vector<TLimit> limits;
    std::map<std::string, std::vector<std::string>> kinds;
    for (const json& line : table["result"]["lines"]) {
        const std::vector<std::string> p = Pieces(line.get<std::string>());
        ASSERT_EQ(p.size(), 7u) << line;
        TLimit l{p[0], std::stoi(p[1]), p[2], std::stoul(p[3]), 0, 0, p[6]};
        if (l.Kind == "list") {
            l.Items = std::stoul(p[4]);
            l.KeyMax = std::stoul(p[5]);
        } else {
            EXPECT_TRUE(p[4].empty() && p[5].empty()) << line;
        }
        EXPECT_FALSE(l.Name.empty()) << line;
        ASSERT_EQ(static_cast<int>(kinds[l.Rpc].size()) + 1, l.Number) << line;
        kinds[l.Rpc].push_back(l.Kind);
        limits.push_back(l);
    }
    // Every procedure of the catalogue that takes parameters is there.
    for (const char* rpc : {"ZEMOWHRP LISTRPDS", "ZEMOWHRP GETRPT", "ZEMOWHRP SRCLIST",
                            "ZEMOWHR3 UPDTTMP", "ZEMOWHR3 GSORTFLD", "ZEMOWHR3 SAVEPT",
                            "ZEMOWHR3 RESTSP", "ZEMOWHFM LISTER"})
        EXPECT_TRUE(kinds.count(rpc)) << rpc;
    EXPECT_GE(kinds.size(), 20u);

    struct TTimed
    {
        double Seconds;
        std::string What;
    };
    std::vector<TTimed> times;
    for (const TLimit& l : limits) {
        for (const TProbe& probe : Probes(l)) {
            const std::string what = l.Rpc + " parameter " + std::to_string(l.Number) + " (" +
                                     l.Name + "): " + probe.Name;
            SCOPED_TRACE(what);
            json params = json::array();
            const std::vector<std::string>& sig = kinds[l.Rpc];
            for (size_t i = 0; i < sig.size(); ++i)
                params.push_back(static_cast<int>(i) + 1 == l.Number ? probe.Value
                                                                      : Param(sig[i], ""));
            const auto start = TClock::now();
            const json answer = client.Request("call", CallParams(l.Rpc, params));
            times.push_back({std::chrono::duration<double>(TClock::now() - start).count(), what});
            ASSERT_FALSE(answer.is_null()) << "no answer";
            const std::string text = answer.dump();
            EXPECT_EQ(text.find("GTM"), std::string::npos) << text.substr(0, 300);
            const int code = ErrorCode(answer);
            const std::string message = code ? answer["error"].value("message", "") : "";
            EXPECT_TRUE(code == 0 || code == -32602 || code == -32002) << text.substr(0, 300);
            EXPECT_NE(message, kIncomplete);
            const bool refusedForLength = code == -32602 && (message.find("longer than") !=
                                                                 std::string::npos ||
                                                             message.find("more than") !=
                                                                 std::string::npos ||
                                                             message.find("one character") !=
                                                                 std::string::npos);
            EXPECT_EQ(refusedForLength, probe.OverLimit) << text.substr(0, 300);
            if (probe.OverLimit)
                EXPECT_NE(message.find(l.Name), std::string::npos) << message;
        }
    }

    // A job is refused the same way before it starts.
    json report = json::array({Param("txt", std::string(kMiB, '1')), List(1, "1", ""),
                               Param("txt", "0")});
    json started = client.Request("start", CallParams("ZEMOWHRP GETRPT", report));
    EXPECT_EQ(ErrorCode(started), -32602) << started.dump().substr(0, 300);
    EXPECT_NE(started.dump().find("report type number"), std::string::npos);

    std::sort(times.begin(), times.end(),
              [](const TTimed& a, const TTimed& b) { return a.Seconds > b.Seconds; });
    std::printf("%zu answers; the slowest:\n", times.size());
    for (size_t i = 0; i < times.size() && i < 5; ++i)
        std::printf("  %8.3f s  %s\n", times[i].Seconds, times[i].What.c_str());

    // The server is still serving, and no answer hid an M error from the client.
    EXPECT_TRUE(client.Request("call", CallParams("ZEMOWHRP LISTRPTS", json::array()))
                    .contains("result"));
    server.Stop();
    const std::string diagnostics = ReadFile(errPath);
    EXPECT_EQ(diagnostics.find("M error"), std::string::npos) << diagnostics.substr(0, 2000);
    EXPECT_EQ(diagnostics.find("call-in failed"), std::string::npos)
        << diagnostics.substr(0, 2000);
}
