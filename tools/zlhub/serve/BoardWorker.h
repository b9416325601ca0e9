// The one thread of `zlhub serve` that owns the loaded plug-in and the board. Request threads queue
// jobs to it and wait for the answer up to a deadline; between jobs it runs the sampling rounds, one
// every interval of its clock. Everything that calls an item, boots, saves or advances the board runs
// on it, so the plug-in is never entered from two threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zlhub::serve {

// The worker's time. A real clock is Unix time and waits as long as it says; a virtual one runs the
// rounds back to back, each an interval later on the board's clock than the last, and never waits.
class ServeClock {
  public:
    virtual ~ServeClock() = default;
    // Seconds: Unix time on a real clock, the time the virtual clock reached on a virtual one.
    virtual double now() = 0;
    // Whether the clock is virtual: the worker then advances it (and the board's clock) by each round's
    // interval rather than waiting for it.
    virtual bool isVirtual() const = 0;
    // A virtual clock's step forward; a real clock ignores it.
    virtual void advance(double seconds) = 0;
};

class RealClock : public ServeClock {
  public:
    double now() override;
    bool isVirtual() const override { return false; }
    void advance(double) override {}
};

class VirtualClock : public ServeClock {
  public:
    explicit VirtualClock(double start) : now_(start) {}
    double now() override { return now_; }
    bool isVirtual() const override { return true; }
    void advance(double seconds) override { now_ += seconds; }

  private:
    double now_;
};

class BoardWorker {
  public:
    // What the worker does on its own thread besides the jobs.
    struct Duties {
        // Before each job and each round: takes up the board's changes made by other tools (and
        // advances the board's clock with the time that passed on a real clock).
        std::function<void(double now)> beforeWork;
        // One sampling round at `time`.
        std::function<void(double time)> round;
        // Once the worker stopped taking jobs, on its thread still: the board saved if it needs it.
        std::function<void()> atStop;
    };

    // `intervalSeconds` between rounds; `maxRounds` ends the rounds (not the jobs) after that many
    // (a virtual clock's run), null for no end.
    BoardWorker(ServeClock &clock, double intervalSeconds, Duties duties,
                std::optional<uint64_t> maxRounds = std::nullopt);
    ~BoardWorker();
    BoardWorker(const BoardWorker &) = delete;
    BoardWorker &operator=(const BoardWorker &) = delete;

    // Starts the thread; the first round runs at once.
    void start();
    // Runs the queued jobs that started, drops the others (their callers get no answer), runs the
    // duties' atStop and ends the thread.
    void stop();

    // Queues `job` and waits for it up to `deadline`. Null when it did not end by then: a job still
    // queued at its deadline never runs (a refused write stays unmade), one that had started finishes
    // on the worker, its answer dropped.
    template <class Result>
    std::optional<Result> run(std::function<Result()> job, std::chrono::milliseconds deadline)
    {
        auto promise = std::make_shared<std::promise<Result>>();
        std::future<Result> future = promise->get_future();
        auto until = std::chrono::steady_clock::now() + deadline;
        bool queued = enqueue(
            [promise, job = std::move(job)] {
                try {
                    promise->set_value(job());
                } catch (...) {
                    promise->set_exception(std::current_exception());
                }
            },
            until);
        if (!queued || future.wait_until(until) != std::future_status::ready)
            return std::nullopt;
        return future.get();
    }

    // Queues `work` without waiting for it; dropped unstarted at `deadline`. False once stopping.
    bool post(std::function<void()> work, std::chrono::steady_clock::time_point deadline)
    {
        return enqueue(std::move(work), deadline);
    }

    // Rounds run so far.
    uint64_t rounds() const;
    // How many times a job or round started while another was inside the plug-in, or on a thread
    // other than the worker's: 0 unless the one-thread rule was broken.
    uint64_t overlaps() const { return overlaps_.load(); }
    // Jobs that ran.
    uint64_t jobs() const { return jobs_.load(); }

  private:
    struct Job {
        std::function<void()> work;
        std::chrono::steady_clock::time_point deadline;
    };

    bool enqueue(std::function<void()> work, std::chrono::steady_clock::time_point deadline);
    void loop();
    // Runs `work` as the one user of the plug-in, counting any overlap.
    void inside(const std::function<void()> &work);

    ServeClock &clock_;
    double interval_;
    Duties duties_;
    std::optional<uint64_t> maxRounds_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    uint64_t rounds_ = 0;
    std::thread thread_;
    std::thread::id workerId_;

    std::atomic<int> entered_{0};
    std::atomic<uint64_t> overlaps_{0};
    std::atomic<uint64_t> jobs_{0};
};

} // namespace zlhub::serve
