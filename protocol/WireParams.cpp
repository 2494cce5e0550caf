// The parameters of call and start: the five forms of a parameter and their JSON.
#include "WireJson.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace wire {

namespace {

// Number of code points in valid UTF-8, or -1 when it is not valid UTF-8.
long CodePoints(std::string_view s)
{
    // The first byte's high bits give the length n, and each further byte must have the form
    // 10xxxxxx. For the bytes C3 A9, C3 >> 5 is 6, so n is 2; A9 & C0 is 80, so i moves on by 2
    // and the count is 1.
    long count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        // n is 0 for a continuation byte in first place and for F8 and above. The second test
        // catches a sequence cut off by the end of the text before the loop below would read past
        // it.
        if (n == 0 || i + n > s.size())
            return -1;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return -1;
        i += n;
    }
    return count;
}

// A canonical decimal integer: an optional minus, no leading zeros, no "-0", within 64 bits.
bool ParseCanonicalInt64(std::string_view s, std::int64_t& n)
{
    if (s.empty())
        return false;
    std::string_view digits = s[0] == '-' ? s.substr(1) : s;
    // Refuses "-", "007" and "-0" but lets "0" through, so each number has just one accepted text,
    // the one std::to_string writes in EncodeParam.
    if (digits.empty() || (digits[0] == '0' && (digits.size() > 1 || s[0] == '-')))
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    // The characters are known to be digits by now, so what can still fail is the range:
    // 9223372036854775807 passes and 9223372036854775808 gives an error code.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && end == s.data() + s.size();
}

} // namespace

// Writes what it is given without checking it: an Int beyond 32 bits or a Chr of two characters is
// encoded, and DecodeParam refuses it at the other end.
json EncodeParam(const TParam& param)
{
    switch (param.Kind) {
    case TParamKind::Int:
        return json{{"int", param.Number}};
    case TParamKind::Int64:
        // As text the number stays exact for a reader that holds JSON numbers as doubles, where
        // 9007199254740993 would become 9007199254740992.
        return json{{"int64", std::to_string(param.Number)}};
    case TParamKind::Chr:
        return json{{"chr", param.Text}};
    case TParamKind::Txt:
        return json{{"txt", param.Text}};
    case TParamKind::List: {
        json pairs = json::array();
        for (const TPair& p : param.Pairs)
            pairs.push_back(json::array({p.Key, p.Value}));
        return json{{"list", std::move(pairs)}};
    }
    }
    // Reached only when Kind holds none of the enum's values; the null it gives is refused by
    // DecodeParam.
    return json{};
}

bool DecodeParam(const json& value, TParam& param, std::string* why)
{
    // With exactly one member, begin() below is that member, and its key names the form. An empty
    // object or one with two keys is refused before param is touched.
    if (!value.is_object() || value.size() != 1) {
        *why = "a parameter must be an object with one key";
        return false;
    }
    const std::string& kind = value.begin().key();
    const json& v = value.begin().value();
    // Each form sets only its own fields, so this keeps Text or Pairs of an earlier value from
    // surviving. After a later failure param is no longer what the caller passed in.
    param = {};
    if (kind == "int") {
        if (!v.is_number_integer()) {
            *why = "\"int\" must be an integer";
            return false;
        }
        // Each value is compared in the type it is stored in. 2147483647 passes and 2147483648
        // fails on the unsigned side, while -2147483648 passes on the signed side. Read as int64
        // at once, 18446744073709551615 would turn into -1 and pass.
        const bool isUnsigned = v.is_number_unsigned();
        const auto u = isUnsigned ? v.get<std::uint64_t>() : 0;
        const auto n = isUnsigned ? 0 : v.get<std::int64_t>();
        if (isUnsigned ? u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                       : (n < std::numeric_limits<std::int32_t>::min() ||
                          n > std::numeric_limits<std::int32_t>::max())) {
            *why = "\"int\" is out of range";
            return false;
        }
        param.Kind = TParamKind::Int;
        param.Number = isUnsigned ? static_cast<std::int64_t>(u) : n;
        return true;
    }
    if (kind == "int64") {
        std::int64_t n = 0;
        if (!v.is_string() || !ParseCanonicalInt64(v.get_ref<const std::string&>(), n)) {
            *why = "\"int64\" must be the text of a 64-bit integer";
            return false;
        }
        param.Kind = TParamKind::Int64;
        param.Number = n;
        return true;
    }
    if (kind == "chr") {
        // Empty text counts 0 and malformed text -1, so both fail. A letter followed by a separate
        // combining accent counts 2 and fails as well, though it shows as one character.
        if (!v.is_string() || CodePoints(v.get_ref<const std::string&>()) != 1) {
            *why = "\"chr\" must be one character";
            return false;
        }
        param.Kind = TParamKind::Chr;
        param.Text = v.get<std::string>();
        return true;
    }
    if (kind == "txt") {
        if (!v.is_string()) {
            *why = "\"txt\" must be a string";
            return false;
        }
        param.Kind = TParamKind::Txt;
        param.Text = v.get<std::string>();
        return true;
    }
    if (kind == "list") {
        if (!v.is_array()) {
            *why = "\"list\" must be an array of [subscripts, value] pairs";
            return false;
        }
        param.Kind = TParamKind::List;
        param.Pairs.reserve(v.size());
        // The order of the pairs is kept, and a subscript that occurs twice gives two entries;
        // nothing is merged or sorted.
        for (const json& pair : v) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
                !pair[1].is_string()) {
                *why = "\"list\" must be an array of [subscripts, value] pairs";
                return false;
            }
            param.Pairs.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
        }
        return true;
    }
    *why = "unknown parameter kind \"" + kind + "\"";
    return false;
}

json EncodeParams(const TParamList& params)
{
    // Starts as an explicit array so that no parameters give [], which DecodeParams accepts; a
    // default json would be null.
    json out = json::array();
    for (const TParam& p : params)
        out.push_back(EncodeParam(p));
    return out;
}

bool DecodeParams(const json& value, TParamList& params, std::string* why)
{
    if (!value.is_array()) {
        *why = "\"params\" must be an array";
        return false;
    }
    params.clear();
    params.reserve(value.size());
    for (const json& item : value) {
        TParam p;
        // The first bad item ends the decoding with its reason in why; params then holds the items
        // before it, so it is of use only when the result is true.
        if (!DecodeParam(item, p, why))
            return false;
        params.push_back(std::move(p));
    }
    return true;
}

} // namespace wire
