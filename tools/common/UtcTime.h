// The time now in UTC as the tools write it: ISO 8601, "2027-01-04T09:30:00Z", with milliseconds
// ("2027-01-04T09:30:00.123Z") where a record is stamped more often than once a second.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace UtcTime {

inline std::string now(bool milliseconds)
{
    using namespace std::chrono;
    const int64_t since =
        duration_cast<std::chrono::milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(since / 1000);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    const std::string whole = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900,
                                          utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return milliseconds ? fmt::format("{}.{:03}Z", whole, since % 1000) : whole + "Z";
}

} // namespace UtcTime
