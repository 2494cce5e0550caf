// A message's nesting and number of values, counted over its bytes before a document of it is
// built (see WireJson.h): a line of millions of brackets is refused for the cost of reading it.
#include "WireJson.h"

#include <cstring>

namespace wire {

namespace {

// The byte after the string whose opening quote is just before p; end when it is unfinished.
const char* SkipString(const char* p, const char* end)
{
    for (;;) {
        const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (!found)
            return end;
        const char* quote = static_cast<const char*>(found);
        // The quote ends the string unless an odd number of backslashes escapes it.
        std::size_t slashes = 0;
        for (const char* b = quote; b > p && b[-1] == '\\'; --b)
            ++slashes;
        if (slashes % 2 == 0)
            return quote + 1;
        p = quote + 1;
    }
}

} // namespace

bool WithinBounds(std::string_view text, const TReadBounds& bounds, std::string* why)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t depth = 0;
    std::size_t values = 0;
    // The next token begins a value not yet counted: the message itself, or the first element
    // of an array or object just opened. Each later element is counted at its comma.
    bool first = true;
    while (p < end) {
        switch (*p++) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ':':
            continue;
        case ']':
        case '}':
            first = false;
            if (depth > 0)
                --depth;
            continue;
        case ',':
            ++values;
            first = false;
            break;
        case '[':
        case '{':
            values += first ? 1 : 0;
            first = true;
            if (++depth > bounds.Depth) {
                if (why)
                    *why = "the message nests more than " + std::to_string(bounds.Depth) +
                           " levels deep";
                return false;
            }
            break;
        case '"':
            values += first ? 1 : 0;
            first = false;
            p = SkipString(p, end);
            break;
        default: // a number, true, false or null (or not JSON)
            values += first ? 1 : 0;
            first = false;
            break;
        }
        if (values > bounds.Values) {
            if (why)
                *why = "the message holds more than " + std::to_string(bounds.Values) + " values";
            return false;
        }
    }
    return true;
}

} // namespace wire
