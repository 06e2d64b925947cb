#pragma once
// Which connections the asset server keeps. Any local process can open connections to it, so a
// connection earns a lasting place only by presenting a valid request; until then it has a short
// deadline from its accept, and at the cap it is the one that makes room for a newcomer, so the
// program's own requests are always taken in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace halvex {

struct OpenConnection {
  std::uint64_t id = 0;
  std::int64_t accepted_at_us = 0;  // monotonic clock
  bool presented = false;           // a valid request has been read from it
};

struct Admission {
  bool admit = true;
  std::optional<std::uint64_t> evict;  // to be closed first, to make room
};

// For a new connection while `open` are open: below the cap it is simply taken; at the cap the
// longest-waiting connection that has presented no valid request makes room; only when every one
// has presented a request is the newcomer refused.
Admission admit_connection(std::span<const OpenConnection> open, std::size_t cap);

// Whether a connection has held its place too long without presenting a valid request.
bool request_head_overdue(const OpenConnection& connection, std::int64_t now_us,
                          std::int64_t deadline_us);

}  // namespace halvex
