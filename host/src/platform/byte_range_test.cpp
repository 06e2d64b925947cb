/*
 * Checks decide_range against a table of headers and sizes that covers open, suffix, clamped,
 * out-of-range, malformed, multi-range and overflowing ranges.
 */
#include "platform/byte_range.h"

#include <gtest/gtest.h>

namespace halvex {
namespace {

TEST(ByteRange, Decisions) {
  struct Case {
    std::optional<std::string_view> header;
    std::uint64_t size;
    RangeDecision::Kind kind;
    std::uint64_t first, length;
  };
  // Each row gives the header (nullopt for none), the file size, and the expected kind, first byte
  // and length.
  const Case cases[] = {
      {std::nullopt, 1000, RangeDecision::kWhole, 0, 1000},
      {"bytes=0-99", 1000, RangeDecision::kPartial, 0, 100},
      {"bytes=500-", 1000, RangeDecision::kPartial, 500, 500},
      {"bytes=990-5000", 1000, RangeDecision::kPartial, 990, 10},
      {"bytes=-100", 1000, RangeDecision::kPartial, 900, 100},
      {"bytes=-5000", 1000, RangeDecision::kPartial, 0, 1000},
      {"Bytes = 10-19 ", 1000, RangeDecision::kPartial, 10, 10},
      {"bytes=999-999", 1000, RangeDecision::kPartial, 999, 1},
      {"bytes=1000-", 1000, RangeDecision::kUnsatisfiable, 0, 0},
      {"bytes=2000-3000", 1000, RangeDecision::kUnsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeDecision::kUnsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeDecision::kUnsatisfiable, 0, 0},
      {"bytes=5-1", 1000, RangeDecision::kWhole, 0, 1000},      // invalid: ignored
      {"bytes=0-1,5-6", 1000, RangeDecision::kWhole, 0, 1000},  // several: ignored
      {"items=0-1", 1000, RangeDecision::kWhole, 0, 1000},
      {"bytes=abc-", 1000, RangeDecision::kWhole, 0, 1000},
      {"bytes=-", 1000, RangeDecision::kWhole, 0, 1000},
      {"bytes=18446744073709551616-", 1000, RangeDecision::kWhole, 0, 1000},  // overflow
  };
  // EXPECT rather than ASSERT, so a failing row does not hide the rows after it.
  for (const auto& c : cases) {
    auto d = decide_range(c.header, c.size);
    // The header text labels each failure so the faulty row can be found; a missing header prints
    // as (none).
    std::string label = c.header ? std::string(*c.header) : "(none)";
    EXPECT_EQ(d.kind, c.kind) << label;
    EXPECT_EQ(d.first, c.first) << label;
    EXPECT_EQ(d.length, c.length) << label;
  }
}

}  // namespace
}  // namespace halvex
