// JSON-RPC messages: reading one line into a message, writing the line of each kind of
// message, and the params and results of the methods.
#include "WireJson.h"

#include <cstdint>
#include <limits>

namespace wire {

namespace {

// A line break inside a string value is written as the escape \n, so the newline added at the end
// is the only raw one and the reader's framing by lines holds.
std::string Dump(const json& value)
{
    std::string line = value.dump(-1, ' ', false, json::error_handler_t::replace);
    line += '\n';
    return line;
}

// is_number_integer holds for signed and unsigned integers but not for floats, so 7 passes while
// 7.0, true and [7] do not.
bool IsValidId(const json& id)
{
    return id.is_null() || id.is_string() || id.is_number_integer();
}

// Null means the member is absent; a member written as null gives a pointer to a JSON null, and
// ParseMessage relies on that difference. The pointer leads into object, so it is valid only while
// object lives and keeps that member.
const json* Member(const json& object, const char* name)
{
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// A missing member, a member of another type and an object that is no object all give the same
// reason. On failure out keeps its old value. Here and in the decoders below, why is written
// without a null test, so the caller must pass a string.
bool GetString(const json& object, const char* name, std::string& out, std::string* why)
{
    const json* v = object.is_object() ? Member(object, name) : nullptr;
    if (!v || !v->is_string()) {
        *why = std::string("\"") + name + "\" must be a string";
        return false;
    }
    out = v->get<std::string>();
    return true;
}

// Takes the array itself, not the object holding it; name only serves the reason. On a bad item
// out keeps the strings read before it, so its content counts only when the result is true.
bool GetStrings(const json& value, std::vector<std::string>& out, const char* name,
                std::string* why)
{
    if (!value.is_array()) {
        *why = std::string("\"") + name + "\" must be an array of strings";
        return false;
    }
    out.clear();
    out.reserve(value.size());
    for (const json& item : value) {
        if (!item.is_string()) {
            *why = std::string("\"") + name + "\" must be an array of strings";
            return false;
        }
        out.push_back(item.get<std::string>());
    }
    return true;
}

// ParseMessage lets an array through as params and leaves absent params null; both end here for
// the methods, which take their parameters by name.
bool RequireObject(const json& value, std::string* why)
{
    if (value.is_object())
        return true;
    *why = "params must be an object";
    return false;
}

} // namespace

// ---- Messages ---------------------------------------------------------------------------------

bool ParseMessage(std::string_view line, TMessage& message, TError& error,
                  const TReadBounds& bounds)
{
    // Clears what an earlier line left in a reused message, so Id is null on each failure that
    // comes before the id is read.
    message = {};
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // The parser would take a NUL byte for the end of the text and read the message before it.
    if (line.find('\0') != std::string_view::npos) {
        error = {static_cast<int>(TErrorCode::ParseError), "Parse error"};
        return false;
    }
    if (std::string why; !WithinBounds(line, bounds, &why)) {
        error = {static_cast<int>(TErrorCode::InvalidRequest), "Invalid request: " + why};
        return false;
    }
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // tested next.
    json doc = json::parse(line, nullptr, false);
    if (doc.is_discarded()) {
        error = {static_cast<int>(TErrorCode::ParseError), "Parse error"};
        return false;
    }
    // Sets the error and returns false, so that each check below can refuse in a single return
    // statement.
    const auto invalid = [&](std::string text) {
        error = {static_cast<int>(TErrorCode::InvalidRequest), std::move(text)};
        return false;
    };
    if (!doc.is_object())
        return invalid("Invalid request: a message must be a JSON object");
    // The id is stored before the other members are checked, so that a message with, say, a wrong
    // "jsonrpc" is still answered under its own id. An id of a wrong type is left null here and
    // refused only after the version check.
    const json* id = Member(doc, "id");
    if (id && IsValidId(*id))
        message.Id = *id;
    const json* version = Member(doc, "jsonrpc");
    if (!version || *version != "2.0")
        return invalid("Invalid request: \"jsonrpc\" must be \"2.0\"");
    if (id && !IsValidId(*id))
        return invalid("Invalid request: \"id\" must be an integer, a string or null");

    // A "method" member decides the kind first: a message that also has "result" or "error" is
    // still a request or notification, and those members are ignored.
    if (const json* method = Member(doc, "method")) {
        if (!method->is_string())
            return invalid("Invalid request: \"method\" must be a string");
        message.Method = method->get<std::string>();
        if (const json* params = Member(doc, "params")) {
            if (!params->is_object() && !params->is_array())
                return invalid("Invalid request: \"params\" must be an object or an array");
            // Moved, not copied, since params can be large. The move goes through doc because the
            // pointer is const; it leaves a null in place of the value and does not disturb the id
            // pointer used below.
            message.Params = std::move(doc["params"]);
        }
        // Presence counts, not value: "id": null makes a Request with a null id, and only a
        // message without the member is a Notification.
        message.Kind = id ? TMessageKind::Request : TMessageKind::Notification;
        return true;
    }

    const json* result = Member(doc, "result");
    const json* err = Member(doc, "error");
    // The comparison is true when both or neither are present. "result": null counts as present,
    // so it is a valid answer, and so is an error whose id is null.
    if (!id || (result != nullptr) == (err != nullptr))
        return invalid("Invalid request: a response needs an id and one of result or error");
    if (result) {
        message.Kind = TMessageKind::Result;
        message.Result = std::move(doc["result"]);
        return true;
    }
    // Only the code and the message are kept; other members of the error, such as data, are
    // dropped because TError has no place for them.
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

// params must be an object or an array, empty if there is nothing to pass: a null would be written
// as "params":null, which ParseMessage refuses.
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

// A null id is written as "id":null rather than left out, since ParseMessage refuses a response
// without the member.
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

// Stops at the first member that fails, so why names that one; the fields before it are already
// filled.
bool DecodeLogin(const json& params, TLoginParams& p, std::string* why)
{
    return RequireObject(params, why) && GetString(params, "user", p.User, why) &&
           GetString(params, "access", p.Access, why) && GetString(params, "verify", p.Verify, why);
}

json EncodeLoginResult(const TLoginResult& r)
{
    json out{{"duz", r.Duz}, {"name", r.Name}};
    // An empty list is still written when HasKeys is set: "keys":[] means the user holds none,
    // whereas leaving the member out means every key.
    if (r.HasKeys)
        out["keys"] = r.Keys;
    return out;
}

bool DecodeLoginResult(const json& result, TLoginResult& r, std::string* why)
{
    const json* duz = result.is_object() ? Member(result, "duz") : nullptr;
    if (!duz || !duz->is_number_integer()) {
        *why = "\"duz\" must be an integer";
        return false;
    }
    r.Duz = duz->get<std::int64_t>();
    if (!GetString(result, "name", r.Name, why))
        return false;
    // An older server sends no keys: its users may do everything.
    r.Keys.clear();
    // Stays false until the whole array has been read. As false also stands for every key, a
    // caller must not use r after a failure.
    r.HasKeys = false;
    const json* keys = Member(result, "keys");
    if (!keys)
        return true;
    if (!keys->is_array()) {
        *why = "\"keys\" must be an array of texts";
        return false;
    }
    for (const json& key : *keys) {
        if (!key.is_string()) {
            *why = "\"keys\" must be an array of texts";
            return false;
        }
        r.Keys.push_back(key.get<std::string>());
    }
    r.HasKeys = true;
    return true;
}

json EncodeCall(const TCallParams& p)
{
    return json{{"rpc", p.Rpc}, {"params", EncodeParams(p.Params)}};
}

bool DecodeCall(const json& params, TCallParams& p, std::string* why)
{
    if (!RequireObject(params, why) || !GetString(params, "rpc", p.Rpc, why))
        return false;
    // A call without "params" is a call with an empty list; "params": null is not, and
    // DecodeParams refuses it.
    const json* list = Member(params, "params");
    if (!list) {
        p.Params.clear();
        return true;
    }
    return DecodeParams(*list, p.Params, why);
}

json EncodeCallResult(const TCallResult& r)
{
    if (r.IsLines)
        return json{{"lines", r.Lines}};
    return json{{"text", r.Text}};
}

bool DecodeCallResult(const json& result, TCallResult& r, std::string* why)
{
    r = {};
    if (!result.is_object()) {
        *why = "the result must be an object";
        return false;
    }
    // "lines" takes precedence: when it is present, "text" is not looked at, and a malformed
    // "lines" fails without falling back to it.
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

bool DecodeHandle(const json& value, std::int64_t& handle, std::string* why)
{
    const json* h = value.is_object() ? Member(value, "handle") : nullptr;
    // The parser stores integers without a minus sign as unsigned, so one can exceed the int64
    // range: 9223372036854775808 is refused, not taken as a negative handle.
    if (!h || !h->is_number_integer() || h->get<std::int64_t>() <= 0 ||
        (h->is_number_unsigned() &&
         h->get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        *why = "\"handle\" must be an integer above 0";
        return false;
    }
    handle = h->get<std::int64_t>();
    return true;
}

json EncodeComplete(const TCompleteParams& p)
{
    if (p.Failed)
        return json{{"handle", p.Handle}, {"error", p.Error}};
    // The JSON object keeps its members sorted by name, so the line reads handle, lines, refused,
    // table whatever the order of insertion here.
    json params{{"handle", p.Handle}, {"lines", p.Lines}};
    if (p.Refused)
        params[std::string(kRefused)] = true;
    // Table holds JSON text; it is parsed so that it goes out as a nested object and not as a
    // quoted string.
    if (!p.Table.empty())
        params[std::string(kTable)] = json::parse(p.Table, nullptr, false);
    return params;
}

bool DecodeComplete(const json& params, TCompleteParams& p, std::string* why)
{
    p = {};
    if (!RequireObject(params, why) || !DecodeHandle(params, p.Handle, why))
        return false;
    const json* lines = Member(params, "lines");
    const json* error = Member(params, "error");
    // True when both or neither are present; past this test a null lines pointer means the job
    // failed.
    if ((lines != nullptr) == (error != nullptr)) {
        *why = "a completion carries either \"lines\" or \"error\"";
        return false;
    }
    // "refused" and "table" are read only beside "lines"; in a failed completion they are ignored.
    if (lines) {
        if (const json* refused = Member(params, "refused")) {
            if (!refused->is_boolean()) {
                *why = "\"refused\" must be true or false";
                return false;
            }
            p.Refused = refused->get<bool>();
        }
        // The table part is optional and only ever an addition: one of another shape is left out.
        if (const json* table = Member(params, "table"); table && table->is_object())
            p.Table = table->dump(-1, ' ', false, json::error_handler_t::replace);
        return GetStrings(*lines, p.Lines, "lines", why);
    }
    p.Failed = true;
    return GetString(params, "error", p.Error, why);
}

json EncodeProgress(const TProgressParams& p)
{
    json params{{"handle", p.Handle}, {"done", p.Done}};
    // A total of 0 is known and is written; only a negative one, the mark for unknown, is left
    // out.
    if (p.Total >= 0)
        params["total"] = p.Total;
    return params;
}

bool DecodeProgress(const json& params, TProgressParams& p, std::string* why)
{
    p = {};
    if (!RequireObject(params, why) || !DecodeHandle(params, p.Handle, why))
        return false;
    // An absent member passes and leaves the default, which keeps Total at -1. An unsigned value
    // above the int64 range turns negative in get and is refused by the same test as -1.
    const auto count = [&](const char* name, std::int64_t* out) {
        const json* v = Member(params, name);
        if (!v)
            return true;
        if (!v->is_number_integer() || v->get<std::int64_t>() < 0) {
            *why = std::string("\"") + name + "\" must be an integer of 0 or more";
            return false;
        }
        *out = v->get<std::int64_t>();
        return true;
    };
    // Needed because count accepts absence: without it a message lacking "done" would read as 0
    // done.
    if (!Member(params, "done")) {
        *why = "a progress carries \"done\"";
        return false;
    }
    if (!count("done", &p.Done) || !count("total", &p.Total))
        return false;
    // With no total the comparison is skipped: done 5 alone passes, done 5 of 3 is refused, and 0
    // of 0 passes.
    if (p.Total >= 0 && p.Done > p.Total) {
        *why = "\"done\" exceeds \"total\"";
        return false;
    }
    return true;
}

} // namespace wire
