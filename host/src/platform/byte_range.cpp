/*
 * Parses a single "bytes=first-last", open-ended or suffix range from a Range header and clamps it
 * to the file's size; anything it cannot read falls back to serving the whole file.
 */
#include "platform/byte_range.h"

#include <charconv>
#include <string>

#include "platform/ascii_text.h"

namespace halvex {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The end check refuses trailing text, and from_chars reports a value above the uint64 range,
  // such as 18446744073709551616, as an error, so both cases serve the whole file.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeDecision decide_range(std::optional<std::string_view> header, std::uint64_t size) {
  const RangeDecision whole{RangeDecision::kWhole, 0, size};
  if (!header) return whole;
  std::string_view h = trim(*header);
  auto eq = h.find('=');
  if (eq == std::string_view::npos || !ascii_iequals(trim(h.substr(0, eq)), "bytes")) return whole;
  std::string_view spec = trim(h.substr(eq + 1));
  if (spec.find(',') != std::string_view::npos) return whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first_text = trim(spec.substr(0, dash));
  std::string_view last_text = trim(spec.substr(dash + 1));

  if (first_text.empty()) {  // suffix range: the last n bytes
    auto n = parse_number(last_text);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {RangeDecision::kUnsatisfiable, 0, 0};
    // Example: "-100" of 1000 bytes serves bytes 900 to 999, and "-5000" is clamped to all 1000
    // bytes.
    std::uint64_t len = *n < size ? *n : size;
    return {RangeDecision::kPartial, size - len, len};
  }
  auto first = parse_number(first_text);
  if (!first) return whole;
  std::uint64_t last = 0;
  if (last_text.empty()) {
    // An empty file gives 0 here, but the check below then finds first >= 0 and answers 416.
    last = size == 0 ? 0 : size - 1;
  } else {
    auto parsed = parse_number(last_text);
    if (!parsed || *parsed < *first) return whole;
    last = *parsed;
  }
  if (*first >= size) return {RangeDecision::kUnsatisfiable, 0, 0};
  // Example: "990-5000" of 1000 bytes clamps last to 999, which gives a length of 10.
  if (last >= size) last = size - 1;
  return {RangeDecision::kPartial, *first, last - *first + 1};
}

}  // namespace halvex
