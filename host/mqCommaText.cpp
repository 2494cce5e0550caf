#include "mqCommaText.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

// The cast matters where char is signed: bytes of 0x80 and above, which make up non-ASCII
// characters, would be negative and count as blanks.
inline bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// Decodes lines one at a time: nothing carries over from one line to the next, and a byte order
// mark at the start of a line is a character of that line.
QStringDecoder LineDecoder()
{
    return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                    QStringDecoder::Flag::ConvertInitialBom);
}

} // namespace

QByteArrayView TReportText::LineUtf8(int i) const
{
    if (i < 0 || i >= LineCount())
        return {};
    const TLineStarts& starts = *FStarts;
    const qsizetype begin = starts[i];
    const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : ByteSize();
    return QByteArrayView(Data() + begin, end - begin);
}

qsizetype TReportText::LineStart(int i) const
{
    if (i < 0)
        return 0;
    return i < LineCount() ? (*FStarts)[i] : ByteSize();
}

int TReportText::LineAt(qsizetype offset) const
{
    if (IsEmpty())
        return -1;
    // The last start at or before offset; empty lines share their start with the next line.
    const auto it = std::upper_bound(FStarts->begin(), FStarts->end(), offset);
    return static_cast<int>(std::max<std::ptrdiff_t>(0, it - FStarts->begin() - 1));
}

QString TReportText::Line(int i) const
{
    return Decode(LineUtf8(i));
}

QString TReportText::Decode(QByteArrayView utf8)
{
    return LineDecoder().decode(utf8);
}

QStringList TReportText::Lines() const
{
    QStringList lines;
    lines.reserve(LineCount());
    for (int i = 0; i < LineCount(); ++i)
        lines << Line(i);
    return lines;
}

QString TReportText::Text(QStringView eol) const
{
    // A UTF-8 byte never gives more than one UTF-16 unit, so the bytes bound the text. Each
    // line is decoded on its own, as by Line().
    QString text(ByteSize() + LineCount() * eol.size(), Qt::Uninitialized);
    QChar* const base = text.data();
    QChar* out = base;
    QStringDecoder decoder = LineDecoder();
    for (int i = 0; i < LineCount(); ++i) {
        out = decoder.appendToBuffer(out, LineUtf8(i));
        std::copy(eol.begin(), eol.end(), out);
        out += eol.size();
    }
    // The size was an upper bound: a line holding one two-byte character plus CRLF reserves 4
    // units and uses 3.
    text.truncate(out - base);
    return text;
}

QByteArray TReportText::Utf8Text(QByteArrayView eol) const
{
    QByteArray text;
    text.reserve(ByteSize() + LineCount() * eol.size());
    for (int i = 0; i < LineCount(); ++i) {
        text.append(LineUtf8(i));
        text.append(eol);
    }
    return text;
}

qsizetype TReportText::MaxLineBytes() const
{
    if (IsEmpty())
        return 0;
    return std::max(FStarts->Widest(), ByteSize() - FStarts->back());
}

void TReportText::Clear()
{
    FBytes.reset();
    FStarts.reset();
}

void TReportText::Reserve(qsizetype bytes, qsizetype lines)
{
    Bytes().reserve(static_cast<size_t>(bytes));
    Starts().reserve(lines);
}

wire::TPageBuffer& TReportText::Bytes()
{
    if (!FBytes)
        FBytes = std::make_shared<wire::TPageBuffer>();
    else if (FBytes.use_count() > 1)
        FBytes = std::make_shared<wire::TPageBuffer>(FBytes->Copy());
    return *FBytes;
}

TLineStarts& TReportText::Starts()
{
    if (!FStarts)
        FStarts = std::make_shared<TLineStarts>();
    else if (FStarts.use_count() > 1)
        FStarts = std::make_shared<TLineStarts>(FStarts->Copy());
    return *FStarts;
}

void TReportText::Adopt(wire::TPageBuffer&& bytes, TLineStarts&& starts)
{
    FBytes = std::make_shared<wire::TPageBuffer>(std::move(bytes));
    FStarts = std::make_shared<TLineStarts>(std::move(starts));
}

void TReportText::AppendLine(QByteArrayView utf8)
{
    // The line start is the buffer size at this moment, so it has to be recorded before the bytes
    // are added.
    BeginLine();
    Append(utf8);
}

TReportText ReadCommaText(QByteArrayView text)
{
    TReportText report;
    // No item is longer than the text, so the lines are written straight into one buffer of
    // that size, which is cut to what was written at the end.
    wire::TPageBuffer& bytes = report.Bytes();
    bytes.resize(static_cast<size_t>(text.size()));
    char* const base = bytes.data();
    char* out = base;
    TLineStarts& starts = report.Starts();
    // Every line takes a byte of the text at least, but the empty one a comma at the end adds:
    // a big index is reserved for that many at once (its unused pages are never touched) and
    // cut to what was used at the end, so that it is never grown and moved.
    const auto most = static_cast<std::size_t>(text.size()) + 1;
    const bool reserved = most * sizeof(qsizetype) >= wire::kHugePage;
    if (reserved)
        starts.ReserveMost(static_cast<qsizetype>(most));
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && IsBlank(*p))
        ++p;
    while (p < end) {
        starts.push_back(out - base);
        if (*p == '"') {
            ++p;
            for (;;) {
                const char* q =
                    static_cast<const char*>(memchr(p, '"', static_cast<size_t>(end - p)));
                if (!q)
                    q = end; // unterminated: the item runs to the end
                memcpy(out, p, static_cast<size_t>(q - p));
                out += q - p;
                p = q < end ? q + 1 : end;
                if (p < end && *p == '"') { // a doubled quote stands for one
                    *out++ = '"';
                    ++p;
                    continue;
                }
                break;
            }
        } else {
            const char* start = p;
            while (p < end && !IsBlank(*p) && *p != ',')
                ++p;
            memcpy(out, start, static_cast<size_t>(p - start));
            out += p - start;
        }
        while (p < end && IsBlank(*p))
            ++p;
        if (p < end && *p == ',') {
            if (p + 1 == end)
                starts.push_back(out - base);
            do
                ++p;
            while (p < end && IsBlank(*p));
        }
    }
    bytes.resize(static_cast<size_t>(out - base));
    if (reserved)
        starts.ShrinkToFit();
    return report;
}

QStringList ReadCommaTextLines(QByteArrayView utf8)
{
    return ReadCommaText(utf8).Lines();
}

// Quoting even an empty line keeps it: no lines give an empty text, while one empty line gives a
// pair of quotes, which reads back as one line.
void AppendCommaItem(QByteArray& out, QByteArrayView line, bool first)
{
    if (!first)
        out.append(',');
    out.append('"');
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end) {
        const char* q = static_cast<const char*>(memchr(p, '"', static_cast<size_t>(end - p)));
        if (!q) {
            out.append(p, end - p);
            break;
        }
        // Copies up to and including the quote; the append that follows doubles it.
        out.append(p, q - p + 1);
        out.append('"');
        p = q + 1;
    }
    out.append('"');
}

QByteArray WriteCommaText(const QStringList& lines)
{
    QByteArray out;
    bool first = true;
    for (const QString& line : lines) {
        AppendCommaItem(out, line.toUtf8(), first);
        first = false;
    }
    return out;
}
