#include "BrokerRefusal.h"

#include "BrokerAudit.h"
#include "BrokerStream.h"
#include "WireJson.h"

#include <cerrno>
#include <poll.h>
#include <vector>

namespace {

constexpr auto kRefusalAuditInterval = std::chrono::seconds(10);

} // namespace

int AnswerBeforeSignOn(int client, SSL_CTX* tls, wire::TErrorCode code, const std::string& text,
                       const wire::json& data)
{
    TClientStream stream(client, tls);
    std::string why;
    if (!stream.Accept(kRefusalTimeoutMs, &why))
        return 0;
    const std::string line = data.is_null() ? wire::MakeError(nullptr, code, text)
                                            : ErrorWithData(nullptr, code, text, data);
    if (!stream.WriteAll(line.data(), line.size(), kRefusalTimeoutMs))
        return 0;
    // Stop writing, then take what the client still sends for a moment (its sign-on, perhaps)
    // so that it reads the answer instead of a reset connection.
    stream.ShutdownWrite();
    std::vector<char> sink(16 * 1024);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{stream.Fd(), POLLIN, 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR)
            break;
        if (!p.revents)
            continue;
        const long got = stream.Read(sink.data(), sink.size());
        if (got == 0 || got == -1)
            break;
    }
    stream.Close();
    return 0;
}

std::string ErrorWithData(const wire::json& id, wire::TErrorCode code, const std::string& text,
                          const wire::json& data)
{
    wire::json message = wire::json::parse(wire::MakeError(id, code, text));
    message["error"]["data"] = data;
    return message.dump(-1, ' ', false, wire::json::error_handler_t::replace) + "\n";
}

std::string NotPrimaryText(const std::string& primary)
{
    return primary.empty() ? std::string(wire::kNotPrimaryText) + " Try another server of the set."
                           : std::string(wire::kNotPrimaryText) + " " +
                                 std::string(wire::kPrimaryIsAt) + primary + ".";
}

wire::json NotPrimaryData(const std::string& primary)
{
    wire::json data = wire::json::object();
    if (!primary.empty())
        data["primary"] = primary;
    return data;
}

void TRefusals::Note(const std::string& address, const std::string& reason)
{
    ++FCounts[{address, reason}];
}

void TRefusals::Flush(bool force)
{
    const auto now = TClock::now();
    if (!force && now - FSince < kRefusalAuditInterval)
        return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - FSince).count();
    for (const auto& [key, count] : FCounts)
        Audit("refused", {{"from", "tcp:" + key.first},
                          {"reason", key.second},
                          {"count", count},
                          {"seconds", seconds}});
    FCounts.clear();
    FSince = now;
}
