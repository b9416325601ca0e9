#include "platform/cpuid.h"

#include "zl/zlio.h"

CpuidRegisters ReadCpuid(uint32_t leaf, uint32_t subleaf)
{
    CpuidRegisters regs;
#if defined(_WIN32)
    // EBX is an ordinary register in the Windows build (no PIC base), so the
    // instruction can name all four outputs directly.
    __asm__ volatile("cpuid"
                     : "=a"(regs.eax), "=b"(regs.ebx), "=c"(regs.ecx), "=d"(regs.edx)
                     : "a"(leaf), "c"(subleaf));
#else
    uint32_t answer[4] = {0, 0, 0, 0};
    ZlioCpuid(leaf, subleaf, answer);
    regs.eax = answer[0];
    regs.ebx = answer[1];
    regs.ecx = answer[2];
    regs.edx = answer[3];
#endif
    return regs;
}
