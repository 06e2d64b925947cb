#pragma once
// Maps an asset-server request path to a local file, refusing anything outside the asset scope.
// Asset addresses carry the file's absolute path percent-encoded as one component after the
// per-run token, so encoded slashes are expected; the decision is made on the canonical path.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// Decodes %XX escapes. Refuses malformed escapes and NUL bytes.
std::optional<std::string> percent_decode(std::string_view text);

// Encodes like encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) becomes %XX.
std::string percent_encode_component(std::string_view text);

enum class AssetLookup { kFound, kNotFound, kRefused };

struct AssetResolution {
  AssetLookup outcome = AssetLookup::kRefused;
  std::filesystem::path file;  // canonical, when found
};

// `encoded` is the request path after "/<token>/", still percent-encoded. The decoded path must be
// absolute; its canonical form (symbolic links and ".." resolved) must be a regular file strictly
// below the canonical scope root.
AssetResolution resolve_asset_path(std::string_view encoded,
                                   const std::filesystem::path& scope_root);

}  // namespace halvex
