// The table of start-up chains that the framework runs at load
// (RunStartupChains): the general chain of group 0x00 and every item group's.

#include "framework/general_items.h"
#include "items/cpu/cpu_chain.h"
#include "items/fan/fan_chain.h"
#include "items/hwmon/hwmon_chain.h"
#include "items/power/power_chain.h"
#include "items/power/profile_chain.h"
#include "items/setup/boot_chain.h"
#include "items/setup/rgb_led_chain.h"
#include "items/setup/vrm_chain.h"
#include "items/setup/watchdog_chain.h"

// The order matters: constructors of later chains read state that earlier
// ones leave (the graphics checks of the CPU chain, for one). Chains 4 and 12
// are empty.
constinit const Chain *const kStartupChains[STARTUP_CHAIN_COUNT] = {
    &kGeneralChain, &kCpuChain, &kFanChain,  nullptr,         &kHwmonChain,  &kProfileChain,
    &kPowerChain,   &kVrmChain, &kBootChain, &kWatchdogChain, &kRgbLedChain, nullptr,
};
