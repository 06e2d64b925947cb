#pragma once
// The first line of an HTTP/1.1 request as the asset server takes it: only the origin form
// ("GET /path HTTP/1.1") is served; an absolute-form or authority-form target names a host of its
// own beside the Host header, which the server's Host check must not have to reconcile.

#include <cstddef>
#include <string_view>

namespace halvex {

enum class RequestLineVerdict {
  kIncomplete,  // no full line yet: wait for more bytes
  kOriginForm,  // serve it
  kRefused,     // answer 400
};

inline constexpr std::size_t kMaxRequestLineBytes = 8192;

// Judges the bytes a connection has sent so far.
RequestLineVerdict judge_request_line(std::string_view received);

}  // namespace halvex
