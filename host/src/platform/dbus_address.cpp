/*
 * Walks the address with take(), which cuts pieces off the front of a view. It goes first over
 * ';'-separated entries, then over the ','-separated pairs of each "unix" entry, and unescapes the
 * first "path" value it finds.
 */
#include "platform/dbus_address.h"

namespace halvex {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes each %XX, in either letter case, into one byte. A '%' without two hex digits after it
// makes the whole value invalid.
std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // For "/bad%2", i is 4 and the size is 6, so only one character follows the '%'.
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = hex_digit(value[i + 1]);
    const int low = hex_digit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The next piece of `text` up to `separator`, which is taken off the front of `text`.
std::string_view take(std::string_view& text, char separator) {
  const auto at = text.find(separator);
  const std::string_view piece = text.substr(0, at);
  // With no separator left, the piece is the rest of the text and the text empties, which ends the
  // caller's loop.
  text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  return piece;
}

}  // namespace

std::optional<std::string> unix_socket_path(std::string_view address) {
  while (!address.empty()) {
    std::string_view entry = take(address, ';');
    // "unixpath=/tmp/bus" has no ':', so the whole entry is taken as the transport name and
    // skipped.
    if (take(entry, ':') != "unix") continue;
    while (!entry.empty()) {
      std::string_view pair = take(entry, ',');
      if (take(pair, '=') != "path") continue;
      auto path = unescape(pair);
      // A path that is empty or badly escaped ends the search, even if a later entry holds a good
      // one.
      if (!path || path->empty()) return std::nullopt;
      return path;
    }
  }
  return std::nullopt;
}

}  // namespace halvex
