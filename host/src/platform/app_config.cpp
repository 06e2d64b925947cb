/*
 * Builds the main window's spec from the compiled-in constants, assembles the content security
 * policy from the program's origin, the asset server and the configured library server, and
 * decides which addresses the window and its frames may load, using plain prefix tests.
 */
#include "platform/app_config.h"

#include "platform/csp.h"
#include "platform/library_server.h"

namespace halvex::config {

namespace {

// Compares a prefix without throwing when the text is shorter than the prefix.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Outside hosts a page may frame: the three video services.
constexpr std::string_view kFrameHosts[] = {"https://www.youtube.com/", "https://player.vimeo.com/",
                                            "https://drive.google.com/"};

}  // namespace

WebWindowSpec main_window() {
  WebWindowSpec spec;
  spec.label = kMainLabel;
  spec.title = kProductName;
  spec.width = kMainWidth;
  spec.height = kMainHeight;
  spec.min_width = kMainMinWidth;
  spec.min_height = kMainMinHeight;
  spec.background = kPageBackground;
  return spec;
}

std::string content_security_policy(std::string_view asset_origin) {
  return build_content_security_policy(
      {kAppOrigin, std::string(asset_origin), library_server_origin(configured_library_server())});
}

bool is_app_address(std::string_view uri) {
  const std::string_view origin = kAppOrigin;
  return starts_with(uri, origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

bool frame_may_load(std::string_view uri) {
  // Object addresses are accepted only when created on the program's own origin.
  bool allowed = is_app_address(uri) || uri == "about:blank" || uri == "about:srcdoc" ||
                 starts_with(uri, "blob:halvex://localhost/");
  for (auto host : kFrameHosts) allowed = allowed || starts_with(uri, host);
  return allowed;
}

}  // namespace halvex::config
