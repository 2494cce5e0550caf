#include "LineFramer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

namespace wire {

namespace {

// Room the framer keeps between messages.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
// From this size on the framer's buffer asks for huge pages.
constexpr std::size_t kHugeFrom = std::size_t{8} << 20;

} // namespace

void TLineFramer::Feed(const char* data, std::size_t size)
{
    if (FOversize || FTailOversize || size == 0)
        return;
    const std::size_t before = FBuffer.size();
    // Where the unfinished last line begins: after the last newline, old or new.
    const void* nl = memrchr(data, '\n', size);
    const std::size_t tail =
        nl ? before + static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1 : FTail;
    const std::size_t tailLength = before + size - tail;
    if (tailLength > FLimit) {
        // Keep the complete lines before it; the rest is never stored.
        if (tail < before)
            FBuffer.resize(tail);
        else
            FBuffer.append(data, tail - before);
        FTailOversize = true;
    } else {
        // Room for the complete lines and for the unfinished one at the limit, no more.
        const std::size_t most = FLimit < SIZE_MAX - tail ? tail + FLimit + 1 : SIZE_MAX;
        Grow(before + size, most);
        FBuffer.append(data, size);
    }
    FTail = tail;
}

TLineFramer::TStatus TLineFramer::Next(std::string& line)
{
    if (FOversize)
        return TStatus::Oversize;
    const std::size_t from = FRead + FScan;
    const void* nl = from < FBuffer.size()
                         ? memchr(FBuffer.data() + from, '\n', FBuffer.size() - from)
                         : nullptr;
    if (!nl) {
        FScan = FBuffer.size() - FRead;
        if (FTailOversize && FScan == 0) {
            FOversize = true;
            FBuffer.clear();
            FBuffer.shrink_to_fit();
            FRead = FScan = FTail = 0;
            return TStatus::Oversize;
        }
        return TStatus::NeedMore;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - FBuffer.data());
    if (end - FRead > FLimit) {
        FOversize = true;
        FBuffer.clear();
        FBuffer.shrink_to_fit();
        FRead = FScan = FTail = 0;
        return TStatus::Oversize;
    }
    if (FRead == 0 && end + 1 == FBuffer.size()) {
        // The buffer holds just this line, as it does for a big message: hand it over whole.
        FBuffer.resize(end);
        line.swap(FBuffer);
        FBuffer.clear();
        FRead = FBuffer.size();
        FScan = 0;
        Compact();
        return TStatus::Line;
    }
    line.assign(FBuffer, FRead, end - FRead);
    FRead = end + 1;
    FScan = 0;
    Compact();
    return TStatus::Line;
}

void TLineFramer::Grow(std::size_t size, std::size_t most)
{
    if (size <= FBuffer.capacity())
        return;
    // Big buffers grow fourfold: fewer copies of what was read so far; but not beyond most.
    // A copy is held twice for a moment: once the next growth would copy more than half of
    // most, the buffer grows to most at once, so that it never holds more than most.
    const std::size_t grown = FBuffer.capacity() * (FBuffer.capacity() < kHugeFrom ? 2 : 4);
    const std::size_t room = std::max(size, grown >= most / 2 ? most : grown);
    if (room < kHugeFrom) {
        FBuffer.reserve(room);
        return;
    }
    // A big message is written once, front to back, and may become a report's buffer: huge
    // pages spare the kernel a fault for every 4 KiB of it (on systems where transparent huge
    // pages are given to programs that ask).
    std::string bigger;
    bigger.reserve(room);
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(bigger.data());
    const std::uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = (begin + room) & ~(kHuge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    bigger.append(FBuffer);
    FBuffer.swap(bigger);
}

void TLineFramer::Compact()
{
    if (FRead == FBuffer.size()) {
        FBuffer.clear();
        if (FBuffer.capacity() > kKeptCapacity)
            std::string().swap(FBuffer); // a big message's room is not kept for the next
        FTail = 0;
        FRead = 0;
    } else if (FRead > (std::size_t{1} << 20) && FRead > FBuffer.size() / 2) {
        FBuffer.erase(0, FRead);
        FTail -= FRead;
        FRead = 0;
    }
}

} // namespace wire
