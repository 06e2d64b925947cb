/*
 * Computes SHA-256 with OpenSSL's one-shot EVP_Digest and spells each byte as two lower-case hex
 * digits, high nibble first (byte 0xab becomes "ab"). The string_view overload reads the
 * characters as raw bytes.
 */
#include "lib/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace halvex {

std::string hex_sha256(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest throws instead of returning a partial string.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("could not compute the SHA-256 digest");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0f];
  }
  return out;
}

std::string hex_sha256(std::string_view bytes) {
  return hex_sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace halvex
