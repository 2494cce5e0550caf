// Cost of long client text: a text of digits sent as an entry number, the shape whose number
// check takes time of the square of its length. The baseline is the procedure run directly in
// M, with only its own checks (as every call ran before the dispatcher checked lengths), on
// texts of 5,000 to 20,000 digits, and its time extrapolated to 1 MiB; beside it the same
// procedures through the dispatcher (the call-in layer), at 20 digits (an entry number's
// limit) and at 1 MiB (a list key: 1 MiB with its variable name).
//   bench_bounds

#include "GtmEngine.h"
#include "Spawn.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1048576;

// Seconds of one call of rpc with the parameters through the dispatcher, and its answer.
double Through(TGtmEngine& engine, const std::string& rpc, const std::vector<TRpcParam>& params,
               std::string* answer)
{
    TRpcResult result;
    TRpcFailure failure;
    const auto start = TClock::now();
    const bool ok = engine.Call(rpc, 1, params, &result, &failure);
    const double s = std::chrono::duration<double>(TClock::now() - start).count();
    *answer = ok ? "result" : "refused: " + failure.Message.substr(0, 60);
    return s;
}

} // namespace

int main()
{
    char templ[] = "/tmp/whmr-bench.XXXXXX";
    const std::string root = ::mkdtemp(templ);
    const std::string db = root + "/db";
    std::string out;
    if (RunProgram({WHMR_SERVER_BIN, "init", db}, "", &out) != 0) {
        std::fprintf(stderr, "%s", out.c_str());
        return 1;
    }

    // The baseline: the procedure in M without the dispatcher, microseconds per length.
    const std::vector<int> lengths{5000, 10000, 20000};
    std::string script;
    for (int n : lengths)
        script += "set d=$translate($justify(\"\"," + std::to_string(n) +
                  "),\" \",\"1\"),t=$zut do GSORTFLD^ZEMOWHR3(.r,d) write \"<\",$zut-t,\">\",!\n";
    script += "halt\n";
    const std::string scriptPath = root + "/direct.txt";
    std::ofstream(scriptPath) << script;
    RunProgram({WHMR_SERVER_BIN, "mumps", db, "-direct"}, scriptPath, &out);
    std::printf("GSORTFLD run directly (its own checks only):\n");
    double last = 0;
    size_t at = 0;
    for (int n : lengths) {
        at = out.find('<', at);
        if (at == std::string::npos)
            break;
        last = std::atof(out.c_str() + at + 1) / 1e6;
        ++at;
        std::printf("  %7d digits  %8.3f s\n", n, last);
    }
    const double ratio = static_cast<double>(kMiB) / lengths.back();
    std::printf("  1 MiB of digits, extrapolated by the square of the length: %.0f s\n",
                last * ratio * ratio);

    std::string err;
    auto engine = TGtmEngine::Open(db, &err);
    if (!engine) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::printf("through the dispatcher:\n");
    const std::string shortText(20, '1'), longText(kMiB, '1');
    struct TCase
    {
        const char* Rpc;
        std::vector<TRpcParam> (*Params)(const std::string&);
    };
    const std::vector<TCase> cases{
        {"ZEMOWHR3 GSORTFLD", [](const std::string& t) { return std::vector{TRpcParam::Txt(t)}; }},
        {"ZEMOWHR3 SAVEPT", [](const std::string& t) { return std::vector{TRpcParam::Txt(t)}; }},
        {"ZEMOWHR3 RESTSP", [](const std::string& t) { return std::vector{TRpcParam::Txt(t)}; }},
        {"ZEMOWHFM LISTER",
         [](const std::string& t) {
             return std::vector{TRpcParam::Txt(t), TRpcParam::Txt(".01"), TRpcParam::Txt("*"),
                                TRpcParam::Txt(""), TRpcParam::Txt("")};
         }},
        {"ZEMOWHRP GETRPT",
         [](const std::string& t) {
             return std::vector{TRpcParam::Int64(1),
                                TRpcParam::List({{"\"BWCC\"," + t.substr(7), ""}}),
                                TRpcParam::Txt("0")};
         }},
    };
    for (const TCase& c : cases) {
        std::string a, b;
        const double base = Through(*engine, c.Rpc, c.Params(shortText), &a);
        const double big = Through(*engine, c.Rpc, c.Params(longText), &b);
        std::printf("  %-18s 20 digits %.4f s (%s); 1 MiB %.4f s (%s): ratio %.1f\n", c.Rpc, base,
                    a.c_str(), big, b.c_str(), big / base);
    }
    engine.reset();
    std::filesystem::remove_all(root);
    return 0;
}
