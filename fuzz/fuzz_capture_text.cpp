// The criteria capture text reader, header finder and parameter conversion on any text: never
// a fault, and reading is the inverse of writing.

#include "mqCriteriaText.h"
#include "mqWHealthMRUtil.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = CaptureTextToLines(text);
    if (CaptureTextToLines(LinesToCaptureText(lines)) != lines)
        std::abort();
    for (int at = FindCriteriaHeader(lines, -1); at >= 0; at = FindCriteriaHeader(lines, at + 1))
        if (at >= lines.size())
            std::abort();
    (void)CriteriaToParams(lines);
    return 0;
}
