#pragma once

// Writing the complete notification of a job (see WireProtocol.h) without a document of the
// whole message, and telling from the frame of a written one what it is. The server's job
// process writes a report of millions of lines through TCompleteWriter; its connection checks
// the line it passes on with CompleteFrame. No JSON library in this header.

#include <cstdint>
#include <string>
#include <string_view>

namespace wire {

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
    // table: the table part's JSON text (an object), or empty for none.
    void End(bool refused, std::string_view table = {});
    std::string& Bytes() { return FBytes; }

private:
    std::string FBytes;
    bool FFirst = true;
};

// Writes the answer {lines} of a call the same way, in the bytes MakeResult(id,
// EncodeCallResult(...)) gives: a call's result of millions of lines is encoded as its lines
// are fetched, never held as strings and a document as well. Line for each line, End once.
class TCallLinesWriter final
{
public:
    // id: the request's id as its JSON text (a number or a string).
    explicit TCallLinesWriter(std::string_view id);
    void Line(std::string_view text);
    void End();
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

} // namespace wire
