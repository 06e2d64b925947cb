/*
 * Decodes and encodes percent escapes, and maps a decoded absolute path to a file under a scope
 * root. resolve_asset_path decodes once and checks the path lexically, then canonicalizes it and
 * checks again, so both ".." segments and symbolic links that lead out are refused.
 */
#include "platform/asset_scope.h"

#include <system_error>

namespace halvex {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when `path` lies strictly below `root` (both already in one normal form).
bool strictly_below(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Example: root /d/app and path /d/app-evil give ../app-evil, which starts with ".." and is
  // refused; the root itself gives "." and is refused too.
  auto rel = path.lexically_relative(root);
  if (rel.empty() || rel == ".") return false;
  return *rel.begin() != "..";
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two characters after the %, so a trailing "%2" is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Checked after decoding, so a literal NUL and %00 are both refused.
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

AssetResolution resolve_asset_path(std::string_view encoded,
                                   const std::filesystem::path& scope_root) {
  namespace fs = std::filesystem;
  auto decoded = percent_decode(encoded);
  if (!decoded || decoded->empty() || (*decoded)[0] != '/') return {};

  std::error_code ec;
  fs::path root = fs::canonical(scope_root, ec);
  if (ec) return {};
  // A cheap lexical check first, so paths plainly outside never touch the file system.
  fs::path lexical = fs::path(*decoded).lexically_normal();
  // Either form of the root passes, because a root reached through a symbolic link has a canonical
  // form that differs from the one given.
  if (!strictly_below(lexical, root) && !strictly_below(lexical, scope_root.lexically_normal())) {
    return {};
  }
  fs::path real = fs::canonical(lexical, ec);
  // Canonicalizing fails, for instance, on a path that does not exist; that is reported as not
  // found, not as refused.
  if (ec) return {AssetLookup::kNotFound, {}};
  if (!strictly_below(real, root)) return {};
  if (!fs::is_regular_file(real, ec)) return {AssetLookup::kNotFound, {}};
  return {AssetLookup::kFound, real};
}

}  // namespace halvex
