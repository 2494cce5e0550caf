// ReadComplete: a complete notification read with simdjson's on-demand parser, which walks the
// message once without building a document of it. This is the one file that includes simdjson:
// it is compiled for the processors the parser's fast kernels need (see CMakeLists.txt), and
// ReadComplete is only entered where the processor has them.

#include "CompleteRead.h"

#include <simdjson.h>

#include <cstring>

namespace wire {

namespace {

namespace od = simdjson::ondemand;

bool IsJsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The first pass over a message: true when it is a complete notification with params. Any
// error, JSON or JSON-RPC, is left for ParseMessage to name.
bool IsCompleteNotification(od::document& doc)
{
    od::object root;
    if (doc.get_object().get(root))
        return false;
    bool version = false, complete = false, id = false, params = false;
    for (auto field : root) {
        std::string_view key, text;
        if (field.unescaped_key().get(key))
            return false;
        if (key == "jsonrpc")
            version = !field.value().get_string().get(text) && text == "2.0";
        else if (key == "method")
            complete = !field.value().get_string().get(text) && text == "complete";
        else if (key == "id")
            id = true;
        else if (key == "params")
            params = true;
        // A value not read is skipped, a big params too: only its brackets are counted.
    }
    const char* beyond = nullptr;
    const bool atEnd = doc.current_location().get(beyond) != simdjson::SUCCESS;
    return atEnd && version && complete && !id && params;
}

bool Hex4(const char* p, unsigned* value)
{
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        v = v << 4 | static_cast<unsigned>(digit);
    }
    *value = v;
    return true;
}

char* PutUtf8(unsigned cp, char* out)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | cp >> 6);
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | cp >> 12);
        *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | cp >> 18);
        *out++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Unescapes the text of a string token (between its quotes, already checked as UTF-8 by the
// parser) to out, which is at or before the text: no escape is shorter than what it stands for,
// so nothing is written over what is still to be read. Written straight where the line goes,
// rather than through the parser's buffer of unescaped strings (fresh memory for every line).
// Returns the end written; null for an escape JSON does not allow, or a lone surrogate.
char* UnescapeTo(const char* p, const char* end, char* out)
{
    while (p < end) {
        const char* stop = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
        if (!stop)
            stop = end;
        std::memmove(out, p, static_cast<std::size_t>(stop - p));
        out += stop - p;
        p = stop;
        if (p == end)
            break;
        if (end - p < 2)
            return nullptr;
        const char c = p[1];
        p += 2;
        switch (c) {
        case '"': case '\\': case '/': *out++ = c; break;
        case 'b': *out++ = '\b'; break;
        case 'f': *out++ = '\f'; break;
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        case 'u': {
            unsigned cp = 0, low = 0;
            if (end - p < 4 || !Hex4(p, &cp))
                return nullptr;
            p += 4;
            if (cp >= 0xDC00 && cp < 0xE000)
                return nullptr;
            if (cp >= 0xD800 && cp < 0xDC00) {
                if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !Hex4(p + 2, &low) ||
                    low < 0xDC00 || low >= 0xE000)
                    return nullptr;
                p += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            out = PutUtf8(cp, out);
            break;
        }
        default:
            return nullptr;
        }
    }
    return out;
}

// Reads a string from just after its opening quote, unescaped to out (see UnescapeTo); *after
// is set past its closing quote. Null for a bad escape or a string that does not end.
char* ReadString(const char* p, const char* end, char* out, const char** after)
{
    for (;;) {
        const auto* quote =
            static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (!quote)
            return nullptr;
        // A quote after an odd run of backslashes is a character of the string.
        const char* slash = quote;
        while (slash > p && slash[-1] == '\\')
            --slash;
        if ((quote - slash) % 2 == 0) {
            out = UnescapeTo(p, quote, out);
            *after = quote + 1;
            return out;
        }
        out = UnescapeTo(p, quote + 1, out);
        if (!out)
            return nullptr;
        p = quote + 1;
    }
}

// Reads the params of a complete notification, writing its lines back into the line.
class TParamsReader
{
public:
    TParamsReader(char* line, ICompleteSink& sink, std::int64_t& handle,
                  std::string* error, std::string* why, bool* refused)
        : FBase(line), FSink(sink), FHandle(handle), FError(*error), FWhy(*why),
          FRefused(refused)
    {
    }

    // Lines, Error or Bad.
    TCompleteRead Read(od::value value)
    {
        od::object params;
        if (value.get_object().get(params))
            return Bad("\"params\" must be an object");
        bool lines = false, failed = false;
        for (auto field : params) {
            std::string_view key;
            if (auto e = field.unescaped_key().get(key))
                return Invalid(e);
            if (key == "handle") {
                std::int64_t h = 0;
                if (field.value().get_int64().get(h) || h <= 0)
                    return Bad("\"handle\" must be an integer above 0");
                FHandle = h;
            } else if (key == "lines") {
                if (lines)
                    return Bad("\"lines\" must be one array of strings");
                lines = true;
                if (auto r = ReadLines(field.value()); r != TCompleteRead::Lines)
                    return r;
            } else if (key == "refused") {
                bool flag = false;
                if (field.value().get_bool().get(flag))
                    return Bad("\"refused\" must be true or false");
                if (FRefused)
                    *FRefused = flag;
            } else if (key == "table") {
                std::string_view raw;
                od::object table;
                if (!field.value().get_object().get(table) && !table.raw_json().get(raw))
                    FSink.Table(raw);
            } else if (key == "error") {
                std::string_view text;
                if (failed || field.value().get_string().get(text))
                    return Bad("\"error\" must be one string");
                FError.assign(text);
                failed = true;
            }
        }
        if (lines == failed)
            return Bad("a completion carries either \"lines\" or \"error\"");
        if (FHandle <= 0)
            return Bad("\"handle\" must be an integer above 0");
        return failed ? TCompleteRead::Error : TCompleteRead::Lines;
    }

    TCompleteRead Bad(std::string text)
    {
        FWhy = std::move(text);
        return TCompleteRead::Bad;
    }

    TCompleteRead Invalid(simdjson::error_code e)
    {
        return Bad(std::string("the message is not valid JSON (") + simdjson::error_message(e) +
                   ")");
    }

    // End of the lines written back into the line.
    std::size_t Written() const { return FOut; }

private:
    TCompleteRead ReadLines(od::value value)
    {
        od::array array;
        std::string_view raw;
        if (value.get_array().get(array))
            return Bad("\"lines\" must be one array of strings");
        // The parser has checked the message's UTF-8, that its strings end and hold no control
        // characters, and where the array ends; the array's strings are read here, without the
        // parser's step per element.
        if (auto e = array.raw_json().get(raw))
            return Invalid(e);
        const char* p = raw.data();
        const char* const end = p + raw.size();
        const auto blanks = [&] {
            while (p < end && IsJsonBlank(*p))
                ++p;
        };
        // The count is not known without a pass over the array; the sink may bound it by the
        // message's size.
        FSink.Begin(0);
        ++p; // the bracket
        blanks();
        bool more = p < end && *p != ']';
        while (more) {
            if (p == end || *p != '"')
                return Bad("\"lines\" must be one array of strings");
            // Everything before this string has been read, and each line is no longer than
            // its string, so the lines written never reach what is still to be read.
            char* const to = FBase + FOut;
            char* const written = ReadString(p + 1, end, to, &p);
            if (!written)
                return Bad("the message is not valid JSON (a line has an escape that is not "
                           "allowed)");
            FSink.LineAt(FOut);
            FOut += static_cast<std::size_t>(written - to);
            blanks();
            if (p < end && *p == ',') {
                ++p;
                blanks();
            } else if (p < end && *p == ']') {
                more = false;
            } else {
                return Bad("the message is not valid JSON (the lines are not separated by commas)");
            }
        }
        if (p == end || *p != ']')
            return Bad("\"lines\" must be one array of strings");
        ++p;
        blanks();
        if (p != end)
            return Bad("the message is not valid JSON (the lines go on after their end)");
        return TCompleteRead::Lines;
    }

    char* FBase;
    ICompleteSink& FSink;
    std::int64_t& FHandle;
    std::string& FError;
    std::string& FWhy;
    bool* FRefused;
    std::size_t FOut = 0;
};

bool AtEnd(od::document& doc)
{
    const char* beyond = nullptr;
    return doc.current_location().get(beyond) != simdjson::SUCCESS;
}

// The same for a std::string and a page buffer.
template <class TLine>
TCompleteRead ReadFast(TLine& line, ICompleteSink& sink, std::int64_t& handle, std::string* error,
                       std::string* why, bool* refused)
{
    if (refused)
        *refused = false;
    handle = 0;
    error->clear();
    why->clear();
    std::size_t size = line.size();
    if (size > 0 && line[size - 1] == '\r')
        --size;
    // The parser reads a few bytes beyond the text; a framer's buffer mostly has them already.
    if (line.capacity() < size + simdjson::SIMDJSON_PADDING)
        line.reserve(size + simdjson::SIMDJSON_PADDING);
    od::parser parser;
    od::document doc;
    od::object root;
    if (parser.iterate(line.data(), size, line.capacity()).get(doc) || doc.get_object().get(root))
        return TCompleteRead::Other;
    TParamsReader reader(line.data(), sink, handle, error, why, refused);
    // One pass where "jsonrpc" and "method" come before "params", as they do in the messages
    // the server writes (keys in order); else a first pass makes sure before anything is read.
    bool version = false, method = false, complete = false, id = false, read = false;
    TCompleteRead result = TCompleteRead::Other;
    for (auto field : root) {
        std::string_view key, text;
        if (field.unescaped_key().get(key)) {
            if (!read)
                return TCompleteRead::Other;
            return reader.Bad("the message is not valid JSON");
        }
        if (key == "jsonrpc" && !read) {
            version = !field.value().get_string().get(text) && text == "2.0";
        } else if (key == "method" && !read) {
            method = true;
            complete = !field.value().get_string().get(text) && text == "complete";
        } else if (key == "id") {
            if (read)
                return reader.Bad("a complete notification has no id");
            id = true;
        } else if (key == "params" && !read) {
            if (!version || !method)
                break; // the slow way below
            if (!complete || id)
                return TCompleteRead::Other;
            read = true;
            result = reader.Read(field.value());
            if (result == TCompleteRead::Bad)
                return result;
        }
    }
    if (!read) {
        doc.rewind();
        if (!IsCompleteNotification(doc))
            return TCompleteRead::Other;
        doc.rewind();
        if (doc.get_object().get(root))
            return TCompleteRead::Other;
        for (auto field : root) {
            std::string_view key;
            if (auto e = field.unescaped_key().get(key))
                return reader.Invalid(e);
            if (key == "params" && !read) {
                read = true;
                result = reader.Read(field.value());
                if (result == TCompleteRead::Bad)
                    return result;
            }
        }
    }
    if (!AtEnd(doc))
        return reader.Bad("the message goes on after its end");
    if (result == TCompleteRead::Lines)
        line.resize(reader.Written());
    return result;
}

} // namespace

TCompleteRead ReadCompleteFast(std::string& line, ICompleteSink& sink, std::int64_t& handle,
                               std::string* error, std::string* why, bool* refused)
{
    return ReadFast(line, sink, handle, error, why, refused);
}

TCompleteRead ReadCompleteFast(TPageBuffer& line, ICompleteSink& sink, std::int64_t& handle,
                               std::string* error, std::string* why, bool* refused)
{
    return ReadFast(line, sink, handle, error, why, refused);
}

} // namespace wire
