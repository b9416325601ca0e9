#include "items/setup/rgb_led_chain.h"

// No RGB LED item is built yet, so the chain has no links.
constinit const Chain kRgbLedChain = {nullptr, 0};
