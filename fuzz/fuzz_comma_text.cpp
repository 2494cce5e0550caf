// The comma text reader on any bytes: never a fault, and what it reads is written back to a
// text that reads the same lines again; the report text reader agrees with the line reader.

#include "mqCommaText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = ReadCommaTextLines(bytes);
    const TReportText report = ReadCommaText(bytes);
    if (report.LineCount() != lines.size())
        std::abort();
    for (int i = 0; i < report.LineCount(); ++i)
        (void)report.Line(i);
    // Lines from valid UTF-8 survive a round trip exactly.
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
        if (ReadCommaTextLines(WriteCommaText(lines)) != lines)
            std::abort();
    }
    return 0;
}
