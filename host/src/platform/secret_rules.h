#pragma once
// The credential store's rules that do not depend on the store itself: where entries live, the
// size limits a key and a value must respect, and the four failure sentences the page receives.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_config.h"

namespace halvex {

// Every entry lives under this service, one entry per key.
inline constexpr std::string_view kSecretService = config::kIdentifier;
// The limits of the store the program first shipped on, kept so a key or value that works on one
// desktop works on every other.
inline constexpr std::size_t kMaxSecretKeyBytes = 513;
inline constexpr std::size_t kMaxSecretValueUtf16Units = 1280;

// The number of UTF-16 code units of UTF-8 text, or none when the bytes are not valid UTF-8
// (overlong forms, surrogates and code points above U+10FFFF are invalid). NUL bytes count as text.
std::optional<std::size_t> utf16_length(std::string_view utf8);

// Why a key cannot address an entry, or none when it can.
std::optional<std::string> secret_key_problem(std::string_view key);
// Why a value cannot be stored, or none when it can.
std::optional<std::string> secret_value_problem(std::string_view value);

// The entry's display label in the store: the key, a full stop, then the service name.
std::string secret_label(std::string_view key);

// The failure sentences, each followed by the store's own description of the failure.
std::string secret_store_unavailable(std::string_view reason);
std::string secret_read_failed(std::string_view reason);
std::string secret_store_failed(std::string_view reason);
std::string secret_delete_failed(std::string_view reason);

}  // namespace halvex
