#pragma once
// The asset server's reading of a Range request header against a file's size.

#include <cstdint>
#include <optional>
#include <string_view>

namespace halvex {

struct RangeDecision {
  enum Kind { kWhole, kPartial, kUnsatisfiable } kind = kWhole;
  std::uint64_t first = 0;   // first byte served
  std::uint64_t length = 0;  // bytes served (the whole size for kWhole)
};

// A missing, malformed or multi-range header serves the whole file (a server may ignore Range);
// one satisfiable range serves 206; a range that starts past the end, or any range of an empty
// file, is 416.
RangeDecision decide_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace halvex
