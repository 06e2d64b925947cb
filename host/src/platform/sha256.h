#pragma once
// SHA-256 (FIPS 180-4) of a byte sequence, as 64 lower-case hexadecimal digits.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace halvex {

// Bytes as lower-case hexadecimal digits, two per byte.
std::string hex_lower(std::span<const std::uint8_t> bytes);

std::string hex_sha256(std::span<const std::uint8_t> bytes);
std::string hex_sha256(std::string_view bytes);

// A digest taken piece by piece, for bytes that arrive over time. Throws std::runtime_error when
// the digest cannot be started.
class Sha256Stream {
 public:
  Sha256Stream();
  void update(const void* data, std::size_t size);
  // Starts again from no bytes.
  void reset();
  // The digest of everything so far; the stream then starts again from no bytes.
  std::string finish_hex();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const;
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

}  // namespace halvex
