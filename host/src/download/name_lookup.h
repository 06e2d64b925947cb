#pragma once
// Host names are looked up here, before libcurl needs them, and handed to it as addresses: its
// own resolver thread on Debian 12 (libcurl 7.88) opens a socket pair without close-on-exec that
// a web process started during the lookup would inherit. getaddrinfo opens its own descriptors
// close-on-exec.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvex::download {

// Whether libcurl looks `host` up through a resolver: not for an address written out, nor for
// localhost and its subdomains, which it answers itself.
bool needs_lookup(std::string_view host);

// Whether `host` is an address written out (IPv6 with or without brackets).
bool is_address(std::string_view host);

// A proxy address as libcurl reads it: the scheme (http when none is written), the host without
// brackets, and the port (as written, else 443 for an https proxy and 1080 for any other).
struct ProxyAddress {
  std::string scheme;
  std::string host;
  long port = 0;
  // socks4 and socks5 connect by address, so the request's own host is looked up here too.
  bool target_looked_up_locally() const { return scheme == "socks4" || scheme == "socks5"; }
};
std::optional<ProxyAddress> parse_proxy(const std::string& proxy);

// The CURLOPT_RESOLVE entry that hands libcurl `addresses` for `host` and `port`.
std::string resolve_entry(const std::string& host, long port,
                          const std::vector<std::string>& addresses);

enum class LookupEnd { Found, NotFound, TimedOut, Stopped };

struct LookupResult {
  LookupEnd end = LookupEnd::NotFound;
  std::vector<std::string> addresses;  // textual, IPv6 ones in brackets, in the resolver's order
};

// Looks `host` up on a thread of its own, waiting at most `timeout` and asking `keep_going`
// about every tenth of a second; a lookup given up on finishes unwatched.
LookupResult look_up(const std::string& host, std::chrono::milliseconds timeout,
                     const std::function<bool()>& keep_going);

}  // namespace halvex::download
