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
bool DecodeLogin(const json& params, TLoginParams& p, std::string& why);

json EncodeLoginResult(const TLoginResult& r);
bool DecodeLoginResult(const json& result, TLoginResult& r, std::string& why);

json EncodeCall(const TCallParams& p);
bool DecodeCall(const json& params, TCallParams& p, std::string& why);

json EncodeCallResult(const TCallResult& r);
bool DecodeCallResult(const json& result, TCallResult& r, std::string& why);

// The result of start and the params of cancel: {handle}, the handle above 0.
json EncodeHandle(std::int64_t handle);
bool DecodeHandle(const json& value, std::int64_t& handle, std::string& why);

// The whole complete notification's params as a document; TCompleteWriter (CompleteWrite.h)
// writes the same bytes without one.
json EncodeComplete(const TCompleteParams& p);
bool DecodeComplete(const json& params, TCompleteParams& p, std::string& why);

} // namespace wire
