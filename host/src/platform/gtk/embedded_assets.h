#pragma once
// The front end and the bridge scripts compiled into the executable (see embed_assets.cmake).

#include <cstddef>
#include <optional>
#include <string_view>

namespace halvex::gtk {

struct EmbeddedFile {
  const unsigned char* data;
  std::size_t size;
};

std::size_t embedded_asset_count();
// By path as served, e.g. "/index.html".
std::optional<EmbeddedFile> find_embedded_asset(std::string_view path);

std::string_view bridge_main_world_source();
std::string_view bridge_isolated_world_source();

}  // namespace halvex::gtk
