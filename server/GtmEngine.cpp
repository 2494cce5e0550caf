/*
 * Runs remote procedures in the M database through GT.M's call-in interface, inside this process.
 * Open prepares the environment and starts GT.M, and its destructor shuts it down. Call checks the
 * parameters in C++ first, then drives a fixed conversation: whmrbegin names the procedure,
 * whmrparam and whmritem hand over the arguments one by one, whmrrun executes it, and whmrfetch
 * brings a result of many lines in chunks. Text from M arrives in the one buffer FBuffer, so each
 * output is copied out before the next call-in overwrites it.
 */
#include "GtmEngine.h"

#include "DbCreate.h"
#include "GtmEnvironment.h"

#include <charconv>

extern "C" {
#include "gtmxc_types.h"
}

namespace {

// Goes from false to true once and is never reset, so a process gets one attempt at starting GT.M,
// even when that attempt fails or the engine is destroyed.
bool gInitialised = false;

// Dispatcher status codes.
constexpr long kUnknown = -1;
constexpr long kBad = -2;
constexpr long kMError = -3;

// Lends the string's own bytes to a call-in without copying: s must outlive the call, and the
// const_cast relies on the M side treating the argument as input.
gtm_string_t In(const std::string& s)
{
    return {static_cast<gtm_long_t>(s.size()), const_cast<char*>(s.data())};
}

const char* KindName(TRpcParam::TKind kind)
{
    switch (kind) {
    case TRpcParam::TKind::Int:
        return "int";
    case TRpcParam::TKind::Int64:
        return "int64";
    case TRpcParam::TKind::Chr:
        return "chr";
    case TRpcParam::TKind::Txt:
        return "txt";
    case TRpcParam::TKind::List:
        return "list";
    }
    return "txt";
}

} // namespace

// Rewrites integers to canonical form as a side effect, so the caller must pass on the checked
// copy. The whole text must be a number: "12x", "+5" and an empty text are refused, and "007"
// becomes "7".
bool CheckRpcParam(TRpcParam& param, std::string* why)
{
    switch (param.Kind) {
    case TRpcParam::TKind::Int:
    case TRpcParam::TKind::Int64: {
        std::int64_t n = 0;
        const char* end = param.Text.data() + param.Text.size();
        const auto [ptr, ec] = std::from_chars(param.Text.data(), end, n);
        if (param.Text.empty() || ec != std::errc() || ptr != end) {
            *why = "not an integer: " + param.Text.substr(0, 40);
            return false;
        }
        if (param.Kind == TRpcParam::TKind::Int && (n < INT32_MIN || n > INT32_MAX)) {
            *why = "int out of range: " + param.Text;
            return false;
        }
        param.Text = std::to_string(n);
        return true;
    }
    case TRpcParam::TKind::Chr:
        // The size counts bytes, so a character that takes two bytes in UTF-8 is refused.
        if (param.Text.size() != 1) {
            *why = "chr must be one character";
            return false;
        }
        return true;
    case TRpcParam::TKind::Txt:
        if (param.Text.size() > TGtmEngine::kMaxString) {
            *why = "txt longer than 1 MiB";
            return false;
        }
        return true;
    case TRpcParam::TKind::List:
        for (const auto& [key, value] : param.Items) {
            if (key.size() > TGtmEngine::kMaxString || value.size() > TGtmEngine::kMaxString) {
                *why = "list item longer than 1 MiB";
                return false;
            }
        }
        return true;
    }
    return false;
}

std::unique_ptr<TGtmEngine> TGtmEngine::Open(const std::string& dirIn, std::string* err)
{
    if (gInitialised) {
        *err = "GT.M is already initialised in this process";
        return nullptr;
    }
    const std::string dir = AbsolutePath(dirIn);
    if (!DatabaseExists(dir)) {
        *err = "no database in " + dir + " (run whmr-server init first)";
        return nullptr;
    }
    if (!SetGtmEnvironment(dir, err))
        return nullptr;
    // The object exists before gtm_init so that Fail can fetch the error text; when the start
    // fails, its destructor still calls gtm_exit.
    std::unique_ptr<TGtmEngine> engine(new TGtmEngine(dir));
    gInitialised = true;
    if (gtm_init() != 0) {
        engine->Fail(err);
        return nullptr;
    }
    engine->FBuffer.resize(kMaxString + 1);
    return engine;
}

TGtmEngine::~TGtmEngine()
{
    gtm_exit();
}

// Always returns false, so that callers can write "return Fail(err)".
bool TGtmEngine::Fail(std::string* err)
{
    char msg[2048] = {};
    gtm_zstatus(msg, sizeof msg - 1);
    *err = msg[0] ? msg : "GT.M call-in failed";
    return false;
}

bool TGtmEngine::RunCallIn(int rc, std::string* err)
{
    return rc == 0 || Fail(err);
}

// Returns true with either Text or Lines filled. On false only failure counts: result may already
// hold some lines when a later fetch fails.
bool TGtmEngine::Call(const std::string& rpc, std::int64_t duz,
                      const std::vector<TRpcParam>& paramsIn, TRpcResult* result,
                      TRpcFailure* failure)
{
    *result = {};
    *failure = {};
    auto fail = [&](TRpcStatus status, std::string message) {
        failure->Status = status;
        failure->Message = std::move(message);
        return false;
    };
    if (paramsIn.size() > kMaxParams)
        return fail(TRpcStatus::BadParams,
                    "more than " + std::to_string(kMaxParams) + " parameters");
    std::vector<TRpcParam> params = paramsIn;
    for (size_t i = 0; i < params.size(); ++i) {
        std::string why;
        if (!CheckRpcParam(params[i], &why))
            return fail(TRpcStatus::BadParams,
                        "parameter " + std::to_string(i + 1) + ": " + why);
    }
    if (rpc.size() > 200)
        return fail(TRpcStatus::UnknownProcedure, "unknown procedure");

    std::string err;
    gtm_long_t status = 0;
    gtm_string_t name = In(rpc);
    // A nonzero return of gtm_ci means that the call-in itself failed, while status is the
    // dispatcher's own answer. The comma expression fills err before fail copies it.
    if (gtm_ci("whmrbegin", &status, &name, static_cast<gtm_long_t>(duz)) != 0)
        return Fail(&err), fail(TRpcStatus::EngineFailure, err);
    if (status == kUnknown)
        return fail(TRpcStatus::UnknownProcedure, "unknown procedure: " + rpc);

    gtm_string_t out{};
    // A call-in leaves the length of its answer in out, so the full capacity must be restored
    // before the next one.
    auto resetOut = [&] {
        FBuffer[0] = '\0';
        out = {static_cast<gtm_long_t>(kMaxString), FBuffer.data()};
    };
    for (size_t i = 0; i < params.size(); ++i) {
        // A named string, because k only points into it during the call.
        const std::string kind = KindName(params[i].Kind);
        gtm_string_t k = In(kind), v = In(params[i].Text);
        if (gtm_ci("whmrparam", &status, &k, &v) != 0)
            return Fail(&err), fail(TRpcStatus::EngineFailure, err);
        if (status != 0)
            return fail(TRpcStatus::BadParams, "parameter " + std::to_string(i + 1));
        for (const auto& [key, value] : params[i].Items) {
            gtm_string_t ks = In(key), vs = In(value);
            resetOut();
            if (gtm_ci("whmritem", &status, &ks, &vs, &out) != 0)
                return Fail(&err), fail(TRpcStatus::EngineFailure, err);
            if (status != 0)
                return fail(TRpcStatus::BadParams,
                            "parameter " + std::to_string(i + 1) + ": " +
                                std::string(out.address, static_cast<size_t>(out.length)) +
                                ": " + key.substr(0, 200));
        }
    }

    resetOut();
    if (gtm_ci("whmrrun", &status, &out) != 0)
        return Fail(&err), fail(TRpcStatus::EngineFailure, err);
    std::string text(out.address, static_cast<size_t>(out.length));
    if (status == kBad)
        return fail(TRpcStatus::BadParams, text);
    // Negative codes other than the named ones count as M errors too; 0 is a single text and a
    // positive status announces lines.
    if (status == kMError || status < 0)
        return fail(TRpcStatus::MError, text);
    if (status == 0) {
        result->Text = std::move(text);
        return true;
    }

    result->IsLines = true;
    for (;;) {
        resetOut();
        if (gtm_ci("whmrfetch", &status, &out) != 0)
            return Fail(&err), fail(TRpcStatus::EngineFailure, err);
        if (status == 0)
            break;
        const char* p = out.address;
        const char* end = p + out.length;
        // A negative status means that the whole buffer is one line, without a length prefix.
        if (status < 0) {
            result->Lines.emplace_back(p, end);
            continue;
        }
        // Otherwise status counts the lines packed as LENGTH:TEXT. With status 2, "3:abc0:" yields
        // "abc" and an empty line; the lengths let a line contain any byte, colons included.
        for (long n = 0; n < status; ++n) {
            size_t len = 0;
            const auto [colon, ec] = std::from_chars(p, end, len);
            if (ec != std::errc() || colon >= end || *colon != ':' ||
                len > static_cast<size_t>(end - colon - 1))
                return fail(TRpcStatus::EngineFailure, "malformed result chunk");
            result->Lines.emplace_back(colon + 1, len);
            p = colon + 1 + len;
        }
    }
    return true;
}

bool TGtmEngine::Seed(long n, std::string* err)
{
    gtm_long_t status = 0;
    gtm_string_t out{};
    FBuffer[0] = '\0';
    out = {static_cast<gtm_long_t>(kMaxString), FBuffer.data()};
    if (gtm_ci("whmrseed", &status, static_cast<gtm_long_t>(n), &out) != 0)
        return Fail(err);
    if (status != 0) {
        *err = std::string(out.address, static_cast<size_t>(out.length));
        return false;
    }
    return true;
}
