#pragma once

// Answers given before a client signs on, and the audit of connections the listener refused.
//
// AnswerBeforeSignOn is the one way a connection is turned away once accepted: it finishes the
// TLS handshake (so the client learns why, not that TLS failed), sends one JSON-RPC error with
// a null id, lets the client read it and closes. The listener runs it in a small pool of
// processes of its own (kRefusalPool); with that pool full, a refused client is only closed.
//
// TRefusals gathers refusals and evictions per address and reason, and writes one audit line
// for each with its count once per interval, so a flood of connections costs a line, not one
// per connection.

#include "WireJson.h"

#include <chrono>
#include <map>
#include <string>
#include <utility>

typedef struct ssl_ctx_st SSL_CTX;

inline constexpr int kRefusalPool = 4;
inline constexpr int kRefusalTimeoutMs = 2000; // the handshake, and the answer's write

inline constexpr const char* kBusyText =
    "The server is busy: too many connections are waiting to sign on. Try again in a moment.";

// In a process of its own: answers client (TLS on tls, plain when null) with code and text
// (and data when it is not null), then closes it. Returns the process's exit status.
int AnswerBeforeSignOn(int client, SSL_CTX* tls, wire::TErrorCode code, const std::string& text,
                       const wire::json& data = nullptr);

// A secondary's answer to a TCP client: "not the primary", naming primary (HOST:PORT) when it
// is not empty, in the text and as data {"primary": HOST:PORT}.
std::string NotPrimaryText(const std::string& primary);
wire::json NotPrimaryData(const std::string& primary);

// The line of a JSON-RPC error that carries data (e.g. {"lockedSeconds": 120}).
std::string ErrorWithData(const wire::json& id, wire::TErrorCode code, const std::string& text,
                          const wire::json& data);

class TRefusals final
{
public:
    // One more connection from address (without the port) turned away for reason.
    void Note(const std::string& address, const std::string& reason);
    // Writes the lines of an interval that is over (all of them with force).
    void Flush(bool force);

private:
    using TClock = std::chrono::steady_clock;
    std::map<std::pair<std::string, std::string>, int> FCounts;
    TClock::time_point FSince = TClock::now();
};
