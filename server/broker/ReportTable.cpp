// The staged records of a report's table as the completion's table part.
#include "ReportTable.h"

#include "WireJson.h"

#include <charconv>
#include <vector>

namespace {

// Keeps empty parts and returns at least one, even for an empty text, so f[0] exists for every
// record. The parts point into text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char sep)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(sep);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// A label and its numbers; false when a number is not one.
bool Row(const std::vector<std::string_view>& f, wire::json* row)
{
    *row = wire::json::array({std::string(f.size() > 1 ? f[1] : std::string_view{})});
    for (std::size_t i = 2; i < f.size(); ++i) {
        const std::string_view t = f[i];
        // Whole numbers are tried first so that 12 stays an integer in the JSON; .5, or a number
        // too long for 64 bits, fails that parse and is read as a double. Either parse must use up
        // the field, so 12x and an empty field are refused.
        std::int64_t whole = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), whole);
        if (ec == std::errc() && end == t.data() + t.size()) {
            row->push_back(whole);
            continue;
        }
        double d = 0;
        const auto [end2, ec2] = std::from_chars(t.data(), t.data() + t.size(), d);
        if (ec2 != std::errc() || end2 != t.data() + t.size())
            return false;
        row->push_back(d);
    }
    return true;
}

} // namespace

std::string ReportTableJson(std::string_view records)
{
    using wire::json;
    if (records.empty())
        return {};
    json table = json::object();
    json series;
    json* group = nullptr;
    for (const std::string_view record : Split(records, '\n')) {
        const std::vector<std::string_view> f = Split(record, '\t');
        const std::string_view kind = f[0];
        json row;
        if (kind == "c") {
            table["columns"] = json::array();
            table["rows"] = json::array();
            for (std::size_t i = 1; i < f.size(); ++i)
                table["columns"].push_back(std::string(f[i]));
        } else if (kind == "r" && table.contains("rows") && Row(f, &row)) {
            table["rows"].push_back(std::move(row));
        } else if (kind == "sc") {
            series = {{"columns", json::array()}, {"groups", json::array()}};
            for (std::size_t i = 1; i < f.size(); ++i)
                series["columns"].push_back(std::string(f[i]));
            group = nullptr;
        } else if (kind == "sg" && series.is_object()) {
            series["groups"].push_back(
                {{"name", std::string(f.size() > 1 ? f[1] : "")}, {"rows", json::array()}});
            // The next "sg" may move the array's elements, so the pointer is taken again after
            // each push, and "sc" clears it along with the groups it replaces.
            group = &series["groups"].back();
        } else if (kind == "sr" && group && Row(f, &row)) {
            (*group)["rows"].push_back(std::move(row));
        } else {
            // A record out of its order, an unknown or empty one, and a row whose number Row
            // refused all end here and discard what was built so far.
            return {};
        }
    }
    if (!table.contains("columns"))
        return {};
    if (series.is_object())
        table["series"] = std::move(series);
    // Bytes that are not valid UTF-8 become U+FFFD; the default handler would throw on them.
    return table.dump(-1, ' ', false, json::error_handler_t::replace);
}
