// The price of a sampling round: its calls counted by kind, and the ISA-bus mutex's hold priced
// from the calls made while it was held, nested takes and other mutexes not ending it.
#include "tools/zlbench/SamplingCost.h"

#include <gtest/gtest.h>

using namespace zlbench::SamplingCost;

namespace {

TEST(SamplingCost, PricesTheCallsMadeHoldingTheIsaBusMutex)
{
    const std::string smbus = "Global\\Access_SMBUS.HTP.Method";
    std::vector<Call> calls = {
        {Kind::Mapping, "", 0},
        {Kind::Mapping, "", 1},               // outside the mutex
        {Kind::MutexTaken, kIsaBusMutex, 10}, // a reading of two bytes
        {Kind::PortRead, "", 10},
        {Kind::PortRead, "", 11},
        {Kind::MutexReleased, kIsaBusMutex, 12},
        {Kind::Msr, "", 20},                  // a voltage from an MSR
        {Kind::MutexTaken, kIsaBusMutex, 30}, // nested, with a write and the SMBus's
        {Kind::PortWrite, "", 30},
        {Kind::MutexTaken, kIsaBusMutex, 31},
        {Kind::MutexTaken, smbus, 31},
        {Kind::Smbus, "", 31},
        {Kind::MutexReleased, smbus, 32},
        {Kind::MutexReleased, kIsaBusMutex, 32}, // still held
        {Kind::PortRead, "", 32},
        {Kind::MutexReleased, kIsaBusMutex, 40},
        {Kind::PciConfig, "", 50},
        {Kind::Smi, "", 51},
        {Kind::Other, "", 52},
    };
    Figures f = figuresOf(calls);
    EXPECT_EQ(f.portReads, 3u);
    EXPECT_EQ(f.portWrites, 1u);
    EXPECT_EQ(f.pciConfig, 1u);
    EXPECT_EQ(f.smbus, 1u);
    EXPECT_EQ(f.msr, 1u);
    EXPECT_EQ(f.smi, 1u);
    EXPECT_EQ(f.mappings, 2u);
    EXPECT_EQ(f.other, 1u);
    EXPECT_EQ(f.mutexTakes, 2u);
    EXPECT_EQ(f.callsUnderMutex, 5u);
    EXPECT_DOUBLE_EQ(f.mutexHeldMicroseconds, 4 * kLpcPortMicroseconds + kSmbusPortMicroseconds);
    EXPECT_EQ(f.boardHeldMicroseconds, 2u + 10u);
    EXPECT_DOUBLE_EQ(f.busMicroseconds, 4 * kLpcPortMicroseconds + kSmbusPortMicroseconds +
                                            kPciConfigMicroseconds + kMsrMicroseconds + kSmiMicroseconds +
                                            2 * kMappingMicroseconds);
    EXPECT_DOUBLE_EQ(f.heldPercentOf(1.0), 4.5 / 1e6 * 100);
    EXPECT_DOUBLE_EQ(f.heldPercentOf(0.5), 4.5 / 0.5e6 * 100);
}

} // namespace
