#include "tools/zlhub/serve/BoardWorker.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace zlhub::serve {

double RealClock::now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

BoardWorker::BoardWorker(ServeClock &clock, double intervalSeconds, Duties duties,
                         std::optional<uint64_t> maxRounds)
    : clock_(clock), interval_(intervalSeconds), duties_(std::move(duties)), maxRounds_(maxRounds)
{
}

BoardWorker::~BoardWorker()
{
    stop();
}

void BoardWorker::start()
{
    thread_ = std::thread([this] { loop(); });
}

void BoardWorker::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool BoardWorker::enqueue(std::function<void()> work, std::chrono::steady_clock::time_point deadline)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return false;
        queue_.push_back({std::move(work), deadline});
    }
    wake_.notify_all();
    return true;
}

uint64_t BoardWorker::rounds() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rounds_;
}

void BoardWorker::inside(const std::function<void()> &work)
{
    if (entered_.fetch_add(1) != 0 || std::this_thread::get_id() != workerId_)
        overlaps_.fetch_add(1);
    // A round or a duty that failed ends neither the worker nor the service: it says so, and the
    // next round runs as usual. A job's own failure is its answer (the job catches it).
    try {
        work();
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "zlhub: %s\n", failure.what());
    }
    entered_.fetch_sub(1);
}

void BoardWorker::loop()
{
    using Steady = std::chrono::steady_clock;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workerId_ = std::this_thread::get_id();
    }
    const auto step = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(interval_));
    Steady::time_point nextRound = Steady::now();
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto roundsLeft = [&] { return !maxRounds_ || rounds_ < *maxRounds_; };
        auto roundDue = [&] { return roundsLeft() && (clock_.isVirtual() || Steady::now() >= nextRound); };
        auto ready = [&] { return stopping_ || !queue_.empty() || roundDue(); };
        if (clock_.isVirtual() || !roundsLeft())
            wake_.wait(lock, ready);
        else
            wake_.wait_until(lock, nextRound, ready);
        if (stopping_)
            break;
        // A due round goes before the jobs on a real clock; on a virtual one, where a round is always
        // due, the queued jobs go first so that requests are still answered during the run.
        if (roundDue() && (queue_.empty() || !clock_.isVirtual())) {
            lock.unlock();
            const double time = clock_.now();
            inside([&] {
                if (duties_.beforeWork)
                    duties_.beforeWork(time);
                if (duties_.round)
                    duties_.round(time);
            });
            clock_.advance(interval_);
            lock.lock();
            ++rounds_;
            // A worker that fell behind (a slow round, a long job) skips the rounds it missed rather
            // than running them back to back.
            nextRound += step;
            if (nextRound < Steady::now())
                nextRound = Steady::now() + step;
            continue;
        }
        if (queue_.empty())
            continue;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // Its caller gave up waiting: the job is not made after its answer was refused.
        if (Steady::now() > job.deadline)
            continue;
        inside([&] {
            if (duties_.beforeWork)
                duties_.beforeWork(clock_.now());
            job.work();
        });
        jobs_.fetch_add(1);
    }
    if (duties_.atStop)
        inside(duties_.atStop);
}

} // namespace zlhub::serve
