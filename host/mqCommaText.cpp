#include "mqCommaText.h"

#include <algorithm>
#include <cstring>

namespace {

inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

QByteArrayView TReportText::LineUtf8(int i) const
{
    if (i < 0 || i >= LineCount())
        return {};
    const auto at = static_cast<size_t>(i);
    const qsizetype begin = FStarts[at];
    const qsizetype end = at + 1 < FStarts.size() ? FStarts[at + 1] : FBytes.size();
    return QByteArrayView(FBytes.constData() + begin, end - begin);
}

QStringList TReportText::Lines() const
{
    QStringList lines;
    lines.reserve(LineCount());
    for (int i = 0; i < LineCount(); ++i)
        lines << Line(i);
    return lines;
}

QString TReportText::Text(const QString& eol) const
{
    QString text;
    text.reserve(FBytes.size() + LineCount() * eol.size());
    for (int i = 0; i < LineCount(); ++i) {
        text += Line(i);
        text += eol;
    }
    return text;
}

qsizetype TReportText::MaxLineBytes() const
{
    qsizetype widest = 0;
    for (size_t i = 0; i < FStarts.size(); ++i) {
        const qsizetype end = i + 1 < FStarts.size() ? FStarts[i + 1] : FBytes.size();
        widest = std::max(widest, end - FStarts[i]);
    }
    return widest;
}

qsizetype TReportText::MemoryUsed() const
{
    return FBytes.capacity() + static_cast<qsizetype>(FStarts.capacity() * sizeof(qsizetype));
}

void TReportText::Clear()
{
    FBytes.clear();
    FStarts.clear();
}

void TReportText::Reserve(qsizetype bytes, qsizetype lines)
{
    FBytes.reserve(bytes);
    FStarts.reserve(static_cast<size_t>(lines));
}

void TReportText::AppendLine(QByteArrayView utf8)
{
    BeginLine();
    Append(utf8);
}

TReportText ReadCommaText(QByteArrayView text)
{
    TReportText report;
    const char* p = text.data();
    const char* const end = p + text.size();
    // The items are never longer than the text; a quick count of commas sizes the index.
    report.Reserve(text.size(), text.count(',') + 1);
    while (p < end && IsBlank(*p))
        ++p;
    while (p < end) {
        report.BeginLine();
        if (*p == '"') {
            ++p;
            for (;;) {
                const char* q = static_cast<const char*>(memchr(p, '"', static_cast<size_t>(end - p)));
                if (!q) {  // unterminated: the item runs to the end
                    report.Append(QByteArrayView(p, end - p));
                    p = end;
                    break;
                }
                report.Append(QByteArrayView(p, q - p));
                p = q + 1;
                if (p < end && *p == '"') {
                    report.Append('"');
                    ++p;
                    continue;
                }
                break;
            }
        } else {
            const char* start = p;
            while (p < end && !IsBlank(*p) && *p != ',')
                ++p;
            report.Append(QByteArrayView(start, p - start));
        }
        while (p < end && IsBlank(*p))
            ++p;
        if (p < end && *p == ',') {
            if (p + 1 == end)
                report.AppendLine({});
            do
                ++p;
            while (p < end && IsBlank(*p));
        }
    }
    return report;
}

QStringList ReadCommaTextLines(QByteArrayView utf8) { return ReadCommaText(utf8).Lines(); }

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
