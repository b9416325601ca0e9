// The dashboard's files built into zlhub: each route with its type, the page's own references all
// served, no script of its own inline, and the headers that keep the page to its own origin.
#include "tools/zlhub/serve/DashboardFiles.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using zlhub::serve::dashboardFile;
using zlhub::serve::dashboardFiles;
using zlhub::serve::dashboardHeaders;

namespace {

std::string header(const char *name)
{
    for (const auto &h : dashboardHeaders()) {
        if (std::string(h.name) == name)
            return h.value;
    }
    return {};
}

} // namespace

TEST(DashboardFiles, EveryRouteServesItsFileWithItsType)
{
    struct Case {
        const char *path;
        const char *type;
        const char *begins; // what the file's text holds near its start
    };
    const Case cases[] = {
        {"/", "text/html; charset=utf-8", "<!doctype html>"},
        {"/index.html", "text/html; charset=utf-8", "<!doctype html>"},
        {"/static/app.js", "text/javascript; charset=utf-8", "// The zlhub service's dashboard"},
        {"/static/style.css", "text/css; charset=utf-8", "/* The zlhub dashboard"},
        {"/static/uPlot.iife.min.js", "text/javascript; charset=utf-8", "uPlot"},
        {"/static/uPlot.min.css", "text/css; charset=utf-8", ".uplot"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const auto *file = dashboardFile(c.path);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->contentType, c.type);
        EXPECT_NE(file->body.substr(0, 400).find(c.begins), std::string_view::npos);
    }
    for (const char *path : {"/static/", "/static/../index.html", "/app.js", "/static/APP.JS", ""})
        EXPECT_EQ(dashboardFile(path), nullptr) << path;
}

TEST(DashboardFiles, ThePageNeedsOnlyServedFilesAndNoInlineScript)
{
    const auto *page = dashboardFile("/");
    ASSERT_NE(page, nullptr);
    const std::string html(page->body);
    std::set<std::string> references;
    const std::regex reference(R"re((?:src|href)="([^"]*)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator();
         ++it)
        references.insert((*it)[1]);
    // "data:," is the page's empty icon, so that the browser asks for no /favicon.ico.
    EXPECT_EQ(references,
              (std::set<std::string>{"/static/app.js", "/static/style.css", "/static/uPlot.iife.min.js",
                                     "/static/uPlot.min.css", "data:,"}));
    for (const auto &path : references)
        EXPECT_TRUE(path == "data:," || dashboardFile(path) != nullptr) << path;
    // Every script is a file of its own: the policy below lets no inline script or handler run.
    EXPECT_FALSE(std::regex_search(html, std::regex(R"(<script(?![^>]*\bsrc=)[^>]*>)")));
    EXPECT_FALSE(std::regex_search(html, std::regex(R"(\son[a-z]+=)", std::regex::icase)));
    EXPECT_EQ(html.find("<style"), std::string::npos);
    EXPECT_EQ(html.find("http://"), std::string::npos);
    EXPECT_EQ(html.find("https://"), std::string::npos);
}

TEST(DashboardFiles, ResponsesKeepThePageToItsOwnOrigin)
{
    const std::string policy = header("Content-Security-Policy");
    for (const char *directive :
         {"default-src 'none'", "script-src 'self'", "connect-src 'self'", "frame-ancestors 'none'"})
        EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    EXPECT_EQ(policy.find("unsafe"), std::string::npos);
    EXPECT_EQ(header("X-Content-Type-Options"), "nosniff");
}

TEST(DashboardFiles, TheChartLibraryIsThePinnedOne)
{
    const auto *uplot = dashboardFile("/static/uPlot.iife.min.js");
    ASSERT_NE(uplot, nullptr);
    EXPECT_GT(uplot->body.size(), 20000u);
    EXPECT_NE(uplot->body.find("1.6.32"), std::string_view::npos);
}
