/*
 * Turns typed structs into JSON-RPC 2.0 lines and back, and cuts a received byte stream into those
 * lines. Incoming bytes go through TLineFramer::Feed and Next, then ParseMessage, and the
 * resulting Params or Result go to the Decode function for that method. Outgoing data passes
 * through an Encode function and one of the Make builders. The complete notification also has a
 * direct path: TCompleteWriter produces its text without a document, CompleteFrame recognises it
 * and ReadComplete unpacks it inside the received buffer. That path depends on the exact bytes and
 * key order of the ordinary builders, so the two must change together.
 */
#include "WireProtocol.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <limits>

namespace wire {

namespace {

// Room the framer keeps between messages.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
// From this size on the framer's buffer asks for huge pages.
constexpr std::size_t kHugeFrom = std::size_t{8} << 20;

// The compact form escapes newlines inside strings, so the one appended here is the only raw
// newline and can end the message for the framer.
std::string Dump(const json& value)
{
    std::string line = value.dump(-1, ' ', false, json::error_handler_t::replace);
    line += '\n';
    return line;
}

// Number of code points in valid UTF-8, or -1 when it is not valid UTF-8.
long CodePoints(std::string_view s)
{
    long count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        // The length is checked before the continuation bytes are read, so a sequence cut off at
        // the end gives -1 instead of reading past the view.
        if (n == 0 || i + n > s.size())
            return -1;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return -1;
        i += n;
    }
    return count;
}

// A canonical decimal integer: an optional minus, no leading zeros, no "-0", within 64 bits.
bool ParseCanonicalInt64(std::string_view s, std::int64_t& n)
{
    if (s.empty())
        return false;
    std::string_view digits = s[0] == '-' ? s.substr(1) : s;
    // "0" and "-5" pass; "-", "-0" and "007" do not. Each number thus has one accepted spelling,
    // the one std::to_string gives in EncodeParam.
    if (digits.empty() || (digits[0] == '0' && (digits.size() > 1 || s[0] == '-')))
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    // from_chars reads the minus itself, so it gets the whole text. The digits are already
    // checked, which leaves overflow to catch: "9223372036854775808" gives an error code and n
    // keeps its value.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && end == s.data() + s.size();
}

// A number with a fraction or exponent is held as floating point and refused, so 1.0 is no id
// although its value is whole.
bool IsValidId(const json& id)
{
    return id.is_null() || id.is_string() || id.is_number_integer();
}

// The pointer refers into object and holds only while that member stays in place. A member whose
// value is null is still found; nullptr means the name is absent.
const json* Member(const json& object, const char* name)
{
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Takes a value of any type: one that is not an object is reported as if the member were missing.
// out is written only on success.
bool GetString(const json& object, const char* name, std::string& out, std::string& why)
{
    const json* v = object.is_object() ? Member(object, name) : nullptr;
    if (!v || !v->is_string()) {
        why = std::string("\"") + name + "\" must be a string";
        return false;
    }
    out = v->get<std::string>();
    return true;
}

// Stops at the first item that is not a string, leaving the items before it in out, so out is
// meaningful only when the result is true.
bool GetStrings(const json& value, std::vector<std::string>& out, const char* name,
                std::string& why)
{
    if (!value.is_array()) {
        why = std::string("\"") + name + "\" must be an array of strings";
        return false;
    }
    out.clear();
    out.reserve(value.size());
    for (const json& item : value) {
        if (!item.is_string()) {
            why = std::string("\"") + name + "\" must be an array of strings";
            return false;
        }
        out.push_back(item.get<std::string>());
    }
    return true;
}

bool RequireObject(const json& value, std::string& why)
{
    if (value.is_object())
        return true;
    why = "params must be an object";
    return false;
}

} // namespace

// ---- Parameters -------------------------------------------------------------------------------

json EncodeParam(const TParam& param)
{
    switch (param.Kind) {
    case TParamKind::Int:
        return json{{"int", param.Number}};
    case TParamKind::Int64:
        // Sent as text because a reader that holds numbers as doubles rounds beyond 2^53:
        // 9007199254740993 would arrive as 9007199254740992.
        return json{{"int64", std::to_string(param.Number)}};
    case TParamKind::Chr:
        return json{{"chr", param.Text}};
    case TParamKind::Txt:
        return json{{"txt", param.Text}};
    case TParamKind::List: {
        // Starting from an explicit array makes an empty list come out as [], which DecodeParam
        // accepts; a default json would be null and be refused.
        json pairs = json::array();
        for (const TPair& p : param.Pairs)
            pairs.push_back(json::array({p.Key, p.Value}));
        return json{{"list", std::move(pairs)}};
    }
    }
    return json{};
}

bool DecodeParam(const json& value, TParam& param, std::string& why)
{
    // Exactly one member also makes the begin() calls below valid, and leaves no doubt about which
    // kind is meant.
    if (!value.is_object() || value.size() != 1) {
        why = "a parameter must be an object with one key";
        return false;
    }
    const std::string& kind = value.begin().key();
    const json& v = value.begin().value();
    // Drops what an earlier use left in param, so a Text or Pairs of another kind cannot survive
    // and upset operator==.
    param = {};
    if (kind == "int") {
        if (!v.is_number_integer()) {
            why = "\"int\" must be an integer";
            return false;
        }
        // The parser stores non-negative integers as unsigned. They are compared as unsigned
        // because 18446744073709551615 read as a signed value would be -1 and pass the range test;
        // here it is above 2147483647 and refused.
        const bool isUnsigned = v.is_number_unsigned();
        const auto u = isUnsigned ? v.get<std::uint64_t>() : 0;
        const auto n = isUnsigned ? 0 : v.get<std::int64_t>();
        if (isUnsigned ? u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                       : (n < std::numeric_limits<std::int32_t>::min() ||
                          n > std::numeric_limits<std::int32_t>::max())) {
            why = "\"int\" is out of range";
            return false;
        }
        param.Kind = TParamKind::Int;
        param.Number = isUnsigned ? static_cast<std::int64_t>(u) : n;
        return true;
    }
    if (kind == "int64") {
        std::int64_t n = 0;
        // The type test must come first: get_ref throws when the value is not a string.
        if (!v.is_string() || !ParseCanonicalInt64(v.get_ref<const std::string&>(), n)) {
            why = "\"int64\" must be the text of a 64-bit integer";
            return false;
        }
        param.Kind = TParamKind::Int64;
        param.Number = n;
        return true;
    }
    if (kind == "chr") {
        // Counts code points, not bytes: a two-byte letter passes, while a letter followed by a
        // combining accent counts as two and is refused, as is the empty string with its count of
        // 0.
        if (!v.is_string() || CodePoints(v.get_ref<const std::string&>()) != 1) {
            why = "\"chr\" must be one character";
            return false;
        }
        param.Kind = TParamKind::Chr;
        param.Text = v.get<std::string>();
        return true;
    }
    if (kind == "txt") {
        if (!v.is_string()) {
            why = "\"txt\" must be a string";
            return false;
        }
        param.Kind = TParamKind::Txt;
        param.Text = v.get<std::string>();
        return true;
    }
    if (kind == "list") {
        if (!v.is_array()) {
            why = "\"list\" must be an array of [subscripts, value] pairs";
            return false;
        }
        param.Kind = TParamKind::List;
        param.Pairs.reserve(v.size());
        for (const json& pair : v) {
            // The size is tested before pair[0] and pair[1], since indexing a const array past its
            // end is undefined.
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
                !pair[1].is_string()) {
                why = "\"list\" must be an array of [subscripts, value] pairs";
                return false;
            }
            // Pairs are appended as they come, so order and repeated keys survive; a JSON object
            // in their place would keep neither.
            param.Pairs.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
        }
        return true;
    }
    why = "unknown parameter kind \"" + kind + "\"";
    return false;
}

json EncodeParams(const TParamList& params)
{
    json out = json::array();
    for (const TParam& p : params)
        out.push_back(EncodeParam(p));
    return out;
}

// The first bad item ends the decoding with the reason DecodeParam gave; params then holds just
// the items before it.
bool DecodeParams(const json& value, TParamList& params, std::string& why)
{
    if (!value.is_array()) {
        why = "\"params\" must be an array";
        return false;
    }
    params.clear();
    params.reserve(value.size());
    for (const json& item : value) {
        TParam p;
        if (!DecodeParam(item, p, why))
            return false;
        params.push_back(std::move(p));
    }
    return true;
}

// ---- Messages ---------------------------------------------------------------------------------

bool ParseMessage(std::string_view line, TMessage& message, TError& error)
{
    message = {};
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // With exceptions turned off, bad JSON, an empty line or invalid UTF-8 gives a discarded value
    // instead of a throw.
    json doc = json::parse(line, nullptr, false);
    if (doc.is_discarded()) {
        error = {static_cast<int>(TErrorCode::ParseError), "Parse error"};
        return false;
    }
    // Returns false so that each check below can fill error and leave in one statement.
    const auto invalid = [&](std::string text) {
        error = {static_cast<int>(TErrorCode::InvalidRequest), std::move(text)};
        return false;
    };
    if (!doc.is_object())
        return invalid("Invalid request: a message must be a JSON object");
    // The id is stored before the version is checked, so even a message with a wrong "jsonrpc" can
    // be answered under its own id. An id of a wrong type leaves message.Id null and is reported
    // after the version.
    const json* id = Member(doc, "id");
    if (id && IsValidId(*id))
        message.Id = *id;
    const json* version = Member(doc, "jsonrpc");
    if (!version || *version != "2.0")
        return invalid("Invalid request: \"jsonrpc\" must be \"2.0\"");
    if (id && !IsValidId(*id))
        return invalid("Invalid request: \"id\" must be an integer, a string or null");

    // The presence of "method" decides the branch: such a message is a request or notification,
    // and a "result" or "error" beside it is ignored.
    if (const json* method = Member(doc, "method")) {
        if (!method->is_string())
            return invalid("Invalid request: \"method\" must be a string");
        message.Method = method->get<std::string>();
        if (const json* params = Member(doc, "params")) {
            if (!params->is_object() && !params->is_array())
                return invalid("Invalid request: \"params\" must be an object or an array");
            // Moved, not copied, as params can be large. The key exists, so doc["params"] inserts
            // nothing and the id pointer used below stays valid.
            message.Params = std::move(doc["params"]);
        }
        // Tests whether the member is there, not its value: "id": null makes a Request, and only a
        // missing id makes a Notification.
        message.Kind = id ? TMessageKind::Request : TMessageKind::Notification;
        return true;
    }

    const json* result = Member(doc, "result");
    const json* err = Member(doc, "error");
    // Equal tests mean both or neither are present. "result": null counts as present, so a null
    // result is a valid answer.
    if (!id || (result != nullptr) == (err != nullptr))
        return invalid("Invalid request: a response needs an id and one of result or error");
    if (result) {
        message.Kind = TMessageKind::Result;
        message.Result = std::move(doc["result"]);
        return true;
    }
    const json* code = err->is_object() ? Member(*err, "code") : nullptr;
    const json* text = err->is_object() ? Member(*err, "message") : nullptr;
    if (!code || !code->is_number_integer() || !text || !text->is_string())
        return invalid("Invalid request: an error needs an integer code and a message");
    const auto c = code->get<std::int64_t>();
    if (c < std::numeric_limits<int>::min() || c > std::numeric_limits<int>::max())
        return invalid("Invalid request: an error code is out of range");
    message.Kind = TMessageKind::Error;
    message.Error = {static_cast<int>(c), text->get<std::string>()};
    return true;
}

// params should be an object or an array: a null is written out as "params":null, which
// ParseMessage refuses at the other end.
std::string MakeRequest(const json& id, std::string_view method, const json& params)
{
    return Dump(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

std::string MakeNotification(std::string_view method, const json& params)
{
    return Dump(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

std::string MakeResult(const json& id, const json& result)
{
    return Dump(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

// id may be null, for answering a message whose id could not be read.
std::string MakeError(const json& id, int code, std::string_view message)
{
    return Dump(json{
        {"jsonrpc", "2.0"}, {"id", id}, {"error", json{{"code", code}, {"message", message}}}});
}

// ---- Method parameters and results ------------------------------------------------------------

json EncodeLogin(const TLoginParams& p)
{
    return json{{"user", p.User}, {"access", p.Access}, {"verify", p.Verify}};
}

bool DecodeLogin(const json& params, TLoginParams& p, std::string& why)
{
    // The chain stops at the first failure, so why names the first bad member. Empty strings pass,
    // as only the type is checked.
    return RequireObject(params, why) && GetString(params, "user", p.User, why) &&
           GetString(params, "access", p.Access, why) && GetString(params, "verify", p.Verify, why);
}

json EncodeLoginResult(const TLoginResult& r)
{
    return json{{"duz", r.Duz}, {"name", r.Name}};
}

bool DecodeLoginResult(const json& result, TLoginResult& r, std::string& why)
{
    // A result that is not an object takes the same path as a missing "duz", which also keeps
    // Member to objects.
    const json* duz = result.is_object() ? Member(result, "duz") : nullptr;
    if (!duz || !duz->is_number_integer()) {
        why = "\"duz\" must be an integer";
        return false;
    }
    r.Duz = duz->get<std::int64_t>();
    return GetString(result, "name", r.Name, why);
}

json EncodeCall(const TCallParams& p)
{
    return json{{"rpc", p.Rpc}, {"params", EncodeParams(p.Params)}};
}

bool DecodeCall(const json& params, TCallParams& p, std::string& why)
{
    if (!RequireObject(params, why) || !GetString(params, "rpc", p.Rpc, why))
        return false;
    // A call without "params" has no parameters, and the list is cleared in case p is reused. An
    // explicit null is present and not an array, so DecodeParams refuses it.
    const json* list = Member(params, "params");
    if (!list) {
        p.Params.clear();
        return true;
    }
    return DecodeParams(*list, p.Params, why);
}

json EncodeCallResult(const TCallResult& r)
{
    // The flag chooses the form, not the content: a result of no lines goes out as {"lines":[]}
    // and is read back as lines, not as an empty text.
    if (r.IsLines)
        return json{{"lines", r.Lines}};
    return json{{"text", r.Text}};
}

bool DecodeCallResult(const json& result, TCallResult& r, std::string& why)
{
    r = {};
    if (!result.is_object()) {
        why = "the result must be an object";
        return false;
    }
    // "lines" is looked for first, so when both members are present "text" is ignored.
    if (const json* lines = Member(result, "lines")) {
        r.IsLines = true;
        return GetStrings(*lines, r.Lines, "lines", why);
    }
    return GetString(result, "text", r.Text, why);
}

json EncodeHandle(std::int64_t handle)
{
    return json{{"handle", handle}};
}

bool DecodeHandle(const json& value, std::int64_t& handle, std::string& why)
{
    const json* h = value.is_object() ? Member(value, "handle") : nullptr;
    // The type is tested before the value is read. 0 and -3 are refused, as is an unsigned number
    // beyond the signed range; handle is then left unchanged.
    if (!h || !h->is_number_integer() || h->get<std::int64_t>() <= 0 ||
        (h->is_number_unsigned() &&
         h->get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        why = "\"handle\" must be an integer above 0";
        return false;
    }
    handle = h->get<std::int64_t>();
    return true;
}

json EncodeComplete(const TCompleteParams& p)
{
    // A failed job sends its error alone; Lines and Refused are dropped, because DecodeComplete
    // refuses "lines" and "error" together.
    if (p.Failed)
        return json{{"handle", p.Handle}, {"error", p.Error}};
    json params{{"handle", p.Handle}, {"lines", p.Lines}};
    if (p.Refused)
        params[std::string(kRefused)] = true;
    return params;
}

namespace {

// Must equal the start of what MakeNotification gives: nlohmann::json sorts object keys, so
// "jsonrpc", "method" and "params" come in this order. It stops at the opening brace of params
// because the next key differs: "handle" for lines, "error" for a failure.
constexpr std::string_view kCompleteHead = R"({"jsonrpc":"2.0","method":"complete","params":{)";

// True for the bytes a JSON string holds as they are: printable ASCII but the quote and the
// backslash.
bool IsPlain(std::string_view text)
{
    // Bytes from 0x80 up are not plain even in good UTF-8, since their validity has yet to be
    // checked; Line leaves that to the document writer. 0x7F passes, as JSON needs no escape for
    // it.
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

} // namespace

TCompleteWriter::TCompleteWriter(std::int64_t handle)
{
    // For handle 7, one Line("ok") and End(false), the params become {"handle":7,"lines":["ok"]}.
    // With no Line at all the array stays empty and the text is still valid JSON.
    FBytes.append(kCompleteHead);
    FBytes.append("\"handle\":").append(std::to_string(handle)).append(",\"lines\":[");
}

// The text is one array element. Plain text, usually the bulk of a report, is copied between
// quotes without building a json value.
void TCompleteWriter::Line(std::string_view text)
{
    if (!FFirst)
        FBytes += ',';
    FFirst = false;
    if (IsPlain(text)) {
        FBytes += '"';
        FBytes.append(text);
        FBytes += '"';
        return;
    }
    // Escapes, other scripts and bytes that are not UTF-8: as the document writer gives them.
    FBytes.append(json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace));
}

void TCompleteWriter::End(bool refused)
{
    // The brackets close the lines array, params and the message, in that order. "refused" follows
    // "lines" as in sorted order, and is left out when false, just as EncodeComplete does.
    FBytes.append(refused ? "],\"refused\":true}}\n" : "]}}\n");
}

TCompleteFrame CompleteFrame(std::string_view bytes, std::int64_t handle)
{
    if (!bytes.starts_with(kCompleteHead))
        return TCompleteFrame::None;
    const std::string h = std::to_string(handle);
    const std::string_view rest = bytes.substr(kCompleteHead.size());
    // The comma after the number keeps handle 1 from matching a message for 12.
    if (rest.starts_with("\"handle\":" + h + ",\"lines\":[") &&
        (rest.ends_with("]}}\n") || rest.ends_with("],\"refused\":true}}\n")))
        return TCompleteFrame::Lines;
    // "error" sorts before "handle", so for a failure the handle stands at the end and is checked
    // there.
    if (rest.starts_with("\"error\":\"") && rest.ends_with("\",\"handle\":" + h + "}}\n"))
        return TCompleteFrame::Error;
    return TCompleteFrame::None;
}

bool DecodeComplete(const json& params, TCompleteParams& p, std::string& why)
{
    p = {};
    if (!RequireObject(params, why) || !DecodeHandle(params, p.Handle, why))
        return false;
    const json* lines = Member(params, "lines");
    const json* error = Member(params, "error");
    // Equal tests mean both or neither, and neither case says how the job ended.
    if ((lines != nullptr) == (error != nullptr)) {
        why = "a completion carries either \"lines\" or \"error\"";
        return false;
    }
    if (lines) {
        // Looked at only beside "lines"; next to an "error" the member is ignored, whatever its
        // type.
        if (const json* refused = Member(params, "refused")) {
            if (!refused->is_boolean()) {
                why = "\"refused\" must be true or false";
                return false;
            }
            p.Refused = refused->get<bool>();
        }
        return GetStrings(*lines, p.Lines, "lines", why);
    }
    p.Failed = true;
    return GetString(params, "error", p.Error, why);
}

TCompleteRead ReadCompleteWithDocument(std::string& line, ICompleteSink& sink,
                                       std::int64_t& handle, std::string& error,
                                       std::string& why, bool* refused)
{
    // The outputs are reset before anything can fail, so no return leaves a value from an earlier
    // message.
    if (refused)
        *refused = false;
    handle = 0;
    error.clear();
    why.clear();
    TMessage message;
    TError bad;
    // ParseMessage works on a view, so line is unchanged when the answer is Other and can still be
    // handled as another message.
    if (!ParseMessage(line, message, bad) || message.Kind != TMessageKind::Notification ||
        message.Method != kComplete || !message.Params.is_object())
        return TCompleteRead::Other;
    // The handle is read on its own first, so that a Bad result can tell which job it belongs to
    // when only the rest is wrong; a handle of 0 means that it could not be read.
    if (!DecodeHandle(message.Params, handle, why)) {
        handle = 0;
        return TCompleteRead::Bad;
    }
    TCompleteParams done;
    if (!DecodeComplete(message.Params, done, why))
        return TCompleteRead::Bad;
    if (done.Failed) {
        error = std::move(done.Error);
        return TCompleteRead::Error;
    }
    if (refused)
        *refused = done.Refused;
    // The lines are shorter than the message: they go back into its buffer.
    sink.Begin(done.Lines.size());
    std::size_t out = 0;
    for (const std::string& l : done.Lines) {
        // done owns copies of the texts, so overwriting line is harmless. The lines are packed
        // without separators and the sink gets each start: "ab", "" and "c" become "abc" with
        // starts 0, 2 and 2.
        std::memcpy(line.data() + out, l.data(), l.size());
        sink.LineAt(out);
        out += l.size();
    }
    // Cuts off what remains of the JSON text, so the end of line is also the end of the last
    // report line.
    line.resize(out);
    return TCompleteRead::Lines;
}

TCompleteRead ReadComplete(std::string& line, ICompleteSink& sink, std::int64_t& handle,
                           std::string& error, std::string& why, bool* refused)
{
#ifdef WHMR_FAST_READER_NEEDS_AVX2
    // The fast reader was built for processors with AVX2, BMI and carry-less multiply.
    static const bool fast = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("pclmul") &&
                             __builtin_cpu_supports("popcnt");
    // The processor is asked once, at the first call. Without this way out, the fast reader could
    // run instructions the processor does not have.
    if (!fast)
        return ReadCompleteWithDocument(line, sink, handle, error, why, refused);
#endif
    return ReadCompleteFast(line, sink, handle, error, why, refused);
}

// ---- Line framing -----------------------------------------------------------------------------

void TLineFramer::Feed(const char* data, std::size_t size)
{
    // Once a line was too long nothing more is stored, not even a newline that would end it. Next
    // still hands out the complete lines that came before.
    if (FOversize || FTailOversize || size == 0)
        return;
    const std::size_t before = FBuffer.size();
    // Where the unfinished last line begins: after the last newline, old or new.
    const void* nl = memrchr(data, '\n', size);
    // With "abc" held, FTail 0 and "de\nfg" arriving, the newline is at 2, so the tail starts at 3
    // + 2 + 1 = 6 and is 8 - 6 = 2 bytes long. Without a newline the old start stands and the tail
    // just grows.
    const std::size_t tail =
        nl ? before + static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1 : FTail;
    const std::size_t tailLength = before + size - tail;
    // Only the unfinished line is measured here; complete lines are measured in Next. When no
    // newline came, tail can lie before the new data, and the part of the line already stored is
    // cut off too.
    if (tailLength > FLimit) {
        // Keep the complete lines before it; the rest is never stored.
        if (tail < before)
            FBuffer.resize(tail);
        else
            FBuffer.append(data, tail - before);
        FTailOversize = true;
    } else {
        Grow(before + size);
        FBuffer.append(data, size);
    }
    FTail = tail;
}

TLineFramer::TStatus TLineFramer::Next(std::string& line)
{
    if (FOversize)
        return TStatus::Oversize;
    // Resumes where the last search stopped, so a long line arriving in many pieces is not
    // searched from its start each time.
    const std::size_t from = FRead + FScan;
    const void* nl = from < FBuffer.size()
                         ? memchr(FBuffer.data() + from, '\n', FBuffer.size() - from)
                         : nullptr;
    if (!nl) {
        FScan = FBuffer.size() - FRead;
        // A dropped tail leaves the buffer ending just after a newline or empty, so FScan is 0
        // once the last complete line is taken. Only then is the excess reported, after all good
        // lines.
        if (FTailOversize && FScan == 0) {
            FOversize = true;
            FBuffer.clear();
            FBuffer.shrink_to_fit();
            FRead = FScan = FTail = 0;
            return TStatus::Oversize;
        }
        return TStatus::NeedMore;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - FBuffer.data());
    // A line of exactly FLimit bytes passes. A longer one gets here when it arrived with its
    // newline in one Feed, or when SetLimit lowered the limit after it was stored. Lines behind it
    // are discarded as well.
    if (end - FRead > FLimit) {
        FOversize = true;
        FBuffer.clear();
        FBuffer.shrink_to_fit();
        FRead = FScan = FTail = 0;
        return TStatus::Oversize;
    }
    if (FRead == 0 && end + 1 == FBuffer.size()) {
        // The buffer holds just this line, as it does for a big message: hand it over whole.
        FBuffer.resize(end);
        line.swap(FBuffer);
        // The swap brings back the caller's old string. It is emptied and its room serves the next
        // message, unless Compact finds it too large to keep.
        FBuffer.clear();
        FRead = FBuffer.size();
        FScan = 0;
        Compact();
        return TStatus::Line;
    }
    // Other bytes follow this line, so it is copied out and the buffer stays; FRead then steps
    // over the newline.
    line.assign(FBuffer, FRead, end - FRead);
    FRead = end + 1;
    FScan = 0;
    Compact();
    return TStatus::Line;
}

void TLineFramer::Grow(std::size_t size)
{
    if (size <= FBuffer.capacity())
        return;
    // Big buffers grow fourfold: fewer copies of what was read so far.
    const std::size_t room =
        std::max(size, FBuffer.capacity() * (FBuffer.capacity() < kHugeFrom ? 2 : 4));
    // Below the threshold a plain reserve will do. Doubling takes 1 MiB to 2 MiB; from 8 MiB on,
    // fourfold growth gives 32 MiB.
    if (room < kHugeFrom) {
        FBuffer.reserve(room);
        return;
    }
    // A big message is written once, front to back, and may become a report's buffer: huge
    // pages spare the kernel a fault for every 4 KiB of it (on systems where transparent huge
    // pages are given to programs that ask).
    std::string bigger;
    bigger.reserve(room);
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(bigger.data());
    // The start is rounded up and the end down to 2 MiB, so the advice stays inside this
    // allocation. A block at 5 MiB with 8 MiB of room gives 6 to 12 MiB.
    const std::uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = (begin + room) & ~(kHuge - 1);
    // The result is ignored because this is only a hint: if it is refused, the buffer works with
    // ordinary pages.
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    // Copied after the advice, since pages touched before it would already have been given out as
    // small ones.
    bigger.append(FBuffer);
    FBuffer.swap(bigger);
}

void TLineFramer::Compact()
{
    // Everything is taken, so no tail exists and all positions can return to 0 without moving a
    // byte.
    if (FRead == FBuffer.size()) {
        FBuffer.clear();
        if (FBuffer.capacity() > kKeptCapacity)
            std::string().swap(FBuffer); // a big message's room is not kept for the next
        FTail = 0;
        FRead = 0;
    } else if (FRead > (std::size_t{1} << 20) && FRead > FBuffer.size() / 2) {
        // Done only when more than 1 MiB is taken and that is over half of the buffer, so fewer
        // bytes move than are freed: with 3 of 5 MiB taken, 2 MiB move. FTail is never before
        // FRead, so the subtraction cannot wrap; FScan counts from FRead and needs no change.
        FBuffer.erase(0, FRead);
        FTail -= FRead;
        FRead = 0;
    }
}

} // namespace wire
