// The wire framer, the message parser and the streaming reader of job completions on any
// bytes, fed in pieces of varying size: never a fault, no line over the limit, every request's
// parameters that decode encode to the same again, the lines a completion gives lie in order
// inside the bytes it leaves, and the bounds on a message's shape count what its document holds.

#include "CompleteRead.h"
#include "WireJson.h"

#include <vector>

namespace {

class TOffsets final : public wire::ICompleteSink
{
public:
    void Begin(std::size_t) override {}
    void LineAt(std::size_t start) override { Starts.push_back(start); }
    std::vector<std::size_t> Starts;
};

void CheckCompletion(const std::string& text)
{
    std::string line = text;
    TOffsets sink;
    std::int64_t handle = 0;
    std::string error, why;
    bool refused = false;
    if (wire::ReadComplete(line, sink, handle, &error, &why, &refused) != wire::TCompleteRead::Lines)
        return;
    for (std::size_t i = 0; i < sink.Starts.size(); ++i)
        if (sink.Starts[i] > line.size() || (i && sink.Starts[i] < sink.Starts[i - 1]))
            std::abort();
}

// The bounds count what a document of the text holds: no less deep and no fewer values, and
// exactly as deep unless a NUL byte ends what the parser reads (it does not end the count).
void CheckBounds(const std::string& text)
{
    const wire::json doc = wire::json::parse(text, nullptr, false);
    if (doc.is_discarded())
        return;
    std::size_t depth = 0, values = 0;
    std::vector<std::pair<const wire::json*, std::size_t>> todo{{&doc, 1}};
    while (!todo.empty()) {
        const auto [value, level] = todo.back();
        todo.pop_back();
        ++values;
        if (!value->is_structured())
            continue;
        depth = std::max(depth, level);
        for (const wire::json& child : *value)
            todo.push_back({&child, level + 1});
    }
    constexpr std::size_t kAny = static_cast<std::size_t>(-1);
    const bool whole = text.find('\0') == std::string::npos;
    if ((whole && !wire::WithinBounds(text, {depth, kAny}, nullptr)) ||
        (depth > 0 && wire::WithinBounds(text, {depth - 1, kAny}, nullptr)) ||
        wire::WithinBounds(text, {kAny, values - 1}, nullptr))
        std::abort();
}

} // namespace

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the limit and the feeding pattern.
    const std::size_t limit = 64 + (data[0] & 0x3f) * 64;
    const std::size_t piece = 1 + (data[0] >> 6) * 37;
    wire::TLineFramer framer(limit);
    std::string line;
    for (std::size_t at = 1; at < size; at += piece) {
        framer.Feed(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
        for (;;) {
            const auto status = framer.Next(line);
            if (status == wire::TLineFramer::TStatus::NeedMore)
                break;
            if (status == wire::TLineFramer::TStatus::Oversize)
                return 0;
            if (line.size() > limit)
                std::abort();
            CheckCompletion(line);
            CheckBounds(line);
            wire::TMessage message;
            wire::TError error;
            if (!wire::ParseMessage(line, message, error))
                continue;
            std::string why;
            wire::TCallParams call;
            if (message.Kind == wire::TMessageKind::Request &&
                wire::DecodeCall(message.Params, call, &why)) {
                wire::TCallParams again;
                if (!wire::DecodeCall(wire::EncodeCall(call), again, &why) ||
                    again.Rpc != call.Rpc || again.Params.size() != call.Params.size())
                    std::abort();
            }
            wire::TLoginParams login;
            (void)wire::DecodeLogin(message.Params, login, &why);
            std::int64_t handle = 0;
            (void)wire::DecodeHandle(message.Params, handle, &why);
            wire::TCompleteParams complete;
            (void)wire::DecodeComplete(message.Params, complete, &why);
        }
    }
    return 0;
}
