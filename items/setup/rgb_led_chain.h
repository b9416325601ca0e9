// The start-up chain of group 0x13, the RGB LED switches. It has no header
// item: its first link is the item 0x13060040.
#pragma once

#include "framework/items.h"

extern const Chain kRgbLedChain;
