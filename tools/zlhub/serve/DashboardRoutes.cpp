// The dashboard's routes on the service: its files at `/` and `/static/...`, and GET /api/fans.
#include "tools/zlhub/serve/DashboardFiles.h"
#include "tools/zlhub/serve/FanReport.h"
#include "tools/zlhub/serve/Service.h"

#include "tools/common/Board.h"
#include "tools/common/ToolError.h"

#include <sys/stat.h>

#include <memory>

namespace zlhub::serve {

namespace {

// The board's fan curves, read again only when its profile changed on disk (a save of the service,
// a zlboard set-sensor): reading a board model takes far longer than the rest of a request. Used on
// the worker only.
class CurveCache {
  public:
    explicit CurveCache(std::optional<std::string> profile) : profile_(std::move(profile)) {}

    const FanCurves &curves()
    {
        std::optional<Stamp> now = stamp();
        if (!curves_ || now != stamp_) {
            curves_ = boardFanCurves(profile_);
            stamp_ = now;
        }
        return *curves_;
    }

  private:
    struct Stamp {
        timespec mtime;
        off_t size;
        ino_t inode;
        bool operator==(const Stamp &other) const
        {
            return mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec &&
                   size == other.size && inode == other.inode;
        }
    };

    std::optional<Stamp> stamp() const
    {
        struct stat info {};
        if (!profile_ || stat(profile_->c_str(), &info) != 0)
            return std::nullopt;
        return Stamp{info.st_mtim, info.st_size, info.st_ino};
    }

    std::optional<std::string> profile_;
    std::optional<FanCurves> curves_;
    std::optional<Stamp> stamp_;
};

void serveFile(const httplib::Request &request, httplib::Response &response)
{
    const DashboardFile *file = dashboardFile(request.path);
    if (file == nullptr) {
        Service::error(response, 404, "no such file: " + request.path);
        return;
    }
    for (const ResponseHeader &header : dashboardHeaders())
        response.set_header(header.name, header.value);
    response.set_content(file->body.data(), file->body.size(), std::string(file->contentType).c_str());
}

} // namespace

void registerDashboard(Service &service)
{
    httplib::Server &server = service.server();
    server.Get("/", serveFile);
    server.Get("/index.html", serveFile);
    server.Get(R"(/static/[^/]+)", serveFile);

    // The installed driver library's board (--system) has no board model to read curves from.
    auto cache = Board::isSystem() ? nullptr : std::make_shared<CurveCache>(service.boardPath());
    server.Get("/api/fans", [&service, cache](const httplib::Request &, httplib::Response &response) {
        std::optional<Reply> reply = service.onWorker([&service, cache] {
            Reply answer;
            const FanCurves *curves = nullptr;
            try {
                if (cache)
                    curves = &cache->curves();
            } catch (const ToolError &) {
                // A profile another tool left unreadable: the headers without their curves.
            }
            answer.body = JsonStyle::document(fanReport(service.catalogue(), curves));
            return answer;
        });
        if (!reply) {
            Service::error(response, 503, "the board's worker did not answer in time");
            return;
        }
        Service::json(response, reply->status, reply->body);
    });
    auto wrongMethod = [](const httplib::Request &request, httplib::Response &response) {
        Service::error(response, 405, request.method + " is not taken here");
    };
    for (const char *path : {"/", "/index.html", R"(/static/[^/]+)", "/api/fans"}) {
        server.Post(path, wrongMethod);
        server.Put(path, wrongMethod);
        server.Delete(path, wrongMethod);
        server.Patch(path, wrongMethod);
    }
}

} // namespace zlhub::serve
