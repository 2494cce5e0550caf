// whmr-server serve against hostile lines: what one line may cost a connection process.

#include "BrokerTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace {

const char* const kEcho = "ZEMOWH ECHO";

// Under AddressSanitizer freed memory waits in quarantine: resident figures tell nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryFigures = false;
#else
constexpr bool kMemoryFigures = true;
#endif

// A figure of /proc/PID/status ("VmHWM:", "VmRSS:") in bytes; 0 when it cannot be read.
std::size_t StatusBytes(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0)
            return std::stoul(line.substr(name.size())) << 10;
    return 0;
}

// Starts the process's peak resident memory afresh from what it holds now.
bool ResetPeak(pid_t pid)
{
    std::ofstream refs("/proc/" + std::to_string(pid) + "/clear_refs");
    refs << "5";
    refs.flush();
    return refs.good();
}

std::string CallLine(int id, const std::string& params)
{
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"call","params":)" +
           params + "}\n";
}

// n items of text, comma-separated, in brackets.
std::string ArrayOf(std::size_t n, const std::string& item)
{
    std::string text = "[";
    text.reserve(n * (item.size() + 1) + 2);
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            text += ',';
        text += item;
    }
    return text + "]";
}

TEST(TBrokerBounds, HostileLinesAreRefusedAtASmallMultipleOfTheirSizeAndServingGoesOn)
{
    TTempDb db;
    TServerProcess server(db);
    TRawClient client(server.Socket());
    ASSERT_EQ(client.Request("call", CallParams(kEcho, json::array()))["result"]["lines"],
              json({"duz^1"}));
    std::vector<pid_t> connections;
    ASSERT_TRUE(WaitFor([&] { return (connections = ChildrenOf(server.Pid())).size() == 1; }));
    const pid_t connection = connections[0];

    struct TCase
    {
        const char* Name;
        std::string Line;
        int Code;
        bool Refused; // beyond the bounds: refused for a small multiple of its size
    };
    const TCase cases[] = {
        {"57 MB of nested brackets", CallLine(7, std::string(57'000'000, '[')), -32600, true},
        {"two million empty arrays", CallLine(8, ArrayOf(2'000'000, "[]")), -32600, true},
        {"two million empty objects", CallLine(9, ArrayOf(2'000'000, "{}")), -32600, true},
        // Within the bounds the document is built (some 30 times the line): then given back.
        {"empty objects to the bound", CallLine(10, ArrayOf((1 << 20) - 5, "{}")), -32602, false},
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(ResetPeak(connection));
        const std::size_t before = StatusBytes(connection, "VmRSS:");
        ASSERT_TRUE(client.SendRaw(c.Line)) << c.Name;
        const json answer = json::parse(client.ReadLine(120000), nullptr, false);
        EXPECT_EQ(ErrorCode(answer), c.Code) << c.Name << ": " << answer.dump();
        EXPECT_EQ(answer.value("id", json(0)).is_null(), c.Refused) << c.Name;
        const std::size_t peak = StatusBytes(connection, "VmHWM:");
        if (c.Refused && kMemoryFigures) {
            EXPECT_LE(peak - before, 3 * c.Line.size())
                << c.Name << ": " << ((peak - before) >> 20) << " MiB for a line of "
                << (c.Line.size() >> 20) << " MiB";
        }
        // The same connection serves on, and the line's memory is given back.
        EXPECT_EQ(client.Request("call", CallParams(kEcho, json::array()))["result"]["lines"],
                  json({"duz^1"}))
            << c.Name;
        if (kMemoryFigures) {
            EXPECT_LE(StatusBytes(connection, "VmRSS:"), before + (8 << 20)) << c.Name;
        }
    }

    // A big request of the real kind is read whole.
    json pairs = json::array();
    for (int i = 0; i < 100000; ++i)
        pairs.push_back({"\"BWCC\",\"" + std::to_string(i) + "\"", "1"});
    const json lines =
        client.Request("call", CallParams(kEcho, {{{"list", pairs}}}))["result"]["lines"];
    ASSERT_EQ(lines.size(), 100001u);
    EXPECT_EQ(lines[100000], "list^\"BWCC\",99999^1");
    EXPECT_FALSE(ProcessGone(connection));
}

} // namespace
