/*
 * Picks which connection to name once the open count reaches the cap, and tells whether a
 * connection has waited too long for its request head.
 */
#include "platform/connection_admission.h"

namespace halvex {

Admission admit_connection(std::span<const OpenConnection> open, std::size_t cap) {
  if (open.size() < cap) return {};
  const OpenConnection* oldest = nullptr;
  for (const OpenConnection& c : open) {
    if (c.presented) continue;
    // Presented connections are never chosen; among the rest the earliest accepted wins, and a tie
    // keeps the first in the span.
    if (!oldest || c.accepted_at_us < oldest->accepted_at_us) oldest = &c;
  }
  if (!oldest) return {false, std::nullopt};
  return {true, oldest->id};
}

bool request_head_overdue(const OpenConnection& connection, std::int64_t now_us,
                          std::int64_t deadline_us) {
  // Reaching the deadline exactly counts as overdue.
  return !connection.request_read && now_us - connection.accepted_at_us >= deadline_us;
}

}  // namespace halvex
