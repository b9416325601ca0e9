/*
 * Matches a request path against the route of each built-in file and supplies the fixed headers
 * sent along with it. The returned pointer refers to the table behind dashboardFiles, so the
 * caller must not free it.
 */
#include "tools/zlhub/serve/DashboardFiles.h"

#include <array>

namespace zlhub::serve {

namespace {

constexpr std::array<ResponseHeader, 4> kHeaders{{
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-cache"},
}};

} // namespace

const DashboardFile *dashboardFile(std::string_view path)
{
    // The page is stored only under "/", so both spellings find one entry.
    if (path == "/index.html")
        path = "/";
    for (const DashboardFile &file : dashboardFiles()) {
        if (file.route == path)
            return &file;
    }
    return nullptr;
}

std::span<const ResponseHeader> dashboardHeaders()
{
    return kHeaders;
}

} // namespace zlhub::serve
