#pragma once
// The content security policy every page of both windows runs under. Built at start-up because the
// asset server's loopback origin is only known once it listens.

#include <string>
#include <string_view>

namespace halvex {

struct CspOrigins {
  std::string app_origin;      // the embedded front end's own origin (also its command channel)
  std::string asset_origin;    // the loopback asset server, e.g. http://127.0.0.1:41234
  std::string library_origin;  // the library server, scheme and host only
};

// Directives in their fixed order, joined by "; ".
std::string build_content_security_policy(const CspOrigins& origins);

// The library server's origin as the policy names it: the compiled-in address reduced to scheme,
// host and port (no path, no trailing slash). An empty address means the development server on
// this machine, which speaks plain HTTP on port 3000.
std::string library_server_origin(std::string_view configured);

}  // namespace halvex
