// The engine's calls for the server's own administration: users and their codes and keys,
// the kept counts, and demonstration data.

#include "GtmEngine.h"

namespace {

// Points into s without copying, so s has to stay alive and unchanged until the call-in returns.
gtm_string_t In(const std::string& s)
{
    return {static_cast<gtm_long_t>(s.size()), const_cast<char*>(s.data())};
}

} // namespace

// Returns 0 with the reason in err when the call-in fails, and *userName is then left as it was.
std::int64_t TGtmEngine::LocalUser(long uid, const std::string& name, std::string* userName,
                                   std::string* err)
{
    gtm_long_t duz = 0;
    gtm_string_t n = In(name);
    if (gtm_ci("whmruid", &duz, static_cast<gtm_long_t>(uid), &n, Out()) != 0) {
        Fail(err);
        return 0;
    }
    *userName = OutText();
    return duz;
}

// True means only that the lookup ran. An unknown name is not a failure, so callers have to test
// *duz for 0 before using the other outputs.
bool TGtmEngine::FindUser(const std::string& name, std::int64_t* duz, std::string* userName,
                          std::string* hash, std::string* err)
{
    gtm_long_t n = 0;
    gtm_string_t in = In(name);
    // Out offers a single shared buffer and this call-in returns two strings, so the hash gets a
    // buffer of its own, limited to 4096 bytes.
    std::vector<char> hashBuf(4096, '\0');
    gtm_string_t hashOut{static_cast<gtm_long_t>(hashBuf.size()), hashBuf.data()};
    if (gtm_ci("whmrufind", &n, &in, Out(), &hashOut) != 0)
        return Fail(err);
    *duz = n;
    *userName = OutText();
    *hash = std::string(hashOut.address, static_cast<size_t>(hashOut.length));
    return true;
}

std::int64_t TGtmEngine::SetUserCodes(const std::string& name, const std::string& hash,
                                      std::string* err)
{
    gtm_long_t duz = 0;
    gtm_string_t n = In(name), h = In(hash);
    if (gtm_ci("whmruset", &duz, &n, &h) != 0) {
        Fail(err);
        return 0;
    }
    return duz;
}

bool TGtmEngine::KeptCounts(int mode, long* differences, std::string* report, std::string* err)
{
    gtm_long_t status = 0;
    if (gtm_ci("whmrkept", &status, static_cast<gtm_long_t>(mode), Out()) != 0)
        return Fail(err);
    *report = OutText();
    // A negative status means failure, with the output as the reason; 0 or more is the number of
    // differences. The report is stored before this test, so the caller has the text in both
    // cases.
    if (status < 0) {
        *err = *report;
        return false;
    }
    *differences = static_cast<long>(status);
    return true;
}

namespace {

// Splits "^"-separated keys.
std::vector<std::string> SplitKeys(const std::string& text)
{
    std::vector<std::string> keys;
    // Empty pieces are skipped, so "A^^B^" gives "A" and "B", and an empty text gives no keys.
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('^', pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            keys.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return keys;
}

} // namespace

// Replaces *keys as a whole on success and leaves it alone when the call-in fails.
bool TGtmEngine::UserKeys(std::int64_t duz, std::vector<std::string>* keys, std::string* err)
{
    gtm_long_t n = 0;
    if (gtm_ci("whmrkeys", &n, static_cast<gtm_long_t>(duz), Out()) != 0)
        return Fail(err);
    *keys = SplitKeys(OutText());
    return true;
}

bool TGtmEngine::ChangeUserKeys(const std::string& name, const std::vector<std::string>& changes,
                                std::vector<std::string>* keys, std::string* err)
{
    std::string joined;
    for (const std::string& c : changes) {
        // The caret separates changes in the joined text, so one inside a change would be read by
        // M as two changes. Refusing it here happens before any call-in, with nothing altered.
        if (c.find('^') != std::string::npos) {
            *err = "not a key: " + c;
            return false;
        }
        // The changes "+WH REPORTS" and "-WH ADMIN" become "+WH REPORTS^-WH ADMIN", in the
        // caller's order.
        joined += (joined.empty() ? "" : "^") + c;
    }
    gtm_long_t duz = 0;
    gtm_string_t n = In(name), c = In(joined);
    if (gtm_ci("whmrsetkeys", &duz, &n, &c, Out()) != 0)
        return Fail(err);
    // What the output means depends on duz: the keys now held when it is positive, the rejected
    // change when it is negative. For 0, an unknown user, it is not used.
    const std::string text = OutText();
    if (duz == 0) {
        *err = "no such user: " + name;
        return false;
    }
    if (duz < 0) {
        *err = "not a key change (+KEY or -KEY with KEY one of \"WH REPORTS\", \"WH MANAGER\", "
               "\"WH ADMIN\"): " +
               text;
        return false;
    }
    *keys = SplitKeys(text);
    return true;
}

bool TGtmEngine::GrantAllKeys(long* users, std::string* err)
{
    gtm_long_t n = 0;
    if (gtm_ci("whmrgrantall", &n) != 0)
        return Fail(err);
    *users = n;
    return true;
}

bool TGtmEngine::Seed(long n, std::string* err)
{
    gtm_long_t status = 0;
    if (gtm_ci("whmrseed", &status, static_cast<gtm_long_t>(n), Out()) != 0)
        return Fail(err);
    // A nonzero status means that M ran but could not seed, with the reason as output; a failed
    // call-in takes its reason from GT.M through Fail instead.
    if (status != 0) {
        *err = OutText();
        return false;
    }
    return true;
}
