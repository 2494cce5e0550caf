#pragma once

// The wire's messages as JSON documents (nlohmann-json): parsing a line into a message,
// building the line of a request, notification, result or error, and encoding and decoding the
// params and results of each method (see WireProtocol.h for the methods and the plain types).
// For the server and the client's session implementation; a unit that only handles the plain
// types includes WireProtocol.h instead and does not compile the JSON library.
//
// Decoders return false with a reason (for an InvalidParams error) when the shape is wrong.
// Builders return one complete line, newline included; text that is not valid UTF-8 is written
// with replacement characters rather than failing.

#include "WireProtocol.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wire {

using json = nlohmann::json;

// ---- Parameters -------------------------------------------------------------------------------

json EncodeParam(const TParam& param);
// False with a reason for anything but one of the five forms: an int out of the 32-bit range,
// an int64 text that is not a canonical decimal integer in range, a chr that is not exactly
// one character, a list entry that is not a pair of strings.
bool DecodeParam(const json& value, TParam& param, std::string* why);
json EncodeParams(const TParamList& params);
bool DecodeParams(const json& value, TParamList& params, std::string* why);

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

// How deep a message may nest and how many values it may hold. A document costs far more than
// its text: some 100 bytes for each byte of nested or empty brackets. So the bounds are checked
// over the bytes before anything is built, and a line within them costs its length and at most
// about 100 MB more. A request nests 6 deep (the pairs of a keyed list) and holds about three
// values for each item of its keyed lists; the server's answers and completions may hold
// millions of lines, so the client bounds only their depth.
struct TReadBounds
{
    std::size_t Depth = 0;  // arrays and objects within one another; the message itself is 1
    std::size_t Values = 0; // every value: the message, each member, each array element
};
inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::size_t kMaxValues = std::size_t{1} << 20;
inline constexpr TReadBounds kRequestBounds{kMaxDepth, kMaxValues};
inline constexpr TReadBounds kAnswerBounds{kMaxDepth, static_cast<std::size_t>(-1)};

// False with a reason (for an InvalidRequest error) when the text nests deeper or holds more
// values than the bounds, read as JSON; it stops at the first byte beyond them. Text that is
// not JSON may pass: the parser refuses it.
bool WithinBounds(std::string_view text, const TReadBounds& bounds, std::string* why);

// Parses one line (its newline already removed; a trailing carriage return is allowed). On
// failure fills error with ParseError or InvalidRequest and message.Id with the request's id
// when it could be read (null otherwise), so that the error response can name it. A line beyond
// the bounds is InvalidRequest, with a null id: nothing of it is read.
bool ParseMessage(std::string_view line, TMessage& message, TError& error,
                  const TReadBounds& bounds = kRequestBounds);

std::string MakeRequest(const json& id, std::string_view method, const json& params);
std::string MakeNotification(std::string_view method, const json& params);
std::string MakeResult(const json& id, const json& result);
std::string MakeError(const json& id, int code, std::string_view message);
inline std::string MakeError(const json& id, TErrorCode code, std::string_view message)
{
    return MakeError(id, static_cast<int>(code), message);
}

// ---- Method parameters and results ------------------------------------------------------------

json EncodeLogin(const TLoginParams& p);
bool DecodeLogin(const json& params, TLoginParams& p, std::string* why);

json EncodeLoginResult(const TLoginResult& r);
bool DecodeLoginResult(const json& result, TLoginResult& r, std::string* why);

json EncodeCall(const TCallParams& p);
bool DecodeCall(const json& params, TCallParams& p, std::string* why);

json EncodeCallResult(const TCallResult& r);
bool DecodeCallResult(const json& result, TCallResult& r, std::string* why);

// The result of start and the params of cancel: {handle}, the handle above 0.
json EncodeHandle(std::int64_t handle);
bool DecodeHandle(const json& value, std::int64_t& handle, std::string* why);

// The whole complete notification's params as a document; TCompleteWriter (CompleteWrite.h)
// writes the same bytes without one.
json EncodeComplete(const TCompleteParams& p);
bool DecodeComplete(const json& params, TCompleteParams& p, std::string* why);

// progress {handle, done, total?}: done 0 or more, total (when present) at least done.
json EncodeProgress(const TProgressParams& p);
bool DecodeProgress(const json& params, TProgressParams& p, std::string* why);

} // namespace wire
