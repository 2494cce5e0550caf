#include "LineFramer.h"
#include "PageBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/prctl.h>

using namespace wire;

namespace {

// Each test runs twice: with transparent huge pages as the system gives them, and refused to
// the process (the fallback: the same mappings with plain pages).
class PageMemory : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override { ::prctl(PR_SET_THP_DISABLE, GetParam() ? 0 : 1, 0, 0, 0); }
    void TearDown() override { ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0); }
};

std::string Pattern(std::size_t size, unsigned seed)
{
    std::string s(size, '\0');
    std::mt19937 random(seed);
    for (char& c : s)
        c = static_cast<char>(random());
    return s;
}

bool Aligned(const char* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % kHugePage == 0;
}

} // namespace

TEST_P(PageMemory, ABufferKeepsItsBytesAsItGrowsFromTheHeapThroughSeveralMappings)
{
    const std::string all = Pattern(std::size_t{37} << 20, 7);
    TPageBuffer buffer;
    std::size_t at = 0;
    bool wasMapped = false;
    for (std::size_t piece = 1; at < all.size(); piece = piece * 3 % 1000003 + 1) {
        const std::size_t n = std::min(piece, all.size() - at);
        buffer.append(all.data() + at, n);
        at += n;
        ASSERT_GE(buffer.capacity(), buffer.size());
        if (buffer.IsMapped()) {
            wasMapped = true;
            ASSERT_TRUE(Aligned(buffer.data()));
        } else {
            ASSERT_FALSE(wasMapped) << "a mapped buffer stays mapped";
        }
    }
    EXPECT_TRUE(buffer.IsMapped());
    ASSERT_EQ(buffer.size(), all.size());
    EXPECT_TRUE(std::string_view(buffer) == all);

    // A copy is its own; a move leaves nothing behind; clear keeps the room, Release does not.
    TPageBuffer copy = buffer.Copy();
    copy[0] = static_cast<char>(~all[0]);
    EXPECT_EQ(buffer[0], all[0]);
    TPageBuffer moved(std::move(buffer));
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_TRUE(std::string_view(moved) == all);
    const std::size_t room = moved.capacity();
    moved.clear();
    EXPECT_EQ(moved.capacity(), room);
    moved.append("abc");
    EXPECT_EQ(std::string_view(moved), "abc");
    moved.Release();
    EXPECT_EQ(moved.capacity(), 0u);
    EXPECT_EQ(moved.data(), nullptr);
}

TEST_P(PageMemory, AMappedBuffersCapacityIsWhatWasAskedNotTheWholeLastPage)
{
    TPageBuffer buffer;
    const std::size_t asked = (std::size_t{5} << 20) + 3;
    buffer.reserve(asked);
    EXPECT_EQ(buffer.capacity(), asked);
    EXPECT_TRUE(buffer.IsMapped());
    // Growing within the same huge pages, then beyond them, keeps what was written.
    buffer.resize(asked);
    std::memset(buffer.data(), 'q', asked);
    buffer.reserve(asked + 100);
    buffer.reserve(std::size_t{64} << 20);
    EXPECT_EQ(buffer.size(), asked);
    EXPECT_EQ(std::string_view(buffer).find_first_not_of('q'), std::string_view::npos);
}

TEST_P(PageMemory, ShrinkingGivesBackTheRoomBeyondTheBytesAndTheBufferStillGrows)
{
    // Reserved for far more than is written (as a line index is, for the most lines a message
    // can hold), then cut to fit: the bytes stay, under a huge page they move to the heap, and
    // growing again from there works whether what is left is under one huge page or over
    // several.
    for (const std::size_t written : {std::size_t{0}, std::size_t{100}, std::size_t{3} << 20}) {
        TPageBuffer buffer;
        buffer.reserve(std::size_t{256} << 20);
        const std::string bytes = Pattern(written, 3);
        buffer.append(bytes);
        buffer.ShrinkToFit();
        EXPECT_EQ(buffer.size(), written);
        EXPECT_EQ(buffer.capacity(), written);
        EXPECT_EQ(buffer.IsMapped(), written >= kHugePage) << "under a huge page: the heap's";
        EXPECT_TRUE(std::string_view(buffer) == bytes);
        const std::string more = Pattern(std::size_t{5} << 20, 4);
        buffer.append(more);
        EXPECT_TRUE(std::string_view(buffer) == bytes + more) << written << " bytes written";
    }
    // From the heap: cut to the bytes; an empty one holds nothing.
    TPageBuffer small;
    small.reserve(4000);
    small.append("abc");
    small.ShrinkToFit();
    EXPECT_FALSE(small.IsMapped());
    EXPECT_EQ(small.capacity(), 3u);
    EXPECT_EQ(std::string_view(small), "abc");
    small.clear();
    small.ShrinkToFit();
    EXPECT_EQ(small.capacity(), 0u);
    small.append("de");
    EXPECT_EQ(std::string_view(small), "de");
}

TEST_P(PageMemory, TheFramerGivesTheSameLinesWhetherTheyAreTakenAtOnceOrAsTheyCome)
{
    // Lines left waiting while more reads arrive, some of which hold no newline: each line is
    // found once however the reads fall.
    std::string stream;
    std::vector<std::string> lines;
    for (std::size_t size : {std::size_t{3}, std::size_t{0}, std::size_t{700000}, std::size_t{1},
                             std::size_t{4} << 20, std::size_t{12}}) {
        lines.push_back(std::string(size, static_cast<char>('a' + lines.size())));
        stream += lines.back() + "\n";
    }
    for (const std::size_t takeEvery : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
        TLineFramer framer;
        std::vector<std::string> got;
        std::string line;
        std::size_t reads = 0;
        for (std::size_t at = 0, want = 2; at < stream.size(); want = want * 5 % 262147 + 1) {
            const std::size_t n = std::min(want, stream.size() - at);
            framer.Feed(stream.data() + at, n);
            at += n;
            if (++reads % takeEvery == 0 || at == stream.size())
                while (framer.Next(line) == TLineFramer::TStatus::Line)
                    got.push_back(line);
        }
        EXPECT_EQ(framer.Pending(), 0u);
        EXPECT_TRUE(got == lines) << "lines taken every " << takeEvery << " reads";
    }
}

TEST_P(PageMemory, TheFramerReadInPlaceGivesTheLinesWholeAndKeepsItsLimit)
{
    // Lines of every length up to a big one, read into the framer's own room in reads of odd
    // sizes, as the session reads its socket.
    std::string stream;
    std::vector<std::string> lines;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5000},
                             std::size_t{9} << 20, std::size_t{2}, std::size_t{3} << 20}) {
        lines.push_back(Pattern(size, static_cast<unsigned>(size)));
        for (char& c : lines.back())
            if (c == '\n')
                c = ' ';
        stream += lines.back() + "\n";
    }
    TLineFramer framer;
    std::vector<std::string> got;
    std::size_t at = 0;
    TPageBuffer line;
    for (std::size_t want = 1; at < stream.size(); want = want * 7 % 300007 + 1) {
        std::size_t room = 0;
        char* const to = framer.Space(want, &room);
        ASSERT_GE(room, 1u);
        ASSERT_LE(room, want);
        const std::size_t n = std::min(room, stream.size() - at);
        std::memcpy(to, stream.data() + at, n);
        framer.Commit(n);
        at += n;
        while (framer.Next(line) == TLineFramer::TStatus::Line)
            got.emplace_back(line);
    }
    EXPECT_EQ(framer.Pending(), 0u);
    ASSERT_EQ(got.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(got[i] == lines[i]) << "line " << i << " of " << lines[i].size() << " bytes";

    // Over the limit: the room offered never lets an unfinished line pass the limit by more
    // than a byte, and the framer holds no more than that.
    const std::size_t limit = (std::size_t{6} << 20) + 11;
    TLineFramer limited(limit);
    limited.Feed("ok\n");
    std::size_t fed = 0;
    while (!limited.IsOversize()) {
        std::size_t room = 0;
        char* const to = limited.Space(1 << 20, &room);
        ASSERT_GE(room, 1u);
        std::memset(to, 'x', room);
        limited.Commit(room);
        fed += room;
        ASSERT_LE(limited.Held(), limit + 4);
    }
    EXPECT_EQ(fed, limit + 1) << "said as soon as the limit is passed";
    std::size_t room = 1;
    EXPECT_EQ(limited.Space(10, &room), nullptr);
    EXPECT_EQ(room, 0u);
    ASSERT_EQ(limited.Next(line), TLineFramer::TStatus::Line);
    EXPECT_EQ(std::string_view(line), "ok");
    EXPECT_EQ(limited.Next(line), TLineFramer::TStatus::Oversize);
    EXPECT_EQ(limited.Held(), 0u);
}

INSTANTIATE_TEST_SUITE_P(HugeOrPlainPages, PageMemory, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "HugePages" : "PlainPages";
                         });
