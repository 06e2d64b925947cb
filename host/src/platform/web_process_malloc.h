// The C library's allocator settings the web processes start with.
#pragma once

#include <string>

namespace halvex {

// Allocations of this size and above get their own mapping, given back to the system when freed.
inline constexpr long kWebProcessMmapThreshold = 256 * 1024;

// The GLIBC_TUNABLES value for the web processes, given the program's own (null when unset): the
// mapping threshold added, unless the person running the program chose one.
std::string web_process_tunables(const char* inherited);

// Puts that value in the environment the web processes inherit. Call before any thread starts.
void tune_web_process_malloc();

}  // namespace halvex
