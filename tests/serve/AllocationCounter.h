// Every allocation of the test program, counted by its own operator new (AllocationCounter.cpp,
// linked into the program), so that a test can tell that a call made none.
#pragma once

#include <atomic>
#include <cstddef>

extern std::atomic<std::size_t> g_allocations;
