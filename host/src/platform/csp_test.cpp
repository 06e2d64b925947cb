/*
 * Pins the exact policy text for one set of sample origins, and checks the library origin
 * reduction across empty, path, query and port inputs.
 */
#include "platform/csp.h"

#include <gtest/gtest.h>

namespace halvex {
namespace {

// The whole policy is compared as one string, so changing any directive's order or sources means
// changing this expectation too.
TEST(ContentSecurityPolicy, DirectivesInOrderWithRealOrigins) {
  const std::string policy = build_content_security_policy(
      {"halvex://localhost", "http://127.0.0.1:41234", "https://library.example.com"});
  EXPECT_EQ(policy,
            "default-src 'self'; "
            "img-src 'self' asset: http://127.0.0.1:41234 data: blob: https://library.example.com; "
            "media-src 'self' asset: http://127.0.0.1:41234 blob: https:; "
            "style-src 'self' 'unsafe-inline'; "
            "script-src 'self'; "
            "frame-src 'self' https://www.youtube.com https://player.vimeo.com "
            "https://drive.google.com; "
            "connect-src 'self' ipc: halvex://localhost asset: http://127.0.0.1:41234 "
            "https://library.example.com");
}

TEST(ContentSecurityPolicy, LibraryOriginIsSchemeAndHostOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "http://localhost:3000"},
      {"https://library.example.com", "https://library.example.com"},
      {"https://library.example.com/", "https://library.example.com"},
      {"https://library.example.com/api/v1?x=1", "https://library.example.com"},
      {"https://library.example.com:8443/", "https://library.example.com:8443"},
  };
  for (const auto& [configured, origin] : cases) {
    EXPECT_EQ(library_server_origin(configured), origin) << configured;
  }
}

}  // namespace
}  // namespace halvex
