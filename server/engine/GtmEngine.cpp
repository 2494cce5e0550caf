/*
 * Turns C++ requests into GT.M call-ins and their status numbers into TRpcFailure values. A
 * request passes through Prepare, which validates the parameters and stages them in M, then a run
 * or check call-in; after a run, Finish maps the status and pulls a reply of several lines through
 * FetchLines. Result text comes back in the one buffer behind Out and OutText, so it must be used
 * or copied before the next call-in that is given Out. Open has to succeed first, because it sets
 * the environment, starts GT.M and sizes that buffer.
 */
#include "GtmEngine.h"

#include "GtmEnvironment.h"
#include "TextNfc.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

// GT.M keeps some allocations until the process ends; sanitizer builds should not report them.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its exact C name, so the name and the extern "C" linkage
    // must stay. The pattern matches leaks whose stack passes through the GT.M shared library.
    return "leak:libgtmshr.so\n";
}

extern "C" const char* __lsan_default_options()
{
    // Keeps the sanitizer from printing its summary of matched suppressions at exit, which would
    // otherwise mix with the program's own standard error.
    return "print_suppressions=0";
}

namespace {

// Set by Open just before gtm_init and never cleared, so a second Open is refused even after the
// first engine is destroyed or its gtm_init failed.
bool gInitialised = false;

// Dispatcher status codes.
constexpr long kUnknown = -1;
// The output text that comes with this code is the reason, and Finish passes it on as the message.
constexpr long kBad = -2;
// The output text is meant for the caller and goes out unchanged; WaitSeqno also takes this code
// as an error with its reason.
constexpr long kRefused = -3;
// The output text describes the M error, so Finish puts it in Detail and gives the client only
// kIncomplete.
constexpr long kCodeError = -4;
constexpr long kNoKey = -5;

// All a client learns of an M error in a procedure's code; the error itself, with its place
// in the routine, goes to standard error.
constexpr const char* kIncomplete = "The server could not complete the request.";

// Wraps a string for a call-in without copying it. The result points into s, so s must outlive the
// call-in and must not be a temporary. The const_cast is there because gtm_string_t has a
// non-const address; these strings are passed as input.
gtm_string_t In(const std::string& s)
{
    return {static_cast<gtm_long_t>(s.size()), const_cast<char*>(s.data())};
}

// The words are the parameter kinds as whmrparam receives them, so a change here needs the same
// change on the M side.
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

// One byte, or one well-formed UTF-8 sequence of two to four bytes.
bool IsOneCharacter(const std::string& s)
{
    if (s.empty())
        return false;
    const auto lead = static_cast<unsigned char>(s[0]);
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes are
    // expected, while a continuation byte such as 0x80 matches no pattern and yields 0, which is
    // rejected below.
    const size_t len = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
    if (len == 0 || s.size() != len)
        return false;
    for (size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return false;
    return true;
}

} // namespace

// Validates param and rewrites it in place: integers to canonical decimal text, txt and list
// strings to NFC. On false, *why holds the reason and param may be partly rewritten, which is why
// Prepare hands in its own copy.
bool CheckRpcParam(TRpcParam& param, std::string* why)
{
    switch (param.Kind) {
    case TRpcParam::TKind::Int:
    case TRpcParam::TKind::Int64: {
        std::int64_t n = 0;
        const char* end = param.Text.data() + param.Text.size();
        const auto [ptr, ec] = std::from_chars(param.Text.data(), end, n);
        // from_chars takes no leading plus sign or space and stops at the first foreign character,
        // so "12a" fails on ptr != end, "+5" fails on ec, and a number beyond 64 bits fails on ec
        // as out of range.
        if (param.Text.empty() || ec != std::errc() || ptr != end) {
            *why = "not an integer: " + param.Text.substr(0, 40);
            return false;
        }
        // The text was parsed as 64 bits for both kinds, so the narrower range is tested
        // separately: 2147483648 passes as Int64 but not as Int.
        if (param.Kind == TRpcParam::TKind::Int && (n < INT32_MIN || n > INT32_MAX)) {
            *why = "int out of range: " + param.Text;
            return false;
        }
        // M sees one spelling for each number: "007" becomes "7" and "-0" becomes "0".
        param.Text = std::to_string(n);
        return true;
    }
    case TRpcParam::TKind::Chr:
        if (!IsOneCharacter(param.Text)) {
            *why = "chr must be one character";
            return false;
        }
        return true;
    case TRpcParam::TKind::Txt:
        if (param.Text.size() > TGtmEngine::kMaxString) {
            *why = "txt longer than 1 MiB";
            return false;
        }
        return NormalizeNfc(&param.Text, why);
    case TRpcParam::TKind::List:
        for (auto& [key, value] : param.Items) {
            if (key.size() > TGtmEngine::kMaxString || value.size() > TGtmEngine::kMaxString) {
                *why = "list item longer than 1 MiB";
                return false;
            }
            if (!NormalizeNfc(&key, why) || !NormalizeNfc(&value, why))
                return false;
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
    // The environment has to be in place before gtm_init, which reads it. A failure here leaves
    // gInitialised unset, so Open may be tried again with another directory.
    if (!UseDatabase(dir, err))
        return nullptr;
    std::unique_ptr<TGtmEngine> engine(new TGtmEngine());
    gInitialised = true;
    if (gtm_init() != 0) {
        engine->Fail(err);
        return nullptr;
    }
    // One byte more than the length that Out offers to M. Out writes to FBuffer[0], so no call-in
    // that uses it may run before this.
    engine->FBuffer.resize(kMaxString + 1);
    return engine;
}

TGtmEngine::~TGtmEngine()
{
    gtm_exit();
}

// Fetches GT.M's text for the last failed call-in, so it must run before another call-in is made.
// The zeroed array and the size less one keep msg terminated. It returns false so that callers can
// write return Fail(err).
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

// Resets the shared output descriptor to the full capacity before each call-in. This is needed
// each time because GT.M overwrites the length with that of the result, and a short earlier result
// would otherwise limit the next one.
gtm_string_t* TGtmEngine::Out()
{
    FBuffer[0] = '\0';
    FOut = {static_cast<gtm_long_t>(kMaxString), FBuffer.data()};
    return &FOut;
}

std::string TGtmEngine::OutText() const
{
    return std::string(FOut.address, static_cast<size_t>(FOut.length));
}

// Reports a failed call-in of a request: the client's message stays generic, and the GT.M text
// goes to Detail and, if FLogErrors is set, to standard error. Returns false, so it can end a
// method or stand before || OverBudget.
bool TGtmEngine::Engine(TRpcFailure* failure)
{
    std::string why;
    Fail(&why);
    failure->Status = TRpcStatus::EngineFailure;
    failure->Message = kIncomplete;
    failure->Detail = "call-in failed: " + why;
    if (FLogErrors)
        std::fprintf(stderr, "whmr-server: %s\n", failure->Detail.c_str());
    return false;
}

// Checks the whole request in C++ first, then stages it in M with whmrbegin, one whmrparam for
// each parameter and one whmritem for each list item. That order means a parameter refused by
// CheckRpcParam leaves nothing begun in M. Once it returns true the staged call has to be run or
// forgotten, as CallStream, RunJob and Check do.
bool TGtmEngine::Prepare(const std::string& rpc, std::int64_t duz,
                         const std::vector<TRpcParam>& paramsIn, TRpcFailure* failure)
{
    *failure = {};
    auto fail = [&](TRpcStatus status, std::string message) {
        failure->Status = status;
        failure->Message = std::move(message);
        return false;
    };
    if (paramsIn.size() > kMaxParams)
        return fail(TRpcStatus::BadParams,
                    "more than " + std::to_string(kMaxParams) + " parameters");
    // CheckRpcParam rewrites what it checks, so the caller's vector is copied and the rewritten
    // texts are what M gets.
    std::vector<TRpcParam> params = paramsIn;
    for (size_t i = 0; i < params.size(); ++i) {
        std::string why;
        if (!CheckRpcParam(params[i], &why))
            return fail(TRpcStatus::BadParams, "parameter " + std::to_string(i + 1) + ": " + why);
    }
    // Refuses an overlong name before it reaches M, and leaves it out of the message.
    if (rpc.size() > 200)
        return fail(TRpcStatus::UnknownProcedure, "unknown procedure");

    gtm_long_t status = 0;
    gtm_string_t name = In(rpc);
    if (gtm_ci("whmrbegin", &status, &name, static_cast<gtm_long_t>(duz)) != 0)
        return Engine(failure);
    if (status == kUnknown)
        return fail(TRpcStatus::UnknownProcedure, "unknown procedure: " + rpc);

    for (size_t i = 0; i < params.size(); ++i) {
        // Held in a named string because In keeps only a pointer; a temporary would be gone before
        // gtm_ci reads it.
        const std::string kind = KindName(params[i].Kind);
        gtm_string_t k = In(kind), v = In(params[i].Text);
        if (gtm_ci("whmrparam", &status, &k, &v) != 0)
            return Engine(failure);
        if (status != 0)
            return fail(TRpcStatus::BadParams, "parameter " + std::to_string(i + 1));
        for (const auto& [key, value] : params[i].Items) {
            gtm_string_t ks = In(key), vs = In(value);
            if (gtm_ci("whmritem", &status, &ks, &vs, Out()) != 0)
                return Engine(failure);
            if (status != 0) {
                // The reason is copied out first, then the half-staged call is dropped in M so
                // that it does not linger into the next request. The key in the message is cut to
                // 200 bytes.
                const std::string why = OutText();
                gtm_ci("whmrforget", &status);
                return fail(TRpcStatus::BadParams, "parameter " + std::to_string(i + 1) + ": " +
                                                       why + ": " + key.substr(0, 200));
            }
        }
    }
    return true;
}

// Maps the status of a run: negative codes become failures, 0 is a text reply and a positive value
// means that lines are waiting in M. result is filled only on the last two paths.
bool TGtmEngine::Finish(long status, TRpcResult* result, TRpcFailure* failure,
                        const std::function<bool(std::string_view)>& line)
{
    // Copied before anything else, because FetchLines reuses the same buffer.
    std::string text = OutText();
    if (status == kNoKey) {
        failure->Status = TRpcStatus::NoKey;
        failure->Message = std::move(text);
        return false;
    }
    if (status == kBad) {
        failure->Status = TRpcStatus::BadParams;
        failure->Message = std::move(text);
        return false;
    }
    if (status == kCodeError) {
        failure->Status = TRpcStatus::MError;
        failure->Message = kIncomplete;
        failure->Detail = "M error in " + text;
        if (FLogErrors)
            std::fprintf(stderr, "whmr-server: %s\n", failure->Detail.c_str());
        return false;
    }
    // What remains is kRefused, whose text the client may see, and negative codes with no meaning
    // of their own here, which get the generic message.
    if (status < 0) {
        failure->Status = TRpcStatus::MError;
        failure->Message = status == kRefused ? std::move(text) : kIncomplete;
        return false;
    }
    if (status == 0) {
        result->Text = std::move(text);
        return true;
    }
    result->IsLines = true;
    return FetchLines(line, failure);
}

// Pulls the reply chunk by chunk until whmrfetch returns 0. A positive n means n records of the
// form length:bytes packed into one chunk; a negative n means the whole chunk is a single line.
// The views given to line point into FBuffer and are valid only during that call.
bool TGtmEngine::FetchLines(const std::function<bool(std::string_view)>& line,
                            TRpcFailure* failure)
{
    gtm_long_t n = 0;
    bool more = true;
    for (;;) {
        if (gtm_ci("whmrfetch", &n, Out()) != 0)
            return Engine(failure);
        if (n == 0)
            break;
        // The rest is fetched even when the taker stops, so that the call ends in M too.
        const char* p = FOut.address;
        const char* end = p + FOut.length;
        if (n < 0) {
            // Once line has returned false, more stays false and line is not called again, though
            // fetching goes on.
            more = more && line(std::string_view(p, static_cast<size_t>(end - p)));
            continue;
        }
        // With n = 2 the chunk "3:abc0:" gives "abc" and then an empty line. Lengths count bytes,
        // and the bytes are not scanned, so a line may itself contain colons or digits.
        for (long i = 0; i < n; ++i) {
            size_t len = 0;
            const auto [colon, ec] = std::from_chars(p, end, len);
            if (ec != std::errc() || colon >= end || *colon != ':' ||
                len > static_cast<size_t>(end - colon - 1)) {
                // The test above keeps a length from reaching past the chunk: "3:ab" has only two
                // bytes left after the colon. The unread rest of the reply is then dropped in M.
                gtm_long_t ignored = 0;
                gtm_ci("whmrforget", &ignored);
                failure->Status = TRpcStatus::EngineFailure;
                failure->Message = "malformed result chunk";
                return false;
            }
            more = more && line(std::string_view(colon + 1, len));
            p = colon + 1 + len;
        }
    }
    return true;
}

bool TGtmEngine::Call(const std::string& rpc, std::int64_t duz,
                      const std::vector<TRpcParam>& params, TRpcResult* result,
                      TRpcFailure* failure)
{
    // Each view is copied into result->Lines because the next fetch overwrites the buffer it
    // points into.
    return CallStream(
        rpc, duz, params,
        [&](std::string_view line) {
            result->Lines.emplace_back(line);
            return true;
        },
        result, failure);
}

bool TGtmEngine::CallStream(const std::string& rpc, std::int64_t duz,
                            const std::vector<TRpcParam>& params,
                            const std::function<bool(std::string_view)>& line,
                            TRpcResult* result, TRpcFailure* failure)
{
    *result = {};
    // The budget covers the parameters too: a list of many items is parsed in M.
    const TCpuBudget budget(FCpuLimitSec);
    // Running out of time while staging surfaces here as an ordinary failure, so OverBudget gets
    // the chance to replace it.
    if (!Prepare(rpc, duz, params, failure))
        return OverBudget(budget, failure);
    gtm_long_t status = 0;
    // Engine returns false, so OverBudget runs as well; it must come second, since its own call-in
    // could replace the error text that Engine reads.
    if (gtm_ci("whmrrun", &status, Out()) != 0)
        return Engine(failure) || OverBudget(budget, failure);
    // A successful Finish skips OverBudget, so a reply that arrived complete is kept even if the
    // budget ran out meanwhile.
    return Finish(status, result, failure, line) || OverBudget(budget, failure);
}

// Called only after a step has failed. If the budget is spent it replaces Status and Message,
// leaves any Detail in place and drops the call in M; otherwise the failure stands as it was. It
// returns false in both cases, so the callers' || chains still report failure.
bool TGtmEngine::OverBudget(const TCpuBudget& budget, TRpcFailure* failure)
{
    // Wherever the interrupt ended the call (the procedure, or the call-in around it), the
    // client gets one plain answer; the call was forgotten in M.
    if (budget.Spent()) {
        failure->Status = TRpcStatus::MError;
        failure->Message = kCpuBudgetText;
        gtm_long_t ignored = 0;
        gtm_ci("whmrforget", &ignored);
    }
    return false;
}

bool TGtmEngine::Check(const std::string& rpc, std::int64_t duz,
                       const std::vector<TRpcParam>& params, TRpcFailure* failure)
{
    // Unlike CallStream and RunJob, this sets no CPU budget, and SetCpuLimit has no effect on it.
    if (!Prepare(rpc, duz, params, failure))
        return false;
    gtm_long_t status = 0;
    if (gtm_ci("whmrcheck", &status, Out()) != 0)
        return Engine(failure);
    const std::string why = OutText();
    gtm_long_t ignored = 0;
    // The check leaves the staged call in M, so it is forgotten whether or not it was good;
    // otherwise its parameters would remain after a call that is never run.
    if (gtm_ci("whmrforget", &ignored) != 0)
        return Engine(failure);
    if (status != 0) {
        failure->Status = status == kNoKey ? TRpcStatus::NoKey : TRpcStatus::BadParams;
        failure->Message = why;
        return false;
    }
    return true;
}

bool TGtmEngine::JobReady(std::string* err)
{
    gtm_long_t status = 0;
    return RunCallIn(gtm_ci("whmrjobready", &status), err);
}

bool TGtmEngine::JobReset(std::string* err)
{
    gtm_long_t status = 0;
    return RunCallIn(gtm_ci("whmrjobreset", &status), err);
}

bool TGtmEngine::RunJob(const std::string& rpc, std::int64_t duz,
                        const std::vector<TRpcParam>& params,
                        const std::function<bool(std::string_view)>& line, bool* refused,
                        TRpcFailure* failure)
{
    *refused = false;
    const TCpuBudget budget(FCpuLimitSec);
    if (!Prepare(rpc, duz, params, failure))
        return OverBudget(budget, failure);
    gtm_long_t status = 0;
    if (gtm_ci("whmrjobrun", &status, Out()) != 0)
        return Engine(failure) || OverBudget(budget, failure);
    if (status == 0) {
        // A text reply, even an empty one, is handed over as one line straight from the buffer.
        // The return value of line does not matter, as nothing follows.
        line(std::string_view(FOut.address, static_cast<size_t>(FOut.length)));
        return true;
    }
    // Status 1 is a report in lines, handled below; the other codes go to Finish for the same
    // mapping as in CallStream.
    if (status != 1) {
        TRpcResult ignored;
        return Finish(status, &ignored, failure, line) || OverBudget(budget, failure);
    }
    *refused = OutText() == "refused";
    // *refused had to be set before this, because fetching overwrites the text it is read from.
    return FetchLines(line, failure) || OverBudget(budget, failure);
}

bool TGtmEngine::JobTable(std::string* records, std::string* err)
{
    records->clear();
    gtm_long_t n = 0;
    if (gtm_ci("whmrtable", &n, Out()) != 0)
        return Fail(err);
    // When there is no table, records stays empty and the call still succeeds, so callers must
    // test the string and not the return value.
    if (n > 0)
        *records = OutText();
    return true;
}

bool TGtmEngine::JobNew(long pid, long handle, std::string* err)
{
    gtm_long_t status = 0;
    return RunCallIn(gtm_ci("whmrjobnew", &status, static_cast<gtm_long_t>(pid),
                            static_cast<gtm_long_t>(handle)),
                     err);
}

bool TGtmEngine::JobCancel(long pid, std::string* err)
{
    gtm_long_t status = 0;
    return RunCallIn(gtm_ci("whmrjobcancel", &status, static_cast<gtm_long_t>(pid)), err);
}

bool TGtmEngine::JobDelete(long pid, std::string* err)
{
    gtm_long_t status = 0;
    return RunCallIn(gtm_ci("whmrjobkill", &status, static_cast<gtm_long_t>(pid)), err);
}

bool TGtmEngine::JournalSeqno(std::string* seq, std::string* err)
{
    gtm_long_t status = 0;
    if (gtm_ci("whmrseqno", &status, Out()) != 0)
        return Fail(err);
    if (status != 0) {
        *err = OutText();
        return false;
    }
    *seq = OutText();
    return true;
}

bool TGtmEngine::ChangeMark(std::string* mark, std::string* err)
{
    gtm_long_t status = 0;
    if (gtm_ci("whmrchanges", &status, Out()) != 0)
        return Fail(err);
    if (status != 0) {
        *err = OutText();
        return false;
    }
    *mark = OutText();
    return true;
}

bool TGtmEngine::WaitSeqno(std::int64_t seq, int ms, std::string* seqNow, std::string* err)
{
    // Cleared first so that an empty *seqNow after false tells the caller to look in err; a filled
    // one means that the wait ended before seq was reached.
    seqNow->clear();
    gtm_long_t status = 0;
    if (gtm_ci("whmrwaitseq", &status, static_cast<gtm_long_t>(seq), static_cast<gtm_long_t>(ms),
               Out()) != 0)
        return Fail(err);
    // Only this code carries a reason. With any other nonzero status the output is the number
    // reached, and err is left untouched.
    if (status == kRefused) {
        *err = OutText();
        return false;
    }
    *seqNow = OutText();
    return status == 0;
}

bool TGtmEngine::MarkRelayed(bool relayed, std::string* err)
{
    gtm_long_t status = 0;
    return RunCallIn(gtm_ci("whmrrelay", &status, static_cast<gtm_long_t>(relayed ? 1 : 0)), err);
}

bool TGtmEngine::LocalJobs(long* count, std::string* err)
{
    gtm_long_t n = 0;
    if (gtm_ci("whmrbusy", &n) != 0)
        return Fail(err);
    *count = static_cast<long>(n);
    return true;
}

bool TGtmEngine::RouteJob(const std::vector<std::pair<std::string, long>>& targets,
                          std::string* target, std::string* err)
{
    std::string list;
    for (const auto& [address, load] : targets) {
        // Addresses are our own settings (HOST:PORT); one that could break the list is left out.
        if (address.find_first_of(",^") != std::string::npos)
            continue;
        // Builds address^load entries joined by commas: targets (a:1, 3) and (b:2, 0) become
        // "a:1^3,b:2^0".
        list += (list.empty() ? "" : ",") + address + "^" + std::to_string(load);
    }
    gtm_long_t status = 0;
    gtm_string_t in = In(list);
    if (gtm_ci("whmrroute", &status, &in, Out()) != 0)
        return Fail(err);
    if (status != 0) {
        *err = "no route chosen: the routing lock was not taken";
        return false;
    }
    *target = OutText();
    return true;
}

// Merges two listings from whmrjobpids, selected by which, into one map from pid to owner. Each
// listing is read in pages, with the last pid seen passed back as the point to go on from.
bool TGtmEngine::JobProcesses(std::map<long, long>* owners, std::string* err)
{
    owners->clear();
    for (gtm_long_t which : {1, 2}) {
        long after = 0;
        for (;;) {
            gtm_long_t n = 0;
            if (gtm_ci("whmrjobpids", &n, which, static_cast<gtm_long_t>(after), Out()) != 0)
                return Fail(err);
            if (n <= 0)
                break;
            const std::string text = OutText();
            for (size_t pos = 0; pos < text.size();) {
                size_t end = text.find(',', pos);
                if (end == std::string::npos)
                    end = text.size();
                const std::string item = text.substr(pos, end - pos);
                // Each item is pid:owner, so "412:77,415:0" records 412 with owner 77 and 415 with
                // none, and leaves after at 415 for the next page.
                after = std::atol(item.c_str());
                const long owner = std::atol(item.c_str() + item.find(':') + 1);
                // A pid can turn up in both listings. An owner of 0 is stored only if the pid is
                // new, so it cannot wipe out an owner already found.
                if (!owners->count(after) || owner)
                    (*owners)[after] = owner;
                pos = end + 1;
            }
        }
    }
    return true;
}
