/*
 * Opens a report link to one secondary, sends it a single JSON request and takes the sequence
 * number from the one-line answer, with one time budget shared by greeting, writing and reading.
 */
#include "ReplicaProbe.h"

#include "ReplicaLink.h"
#include "ReplicaRouter.h"
#include "WireJson.h"

#include <chrono>
#include <climits>
#include <memory>

namespace
{

constexpr std::size_t kAnswerLimit = 4096;

} // namespace

bool ProbeReplica(const std::string& dir, const std::string& at, int timeoutMs,
                  TReplicaProbe* probe, std::string* err)
{
    using TClock = std::chrono::steady_clock;
    const auto until = TClock::now() + std::chrono::milliseconds(timeoutMs);
    // What remains of timeoutMs: when the greeting takes 1200 of 3000 ms, the write gets 1800. It
    // stops at 0 because ReadLine takes a negative time as no limit.
    auto left = [&] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now()).count();
        return static_cast<int>(ms > 0 ? ms : 0);
    };
    // Declared before link, so the link is destroyed before the context is released.
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx(NewLinkContext(dir, false, err),
                                                     FreeLinkContext);
    if (!ctx)
        return false;
    long busy = 0;
    const std::unique_ptr<TLinkStream> link = GreetReplica(at, ctx.get(), left(), &busy, err);
    if (!link)
        return false;
    probe->Name = link->PeerName();
    const wire::json ask{{"version", LinkVersion()},
                         {"seqno", std::to_string(LLONG_MAX)},
                         {"waitMs", 0},
                         {"job", ""}};
    std::string line;
    if (!link->Write(ask.dump() + "\n", left()) || !link->ReadLine(&line, kAnswerLimit, left())) {
        *err = "the secondary at " + at + " did not answer in time";
        return false;
    }
    // With exceptions off, text that is not JSON gives a value that is no object, so lag stays
    // empty and is refused below.
    const wire::json answer = wire::json::parse(line, nullptr, false);
    const std::string lag =
        answer.is_object() && answer.contains("lag") && answer["lag"].is_string()
            ? answer["lag"].get<std::string>()
            : std::string();
    // At most 18 digits: the largest, 999999999999999999, fits a long long, so stoll cannot throw.
    if (lag.empty() || lag.size() > 18 || lag.find_first_not_of("0123456789") != std::string::npos) {
        *err = "the secondary at " + at + " did not tell its sequence number" +
               (answer.is_object() && answer.contains("error") && answer["error"].is_string()
                    ? ": " + answer["error"].get<std::string>()
                    : std::string());
        return false;
    }
    probe->Seqno = std::stoll(lag);
    return true;
}
