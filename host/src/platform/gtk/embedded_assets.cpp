/*
 * Looks up the files and bridge scripts linked into the executable as C-linkage symbols. A lookup
 * walks the table in order and compares each path exactly.
 */
#include "platform/gtk/embedded_assets.h"

#include <cstdint>

extern "C" {
struct HalvexEmbeddedAsset {
  const char* path;
  const unsigned char* data;
  std::uint64_t size;
};
extern const HalvexEmbeddedAsset halvex_embedded_assets[];
extern const std::uint64_t halvex_embedded_asset_count;
extern const char halvex_bridge_main_js[];
extern const char halvex_bridge_isolated_js[];
}

namespace halvex::gtk {

std::size_t embedded_asset_count() { return halvex_embedded_asset_count; }

std::optional<EmbeddedFile> find_embedded_asset(std::string_view path) {
  for (std::uint64_t i = 0; i < halvex_embedded_asset_count; ++i) {
    const auto& asset = halvex_embedded_assets[i];
    // The first exact match wins; a path that differs in any way, a missing leading slash
    // included, gives nullopt.
    if (path == asset.path) return EmbeddedFile{asset.data, static_cast<std::size_t>(asset.size)};
  }
  return std::nullopt;
}

// The view runs up to the array's first NUL.
std::string_view bridge_main_world_source() { return halvex_bridge_main_js; }
std::string_view bridge_isolated_world_source() { return halvex_bridge_isolated_js; }

}  // namespace halvex::gtk
