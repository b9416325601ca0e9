#include "tools/zlhub/serve/GuardedServer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zlhub::serve {

namespace {

using Clock = std::chrono::steady_clock;

thread_local std::optional<GuardedServer::Cut> cut;

// One connection's stream: reads buffered (the library reads a request's head a byte at a time),
// each request with a deadline for its arrival and one for its answer, and its bytes counted.
class GuardedStream final : public httplib::Stream {
  public:
    GuardedStream(socket_t sock, Clock::duration readTime, Clock::duration writeTime, size_t maxBodyOnWire)
        : sock_(sock), readTime_(readTime), writeTime_(writeTime), maxBodyOnWire_(maxBodyOnWire)
    {
    }

    // Waits up to `idle` for the next request to begin; false when none came, the client left or the
    // server stops meanwhile (`running`).
    template <class Running> bool awaitRequest(Clock::duration idle, Running running)
    {
        if (buffered() > 0)
            return true;
        const Clock::time_point end = Clock::now() + idle;
        for (;;) {
            // In short slices, so that a stop is seen at once; a request already there is taken even
            // then.
            const bool going = running();
            const Clock::time_point slice =
                going ? std::min(end, Clock::now() + std::chrono::milliseconds(50)) : Clock::now();
            int ready = wait(POLLIN, slice);
            if (ready != 0)
                return ready > 0;
            if (!going || Clock::now() >= end)
                return false;
        }
    }

    // A request begins: it has `readTime` to arrive, whatever the pace of its bytes.
    void beginRequest()
    {
        readDeadline_ = Clock::now() + readTime_;
        writeDeadline_.reset();
        headBytes_ = 0;
        bodyBytes_ = 0;
        headEnded_ = false;
        endMatch_ = 0;
        cut.reset();
    }

    bool is_readable() const override { return buffered() > 0 || wait(POLLIN, readDeadline_) > 0; }

    bool is_writable() const override
    {
        return wait(POLLOUT, writeDeadline_ ? *writeDeadline_ : Clock::now() + writeTime_) > 0;
    }

    ssize_t read(char *ptr, size_t size) override
    {
        if (buffered() == 0) {
            int ready = wait(POLLIN, readDeadline_);
            if (ready == 0) {
                cut = GuardedServer::Cut{
                    408, fmt::format("the request did not arrive within {} seconds",
                                     std::chrono::duration_cast<std::chrono::seconds>(readTime_).count())};
                return -1;
            }
            if (ready < 0)
                return -1;
            ssize_t got;
            do {
                got = ::recv(sock_, buffer_, sizeof buffer_, 0);
            } while (got < 0 && errno == EINTR);
            if (got <= 0)
                return got;
            begin_ = 0;
            end_ = static_cast<size_t>(got);
        }
        size_t n = std::min(size, buffered());
        if (!count(buffer_ + begin_, n))
            return -1;
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        // The answer has `writeTime` to leave from its first byte, however slowly the client reads.
        if (!writeDeadline_)
            writeDeadline_ = Clock::now() + writeTime_;
        if (wait(POLLOUT, *writeDeadline_) <= 0)
            return -1;
        ssize_t sent;
        do {
            sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        address(::getsockname, ip, port);
    }
    socket_t socket() const override { return sock_; }

  private:
    size_t buffered() const { return end_ - begin_; }

    // Counts the bytes the library takes: the head up to its empty line, then the body.
    bool count(const char *bytes, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (headEnded_) {
                bodyBytes_ += n - i;
                break;
            }
            headBytes_++;
            // The head ends with an empty line: "\r\n\r\n".
            static constexpr char kEnd[] = "\r\n\r\n";
            endMatch_ = bytes[i] == kEnd[endMatch_] ? endMatch_ + 1 : (bytes[i] == '\r' ? 1 : 0);
            if (endMatch_ == 4)
                headEnded_ = true;
        }
        if (headBytes_ > GuardedServer::kMaxHead) {
            cut =
                GuardedServer::Cut{431, fmt::format("the request's line and headers are longer than {} bytes",
                                                    GuardedServer::kMaxHead)};
            return false;
        }
        if (bodyBytes_ > maxBodyOnWire_) {
            cut = GuardedServer::Cut{
                413, fmt::format("the body came to more than {} bytes, so it was cut off", maxBodyOnWire_)};
            return false;
        }
        return true;
    }

    // poll for `events` until `deadline`: 1 ready, 0 the deadline passed, -1 a failure.
    int wait(short events, Clock::time_point deadline) const
    {
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                left = 0;
            pollfd entry{sock_, events, 0};
            int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 60000)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return -1;
            if (ready > 0)
                return (entry.revents & (events | POLLHUP)) != 0 ? 1 : -1;
            if (left == 0 || Clock::now() >= deadline)
                return 0;
        }
    }

    void address(int (*which)(int, sockaddr *, socklen_t *), std::string &ip, int &port) const
    {
        sockaddr_storage storage{};
        socklen_t size = sizeof storage;
        ip.clear();
        port = 0;
        if (which(sock_, reinterpret_cast<sockaddr *>(&storage), &size) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (storage.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&storage);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (storage.ss_family == AF_INET6) {
            const auto *in = reinterpret_cast<const sockaddr_in6 *>(&storage);
            inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }

    socket_t sock_;
    Clock::duration readTime_;
    Clock::duration writeTime_;
    size_t maxBodyOnWire_;
    char buffer_[4096];
    size_t begin_ = 0;
    size_t end_ = 0;
    Clock::time_point readDeadline_{};
    std::optional<Clock::time_point> writeDeadline_;
    size_t headBytes_ = 0;
    size_t bodyBytes_ = 0;
    bool headEnded_ = false;
    size_t endMatch_ = 0;
};

// The library's pool, with the connections that wait for a thread and the threads at work counted.
class CountingQueue final : public httplib::TaskQueue {
  public:
    CountingQueue(size_t threads, GuardedServer::Pool &pool) : threads_(threads), counts_(pool)
    {
        counts_.threads = threads;
    }
    void enqueue(std::function<void()> fn) override
    {
        counts_.waiting++;
        threads_.enqueue([this, fn = std::move(fn)] {
            counts_.busy++;
            counts_.waiting--;
            fn();
            counts_.busy--;
        });
    }
    void shutdown() override { threads_.shutdown(); }

  private:
    httplib::ThreadPool threads_;
    GuardedServer::Pool &counts_;
};

} // namespace

GuardedServer::GuardedServer(size_t threads, size_t maxBodyOnWire) : maxBodyOnWire_(maxBodyOnWire)
{
    new_task_queue = [this, threads] { return new CountingQueue(threads, pool_); };
}

std::optional<GuardedServer::Cut> GuardedServer::currentCut()
{
    return cut;
}

bool GuardedServer::process_and_close_socket(socket_t sock)
{
    using std::chrono::microseconds;
    using std::chrono::seconds;
    GuardedStream stream(sock, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                         seconds(write_timeout_sec_) + microseconds(write_timeout_usec_), maxBodyOnWire_);
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        // An idle kept-alive connection gives its thread up at once to a connection that waits for
        // one; a new one has its first request.
        const bool first = left == keep_alive_max_count_;
        if (!stream.awaitRequest(seconds(keep_alive_timeout_sec_), [this, first] {
                return svr_sock_ != INVALID_SOCKET && (first || !pool_.exhausted());
            }))
            break;
        stream.beginRequest();
        bool closed = false;
        const bool othersWait = pool_.exhausted();
        ok = process_request(stream, left == 1 || othersWait, closed, nullptr);
        if (!ok || closed || cut || othersWait)
            break;
    }
    cut.reset();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace zlhub::serve
