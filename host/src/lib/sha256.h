#pragma once
// SHA-256 (FIPS 180-4) of a byte sequence, as 64 lower-case hexadecimal digits.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace halvex {

std::string hex_sha256(std::span<const std::uint8_t> bytes);
std::string hex_sha256(std::string_view bytes);

}  // namespace halvex
