#pragma once

// Reading the complete notification of a job (see WireProtocol.h) without a document of the
// whole message. A report of a million lines arrives as one such line: its lines go straight
// to the receiver's buffer. No nlohmann-json here: the fast reader's file includes only this;
// the document reader and the choice between the two are in CompleteReadDocument.cpp.

#include "PageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wire {

// Receives where each line of a complete notification begins. The lines are unescaped into the
// message's own buffer, back to back from its start, so that the buffer becomes the report:
// nothing of it is copied on the way.
class ICompleteSink
{
public:
    virtual ~ICompleteSink() = default;
    // Once, before the first line: how many lines to make room for (0: not known; the fast
    // reader does not count them first, which would cost another pass over the message).
    virtual void Begin(std::size_t lines) = 0;
    // Each line in order: its offset in the buffer.
    virtual void LineAt(std::size_t start) = 0;
    // The table part of a counting report, when the completion carries one: its JSON text
    // (an object), valid during the call. A sink that has no use for it ignores it.
    virtual void Table(std::string_view) {}
};

enum class TCompleteRead
{
    Other, // not a complete notification, or not JSON: ParseMessage is to read it; line unchanged
    Lines, // handle read; line holds the lines' bytes, and the sink where each begins
    Error, // handle and the job's error text read
    Bad    // a complete notification that is wrong: why says how; handle is 0 unless it was read
};

// Reads a complete notification from one line (without its newline) without building a document
// of it. Every other message is left to ParseMessage. The line's capacity may grow by a few
// bytes for the parser's padding. After Error and Bad the line's text is spent, and the offsets
// given so far name no report. refused (when given) is set from the params' "refused" flag.
TCompleteRead ReadComplete(std::string& line, ICompleteSink& sink, std::int64_t& handle,
                           std::string* error, std::string* why, bool* refused = nullptr);
// The same on a framer's buffer taken whole (TLineFramer::Next).
TCompleteRead ReadComplete(TPageBuffer& line, ICompleteSink& sink, std::int64_t& handle,
                           std::string* error, std::string* why, bool* refused = nullptr);

// The fast reader (simdjson on-demand); ReadComplete calls it where the processor can run it.
TCompleteRead ReadCompleteFast(std::string& line, ICompleteSink& sink, std::int64_t& handle,
                               std::string* error, std::string* why, bool* refused = nullptr);
TCompleteRead ReadCompleteFast(TPageBuffer& line, ICompleteSink& sink, std::int64_t& handle,
                               std::string* error, std::string* why, bool* refused = nullptr);

// The same as ReadComplete through a document of the whole message (nlohmann-json): used where
// the processor lacks the instructions of the fast reader, and by tests to compare the two.
TCompleteRead ReadCompleteWithDocument(std::string& line, ICompleteSink& sink, std::int64_t& handle,
                                       std::string* error, std::string* why,
                                       bool* refused = nullptr);

} // namespace wire
