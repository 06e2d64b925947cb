/*
 * Classifies the bytes received so far on a connection by their first line: wait for more, serve
 * an origin-form target, or refuse.
 */
#include "platform/request_line.h"

namespace halvex {

RequestLineVerdict judge_request_line(std::string_view received) {
  const auto end = received.find('\n');
  if (end == std::string_view::npos) {
    // Without a newline, keep waiting only until 8192 bytes have arrived, then refuse.
    return received.size() < kMaxRequestLineBytes ? RequestLineVerdict::kIncomplete
                                                  : RequestLineVerdict::kRefused;
  }
  if (end >= kMaxRequestLineBytes) return RequestLineVerdict::kRefused;
  const std::string_view line = received.substr(0, end);
  const auto first_space = line.find(' ');
  if (first_space == std::string_view::npos || first_space == 0)
    return RequestLineVerdict::kRefused;
  // The target runs to the end of the line, version included, so only its first byte is checked.
  const std::string_view target = line.substr(first_space + 1);
  return !target.empty() && target.front() == '/' ? RequestLineVerdict::kOriginForm
                                                  : RequestLineVerdict::kRefused;
}

}  // namespace halvex
