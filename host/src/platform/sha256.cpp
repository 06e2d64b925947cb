/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one call or piece by piece through
 * Sha256Stream, and renders the digest as lower-case hex.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace halvex {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // The high nibble comes first: byte 0xA5 gives "a", then "5".
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

std::string hex_sha256(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("could not compute the SHA-256 digest");
  }
  return hex_lower(std::span<const std::uint8_t>(digest, length));
}

std::string hex_sha256(std::string_view bytes) {
  // The text's bytes are viewed as unsigned bytes, unchanged.
  return hex_sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// EVP_MD_CTX_free releases the context when the unique_ptr is destroyed.
void Sha256Stream::Free::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  if (!context_) throw std::runtime_error("could not start a SHA-256 digest");
  // Initialises the digest so update can be called at once.
  reset();
}

void Sha256Stream::reset() {
  if (EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("could not start a SHA-256 digest");
  }
}

void Sha256Stream::update(const void* data, std::size_t size) {
  EVP_DigestUpdate(context_.get(), data, size);
}

std::string Sha256Stream::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_.get(), digest, &length);
  // Re-initialises after finishing, so the next bytes start a new digest.
  reset();
  return hex_lower(std::span<const std::uint8_t>(digest, length));
}

}  // namespace halvex
