/*
 * Measures what updating the default board's BIOS costs in flash requests, compared bytes and
 * library time. For each case run() signs one capsule and starts the asked number of child
 * processes one after another; measure() does the work in the child, and its RunRecord comes back
 * through a pipe. combine() then folds the records into one Measurement for text() or json().
 * Inside measure() the counters are cleared between check and update, so that only the update is
 * counted. A capsule that the check refuses ends everything with CapsuleRefused.
 */
#include "tools/zlbench/FlashBench.h"

#include "flash/records.h"
#include "flash/transport.h"
#include "flash/update.h"
#include "sim/devices/FlashChip.h"
#include "sim/firmware/CapsuleLayout.h"
#include "sim/firmware/CapsuleSignature.h"
#include "sim/firmware/DefaultRom.h"
#include "sim/firmware/FlashSmi.h"
#include "sim/standins/BoardInstance.h"
#include "tools/common/Files.h"
#include "tools/common/FlashResults.h"
#include "tools/common/JsonStyle.h"
#include "tools/common/ToolError.h"
#include "tools/zlbench/Intercept.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

namespace zlbench {

namespace FlashBench {

namespace {

// A flashing tool of the direct family: the library writes the flash itself.
constexpr uint32_t kDirectCaller = 0x2E00;
constexpr unsigned kMemcmpRepeats = 5;

struct Case {
    const char *name;
    const char *description;
    sim::RomVariant variant;
};

// run() goes through this table in order, so a new entry appears in both reports without further
// code.
constexpr Case kCases[] = {
    {"identical", "the installed firmware, as its capsule ships it", sim::RomVariant::Capsule},
    {"one-block", "the same with one 4 KiB block of FV_MAIN changed", sim::RomVariant::ChangedBlock},
    {"everywhere", "an image different everywhere", sim::RomVariant::DifferentEverywhere},
};

// What one run reports through its pipe: plain data only.
struct RunRecord {
    // Empty unless measure() threw; the parent turns any text here into a ToolError. At most 159
    // characters fit before the terminator.
    char error[160];
    uint32_t checkResult;
    uint32_t blockCount;
    uint32_t updateResult;
    // The check's text when the check refused the capsule, otherwise the update's.
    char message[ZLFX_MESSAGE_SIZE + 1];
    // The record crosses the pipe as raw bytes, so these members too must stay free of pointers
    // and owned memory.
    FlashCost::Requests done;
    FlashCost::Requests least;
    uint32_t otherRequests;
    uint64_t comparisons;
    uint64_t comparedBytes;
    uint64_t outsideCalls;
    double updateMs;
    double updateCpuMs;
    double outsideMs;
    // The estimated cost of timing the outside calls, which combine() subtracts along with the
    // calls themselves.
    double timerMs;
    double memcmpMs;
    double coldMemcmpMs;
};

// The monotonic clock, on which the calls into the driver are timed too: the update call's time less
// theirs is the library's own time on the processor (the run is one busy thread; a run the system
// interrupted comes out slower, and the best of the runs is kept).
double clockMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts only this thread's time on the processor, so time spent waiting to be scheduled is left
// out. It is reported beside the wall time and takes no part in the library time.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Does nothing, so that progress reports add next to nothing to the timed update.
void CDECL onProgress(ProgressRecord) {}

// The fastest of a few plain memcmp calls over two equal 16 MiB buffers (the whole length is read).
double memcmpMs(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    // Writing each result to a volatile keeps the compiler from dropping the memcmp as unused.
    volatile int sink = 0;
    double best = 0;
    for (unsigned i = 0; i < kMemcmpRepeats; i++) {
        double start = clockMs();
        sink = sink + std::memcmp(a.data(), b.data(), a.size());
        double spent = clockMs() - start;
        // The first pass sets the best time; the 0 it starts from would otherwise beat every real
        // one.
        if (i == 0 || spent < best)
            best = spent;
    }
    return best;
}

// The same memcmp with both buffers out of the processor's caches, as the update finds the
// capsules it compares: a buffer larger than any cache is written between the calls.
double coldMemcmpMs(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    // 256 << 20 is 268435456 bytes, or 256 MiB, against the 16 MiB of each compared buffer.
    constexpr std::size_t kEvict = 256u << 20;
    std::vector<uint8_t> evict(kEvict);
    volatile int sink = 0;
    double best = 0;
    for (unsigned i = 0; i < kMemcmpRepeats; i++) {
        // Done before the clock is read, so the eviction is not timed. The fill value runs from 1
        // to 5, so each pass really changes the buffer.
        std::memset(evict.data(), int(i + 1), evict.size());
        double start = clockMs();
        sink = sink + std::memcmp(a.data(), b.data(), a.size());
        double spent = clockMs() - start;
        if (i == 0 || spent < best)
            best = spent;
    }
    return best;
}

void copyText(char *to, std::size_t size, const std::string &text)
{
    // Cuts the text to leave room for the terminator: a 160-byte field takes at most 159
    // characters. The size must be at least 1, since size - 1 would wrap at 0.
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

// One check and update on a freshly booted default board: runs in the child process.
RunRecord measure(const std::vector<uint8_t> &signedCapsule)
{
    // Zeroed, so an early return sends 0 for everything not measured.
    RunRecord r{};
    sim::bootDefault();
    sim::FlashChip &chip = sim::board().component<sim::FlashChip>(sim::FlashChip::kComponentName);
    sim::FlashSmi &smi = sim::board().component<sim::FlashSmi>(sim::FlashSmi::kComponentName);
    // Copied now because the update changes the chip; the least number of requests is worked out
    // from this state and the one left behind.
    const std::vector<uint8_t> before(chip.contents().begin(), chip.contents().end());
    // Equal bytes at another address, so that the memcmp timings read two separate buffers.
    const std::vector<uint8_t> same(before);
    // The library changes the capsule in place; a copy of the process's own keeps the copying of
    // shared pages out of the update's time.
    std::vector<uint8_t> capsule(signedCapsule);

    const uintptr_t callback = reinterpret_cast<uintptr_t>(&onProgress);
    ZLFX_caller_id = kDirectCaller;
    // The check must come first and be given the same capsule: the library refuses an update whose
    // capsule is not the one the check uploaded.
    r.checkResult = ZLFX_check_bios_image(capsule.data(), callback, 0);
    r.blockCount = ZLFX_block_count;
    if (r.checkResult != FLASH_OK) {
        copyText(r.message, sizeof r.message, ZLFX_message);
        return r;
    }

    // Cleared only here, so the check's requests and calls do not count towards the update.
    smi.clearRequests();
    Intercept::reset();
    // The CPU clock is read outside the wall clock on both ends, so the wall time does not include
    // the CPU clock's own calls.
    const double cpuStart = threadCpuMs();
    const double start = clockMs();
    r.updateResult = ZLFX_update_bios_firmware(capsule.data(), callback, 0);
    r.updateMs = clockMs() - start;
    r.updateCpuMs = threadCpuMs() - cpuStart;
    // Taken straight after the update, before the later work of this function could add to the
    // counts.
    const Intercept::Counters counted = Intercept::counters();
    copyText(r.message, sizeof r.message, ZLFX_message);

    r.outsideMs = double(counted.outsideNanoseconds) / 1e6;
    r.outsideCalls = counted.outsideCalls;
    r.comparisons = counted.comparisons;
    r.comparedBytes = counted.comparedBytes;
    // Sorts the simulator's own record of the requests; whatever is neither an erase nor a write
    // is only counted.
    for (const sim::FlashSmi::Request &request : smi.requests()) {
        if (request.code == FLASH_REQ_ERASE)
            r.done.addErase(request.offset, request.length);
        else if (request.code == FLASH_REQ_WRITE)
            r.done.addWrite(request.offset, request.length);
        else
            r.otherRequests++;
    }
    // For example, 10,000 outside calls at 50 ns of untimed overhead each give 500,000 ns, or 0.5
    // ms.
    r.timerMs = double(counted.outsideCalls) * Intercept::untimedNanosecondsPerCall() / 1e6;
    // Must follow the update, since chip.contents() now stands for the result.
    r.least = FlashCost::leastRequests(before, chip.contents());
    r.memcmpMs = memcmpMs(before, same);
    r.coldMemcmpMs = coldMemcmpMs(before, same);
    return r;
}

// A pipe may take only part of the data, so the loop goes on from where the last write stopped and
// retries one interrupted by a signal. A return of 0 counts as failure, which rules out an endless
// loop.
bool writeAll(int fd, const void *data, std::size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Returns fewer bytes than asked when the writer closed early or a read failed; the caller tells a
// whole record by comparing the count.
std::size_t readAll(int fd, void *data, std::size_t size)
{
    char *p = static_cast<char *>(data);
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    return got;
}

// One run in a process of its own: the library's process-wide state (the secure-flash buffers it
// keeps, its flags) starts empty, as when a flashing tool starts.
RunRecord runInChild(const std::vector<uint8_t> &capsule)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw ToolError(fmt::format("cannot make a pipe: {}", std::strerror(errno)));
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        throw ToolError(fmt::format("cannot start a run: {}", std::strerror(errno)));
    }
    if (pid == 0) {
        // The child only writes; the read end belongs to the parent.
        close(fds[0]);
        RunRecord r{};
        try {
            // No std::exception may leave this block: it would unwind into the child's copy of the
            // parent's code and carry on there as a second tool.
            r = measure(capsule);
        } catch (const std::exception &e) {
            copyText(r.error, sizeof r.error, e.what());
        }
        // _exit skips the exit handlers and does not flush stdio buffers inherited from the
        // parent, whose pending output could otherwise appear twice.
        _exit(writeAll(fds[1], &r, sizeof r) ? 0 : 1);
    }
    // The parent must drop its write end before reading. While it is open, a child that died
    // without reporting would leave the read waiting forever instead of seeing the end of the
    // data.
    close(fds[1]);
    RunRecord r{};
    // Reading comes before waiting: a child blocked on a full pipe would never exit, and waitpid
    // would never return.
    std::size_t got = readAll(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    // The child is collected even after a short read, so no zombie stays behind; only an
    // interrupted wait is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Covers a child ended by a signal, one that could not write its record, and a record cut
    // short. A failure that measure() threw arrives as a complete record and is handled next.
    if (got != sizeof r || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw ToolError("a benchmark run ended without reporting");
    if (r.error[0] != '\0')
        throw ToolError(fmt::format("a benchmark run failed: {}", r.error));
    return r;
}

sim::CapsuleSigningKey readKey(const std::string &path)
{
    // Read outside the try, so a file error keeps its own message and is not reported as a
    // malformed key.
    std::string text = Files::readText(path, Files::kKey);
    try {
        return sim::CapsuleSigningKey::fromText(text);
    } catch (const std::exception &e) {
        throw ToolError(fmt::format("{}: not a signing key: {}", path, e.what()));
    }
}

// The counts of the first run; the times the fastest of all runs.
Measurement combine(const Case &c, const std::vector<RunRecord> &runs)
{
    // Needs at least one record, which run() ensures by refusing zero runs.
    const RunRecord &first = runs.front();
    Measurement m;
    m.name = c.name;
    m.description = c.description;
    m.checkResult = first.checkResult;
    m.blockCount = first.blockCount;
    m.updateResult = first.updateResult;
    m.message = first.message;
    m.done = first.done;
    m.least = first.least;
    m.otherRequests = first.otherRequests;
    m.comparisons = first.comparisons;
    m.comparedBytes = first.comparedBytes;
    m.outsideCalls = first.outsideCalls;
    bool haveBest = false;
    for (const RunRecord &r : runs) {
        // An update of 120 ms with 90 ms in outside calls and 2 ms spent timing them leaves 28 ms
        // for the library.
        const double library = r.updateMs - r.outsideMs - r.timerMs;
        // All five times are taken from the same run, so the printed parts still add up. The flag
        // marks the first run because the difference itself could be 0 or below.
        if (!haveBest || library < m.libraryCpuMs) {
            m.libraryCpuMs = library;
            m.updateMs = r.updateMs;
            m.updateCpuMs = r.updateCpuMs;
            m.outsideMs = r.outsideMs;
            m.timerMs = r.timerMs;
            haveBest = true;
        }
        // Here 0 means no time yet. The memcmp times are chosen apart from the library's best run,
        // so they may come from another one.
        if (r.memcmpMs > 0 && (m.memcmpMs == 0 || r.memcmpMs < m.memcmpMs))
            m.memcmpMs = r.memcmpMs;
        if (r.coldMemcmpMs > 0 && (m.coldMemcmpMs == 0 || r.coldMemcmpMs < m.coldMemcmpMs))
            m.coldMemcmpMs = r.coldMemcmpMs;
    }
    return m;
}

// Switches units at one second: 999.9 gives "999.9 ms" and 1500 gives "1.5 s".
std::string seconds(double ms)
{
    return ms >= 1000 ? fmt::format("{:.1f} s", ms / 1000) : fmt::format("{:.1f} ms", ms);
}

// KiB are rounded up, so a partial one still shows: 4097 bytes give (4097 + 1023) / 1024 = 5 KiB,
// while 0 stays 0. From 1 MiB on, two decimals are shown instead.
std::string size(uint64_t bytes)
{
    if (bytes >= 1024 * 1024)
        return fmt::format("{:.2f} MiB", double(bytes) / (1024.0 * 1024.0));
    return fmt::format("{} KiB", (bytes + 1023) / 1024);
}

// Used for both the done and the least counts, so the two objects have the same keys and can be
// compared field by field.
JsonStyle::Json requestsJson(const FlashCost::Requests &r)
{
    return {{"eraseRequests", r.erases},        {"writeRequests", r.writes},
            {"sectorsErased", r.sectorsErased}, {"pagesProgrammed", r.pagesProgrammed},
            {"bytesWritten", r.bytesWritten},   {"spiNorMs", r.spiMilliseconds()}};
}

} // namespace

std::vector<Measurement> run(const Options &options)
{
    if (options.runs == 0)
        throw ToolError("--runs must be at least 1");
    // Read before any image is built, so a wrong key path fails at once.
    sim::CapsuleSigningKey key = readKey(options.keyPath);
    std::vector<Measurement> out;
    for (const Case &c : kCases) {
        std::vector<uint8_t> capsule =
            sim::capsule::wrapRomImage(sim::buildRomImage(sim::romOptions(c.variant)));
        // Signs the buffer in place, once per case, so all runs of a case start from the same
        // bytes.
        key.sign(capsule);
        std::vector<RunRecord> runs;
        for (unsigned i = 0; i < options.runs; i++) {
            // Each call returns only after its child has ended, so the runs do not compete with
            // one another for the processor.
            runs.push_back(runInChild(capsule));
            // Without a capsule the board accepts there is no update to measure.
            if (runs.back().checkResult != FLASH_OK)
                throw CapsuleRefused(
                    fmt::format("the library refused the {} capsule: 0x{:08X} \"{}\" (is {} the key the "
                                "board's secure flash trusts?)",
                                c.name, runs.back().checkResult, runs.back().message, options.keyPath));
        }
        // Only the check's result is tested above; an update that failed still goes into the
        // report with its code and message.
        out.push_back(combine(c, runs));
    }
    return out;
}

std::string text(const std::vector<Measurement> &measurements, const Options &options)
{
    std::string s = fmt::format(
        "BIOS update of the default board, check then update as a flashing tool calls them; "
        "times the best of {} run{}.\n"
        "SPI NOR part: 4 KiB sector erase {} ms, 256-byte page program {} ms.\n"
        "Least: the fewest erase and write requests (one per 4 KiB block) that turn the installed\n"
        "flash into what the update left.\n",
        options.runs, options.runs == 1 ? "" : "s", FlashCost::kSectorEraseMs, FlashCost::kPageProgramMs);
    for (const Measurement &m : measurements) {
        s += fmt::format("\n{}: {}\n", m.name, m.description);
        s += fmt::format("  result           0x{:08X} \"{}\" (check: {} blocks)\n", m.updateResult, m.message,
                         m.blockCount);
        s += fmt::format("  erase requests   {:>6}   least {:>6}\n", m.done.erases, m.least.erases);
        s += fmt::format("  write requests   {:>6}   least {:>6}   ({} written, least {})\n", m.done.writes,
                         m.least.writes, size(m.done.bytesWritten), size(m.least.bytesWritten));
        s += fmt::format("  other requests   {:>6}   (begin and end; ClearNV when asked)\n", m.otherRequests);
        s += fmt::format("  bytes compared   {:>10}   ({}, in {} comparisons with the flash)\n",
                         m.comparedBytes, size(m.comparedBytes), m.comparisons);
        s += fmt::format("  SPI NOR time     {:>10}   least {}   ({} sectors erased, {} pages programmed)\n",
                         seconds(m.done.spiMilliseconds()), seconds(m.least.spiMilliseconds()),
                         m.done.sectorsErased, m.done.pagesProgrammed);
        s += fmt::format("  library CPU      {:>7.2f} ms   = {:.2f} x memcmp of 16 MiB ({:.2f} ms)\n",
                         m.libraryCpuMs, m.ratio(), m.memcmpMs);
        s += fmt::format(
            "                   = {:.2f} x memcmp of 16 MiB from memory, out of the caches ({:.2f} ms)\n",
            m.coldRatio(), m.coldMemcmpMs);
        // Shows the terms of the subtraction behind the library CPU line, so a reader can redo it.
        s += fmt::format(
            "                   (update call {:.2f} ms, {:.2f} ms of thread CPU time; less {:.2f} ms in {} "
            "driver and kernel32 calls and {:.2f} ms timing them)\n",
            m.updateMs, m.updateCpuMs, m.outsideMs, m.outsideCalls, m.timerMs);
    }
    return s;
}

std::string json(const std::vector<Measurement> &measurements, const Options &options)
{
    JsonStyle::Json cases = JsonStyle::Json::array();
    for (const Measurement &m : measurements) {
        // Times go out unrounded in milliseconds, unlike the text report. The result codes stay
        // numbers, each with its library name beside it.
        cases.push_back({{"name", m.name},
                         {"description", m.description},
                         {"checkResult", m.checkResult},
                         {"checkResultName", FlashResults::name(m.checkResult)},
                         {"blockCount", m.blockCount},
                         {"result", m.updateResult},
                         {"resultName", FlashResults::name(m.updateResult)},
                         {"message", m.message},
                         {"done", requestsJson(m.done)},
                         {"least", requestsJson(m.least)},
                         {"otherRequests", m.otherRequests},
                         {"comparisons", m.comparisons},
                         {"bytesCompared", m.comparedBytes},
                         {"updateMs", m.updateMs},
                         {"updateCpuMs", m.updateCpuMs},
                         {"outsideMs", m.outsideMs},
                         {"outsideCalls", m.outsideCalls},
                         {"timerMs", m.timerMs},
                         {"libraryCpuMs", m.libraryCpuMs},
                         {"memcmp16mibMs", m.memcmpMs},
                         {"cpuRatio", m.ratio()},
                         {"coldMemcmp16mibMs", m.coldMemcmpMs},
                         {"coldCpuRatio", m.coldRatio()}});
    }
    // The run count and the flash part's timings hold for every case, so they stand once beside
    // the list.
    JsonStyle::Json out = {{"runs", options.runs},
                           {"sectorEraseMs", FlashCost::kSectorEraseMs},
                           {"pageProgramMs", FlashCost::kPageProgramMs},
                           {"cases", cases}};
    return JsonStyle::document(out);
}

} // namespace FlashBench

} // namespace zlbench
