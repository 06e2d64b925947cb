/*
 * Builds the policy from fixed source lists with the run's origins slotted in, and reduces the
 * configured library address to the origin those lists name.
 */
#include "platform/csp.h"

#include <vector>

namespace halvex {
namespace {

constexpr std::string_view kDevLibraryOrigin = "http://localhost:3000";

// Joins the name and sources with single spaces, skipping empty sources. An unset origin therefore
// leaves no double space: ("img-src", {"'self'", ""}) gives "img-src 'self'".
std::string directive(std::string_view name, const std::vector<std::string_view>& sources) {
  std::string out(name);
  for (auto source : sources) {
    if (source.empty()) continue;
    out += ' ';
    out += source;
  }
  return out;
}

}  // namespace

std::string library_server_origin(std::string_view configured) {
  if (configured.empty()) return std::string(kDevLibraryOrigin);
  auto scheme_end = configured.find("://");
  if (scheme_end == std::string_view::npos) return std::string(configured);
  auto path_start = configured.find_first_of("/?#", scheme_end + 3);
  return std::string(configured.substr(0, path_start));
}

std::string build_content_security_policy(const CspOrigins& o) {
  const std::vector<std::string> directives = {
      directive("default-src", {"'self'"}),
      directive("img-src",
                {"'self'", "asset:", o.asset_origin, "data:", "blob:", o.library_origin}),
      directive("media-src", {"'self'", "asset:", o.asset_origin, "blob:", "https:"}),
      directive("style-src", {"'self'", "'unsafe-inline'"}),
      directive("script-src", {"'self'"}),
      directive("frame-src", {"'self'", "https://www.youtube.com", "https://player.vimeo.com",
                              "https://drive.google.com"}),
      directive("connect-src",
                {"'self'", "ipc:", o.app_origin, "asset:", o.asset_origin, o.library_origin}),
  };
  // Directives are joined by "; ", with nothing before the first or after the last.
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

}  // namespace halvex
