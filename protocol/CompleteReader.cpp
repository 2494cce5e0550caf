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
        if (value.get_array().get(array))
            return Bad("\"lines\" must be one array of strings");
        // The count is not known without a pass over the array, which would cost more than
        // letting the index grow.
        FSink.Begin(0);
        for (auto element : array) {
            // A line without escapes is taken from the message as it is; only a line with
            // escapes is unescaped, into the parser's buffer.
            std::string_view raw, text;
            if (auto e = element.raw_json_token().get(raw))
                return Invalid(e);
            while (!raw.empty() && IsJsonBlank(raw.back()))
                raw.remove_suffix(1);
            if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
                return Bad("\"lines\" must be one array of strings");
            text = raw.substr(1, raw.size() - 2);
            if (std::memchr(text.data(), '\\', text.size()))
                if (auto e = element.get_string().get(text))
                    return Invalid(e);
            // The parser has read everything before this token, and each line is shorter than
            // its token, so the lines written never reach what is still to be read.
            std::memmove(FBase + FOut, text.data(), text.size());
            FSink.LineAt(FOut);
            FOut += text.size();
        }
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
