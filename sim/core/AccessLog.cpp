/*
 * Turns access records into one-line text and picks copies of them out of the log by a caller's
 * predicate.
 */
#include "sim/core/AccessLog.h"

#include <fmt/format.h>

namespace sim {

const char *accessKindName(AccessKind kind)
{
    switch (kind) {
    case AccessKind::PortRead:
        return "port-read";
    case AccessKind::PortWrite:
        return "port-write";
    case AccessKind::MsrRead:
        return "msr-read";
    case AccessKind::MsrWrite:
        return "msr-write";
    case AccessKind::Map:
        return "map";
    case AccessKind::Unmap:
        return "unmap";
    case AccessKind::Allocate:
        return "allocate";
    case AccessKind::Free:
        return "free";
    case AccessKind::Smi:
        return "smi";
    case AccessKind::Cpuid:
        return "cpuid";
    case AccessKind::Mutex:
        return "mutex";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new kind lacks its case.
    return "?";
}

std::string AccessRecord::describe() const
{
    std::string text =
        fmt::format("{:>10} us {} addr=0x{:X} len=0x{:X} value=0x{:X} handle=0x{:X}{}{}{}", time,
                    accessKindName(kind), address, length, value, handle, ok ? "" : " FAILED",
                    unclaimed ? " unclaimed" : "", injected ? " injected" : "");
    // An SMI shows its registers even when all are zero, other kinds only when one is set; the 08X
    // applies to each joined value, so 0x1F prints as 0000001F.
    if (kind == AccessKind::Smi || registers != SmiRegisters{})
        text += fmt::format(" regs={:08X}", fmt::join(registers.value, ","));
    if (!note.empty())
        text += " (" + note + ")";
    return text;
}

std::vector<AccessRecord> AccessLog::filter(const std::function<bool(const AccessRecord &)> &keep) const
{
    std::vector<AccessRecord> out;
    // records() throws std::logic_error after a loss, so neither this nor ofKind answers from a
    // partial log.
    for (const AccessRecord &r : records()) {
        if (keep(r))
            out.push_back(r);
    }
    return out;
}

std::vector<AccessRecord> AccessLog::ofKind(AccessKind kind) const
{
    return filter([kind](const AccessRecord &r) { return r.kind == kind; });
}

} // namespace sim
