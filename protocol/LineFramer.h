#pragma once

// Splitting the bytes of a connection into the wire's lines (see WireProtocol.h), with a limit
// on each line's length. Big messages are held in one buffer that the caller takes over whole,
// so that a report of tens of megabytes is not copied on its way. No JSON here.

#include "PageBuffer.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace wire {

// Line limits: any line once logged in, and any line before.
inline constexpr std::size_t kDefaultLineLimit = std::size_t{64} << 20;
inline constexpr std::size_t kLoginLineLimit = std::size_t{16} << 10;

// Splits received bytes into lines. A line longer than the limit, or unfinished bytes beyond
// it, make the framer oversize for good: the connection is to be answered with LimitExceeded
// and closed. Bytes beyond the limit are not kept, and the buffer never grows past the limit
// for the sake of one line: a reader stops reading once IsOversize says so.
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
    // Reading straight into the buffer: room for up to want bytes at its end (less where the
    // limit leaves less, never none unless IsOversize); then Commit of what was written there.
    char* Space(std::size_t want, std::size_t* room);
    void Commit(std::size_t size);
    // Takes the next line, without its newline. A line that fills the buffer alone (a big
    // message) is handed over whole, without a copy, to a page buffer.
    TStatus Next(std::string& line);
    TStatus Next(TPageBuffer& line);
    // The limit was passed: no more bytes are taken; Next gives the complete lines before the
    // long one, then Oversize.
    bool IsOversize() const { return FOversize || FTailOversize; }
    // Bytes held that are not yet part of a complete line taken.
    std::size_t Pending() const { return FBuffer.size() - FRead; }
    // Bytes of memory the framer holds on to.
    std::size_t Held() const { return FBuffer.capacity(); }

private:
    // Room for size bytes; growing ahead, but not beyond most.
    void Grow(std::size_t size, std::size_t most);
    void Compact();
    void DropAll();
    // Where the next line ends (its newline), or npos; Oversize set when it is over the limit.
    std::size_t NextEnd(TStatus* status);

    TPageBuffer FBuffer;
    std::size_t FRead = 0; // start of the first line not taken
    std::size_t FScan = 0; // bytes from FRead known to hold no newline
    std::size_t FTail = 0; // start of the unfinished last line
    std::size_t FLimit;
    bool FTailOversize = false; // the unfinished last line was dropped for its length
    bool FOversize = false;
};

} // namespace wire
