#pragma once

// Comma text, the form in which reports arrive and state texts are held, and the report text
// it is read into: UTF-8 bytes with a compact line index.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include "PageBuffer.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

class TReportText;
TReportText ReadCommaText(QByteArrayView utf8);

// Where each line of a report starts (ascending), in the same memory as the report's bytes;
// it keeps the widest gap between two starts as they are added, so that the longest line is
// known without a pass over the index.
class TLineStarts final
{
public:
    qsizetype size() const { return static_cast<qsizetype>(FBytes.size() / sizeof(qsizetype)); }
    bool empty() const { return FBytes.empty(); }
    const qsizetype* begin() const { return reinterpret_cast<const qsizetype*>(FBytes.data()); }
    const qsizetype* end() const { return begin() + size(); }
    qsizetype operator[](qsizetype i) const { return begin()[i]; }
    qsizetype back() const { return end()[-1]; }
    void reserve(qsizetype lines) { FBytes.reserve(static_cast<std::size_t>(lines) * sizeof(qsizetype)); }
    // Room for at most lines (an upper bound, most of it never used): none where there is
    // no memory for it, the index then grows as it is filled.
    void ReserveMost(qsizetype lines) noexcept
    {
        try {
            reserve(lines);
        } catch (const std::bad_alloc&) {
        }
    }
    // Gives back the room reserved beyond the lines held.
    void ShrinkToFit() { FBytes.ShrinkToFit(); }
    void push_back(qsizetype start)
    {
        if (!empty())
            FWidest = std::max(FWidest, start - back());
        FBytes.append(reinterpret_cast<const char*>(&start), sizeof start);
    }
    void clear()
    {
        FBytes.clear();
        FWidest = 0;
    }
    // The widest gap between two starts in a row: the longest line but the last.
    qsizetype Widest() const { return FWidest; }
    TLineStarts Copy() const
    {
        TLineStarts copy;
        copy.FBytes = FBytes.Copy();
        copy.FWidest = FWidest;
        return copy;
    }

private:
    wire::TPageBuffer FBytes;
    qsizetype FWidest = 0;
};

// A report: its lines as UTF-8 in one buffer, and where each line starts. Lines become UTF-16
// one at a time, where they are painted, copied, printed or exported. Copies share the buffer
// and the index (the record and the pane hold the same report); a copy that is changed gets
// its own.
class TReportText final
{
public:
    int LineCount() const { return FStarts ? static_cast<int>(FStarts->size()) : 0; }
    bool IsEmpty() const { return LineCount() == 0; }
    QByteArrayView LineUtf8(int i) const;
    // A line as UTF-16; a leading U+FEFF is kept, as any other character.
    QString Line(int i) const;
    // Bytes of a line (or part of one) as UTF-16, as Line decodes them.
    static QString Decode(QByteArrayView utf8);
    QStringList Lines() const;
    // The lines joined, each followed by eol.
    QString Text(QStringView eol = u"\r\n") const;
    // The same as UTF-8, for files: no UTF-16 copy of the whole report on the way.
    QByteArray Utf8Text(QByteArrayView eol = "\r\n") const;
    qsizetype ByteSize() const { return FBytes ? static_cast<qsizetype>(FBytes->size()) : 0; }
    // Every line's bytes one after the other, with nothing between them; for searching.
    QByteArrayView Buffer() const { return QByteArrayView(Data(), ByteSize()); }
    // Where line i starts in Buffer(); ByteSize() past the last line.
    qsizetype LineStart(int i) const;
    // The line holding byte offset (the last line for ByteSize()); -1 when there are no lines.
    int LineAt(qsizetype offset) const;
    // Bytes of the longest line: an upper bound of its characters.
    qsizetype MaxLineBytes() const;

    void Clear();
    void Reserve(qsizetype bytes, qsizetype lines);
    void AppendLine(QByteArrayView utf8);
    // Building a line in place: BeginLine, then Append... as often as needed.
    void BeginLine() { Starts().push_back(ByteSize()); }
    void Append(QByteArrayView utf8) { Bytes().append(utf8.data(), static_cast<size_t>(utf8.size())); }
    void Append(char c) { Bytes().push_back(c); }
    // Takes bytes as the buffer, without a copy, and where each line starts in it (ascending,
    // within the bytes): a report read straight into the buffer of the message it came in.
    void Adopt(wire::TPageBuffer&& bytes, TLineStarts&& starts);

private:
    friend TReportText ReadCommaText(QByteArrayView utf8);
    // The buffer to write to: this text's own, made or copied when it is shared.
    wire::TPageBuffer& Bytes();
    TLineStarts& Starts();
    const char* Data() const { return FBytes ? FBytes->data() : nullptr; }

    std::shared_ptr<wire::TPageBuffer> FBytes;
    std::shared_ptr<TLineStarts> FStarts;
};

// Reads comma text: leading blanks and control characters (bytes up to the space) are skipped;
// a quoted item runs to the next quote that is not doubled ("" inside stands for "), or to the
// end when there is none; another item runs to the next comma, blank or control character;
// between items a run of blanks, a comma, or a comma with runs around it is one separator; a
// comma at the very end adds an empty item; an empty text gives no lines.
QStringList ReadCommaTextLines(QByteArrayView utf8);

// Writes lines as comma text that the reader gives back exactly: every line quoted.
QByteArray WriteCommaText(const QStringList& lines);
// One line at a time, for writers that hold UTF-8 already.
void AppendCommaItem(QByteArray& out, QByteArrayView utf8Line, bool first);
