// zlbench sampling: one sampling round of the service (tools/zlhub/serve/SamplingRound.h) through the
// plug-in on the default simulated board, its driver calls taken from the board's access log and
// priced (SamplingCost.h).
#pragma once

#include "tools/zlbench/SamplingCost.h"

#include <cstddef>
#include <string>

namespace zlbench {

namespace SamplingBench {

struct Options {
    std::string pluginPath; // empty: the plug-in beside the program
    double intervalSeconds = 1.0;
};

struct Measurement {
    std::size_t channels = 0;
    SamplingCost::Figures figures;
};

// Boots the default board, loads the plug-in, takes a first round (the package power's first read
// waits a second for its energy counter) and measures the second, a second of board time later.
// ToolError when the plug-in cannot be loaded.
Measurement run(const Options &options);

std::string text(const Measurement &measured, const Options &options);
std::string json(const Measurement &measured, const Options &options);

} // namespace SamplingBench

} // namespace zlbench
