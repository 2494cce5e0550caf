#pragma once

// The wire between the host application and the server: JSON-RPC 2.0, one message per line of
// UTF-8 JSON ending in a newline. Shared by both ends; no Qt, no GT.M.
//
// This header holds the protocol's values as plain types, with no JSON library: what a unit
// that only passes parameters, limits or method names around needs. The messages as JSON
// (parsing, building, the method encoders and decoders) are in WireJson.h; line framing in
// LineFramer.h; the complete notification's writer in CompleteWrite.h, its readers in
// CompleteRead.h. This header includes those three.
//
// Methods (params -> result):
//   login    {user, access, verify}  -> {duz, name, keys}
//            keys: the names of the keys the user holds ("WH REPORTS", "WH MANAGER",
//            "WH ADMIN"); a reply without keys (an older server) means every key.
//   call     {rpc, params}           -> {text} or {lines}
//   start    {rpc, params}           -> {handle}          (handle > 0)
//   cancel   {handle}                -> {}                (no complete follows)
//   complete {handle, lines} or {handle, error}           (notification, server to client)
//            with lines, "refused": true when the report procedure refused to make the
//            report: its lines then say why (the first refusal line begins "The report could
//            not be made:"); they are shown as any report is, the flag only tells a program
//            that no report was made. Absent means false.
//            A counting report's completion may also carry "table": {columns: [heading,
//            name...], rows: [[label, n...]...], series?: {columns, groups: [{name, rows}]}}:
//            the numbers of the report's table (series: the figures of each saved snapshot),
//            which the lines do not depend on. A reader that does not know it skips it.
//   progress {handle, done, total?}                       (notification, server to client)
//            how far a running job is: units done and, when known before the walk, their
//            total (done never exceeds it). At most four a second, only while the client has
//            the job, none after its complete; an older server sends none, and a client
//            ignores notifications and members it does not know.
// A complete notification may carry a report of millions of lines: ReadComplete reads it
// straight into the receiver's buffer; every other message is read by ParseMessage (WireJson.h).
// A request nests at most 64 deep and holds at most 1,048,576 values (kRequestBounds in
// WireJson.h): a line beyond that is answered with InvalidRequest, unread, and the connection
// goes on. What the server sends is bounded in depth only (reports have millions of lines).
// A server may turn a TCP connection away before sign-on: once TLS is up it sends one error
// with a null id, unasked, and closes. A client shows its message (an older one does); the
// code says why:
//   LimitExceeded  the server is busy ("The server is busy: too many connections ...")
//   NotPrimary     a secondary of a replicated set, which signs no one on: the message begins
//                  with kNotPrimaryText; when the primary's client address is known it ends
//                  "The primary is at HOST:PORT." and data is {"primary": "HOST:PORT"}
//                  (IPv6 as [ADDRESS]:PORT). A client given several servers tries that one.
// Before a successful login every other method is refused (NotLoggedIn). On the local socket the
// peer is logged in by its credentials; a login there with empty user, access and verify just
// answers {duz, name} of that user, which the client asks for to show who it is.
// Two procedures of call tell a client the server's rules before it sends a value (neither
// needs a key; a server without them answers MethodNotFound, and a client then keeps its own
// behaviour):
//   ZEMOWH LIMITS          () -> {lines}: one line per parameter of each procedure,
//            "procedure^parameter number^kind^maximum^most items^longest key^name"; maximum in
//            bytes of UTF-8 (of each value for a list; list pieces empty for other kinds). The
//            table names every procedure with parameters the server has, so a client learns
//            from it which procedures exist. Asked once per connection, after login.
//   ZEMOWHRP CHKRANGE      (chr kind, txt range) -> {text}: "1", or "0^fault^reason^rule" for
//            a range that the check of its kind refuses (kind "A" age groups as VALAGERG, "N"
//            numeric as VALNUMRG, "F" text as VALTXTRG); fault "reversed" (the ends in the
//            wrong order) or "format"; reason and rule are sentences for the user. One value
//            is a range of one for "N" and "F" ("50" is 50-50), not for "A".
// A parameter is an object with one key:
//   {"int": 5} {"int64": "9002086"} {"chr": "P"} {"txt": "..."}
//   {"list": [["\"BWCC\",\"12\"", "value"], ...]}         (subscript text and value, in order)

#include "CompleteRead.h"
#include "CompleteWrite.h"
#include "LineFramer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wire {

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
    NoKey = -32004,          // the user lacks the key the call needs; the message names it
                             // ("You do not hold the key this needs: WH REPORTS.")
    NotPrimary = -32005,     // before sign-on: this server is a secondary (see above)
};

inline constexpr std::string_view kNotPrimaryText = "This server is not the primary.";
// What follows the address in a NotPrimary message that names the primary.
inline constexpr std::string_view kPrimaryIsAt = "The primary is at ";

inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kCall = "call";
inline constexpr std::string_view kStart = "start";
inline constexpr std::string_view kCancel = "cancel";
inline constexpr std::string_view kComplete = "complete";
inline constexpr std::string_view kRefused = "refused"; // member of complete's params
inline constexpr std::string_view kTable = "table";     // member of complete's params
inline constexpr std::string_view kProgress = "progress";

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

// ---- Method parameters and results ------------------------------------------------------------
// Their encoders and decoders are in WireJson.h.

struct TLoginParams
{
    std::string User;
    std::string Access;
    std::string Verify;
};

struct TLoginResult
{
    std::int64_t Duz = 0;
    std::string Name;
    std::vector<std::string> Keys; // the keys held, when HasKeys
    bool HasKeys = false;          // false: the reply named none, so every key
};

// The params of call and start.
struct TCallParams
{
    std::string Rpc;
    TParamList Params;
};

// The result of call: a text or lines, as the server's procedure table says.
struct TCallResult
{
    bool IsLines = false;
    std::string Text;
    std::vector<std::string> Lines;
};

// The params of the complete notification: the job's lines, or the error that ended it.
struct TCompleteParams
{
    std::int64_t Handle = 0;
    bool Failed = false;
    std::vector<std::string> Lines; // when not Failed
    std::string Error;              // when Failed
    bool Refused = false;           // when not Failed: the report says it could not be made
    std::string Table = {};         // when not Failed: the table part as JSON text, or empty
};

struct TProgressParams
{
    std::int64_t Handle = 0;
    std::int64_t Done = 0;
    std::int64_t Total = -1; // -1: not known
    bool operator==(const TProgressParams&) const = default;
};

} // namespace wire
