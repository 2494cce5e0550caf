/*
 * Finds a search text in UTF-8 bytes and reports matches as byte offsets. The constructor picks
 * one of three ways: raw byte search when case matters, search over case-folded bytes, or a UTF-16
 * comparison of single lines. FindAll takes a whole report and FindInLine one line; both go
 * through FindFolded unless the UTF-16 way was chosen. Folding never changes a text's length, so
 * an offset in folded bytes is also the offset in the original.
 */
#include "mqReportFind.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

// Folding works on pieces of this many bytes, so the scratch buffer stays this small however long
// the report is.
constexpr qsizetype kChunk = 256 * 1024;

// A Latin-1 capital as the second byte after 0xC3 (U+00C0 to U+00DE, but not U+00D7 ×).
inline bool IsLatin1Capital(unsigned char c)
{
    return c >= 0x80 && c <= 0x9E && c != 0x97;
}

const char* Search(const char* hay, size_t n, const QByteArray& needle)
{
    return static_cast<const char*>(
        memmem(hay, n, needle.constData(), static_cast<size_t>(needle.size())));
}

} // namespace

TReportFind::TReportFind(const QString& text, bool matchCase) : FText(text), FMatchCase(matchCase)
{
    FNeedle = text.toUtf8();
    // An empty needle stays empty, and IsEmpty then stops both searches; memmem would otherwise
    // match it at every offset.
    if (matchCase || FNeedle.isEmpty())
        return;
    // Lead bytes from 0xC4 start characters beyond Latin-1.
    FByLine = std::any_of(FNeedle.begin(), FNeedle.end(),
                          [](char c) { return static_cast<unsigned char>(c) >= 0xC4; });
    if (!FByLine) {
        QByteArray folded(FNeedle.size(), Qt::Uninitialized);
        Fold(FNeedle.constData(), FNeedle.size(), 0, folded.data());
        FNeedle = folded;
    }
}

// Writes n folded bytes to out. The byte preceding from is passed as before, because a chunk may
// begin with the second byte of a 0xC3 pair.
void TReportFind::Fold(const char* from, qsizetype n, char before, char* out) const
{
    const auto* in = reinterpret_cast<const unsigned char*>(from);
    auto* o = reinterpret_cast<unsigned char*>(out);
    // ASCII capitals to small letters eight bytes at a time: a byte gets 0x20 added when it is
    // below 0x80, at least 'A' and at most 'Z'.
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 high = 0x8080808080808080ull;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 x;
        memcpy(&x, in + i, 8);
        const quint64 low7 = x & ~high;
        // The high bit of each byte serves as the answer: 'A' + 0x3F is 0x80 and sets it, while
        // 'Z' + 0x25 is 0x7F and does not, but '[' + 0x25 does. The two sums differ in that bit
        // just for the capitals, and with seven-bit input no sum carries into the next byte.
        const quint64 atLeastA = low7 + (0x80 - 'A') * ones;
        const quint64 aboveZ = low7 + (0x7F - 'Z') * ones;
        const quint64 upper = ~x & (atLeastA ^ aboveZ) & high;
        // 0x80 shifted right by two is 0x20, a bit that is clear in every ASCII capital, so OR
        // adds it.
        x |= upper >> 2;
        memcpy(o + i, &x, 8);
    }
    for (; i < n; ++i)
        o[i] = static_cast<unsigned char>(in[i] +
                                          (static_cast<unsigned char>(in[i] - 'A') < 26 ? 32 : 0));
    // Latin-1 capitals follow a 0xC3 byte.
    if (n > 0 && static_cast<unsigned char>(before) == 0xC3 && IsLatin1Capital(in[0]))
        o[0] = static_cast<unsigned char>(in[0] + 0x20);
    const unsigned char* p = in;
    // Stops short of the last byte so that p[1] can be read; a 0xC3 in last place is completed by
    // the next chunk through before.
    while (p < in + n - 1) {
        p = static_cast<const unsigned char*>(memchr(p, 0xC3, static_cast<size_t>(in + n - 1 - p)));
        if (!p)
            break;
        if (IsLatin1Capital(p[1]))
            o[p + 1 - in] = static_cast<unsigned char>(p[1] + 0x20);
        ++p;
    }
}

void TReportFind::FindFolded(QByteArrayView bytes, qsizetype base, size_t limit,
                             std::vector<qsizetype>& out) const
{
    if (FMatchCase) {
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        while (out.size() < limit && (p = Search(p, static_cast<size_t>(end - p), FNeedle))) {
            out.push_back(base + (p - bytes.data()));
            // Moving on by one byte finds overlapping matches: "aa" in "aaa" starts at 0 and at 1.
            ++p;
        }
        return;
    }
    // Chunks overlapping by the needle's length less one, so no match is cut.
    std::vector<char> scratch(static_cast<size_t>(kChunk + FNeedle.size()));
    for (qsizetype at = 0; at < bytes.size() && out.size() < limit; at += kChunk) {
        // With a needle of 5 bytes a chunk is 262148 long, so a match starting at 262143, the last
        // offset this chunk answers for, still fits whole.
        const qsizetype n = std::min(bytes.size() - at, kChunk + FNeedle.size() - 1);
        Fold(bytes.data() + at, n, at > 0 ? bytes[at - 1] : 0, scratch.data());
        const char* p = scratch.data();
        const char* const end = p + n;
        while (out.size() < limit && (p = Search(p, static_cast<size_t>(end - p), FNeedle))) {
            if (p - scratch.data() >= kChunk)
                break; // the next chunk finds it
            out.push_back(base + at + (p - scratch.data()));
            ++p;
        }
    }
}

std::vector<qsizetype> TReportFind::FindAll(const TReportText& report, size_t limit) const
{
    std::vector<qsizetype> matches;
    if (IsEmpty())
        return matches;
    if (FByLine) {
        for (int i = 0; i < report.LineCount() && matches.size() < limit; ++i)
            for (qsizetype at : FindInLine(report.LineUtf8(i)))
                if (matches.size() < limit)
                    matches.push_back(report.LineStart(i) + at);
        return matches;
    }
    FindFolded(report.Buffer(), 0, limit, matches);
    // Lines lie end to end in the buffer: a match running over a line's end is none.
    std::erase_if(matches, [&](qsizetype at) {
        // A match may end exactly where the next line starts: if that is 20, four bytes at 16 stay
        // and four at 17 go.
        const int line = report.LineAt(at);
        return at + FNeedle.size() > report.LineStart(line + 1);
    });
    return matches;
}

std::vector<qsizetype> TReportFind::FindInLine(QByteArrayView line) const
{
    std::vector<qsizetype> matches;
    if (IsEmpty())
        return matches;
    if (!FByLine) {
        FindFolded(line, 0, SIZE_MAX, matches);
        return matches;
    }
    const QString text = QStringDecoder(QStringDecoder::Utf8).decode(line);
    // Positions here count UTF-16 units, so the text before each match is encoded again to get
    // bytes: in "éa" the "a" is at index 1 but at byte 2.
    for (qsizetype at = text.indexOf(FText, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(FText, at + 1, Qt::CaseInsensitive))
        matches.push_back(QStringView(text).left(at).toUtf8().size());
    return matches;
}
