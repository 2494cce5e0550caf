#pragma once

// The server's audit trail: a file of its own (serve --audit FILE, by default DIR/audit.log,
// mode 0600), one complete JSON object per line, e.g.
//   {"time":"2026-12-18T19:30:00.123Z","event":"signon","user":"CLERK","duz":3,
//    "from":"tcp:10.0.0.7:51000","pid":4242}
// Events: listen, signon, signon-failed, lockout, signon-locked, refused (a connection the
// pools had no room for), report (who ran which report with which criteria), report-end,
// connection-killed (a connection process that a signal ended), stop-left, journal and
// disk-low (filings refused), certificate (one that expires soon or is not valid yet).
// Codes never appear; criteria are the parameters the client sent, which name report settings
// (dates, communities, flags), never a patient's data.
//
// Every process of the server appends each line in one write() to the file opened with
// O_APPEND, so lines of different processes never run into each other. A writer notices a
// rotation (the file at the path is another one, or gone) before each line and opens the path
// anew; the listener also does so on SIGHUP. GT.M's messages and the server's diagnostics go
// to standard error only, which never blocks service: see MakeStandardErrorNonBlocking.

#include <nlohmann/json.hpp>

#include <string>

// From here Audit appends to path (made 0600 when new). False with a reason.
bool OpenAudit(const std::string& path, std::string* err);
// Opens the path anew (after a rotation). A failure goes to standard error; the old file
// stays in use.
void ReopenAudit();

// Writes {"time":…,"event":event,"pid":…} merged with fields, as one line in one write, to the
// audit file (standard error until one is opened).
void Audit(const std::string& event, const nlohmann::json& fields = nlohmann::json::object());

// Standard error of this process from here on: an open file description of its own in
// non-blocking mode (a socket, as from a service manager, is set so itself), so a reader that
// stalls makes writes fail instead of waiting; GT.M's messages and ours are then dropped.
void MakeStandardErrorNonBlocking();

// One diagnostic line "whmr-server: text" on standard error; one that cannot be written at
// once is dropped and counted, and the count is told with the next one written.
void Diagnose(const std::string& text);
