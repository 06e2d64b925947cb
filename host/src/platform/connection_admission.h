#pragma once
// Which connections the asset server keeps. Any local process can open connections to it, so a
// connection has a short deadline from its accept to send a whole request, and earns a lasting
// place only by presenting a valid one: until then, at the cap it is the one that makes room for a
// newcomer, so the program's own requests are always taken in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace halvex {

struct OpenConnection {
  std::uint64_t id = 0;
  std::int64_t accepted_at_us = 0;  // monotonic clock
  bool presented = false;           // a valid request has been read from it
  bool request_read = false;        // a whole request, valid or not, has been read from it
};

struct Admission {
  bool admit = true;
  std::optional<std::uint64_t> evict;  // to be closed first, to make room
};

// For a new connection while `open` are open: below the cap it is simply taken; at the cap the
// longest-waiting connection that has presented no valid request makes room; only when every one
// has presented a request is the newcomer refused.
Admission admit_connection(std::span<const OpenConnection> open, std::size_t cap);

// Whether a connection has held its place too long without sending a whole request. Being
// presented does not spare it: only a request read from the connection itself ends the deadline.
bool request_head_overdue(const OpenConnection& connection, std::int64_t now_us,
                          std::int64_t deadline_us);

}  // namespace halvex
