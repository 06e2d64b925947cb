/*
 * Checks the main window's constants, which addresses the window and its frames accept (including
 * lookalike hosts that must be rejected), and that the policy names the given asset origin.
 */
#include "platform/app_config.h"

#include <gtest/gtest.h>

namespace halvex::config {
namespace {

TEST(AppConfig, TheMainWindow) {
  const WebWindowSpec spec = main_window();
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.title, "Halvex Presenter");
  // std::tie and make_tuple compare all four sizes in one assertion.
  EXPECT_EQ(std::tie(spec.width, spec.height, spec.min_width, spec.min_height),
            std::make_tuple(1400, 900, 1100, 720));
  EXPECT_FALSE(spec.fullscreen);
  EXPECT_EQ(spec.background, "#000a19");
  EXPECT_TRUE(spec.init_script.empty());
}

// The window itself stays on the program's page; a frame may also show the three video services.
TEST(AppConfig, WhatAPageAndItsFramesMayLoad) {
  const struct {
    const char* uri;
    bool app, frame;
  } cases[] = {
      {"halvex://localhost/index.html", true, true},
      {"halvex://localhost", true, true},
      {"halvex://localhost.evil.example/", false, false},
      {"halvex://localhostx/index.html", false, false},
      {"https://www.youtube.com/embed/x", false, true},
      {"https://player.vimeo.com/video/1", false, true},
      {"https://drive.google.com/file/d/x/preview", false, true},
      {"https://www.youtube.com.evil.example/", false, false},
      {"about:blank", false, true},
      {"about:srcdoc", false, true},
      {"blob:halvex://localhost/1234", false, true},
      {"blob:https://example.com/1234", false, false},
      {"https://example.com/", false, false},
      {"file:///etc/passwd", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_address(c.uri), c.app) << c.uri;
    EXPECT_EQ(frame_may_load(c.uri), c.frame) << c.uri;
  }
}

TEST(AppConfig, ThePolicyNamesTheAssetServer) {
  const std::string csp = content_security_policy("http://127.0.0.1:4321");
  // rfind at position 0 confirms that the policy starts with this text, with the asset origin
  // placed in img-src.
  EXPECT_EQ(csp.rfind("default-src 'self'; img-src 'self' asset: http://127.0.0.1:4321 ", 0), 0u)
      << csp;
}

}  // namespace
}  // namespace halvex::config
