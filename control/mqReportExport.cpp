#include "mqReportExport.h"

#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype kChunk = 1 << 20;

inline bool IsSeparator(char c)
{
    return c == '\t' || c == ',';
}

// Where the cell starting at from ends: the next separator or the end of the line.
qsizetype CellEnd(QByteArrayView line, qsizetype from)
{
    while (from < line.size() && !IsSeparator(line[from]))
        ++from;
    return from;
}

// The offset just past the closing quote of a quoted cell starting at from, or -1 when the
// cell's leading quote is not closed.
qsizetype QuotedCellEnd(QByteArrayView line, qsizetype from)
{
    for (qsizetype i = from + 1; i < line.size(); ++i) {
        if (line[i] != '"')
            continue;
        if (i + 1 < line.size() && line[i + 1] == '"') {
            ++i; // a doubled quote inside
            continue;
        }
        return i + 1 == line.size() || IsSeparator(line[i + 1]) ? i + 1 : -1;
    }
    return -1;
}

void AppendQuoted(QByteArray& out, QByteArrayView cell)
{
    out.append('"');
    for (char c : cell) {
        out.append(c);
        if (c == '"')
            out.append('"');
    }
    out.append('"');
}

bool NeedsCare(QByteArrayView line)
{
    return memchr(line.data(), '"', static_cast<size_t>(line.size())) ||
           memchr(line.data(), '\r', static_cast<size_t>(line.size())) ||
           memchr(line.data(), '\n', static_cast<size_t>(line.size()));
}

} // namespace

void AppendExportLine(QByteArray& out, QByteArrayView line)
{
    if (!NeedsCare(line)) {
        out.append(line);
        return;
    }
    qsizetype at = 0;
    for (;;) {
        if (at < line.size() && line[at] == '"') {
            const qsizetype closed = QuotedCellEnd(line, at);
            if (closed >= 0) {
                out.append(line.sliced(at, closed - at)); // properly quoted: as it is
                at = closed;
            } else {
                const qsizetype end = CellEnd(line, at);
                AppendQuoted(out, line.sliced(at, end - at));
                at = end;
            }
        } else {
            const qsizetype end = CellEnd(line, at);
            const QByteArrayView cell = line.sliced(at, end - at);
            if (cell.contains('\r') || cell.contains('\n'))
                AppendQuoted(out, cell);
            else
                out.append(cell);
            at = end;
        }
        if (at >= line.size())
            break;
        out.append(line[at++]); // the separator
        if (at == line.size())
            break; // a separator at the end leaves an empty last cell
    }
}

bool WriteReportExport(const TReportText& report, const QString& fileName, QString* error)
{
    QSaveFile file(fileName);
    auto failed = [&] {
        *error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed();
    QByteArray chunk;
    chunk.reserve(kChunk + 4096);
    // Where the next quote, CR and LF are in the whole buffer: lines before them are plain and
    // are copied as they are without a look at their bytes.
    const QByteArrayView bytes = report.Buffer();
    qsizetype next[3] = {-1, -1, -1};
    const char special[3] = {'"', '\r', '\n'};
    auto nextSpecial = [&](qsizetype from) {
        qsizetype nearest = bytes.size();
        for (int k = 0; k < 3; ++k) {
            if (next[k] < from && next[k] != bytes.size()) {
                const void* p = memchr(bytes.data() + from, special[k],
                                       static_cast<size_t>(bytes.size() - from));
                next[k] = p ? static_cast<const char*>(p) - bytes.data() : bytes.size();
            }
            nearest = std::min(nearest, next[k]);
        }
        return nearest;
    };
    for (int i = 0; i < report.LineCount(); ++i) {
        const QByteArrayView line = report.LineUtf8(i);
        const qsizetype start = report.LineStart(i);
        if (nextSpecial(start) >= start + line.size())
            chunk.append(line);
        else
            AppendExportLine(chunk, line);
        chunk.append("\r\n", 2);
        if (chunk.size() >= kChunk) {
            if (file.write(chunk) != chunk.size())
                return failed();
            chunk.resize(0);
        }
    }
    if ((!chunk.isEmpty() && file.write(chunk) != chunk.size()) || !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}
