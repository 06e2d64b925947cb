// The C library's allocator settings of the web processes.
#pragma once

namespace halvex {

// Allocations of this size and above get their own mapping, given back to the system when freed.
inline constexpr long kWebProcessMmapThreshold = 256 * 1024;

// Whether GLIBC_TUNABLES (null when unset) already sets the mapping threshold: the person running
// the program chose one, and the web processes keep it.
bool sets_mmap_threshold(const char* tunables);

}  // namespace halvex
