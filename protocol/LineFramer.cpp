#include "LineFramer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace wire {

namespace {

// Room the framer keeps between messages.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
// From this size on the framer's buffer grows fourfold.
constexpr std::size_t kBigFrom = std::size_t{8} << 20;

} // namespace

void TLineFramer::Feed(const char* data, std::size_t size)
{
    while (size > 0 && !IsOversize()) {
        std::size_t room = 0;
        char* const to = Space(size, &room);
        const std::size_t n = std::min(room, size);
        std::memcpy(to, data, n);
        Commit(n);
        data += n;
        size -= n;
    }
}

char* TLineFramer::Space(std::size_t want, std::size_t* room)
{
    *room = 0;
    if (IsOversize())
        return nullptr;
    const std::size_t before = FBuffer.size();
    // The unfinished line may reach the limit and one byte more (which shows it is over);
    // whatever else is read then holds a newline or is not kept.
    const std::size_t most = FLimit < SIZE_MAX - FTail - 1 ? FTail + FLimit + 1 : SIZE_MAX;
    const std::size_t can = most > before ? std::min(want, most - before) : 1;
    Grow(before + can, std::max(most, before + can));
    *room = can;
    return FBuffer.data() + before;
}

void TLineFramer::Commit(std::size_t size)
{
    if (IsOversize() || size == 0)
        return;
    const std::size_t before = FBuffer.size();
    const char* const data = FBuffer.data() + before;
    // Where the unfinished last line begins: after the last newline, old or new.
    const void* nl = memrchr(data, '\n', size);
    const std::size_t tail =
        nl ? before + static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1 : FTail;
    FBuffer.resize(before + size);
    if (FBuffer.size() - tail > FLimit) {
        // Keep the complete lines before it; the rest is not kept.
        FBuffer.resize(tail);
        FTailOversize = true;
    }
    FTail = tail;
    // No newline since the first line not taken: Next need not look for one again (a big
    // message is scanned once, here, as it arrives).
    if (FTail == FRead)
        FScan = FBuffer.size() - FRead;
}

void TLineFramer::DropAll()
{
    FOversize = true;
    FBuffer.Release();
    FRead = FScan = FTail = 0;
}

std::size_t TLineFramer::NextEnd(TStatus* status)
{
    *status = TStatus::Line;
    if (FOversize) {
        *status = TStatus::Oversize;
        return std::string::npos;
    }
    const std::size_t from = FRead + FScan;
    const void* nl = from < FBuffer.size()
                         ? memchr(FBuffer.data() + from, '\n', FBuffer.size() - from)
                         : nullptr;
    if (!nl) {
        FScan = FBuffer.size() - FRead;
        *status = TStatus::NeedMore;
        if (FTailOversize && FScan == 0) {
            DropAll();
            *status = TStatus::Oversize;
        }
        return std::string::npos;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - FBuffer.data());
    if (end - FRead > FLimit) {
        DropAll();
        *status = TStatus::Oversize;
        return std::string::npos;
    }
    return end;
}

TLineFramer::TStatus TLineFramer::Next(std::string& line)
{
    TStatus status;
    const std::size_t end = NextEnd(&status);
    if (status != TStatus::Line)
        return status;
    line.assign(FBuffer.data() + FRead, end - FRead);
    FRead = end + 1;
    FScan = 0;
    Compact();
    return TStatus::Line;
}

TLineFramer::TStatus TLineFramer::Next(TPageBuffer& line)
{
    TStatus status;
    const std::size_t end = NextEnd(&status);
    if (status != TStatus::Line)
        return status;
    if (FRead == 0 && end + 1 == FBuffer.size()) {
        // The buffer holds just this line, as it does for a big message: hand it over whole.
        FBuffer.resize(end);
        line.swap(FBuffer);
        FBuffer.Release();
        FRead = FScan = FTail = 0;
        return TStatus::Line;
    }
    line.clear();
    line.append(FBuffer.data() + FRead, end - FRead);
    FRead = end + 1;
    FScan = 0;
    Compact();
    return TStatus::Line;
}

void TLineFramer::Grow(std::size_t size, std::size_t most)
{
    if (size <= FBuffer.capacity())
        return;
    // Big buffers grow fourfold (each growth is a system call), but not beyond most: once the
    // next growth would pass half of most, the buffer grows to most at once. From 2 MiB on the
    // buffer is mapped and grows without a copy (see PageBuffer.h).
    const std::size_t grown = FBuffer.capacity() * (FBuffer.capacity() < kBigFrom ? 2 : 4);
    FBuffer.reserve(std::min(most, std::max(size, grown >= most / 2 ? most : grown)));
}

void TLineFramer::Compact()
{
    if (FRead == FBuffer.size()) {
        FBuffer.clear();
        if (FBuffer.capacity() > kKeptCapacity)
            FBuffer.Release(); // a big message's room is not kept for the next
        FTail = 0;
        FRead = 0;
    } else if (FRead > (std::size_t{1} << 20) && FRead > FBuffer.size() / 2) {
        const std::size_t left = FBuffer.size() - FRead;
        std::memmove(FBuffer.data(), FBuffer.data() + FRead, left);
        FBuffer.resize(left);
        FTail -= FRead;
        FRead = 0;
    }
}

} // namespace wire
