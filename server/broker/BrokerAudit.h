#pragma once

// The server's audit trail: one JSON object per line on standard error, e.g.
//   {"time":"2026-12-18T19:30:00.123Z","event":"signon","user":"CLERK","duz":3,
//    "from":"tcp:10.0.0.7:51000","pid":4242}
// Events: listen, signon, signon-failed, lockout, signon-locked, refused (a connection the
// pools had no room for), report (who ran which report with which criteria), report-end,
// connection-killed (a connection process that a signal ended).
// Codes never appear; criteria are the parameters the client sent, which name report settings
// (dates, communities, flags), never a patient's data. Lines that are not JSON objects are the
// server's other messages.

#include <nlohmann/json.hpp>

#include <string>

// Writes {"time":…,"event":event,"pid":…} merged with fields, as one line in one write.
void Audit(const std::string& event, const nlohmann::json& fields = nlohmann::json::object());
