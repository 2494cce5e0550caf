#pragma once

// Memory for big buffers written once, front to back: a report's bytes and line index, and the
// line framer's buffer that becomes a report's. From 2 MiB on a buffer is a mapping aligned to
// 2 MiB and asks the kernel for transparent huge pages, so that its pages are filled 2 MiB at a
// time rather than faulted one 4 KiB page after another; where the system refuses, the same
// mapping has plain pages. A mapped buffer grows by moving its pages (mremap), never by copying
// them, so it is never held twice. Smaller buffers are the heap's. Header only: the host
// library and the wire protocol both hold such buffers. WHMR_SMALL_PAGES=1 in the environment
// maps them with plain pages (to measure the system that gives no huge pages).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include <sys/mman.h>

namespace wire {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

namespace pages {

inline std::size_t Rounded(std::size_t bytes)
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// True when WHMR_SMALL_PAGES asks for plain pages.
inline bool SmallPagesForced()
{
    static const bool forced = [] {
        const char* value = std::getenv("WHMR_SMALL_PAGES");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return forced;
}

// A mapping of bytes (whole huge pages) at a 2 MiB boundary; null when there is no memory.
inline char* Map(std::size_t bytes)
{
    void* const p = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > begin)
        ::munmap(p, aligned - begin);
    const std::uintptr_t end = begin + bytes + kHugePage, alignedEnd = aligned + bytes;
    if (end > alignedEnd)
        ::munmap(reinterpret_cast<void*>(alignedEnd), end - alignedEnd);
    // Refused (THP off, or not built in): the mapping keeps plain pages.
    ::madvise(reinterpret_cast<void*>(aligned), bytes,
              SmallPagesForced() ? MADV_NOHUGEPAGE : MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

// Grows a mapping to bytes, keeping its contents and its alignment; null when there is no room
// (the old mapping is then unchanged).
inline char* Remap(char* old, std::size_t oldBytes, std::size_t bytes)
{
    if (::mremap(old, oldBytes, bytes, 0) != MAP_FAILED)
        return old; // grown in place
    char* const target = Map(bytes);
    if (!target)
        return nullptr;
    void* const moved = ::mremap(old, oldBytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved == MAP_FAILED) {
        ::munmap(target, bytes);
        return nullptr;
    }
    return static_cast<char*>(moved);
}

} // namespace pages

// Bytes in such memory, with the few calls of std::string its users need. Bytes that resize
// adds are not set. Move-only: a copy is asked for by name.
class TPageBuffer final
{
public:
    TPageBuffer() = default;
    TPageBuffer(const TPageBuffer&) = delete;
    TPageBuffer& operator=(const TPageBuffer&) = delete;
    TPageBuffer(TPageBuffer&& other) noexcept { swap(other); }
    TPageBuffer& operator=(TPageBuffer&& other) noexcept
    {
        TPageBuffer gone(std::move(*this));
        swap(other);
        return *this;
    }
    ~TPageBuffer() { Free(); }

    TPageBuffer Copy() const
    {
        TPageBuffer copy;
        copy.append(FData, FSize);
        return copy;
    }

    char* data() { return FData; }
    const char* data() const { return FData; }
    std::size_t size() const { return FSize; }
    std::size_t capacity() const { return FCapacity; }
    bool empty() const { return FSize == 0; }
    bool IsMapped() const { return FMapped; }
    char& operator[](std::size_t i) { return FData[i]; }
    char operator[](std::size_t i) const { return FData[i]; }
    operator std::string_view() const { return std::string_view(FData, FSize); }

    // Room for bytes in all; throws std::bad_alloc when there is none.
    void reserve(std::size_t bytes)
    {
        if (bytes > FCapacity)
            Regrow(bytes);
    }
    // New bytes are not set: they are to be written (read from a socket, copied, unescaped).
    void resize(std::size_t bytes)
    {
        if (bytes > FCapacity)
            Regrow(std::max(bytes, FCapacity * 2));
        FSize = bytes;
    }
    void append(const char* bytes, std::size_t size)
    {
        if (size == 0)
            return;
        const std::size_t at = FSize;
        resize(FSize + size);
        std::memcpy(FData + at, bytes, size);
    }
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    void push_back(char c)
    {
        resize(FSize + 1);
        FData[FSize - 1] = c;
    }
    // Keeps the room.
    void clear() { FSize = 0; }
    // Gives back the room beyond the bytes held: for a buffer reserved for the most it could
    // hold. Bytes that fill less than a huge page go back to the heap (a huge page would hold
    // 2 MiB for them).
    void ShrinkToFit()
    {
        if (FMapped && FSize < kHugePage) {
            TPageBuffer small;
            small.append(FData, FSize);
            swap(small);
            return;
        }
        if (!FMapped) {
            if (FSize == 0) {
                Release();
            } else if (FSize < FCapacity) {
                if (void* const p = std::realloc(FData, FSize)) {
                    FData = static_cast<char*>(p);
                    FCapacity = FSize;
                }
            }
            return;
        }
        const std::size_t mapped = pages::Rounded(FCapacity), room = pages::Rounded(FSize);
        if (room < mapped)
            ::munmap(FData + room, mapped - room);
        FCapacity = FSize;
    }
    // Gives the room back.
    void Release()
    {
        Free();
        FData = nullptr;
        FSize = FCapacity = 0;
        FMapped = false;
    }
    void swap(TPageBuffer& other) noexcept
    {
        std::swap(FData, other.FData);
        std::swap(FSize, other.FSize);
        std::swap(FCapacity, other.FCapacity);
        std::swap(FMapped, other.FMapped);
    }

private:
    void Regrow(std::size_t bytes)
    {
        if (bytes < kHugePage) {
            void* const p = std::realloc(FData, bytes);
            if (!p)
                throw std::bad_alloc();
            FData = static_cast<char*>(p);
            FCapacity = bytes;
            return;
        }
        // A mapping is whole huge pages; its capacity is what was asked for, the rest of its
        // last page is never touched.
        const std::size_t room = pages::Rounded(bytes);
        char* p = nullptr;
        if (FMapped) {
            const std::size_t mapped = pages::Rounded(FCapacity);
            p = room == mapped ? FData : pages::Remap(FData, mapped, room);
        } else if ((p = pages::Map(room))) {
            if (FSize)
                std::memcpy(p, FData, FSize); // under 2 MiB: from the heap once
            std::free(FData);
        }
        if (!p)
            throw std::bad_alloc();
        FData = p;
        FCapacity = bytes;
        FMapped = true;
    }
    void Free()
    {
        if (FMapped)
            ::munmap(FData, pages::Rounded(FCapacity));
        else
            std::free(FData);
    }

    char* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
    bool FMapped = false;
};

} // namespace wire
