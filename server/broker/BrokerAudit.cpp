#include "BrokerAudit.h"

#include "Spawn.h"

#include <chrono>
#include <ctime>
#include <unistd.h>

void Audit(const std::string& event, const nlohmann::json& fields)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const long ms = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() %
                                      1000);
    std::tm utc{};
    ::gmtime_r(&secs, &utc);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, ms);
    nlohmann::ordered_json line{{"time", stamp}, {"event", event}};
    if (fields.is_object())
        for (const auto& [key, value] : fields.items())
            line[key] = value;
    line["pid"] = static_cast<long>(::getpid());
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // One write, so that lines of the server's processes never run into each other.
    WriteAll(2, text.data(), text.size());
}
