// The dashboard page's files, built into zlhub at build time (index.html, its script and style, and
// the chart library uPlot from npm), and what a response serving one carries. No file is read from
// disk or fetched from the network at run time.
#pragma once

#include <span>
#include <string_view>

namespace zlhub::serve {

struct DashboardFile {
    std::string_view route;       // "/" or "/static/app.js"
    std::string_view contentType; // "text/javascript; charset=utf-8"
    std::string_view body;
};

struct ResponseHeader {
    const char *name;
    const char *value;
};

// Every file, index.html at "/" first.
std::span<const DashboardFile> dashboardFiles();

// The file a GET of `path` (the request's path, without its query) serves, or null.
const DashboardFile *dashboardFile(std::string_view path);

// The headers every response of a dashboard file carries: a Content-Security-Policy that lets the
// page run only its own scripts and styles and talk only to its own service (no inline script, no
// other origin, no framing), and nosniff so that a file is taken only as its Content-Type says.
std::span<const ResponseHeader> dashboardHeaders();

} // namespace zlhub::serve
