/*
 * Table test of judge_request_line: each received prefix is paired with its verdict, covering
 * waiting, the origin form, other target forms, a missing method or target, and both length
 * limits.
 */
#include "platform/request_line.h"

#include <gtest/gtest.h>

#include <string>

namespace halvex {
namespace {

TEST(RequestLine, OnlyTheOriginFormIsServed) {
  using V = RequestLineVerdict;
  const struct {
    std::string received;
    V verdict;
  } cases[] = {
      {"GET /token/%2Fa.bin HTTP/1.1\r\nHost: 127.0.0.1:9\r\n", V::kOriginForm},
      {"HEAD / HTTP/1.1\n", V::kOriginForm},
      {"GET /tok", V::kIncomplete},
      {"", V::kIncomplete},
      {"GET http://127.0.0.1:9/token/%2Fa.bin HTTP/1.1\r\n", V::kRefused},
      {"GET HTTP://evil.example/ HTTP/1.1\r\n", V::kRefused},
      {"CONNECT 127.0.0.1:9 HTTP/1.1\r\n", V::kRefused},
      {"OPTIONS * HTTP/1.1\r\n", V::kRefused},
      {" /x HTTP/1.1\r\n", V::kRefused},
      {"GET\r\n", V::kRefused},
      {std::string(kMaxRequestLineBytes, 'a'), V::kRefused},
      {"GET /" + std::string(kMaxRequestLineBytes, 'a') + " HTTP/1.1\r\n", V::kRefused},
  };
  for (const auto& c : cases) {
    // Only the first 60 bytes of a failing case are printed, since two cases exceed 8 KiB.
    EXPECT_EQ(judge_request_line(c.received), c.verdict) << c.received.substr(0, 60);
  }
}

}  // namespace
}  // namespace halvex
