/*
 * Checks keys and values against the store's limits and builds entry labels and failure sentences.
 * utf16_length decodes UTF-8 strictly; keys are measured in bytes, values in the UTF-16 units it
 * counts.
 */
#include "platform/secret_rules.h"

namespace halvex {

std::optional<std::size_t> utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t extra = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return std::nullopt;
    }
    // The lead needs extra more bytes after it: "\xE2\x82" has two bytes but needs three, so it is
    // refused.
    if (utf8.size() - i <= extra) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    // For example, "\xE0\x80\xAF" decodes to 0x2F, which is below 0x800, so it is refused.
    if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    // Code points from U+10000 up need a surrogate pair, so U+1F600 counts 2.
    units += code >= 0x10000 ? 2 : 1;
    i += extra + 1;
  }
  return units;
}

std::optional<std::string> secret_key_problem(std::string_view key) {
  if (key.size() > kMaxSecretKeyBytes) {
    return "the key is " + std::to_string(key.size()) + " bytes long, more than the " +
           std::to_string(kMaxSecretKeyBytes) + " bytes a key may have";
  }
  // utf16_length accepts NUL bytes, so the NUL check below is separate.
  if (!utf16_length(key)) return "the key is not valid UTF-8 text";
  // The store's attributes are C strings: a key with a NUL would address another key's entry.
  if (key.find('\0') != std::string_view::npos) return "the key contains a NUL character";
  return std::nullopt;
}

std::optional<std::string> secret_value_problem(std::string_view value) {
  const auto units = utf16_length(value);
  if (!units) return "the value is not valid UTF-8 text";
  // The count is in UTF-16 units, not bytes: 640 four-byte emoji are 2,560 bytes but 1,280 units.
  if (*units > kMaxSecretValueUtf16Units) {
    return "the value is " + std::to_string(*units) + " UTF-16 code units long, more than the " +
           std::to_string(kMaxSecretValueUtf16Units) + " a value may have";
  }
  return std::nullopt;
}

std::string secret_label(std::string_view key) {
  return std::string(key) + "." + std::string(kSecretService);
}

std::string secret_store_unavailable(std::string_view reason) {
  return "credential store unavailable: " + std::string(reason);
}
std::string secret_read_failed(std::string_view reason) {
  return "could not read credential: " + std::string(reason);
}
std::string secret_store_failed(std::string_view reason) {
  return "could not store credential: " + std::string(reason);
}
std::string secret_delete_failed(std::string_view reason) {
  return "could not delete credential: " + std::string(reason);
}

}  // namespace halvex
