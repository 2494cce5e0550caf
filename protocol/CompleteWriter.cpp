// The complete notification written line by line, and the check of a written one's frame.
#include "CompleteWrite.h"
#include "WireJson.h"

namespace wire {

namespace {

constexpr std::string_view kCompleteHead = R"({"jsonrpc":"2.0","method":"complete","params":{)";

// True for the bytes a JSON string holds as they are: printable ASCII but the quote and the
// backslash.
bool IsPlain(std::string_view text)
{
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

} // namespace

TCompleteWriter::TCompleteWriter(std::int64_t handle)
{
    FBytes.append(kCompleteHead);
    FBytes.append("\"handle\":").append(std::to_string(handle)).append(",\"lines\":[");
}

namespace {

// Appends text as a JSON string, as the document writer gives it.
void AppendString(std::string& bytes, std::string_view text)
{
    if (IsPlain(text)) {
        bytes += '"';
        bytes.append(text);
        bytes += '"';
        return;
    }
    // Escapes, other scripts and bytes that are not UTF-8: as the document writer gives them.
    bytes.append(json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace));
}

} // namespace

void TCompleteWriter::Line(std::string_view text)
{
    if (!FFirst)
        FBytes += ',';
    FFirst = false;
    AppendString(FBytes, text);
}

TCallLinesWriter::TCallLinesWriter(std::string_view id)
{
    FBytes.append("{\"id\":").append(id).append(",\"jsonrpc\":\"2.0\",\"result\":{\"lines\":[");
}

void TCallLinesWriter::Line(std::string_view text)
{
    if (!FFirst)
        FBytes += ',';
    FFirst = false;
    AppendString(FBytes, text);
}

void TCallLinesWriter::End()
{
    FBytes.append("]}}\n");
}

void TCompleteWriter::End(bool refused, std::string_view table)
{
    FBytes.append(refused ? "],\"refused\":true" : "]");
    if (!table.empty())
        FBytes.append(",\"table\":").append(table);
    FBytes.append("}}\n");
}

TCompleteFrame CompleteFrame(std::string_view bytes, std::int64_t handle)
{
    if (!bytes.starts_with(kCompleteHead))
        return TCompleteFrame::None;
    const std::string h = std::to_string(handle);
    const std::string_view rest = bytes.substr(kCompleteHead.size());
    if (rest.starts_with("\"handle\":" + h + ",\"lines\":[") &&
        (rest.ends_with("]}}\n") || rest.ends_with("],\"refused\":true}}\n") ||
         (rest.ends_with("}}}\n") && rest.find("],\"table\":{") != std::string_view::npos) ||
         (rest.ends_with("}}}\n") && rest.find(",\"refused\":true,\"table\":{") != std::string_view::npos)))
        return TCompleteFrame::Lines;
    if (rest.starts_with("\"error\":\"") && rest.ends_with("\",\"handle\":" + h + "}}\n"))
        return TCompleteFrame::Error;
    return TCompleteFrame::None;
}

} // namespace wire
