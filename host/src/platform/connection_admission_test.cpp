/*
 * Table-driven tests of the admission rule and the request deadline. Each case carries a name that
 * is streamed into its expectations, so a failure says which case broke.
 */
#include "platform/connection_admission.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvex {
namespace {

TEST(ConnectionAdmission, TheLongestWaitingConnectionWithoutARequestMakesRoom) {
  struct Case {
    const char* name;
    std::vector<OpenConnection> open;
    Admission expected;
  };
  // Every case is judged against a cap of 3, and each entry sets only id, accepted_at_us and
  // presented. In "at the cap, silent ones", connection 2 was accepted first (at 10), so it is the
  // one evicted. In "a served one keeps its place", connections 1 and 3 have presented, so 2 is
  // chosen even though 1 is older.
  const std::vector<Case> cases = {
      {"below the cap", {{1, 10, false}, {2, 20, false}}, {true, std::nullopt}},
      {"at the cap, silent ones", {{1, 30, false}, {2, 10, false}, {3, 20, false}}, {true, 2}},
      {"a served one keeps its place", {{1, 5, true}, {2, 10, false}, {3, 20, true}}, {true, 2}},
      {"every one served: the newcomer waits outside",
       {{1, 5, true}, {2, 10, true}, {3, 20, true}},
       {false, std::nullopt}},
  };
  for (const Case& c : cases) {
    const Admission got = admit_connection(c.open, 3);
    EXPECT_EQ(got.admit, c.expected.admit) << c.name;
    EXPECT_EQ(got.evict, c.expected.evict) << c.name;
  }
}

TEST(ConnectionAdmission, OnlyAWholeRequestReadFromTheConnectionEndsItsDeadline) {
  constexpr std::int64_t kDeadline = 5'000'000;
  struct Case {
    const char* name;
    OpenConnection connection;
    std::int64_t now;
    bool overdue;
  };
  // Each connection is accepted at 0, so it is overdue from exactly kDeadline onward and not at
  // kDeadline - 1. Once request_read is set, even a hundred deadlines later is not overdue,
  // whatever presented says.
  const std::vector<Case> cases = {
      {"nothing yet, just in time", {1, 0, false, false}, kDeadline - 1, false},
      {"nothing by the deadline", {1, 0, false, false}, kDeadline, true},
      {"a request read and served", {1, 0, true, true}, 100 * kDeadline, false},
      {"a request read, not valid", {1, 0, false, true}, 100 * kDeadline, false},
      {"presented but no request of its own", {1, 0, true, false}, kDeadline, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(request_head_overdue(c.connection, c.now, kDeadline), c.overdue) << c.name;
  }
}

}  // namespace
}  // namespace halvex
