#pragma once

// The wire between the host application and the server: JSON-RPC 2.0, one message per line of
// UTF-8 JSON ending in a newline. Shared by both ends; no Qt, no GT.M.
//
// Methods (params -> result):
//   login    {user, access, verify}  -> {duz, name}
//   call     {rpc, params}           -> {text} or {lines}
//   start    {rpc, params}           -> {handle}          (handle > 0)
//   cancel   {handle}                -> {}                (no complete follows)
//   complete {handle, lines} or {handle, error}           (notification, server to client)
//            with lines, "refused": true when the report procedure refused to make the
//            report: its lines then say why (the first refusal line begins "The report could
//            not be made:"); they are shown as any report is, the flag only tells a program
//            that no report was made. Absent means false.
// A complete notification may carry a report of millions of lines: ReadComplete reads it
// straight into the receiver's buffer; every other message is read by ParseMessage.
// Before a successful login every other method is refused (NotLoggedIn). On the local socket the
// peer is logged in by its credentials; a login there with empty user, access and verify just
// answers {duz, name} of that user, which the client asks for to show who it is.
// A parameter is an object with one key:
//   {"int": 5} {"int64": "9002086"} {"chr": "P"} {"txt": "..."}
//   {"list": [["\"BWCC\",\"12\"", "value"], ...]}         (subscript text and value, in order)

#include "CompleteRead.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wire {

using json = nlohmann::json;

// Error codes of error responses.
enum class TErrorCode : int
{
    ParseError = -32700,     // not JSON
    InvalidRequest = -32600, // JSON, but not a JSON-RPC 2.0 message
    MethodNotFound = -32601, // unknown method or procedure
    InvalidParams = -32602,  // bad parameters
    NotLoggedIn = -32001,    // any method but login before a successful login
    MError = -32002,         // the procedure failed; the message is the M error text
    LimitExceeded = -32003,  // a message, a parameter count or another limit was exceeded
};

inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kCall = "call";
inline constexpr std::string_view kStart = "start";
inline constexpr std::string_view kCancel = "cancel";
inline constexpr std::string_view kComplete = "complete";
inline constexpr std::string_view kRefused = "refused"; // member of complete's params

// Line limits: any line once logged in, and any line before.
inline constexpr std::size_t kDefaultLineLimit = std::size_t{64} << 20;
inline constexpr std::size_t kLoginLineLimit = std::size_t{16} << 10;

struct TError
{
    int Code = 0;
    std::string Message;
    bool operator==(const TError&) const = default;
};

// ---- Parameters -------------------------------------------------------------------------------

enum class TParamKind
{
    Int,
    Int64,
    Chr,
    Txt,
    List
};

struct TPair
{
    std::string Key;
    std::string Value;
    bool operator==(const TPair&) const = default;
};

struct TParam
{
    TParamKind Kind = TParamKind::Txt;
    std::int64_t Number = 0;  // Int (32-bit range), Int64
    std::string Text;         // Chr (one character), Txt
    std::vector<TPair> Pairs; // List

    static TParam Int(std::int32_t n) { return {TParamKind::Int, n, {}, {}}; }
    static TParam Int64(std::int64_t n) { return {TParamKind::Int64, n, {}, {}}; }
    static TParam Chr(std::string c) { return {TParamKind::Chr, 0, std::move(c), {}}; }
    static TParam Txt(std::string s) { return {TParamKind::Txt, 0, std::move(s), {}}; }
    static TParam List(std::vector<TPair> l) { return {TParamKind::List, 0, {}, std::move(l)}; }

    bool operator==(const TParam&) const = default;
};

using TParamList = std::vector<TParam>;

json EncodeParam(const TParam& param);
// False with a reason for anything but one of the five forms: an int out of the 32-bit range,
// an int64 text that is not a canonical decimal integer in range, a chr that is not exactly
// one character, a list entry that is not a pair of strings.
bool DecodeParam(const json& value, TParam& param, std::string& why);
json EncodeParams(const TParamList& params);
bool DecodeParams(const json& value, TParamList& params, std::string& why);

// ---- Messages ---------------------------------------------------------------------------------

enum class TMessageKind
{
    Request,      // method and id
    Notification, // method, no id
    Result,       // id and result
    Error         // id (null when the request's id could not be read) and error
};

struct TMessage
{
    TMessageKind Kind = TMessageKind::Request;
    json Id;            // integer, string or null
    std::string Method; // Request, Notification
    json Params;        // Request, Notification: object, array or null when absent
    json Result;        // Result
    TError Error;       // Error
};

// Parses one line (its newline already removed; a trailing carriage return is allowed). On
// failure fills error with ParseError or InvalidRequest and message.Id with the request's id
// when it could be read (null otherwise), so that the error response can name it.
bool ParseMessage(std::string_view line, TMessage& message, TError& error);

// Each builder returns one complete line, newline included. Text that is not valid UTF-8 is
// written with replacement characters rather than failing.
std::string MakeRequest(const json& id, std::string_view method, const json& params);
std::string MakeNotification(std::string_view method, const json& params);
std::string MakeResult(const json& id, const json& result);
std::string MakeError(const json& id, int code, std::string_view message);
inline std::string MakeError(const json& id, TErrorCode code, std::string_view message)
{
    return MakeError(id, static_cast<int>(code), message);
}

// ---- Method parameters and results ------------------------------------------------------------
// Decoders return false with a reason (for an InvalidParams error) when the shape is wrong.

struct TLoginParams
{
    std::string User;
    std::string Access;
    std::string Verify;
};
json EncodeLogin(const TLoginParams& p);
bool DecodeLogin(const json& params, TLoginParams& p, std::string& why);

struct TLoginResult
{
    std::int64_t Duz = 0;
    std::string Name;
};
json EncodeLoginResult(const TLoginResult& r);
bool DecodeLoginResult(const json& result, TLoginResult& r, std::string& why);

// The params of call and start.
struct TCallParams
{
    std::string Rpc;
    TParamList Params;
};
json EncodeCall(const TCallParams& p);
bool DecodeCall(const json& params, TCallParams& p, std::string& why);

// The result of call: a text or lines, as the server's procedure table says.
struct TCallResult
{
    bool IsLines = false;
    std::string Text;
    std::vector<std::string> Lines;
};
json EncodeCallResult(const TCallResult& r);
bool DecodeCallResult(const json& result, TCallResult& r, std::string& why);

// The result of start and the params of cancel: {handle}, the handle above 0.
json EncodeHandle(std::int64_t handle);
bool DecodeHandle(const json& value, std::int64_t& handle, std::string& why);

// The params of the complete notification: the job's lines, or the error that ended it.
struct TCompleteParams
{
    std::int64_t Handle = 0;
    bool Failed = false;
    std::vector<std::string> Lines; // when not Failed
    std::string Error;              // when Failed
    bool Refused = false;           // when not Failed: the report says it could not be made
};
json EncodeComplete(const TCompleteParams& p);
bool DecodeComplete(const json& params, TCompleteParams& p, std::string& why);

// Writes the complete notification of a job's lines piece by piece, in the very bytes that
// MakeNotification(kComplete, EncodeComplete(...)) gives for them, so that a report of millions
// of lines goes out without a document of it: Line for each line in order, End once after the
// last (newline included); Bytes() holds what is written and not yet taken (clear it once
// sent on).
class TCompleteWriter final
{
public:
    explicit TCompleteWriter(std::int64_t handle);
    void Line(std::string_view text);
    void End(bool refused);
    std::string& Bytes() { return FBytes; }

private:
    std::string FBytes;
    bool FFirst = true;
};

// What the bytes of one whole line (newline included) are, as far as their frame tells: the
// complete notification of handle with lines, or with an error, or None (anything else: cut
// short, another handle, another message). The frame is the start up to the first member and
// the end; what lies between is not read.
enum class TCompleteFrame
{
    None,
    Lines,
    Error
};
TCompleteFrame CompleteFrame(std::string_view bytes, std::int64_t handle);

// ICompleteSink, TCompleteRead and ReadComplete: see CompleteRead.h.
// The same as ReadComplete through a document of the whole message (nlohmann-json): used where
// the processor lacks the instructions of the fast reader, and by tests to compare the two.
TCompleteRead ReadCompleteWithDocument(std::string& line, ICompleteSink& sink,
                                       std::int64_t& handle, std::string& error,
                                       std::string& why, bool* refused = nullptr);

// ---- Line framing -----------------------------------------------------------------------------

// Splits received bytes into lines. A line longer than the limit, or unfinished bytes beyond
// it, make the framer oversize for good: the connection is to be answered with LimitExceeded
// and closed. Bytes beyond the limit are not kept.
class TLineFramer final
{
public:
    enum class TStatus
    {
        Line,     // a line was taken
        NeedMore, // no complete line yet
        Oversize  // the limit was exceeded
    };

    explicit TLineFramer(std::size_t limit = kDefaultLineLimit) : FLimit(limit) {}
    TLineFramer(const TLineFramer&) = delete;
    TLineFramer& operator=(const TLineFramer&) = delete;

    // The limit applies to each line's length without its newline.
    void SetLimit(std::size_t limit) { FLimit = limit; }
    std::size_t Limit() const { return FLimit; }

    void Feed(const char* data, std::size_t size);
    void Feed(std::string_view bytes) { Feed(bytes.data(), bytes.size()); }
    // Takes the next line, without its newline.
    TStatus Next(std::string& line);
    bool IsOversize() const { return FOversize; }
    // Bytes held that are not yet part of a complete line taken.
    std::size_t Pending() const { return FBuffer.size() - FRead; }
    // Bytes of memory the framer holds on to.
    std::size_t Held() const { return FBuffer.capacity(); }

private:
    void Grow(std::size_t size);
    void Compact();

    std::string FBuffer;
    std::size_t FRead = 0; // start of the first line not taken
    std::size_t FScan = 0; // bytes from FRead known to hold no newline
    std::size_t FTail = 0; // start of the unfinished last line
    std::size_t FLimit;
    bool FTailOversize = false; // the unfinished last line was dropped for its length
    bool FOversize = false;
};

} // namespace wire
